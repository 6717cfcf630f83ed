#include "workflows/BatchJournal.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "common/DataFolder.h"

namespace velmora {
namespace {

// Marks the file as a batch record ("VBJ1"), so that any other database
// found at the path is refused rather than restored.
constexpr int kApplicationId = 0x56424A31;
// Format 2 added the hover texts of a row (verdict_note, folder_note);
// format 1 files are still read, their rows without them. The column
// batch.stopped_by_user came later within format 2: earlier versions read
// such a file as before, and a file without it reads as a batch not stopped
// by the user.
constexpr int kFormatVersion = 2;

constexpr const char* kCreateSchema = R"sql(
CREATE TABLE batch (
  id    INTEGER PRIMARY KEY CHECK (id = 1),
  ended INTEGER NOT NULL,
  stopped_by_user INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE list_rows (
  row      INTEGER PRIMARY KEY,
  folder   TEXT NOT NULL,
  verdict  TEXT NOT NULL,
  score    TEXT NOT NULL,
  position TEXT NOT NULL,
  verdict_note TEXT NOT NULL DEFAULT '',
  folder_note  TEXT NOT NULL DEFAULT ''
);
INSERT INTO batch (id, ended) VALUES (1, 0);
)sql";

// The log is a write-ahead log: a commit appends to it and never rewrites
// the file in place, so a kill at any moment leaves either the old or the
// new state, and a commit is safe from a kill of the program as soon as it
// returns.
//
// Reaching the disk is what costs. synchronous=FULL flushes the log at every
// commit; on the disk measured (workflows_batch_journal_bench, 10,000
// folders) that added 2.3 to 3.9 ms per folder, over the 2 ms a batch may
// spend on its durable copy, and single commits stalled for up to 130 ms.
// So the journal commits with synchronous=NORMAL (no flush at a commit) and
// its writer runs a checkpoint, which flushes the log and then the file, at
// most half a second after the first commit not yet flushed (JournalWriter):
// a recorded verdict is on the disk within a second, also when no further
// verdict follows.
constexpr int kLockWaitMs = 5000;
constexpr const char* kLockSuffix = ".lock";

// One prepared statement, finalized when it goes out of scope.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { status_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr); }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  int status() const { return status_; }
  sqlite3_stmt* get() const { return statement_; }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return status_ = sqlite3_step(statement_); }
  int integer(int column) const { return sqlite3_column_int(statement_, column); }
  QString text(int column) const {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement_, column)),
                             sqlite3_column_bytes(statement_, column));
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
  int status_;
};

void bindText(sqlite3_stmt* statement, int index, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// Runs statements that return no rows; SQLite's status.
int execute(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// The single number a pragma or query answers; status is SQLite's status.
int queryNumber(sqlite3* db, const char* sql, int& status) {
  Statement query(db, sql);
  if (query.status() != SQLITE_OK) {
    status = query.status();
    return 0;
  }
  status = query.step();
  if (status != SQLITE_ROW) return 0;
  status = SQLITE_OK;
  return query.integer(0);
}

// Why a file operation failed, in words for the user, from SQLite's status
// and the operating system's error number behind it (0 when none).
QString reasonFor(int status, int systemError) {
  const int primary = status & 0xff;
  if (primary == SQLITE_FULL || systemError == ENOSPC || systemError == EDQUOT) return QStringLiteral("磁盘已满");
  if (systemError == EACCES || systemError == EPERM || primary == SQLITE_PERM || primary == SQLITE_AUTH)
    return QStringLiteral("没有访问权限");
  if (systemError == EROFS || primary == SQLITE_READONLY) return QStringLiteral("磁盘或文件只能读不能写");
  if (systemError == EWOULDBLOCK) return QStringLiteral("另一个窗口正在使用它");
  if (systemError == EISDIR) return QStringLiteral("该位置是一个文件夹");
  if (systemError == ENOTDIR || systemError == ENOENT) return QStringLiteral("所在的文件夹无法使用");
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_ERROR || primary == SQLITE_MISMATCH)
    return QStringLiteral("文件已损坏");
  if (primary == SQLITE_IOERR) return QStringLiteral("读写磁盘出错");
  if (primary == SQLITE_CANTOPEN) return QStringLiteral("文件无法打开");
  return QString::fromUtf8(sqlite3_errstr(status));
}

QString writeFailure(const QString& path, const QString& reason) {
  return QStringLiteral("无法保存批量对比记录“%1”：%2。").arg(QDir::toNativeSeparators(path), reason);
}

// Removes the database file and the log files SQLite keeps beside it.
void removeDatabase(const QString& path) {
  for (const char* suffix : {"-wal", "-shm", "-journal", ""}) QFile::remove(path + QLatin1String(suffix));
}

QString readFailure(const QString& path, const QString& reason) {
  return QStringLiteral("无法恢复上次的批量对比记录“%1”：%2。").arg(QDir::toNativeSeparators(path), reason);
}

// Creates the missing folders of path, each readable by its owner only.
// 0, or the error number of the mkdir that failed.
int makeFolders(const QString& path) {
  if (path.isEmpty() || QFileInfo(path).isDir()) return 0;
  if (const int error = makeFolders(QFileInfo(path).path()); error != 0) return error;
  if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0 || errno == EEXIST) return 0;
  return errno;
}

