#pragma once
// The main window: every control the handlers read and write, each a public
// member. A member is named for what its control does; the window design's
// name of the control is its objectName (kDesignerNames maps one to the
// other). The window wires only what belongs to the window itself: the
// popup menu of the folder list, the hover hints, the About box (F1) and its
// own size. Handlers connect to the members' own signals (clicked,
// triggered, filesDropped, ...).
//
// At its designed size (817 x 509) every control stands where the design put
// it. A larger window gives the extra room to the folder list and the two
// pictures beside it; a smaller one shrinks them down to what a 1280 x 720
// screen at 150 % leaves, and below that the
// window scrolls, as do the pages whose controls no longer fit. The first time
// it opens inside the screen's available area.
#include <QWidget>

#include "app/toolkit/ErrorBox.h"
#include "app/toolkit/Prompts.h"

class QAction;
class QCloseEvent;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace velmora {

class DropTarget;
class PictureBox;
class ServerControl;
class ShapeBox;
class TabControl;

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  static inline const QString kCaption = QStringLiteral("Velmora V1.2");
  static constexpr quint16 kReceiverPort = 19720;

  // The smallest size at which nothing needed is out of sight; below it the
  // window scrolls.
  static constexpr QSize kSmallestUnscrolledSize{600, 380};
  static constexpr QSize kDesignedSize{817, 509};

  // Where the window opens when no size of the user's is kept (its client
  // area, in the screen's coordinates): at the designed size and place, or
  // smaller and moved so that it stays inside available, the screen's
  // available area less frame (the title bar and borders).
  static QRect firstPlace(const QRect& available, const QMargins& frame);

  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // Fits the folder list's columns (目录, 是否同一人, 相似度) to their
  // content; the workflows call it after an import and after a batch.
  void fitColumns();

  // Restores the window's size and the folder list's column widths from
  // settingsFile (an INI file of the user's, not config.ini) and saves them
  // there when the window closes or goes away. A column comes back at least
  // as wide as its title; without a kept size the window takes firstPlace on
  // its screen.
  void keepLayout(const QString& settingsFile);
  void saveLayout() const;

  // The user's file for keepLayout: $XDG_CONFIG_HOME/velmora/window.conf.
  static QString defaultLayoutFile();

  // The config.ini the program reads, named in the About box.
  void setConfigFile(const QString& path) { configFile_ = path; }

  // The controls the code calls by a name of its own, with the name the window
  // design gives them. The design's name is each control's objectName, so
  // tests and style sheets find a control by it; every other control's member
  // carries the design's name itself.
  struct DesignerName {
    const char* member;
    const char* objectName;
  };
  static constexpr DesignerName kDesignerNames[] = {
      {"pageTabs", "高级选择夹1"},
      {"textResultTabs", "高级选择夹2"},
      {"thresholdCaption", "标签6"},
      {"referencePicture", "图片框1"},
      {"comparedPicture", "图片框2"},
      {"searchPicture", "图片框3"},
      {"registrationPicture", "图片框4"},
      {"textPicture", "图片框5"},
      {"scoreCaption", "透明标签16"},
      {"scoreLabel", "透明标签17"},
      {"referencePictureDrop", "拖放对象_图片1"},
      {"comparedPictureDrop", "拖放对象_图片2"},
      {"folderListDrop", "拖放对象1"},
      {"comparisonErrorGroup", "错误框2"},
      {"comparisonErrorCode", "错误代码框2"},
      {"comparisonErrorDescription", "错误描述框2"},
      {"comparisonErrorMessage", "错误信息框2"},
      {"searchErrorGroup", "错误框3"},
      {"searchErrorCode", "错误代码框3"},
      {"searchErrorDescription", "错误描述框3"},
      {"searchErrorMessage", "错误信息框3"},
      {"registrationErrorGroup", "错误框5"},
      {"registrationErrorCode", "错误代码框5"},
      {"registrationErrorDescription", "错误描述框5"},
      {"registrationErrorMessage", "错误信息框5"},
      {"fileDialog", "通用对话框1"},
      {"detectionLamp", "外形框1"},
      {"comparisonLamp", "外形框2"},
      {"searchLamp", "外形框3"},
      {"verificationLamp", "外形框4"},
      {"registrationLamp", "外形框5"},
      {"dropHint", "透明标签15"},
      {"listFilesButton", "按钮1"},
      {"verdictLabel", "透明标签14"},
      {"firstFaceToken", "透明标签9"},
      {"secondFaceToken", "透明标签12"},
      {"referenceNameLabel", "透明标签7"},
      {"referenceSizeLabel", "透明标签8"},
      {"comparedNameLabel", "透明标签10"},
      {"comparedSizeLabel", "透明标签11"},
      {"searchGroupChoice", "组合框2"},
      {"searchPictureSize", "透明标签29"},
      {"searchResult", "透明标签46"},
      {"searchFaceToken", "透明标签52"},
      {"searchGroupId", "透明标签50"},
      {"searchUserId", "透明标签51"},
      {"searchUserInfo", "透明标签54"},
      {"searchScore", "透明标签47"},
      {"searchPersonKind", "透明标签56"},
      {"searchElapsed", "透明标签75"},
      {"pictureReceiver", "服务器1"},
      {"registrationGroup", "分组框1"},
      {"registrationPictureSize", "透明标签27"},
      {"registrationUserId", "编辑框2"},
      {"registrationGroupChoice", "组合框1"},
      {"registrationUserInfo", "编辑框4"},
      {"registrationResult", "透明标签59"},
      {"registrationFaceToken", "透明标签61"},
      {"openTextPictureButton", "按钮2"},
      {"textModeChoice", "单选框1"},
      {"plateModeChoice", "单选框2"},
      {"textPictureSize", "透明标签65"},
      {"textState", "透明标签67"},
      {"elapsedTime", "透明标签81"},
      {"recognizedText", "编辑框1"},
      {"plateColour", "透明标签71"},
      {"plateNumber", "透明标签72"},
      {"plateRegion", "透明标签73"},
  };
  // The objectName of the control held by `member`.
  static QString designerName(const char* member);

