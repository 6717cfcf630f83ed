#pragma once
// The one order of the names in a folder, whatever order the file system
// lists them in, so that "the first picture" of a folder and the folders of a
// walk are the same for every user and on every file system: names compared
// without case (each code point upper-cased on its own, so "_" comes after
// the letters), and names equal that way ordered by their code points.
#include <QStringView>

namespace velmora {

// Negative, zero or positive as a comes before, equals or comes after b.
// Zero only for equal names.
int compareFileNames(QStringView a, QStringView b);

inline bool fileNameLess(QStringView a, QStringView b) { return compareFileNames(a, b) < 0; }

}  // namespace velmora
