#pragma once
// The system's text: a byte string in code page 936 (GBK). Positions and
// lengths count bytes. Conversion happens only at the edges (widgets, the
// file system, the script engine, the network).
#include <string>
#include <string_view>

namespace velmora {

using Text = std::string;

// A counted byte array: file contents and pictures.
using Bytes = std::string;

// text without the spaces, tabs and line breaks at either end: a value typed
// by hand into config.ini or the environment.
inline std::string_view trimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace velmora
