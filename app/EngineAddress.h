#pragma once
// Which "Host" of config.ini is the offline engine's: an http:// address on
// the loopback interface (127.0.0.1 or localhost) with a port.
#include <optional>
#include <string_view>

namespace velmora {

// The port of a loopback http:// address ("http://127.0.0.1:8711", a trailing
// slash and blanks allowed); nothing for any other address, the cloud
// service's included.
std::optional<int> loopbackPort(std::string_view host);

// A port number, 1 to 65535, written as decimal digits and nothing else.
std::optional<int> portNumber(std::string_view digits);

}  // namespace velmora
