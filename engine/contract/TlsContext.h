#pragma once
// The TLS side of a server (OpenSSL through Boost.Asio): its certificate
// chain and private key, read and checked once before the server listens.
// Internal to the contract library; servers take TlsFiles.
#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <string>

#include "common/Result.h"
#include "engine/contract/TlsFiles.h"

namespace velmora::contract {

// A server context speaking TLS 1.2 or later with the files' certificate and
// key, or why it cannot be had: a file that cannot be read or holds no
// certificate or key, a key that does not belong to the certificate, a
// certificate that has expired or is not valid yet.
Result<std::shared_ptr<boost::asio::ssl::context>> serverTlsContext(const TlsFiles& files);

}  // namespace velmora::contract
