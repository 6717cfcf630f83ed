#include "workflows/BatchRestore.h"

#include <QDir>
#include <QTreeWidget>
#include <optional>

#include "app/MainWindow.h"
#include "app/toolkit/Prompts.h"
#include "app/toolkit/ReportList.h"
#include "workflows/BatchComparison.h"
#include "workflows/BatchJournal.h"
#include "workflows/FolderListColumns.h"
#include "workflows/FolderWalk.h"
#include "workflows/WorkflowContext.h"

namespace velmora {

namespace {

void fillFolderList(QTreeWidget* list, const std::vector<JournalRow>& rows) {
  deleteAllRows(list);
  for (const JournalRow& stored : rows) {
    const int row = appendRow(list, stored.folder);
    setCellText(list, row, kVerdictColumn, stored.verdict);
    setCellText(list, row, kScoreColumn, stored.score);
    setCellText(list, row, kPositionColumn, stored.position);
    // An older journal has no hover texts: the one the cells give stays.
    if (!stored.verdictNote.isEmpty()) setCellToolTip(list, row, kVerdictColumn, stored.verdictNote);
    setCellToolTip(list, row, kFolderColumn, stored.folderNote);
  }
}

// What the restore question says happened to the batch.
QString whyLeft(const BatchJournal::Pending& pending) {
  return pending.stoppedByUser ? QStringLiteral("上次的批量对比没有完成（您在对比进行时退出了程序，对比已停止）。")
                               : QStringLiteral("上次的批量对比没有完成（程序意外退出）。");
}

// Offers the batch left in journal (locked by the caller): its list back,
// then to go on with it. Nothing when the list was not restored, otherwise
// whether the user chose to go on; the restored journal's lock then goes to
// batch.
std::optional<bool> offerLeftBatch(WorkflowContext& context, BatchComparison& batch, FolderWalk& walk,
                                   BatchJournal::Left& journal) {
  const QString& path = journal.path;
  const BatchJournal::Pending pending = BatchJournal::readPending(path);
  if (!pending.error.isEmpty()) {
    // Kept under another name rather than deleted: it may be a user's
    // unfinished batch that a newer version can still read.
    const QString aside = BatchJournal::setAside(path);
    context.prompts.message(
        pending.error + QStringLiteral("\n该文件已改名为“%1”保存，不会再提示。").arg(QDir::toNativeSeparators(aside)));
    return std::nullopt;
  }
  if (pending.rows.empty()) {
    BatchJournal::discard(path);
    return std::nullopt;
  }
  const int judged = countJudged(pending.rows);
  const int restore = context.prompts.choose(
      whyLeft(pending) +
          QStringLiteral("\n目录列表共有 %1 个目录，其中 %2 个已有对比结果。\n要恢复这个目录列表和已有的对比结果吗？")
              .arg(pending.rows.size())
          .arg(judged),
      {QStringLiteral("恢复"), QStringLiteral("放弃")});
  if (restore != 0) {
    BatchJournal::discard(path);
    return std::nullopt;
  }
  // A walk still under way would add its rows to the restored list.
  walk.stop();
  fillFolderList(context.window.超级列表框_目录, pending.rows);
  // The list is in the window now, like any list the user made; its journal
  // stays until the journal of the batch that goes on with it holds it all.
  batch.keepRestoredJournal(path, std::move(journal.lock));
  const int goOn =
      judged == int(pending.rows.size())
          ? 1
          : context.prompts.choose(
                QStringLiteral("要继续对比尚未对比的 %1 个目录吗？").arg(int(pending.rows.size()) - judged),
                {QStringLiteral("继续对比"), QStringLiteral("暂不对比")});
  return goOn == 0;
}

}  // namespace

void offerBatchRestore(WorkflowContext& context, BatchComparison& batch, FolderWalk& walk) {
  // Each left batch stays locked while it is offered, so that another window
  // starting meanwhile does not offer it too. After one is restored, the
  // others are let go before the batch goes on: they wait for the next start.
  std::optional<bool> goOn;
  {
    std::vector<BatchJournal::Left> left = BatchJournal::findLeft(batch.journalFolder());
    for (auto journal = left.begin(); journal != left.end() && !goOn; ++journal)
      goOn = offerLeftBatch(context, batch, walk, *journal);
  }
  if (goOn.value_or(false)) batch.run(BatchComparison::Rows::Unjudged);
}

}  // namespace velmora
