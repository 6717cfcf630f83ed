// The durable copy of a batch: what begin() and record() store is what
// readPending() gives back, also after the writer was killed; handed to the
// journal's writer thread, it is taken without waiting for the disk and
// reaches the file itself within a second; an ended batch leaves nothing;
// only journals whose owner is gone are found; files that cannot be restored
// or written give a message.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cctype>
#include <csignal>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "tests/support/PatchFile.h"
#include "workflows/BatchJournal.h"
#include "workflows/JournalWriter.h"

void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace velmora {
void PrintTo(const JournalRow& row, std::ostream* out) {
  *out << '{' << row.folder.toStdString() << " | " << row.verdict.toStdString() << " | " << row.score.toStdString()
       << " | " << row.position.toStdString() << '}';
}
}  // namespace velmora

namespace velmora::testing {
namespace {

// Runs work in a forked child that reports through a pipe; the parent reads
// what it writes.
class Child {
 public:
  explicit Child(const std::function<void(int out)>& work) {
    int ends[2];
    if (::pipe(ends) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ends[0]);
      work(ends[1]);
      ::_exit(0);
    }
    ::close(ends[1]);
    in_ = ends[0];
  }
  ~Child() {
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    if (in_ >= 0) ::close(in_);
  }

  // The next line the child wrote, without its "\n"; false at the end.
  bool readLine(std::string& line) {
    std::size_t end;
    while ((end = buffer_.find('\n')) == std::string::npos) {
      char chunk[4096];
      const ssize_t got = ::read(in_, chunk, sizeof chunk);
      if (got <= 0) return false;
      buffer_.append(chunk, std::size_t(got));
    }
    line = buffer_.substr(0, end);
    buffer_.erase(0, end + 1);
    return true;
  }
  void kill() { ::kill(pid_, SIGKILL); }
  void wait() {
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  std::string buffer_;
};

void writeLine(int out, const QString& text) {
  const QByteArray line = text.toUtf8() + '\n';
  if (::write(out, line.constData(), size_t(line.size())) != line.size()) ::_exit(1);
}

class BatchJournalTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch.isValid()); }

  QString folder() const { return scratch.filePath(QStringLiteral("data/batches")); }
  QString path() const { return folder() + QStringLiteral("/20261212-100000-000-1-0.sqlite"); }

  // A complete file holding rows, as left by a program that closed it
  // without ending the batch.
  void leaveBatch(const std::vector<JournalRow>& rows) {
    BatchJournal journal(path());
    ASSERT_EQ(journal.begin(rows), QString());
  }

  static std::vector<JournalRow> someRows() {
    return {{QStringLiteral("/照片/张三"), {}, {}, {}},
            {QStringLiteral("/照片/李四"), QStringLiteral("同一人"), QStringLiteral("93"), QStringLiteral("5")},
            {QStringLiteral("/照片/王五"), {}, {}, {}}};
  }

  QTemporaryDir scratch;
};

