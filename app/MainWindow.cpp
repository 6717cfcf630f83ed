#include "app/MainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QSettings>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "app/EngineSetup.h"
#include "app/ThresholdSetting.h"
#include "app/config/ConfigLocation.h"
#include "app/toolkit/AboutBox.h"
#include "app/toolkit/AnchorLayout.h"
#include "app/toolkit/DropTarget.h"
#include "app/toolkit/ErrorBox.h"
#include "app/toolkit/PictureBox.h"
#include "app/toolkit/ReportList.h"
#include "app/toolkit/ServerControl.h"
#include "app/toolkit/ShapeBox.h"
#include "app/toolkit/TabControl.h"
#include "app/toolkit/TextBridge.h"
#include "common/DataFolder.h"

namespace velmora {
namespace {

// The client area that the designed outer size of 825x510 leaves.
// The designed client area, plus a strip at the bottom for the progress of a
// batch, so that the progress hides no control.
constexpr QSize kClientSize = MainWindow::kDesignedSize;
constexpr QPoint kDesignedPosition(50, 50);
constexpr QRect kPagesPlace(1, 1, 679, 479);
// The folder list's columns that fit their content; the last one, "索引",
// keeps its designed few pixels.
constexpr int kFittedFolderColumns = 3;
const QString kGeometryKey = QStringLiteral("window/geometry");
const QString kColumnsKey = QStringLiteral("folderList/columnWidths");
// All status lamps stand at the same place of their page.
constexpr QRect kLampPlace(872, 32, 24, 16);

template <typename Control>
Control* makeControl(QWidget* parent, const QString& name, const QRect& place, const QString& text = QString()) {
  auto* control = new Control(parent);
  control->setObjectName(name);
  control->setGeometry(place);
  if (!text.isNull()) setControlText(control, text);
  return control;
}

// Creates a control and gives it the design's name of the member that holds it.
#define VELMORA_CONTROL(member, Type, parent, ...) \
  member = makeControl<Type>(parent, MainWindow::designerName(#member), __VA_ARGS__)

// A static caption that no handler addresses.
void caption(QWidget* parent, const QString& text, const QRect& place) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(place);
}

ShapeBox* makeLamp(QWidget* parent, const char* name) {
  return makeControl<ShapeBox>(parent, QString::fromUtf8(name), kLampPlace);
}

QComboBox* makeDropDownList(QWidget* parent, const char* name, const QRect& place, const QStringList& items) {
  auto* combo = makeControl<QComboBox>(parent, QString::fromUtf8(name), place);
  combo->addItems(items);
  combo->setCurrentIndex(0);
  return combo;
}

// A scroll area without a frame or a background of its own, showing content
// at its full size when there is room and scrolling it otherwise.
QScrollArea* plainScrollArea(QWidget* parent, QWidget* content) {
  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(content);
  content->setAutoFillBackground(false);
  auto* layout = new QVBoxLayout(parent);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll);
  return scroll;
}

// For a page whose controls keep their designed places: the widget to put
// them on, which scrolls in the page when the page is smaller than designed.
QWidget* scrollingPage(QWidget* page) {
  auto* content = new QWidget;
  // Never larger than designed either: what the design puts past the page's
  // edge stays cut off there however large the window is.
  content->setMinimumSize(kPagesPlace.size());
  content->setMaximumSize(kPagesPlace.size());
  plainScrollArea(page, content)->viewport()->setAutoFillBackground(false);
  return content;
}

// The design keeps some controls out of sight by placing them past the edge
// of the window or of their page. They go into a hidden holder of the same
// place, so that they stay out of sight at every size (the window and its
// pages grow) while handlers still read and write them, and show or hide them
// as before.
void keepOffstage(QWidget* container, QSize designed) {
  auto* offstage = new QWidget(container);
  offstage->setObjectName(QStringLiteral("offstage"));
  offstage->setGeometry(0, 0, 4096, 4096);
  offstage->hide();
  for (QWidget* control : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (control == offstage || QRect(QPoint(0, 0), designed).intersects(control->geometry())) continue;
    const bool hidden = control->isHidden();
    control->setParent(offstage);
    control->setVisible(!hidden);
  }
}

}  // namespace

QString MainWindow::designerName(const char* member) {
  for (const DesignerName& name : kDesignerNames)
    if (std::strcmp(name.member, member) == 0) return QString::fromUtf8(name.objectName);
  return QString::fromUtf8(member);
}

MainWindow::MainWindow(QWidget* parent) : QWidget(parent), canvas_(new QWidget) {
  setObjectName(QStringLiteral("主窗口"));
  setWindowTitle(kCaption);
  setAttribute(Qt::WA_AlwaysShowToolTips);
  move(kDesignedPosition);

  VELMORA_CONTROL(pageTabs, TabControl, canvas_, kPagesPlace);
  buildDetectionPage(pageTabs->addPage(QStringLiteral("人脸检测"), false, false));
  QWidget* comparisonPage = pageTabs->addPage(QStringLiteral("人脸相似度对比"), true, true);
  buildComparisonPage(comparisonPage);
  buildSearchPage(scrollingPage(pageTabs->addPage(QStringLiteral("人脸搜索"), false, true)));
  buildVerificationPage(pageTabs->addPage(QStringLiteral("人脸认证"), false, false));
  buildRegistrationPage(scrollingPage(pageTabs->addPage(QStringLiteral("人脸库管理"), false, true)));
  buildTextPage(scrollingPage(pageTabs->addPage(QStringLiteral("文字识别"), false, true)));
  pageTabs->setCurrentIndex(1);

  buildWindowControls();
  buildMenu();
  addHoverHints();
  buildAboutEntry();
  keepOffstage(canvas_, kClientSize);
  for (const int page : {0, 1, 3}) keepOffstage(pageTabs->page(page), kPagesPlace.size());
  anchorControls(canvas_, comparisonPage);
  placeInScrollArea(canvas_);
  resize(kClientSize);
}

MainWindow::~MainWindow() { saveLayout(); }

// The extra room (or the lack of it) goes to the folder list and the pictures:
// three quarters of the width to the pages, a quarter to the picture column,
// which moves with the right edge; all the height to the list and, split in
// two, to the pictures. The buttons, labels and the progress strip keep
// their sizes and move with the edge they stand at.
void MainWindow::anchorControls(QWidget* canvas, QWidget* comparisonPage) {
  auto* window = new AnchorLayout(canvas, kClientSize, kSmallestUnscrolledSize);
  // Narrower than designed, the pages give up as much width as the buttons'
  // left edge moves, so that the buttons never slide over the list.
  window->addAnchored(pageTabs, {0, 0, 0.75, 1, 0.875});
  // The buttons keep their size in a larger window and stay centred on the
  // picture column; in a smaller one they narrow by half as much as the
  // column does, so that they stay whole inside the window.
  window->addAnchored(按钮_单独对比, {0.875, 0, 0, 0, 0.125});
  window->addAnchored(referencePicture, {0.75, 0, 0.25, 0.5});
  window->addAnchored(comparedPicture, {0.75, 0.5, 0.25, 0.5});
  for (QWidget* belowPictures : std::initializer_list<QWidget*>{scoreCaption, scoreLabel})
    window->addAnchored(belowPictures, {0.875, 1, 0, 0});
  window->addAnchored(对比人脸, {0.875, 1, 0, 0, 0.125});
  window->addAnchored(进度条_对比, {0, 1, 0, 0});
  window->addAnchored(标签_进度, {0, 1, 1, 0});

  auto* page = new AnchorLayout(comparisonPage, kPagesPlace.size(), QSize(0, 0));
  page->addAnchored(超级列表框_目录, {0, 0, 1, 1});
  page->addAnchored(标签_状态, {0, 1, 1, 0});
}

void MainWindow::placeInScrollArea(QWidget* canvas) {
  QScrollArea* scroll = plainScrollArea(this, canvas);
  scroll->setObjectName(QStringLiteral("windowScrollArea"));
  // The canvas paints the window's background itself.
  canvas->setAutoFillBackground(true);
}

void MainWindow::fitColumns() { velmora::fitColumns(超级列表框_目录, kFittedFolderColumns); }

QString MainWindow::defaultLayoutFile() {
  return QString::fromStdString((userConfigHome() / "velmora" / "window.conf").string());
}

void MainWindow::keepLayout(const QString& settingsFile) {
  layoutFile_ = settingsFile;
  const QSettings settings(settingsFile, QSettings::IniFormat);
  if (!restoreGeometry(settings.value(kGeometryKey).toByteArray()) && screen()) {
    // A frame the window manager draws is known only once it is shown: a
    // title bar and borders of common height are left room for.
    const int border = 4;
    const int titleBar = std::max(30, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this));
    setGeometry(firstPlace(screen()->availableGeometry(), QMargins(border, titleBar + border, border, border)));
  }
  const QVariantList widths = settings.value(kColumnsKey).toList();
  QHeaderView* header = 超级列表框_目录->header();
  for (int column = 0; column < std::min(int(widths.size()), header->count()); ++column) {
    bool ok = false;
    const int width = widths[column].toInt(&ok);
    if (ok && width >= 0 && width <= 100000) header->resizeSection(column, std::max(width, leastColumnWidth(column)));
  }
}

