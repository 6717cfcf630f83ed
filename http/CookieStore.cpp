/*
 * Keeps cookies in memory, each filed under a lower-case host, a folder path and a name. `set`
 * replaces the value of a cookie with the same host, folder and name, or appends a new one, and
 * `remove` erases it. `get` joins every cookie whose host matches and whose folder starts the
 * URL's own folder into one "name=value; name=value" text, deeper paths first. Each method parses
 * the URL before taking `mutex_`, and the mutex guards `cookies_` in each of them.
 */
#include "http/CookieStore.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "http/Url.h"

namespace velmora {

namespace {

struct Place {
  Text host;    // lower case
  Text folder;  // ending in "/"
};

// Where a cookie stored for url belongs: the URL's host (lower case) and the
// folder of its path (everything through the last "/"; "/" for an empty path).
std::optional<Place> placeOf(std::string_view url) {
  const auto parts = parseUrl(url);
  if (!parts) return std::nullopt;
  // Keeps the path through its last "/": "/a/b/c.html" gives "/a/b/". A path with no "/" gives
  // npos + 1, which wraps to 0, so the folder is empty and the next line makes it "/".
  Place place{parts->host, parts->path.substr(0, parts->path.rfind('/') + 1)};
  if (place.folder.empty()) place.folder = "/";
  // Only the host is lower-cased, so "Example.COM" and "example.com" share cookies, while folders
  // and names stay case-sensitive.
  std::transform(place.host.begin(), place.host.end(), place.host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return place;
}

// Matches the cookie name stored at place.
auto cookieAt(const Place& place, std::string_view name) {
  // The matcher holds `place` by reference, so it must be used only while that Place lives, as
  // each caller here does within the same call.
  return [&place, name](const auto& cookie) {
    return cookie.host == place.host && cookie.path == place.folder && cookie.name == name;
  };
}

}  // namespace

bool CookieStore::set(std::string_view url, std::string_view name, std::string_view data) {
  const auto place = placeOf(url);
  // A URL that does not parse, or an empty name, stores nothing and reports false.
  if (!place || name.empty()) return false;
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(cookies_.begin(), cookies_.end(), cookieAt(*place, name));
  if (it != cookies_.end()) {
    it->value = Text(data);
  } else {
    cookies_.push_back({place->host, place->folder, Text(name), Text(data)});
  }
  return true;
}

bool CookieStore::remove(std::string_view url, std::string_view name) {
  const auto place = placeOf(url);
  if (!place || name.empty()) return false;
  std::lock_guard lock(mutex_);
  // Returns true whether or not a cookie was there to erase.
  std::erase_if(cookies_, cookieAt(*place, name));
  return true;
}

Text CookieStore::get(std::string_view url) const {
  const auto place = placeOf(url);
  if (!place) return {};
  std::vector<const Cookie*> matching;
  {
    std::lock_guard lock(mutex_);
    for (const Cookie& cookie : cookies_) {
      // A plain string prefix test: a cookie at "/a/" goes with a URL in "/a/b/", and one at "/"
      // goes with every path on its host.
      if (cookie.host == place->host && place->folder.starts_with(cookie.path)) matching.push_back(&cookie);
    }
    // The sort is stable, so cookies with paths of equal length keep the order they were first
    // stored in.
    std::stable_sort(matching.begin(), matching.end(),
                     [](const Cookie* a, const Cookie* b) { return a->path.size() > b->path.size(); });
    // The text is built while the lock is still held, because `matching` points into `cookies_`.
    Text result;
    for (const Cookie* cookie : matching) {
      if (!result.empty()) result += "; ";
      result += cookie->name + "=" + cookie->value;
    }
    return result;
  }
}

}  // namespace velmora