TEST_F(BatchJournalTest, ReadPendingGivesBackTheListWithEveryRecordedVerdict) {
  qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.filePath(QStringLiteral("share"))));
  EXPECT_EQ(BatchJournal::defaultFolder(), scratch.filePath(QStringLiteral("share/velmora/batches")));
  const QString path = BatchJournal::newPath(BatchJournal::defaultFolder());
  BatchJournal journal(path);
  ASSERT_EQ(journal.begin(someRows()), QString());
  struct stat folder {};
  ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  EXPECT_EQ(BatchJournal::readPending(path).rows, someRows()) << "a batch just begun";

  EXPECT_EQ(journal.record(2, QStringLiteral("识别失败，错误代码:222202"), QStringLiteral("-"), QStringLiteral("3")),
            QString());
  EXPECT_EQ(journal.record(0, QStringLiteral("同一人"), QStringLiteral("88"), QStringLiteral("2")), QString());
  EXPECT_EQ(journal.record(0, QStringLiteral("非同一人"), QStringLiteral("41"), QStringLiteral("4"),
                           QStringLiteral("非同一人\na.jpg – b.jpg: 41.5"), QStringLiteral("/照片/张三\n共 4 张图片")),
            QString());
  EXPECT_NE(journal.record(3, QStringLiteral("同一人"), QStringLiteral("88"), QStringLiteral("2")), QString())
      << "no such row";

  std::vector<JournalRow> expected = someRows();
  expected[0] = {expected[0].folder,
                 QStringLiteral("非同一人"),
                 QStringLiteral("41"),
                 QStringLiteral("4"),
                 QStringLiteral("非同一人\na.jpg – b.jpg: 41.5"),
                 QStringLiteral("/照片/张三\n共 4 张图片")};
  expected[2] = {expected[2].folder, QStringLiteral("识别失败，错误代码:222202"), QStringLiteral("-"),
                 QStringLiteral("3")};
  const BatchJournal::Pending pending = BatchJournal::readPending(path);
  EXPECT_EQ(pending.rows, expected);
  EXPECT_EQ(pending.error, QString());
  qunsetenv("XDG_DATA_HOME");
}

TEST_F(BatchJournalTest, ANewBatchReplacesTheLastAndAnEndedOneLeavesNothing) {
  BatchJournal journal(path());
  ASSERT_EQ(journal.begin(someRows()), QString());
  ASSERT_EQ(journal.record(0, QStringLiteral("同一人"), QStringLiteral("88"), QStringLiteral("2")), QString());
  const std::vector<JournalRow> next{{QStringLiteral("/其他"), {}, {}, {}}};
  ASSERT_EQ(journal.begin(next), QString());
  EXPECT_EQ(BatchJournal::readPending(path()).rows, next);

  journal.end();
  const BatchJournal::Pending pending = BatchJournal::readPending(path());
  EXPECT_TRUE(pending.rows.empty());
  EXPECT_EQ(pending.error, QString());
  EXPECT_TRUE(QDir(QFileInfo(path()).path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
  EXPECT_NE(journal.record(0, QStringLiteral("同一人"), QStringLiteral("88"), QStringLiteral("2")), QString());
}

// A journal of the first format, left by an earlier version, has no hover
// texts: its rows are restored without them.
TEST_F(BatchJournalTest, AJournalOfTheFirstFormatIsStillRestored) {
  ASSERT_TRUE(QDir().mkpath(folder()));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, R"sql(
    CREATE TABLE batch (id INTEGER PRIMARY KEY CHECK (id = 1), ended INTEGER NOT NULL);
    CREATE TABLE list_rows (row INTEGER PRIMARY KEY, folder TEXT NOT NULL, verdict TEXT NOT NULL,
                            score TEXT NOT NULL, position TEXT NOT NULL);
    INSERT INTO batch VALUES (1, 0);
    INSERT INTO list_rows VALUES (0, '/照片/张三', '同一人', '93', '5'), (1, '/照片/李四', '', '', '');
    PRAGMA application_id=1447184945; PRAGMA user_version=1;)sql",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  const BatchJournal::Pending pending = BatchJournal::readPending(path());
  EXPECT_EQ(pending.error, QString());
  EXPECT_EQ(pending.rows,
            (std::vector<JournalRow>{
                {QStringLiteral("/照片/张三"), QStringLiteral("同一人"), QStringLiteral("93"), QStringLiteral("5")},
                {QStringLiteral("/照片/李四"), {}, {}, {}},
            }));
}

TEST_F(BatchJournalTest, NoFileMeansNothingToRestore) {
  const BatchJournal::Pending pending = BatchJournal::readPending(path());
  EXPECT_TRUE(pending.rows.empty());
  EXPECT_EQ(pending.error, QString());
}

TEST_F(BatchJournalTest, AFileThatCannotBeRestoredGivesAMessage) {
  // The header of an SQLite file: the format version at offset 60, the
  // program's mark at 68; pages are 4096 bytes.
  const struct {
    const char* name;
    std::function<void(const QString&)> spoil;
    QString reason;
  } cases[] = {
      {"not a database", [](const QString& p) { patchFile(p, 0, QByteArray(20000, 'x')); },
       QStringLiteral("文件已损坏")},
      {"pages overwritten", [](const QString& p) { patchFile(p, 4096, QByteArray(8192, '\xff')); },
       QStringLiteral("文件已损坏")},
      {"newer format", [](const QString& p) { patchFile(p, 60, QByteArray("\0\0\0\3", 4)); },
       QStringLiteral("它由更新版本的程序写入")},
      {"another program's database", [](const QString& p) { patchFile(p, 68, QByteArray("\0\0\0\7", 4)); },
       QStringLiteral("这不是批量对比记录文件")},
      {"a folder in its place",
       [](const QString& p) {
         BatchJournal::discard(p);
         QDir().mkpath(p);
       },
       QStringLiteral("该位置是一个文件夹")},
  };
  for (const auto& [name, spoil, reason] : cases) {
    SCOPED_TRACE(name);
    leaveBatch(someRows());
    spoil(path());
    const BatchJournal::Pending pending = BatchJournal::readPending(path());
    EXPECT_TRUE(pending.rows.empty());
    EXPECT_EQ(pending.error, QStringLiteral("无法恢复上次的批量对比记录“%1”：%2。").arg(path(), reason));
    QDir(path()).removeRecursively();
    BatchJournal::discard(path());
  }
}

TEST_F(BatchJournalTest, ABatchThatCannotBeStoredGivesAMessage) {
  ASSERT_TRUE(QDir().mkpath(path()));
  EXPECT_EQ(BatchJournal(path()).begin(someRows()),
            QStringLiteral("无法保存批量对比记录“%1”：该位置是一个文件夹。").arg(path()));

  // A folder its user may not write to; as root, the child gives up root's
  // right to write anywhere first.
  const QString locked = scratch.filePath(QStringLiteral("locked"));
  ASSERT_TRUE(QDir().mkpath(locked));
  ::chmod(QFile::encodeName(scratch.path()).constData(), 0755);
  ::chmod(QFile::encodeName(locked).constData(), 0555);
  const QString inLocked = locked + QStringLiteral("/batch-journal.sqlite");
  Child child([&](int out) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(1);
    writeLine(out, BatchJournal(inLocked).begin(someRows()));
  });
  std::string message;
  ASSERT_TRUE(child.readLine(message));
  EXPECT_EQ(QString::fromStdString(message), QStringLiteral("无法保存批量对比记录“%1”：没有访问权限。").arg(inLocked));
  EXPECT_FALSE(QFileInfo::exists(inLocked));
}