  // Opens the About box (also F1 and the popup menu's last entry).
  void showAbout();

  // The error boxes the handlers fill, by page: comparison (comparisonErrorGroup), face
  // search (searchErrorGroup) and face registration (registrationErrorGroup).
  ErrorBox comparisonErrorBox() const {
    return {comparisonErrorGroup, comparisonErrorCode, comparisonErrorDescription, comparisonErrorMessage};
  }
  ErrorBox searchErrorBox() const {
    return {searchErrorGroup, searchErrorCode, searchErrorDescription, searchErrorMessage};
  }
  ErrorBox registrationErrorBox() const {
    return {registrationErrorGroup, registrationErrorCode, registrationErrorDescription, registrationErrorMessage};
  }

  // ---- Window level -------------------------------------------------------
  TabControl* pageTabs = nullptr;  // six pages; only page 1 offers a tab
  QLabel* thresholdCaption = nullptr;
  QComboBox* 组合框_阈值 = nullptr;  // editable; activated(int) and editTextChanged(QString)
  QPushButton* 按钮_单独对比 = nullptr;
  PictureBox* referencePicture = nullptr;
  PictureBox* comparedPicture = nullptr;
  QLabel* scoreCaption = nullptr;
  QLabel* scoreLabel = nullptr;
  QPushButton* 对比人脸 = nullptr;  // "列表批量对比"; "停止对比" while a batch runs
  // The progress of a batch, in a strip below the pages; shown from the
  // first batch on.
  QProgressBar* 进度条_对比 = nullptr;
  QLabel* 标签_进度 = nullptr;
  DropTarget* referencePictureDrop = nullptr;  // bound to referencePicture by the window set-up
  DropTarget* comparedPictureDrop = nullptr;   // bound to comparedPicture by the window set-up
  QGroupBox* comparisonErrorGroup = nullptr;
  QLineEdit* comparisonErrorCode = nullptr;
  QLineEdit* comparisonErrorDescription = nullptr;
  QLineEdit* comparisonErrorMessage = nullptr;
  QTreeWidget* 超级列表框_文件 = nullptr;  // one column "文件"
  FileDialogSettings fileDialog;           // the one file dialog; each use sets it up, the folder carries over

  // Popup menu of the folder list, shown on right click.
  QMenu* 菜单 = nullptr;
  QAction* 打开选择目录 = nullptr;
  QAction* 清空列表 = nullptr;
  QAction* 导出当前列表 = nullptr;
  QAction* 导入保存结果 = nullptr;
  QAction* 设置API = nullptr;
  // "只显示需要关注的目录" (checkable) and "删除所选目录" (Delete in the list).
  QAction* attentionOnlyAction = nullptr;
  QAction* removeRowsAction = nullptr;
  QAction* aboutAction = nullptr;  // "关于 Velmora", F1

  // ---- Page 0 "人脸检测" -----------------------------------------------------
  ShapeBox* detectionLamp = nullptr;

