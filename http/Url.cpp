/*
 * Splits an absolute http or https URL into scheme, host, port, path and query, and builds the
 * percent-encoded request target from the last two. parseUrl checks the scheme and the byte set,
 * cuts the authority at the first '/', '?' or '#', and hands it to parseAuthority. parseAuthority
 * drops any user info, checks the host as a bracketed IPv6 literal or a plain name, and gets the
 * port from parsePort. The rest is split into path and extra, which wireTarget later turns from
 * GBK into escaped UTF-8.
 */
#include "http/Url.h"

#include <algorithm>
#include <cctype>

#include "http/HeaderText.h"
#include "text/Codepage.h"

namespace velmora {

namespace {

// Refuses controls, space and DEL; bytes 0x80 and above pass, so GBK text in a URL is accepted.
bool isUrlByte(unsigned char c) { return c > 0x20 && c != 0x7F; }

bool isHostByte(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c >= 0x80;
}

// Applies only between the brackets; '%' is not listed, so a zone suffix such as "%eth0" is
// refused.
bool isIpv6Byte(unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; }

// Empty digits mean no port was written and give the scheme default. More than five digits is
// refused before the loop, so the int cannot overflow. "8080" gives 8080; "0" and "70000" fail the
// range check.
std::optional<int> parsePort(std::string_view digits, int defaultPort) {
  if (digits.empty()) return defaultPort;
  if (digits.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

// Host and port from "host[:port]" or "[v6]:port".
bool parseAuthority(std::string_view authority, UrlParts& parts, int defaultPort) {
  // rfind is used, so for "a@b@host" everything through the last '@' is user info and only "host"
  // remains.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host;
  std::string_view rest;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    // close < 2 refuses "[]", so at least one byte must sit between the brackets.
    if (close == std::string_view::npos || close < 2) return false;
    host = authority.substr(0, close + 1);
    if (!std::all_of(host.begin() + 1, host.end() - 1,
                     [](char c) { return isIpv6Byte(static_cast<unsigned char>(c)); })) {
      return false;
    }
    rest = authority.substr(close + 1);
    // Anything after ']' other than a ':' port, such as "[::1]x", is malformed.
    if (!rest.empty() && rest.front() != ':') return false;
  } else {
    // The first colon ends the host, so "a:b:c" gives host "a" and port text "b:c", which
    // parsePort refuses.
    const auto colon = authority.find(':');
    host = authority.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : authority.substr(colon);
    if (host.empty() ||
        !std::all_of(host.begin(), host.end(), [](char c) { return isHostByte(static_cast<unsigned char>(c)); })) {
      return false;
    }
  }
  // rest is empty or starts with ':', which is dropped; "host:" leaves empty digits and so takes
  // the default port.
  const auto port = parsePort(rest.empty() ? rest : rest.substr(1), defaultPort);
  if (!port) return false;
  parts.host = Text(host);
  parts.port = *port;
  return true;
}

}  // namespace

bool hasHttpScheme(std::string_view text) {
  return startsWithNoCase(text, "http://") || startsWithNoCase(text, "https://");
}

std::optional<UrlParts> parseUrl(std::string_view url) {
  UrlParts parts;
  std::size_t schemeEnd = 0;
  if (startsWithNoCase(url, "https://")) {
    parts.scheme = UrlScheme::https;
    schemeEnd = 8;
  } else if (startsWithNoCase(url, "http://")) {
    parts.scheme = UrlScheme::http;
    schemeEnd = 7;
  } else {
    return std::nullopt;
  }
  // The whole URL, fragment included, must be free of controls and blanks.
  if (!std::all_of(url.begin(), url.end(), [](char c) { return isUrlByte(static_cast<unsigned char>(c)); })) {
    return std::nullopt;
  }
  const std::string_view afterScheme = url.substr(schemeEnd);
  const auto authorityEnd = std::min(afterScheme.find_first_of("/?#"), afterScheme.size());
  const int defaultPort = parts.scheme == UrlScheme::https ? 443 : 80;
  if (!parseAuthority(afterScheme.substr(0, authorityEnd), parts, defaultPort)) return std::nullopt;

  const std::string_view tail = afterScheme.substr(authorityEnd);
  // The path ends at the first '?' or '#': for "/a#b?c" the path is "/a" and extra is "#b?c".
  const auto extraStart = std::min(tail.find_first_of("?#"), tail.size());
  parts.path = Text(tail.substr(0, extraStart));
  parts.extra = Text(tail.substr(extraStart));
  return parts;
}

std::string wireTarget(std::string_view path, std::string_view extra) {
  std::string target = gbkToUtf8(path);
  target += gbkToUtf8(extra.substr(0, std::min(extra.find('#'), extra.size())));
  // An empty path with extra "?q=1" gives "/?q=1".
  if (target.empty() || target.front() != '/') target.insert(target.begin(), '/');
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(target.size());
  for (const char ch : target) {
    const auto c = static_cast<unsigned char>(ch);
    // Every byte of a UTF-8 multibyte sequence is 0x80 or above and gets escaped, so "é" (C3 A9)
    // becomes "%C3%A9". '%' is kept, so escapes already in the text pass through unchanged.
    if (c <= 0x20 || c >= 0x7F) {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0x0F];
    } else {
      encoded += ch;
    }
  }
  return encoded;
}

}  // namespace velmora