// Creates the file empty (an empty file is an empty database), readable by
// its owner only: it names the user's folders. 0, or the error number of the
// failure, which says more than SQLite's own open would.
int createEmptyFile(const QString& path) {
  const int file = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0) return errno;
  ::close(file);
  return 0;
}

// Opens the file with these flags (no mutex: one connection, one thread at
// a time); status is SQLite's status. Returns null on failure. A lock held by
// another program reading the file at that moment (a second window looking
// for a batch to restore) is waited for rather than failing the batch.
sqlite3* openFile(const QString& path, int flags, int& status, int& systemError) {
  sqlite3* db = nullptr;
  status = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  systemError = db ? sqlite3_system_errno(db) : 0;
  if (status == SQLITE_OK) sqlite3_busy_timeout(db, kLockWaitMs);
  if (status == SQLITE_OK) return db;
  sqlite3_close_v2(db);
  return nullptr;
}

}  // namespace

JournalLock JournalLock::take(const QString& journalPath, int* error) {
  const QByteArray name = QFile::encodeName(journalPath + QLatin1String(kLockSuffix));
  const int file = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  int failed = file < 0 ? errno : 0;
  if (file >= 0 && ::flock(file, LOCK_EX | LOCK_NB) != 0) {
    failed = errno;
    ::close(file);
  }
  if (error) *error = failed;
  return failed == 0 ? JournalLock(file) : JournalLock();
}

JournalLock::~JournalLock() {
  if (file_ >= 0) ::close(file_);
}

JournalLock::JournalLock(JournalLock&& other) noexcept : file_(std::exchange(other.file_, -1)) {}

JournalLock& JournalLock::operator=(JournalLock&& other) noexcept {
  if (this != &other) {
    if (file_ >= 0) ::close(file_);
    file_ = std::exchange(other.file_, -1);
  }
  return *this;
}

QString BatchJournal::defaultFolder() { return QFile::decodeName((userDataFolder() / "batches").c_str()); }

QString BatchJournal::legacyPath(const QString& folder) {
  return QDir::cleanPath(folder + QStringLiteral("/../batch-journal.sqlite"));
}

