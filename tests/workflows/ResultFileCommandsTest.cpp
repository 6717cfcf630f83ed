// The folder list's menu commands "导出当前列表" and "导入保存结果": what they
// ask of the shared file dialog, what they tell the user, and a list that
// goes out to a workbook and comes back.
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "WorkflowFixture.h"
#include "app/toolkit/Prompts.h"
#include "results/ResultFiles.h"
#include "tests/support/FolderList.h"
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
  FileDialogSettings& dialog = window.通用对话框1;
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
  EXPECT_TRUE(prompts.messages[0].text.startsWith("导出失败，工作簿没有写入：" + path)) << prompts.messages[0].text.toStdString();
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
  dialog.filter = "图片|*.jpg";
  prompts.answerFileDialog(file("round.xlsx"));
  importSavedResults(*target, dialog, prompts);

  EXPECT_FALSE(prompts.dialogsSeen.back().saveMode);
  EXPECT_EQ(prompts.dialogsSeen.back().filter, "图片|*.jpg") << "the dialog keeps its filter";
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
  EXPECT_EQ(rowsOf(list), kThreeRows);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_TRUE(prompts.messages[0].text.startsWith("无法读取工作簿：" + file("absent.xlsx"))) << prompts.messages[0].text.toStdString();
}

TEST_F(ResultFileCommandsTest, CancelledImportChangesNothing) {
  prompts.answerFileDialog(std::nullopt);
  importSavedResults(list, dialog, prompts);
  EXPECT_EQ(rowsOf(list), kThreeRows);
  EXPECT_EQ(list.columnWidth(0), 540);
  EXPECT_TRUE(prompts.messages.empty());
}

}  // namespace
}  // namespace velmora::testing

int main(int argc, char** argv) { return velmora::testing::runWidgetTests(argc, argv); }