TEST_F(BatchJournalTest, AKilledBatchLosesNoVerdictWhoseRecordReturned) {
  // The child records without pause, over and over through the list (record
  // k goes to row k % kRows with score k), and says after each record() that
  // it returned. It is killed while recording, after long enough for the
  // log to have been flushed to the disk a few times.
  constexpr int kRows = 500;
  std::vector<JournalRow> rows;
  for (int i = 0; i < kRows; ++i) rows.push_back({QStringLiteral("/照片/学生%1").arg(i), {}, {}, {}});
  auto verdictOf = [](int k) { return k % 3 ? QStringLiteral("同一人") : QStringLiteral("非同一人"); };

  Child child([&](int out) {
    BatchJournal journal(path());
    if (!journal.begin(rows).isEmpty()) ::_exit(1);
    for (int k = 0;; ++k) {
      if (!journal.record(k % kRows, verdictOf(k), QString::number(k), QStringLiteral("5")).isEmpty()) ::_exit(1);
      writeLine(out, QString::number(k));
    }
  });
  std::string line;
  int returned = -1;
  QElapsedTimer recording;
  recording.start();
  while (!recording.hasExpired(2500) && child.readLine(line)) returned = std::stoi(line);
  ASSERT_TRUE(recording.hasExpired(2500)) << "the child stopped after record " << returned;
  child.kill();
  while (child.readLine(line)) returned = std::stoi(line);

  const BatchJournal::Pending pending = BatchJournal::readPending(path());
  ASSERT_EQ(pending.error, QString());
  ASSERT_EQ(pending.rows.size(), std::size_t(kRows));
  ASSERT_GE(returned, kRows);
  for (int i = 0; i < kRows; ++i) {
    const int last = returned - (returned - i) % kRows;  // the last record of row i that returned
    // The record after the last one reported may have been stored before
    // the kill came, without its report: a newer verdict, not a lost one.
    const int stored = pending.rows[i].score.toInt();
    EXPECT_TRUE(stored == last || (stored == returned + 1 && stored % kRows == i))
        << "row " << i << ": stored " << stored << ", last returned " << last;
    const JournalRow expected{rows[i].folder, verdictOf(stored), QString::number(stored), QStringLiteral("5")};
    ASSERT_EQ(pending.rows[i], expected) << "row " << i;
  }
}

