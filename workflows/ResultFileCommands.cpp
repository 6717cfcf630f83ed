#include "workflows/ResultFileCommands.h"

#include <QStandardPaths>
#include <QTreeWidget>

#include "app/toolkit/EventLoop.h"
#include "app/toolkit/Prompts.h"
#include "results/ResultFiles.h"

namespace velmora {
namespace {

const QString kDoneTitle = QStringLiteral("温馨提示！");

// The export writes an xlsx book whatever name the user types, so the dialog
// offers that kind, on the desktop.
FileRequest exportRequest() {
  return {true, QStringLiteral("导出当前列表"), QStringLiteral("Excel 工作簿(*.xlsx)|*.xlsx"),
          QStringLiteral("导出结果.xlsx"),
          QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QLatin1Char('/')};
}

// The import reads either kind of book, whatever its name says.
FileRequest importRequest() {
  return {false,
          QStringLiteral("导入保存结果"),
          QStringLiteral("Excel 工作簿(*.xlsx;*.xls)|*.xlsx;*.xls|所有文件(*.*)|*.*"),
          {},
          {}};
}

}  // namespace

void exportFolderList(QTreeWidget& list, FileDialogSettings& dialog, Prompts& prompts, QWidget* parent) {
  if (list.topLevelItemCount() == 0) {
    prompts.message(QStringLiteral("没有要导出的表数据！"));
    return;
  }
  const std::optional<QString> path = askForFile(prompts, dialog, exportRequest());
  if (!path) return;
  const Result<void> exported = exportListToWorkbook(list, *path, QStringLiteral("导出结果.xls"), {}, parent);
  prompts.message(exported ? QStringLiteral("导出数据完毕！") : QString::fromStdString(exported.error()), kDoneTitle);
}

void importSavedResults(QTreeWidget& list, FileDialogSettings& dialog, Prompts& prompts,
                        std::function<void()> imported) {
  const std::optional<QString> path = askForFile(prompts, dialog, importRequest());
  if (!path) return;
  // The book is read on a worker; its rows reach the list once it has been.
  runInBackground(
      &list, [path = *path] { return readSavedResults(path, savedResultTitles()); },
      [&list, &prompts, imported = std::move(imported)](const Result<SheetGrid>& book) {
        if (!book) return prompts.message(QString::fromStdString(book.error()));
        appendSavedResults(list, book.value(), savedResultTitles());
        imported();
      });
}

}  // namespace velmora
