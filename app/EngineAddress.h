#pragma once
// The one reading of "Host" of config.ini (scheme, host name, optional port)
// that every part of the program shares: whether it names this machine, and
// whether it is the offline engine's address. The scheme and host name are
// read in any letter case ("HTTP://LocalHost:8711" is the engine's address
// like "http://localhost:8711"), blanks around the value are ignored.
#include <optional>
#include <string_view>

namespace velmora {

// Whether host names this machine: localhost, 127.0.0.0/8 or [::1], over
// http or https. Empty text (the cloud service) and a value without a scheme
// do not.
bool isLoopbackHost(std::string_view host);

// The port of the offline engine's address: http:// on 127.0.0.1 or
// localhost with a port written out ("http://127.0.0.1:8711", a trailing
// slash allowed); nothing for any other address, the cloud service's included.
std::optional<int> loopbackPort(std::string_view host);

// A port number, 1 to 65535, written as decimal digits and nothing else.
std::optional<int> portNumber(std::string_view digits);

}  // namespace velmora
