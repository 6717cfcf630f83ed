#pragma once
// Where a server listens: a numeric IPv4 or IPv6 address and a port, read
// from the "ADDRESS:PORT" form of the command line ("127.0.0.1:8711",
// "0.0.0.0:8711", "[::1]:8711"). Host names are not taken: a name can stand
// for several addresses, and which of them a server would listen on should
// not depend on the resolver.
#include <string>
#include <string_view>

#include "common/Result.h"

namespace velmora::contract {

struct ListenAddress {
  std::string address = "127.0.0.1";  // numeric, IPv6 without brackets
  int port = 0;                       // 0: the system chooses a free port

  // The address of "ADDRESS:PORT", or why the text is none.
  static Result<ListenAddress> parse(std::string_view text);

  // Whether only this machine can reach the address (127.0.0.0/8, ::1).
  bool loopback() const;
  // "127.0.0.1:8711", "[::1]:8711": the form parse() reads.
  std::string text() const;
};

}  // namespace velmora::contract