TEST_F(BatchJournalTest, OnlyJournalsWhoseOwnerIsGoneAreFoundNewestFirst) {
  const auto leaveAt = [&](const QString& at) {
    BatchJournal journal(at);
    ASSERT_EQ(journal.begin(someRows()), QString());
  };
  const QString older = folder() + QStringLiteral("/20250101-080000-000-7-0.sqlite");
  const QString newer = folder() + QStringLiteral("/20261201-080000-000-7-0.sqlite");
  const QString legacy = BatchJournal::legacyPath(folder());
  EXPECT_EQ(legacy, scratch.filePath(QStringLiteral("data/batch-journal.sqlite")));
  leaveAt(older);
  leaveAt(newer);
  leaveAt(legacy);
  // Two batches still running: one in this process (another window), one in
  // another program that is killed later.
  BatchJournal live(BatchJournal::newPath(folder()));
  ASSERT_EQ(live.begin(someRows()), QString());
  const QString otherProgram = folder() + QStringLiteral("/20261212-090000-000-8-0.sqlite");
  Child child([&](int out) {
    BatchJournal running(otherProgram);
    writeLine(out, running.begin(someRows()));
    ::pause();
  });
  // (No ASSERT until the child is killed: its end is waited for.)
  std::string begun;
  EXPECT_TRUE(child.readLine(begun));
  EXPECT_EQ(begun, "");

  const auto pathsOf = [](const std::vector<BatchJournal::Left>& left) {
    QStringList paths;
    for (const BatchJournal::Left& journal : left) paths << journal.path;
    return paths;
  };
  // A lock file whose journal never came (its program died in between).
  const QString orphanLock = folder() + QStringLiteral("/20261201-070000-000-9-0.sqlite.lock");
  QFile(orphanLock).open(QIODevice::WriteOnly);
  {
    const std::vector<BatchJournal::Left> found = BatchJournal::findLeft(folder());
    EXPECT_EQ(pathsOf(found), (QStringList{newer, older, legacy}));
    EXPECT_FALSE(QFileInfo::exists(orphanLock)) << "a lock without its journal is cleaned up";
    EXPECT_TRUE(QFileInfo::exists(live.path() + QStringLiteral(".lock"))) << "a running batch keeps its lock";
    EXPECT_TRUE(BatchJournal::findLeft(folder()).empty()) << "a second window finds them taken by the first";
  }
  child.kill();
  child.wait();
  EXPECT_EQ(pathsOf(BatchJournal::findLeft(folder())), (QStringList{otherProgram, newer, older, legacy}))
      << "a killed program's batch is left";

  EXPECT_EQ(BatchJournal::readPending(live.path()).rows, someRows()) << "the live batch was not touched";
  EXPECT_EQ(live.record(0, QStringLiteral("同一人"), QStringLiteral("91"), QStringLiteral("2")), QString());
}

