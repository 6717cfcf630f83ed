#include "app/EngineAddress.h"

#include <charconv>

#include "text/Text.h"

namespace velmora {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

std::optional<int> loopbackPort(std::string_view host) {
  std::string_view rest = trimBlanks(host);
  constexpr std::string_view kScheme = "http://";
  if (!startsWith(rest, kScheme)) return std::nullopt;
  rest.remove_prefix(kScheme.size());
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  const auto colon = rest.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view name = rest.substr(0, colon);
  if (name != "127.0.0.1" && name != "localhost") return std::nullopt;
  return portNumber(rest.substr(colon + 1));
}

std::optional<int> portNumber(std::string_view digits) {
  int port = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (error != std::errc() || end != digits.data() + digits.size() || port < 1 || port > 65535) return std::nullopt;
  return port;
}

}  // namespace velmora
