#include "workflows/FolderWalk.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QThreadPool>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "app/toolkit/EventLoop.h"
#include "app/toolkit/ReportList.h"
#include "workflows/DirectoryReader.h"
#include "workflows/FileNameOrder.h"
#include "workflows/FolderEnumeration.h"

namespace velmora {

// Between a walk's worker and the GUI thread: whether the walk was stopped,
// and how many slices the worker has handed over that the GUI thread has not
// appended yet.
struct FolderWalkChannel {
  std::mutex mutex;
  std::condition_variable appended;
  int slicesWaiting = 0;
  std::atomic<bool> cancelled{false};
};

namespace {

// At most this many rows a slice (appending them takes a few milliseconds),
// and at most this many slices handed over and not yet appended.
constexpr qsizetype kSliceRows = 512;
constexpr int kSlicesAhead = 4;
// A slice goes over when it is full or this long after its first row.
constexpr qint64 kSliceAgeMs = 10;

// Collects rows on the worker and hands them over in slices, as queued calls
// to walk (which the GUI thread asks about before it delivers).
class RowHandOver {
 public:
  RowHandOver(std::shared_ptr<FolderWalkChannel> channel, QPointer<FolderWalk> walk,
              std::function<void(FolderWalk&, const std::shared_ptr<FolderWalkChannel>&, QStringList, int, bool)>
                  deliver)
      : channel_(std::move(channel)), walk_(std::move(walk)), deliver_(std::move(deliver)) {}

  void add(QString row) {
    if (rows_.isEmpty()) clock_.start();
    rows_.append(std::move(row));
    ++found_;
    if (rows_.size() >= kSliceRows || clock_.elapsed() >= kSliceAgeMs) handOver(false);
  }

  void finish() { handOver(true); }

 private:
  // Waits (on the worker) while enough slices are on their way, then hands
  // the rows over.
  void handOver(bool done) {
    {
      std::unique_lock lock(channel_->mutex);
      channel_->appended.wait(
          lock, [this] { return channel_->slicesWaiting < kSlicesAhead || channel_->cancelled.load(); });
      if (channel_->cancelled) return;
      ++channel_->slicesWaiting;
    }
    runOnGuiThread([walk = walk_, channel = channel_, deliver = deliver_, rows = std::exchange(rows_, {}),
                    found = found_, done] {
      if (walk) deliver(*walk, channel, rows, found, done);
    });
  }

  std::shared_ptr<FolderWalkChannel> channel_;
  QPointer<FolderWalk> walk_;
  std::function<void(FolderWalk&, const std::shared_ptr<FolderWalkChannel>&, QStringList, int, bool)> deliver_;
  QStringList rows_;
  int found_ = 0;
  QElapsedTimer clock_;
};

// A folder found inside the folder being read.
struct Subfolder {
  QString name;       // decoded, for the name order and the row
  QByteArray onDisk;  // the file system's bytes, to read it later
  FolderIdentity identity;
  bool isLink = false;
};

// The folders directly inside an open folder, in name order. Names that
// decode alike (bytes that are no valid text) are ordered by their bytes, so
// the order never depends on the file system's.
std::vector<Subfolder> subfoldersOf(DirectoryReader& reader, const std::atomic<bool>& cancelled) {
  std::vector<Subfolder> found;
  DirectoryEntry entry;
  while (reader.next(entry) && !cancelled.load(std::memory_order_relaxed)) {
    if (!entry.isFolder) continue;
    found.push_back({QFile::decodeName(entry.name), QByteArray(entry.name), entry.identity, entry.isLink});
  }
  std::sort(found.begin(), found.end(), [](const Subfolder& a, const Subfolder& b) {
    const int order = compareFileNames(a.name, b.name);
    return order != 0 ? order < 0 : a.onDisk < b.onDisk;
  });
  return found;
}

// Breadth first, level by level: all folders of one level, then the folders
// found on it; the folders inside each folder in name order. Each folder
// found becomes a row. A link to a folder is followed like a folder, except
// when the folder it leads to was already seen: then it is listed but not
// entered, so a link back to a parent cannot make the walk endless.
void walkBelow(const QByteArray& root, FolderWalkChannel& channel, RowHandOver& out) {
  std::unordered_set<FolderIdentity, FolderIdentityHash> seen;
  std::vector<QByteArray> level{root};
  std::vector<QByteArray> next;
  while (!level.empty()) {
    for (const QByteArray& folder : level) {
      if (channel.cancelled.load(std::memory_order_relaxed)) return;
      DirectoryReader reader(folder);
      if (!reader.isOpen()) continue;
      seen.insert(reader.identity());
      const QString folderName = QFile::decodeName(folder);
      for (const Subfolder& subfolder : subfoldersOf(reader, channel.cancelled)) {
        if (channel.cancelled.load(std::memory_order_relaxed)) return;
        out.add(folderName + subfolder.name);
        const bool firstSight = seen.insert(subfolder.identity).second;
        if (firstSight || !subfolder.isLink) next.push_back(folder + subfolder.onDisk + '/');
      }
    }
    level.swap(next);
    next.clear();
  }
  out.finish();
}

}  // namespace

FolderWalk::FolderWalk(QTreeWidget* list, QLabel* status, QObject* parent)
    : QObject(parent), list_(list), status_(status) {}

FolderWalk::~FolderWalk() { stop(); }

void FolderWalk::start(const QString& root) {
  stop();
  channel_ = std::make_shared<FolderWalkChannel>();
  auto deliver = [](FolderWalk& walk, const std::shared_ptr<FolderWalkChannel>& channel, QStringList rows, int found,
                    bool done) { walk.receive(channel, rows, found, done); };
  backgroundPool().start([channel = channel_, walk = QPointer<FolderWalk>(this), deliver,
                          root = QFile::encodeName(withTrailingSlash(root))] {
    RowHandOver out(channel, walk, deliver);
    walkBelow(root, *channel, out);
    if (!channel->cancelled) out.finish();
  });
}

void FolderWalk::stop() {
  if (!channel_) return;
  {
    std::lock_guard lock(channel_->mutex);
    channel_->cancelled = true;
  }
  channel_->appended.notify_all();
  channel_.reset();
}

void FolderWalk::receive(const std::shared_ptr<FolderWalkChannel>& channel, const QStringList& rows, int found,
                         bool done) {
  {
    std::lock_guard lock(channel->mutex);
    --channel->slicesWaiting;
  }
  channel->appended.notify_all();
  // A slice of a walk stopped since is dropped.
  if (channel != channel_) return;
  appendRows(list_, rows);
  // The count follows the worker, not the rows appended so far.
  if (found > 0 && !done)
    status_->setText(QStringLiteral("正在遍历目录，已找到 %1 个目录，请稍后...").arg(found));
  if (done) finish();
}

void FolderWalk::finish() {
  channel_.reset();
  status_->setText(QStringLiteral("目录遍历完毕！共有目录") + QString::number(rowCount(list_)) +
                   QStringLiteral("个。"));
  emit finished();
}

}  // namespace velmora
