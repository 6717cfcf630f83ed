#include "workflows/FileNameOrder.h"

#include <QChar>

namespace velmora {
namespace {

// The code point that starts at `at`, moving `at` past it. A lone surrogate
// stands for itself.
inline char32_t nextCodePoint(QStringView text, qsizetype& at) {
  const char16_t unit = text[at++].unicode();
  if (QChar::isHighSurrogate(unit) && at < text.size() && QChar::isLowSurrogate(text[at].unicode()))
    return QChar::surrogateToUcs4(unit, text[at++].unicode());
  return unit;
}

// The maps are function objects, so that each comparison below is compiled
// with its map inlined: sorting a large folder makes millions of calls.
struct UpperCase {
  char32_t operator()(char32_t c) const {
    if (c < 0x80) return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;  // most names are ASCII
    return QChar::toUpper(c);
  }
};

struct AsIs {
  char32_t operator()(char32_t c) const { return c; }
};

// Compares code point by code point after mapping each one; a name that is
// the start of the other comes first.
template <typename Map>
int compareMapped(QStringView a, QStringView b, Map map) {
  qsizetype i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // Names sorted together share long starts: equal units map alike.
    if (a[i] == b[j] && !a[i].isSurrogate()) {
      ++i;
      ++j;
      continue;
    }
    const char32_t x = map(nextCodePoint(a, i));
    const char32_t y = map(nextCodePoint(b, j));
    if (x != y) return x < y ? -1 : 1;
  }
  return (i < a.size()) - (j < b.size());
}

}  // namespace

int compareFileNames(QStringView a, QStringView b) {
  const int withoutCase = compareMapped(a, b, UpperCase());
  return withoutCase != 0 ? withoutCase : compareMapped(a, b, AsIs());
}

}  // namespace velmora
