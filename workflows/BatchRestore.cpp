#include "workflows/BatchRestore.h"

#include <QTreeWidget>

#include "app/MainWindow.h"
#include "app/toolkit/Prompts.h"
#include "app/toolkit/ReportList.h"
#include "workflows/BatchComparison.h"
#include "workflows/BatchJournal.h"
#include "workflows/FolderListColumns.h"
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
  }
}

}  // namespace

void offerBatchRestore(WorkflowContext& context, BatchComparison& batch) {
  const QString path = batch.journalPath();
  const BatchJournal::Pending pending = BatchJournal::readPending(path);
  if (!pending.error.isEmpty()) {
    context.prompts.message(pending.error);
    BatchJournal::discard(path);
    return;
  }
  if (pending.rows.empty()) return;
  const int judged = countJudged(pending.rows);
  const int restore = context.prompts.choose(
      QStringLiteral("上次的批量对比没有完成（程序意外退出）。\n目录列表共有 %1 个目录，其中 %2 个已有对比结果。\n"
                     "要恢复这个目录列表和已有的对比结果吗？")
          .arg(pending.rows.size())
          .arg(judged),
      {QStringLiteral("恢复"), QStringLiteral("放弃")});
  if (restore != 0) {
    BatchJournal::discard(path);
    return;
  }
  fillFolderList(context.window.超级列表框_目录, pending.rows);
  const int goOn =
      judged == int(pending.rows.size())
          ? 1
          : context.prompts.choose(
                QStringLiteral("要继续对比尚未对比的 %1 个目录吗？").arg(int(pending.rows.size()) - judged),
                {QStringLiteral("继续对比"), QStringLiteral("暂不对比")});
  if (goOn == 0) {
    batch.run(BatchComparison::Rows::Unjudged);
    return;
  }
  // The list is in the window now, like any list the user made.
  BatchJournal::discard(path);
}

}  // namespace velmora
