/*
 * Lists the files of one folder by matching entry names against "|"-separated wildcard patterns,
 * with one directory pass per pattern. Each pattern's matches are sorted in FileNameOrder and
 * prefixed with the folder path. Names cross between QString and the file system's bytes through
 * QFile::encodeName and decodeName. listFilesLater runs the same listing through runInBackground.
 */
#include "workflows/FolderEnumeration.h"

#include <QFile>
#include <algorithm>

#include "app/toolkit/EventLoop.h"
#include "workflows/DirectoryReader.h"
#include "workflows/FileNameOrder.h"

namespace velmora {
namespace {

bool sameLetter(QChar a, QChar b) { return a == b || a.toCaseFolded() == b.toCaseFolded(); }

// "*" and "?" globbing, letters without case. Greedy with one backtrack
// point, so it runs in linear time for the usual patterns.
bool globMatches(QStringView name, QStringView pattern) {
  // starP and starN remember the last "*" and the name position it was tried at; on a mismatch the
  // star absorbs one more character. Example: "a*c" against "abbc" backtracks twice before "c"
  // meets the last letter.
  qsizetype n = 0, p = 0, starP = -1, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == u'?' || sameLetter(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (starP >= 0) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

bool takesEveryName(const QString& pattern) { return pattern == u"*" || pattern == u"*.*"; }

}  // namespace

QString withTrailingSlash(const QString& folder) { return folder.endsWith(u'/') ? folder : folder + u'/'; }

QString withoutTrailingSlash(const QString& folder) {
  QString path = folder;
  while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
  return path;
}

bool matchesWildcard(const QString& name, const QString& pattern) {
  if (takesEveryName(pattern)) return true;
  if (globMatches(name, pattern)) return true;
  // "name.*" also takes "name": the extension part may be absent.
  if (pattern.endsWith(u".*") && !name.contains(u'.')) return globMatches(name, QStringView(pattern).chopped(2));
  return false;
}

int findFiles(const QString& folder, const QString& patterns, QStringList& list) {
  list.clear();
  if (folder.isEmpty()) return 0;
  const QString prefix = withTrailingSlash(folder);
  const QByteArray onDisk = QFile::encodeName(prefix);
  for (const QString& pattern : patterns.split(u'|')) {
    // Empty pieces, as from "a||b" or a trailing "|", are skipped.
    if (pattern.isEmpty()) continue;
    const bool everyName = takesEveryName(pattern);
    QStringList names;
    // A fresh reader per pattern reads the folder again, so each pattern sees every entry.
    DirectoryReader reader(onDisk);
    DirectoryEntry entry;
    while (reader.next(entry)) {
      if (entry.isFolder) continue;
      QString name = QFile::decodeName(entry.name);
      if (everyName || matchesWildcard(name, pattern)) names.append(std::move(name));
    }
    std::sort(names.begin(), names.end(), fileNameLess);
    list.reserve(list.size() + names.size());
    for (const QString& name : names) list.append(prefix + name);
  }
  return int(list.size());
}

void listFilesLater(const QString& folder, const QString& patterns, QObject* context,
                    std::function<void(QStringList)> deliver) {
  runInBackground(
      context,
      [folder, patterns] {
        QStringList files;
        findFiles(folder, patterns, files);
        return files;
      },
      std::move(deliver));
}

}  // namespace velmora