// A kept width is never narrower than the column's title: a column dragged
// (or saved) to a few pixels would otherwise come back out of sight.
int MainWindow::leastColumnWidth(int column) const {
  const QHeaderView* header = 超级列表框_目录->header();
  constexpr int kTitleMargins = 16;
  return header->fontMetrics().horizontalAdvance(columnTitle(超级列表框_目录, column)) + kTitleMargins;
}

QRect MainWindow::firstPlace(const QRect& available, const QMargins& frame) {
  const QRect inside = available.marginsRemoved(frame);
  const QSize size = kClientSize.boundedTo(inside.size()).expandedTo(QSize(1, 1));
  const QPoint designed = available.topLeft() + kDesignedPosition + QPoint(frame.left(), frame.top());
  const int x = std::clamp(designed.x(), inside.left(), std::max(inside.left(), inside.right() + 1 - size.width()));
  const int y = std::clamp(designed.y(), inside.top(), std::max(inside.top(), inside.bottom() + 1 - size.height()));
  return QRect(QPoint(x, y), size);
}

void MainWindow::saveLayout() const {
  if (layoutFile_.isEmpty()) return;
  QSettings settings(layoutFile_, QSettings::IniFormat);
  settings.setValue(kGeometryKey, saveGeometry());
  QVariantList widths;
  const QHeaderView* header = 超级列表框_目录->header();
  for (int column = 0; column < header->count(); ++column) widths << header->sectionSize(column);
  settings.setValue(kColumnsKey, widths);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  saveLayout();
  QWidget::closeEvent(event);
}

