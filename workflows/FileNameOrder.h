#pragma once
// The order in which the file system of the original platform lists the
// names of a folder, so that "the first picture" of a folder and the folders
// of a walk come in the same order for every user: names compared without
// case (each code point upper-cased on its own), and names equal that way
// ordered by their code points.
#include <QStringView>

namespace velmora {

// Negative, zero or positive as a comes before, equals or comes after b.
// Zero only for equal names.
int compareFileNames(QStringView a, QStringView b);

inline bool fileNameLess(QStringView a, QStringView b) { return compareFileNames(a, b) < 0; }

}  // namespace velmora
