#include "workflows/ResultFileCommands.h"

#include <QStandardPaths>
#include <QTreeWidget>

#include "app/toolkit/Prompts.h"
#include "results/ResultFiles.h"

namespace velmora {
namespace {

const QString kDoneTitle = QStringLiteral("温馨提示！");
// The content is an xlsx book whatever name the user types, so the dialog
// offers that kind.
const QString kWorkbookFilter = QStringLiteral("Excel 工作簿(*.xlsx)|*.xlsx");

QString desktopFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QLatin1Char('/');
}

}  // namespace

void exportFolderList(QTreeWidget& list, FileDialogSettings& dialog, Prompts& prompts, QWidget* parent) {
  if (list.topLevelItemCount() == 0) {
    prompts.message(QStringLiteral("没有要导出的表数据！"));
    return;
  }
  dialog.saveMode = true;
  dialog.fileName = QStringLiteral("导出结果.xlsx");
  dialog.folder = desktopFolder();
  dialog.filter = kWorkbookFilter;
  if (!prompts.fileDialog(dialog)) return;
  const Result<void> exported = exportListToWorkbook(list, dialog.fileName, QStringLiteral("导出结果.xls"), {}, parent);
  prompts.message(exported ? QStringLiteral("导出数据完毕！") : QString::fromStdString(exported.error()), kDoneTitle);
}

void importSavedResults(QTreeWidget& list, FileDialogSettings& dialog, Prompts& prompts) {
  dialog.saveMode = false;
  if (!prompts.fileDialog(dialog)) return;
  const Result<void> imported = importWorkbookIntoList(list, dialog.fileName, savedResultTitles());
  if (!imported) prompts.message(QString::fromStdString(imported.error()));
}

}  // namespace velmora
