// The folder list's menu commands "导出当前列表" and "导入保存结果": what they
// ask of the shared file dialog, what they tell the user, and a list that
// goes out to a workbook and comes back. Also the one file dialog shared by
// these commands and the picture opening: each use sets it up for itself.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <map>
#include <vector>

#include "WorkflowFixture.h"
#include "app/toolkit/DialogFilter.h"
#include "app/toolkit/Prompts.h"
#include "results/ResultFiles.h"
#include "tests/support/FolderList.h"
#include "workflows/PictureFiles.h"
#include "workflows/ResultFileCommands.h"

namespace velmora::testing {
namespace {

class ResultFileCommandsTest : public WorkflowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch.isValid());
    WorkflowTest::SetUp();
    for (const auto& row : kThreeRows) addRow(list, row);
  }

  QString file(const QString& name) const { return scratch.filePath(name); }

  QTemporaryDir scratch;
  QTreeWidget& list = *window.超级列表框_目录;
  FileDialogSettings& dialog = window.fileDialog;
};

TEST_F(ResultFileCommandsTest, ExportRefusesAnEmptyList) {
  list.clear();
  exportFolderList(list, dialog, prompts, &window);
  EXPECT_EQ(messages(), QStringList{"没有要导出的表数据！"});
  EXPECT_TRUE(prompts.dialogsSeen.empty());
}

TEST_F(ResultFileCommandsTest, ExportAsksWhereToSaveAndSaysItIsDone) {
  const QString path = file("a.xls");  // written as typed; the content is xlsx
  prompts.answerFileDialog(path);
  exportFolderList(list, dialog, prompts, &window);

  ASSERT_EQ(prompts.dialogsSeen.size(), 1u);
  const FileDialogSettings& asked = prompts.dialogsSeen[0];
  EXPECT_TRUE(asked.saveMode);
  EXPECT_EQ(asked.fileName, "导出结果.xlsx");
  EXPECT_EQ(asked.filter, "Excel 工作簿(*.xlsx)|*.xlsx");
  EXPECT_EQ(asked.title, "导出当前列表");
  EXPECT_TRUE(asked.folder.endsWith('/'));
  EXPECT_EQ(dialog.fileName, path) << "the dialog keeps the chosen path for its next user";
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, "导出数据完毕！");
  EXPECT_EQ(prompts.messages[0].title, "温馨提示！");
  EXPECT_TRUE(QFileInfo(path).size() > 0);
}

TEST_F(ResultFileCommandsTest, FailedExportSaysTheBookWasNotWritten) {
  const QString path = file("no-such-folder/a.xlsx");
  prompts.answerFileDialog(path);
  exportFolderList(list, dialog, prompts, &window);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_TRUE(prompts.messages[0].text.startsWith("导出失败，工作簿没有写入：" + path))
      << prompts.messages[0].text.toStdString();
  EXPECT_EQ(prompts.messages[0].title, "温馨提示！");
}

TEST_F(ResultFileCommandsTest, CancelledExportWritesAndSaysNothing) {
  prompts.answerFileDialog(std::nullopt);
  exportFolderList(list, dialog, prompts, &window);
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_TRUE(QDir(scratch.path()).isEmpty());
}

TEST_F(ResultFileCommandsTest, ImportGivesBackAnExportedListAfterTheRowsThere) {
  prompts.answerFileDialog(file("round.xlsx"));
  exportFolderList(list, dialog, prompts, &window);

  auto target = folderList();
  addRow(*target, {"/已有", "同一人", "90", "1"});
  prompts.answerFileDialog(file("round.xlsx"));
  importSavedResults(*target, dialog, prompts);
  finishBackgroundWork();

  EXPECT_FALSE(prompts.dialogsSeen.back().saveMode);
  const QList<QStringList> expected = QList<QStringList>{{"/已有", "同一人", "90", "1"}} + kThreeRows;
  EXPECT_EQ(rowsOf(*target), expected);
  ASSERT_EQ(target->columnCount(), 4);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(target->headerItem()->text(c), savedResultTitles()[c]);
    EXPECT_EQ(target->columnWidth(c), 80);
  }
}

TEST_F(ResultFileCommandsTest, UnreadableBookIsReported) {
  prompts.answerFileDialog(file("absent.xlsx"));
  importSavedResults(list, dialog, prompts);
  finishBackgroundWork();
  EXPECT_EQ(rowsOf(list), kThreeRows);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_TRUE(prompts.messages[0].text.startsWith("无法读取工作簿：" + file("absent.xlsx")))
      << prompts.messages[0].text.toStdString();
}

