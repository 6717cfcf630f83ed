#pragma once
// The two menu commands of the folder list that move results to and from a
// workbook. Each asks for the file with the shared file dialog, does the work
// of results/ResultFiles.h and tells the user how it went.
#include <functional>

class QTreeWidget;
class QWidget;

namespace velmora {

struct FileDialogSettings;
class Prompts;

// Menu item "导出当前列表": refuses an empty list with "没有要导出的表数据！";
// otherwise asks where to save (save mode, the desktop folder, the xlsx
// filter, the proposed name "导出结果.xlsx", the title "导出当前列表") and
// writes every column into
// the sheet "导出结果.xls". Says "导出数据完毕！", or why the book was not
// written, under the title "温馨提示！". The progress window is a child of
// parent.
void exportFolderList(QTreeWidget& list, FileDialogSettings& dialog, Prompts& prompts, QWidget* parent);

// Menu item "导入保存结果": asks for a workbook (open mode, a filter of xlsx
// and xls books, the title "导入保存结果", the folder the dialog is in) and
// appends its rows under savedResultTitles(); a book that cannot be read is
// reported. The book is read on a worker: the rows (or the report) come once
// it has been read, and then imported() runs. prompts must outlive the list.
void importSavedResults(
    QTreeWidget& list, FileDialogSettings& dialog, Prompts& prompts, std::function<void()> imported = [] {});

}  // namespace velmora
