#include "app/EngineAddress.h"

#include <charconv>
#include <string>

#include "http/Url.h"
#include "text/Text.h"

namespace velmora {

namespace {

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  // Only ASCII letters change; all other bytes, UTF-8 included, are kept as they are.
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return lower;
}

std::optional<UrlParts> parseHost(std::string_view host) { return parseUrl(trimBlanks(host)); }

bool isLocalhostName(std::string_view name) {
  const std::string lower = lowerCase(name);
  return lower == "localhost" || lower == "localhost.";
}

// 127.x.y.z, four decimal parts of 0..255.
bool isLoopbackIpv4(std::string_view name) {
  int parts = 0;
  int first = -1;
  while (!name.empty()) {
    const std::size_t dot = name.find('.');
    const std::string_view part = name.substr(0, dot);
    int value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || error != std::errc() || end != part.data() + part.size() || value > 255) return false;
    if (parts++ == 0) first = value;
    if (dot == std::string_view::npos) break;
    name.remove_prefix(dot + 1);
    if (name.empty()) return false;
  }
  return parts == 4 && first == 127;
}

// Whether the authority of a parsed address ends in ":port".
bool namesItsPort(std::string_view host) {
  const std::string_view afterScheme = host.substr(host.find("://") + 3);
  const std::string_view authority = afterScheme.substr(0, afterScheme.find_first_of("/?#"));
  const std::size_t colon = authority.rfind(':');
  return colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos;
}

}  // namespace

bool isLoopbackHost(std::string_view host) {
  const std::optional<UrlParts> url = parseHost(host);
  if (!url) return false;
  return isLocalhostName(url->host) || isLoopbackIpv4(url->host) || url->host == "[::1]";
}

std::optional<int> loopbackPort(std::string_view host) {
  const std::optional<UrlParts> url = parseHost(host);
  if (!url || url->scheme != UrlScheme::http || !namesItsPort(trimBlanks(host))) return std::nullopt;
  // "localhost." counts for isLoopbackHost but not here.
  if (url->host != "127.0.0.1" && lowerCase(url->host) != "localhost") return std::nullopt;
  return url->port;
}

std::optional<int> portNumber(std::string_view digits) {
  int port = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // "0", "65536", "8711 " and empty text all give nothing.
  if (error != std::errc() || end != digits.data() + digits.size() || port < 1 || port > 65535) return std::nullopt;
  return port;
}

}  // namespace velmora