// Blocks the test's thread until the writer has stored and flushed all it
// was handed; false when that took longer than the deadline.
bool waitForWriter(JournalWriter& writer) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> stored = done->get_future();
  writer.whenFlushed([done] { done->set_value(); });
  return stored.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
}

// The failures a writer reported, from its thread.
struct Failures {
  JournalWriter::Failed callback() {
    return [this](const QString& message) {
      std::lock_guard lock(mutex);
      messages << message;
    };
  }
  QStringList taken() {
    std::lock_guard lock(mutex);
    return messages;
  }
  std::mutex mutex;
  QStringList messages;
};

TEST_F(BatchJournalTest, TheWriterTakesRecordsWithoutWaitingForTheDisk) {
  Failures failures;
  JournalWriter writer;
  writer.begin(path(), someRows(), failures.callback());
  ASSERT_TRUE(waitForWriter(writer));
  // Another connection holds the file's write lock, as a disk that stalls
  // would hold up a write: a record handed over now cannot be stored yet,
  // and the hand-over returns all the same.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  writer.record(0, {{}, QStringLiteral("同一人"), QStringLiteral("88"), QStringLiteral("2")});
  writer.record(2, {{}, QStringLiteral("非同一人"), QStringLiteral("12"), QStringLiteral("3")});
  EXPECT_EQ(BatchJournal::readPending(path()).rows, someRows()) << "nothing could be stored while the lock is held";
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  ASSERT_TRUE(waitForWriter(writer));
  std::vector<JournalRow> expected = someRows();
  expected[0] = {expected[0].folder, QStringLiteral("同一人"), QStringLiteral("88"), QStringLiteral("2")};
  expected[2] = {expected[2].folder, QStringLiteral("非同一人"), QStringLiteral("12"), QStringLiteral("3")};
  EXPECT_EQ(BatchJournal::readPending(path()).rows, expected);
  EXPECT_TRUE(failures.taken().isEmpty());

  writer.end();
  ASSERT_TRUE(waitForWriter(writer));
  EXPECT_FALSE(QFileInfo::exists(path())) << "an ended batch leaves nothing";
}

TEST_F(BatchJournalTest, ARecordReachesTheFileItselfWithinASecond) {
  Failures failures;
  JournalWriter writer;
  writer.begin(path(), someRows(), failures.callback());
  ASSERT_TRUE(waitForWriter(writer));  // the list is on the disk
  writer.record(0, {{}, QStringLiteral("同一人"), QStringLiteral("88"), QStringLiteral("2")});
  // What a power cut leaves is the file without the log's unflushed part;
  // read alone, the file holds the record once the writer's flush has run,
  // with no further record and no other call to the writer.
  const QString copy = scratch.filePath(QStringLiteral("copy.sqlite"));
  const auto fileAloneHoldsTheRecord = [&] {
    QFile::remove(copy);
    QFile::copy(path(), copy);
    const std::vector<JournalRow> rows = BatchJournal::readPending(copy).rows;
    return !rows.empty() && rows[0].verdict == QStringLiteral("同一人");
  };
  QElapsedTimer waited;
  waited.start();
  while (!fileAloneHoldsTheRecord() && !waited.hasExpired(10000))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(fileAloneHoldsTheRecord());
  EXPECT_TRUE(failures.taken().isEmpty());
}

