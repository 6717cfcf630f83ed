#pragma once
// Listing the files of one folder. Paths are QString at this layer; on disk
// they are the file system's own bytes, so names outside GBK work too.
#include <QString>
#include <QStringList>
#include <functional>

class QObject;

namespace velmora {

// The folder path with exactly one "/" at its end ("/" stays "/").
QString withTrailingSlash(const QString& folder);
// The folder path without a trailing "/" ("/" stays "/").
QString withoutTrailingSlash(const QString& folder);

// Wildcard matching of a file name: "*" any run of characters, "?" any one
// character, letters compared without case; a pattern ending in ".*" also
// takes names without a dot (the extension may be absent), so "*.*" takes
// every name, as the patterns of the file dialogs' filters are written.
bool matchesWildcard(const QString& name, const QString& pattern);

// Replaces list with the files directly inside folder whose names match one
// of patterns (single patterns joined by "|", taken in their order), each as
// folder + "/" + name; the files of each pattern come in name order (see
// FileNameOrder.h). Everything that is not a folder counts as a file, hidden
// files and links to files included. A file that matches two patterns is
// listed twice. Returns the number of entries; an empty folder path, a
// missing or unreadable folder gives 0. It reads the disk: on the GUI thread,
// use listFilesLater.
int findFiles(const QString& folder, const QString& patterns, QStringList& list);

// Lists the files as findFiles does, on a worker thread; the list goes to
// deliver on the GUI thread, only while context (an object of the GUI
// thread) lives.
void listFilesLater(const QString& folder, const QString& patterns, QObject* context,
                    std::function<void(QStringList)> deliver);

}  // namespace velmora
