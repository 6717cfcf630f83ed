#include "workflows/BatchComparison.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

#include "app/MainWindow.h"
#include "app/ProgramState.h"
#include "app/config/ConfigFile.h"
#include "app/toolkit/Colors.h"
#include "app/toolkit/EventLoop.h"
#include "app/toolkit/Prompts.h"
#include "app/toolkit/ReportList.h"
#include "app/toolkit/TextBridge.h"
#include "workflows/BatchJournal.h"
#include "workflows/BatchRun.h"
#include "workflows/FaceMatch.h"
#include "workflows/FolderListColumns.h"
#include "workflows/HandlerLane.h"
#include "workflows/WorkflowContext.h"

namespace velmora {
namespace {

// The rows of the list as the journal keeps them; without their verdicts
// when every row is to be judged again.
std::vector<JournalRow> journalRows(const QTreeWidget* list, bool withVerdicts = true) {
  std::vector<JournalRow> rows;
  const int count = rowCount(list);
  rows.reserve(std::size_t(count));
  for (int row = 0; row < count; ++row) {
    JournalRow stored{cellText(list, row, kFolderColumn), {}, {}, {}};
    if (withVerdicts) {
      stored.verdict = cellText(list, row, kVerdictColumn);
      stored.score = cellText(list, row, kScoreColumn);
      stored.position = cellText(list, row, kPositionColumn);
      stored.verdictNote = cellToolTip(list, row, kVerdictColumn);
      stored.folderNote = cellToolTip(list, row, kFolderColumn);
    }
    rows.push_back(std::move(stored));
  }
  return rows;
}

// The folders to judge: every row, or the rows without a verdict.
std::vector<BatchFolder> foldersToJudge(const QTreeWidget* list, bool unjudgedOnly) {
  std::vector<BatchFolder> folders;
  const int count = rowCount(list);
  for (int row = 0; row < count; ++row) {
    if (unjudgedOnly && !cellText(list, row, kVerdictColumn).isEmpty()) continue;
    folders.push_back({cellText(list, row, kFolderColumn), row});
  }
  return folders;
}

// Which rows a batch takes when the user was asked: nothing when the question
// was cancelled.
std::optional<bool> askUnjudgedOnly(WorkflowContext& context) {
  const std::vector<JournalRow> rows = journalRows(context.window.超级列表框_目录);
  const int count = int(rows.size());
  const int judged = countJudged(rows);
  if (judged == 0 || judged == count) return false;
  const int choice = context.prompts.choose(
      QStringLiteral(
          "列表中有 %1 个目录已有对比结果，%2 个目录尚未对比。\n要继续对比尚未对比的目录，还是重新对比全部目录？")
          .arg(judged)
          .arg(count - judged),
      {QStringLiteral("继续对比未对比的目录"), QStringLiteral("重新对比全部目录"), QStringLiteral("取消")});
  if (choice == 0) return true;
  if (choice == 1) return false;
  return std::nullopt;
}

}  // namespace

QString fileTitle(const QString& path) {
  const QString name = path.mid(path.lastIndexOf(u'/') + 1);
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? name : name.left(dot);
}

BatchComparison::BatchComparison(WorkflowContext& context, QString journalFolder, QObject* parent)
    : QObject(parent),
      context_(context),
      journalFolder_(std::move(journalFolder)),
      progress_(context.window.进度条_对比, context.window.标签_进度),
      lane_(new HandlerLane(this)),
      journal_(std::make_unique<JournalWriter>()) {}

BatchComparison::~BatchComparison() = default;

void BatchComparison::toggle() {
  if (isRunning()) stop();
  else run();
}

void BatchComparison::stop() {
  if (run_) run_->stop();
}

void BatchComparison::endWithProgram() {
  programEnded_ = true;
  if (run_) run_->endWithProgram();
}

void BatchComparison::endWithWindow() {
  if (run_) journal_->markStoppedByUser();
  endWithProgram();
}

void BatchComparison::keepRestoredJournal(const QString& path, JournalLock lock) {
  restored_ = {path, std::make_shared<JournalLock>(std::move(lock))};
}

void BatchComparison::journalFailed(int batch, const QString& message) {
  if (run_ && batch == batchNumber_) run_->stopOnJournalFailure(message);
}

void BatchComparison::run(Rows rows) {
  if (isRunning() || programEnded_) return;
  if (!readyOrRefuse(context_)) return;
  MainWindow& window = context_.window;
  if (lane_->busy()) {
    window.标签_状态->setText(kLaneBusyText);
    return;
  }
  QTreeWidget* list = window.超级列表框_目录;
  if (rowCount(list) == 0) {
    context_.prompts.message(QStringLiteral("没有选择目录，请先选择要核对的照片目录！"));
    return;
  }
  const int threshold = committedThreshold(context_);
  std::optional<bool> unjudgedOnly = rows == Rows::Unjudged ? true : false;
  if (rows == Rows::Ask) unjudgedOnly = askUnjudgedOnly(context_);
  // The question is modal: the program may have ended while it was open.
  if (!unjudgedOnly || programEnded_ || !lane_->enter(context_)) return;

  // The journal is written on its own thread; a failure there comes back as
  // a queued call and stops this batch, never a later one.
  const int batch = ++batchNumber_;
  journal_->begin(
      BatchJournal::newPath(journalFolder_), journalRows(list, *unjudgedOnly),
      [self = QPointer<BatchComparison>(this), batch](const QString& message) {
        runOnGuiThread([self, batch, message] {
          if (self) self->journalFailed(batch, message);
        });
      },
      std::exchange(restored_, {}));
  run_ = new BatchRun(context_, currentPacing(), threshold, foldersToJudge(list, *unjudgedOnly), *journal_, progress_);
  run_->setParent(this);
  connect(run_, &BatchRun::ended, this, &BatchComparison::runEnded);
  window.对比人脸->setText(kStopBatchText);
  run_->start();
}

void BatchComparison::runEnded() {
  BatchRun* run = std::exchange(run_, nullptr);
  run->deleteLater();
  context_.window.对比人脸->setText(kStartBatchText);
  // A batch that was neither finished nor stopped (the window closed, the
  // program ended under it) stays in the journal, to be restored next time;
  // so does what a journal that failed holds.
  const BatchRun::Ending ending = run->ending();
  const bool programGoesOn = ending != BatchRun::Ending::WindowClosed && ending != BatchRun::Ending::ProgramEnded;
  if (ending == BatchRun::Ending::Finished || ending == BatchRun::Ending::Stopped) journal_->end();
  else journal_->close();
  if (programGoesOn) showEnding(*run);
  lane_->leaver()();
  // A journal that failed and the folders whose pictures could not be read
  // are told once the batch has ended, so that one of them never holds up the
  // others.
  if (programGoesOn) {
    if (!run->journalFailure().isEmpty()) context_.prompts.message(run->journalFailure());
    if (const QString unreadable = run->unreadablePicturesMessage(); !unreadable.isEmpty())
      context_.prompts.message(unreadable);
  }
  emit ended();
}

void BatchComparison::showEnding(const BatchRun& run) {
  context_.window.fitColumns();
  QLabel* status = context_.window.标签_状态;
  switch (run.ending()) {
    case BatchRun::Ending::Finished:
      setTextColor(status, kBlack);
      status->setText(kComparisonFinished);
      break;
    case BatchRun::Ending::Stopped:
    case BatchRun::Ending::JournalFailed:
      setTextColor(status, kBlack);
      status->setText(QStringLiteral("对比已停止：本次共对比了 %1 个目录。").arg(run.judged()));
      break;
    default:
      break;
  }
}

BatchPacing BatchComparison::currentPacing() const {
  if (pacing_) return *pacing_;
  const Text batchPause = context_.config ? context_.config->value(ConfigFile::kBatchPause) : Text();
  return pacingFor(context_.state.visionClient->endpoints().host(), batchPause, concurrentRequestLimit());
}

}  // namespace velmora