TEST_F(ResultFileCommandsTest, CancelledImportChangesNothing) {
  prompts.answerFileDialog(std::nullopt);
  importSavedResults(list, dialog, prompts);
  finishBackgroundWork();
  EXPECT_EQ(rowsOf(list), kThreeRows);
  EXPECT_EQ(list.columnWidth(0), 540);
  EXPECT_TRUE(prompts.messages.empty());
}

// ------------------------------------------------------------ the shared dialog

// Whether a file of this name is shown under the filter the dialog starts
// with (the first of its name filters).
bool shownAtFirst(const FileDialogSettings& asked, const QString& name) {
  const QStringList filters = toQtNameFilters(asked.filter);
  if (filters.isEmpty()) return true;
  const QString& first = filters.first();
  const qsizetype open = first.lastIndexOf('(');
  const QStringList patterns = first.mid(open + 1).chopped(1).split(' ', Qt::SkipEmptyParts);
  return QDir::match(patterns, name);
}

// Export, picture opening and import share one dialog. Whichever use came
// before, each gets its own mode, title and filter (the picture opening shows
// pictures, the import shows .xls and .xlsx books); only the export proposes
// a name, and only it moves to the desktop: the others start in the folder
// the last confirmed use left.
TEST_F(ResultFileCommandsTest, EachUseOfTheSharedDialogSetsItUpForItself) {
  enum Use { Export, Picture, Import };
  struct Wanted {
    bool saveMode;
    QString title;
    QStringList shown;   // names the first filter must show
    QStringList hidden;  // names it must not
    QString proposedName;
  };
  const std::map<Use, Wanted> wanted = {
      {Export, {true, "导出当前列表", {"a.xlsx"}, {"face.jpg", "old.xls"}, "导出结果.xlsx"}},
      {Picture, {false, "打开图片", {"face.jpg", "face.JPEG", "face.png", "face.bmp"}, {"a.xlsx", "old.xls"}, ""}},
      {Import, {false, "导入保存结果", {"a.xlsx", "old.xls"}, {"face.jpg"}, ""}},
  };
  const std::vector<std::vector<Use>> sequences = {
      {Export, Picture, Import},
      {Import, Export, Picture, Export, Import},
      {Picture, Import, Picture},
  };

  const QString picture = file("pictures/face.png");
  ASSERT_TRUE(QDir(scratch.path()).mkpath("pictures"));
  ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(picture));
  const QString saved = file("books/saved.xlsx");
  ASSERT_TRUE(QDir(scratch.path()).mkpath("books"));
  ASSERT_TRUE(exportListToWorkbook(list, saved, "导出结果.xls", {}, &window));
  const QString exported = file("exported.xlsx");
  const std::map<Use, QString> answers = {{Export, exported}, {Picture, picture}, {Import, saved}};

  for (std::size_t s = 0; s < sequences.size(); ++s) {
    dialog = FileDialogSettings{};
    dialog.folder = file("start/");
    prompts.dialogsSeen.clear();
    QString folderLeft = dialog.folder;
    for (std::size_t u = 0; u < sequences[s].size(); ++u) {
      const Use use = sequences[s][u];
      const std::string where = "sequence " + std::to_string(s) + ", use " + std::to_string(u);
      prompts.answerFileDialog(answers.at(use));
      switch (use) {
        case Export:
          exportFolderList(list, dialog, prompts, &window);
          break;
        case Picture:
          openPictureFile(context, window.referencePicture, window.referenceSizeLabel, window.referenceNameLabel);
          break;
        case Import:
          importSavedResults(list, dialog, prompts);
          finishBackgroundWork();
          break;
      }
      ASSERT_EQ(prompts.dialogsSeen.size(), u + 1) << where;
      const FileDialogSettings& asked = prompts.dialogsSeen.back();
      const Wanted& want = wanted.at(use);
      EXPECT_EQ(asked.saveMode, want.saveMode) << where;
      EXPECT_EQ(asked.title, want.title) << where;
      EXPECT_EQ(asked.fileName, want.proposedName) << where;
      for (const QString& name : want.shown)
        EXPECT_TRUE(shownAtFirst(asked, name)) << where << ": " << name.toStdString();
      for (const QString& name : want.hidden)
        EXPECT_FALSE(shownAtFirst(asked, name)) << where << ": " << name.toStdString();
      if (use != Export) EXPECT_EQ(asked.folder, folderLeft) << where;
      folderLeft = QFileInfo(answers.at(use)).absolutePath() + '/';
    }
  }
  EXPECT_EQ(window.referenceNameLabel->text(), "face.png");
  for (const auto& message : prompts.messages) EXPECT_EQ(message.text, "导出数据完毕！");
}

}  // namespace
}  // namespace velmora::testing

int main(int argc, char** argv) { return velmora::testing::runWidgetTests(argc, argv); }