QString BatchJournal::newPath(const QString& folder) {
  static std::atomic<int> made{0};
  return QStringLiteral("%1/%2-%3-%4.sqlite")
      .arg(folder, QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")))
      .arg(::getpid())
      .arg(made++);
}

BatchJournal::BatchJournal(QString path) : path_(std::move(path)) {}

BatchJournal::~BatchJournal() { close(); }

void BatchJournal::close() {
  sqlite3_finalize(record_);
  record_ = nullptr;
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

QString BatchJournal::failure(int status) const {
  return writeFailure(path_, reasonFor(status, db_ ? sqlite3_system_errno(db_) : 0));
}

QString BatchJournal::begin(const std::vector<JournalRow>& rows) {
  close();
  // The lock comes before the file: no other window ever sees the file of a
  // running batch unlocked.
  int error = makeFolders(QFileInfo(path_).path());
  if (error == 0 && !lock_.held()) lock_ = JournalLock::take(path_, &error);
  if (error == 0) {
    removeDatabase(path_);
    error = createEmptyFile(path_);
  }
  int status = SQLITE_CANTOPEN;
  auto giveUp = [&](const QString& message) {
    close();
    discard(path_);
    lock_ = JournalLock();
    return message;
  };
  if (error != 0) return giveUp(writeFailure(path_, reasonFor(status, error)));
  int systemError = 0;
  db_ = openFile(path_, SQLITE_OPEN_READWRITE, status, systemError);
  if (!db_) return giveUp(writeFailure(path_, reasonFor(status, systemError)));

  // The journal mode is set outside a transaction, then the whole list goes
  // in at once: a kill during begin() leaves a file with no batch in it.
  const QByteArray marks = QStringLiteral("PRAGMA application_id=%1; PRAGMA user_version=%2;")
                               .arg(kApplicationId)
                               .arg(kFormatVersion)
                               .toUtf8();
  auto fill = [&] {
    if ((status = execute(db_, "PRAGMA journal_mode=WAL")) != SQLITE_OK) return false;
    if ((status = execute(db_, "PRAGMA synchronous=NORMAL")) != SQLITE_OK) return false;
    if ((status = execute(db_, "BEGIN IMMEDIATE")) != SQLITE_OK) return false;
    if ((status = execute(db_, kCreateSchema)) != SQLITE_OK) return false;
    if ((status = execute(db_, marks.constData())) != SQLITE_OK) return false;
    Statement insert(db_,
                     "INSERT INTO list_rows (row, folder, verdict, score, position, verdict_note, folder_note) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if ((status = insert.status()) != SQLITE_OK) return false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      sqlite3_bind_int64(insert.get(), 1, sqlite3_int64(i));
      bindText(insert.get(), 2, rows[i].folder);
      bindText(insert.get(), 3, rows[i].verdict);
      bindText(insert.get(), 4, rows[i].score);
      bindText(insert.get(), 5, rows[i].position);
      bindText(insert.get(), 6, rows[i].verdictNote);
      bindText(insert.get(), 7, rows[i].folderNote);
      if ((status = insert.step()) != SQLITE_DONE) return false;
      sqlite3_reset(insert.get());
    }
    if ((status = execute(db_, "COMMIT")) != SQLITE_OK) return false;
    return (status = sqlite3_prepare_v2(db_,
                                        "UPDATE list_rows SET verdict = ?2, score = ?3, position = ?4, "
                                        "verdict_note = ?5, folder_note = ?6 WHERE row = ?1",
                                        -1, &record_, nullptr)) == SQLITE_OK;
  };
  if (fill()) return {};
  return giveUp(failure(status));
}

QString BatchJournal::record(int index, const QString& verdict, const QString& score, const QString& position,
                             const QString& verdictNote, const QString& folderNote) {
  if (!record_) return writeFailure(path_, QStringLiteral("对比尚未开始"));
  sqlite3_bind_int(record_, 1, index);
  bindText(record_, 2, verdict);
  bindText(record_, 3, score);
  bindText(record_, 4, position);
  bindText(record_, 5, verdictNote);
  bindText(record_, 6, folderNote);
  const int status = sqlite3_step(record_);
  const QString message = status == SQLITE_DONE ? QString() : failure(status);
  sqlite3_reset(record_);
  sqlite3_clear_bindings(record_);
  if (!message.isEmpty()) return message;
  if (sqlite3_changes(db_) != 1) return writeFailure(path_, QStringLiteral("列表中没有第 %1 行").arg(index + 1));
  return {};
}

QString BatchJournal::markStoppedByUser() {
  if (!db_) return writeFailure(path_, QStringLiteral("对比尚未开始"));
  const int status = execute(db_, "UPDATE batch SET stopped_by_user = 1");
  return status == SQLITE_OK ? QString() : failure(status);
}

QString BatchJournal::flush() {
  if (!db_) return {};
  const int status = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  return status == SQLITE_OK ? QString() : failure(status);
}

void BatchJournal::end() {
  // Marked ended first, so that a file whose removal never reached the disk
  // still offers nothing to restore.
  if (db_) execute(db_, "UPDATE batch SET ended = 1");
  close();
  discard(path_);
  lock_ = JournalLock();
}

BatchJournal::Pending BatchJournal::readPending(const QString& path) {
  const QFileInfo file(path);
  if (!file.exists()) return {};
  if (file.isDir()) return {{}, readFailure(path, reasonFor(SQLITE_CANTOPEN, EISDIR))};
  int status = SQLITE_OK, systemError = 0;
  // Read and write: a log left by a kill is replayed into the file on open.
  sqlite3* db = openFile(path, SQLITE_OPEN_READWRITE, status, systemError);
  if (!db) return {{}, readFailure(path, reasonFor(status, systemError))};
  auto refuse = [&](const QString& reason) {
    sqlite3_close_v2(db);
    return Pending{{}, readFailure(path, reason)};
  };
  auto fail = [&](int failed) { return refuse(reasonFor(failed, sqlite3_system_errno(db))); };

  const int application = queryNumber(db, "PRAGMA application_id", status);
  if (status != SQLITE_OK) return fail(status);
  const int version = queryNumber(db, "PRAGMA user_version", status);
  if (status != SQLITE_OK) return fail(status);
  const int tables = queryNumber(db, "SELECT count(*) FROM sqlite_master", status);
  if (status != SQLITE_OK) return fail(status);
  if (application == 0 && version == 0 && tables == 0) {  // begin() never committed
    sqlite3_close_v2(db);
    return {};
  }
  if (application != kApplicationId) return refuse(QStringLiteral("这不是批量对比记录文件"));
  if (version > kFormatVersion) return refuse(QStringLiteral("它由更新版本的程序写入"));

  const int ended = queryNumber(db, "SELECT ended FROM batch", status);
  if (status != SQLITE_OK) return fail(status);
  Pending pending;
  // Files written before the column existed have none: not stopped by the user.
  const int hasColumn = queryNumber(db, "SELECT count(*) FROM pragma_table_info('batch') WHERE name = 'stopped_by_user'",
                              status);
  if (status != SQLITE_OK) return fail(status);
  if (hasColumn) {
    pending.stoppedByUser = queryNumber(db, "SELECT stopped_by_user FROM batch", status) != 0;
    if (status != SQLITE_OK) return fail(status);
  }
  if (!ended) {
    Statement rows(db, version >= 2 ? "SELECT folder, verdict, score, position, verdict_note, folder_note "
                                      "FROM list_rows ORDER BY row"
                                    : "SELECT folder, verdict, score, position, '', '' FROM list_rows ORDER BY row");
    if (rows.status() != SQLITE_OK) return fail(rows.status());
    while (rows.step() == SQLITE_ROW)
      pending.rows.push_back({rows.text(0), rows.text(1), rows.text(2), rows.text(3), rows.text(4), rows.text(5)});
    if (rows.status() != SQLITE_DONE) return fail(rows.status());
  }
  sqlite3_close_v2(db);
  return pending;
}

// A lock file whose journal is gone (a program died between making the two,
// or the journal was removed by hand) would otherwise stay for ever. One that
// is held belongs to a batch beginning right now and is left alone.
static void removeOrphanLocks(const QDir& dir) {
  const QString suffix = QLatin1String(kLockSuffix);
  for (const QString& name : dir.entryList({QStringLiteral("*.sqlite") + suffix}, QDir::Files | QDir::Hidden)) {
    const QString journal = dir.filePath(name.chopped(suffix.size()));
    if (QFileInfo::exists(journal)) continue;
    const JournalLock lock = JournalLock::take(journal);
    if (lock.held() && !QFileInfo::exists(journal)) QFile::remove(journal + suffix);
  }
}

std::vector<BatchJournal::Left> BatchJournal::findLeft(const QString& folder) {
  const QDir dir(folder);
  QStringList paths;
  for (const QString& name :
       dir.entryList({QStringLiteral("*.sqlite")}, QDir::Files | QDir::Hidden, QDir::Name | QDir::Reversed))
    paths << dir.filePath(name);
  if (const QString legacy = legacyPath(folder); QFileInfo::exists(legacy)) paths << legacy;
  std::vector<Left> left;
  for (const QString& path : paths) {
    JournalLock lock = JournalLock::take(path);
    if (lock.held()) left.push_back({path, std::move(lock)});
  }
  removeOrphanLocks(dir);
  return left;
}

void BatchJournal::discard(const QString& path) {
  removeDatabase(path);
  QFile::remove(path + QLatin1String(kLockSuffix));
}

QString BatchJournal::setAside(const QString& path) {
  const QString aside = path + QStringLiteral(".bad");
  ::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData());
  ::rename(QFile::encodeName(path + QStringLiteral("-wal")).constData(),
           QFile::encodeName(aside + QStringLiteral("-wal")).constData());
  discard(path);
  return aside;
}

}  // namespace velmora
