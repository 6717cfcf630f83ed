/*
 * Tests a MainWindow constructed and shown on its own, with no program around it. Controls are
 * found by their design object names through findChild, compared with a fixed kind, geometry and
 * text, and matched to the window's public members. Further tests cover the tab pages, list
 * columns, the threshold box, error boxes and lamps, the context menu, hover hints and the About
 * box opened by F1. Text is read and written through controlText and setControlText, and lists are
 * inspected through columnCount, columnTitle and rowCount. The last test switches the toolkit's
 * dialog translations on and off for a locale.
 */
#include "app/MainWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QTranslator>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <string_view>

#include "app/toolkit/AboutBox.h"
#include "app/toolkit/DesktopIntegration.h"
#include "app/toolkit/DropTarget.h"
#include "app/toolkit/PictureBox.h"
#include "app/toolkit/ReportList.h"
#include "app/toolkit/ServerControl.h"
#include "app/toolkit/ShapeBox.h"
#include "app/toolkit/TabControl.h"
#include "app/toolkit/TextBridge.h"

namespace velmora {
namespace {

// Each test gets a fresh window, shown in the constructor so visibility and focus checks have a
// real window to act on.
class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() { window.show(); }
  MainWindow window;
};

// Controls whose place the window design fixes: name, kind, place, initial text.
struct Designed {
  const char* name;
  const char* kind;
  // Geometry relative to the control's parent, as QWidget::geometry reports it.
  QRect place;
  const char* text;  // nullptr: not checked
};

TEST_F(MainWindowTest, EveryDesignedControlHasItsNameKindPlaceAndText) {
  const Designed controls[] = {
      {"高级选择夹1", "velmora::TabControl", {1, 1, 679, 479}, nullptr},
      {"标签6", "QLabel", {408, 30, 88, 24}, "相似度阈值设置："},
      {"组合框_阈值", "QComboBox", {504, 32, 48, 24}, "90"},
      {"按钮_单独对比", "QPushButton", {696, 21, 104, 32}, "下图单独对比"},
      {"图片框1", "velmora::PictureBox", {680, 55, 136, 168}, nullptr},
      {"图片框2", "velmora::PictureBox", {680, 225, 136, 168}, nullptr},
      {"透明标签16", "QLabel", {717, 397, 53, 16}, "相似度"},
      {"透明标签17", "QLabel", {704, 423, 96, 18}, ""},
      {"对比人脸", "QPushButton", {696, 445, 104, 32}, "列表批量对比"},
      {"错误框2", "QGroupBox", {824, 8, 272, 128}, "错误信息"},
      {"超级列表框_文件", "QTreeWidget", {984, 128, 88, 104}, nullptr},
      {"按钮_选择目录", "QPushButton", {4, 25, 112, 30}, "选择目录"},
      {"透明标签15", "QLabel", {119, 24, 312, 32}, "（可以直接将多个照片文件夹拖入到下面目录列表框）"},
      {"超级列表框_目录", "QTreeWidget", {2, 55, 677, 392}, nullptr},
      {"标签_状态", "QLabel", {4, 451, 667, 24}, ""},
      {"编辑框_目录", "QLineEdit", {760, 23, 72, 32}, ""},
      {"按钮1", "QPushButton", {808, 191, 72, 32}, "枚举"},
      {"透明标签14", "QLabel", {823, 141, 165, 32}, "-"},
      {"打开对比图1", "QPushButton", {832, 236, 50, 50}, "打开图片一"},
      {"打开对比图2", "QPushButton", {832, 236, 50, 50}, "打开图片二"},
      {"错误框3", "QGroupBox", {498, 322, 392, 160}, "错误信息"},
      {"错误框5", "QGroupBox", {499, 321, 392, 160}, "错误信息"},
  };
  // SCOPED_TRACE tags every failure with the design name, and the ASSERT stops a missing control
  // before it is dereferenced.
  for (const Designed& c : controls) {
    SCOPED_TRACE(c.name);
    // fromUtf8 is needed because the design names are UTF-8 literals.
    auto* control = window.findChild<QWidget*>(QString::fromUtf8(c.name));
    ASSERT_NE(control, nullptr);
    // inherits also accepts subclasses, so kind is the least derived class allowed; on failure the
    // actual class name is printed.
    EXPECT_TRUE(control->inherits(c.kind)) << control->metaObject()->className();
    EXPECT_EQ(control->geometry(), c.place);
    if (c.text) EXPECT_EQ(controlText(control), QString::fromUtf8(c.text));
  }
}

// Each member must be the very object found under its design name, so renaming either the member
// or the object name breaks the pair.
TEST_F(MainWindowTest, MembersAreTheNamedWidgets) {
  const std::pair<const char*, QObject*> members[] = {
      {"组合框_阈值", window.组合框_阈值},
      {"超级列表框_目录", window.超级列表框_目录},
      {"图片框3", window.searchPicture},
      {"编辑框1", window.recognizedText},
      {"编辑框2", window.registrationUserId},
      {"编辑框4", window.registrationUserInfo},
      {"组合框1", window.registrationGroupChoice},
      {"组合框2", window.searchGroupChoice},
      {"单选框1", window.textModeChoice},
      {"单选框2", window.plateModeChoice},
      {"开始文字识别", window.开始文字识别},
      {"开始人脸识别", window.开始人脸识别},
      {"打开识别图", window.打开识别图},
      {"打开注册图", window.打开注册图},
      {"注册人脸", window.注册人脸},
      {"按钮2", window.openTextPictureButton},
      {"高级选择夹2", window.textResultTabs},
      {"分组框1", window.registrationGroup},
      {"错误代码框2", window.comparisonErrorCode},
      {"错误描述框3", window.searchErrorDescription},
      {"错误信息框5", window.registrationErrorMessage},
      {"透明标签81", window.elapsedTime},
      {"拖放对象1", window.folderListDrop},
      {"拖放对象_图片1", window.referencePictureDrop},
      {"拖放对象_图片2", window.comparedPictureDrop},
      {"服务器1", window.pictureReceiver},
      {"菜单", window.菜单},
  };
  for (const auto& [name, member] : members) {
    ASSERT_NE(member, nullptr) << name;
    EXPECT_EQ(window.findChild<QObject*>(QString::fromUtf8(name)), member) << name;
  }
  // Every design name of the table names one control of the window (the file
  // dialog's settings are no widget).
  for (const MainWindow::DesignerName& name : MainWindow::kDesignerNames) {
    if (std::string_view(name.member) == "fileDialog") continue;
    // Exactly one object per name, since with a duplicate findChild would return whichever it
    // meets first.
    EXPECT_EQ(window.findChildren<QObject*>(QString::fromUtf8(name.objectName)).size(), 1) << name.objectName;
  }
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Velmora V1.2"));
  // port() is the configured port and listeningPort() the bound one, so the two differ until
  // listening starts.
  EXPECT_EQ(window.pictureReceiver->port(), 19720);
  EXPECT_EQ(window.pictureReceiver->listeningPort(), 0) << "the window alone listens nowhere";
}

// Six pages exist, but only index 1 offers a tab and starts current. Its folder list is visible,
// while the search picture on another page is not.
TEST_F(MainWindowTest, OnlyTheComparisonPageOffersATab) {
  TabControl* tabs = window.pageTabs;
  ASSERT_EQ(tabs->count(), 6);
  const char* texts[] = {"人脸检测", "人脸相似度对比", "人脸搜索", "人脸认证", "人脸库管理", "文字识别"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(tabs->pageText(i), QString::fromUtf8(texts[i]));
    EXPECT_EQ(tabs->isTabOffered(i), i == 1) << i;
  }
  EXPECT_EQ(tabs->currentIndex(), 1);
  EXPECT_TRUE(window.超级列表框_目录->isVisible());
  EXPECT_FALSE(window.searchPicture->isVisible());

  // Controls of pages without a tab are there to be written and read.
  setControlText(window.searchResult, QStringLiteral("识别中,请稍等..."));
  EXPECT_EQ(controlText(window.searchResult), QStringLiteral("识别中,请稍等..."));
  window.searchPicture->setPicture("AAAA");
  EXPECT_EQ(window.searchPicture->picture(), "AAAA");
  setControlText(window.recognizedText, QStringLiteral("B\r\nA\r\n"));
  EXPECT_EQ(controlText(window.recognizedText), QStringLiteral("B\r\nA\r\n"));
  window.textResultTabs->setCurrentIndex(1);
  EXPECT_EQ(window.textResultTabs->currentIndex(), 1);
  // textResultTabs offers two tabs, unlike pageTabs, where only one is offered.
  EXPECT_EQ(window.textResultTabs->offeredTabCount(), 2);
}

TEST_F(MainWindowTest, PageControlsStartAsDesigned) {
  EXPECT_FALSE(window.searchGroupChoice->isEnabled());
  EXPECT_EQ(window.searchGroupChoice->currentIndex(), 0);
  EXPECT_EQ(window.searchGroupChoice->count(), 4);
  EXPECT_EQ(window.registrationGroupChoice->currentText(), QStringLiteral("普通人员"));
  EXPECT_EQ(window.registrationGroupChoice->count(), 3);
  EXPECT_TRUE(window.textModeChoice->isChecked());
  EXPECT_FALSE(window.plateModeChoice->isChecked());
  EXPECT_EQ(window.registrationUserId->text(), QStringLiteral("*"));
  EXPECT_EQ(window.searchPictureSize->text(), QStringLiteral("未选择！"));
  EXPECT_EQ(window.registrationGroup->title(), QStringLiteral("人脸注册"));
  // The registration picture is a child of the registration group box, so it moves and hides with
  // that box.
  EXPECT_EQ(window.registrationPicture->parentWidget(), window.registrationGroup);

  QComboBox* threshold = window.组合框_阈值;
  EXPECT_TRUE(threshold->isEditable());
  ASSERT_EQ(threshold->count(), 20);
  EXPECT_EQ(threshold->itemText(0), QStringLiteral("5"));
  EXPECT_EQ(threshold->itemText(19), QStringLiteral("100"));
}

// Types each text into an emptied box and expects it back unchanged with nothing selected.
// Completion from the 20 entries must never extend 1 into 10 or 100, nor select a suggested tail.
TEST_F(MainWindowTest, TheThresholdBoxKeepsExactlyWhatIsTyped) {
  QComboBox* threshold = window.组合框_阈值;
  // Completion acts only in a box that has the keyboard focus.
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  threshold->setFocus();
  for (const char* typed : {"7", "1", "9", "10", "8.5", "abc"}) {
    // Clearing the edit text before each input makes every typed text start from nothing.
    threshold->setEditText(QString());
    QTest::keyClicks(threshold->lineEdit(), QString::fromUtf8(typed));
    EXPECT_EQ(threshold->currentText(), QString::fromUtf8(typed)) << typed;
    EXPECT_FALSE(threshold->lineEdit()->hasSelectedText()) << typed;
  }
}

TEST_F(MainWindowTest, ListsHaveTheirColumnsAndNoRows) {
  // The verdict column (0 here) fits its longest text instead of a width.
  const std::pair<const char*, int> columns[] = {{"目录", 540}, {"是否同一人", 0}, {"相似度", 50}, {"索引", 5}};
  QTreeWidget* folders = window.超级列表框_目录;
  ASSERT_EQ(columnCount(folders), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(columnTitle(folders, i), QString::fromUtf8(columns[i].first));
    if (columns[i].second > 0) EXPECT_EQ(folders->columnWidth(i), columns[i].second);
  }
  // The verdict column must end up wider than a sample failure text with an error code, which its
  // text-fitting width has to reach.
  EXPECT_GT(folders->columnWidth(1),
            folders->fontMetrics().horizontalAdvance(QStringLiteral("识别失败，错误代码:222202")));
  // Long folder paths are elided in the middle, so both their start and their end stay visible.
  EXPECT_EQ(folders->textElideMode(), Qt::ElideMiddle);
  EXPECT_EQ(rowCount(folders), 0);
  EXPECT_FALSE(folders->rootIsDecorated());
  EXPECT_TRUE(folders->header()->sectionsClickable());

  ASSERT_EQ(columnCount(window.超级列表框_文件), 1);
  EXPECT_EQ(columnTitle(window.超级列表框_文件, 0), QStringLiteral("文件"));
  EXPECT_EQ(window.超级列表框_文件->columnWidth(0), 350);
}

TEST_F(MainWindowTest, ErrorBoxesStartHiddenAndLampsStandOnTheirPages) {
  for (QGroupBox* box : {window.comparisonErrorGroup, window.searchErrorGroup, window.registrationErrorGroup})
    EXPECT_TRUE(box->isHidden());
  const ShapeBox* lamps[] = {window.detectionLamp, window.comparisonLamp, window.searchLamp, window.verificationLamp,
                             window.registrationLamp};
  // The five lamps belong to the first five pages in order, the text page has none, and each lamp
  // has the same place on its own page.
  for (int page = 0; page < 5; ++page) {
    EXPECT_TRUE(window.pageTabs->page(page)->isAncestorOf(lamps[page])) << page;
    EXPECT_EQ(lamps[page]->geometry(), QRect(872, 32, 24, 16));
  }
}

TEST_F(MainWindowTest, RightClickOnTheFolderListPopsUpTheMenu) {
  // The design's five entries, the view filter and row removal, then the
  // About box, each group after a separator.
  const QStringList expected = {
      "打开选择目录", "清空列表", "导出当前列表", "导入保存结果", "设置API", "", "只显示需要关注的目录",
      "删除所选目录", "",         "关于 Velmora"};
  QStringList items;
  for (QAction* action : window.菜单->actions()) items << action->text();
  EXPECT_EQ(items, expected);

  // Runs with an empty list and again with one row, because the menu must pop up whether or not
  // the list has rows.
  for (const bool withRows : {false, true}) {
    if (withRows) appendRow(window.超级列表框_目录, QStringLiteral("/photos/a"));
    // Emitting the signal directly runs the window's handler as a right-click would, without real
    // mouse events.
    emit window.超级列表框_目录->customContextMenuRequested(QPoint(10, 10));
    EXPECT_TRUE(window.菜单->isVisible()) << withRows;
    // Hiding the menu before the next round lets isVisible tell the second popup apart from the
    // first.
    window.菜单->hide();
  }
}

TEST_F(MainWindowTest, HoverHintsEndWithTwoBlanks) {
  const std::pair<QWidget*, const char*> hints[] = {
      {window.超级列表框_目录, "批量拖动需要对比的文件夹到这里！然后点击列表批量对比按钮进行批量对比！  "},
      {window.按钮_单独对比, "可以拖动2张图片分别到下面的图片框内，然后点击此按钮对两张图片进行对比！  "},
      {window.referencePicture, "这里是第一张图片：可以直接拖动图片文件到这里！  "},
      {window.comparedPicture, "这里是第二张图片：可以直接拖动图片文件到这里！  "},
  };
  // Full strings are compared, so the two trailing blanks of each hint are checked as well.
  for (const auto& [control, hint] : hints) EXPECT_EQ(control->toolTip(), QString::fromUtf8(hint));
  EXPECT_TRUE(window.testAttribute(Qt::WA_AlwaysShowToolTips)) << "hints show in an inactive window too";
}

TEST_F(MainWindowTest, F1OpensTheAboutBoxWithVersionLicencesAndFolders) {
  // The icon and desktop file name checked next come from this call, so it must run first.
  prepareDesktopApplication();  // as the program does before its window
  EXPECT_FALSE(window.windowIcon().isNull());
  EXPECT_EQ(window.windowIcon().pixmap(64, 64).size(), QSize(64, 64));
  EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("velmora"));

