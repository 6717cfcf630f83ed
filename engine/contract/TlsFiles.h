#pragma once
// The files that let a server speak TLS.
#include <string>

namespace velmora::contract {

struct TlsFiles {
  std::string certificateFile;  // PEM: the server's certificate, then any intermediate ones
  std::string keyFile;          // PEM: its private key, without a passphrase
};

}  // namespace velmora::contract
