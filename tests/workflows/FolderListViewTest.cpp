// Working through a long folder list: "只显示需要关注的目录" shows only the
// folders that are not "同一人" while a batch fills the list and after it is
// sorted; Delete removes the selected rows in view, never during a batch.
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "ComparisonFixture.h"
#include "app/toolkit/ReportList.h"
#include "workflows/BatchJournal.h"
#include "workflows/FolderListActions.h"
#include "workflows/FolderListColumns.h"

namespace velmora::testing {
namespace {

class FolderListViewTest : public ComparisonTest {
 protected:
  // Folders s1, o1, s2, o2 (in this order): the s folders match, the o
  // folders do not.
  void fillJudgedAndUnjudged() {
    for (const char* name : {"s1", "o1", "s2", "o2"}) {
      const QString folder = makeFolder(QString::fromUtf8(name), 2);
      if (name[0] == 'o') answerFor(filesOf(folder)[1], matchReply(40.0));
      addFolderRow(folder);
    }
  }

  // The folder names of the rows in view, top to bottom.
  QStringList shownFolders() const {
    QStringList names;
    QTreeWidget* list = window.超级列表框_目录;
    for (int r = 0; r < rowCount(list); ++r)
      if (!list->topLevelItem(r)->isHidden()) names << QFileInfo(cellText(list, r, kFolderColumn)).fileName();
    return names;
  }

  QString selectedFolder() const {
    const QList<int> rows = selectedRows(window.超级列表框_目录);
    return rows.size() == 1 ? QFileInfo(cellText(window.超级列表框_目录, rows[0], kFolderColumn)).fileName()
                            : QString();
  }

  QTreeWidget* list() const { return window.超级列表框_目录; }
};

TEST_F(FolderListViewTest, OnlyFoldersNeedingAttentionAreShownWhileABatchFillsAndSortsTheList) {
  page->batch().setPacing(BatchPacing{0, 0, 3});
  fillJudgedAndUnjudged();
  window.attentionOnlyAction->setChecked(true);
  // Not compared yet: every folder still needs attention.
  EXPECT_EQ(shownFolders(), (QStringList{"s1", "o1", "s2", "o2"}));
  setCurrentRow(list(), 1);  // o1

  window.对比人脸->click();
  ASSERT_TRUE(waitForBatch());

  EXPECT_EQ(shownFolders(), (QStringList{"o1", "o2"}));
  EXPECT_EQ(selectedFolder(), QStringLiteral("o1"));

  // Sorted by verdict, then by folder backwards: the rows in view and the
  // selection follow their folders, and so do the hover texts.
  sortByColumn(list(), kVerdictColumn);
  EXPECT_EQ(shownFolders(), (QStringList{"o2", "o1"}));  // equal keys before the last come out reversed
  sortByColumn(list(), kFolderColumn, Qt::DescendingOrder);
  EXPECT_EQ(shownFolders(), (QStringList{"o2", "o1"}));
  EXPECT_EQ(selectedFolder(), QStringLiteral("o1"));
  for (int r = 0; r < rowCount(list()); ++r)
    EXPECT_TRUE(cellToolTip(list(), r, kVerdictColumn).startsWith(cellText(list(), r, kVerdictColumn))) << r;

  // A batch that judges the rows again while the filter is on.
  answerFor(filesOf(scratch.filePath(QStringLiteral("o2")))[1], matchReply(99.0));
  window.对比人脸->click();
  ASSERT_TRUE(waitForBatch());
  EXPECT_EQ(shownFolders(), (QStringList{"o1"}));

  window.attentionOnlyAction->setChecked(false);
  EXPECT_EQ(shownFolders(), (QStringList{"s2", "s1", "o2", "o1"}));
}

TEST_F(FolderListViewTest, DeleteRemovesTheSelectedRowsInViewAndNoRowLeavesDuringABatch) {
  page->batch().setPacing(BatchPacing{0, 0, 3});
  fillJudgedAndUnjudged();
  window.对比人脸->click();
  ASSERT_TRUE(waitForBatch());
  window.attentionOnlyAction->setChecked(true);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  list()->setFocus();

  // Everything selected, but the rows the filter hides are not removed unseen.
  list()->selectAll();
  QTest::keyClick(list(), Qt::Key_Delete);
  EXPECT_EQ(rowCount(list()), 2);
  window.attentionOnlyAction->setChecked(false);
  EXPECT_EQ(shownFolders(), (QStringList{"s1", "s2"}));

  // While a batch runs the list stays as it is: its journal holds every row.
  page->batch().setPacing(BatchPacing{});
  window.对比人脸->click();
  ASSERT_TRUE(page->batch().isRunning());
  setCurrentRow(list(), 0);
  for (QAction* removal : {window.removeRowsAction, window.清空列表}) {
    window.标签_状态->clear();
    removal->trigger();
    EXPECT_EQ(rowCount(list()), 2) << removal->text().toStdString();
    EXPECT_EQ(window.标签_状态->text(), kNoRemovalDuringBatch);
  }
  // A new folder would replace the list: refused the same way, before the
  // folder picker opens.
  window.标签_状态->clear();
  window.按钮_选择目录->click();
  EXPECT_EQ(rowCount(list()), 2);
  EXPECT_EQ(window.标签_状态->text(), kNoRemovalDuringBatch);
  EXPECT_TRUE(prompts.folderTitles.isEmpty()) << "no folder picker during a batch";
  ASSERT_TRUE(page->batch().isRunning());
  ASSERT_TRUE(waitForBatch());

  // Afterwards the menu entry removes the selected row.
  setCurrentRow(list(), 0);
  window.removeRowsAction->trigger();
  EXPECT_EQ(shownFolders(), (QStringList{"s2"}));
  EXPECT_TRUE(BatchJournal::findLeft(BatchJournal::defaultFolder()).empty());
}

}  // namespace
}  // namespace velmora::testing

int main(int argc, char** argv) { return velmora::testing::runWidgetTests(argc, argv); }