void MainWindow::buildAboutEntry() {
  aboutAction = new QAction(QStringLiteral("关于 Velmora"), this);
  aboutAction->setObjectName(QStringLiteral("aboutAction"));
  aboutAction->setShortcut(QKeySequence::HelpContents);
  aboutAction->setShortcutContext(Qt::WindowShortcut);
  addAction(aboutAction);
  菜单->addSeparator();
  菜单->addAction(aboutAction);
  connect(aboutAction, &QAction::triggered, this, &MainWindow::showAbout);
}

void MainWindow::showAbout() {
  const std::filesystem::path programFolder = runningExecutableFolder();
  const std::filesystem::path dataFolder = userDataFolder();
  AboutFacts facts;
  facts.version = QStringLiteral(VELMORA_VERSION);
  facts.configFile = configFile_;
  facts.dataFolder = QString::fromStdString(dataFolder.string());
  facts.logFile = QString::fromStdString(EngineSetup::forProgramIn(programFolder).logFile().string());
  facts.journalFolder = QString::fromStdString((dataFolder / "batches").string());
  facts.layoutFile = layoutFile_.isEmpty() ? defaultLayoutFile() : layoutFile_;
  auto* box = new AboutBox(facts, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void MainWindow::buildWindowControls() {
  QWidget* const canvas = canvas_;
  VELMORA_CONTROL(thresholdCaption, QLabel, canvas, QRect(408, 30, 88, 24), QStringLiteral("相似度阈值设置："));

  VELMORA_CONTROL(组合框_阈值, QComboBox, canvas, QRect(504, 32, 48, 24));
  组合框_阈值->setEditable(true);
  组合框_阈值->setInsertPolicy(QComboBox::NoInsert);
  // What the user types is the threshold, exactly: no inline completion from
  // the list ("7" must not become "70").
  组合框_阈值->setCompleter(nullptr);
  for (int percent = 5; percent <= 100; percent += 5) 组合框_阈值->addItem(QString::number(percent));
  组合框_阈值->setCurrentIndex(-1);
  组合框_阈值->setEditText(QStringLiteral("90"));
  // The threshold that counts is the one the user finished typing.
  new ThresholdSetting(组合框_阈值);

  VELMORA_CONTROL(按钮_单独对比, QPushButton, canvas, QRect(696, 21, 104, 32), QStringLiteral("下图单独对比"));
  VELMORA_CONTROL(referencePicture, PictureBox, canvas, QRect(680, 55, 136, 168));
  VELMORA_CONTROL(comparedPicture, PictureBox, canvas, QRect(680, 225, 136, 168));
  VELMORA_CONTROL(scoreCaption, QLabel, canvas, QRect(717, 397, 53, 16), QStringLiteral("相似度"));
  VELMORA_CONTROL(scoreLabel, QLabel, canvas, QRect(704, 423, 96, 18));
  VELMORA_CONTROL(对比人脸, QPushButton, canvas, QRect(696, 445, 104, 32), QStringLiteral("列表批量对比"));
  VELMORA_CONTROL(进度条_对比, QProgressBar, canvas, QRect(6, 484, 260, 20));
  VELMORA_CONTROL(标签_进度, QLabel, canvas, QRect(276, 484, 535, 20));
  进度条_对比->setVisible(false);
  标签_进度->setVisible(false);

  referencePictureDrop = new DropTarget(this);
  referencePictureDrop->setObjectName(QStringLiteral("拖放对象_图片1"));
  comparedPictureDrop = new DropTarget(this);
  comparedPictureDrop->setObjectName(QStringLiteral("拖放对象_图片2"));

  const ErrorBox errors = makeErrorBox(canvas, 2, QRect(824, 8, 272, 128));
  comparisonErrorGroup = errors.box;
  comparisonErrorCode = errors.code;
  comparisonErrorDescription = errors.description;
  comparisonErrorMessage = errors.message;

  VELMORA_CONTROL(超级列表框_文件, QTreeWidget, canvas, QRect(984, 128, 88, 104));
  makeReportList(超级列表框_文件);
  appendColumn(超级列表框_文件, QStringLiteral("文件"), 350);
}

void MainWindow::buildDetectionPage(QWidget* page) { detectionLamp = makeLamp(page, "外形框1"); }

void MainWindow::buildComparisonPage(QWidget* page) {
  VELMORA_CONTROL(按钮_选择目录, QPushButton, page, QRect(4, 25, 112, 30), QStringLiteral("选择目录"));
  VELMORA_CONTROL(dropHint, QLabel, page, QRect(119, 24, 312, 32),
                  QStringLiteral("（可以直接将多个照片文件夹拖入到下面目录列表框）"));

  VELMORA_CONTROL(超级列表框_目录, QTreeWidget, page, QRect(2, 55, 677, 392));
  makeReportList(超级列表框_目录);
  超级列表框_目录->setSelectionMode(QAbstractItemView::ExtendedSelection);
  超级列表框_目录->setContextMenuPolicy(Qt::CustomContextMenu);
  appendColumn(超级列表框_目录, QStringLiteral("目录"), 540);
  // The verdict column is wide enough for its longest text; a longer one
  // (an unusual error code) is cut in the middle, and the cell's hover text
  // holds it whole.
  appendColumn(超级列表框_目录, QStringLiteral("是否同一人"),
               超级列表框_目录->fontMetrics().horizontalAdvance(QStringLiteral("识别失败，错误代码:222202")) + 16);
  超级列表框_目录->setTextElideMode(Qt::ElideMiddle);
  appendColumn(超级列表框_目录, QStringLiteral("相似度"), 50);
  appendColumn(超级列表框_目录, QStringLiteral("索引"), 5);
  offerSorting(超级列表框_目录);
  folderListDrop = new DropTarget(this);
  folderListDrop->setObjectName(QStringLiteral("拖放对象1"));

  VELMORA_CONTROL(标签_状态, QLabel, page, QRect(4, 451, 667, 24));
  VELMORA_CONTROL(编辑框_目录, QLineEdit, page, QRect(760, 23, 72, 32));
  VELMORA_CONTROL(listFilesButton, QPushButton, page, QRect(808, 191, 72, 32), QStringLiteral("枚举"));
  VELMORA_CONTROL(verdictLabel, QLabel, page, QRect(823, 141, 165, 32), QStringLiteral("-"));
  const QRect hiddenLabel(731, 73, 96, 16);
  VELMORA_CONTROL(firstFaceToken, QLabel, page, hiddenLabel, QStringLiteral("-"));
  VELMORA_CONTROL(secondFaceToken, QLabel, page, hiddenLabel, QStringLiteral("-"));
  VELMORA_CONTROL(referenceNameLabel, QLabel, page, hiddenLabel, QStringLiteral("未选择！"));
  VELMORA_CONTROL(referenceSizeLabel, QLabel, page, hiddenLabel, QStringLiteral("未选择！"));
  VELMORA_CONTROL(comparedNameLabel, QLabel, page, hiddenLabel, QStringLiteral("未选择！"));
  VELMORA_CONTROL(comparedSizeLabel, QLabel, page, hiddenLabel, QStringLiteral("未选择！"));
  VELMORA_CONTROL(打开对比图1, QPushButton, page, QRect(832, 236, 50, 50), QStringLiteral("打开图片一"));
  VELMORA_CONTROL(打开对比图2, QPushButton, page, QRect(832, 236, 50, 50), QStringLiteral("打开图片二"));
  comparisonLamp = makeLamp(page, "外形框2");
}

void MainWindow::buildSearchPage(QWidget* page) {
  VELMORA_CONTROL(searchPicture, PictureBox, page, QRect(8, 32, 200, 250));
  VELMORA_CONTROL(打开识别图, QPushButton, page, QRect(8, 290, 96, 30), QStringLiteral("打开图片"));
  VELMORA_CONTROL(开始人脸识别, QPushButton, page, QRect(112, 290, 96, 30), QStringLiteral("开始识别"));
  caption(page, QStringLiteral("图片大小："), QRect(8, 328, 72, 20));
  VELMORA_CONTROL(searchPictureSize, QLabel, page, QRect(80, 328, 128, 20), QStringLiteral("未选择！"));

  caption(page, QStringLiteral("用户组："), QRect(224, 32, 80, 24));
  searchGroupChoice = makeDropDownList(
      page, "组合框2", QRect(304, 32, 120, 24),
      {QStringLiteral("全部"), QStringLiteral("普通人员"), QStringLiteral("白名单"), QStringLiteral("黑名单")});
  searchGroupChoice->setEnabled(false);

  // Result labels with their captions, one row each.
  struct Row {
    QLabel** label;
    const char* name;
    QString title;
  };
  const Row rows[] = {
      {&searchResult, "透明标签46", QStringLiteral("识别结果：")},
      {&searchFaceToken, "透明标签52", QStringLiteral("图片标识：")},
      {&searchGroupId, "透明标签50", QStringLiteral("组ID：")},
      {&searchUserId, "透明标签51", QStringLiteral("用户ID：")},
      {&searchUserInfo, "透明标签54", QStringLiteral("用户信息：")},
      {&searchScore, "透明标签47", QStringLiteral("评分：")},
      {&searchPersonKind, "透明标签56", QStringLiteral("人员类型：")},
  };
  int y = 64;
  for (const Row& row : rows) {
    caption(page, row.title, QRect(224, y, 80, 20));
    *row.label = makeControl<QLabel>(page, QString::fromUtf8(row.name), QRect(304, y, 360, 20), QStringLiteral("-"));
    y += 28;
  }
  caption(page, QStringLiteral("耗时："), QRect(632, 32, 44, 20));
  VELMORA_CONTROL(searchElapsed, QLabel, page, QRect(684, 32, 96, 20), QStringLiteral("-"));

  const ErrorBox errors = makeErrorBox(page, 3, QRect(498, 322, 392, 160));
  searchErrorGroup = errors.box;
  searchErrorCode = errors.code;
  searchErrorDescription = errors.description;
  searchErrorMessage = errors.message;
  searchLamp = makeLamp(page, "外形框3");

  pictureReceiver = new ServerControl(kReceiverPort, page);
  pictureReceiver->setObjectName(QStringLiteral("服务器1"));
}

void MainWindow::buildVerificationPage(QWidget* page) { verificationLamp = makeLamp(page, "外形框4"); }

void MainWindow::buildRegistrationPage(QWidget* page) {
  VELMORA_CONTROL(registrationGroup, QGroupBox, page, QRect(8, 32, 480, 400));
  registrationGroup->setTitle(QStringLiteral("人脸注册"));
  VELMORA_CONTROL(registrationPicture, PictureBox, registrationGroup, QRect(12, 24, 200, 250));
  VELMORA_CONTROL(打开注册图, QPushButton, registrationGroup, QRect(12, 282, 96, 30), QStringLiteral("打开图片"));
  caption(registrationGroup, QStringLiteral("图片大小："), QRect(12, 320, 72, 20));
  VELMORA_CONTROL(registrationPictureSize, QLabel, registrationGroup, QRect(84, 320, 128, 20),
                  QStringLiteral("未选择！"));

  caption(registrationGroup, QStringLiteral("用户ID："), QRect(224, 24, 72, 24));
  VELMORA_CONTROL(registrationUserId, QLineEdit, registrationGroup, QRect(296, 24, 172, 24), QStringLiteral("*"));
  caption(registrationGroup, QStringLiteral("由数字、字母、下划线组成，否则报错"), QRect(296, 50, 180, 20));
  caption(registrationGroup, QStringLiteral("组ID："), QRect(224, 80, 72, 24));
  registrationGroupChoice =
      makeDropDownList(registrationGroup, "组合框1", QRect(296, 80, 172, 24),
                       {QStringLiteral("普通人员"), QStringLiteral("白名单"), QStringLiteral("黑名单")});
  caption(registrationGroup, QStringLiteral("用户信息："), QRect(224, 116, 72, 24));
  VELMORA_CONTROL(registrationUserInfo, QLineEdit, registrationGroup, QRect(296, 116, 172, 24), QString(""));
  VELMORA_CONTROL(注册人脸, QPushButton, registrationGroup, QRect(296, 156, 96, 30), QStringLiteral("注册"));

  caption(page, QStringLiteral("结果："), QRect(496, 40, 64, 20));
  VELMORA_CONTROL(registrationResult, QLabel, page, QRect(560, 40, 112, 20), QStringLiteral("-"));
  caption(page, QStringLiteral("图片标识："), QRect(496, 68, 64, 20));
  VELMORA_CONTROL(registrationFaceToken, QLabel, page, QRect(560, 68, 112, 20), QStringLiteral("-"));

  const ErrorBox errors = makeErrorBox(page, 5, QRect(499, 321, 392, 160));
  registrationErrorGroup = errors.box;
  registrationErrorCode = errors.code;
  registrationErrorDescription = errors.description;
  registrationErrorMessage = errors.message;
  registrationLamp = makeLamp(page, "外形框5");
}

void MainWindow::buildTextPage(QWidget* page) {
  caption(page, QStringLiteral("原始图片"), QRect(8, 30, 96, 20));
  VELMORA_CONTROL(textPicture, PictureBox, page, QRect(8, 50, 240, 300));
  VELMORA_CONTROL(openTextPictureButton, QPushButton, page, QRect(8, 358, 96, 30), QStringLiteral("打开识别图"));
  caption(page, QStringLiteral("图片大小："), QRect(112, 364, 72, 20));
  VELMORA_CONTROL(textPictureSize, QLabel, page, QRect(184, 364, 96, 20), QStringLiteral("未选择！"));
  VELMORA_CONTROL(textModeChoice, QRadioButton, page, QRect(8, 396, 88, 24), QStringLiteral("文字识别"));
  VELMORA_CONTROL(plateModeChoice, QRadioButton, page, QRect(100, 396, 88, 24), QStringLiteral("车牌识别"));
  textModeChoice->setChecked(true);
  VELMORA_CONTROL(开始文字识别, QPushButton, page, QRect(200, 392, 80, 30), QStringLiteral("识别"));

  caption(page, QStringLiteral("识别结果"), QRect(264, 30, 96, 20));
  caption(page, QStringLiteral("识别状态："), QRect(264, 58, 72, 20));
  VELMORA_CONTROL(textState, QLabel, page, QRect(336, 58, 120, 20), QStringLiteral("-"));
  caption(page, QStringLiteral("耗时："), QRect(264, 86, 72, 20));
  VELMORA_CONTROL(elapsedTime, QLabel, page, QRect(336, 86, 120, 20), QStringLiteral("-"));

  VELMORA_CONTROL(textResultTabs, TabControl, page, QRect(700, 50, 400, 360));
  QWidget* textResult = textResultTabs->addPage(QStringLiteral("文字识别"));
  VELMORA_CONTROL(recognizedText, QPlainTextEdit, textResult, QRect(8, 30, 384, 320));
  QWidget* plateResult = textResultTabs->addPage(QStringLiteral("车牌识别"));
  caption(plateResult, QStringLiteral("车牌颜色："), QRect(8, 40, 80, 20));
  VELMORA_CONTROL(plateColour, QLabel, plateResult, QRect(88, 40, 200, 20), QStringLiteral("-"));
  caption(plateResult, QStringLiteral("车牌号码："), QRect(8, 68, 80, 20));
  VELMORA_CONTROL(plateNumber, QLabel, plateResult, QRect(88, 68, 200, 20), QStringLiteral("-"));
  caption(plateResult, QStringLiteral("地区代码："), QRect(8, 96, 80, 20));
  VELMORA_CONTROL(plateRegion, QLabel, plateResult, QRect(88, 96, 200, 20), QStringLiteral("-"));
}

void MainWindow::buildMenu() {
  菜单 = new QMenu(this);
  菜单->setObjectName(QStringLiteral("菜单"));
  auto item = [this](const char* name) {
    QAction* action = 菜单->addAction(QString::fromUtf8(name));
    action->setObjectName(QString::fromUtf8(name));
    return action;
  };
  打开选择目录 = item("打开选择目录");
  清空列表 = item("清空列表");
  导出当前列表 = item("导出当前列表");
  导入保存结果 = item("导入保存结果");
  设置API = item("设置API");
  菜单->addSeparator();
  attentionOnlyAction = item("只显示需要关注的目录");
  attentionOnlyAction->setCheckable(true);
  removeRowsAction = item("删除所选目录");
  removeRowsAction->setShortcut(QKeySequence::Delete);
  removeRowsAction->setShortcutContext(Qt::WidgetShortcut);
  超级列表框_目录->addAction(removeRowsAction);

  connect(超级列表框_目录, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { 菜单->popup(超级列表框_目录->viewport()->mapToGlobal(at)); });
}

void MainWindow::addHoverHints() {
  超级列表框_目录->setToolTip(
      QStringLiteral("批量拖动需要对比的文件夹到这里！然后点击列表批量对比按钮进行批量对比！  "));
  按钮_单独对比->setToolTip(
      QStringLiteral("可以拖动2张图片分别到下面的图片框内，然后点击此按钮对两张图片进行对比！  "));
  referencePicture->setToolTip(QStringLiteral("这里是第一张图片：可以直接拖动图片文件到这里！  "));
  comparedPicture->setToolTip(QStringLiteral("这里是第二张图片：可以直接拖动图片文件到这里！  "));
}

}  // namespace velmora