// A journal restored into the window stays until the journal of the batch
// that goes on with the list holds it; when that journal cannot be made, the
// restored one stays, and the failure is reported once.
TEST_F(BatchJournalTest, AReplacedJournalGoesOnlyOnceTheNewOneHoldsTheList) {
  const QString replacing = folder() + QStringLiteral("/20261212-110000-000-1-0.sqlite");
  for (const bool newOneFails : {false, true}) {
    SCOPED_TRACE(newOneFails ? "the new journal cannot be made" : "the new journal is made");
    leaveBatch(someRows());
    JournalWriter::Replaced restored{path(), std::make_shared<JournalLock>(JournalLock::take(path()))};
    ASSERT_TRUE(restored.lock->held());
    if (newOneFails) ASSERT_TRUE(QDir().mkpath(replacing));
    Failures failures;
    {
      JournalWriter writer;
      writer.begin(replacing, {{QStringLiteral("/照片/张三"), {}, {}, {}}}, failures.callback(), std::move(restored));
      ASSERT_TRUE(waitForWriter(writer));
      writer.record(0, {{}, QStringLiteral("同一人"), QStringLiteral("88"), QStringLiteral("2")});
      ASSERT_TRUE(waitForWriter(writer));
    }
    EXPECT_EQ(BatchJournal::readPending(path()).rows, newOneFails ? someRows() : std::vector<JournalRow>{});
    EXPECT_EQ(failures.taken().size(), newOneFails ? 1 : 0) << failures.taken().join(u'|').toStdString();
    EXPECT_TRUE(JournalLock::take(path()).held()) << "the restored journal's lock is let go";
    QDir(replacing).removeRecursively();
    BatchJournal::discard(replacing);
    BatchJournal::discard(path());
  }
}

TEST_F(BatchJournalTest, ABatchStoppedByItsUserIsToldApartFromACrash) {
  BatchJournal journal(path());
  ASSERT_EQ(journal.begin(someRows()), QString());
  EXPECT_FALSE(BatchJournal::readPending(path()).stoppedByUser);
  ASSERT_EQ(journal.markStoppedByUser(), QString());
  const BatchJournal::Pending pending = BatchJournal::readPending(path());
  EXPECT_TRUE(pending.stoppedByUser);
  EXPECT_EQ(pending.rows, someRows());
}

TEST_F(BatchJournalTest, AFullDiskFailsTheRecordAndKeepsWhatWasStored) {
  constexpr int kRows = 50;
  std::vector<JournalRow> rows;
  for (int i = 0; i < kRows; ++i) rows.push_back({QStringLiteral("/照片/学生%1").arg(i), {}, {}, {}});
  // The child may not write past a few pages beyond its files' size at the
  // start, as on a disk that fills up while the batch runs.
  Child child([&](int out) {
    ::signal(SIGXFSZ, SIG_IGN);
    BatchJournal journal(path());
    if (!journal.begin(rows).isEmpty()) ::_exit(1);
    qint64 largest = 0;
    for (const char* suffix : {"", "-wal", "-shm"})
      largest = std::max(largest, QFileInfo(path() + QLatin1String(suffix)).size());
    const rlimit limit{rlim_t(largest + 5 * 4120), rlim_t(largest + 5 * 4120)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(1);
    for (int k = 0; k < kRows; ++k) {
      const QString failure = journal.record(k, QStringLiteral("同一人"), QString::number(k), QStringLiteral("2"));
      writeLine(out, failure.isEmpty() ? QString::number(k) : failure);
      if (!failure.isEmpty()) break;
    }
  });
  std::string line;
  int returned = -1;
  QString failure;
  while (child.readLine(line)) {
    if (failure.isEmpty() && !line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
      returned = std::stoi(line);
    else failure = QString::fromStdString(line);
  }
  ASSERT_GE(returned, 0);
  ASSERT_LT(returned, kRows - 1) << "the limit never came";
  EXPECT_TRUE(failure.startsWith(QStringLiteral("无法保存批量对比记录“%1”：").arg(path()))) << failure.toStdString();

  const BatchJournal::Pending pending = BatchJournal::readPending(path());
  ASSERT_EQ(pending.error, QString());
  ASSERT_EQ(pending.rows.size(), std::size_t(kRows));
  for (int i = 0; i < kRows; ++i) EXPECT_EQ(pending.rows[i].verdict.isEmpty(), i > returned) << i;
}

}  // namespace
}  // namespace velmora::testing

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