  // ---- Page 1 "人脸相似度对比" -------------------------------------------------
  QPushButton* 按钮_选择目录 = nullptr;
  QLabel* dropHint = nullptr;
  QTreeWidget* 超级列表框_目录 = nullptr;  // the folder list: 目录, 是否同一人, 相似度, 索引
  DropTarget* folderListDrop = nullptr;    // bound to 超级列表框_目录 by the window set-up
  QLabel* 标签_状态 = nullptr;
  QLineEdit* 编辑框_目录 = nullptr;
  QPushButton* listFilesButton = nullptr;
  QLabel* verdictLabel = nullptr;
  QLabel* firstFaceToken = nullptr;
  QLabel* secondFaceToken = nullptr;
  QLabel* referenceNameLabel = nullptr;
  QLabel* referenceSizeLabel = nullptr;
  QLabel* comparedNameLabel = nullptr;
  QLabel* comparedSizeLabel = nullptr;
  QPushButton* 打开对比图1 = nullptr;
  QPushButton* 打开对比图2 = nullptr;
  ShapeBox* comparisonLamp = nullptr;

  // ---- Page 2 "人脸搜索" -----------------------------------------------------
  PictureBox* searchPicture = nullptr;
  QPushButton* 打开识别图 = nullptr;
  QComboBox* searchGroupChoice = nullptr;  // drop-down list, disabled
  QPushButton* 开始人脸识别 = nullptr;
  QLabel* searchResult = nullptr;
  QLabel* searchScore = nullptr;
  QLabel* searchGroupId = nullptr;
  QLabel* searchUserId = nullptr;
  QLabel* searchFaceToken = nullptr;
  QLabel* searchUserInfo = nullptr;
  QLabel* searchPersonKind = nullptr;
  QLabel* searchPictureSize = nullptr;
  QLabel* searchElapsed = nullptr;
  QGroupBox* searchErrorGroup = nullptr;
  QLineEdit* searchErrorCode = nullptr;
  QLineEdit* searchErrorDescription = nullptr;
  QLineEdit* searchErrorMessage = nullptr;
  ShapeBox* searchLamp = nullptr;
  ServerControl* pictureReceiver = nullptr;  // port 19720; not listening until started

  // ---- Page 3 "人脸认证" -----------------------------------------------------
  ShapeBox* verificationLamp = nullptr;

  // ---- Page 4 "人脸库管理" ---------------------------------------------------
  QGroupBox* registrationGroup = nullptr;
  PictureBox* registrationPicture = nullptr;
  QPushButton* 打开注册图 = nullptr;
  QLineEdit* registrationUserId = nullptr;
  QComboBox* registrationGroupChoice = nullptr;  // drop-down list
  QLineEdit* registrationUserInfo = nullptr;
  QPushButton* 注册人脸 = nullptr;
  QLabel* registrationPictureSize = nullptr;
  QLabel* registrationResult = nullptr;
  QLabel* registrationFaceToken = nullptr;
  QGroupBox* registrationErrorGroup = nullptr;
  QLineEdit* registrationErrorCode = nullptr;
  QLineEdit* registrationErrorDescription = nullptr;
  QLineEdit* registrationErrorMessage = nullptr;
  ShapeBox* registrationLamp = nullptr;

  // ---- Page 5 "文字识别" -----------------------------------------------------
  PictureBox* textPicture = nullptr;
  QPushButton* openTextPictureButton = nullptr;
  QRadioButton* textModeChoice = nullptr;
  QRadioButton* plateModeChoice = nullptr;
  QPushButton* 开始文字识别 = nullptr;
  QLabel* textPictureSize = nullptr;
  QLabel* textState = nullptr;
  QLabel* elapsedTime = nullptr;
  TabControl* textResultTabs = nullptr;      // pages "文字识别" and "车牌识别"
  QPlainTextEdit* recognizedText = nullptr;  // multi-line; read it through controlText for CR LF
  QLabel* plateColour = nullptr;
  QLabel* plateNumber = nullptr;
  QLabel* plateRegion = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildWindowControls();
  void buildDetectionPage(QWidget* page);
  void buildComparisonPage(QWidget* page);
  void buildSearchPage(QWidget* page);
  void buildVerificationPage(QWidget* page);
  void buildRegistrationPage(QWidget* page);
  void buildTextPage(QWidget* page);
  void buildMenu();
  void addHoverHints();
  void buildAboutEntry();
  void anchorControls(QWidget* canvas, QWidget* comparisonPage);
  void placeInScrollArea(QWidget* canvas);
  int leastColumnWidth(int column) const;

  QWidget* canvas_ = nullptr;  // holds the controls; scrolls when the window is small
  QString layoutFile_;         // empty: the layout is not kept
  QString configFile_;
};

}  // namespace velmora
