/*
 * Reads and writes the ADDRESS:PORT text through Boost.Asio's numeric address parser, which both
 * parse() and loopback() use. As a result, host names are refused and the stored address is Asio's
 * canonical text.
 */
#include "engine/contract/ListenAddress.h"

#include <boost/asio/ip/address.hpp>

#include <charconv>

namespace velmora::contract {

namespace {

Result<boost::asio::ip::address> addressOf(const std::string& text) {
  boost::system::error_code failed;
  const boost::asio::ip::address address = boost::asio::ip::make_address(text, failed);
  if (failed) return Failure{"\"" + text + "\" is no numeric IPv4 or IPv6 address"};
  return address;
}

}  // namespace

Result<ListenAddress> ListenAddress::parse(std::string_view text) {
  const std::string whole(text);
  // The last colon separates the port, so "[::1]:8711" splits into "[::1]" and "8711"; an
  // unbracketed IPv6 text would split inside the address, hence the check below.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return Failure{"\"" + whole + "\" is not ADDRESS:PORT"};
  std::string_view host = text.substr(0, colon);
  const std::string_view portText = text.substr(colon + 1);
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) host = host.substr(1, host.size() - 2);
  // An IPv6 address has colons of its own: it must come in brackets.
  if (!bracketed && host.find(':') != std::string_view::npos)
    return Failure{"\"" + whole + "\": write an IPv6 address in brackets, as [::1]:8711"};

  int port = -1;
  const auto [end, failed] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  // from_chars must take the whole port text: "87a1" stops early, and "-1" or "70000" fail the
  // range.
  if (portText.empty() || failed != std::errc{} || end != portText.data() + portText.size() || port < 0 ||
      port > 65535)
    return Failure{"\"" + whole + "\": the port must be a number from 0 to 65535"};

  const Result<boost::asio::ip::address> address = addressOf(std::string(host));
  if (!address) return Failure{"\"" + whole + "\": " + address.error()};
  if (bracketed != address->is_v6())
    return Failure{"\"" + whole + "\": brackets are for IPv6 addresses only"};
  return ListenAddress{address->to_string(), port};
}

bool ListenAddress::loopback() const {
  // Text that does not parse counts as not loopback.
  const Result<boost::asio::ip::address> parsed = addressOf(address);
  return parsed && parsed->is_loopback();
}

std::string ListenAddress::text() const {
  // Any colon means IPv6, since parse() stores IPv6 without brackets; the result therefore reads
  // back through parse().
  const bool v6 = address.find(':') != std::string::npos;
  return (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

}  // namespace velmora::contract
