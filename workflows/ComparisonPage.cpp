/*
 * Connects the comparison page's controls to the work behind them. The constructor creates a
 * folder walk over the folder list and a batch comparison that journals into the default journal
 * folder. It then wires the buttons, list actions, drops and the single-pair comparison. The page
 * watches the window's close event so that closing while a batch runs asks the user first. Every
 * action that removes rows, including choosing a new root folder, goes through
 * refuseRemovalDuringBatch, which refuses while the batch runs and puts the reason in the status
 * line.
 */
#include "workflows/ComparisonPage.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "app/MainWindow.h"
#include "app/toolkit/DropTarget.h"
#include "app/toolkit/ReportList.h"
#include "app/toolkit/TextBridge.h"
#include "workflows/AttentionFilter.h"
#include "workflows/BatchJournal.h"
#include "workflows/FolderEnumeration.h"
#include "workflows/FolderListActions.h"
#include "workflows/FolderWalk.h"
#include "workflows/HandlerLane.h"
#include "workflows/PairwiseComparison.h"
#include "workflows/PictureFiles.h"
#include "workflows/RowPreview.h"
#include "workflows/VerdictTips.h"
#include "workflows/WorkflowContext.h"

namespace velmora {

ComparisonPage::ComparisonPage(WorkflowContext& context, QObject* parent)
    : QObject(parent),
      context_(context),
      walk_(new FolderWalk(context.window.超级列表框_目录, context.window.标签_状态, this)),
      batch_(new BatchComparison(context, BatchJournal::defaultFolder(), this)) {
  MainWindow& window = context.window;
  connect(window.按钮_选择目录, &QPushButton::clicked, this, &ComparisonPage::chooseFolder);
  connect(window.listFilesButton, &QPushButton::clicked, this, &ComparisonPage::listFirstFolder);
  connect(window.对比人脸, &QPushButton::clicked, this, [this] { batch_->toggle(); });
  connectFolderList();
  connectPicturePair();
  window.installEventFilter(this);
}

// Only a close of the watched window while a batch runs is intercepted; returning false lets every
// other event, and an accepted close, go on to the window as usual.
bool ComparisonPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Close || watched != &context_.window || !batch_->isRunning()) return false;
  const int choice = context_.prompts.choose(kCloseDuringBatchQuestion,
                                             {QStringLiteral("停止对比并退出"), QStringLiteral("继续对比")});
  // Any answer other than the first, "停止对比并退出", keeps the window open: the close is ignored and
  // consumed here.
  if (choice != 0) {
    event->ignore();
    return true;
  }
  // The batch is ended before the close goes on, so the window closes with no batch running.
  batch_->endWithWindow();
  return false;
}

void ComparisonPage::connectFolderList() {
  MainWindow& window = context_.window;
  QTreeWidget* list = window.超级列表框_目录;
  // The preview is created during construction, so preview() is valid once the constructor has
  // returned.
  preview_ = new RowPreview(context_, this);
  // A click on a title moves the header's arrow (ascending first, then each
  // way in turn) and the list follows it.
  connect(list->header(), &QHeaderView::sortIndicatorChanged, this,
          [list](int column, Qt::SortOrder order) { sortByColumn(list, column, order); });
  connect(list, &QTreeWidget::itemDoubleClicked, this, [this, list] { openCurrentFolder(list, context_.prompts); });
  connect(window.folderListDrop, &DropTarget::filesDropped, this,
          [list](const QString& paths) { addDroppedFolders(list, paths); });
  connect(window.打开选择目录, &QAction::triggered, this,
          [this, list] { openSelectedFolders(list, context_.prompts); });
  connect(window.清空列表, &QAction::triggered, this, &ComparisonPage::clearRows);
  // VerdictTips and AttentionFilter are children of the page and live as long as it does; only the
  // filter is kept here, for the toggle connection.
  new VerdictTips(list, ServiceSide::of(context_), this);
  auto* filter = new AttentionFilter(list, this);
  connect(window.attentionOnlyAction, &QAction::toggled, filter, &AttentionFilter::setOn);
  connect(window.removeRowsAction, &QAction::triggered, this, &ComparisonPage::removeRows);
}

void ComparisonPage::removeRows() {
  if (!refuseRemovalDuringBatch()) removeSelectedRows(context_.window.超级列表框_目录);
}

void ComparisonPage::clearRows() {
  if (!refuseRemovalDuringBatch()) deleteAllRows(context_.window.超级列表框_目录);
}

// chooseFolder calls this twice, before and after the folder dialog, because a batch may have
// begun while the dialog was open.
bool ComparisonPage::refuseRemovalDuringBatch() {
  if (!batch_->isRunning()) return false;
  context_.window.标签_状态->setText(kNoRemovalDuringBatch);
  return true;
}

void ComparisonPage::connectPicturePair() {
  MainWindow& window = context_.window;
  connect(window.按钮_单独对比, &QPushButton::clicked, this, [this] {
    // The single-pair comparison runs in the batch's handler lane rather than directly in the
    // click handler.
    runInLane(batch_->lane(), context_, [this](HandlerDone done) { comparePicturePair(context_, std::move(done)); });
  });
  connect(window.打开对比图1, &QPushButton::clicked, this, [this, &window] {
    openPictureFile(context_, window.referencePicture, window.referenceSizeLabel, window.referenceNameLabel);
  });
  connect(window.打开对比图2, &QPushButton::clicked, this, [this, &window] {
    openPictureFile(context_, window.comparedPicture, window.comparedSizeLabel, window.comparedNameLabel);
  });
  connect(window.referencePictureDrop, &DropTarget::filesDropped, this,
          [&window](const QString& paths) { showDroppedPicture(window.referencePicture, paths); });
  connect(window.comparedPictureDrop, &DropTarget::filesDropped, this,
          [&window](const QString& paths) { showDroppedPicture(window.comparedPicture, paths); });
}

void ComparisonPage::chooseFolder() {
  // A new folder replaces the list: like any removal, not while a batch
  // works through it.
  if (refuseRemovalDuringBatch()) return;
  MainWindow& window = context_.window;
  const QString root = context_.prompts.pickFolder(QStringLiteral("选择"));
  // Cancel (or a path that is no folder) changes nothing; nor does a folder
  // chosen while a batch began meanwhile (a restored one).
  if (root.isEmpty() || !QFileInfo(root).isDir() || refuseRemovalDuringBatch()) return;
  window.编辑框_目录->setText(root);
  // A walk still running stops before the list is emptied, so two walks
  // never mix their rows.
  walk_->stop();
  deleteAllRows(window.超级列表框_目录);
  window.标签_状态->setText(QStringLiteral("正在遍历目录，请稍后..."));
  // The walk starts from the edit box's text, which was just set to the chosen root.
  walk_->start(controlText(window.编辑框_目录));
}

void ComparisonPage::listFirstFolder() {
  MainWindow& window = context_.window;
  // Lists the folder named in column 0 of the first row with the pattern "*.*". When the listing
  // arrives, the callback appends the files to the file list. The window serves as the context
  // object for that callback.
  listFilesLater(cellText(window.超级列表框_目录, 0, 0), QStringLiteral("*.*"), &window,
                 [&window](const QStringList& files) { appendRows(window.超级列表框_文件, files); });
}

// The page is parented to the window, so the window owns it; the context it keeps a reference to
// must outlive it.
ComparisonPage* installComparisonPage(WorkflowContext& context) { return new ComparisonPage(context, &context.window); }

}  // namespace velmora