  // This path must appear in the About text, along with the log, batches and window.conf names.
  window.setConfigFile(QStringLiteral("/home/someone/.config/velmora/config.ini"));
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // The F1 key click is sent only after the window is active, hence the wait above.
  QTest::keyClick(&window, Qt::Key_F1);
  auto* box = window.findChild<AboutBox*>();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  const QString text = box->findChild<QTextBrowser*>()->toPlainText();
  for (const char* part :
       {"Velmora 1.2", "faceplugin-face-recognition-js", "@vladmandic/face-api", "MIT", "Qt 6", "LGPL-3.0", "dlib",
        "/home/someone/.config/velmora/config.ini", "engine.log", "velmora/batches", "window.conf"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part;
  box->close();
  // Waiting runs the event loop, so the closed box's deferred deletion takes place before
  // findChild looks again.
  QTest::qWait(1);  // closed boxes delete themselves
  EXPECT_EQ(window.findChild<AboutBox*>(), nullptr);
}

TEST(ToolkitTranslations, DialogButtonsSpeakTheUsersLanguage) {
  // The caller owns the returned translator, and the Zulu locale at the end shows that nullptr
  // comes back when no translation exists.
  QTranslator* chinese = installToolkitTranslations(QLocale(QLocale::Chinese, QLocale::China));
  ASSERT_NE(chinese, nullptr) << "the toolkit's translations are not installed";
  {
    // The box lives in its own scope, so it is destroyed before the translator goes away.
    const QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Yes);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
  }
  delete chinese;  // removes itself from the application
  // Built after the translator is gone, this box shows the untranslated Cancel.
  const QDialogButtonBox buttons(QDialogButtonBox::Cancel);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));
  // A language the toolkit has no translation for.
  EXPECT_EQ(installToolkitTranslations(QLocale(QLocale::Zulu, QLocale::SouthAfrica)), nullptr);
}

}  // namespace
}  // namespace velmora
