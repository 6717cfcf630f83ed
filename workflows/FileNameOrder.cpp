#include "workflows/FileNameOrder.h"

#include <QChar>

namespace velmora {
namespace {

// The code point that starts at `at`, moving `at` past it. A lone surrogate
// stands for itself.
char32_t nextCodePoint(QStringView text, qsizetype& at) {
  const char16_t unit = text[at++].unicode();
  if (QChar::isHighSurrogate(unit) && at < text.size() && QChar::isLowSurrogate(text[at].unicode()))
    return QChar::surrogateToUcs4(unit, text[at++].unicode());
  return unit;
}

char32_t upperCase(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;  // most names are ASCII
  return QChar::toUpper(c);
}

char32_t asIs(char32_t c) { return c; }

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
  const int withoutCase = compareMapped(a, b, upperCase);
  return withoutCase != 0 ? withoutCase : compareMapped(a, b, asIs);
}

}  // namespace velmora
