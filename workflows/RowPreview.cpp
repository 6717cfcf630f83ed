#include "workflows/RowPreview.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTreeWidget>

#include "app/MainWindow.h"
#include "app/toolkit/PictureBox.h"
#include "app/toolkit/ReportList.h"
#include "app/toolkit/TextBridge.h"
#include "text/Numbers.h"
#include "workflows/FolderListColumns.h"
#include "workflows/PictureChoice.h"
#include "workflows/PictureFiles.h"
#include "workflows/VerdictExplanation.h"
#include "workflows/WorkflowContext.h"

namespace velmora {

namespace {

// One picture of the preview, read and decoded on the worker.
struct Shown {
  Bytes encoded;
  QImage decoded;
};

Shown readAndDecode(const QString& path, QSize bound) {
  Shown shown;
  shown.encoded = readPictureFile(path);
  shown.decoded = decodePictureToFit(shown.encoded, bound);
  return shown;
}

}  // namespace

struct RowPreview::Found {
  QString folder;
  QString score;
  PictureChoice choice;
  std::optional<Shown> reference;  // none: fewer than two pictures
  std::optional<Shown> compared;   // none: also when the position is outside the folder
};

RowPreview::RowPreview(WorkflowContext& context, QObject* parent)
    : QObject(parent), context_(context), list_(context.window.超级列表框_目录) {
  connect(list_, &QTreeWidget::currentItemChanged, this, &RowPreview::followCurrentRow);
  // A click on the current row asks for it only when it is not shown
  // already: one click lists and reads the folder once.
  connect(list_, &QTreeWidget::itemClicked, this, &RowPreview::followCurrentRow);
  // Clearing the list takes the current row away without a signal of its own.
  connect(list_->model(), &QAbstractItemModel::modelReset, this, &RowPreview::followCurrentRow);
  connect(list_->model(), &QAbstractItemModel::rowsRemoved, this, &RowPreview::followCurrentRow);
}

void RowPreview::followCurrentRow() {
  const int row = currentRow(list_);
  if (row < 0) {
    // An emptied list leaves the pictures as they are; what was asked for
    // its rows never shows.
    request_.drop();
    askedFolder_.clear();
    askedPosition_.clear();
    return;
  }
  if (cellText(list_, row, kFolderColumn) == askedFolder_ && cellText(list_, row, kPositionColumn) == askedPosition_)
    return;
  ask(row);
}

void RowPreview::ask(int row) {
  MainWindow& window = context_.window;
  // The row's cells are taken now: the row may change while its folder is
  // listed on a worker.
  askedFolder_ = cellText(list_, row, kFolderColumn);
  askedPosition_ = cellText(list_, row, kPositionColumn);
  const int position = askedPosition_.isEmpty() ? 2 : textToInt(toText(askedPosition_));
  ++requestsMade_;
  runInBackground(
      {.pool = WorkPool::Files, .stop = request_.next()}, this,
      [folder = askedFolder_, score = cellText(list_, row, kScoreColumn), position,
       referenceBound = window.referencePicture->decodeBound(),
       comparedBound = window.comparedPicture->decodeBound()](std::stop_token stop) {
        Found found{.folder = folder, .score = score, .choice = findPictures(folder)};
        const QStringList& pictures = found.choice.pictures;
        if (pictures.size() < 2 || stop.stop_requested()) return found;
        found.reference = readAndDecode(pictures[0], referenceBound);
        if (position >= 1 && position <= pictures.size() && !stop.stop_requested())
          found.compared = readAndDecode(pictures[position - 1], comparedBound);
        return found;
      },
      [this](const Found& found) { show(found); });
}

void RowPreview::show(const Found& found) {
  MainWindow& window = context_.window;
  // Only the current row's folder is shown; the stop of a request made moot
  // covers a new row, this covers rows that changed under it.
  const int row = currentRow(list_);
  if (row < 0 || cellText(list_, row, kFolderColumn) != found.folder) return;
  // The folder cell tells what was taken and skipped.
  if (!found.choice.folderUnreadable)
    setCellToolTip(list_, row, kFolderColumn,
                   VerdictExplanation::folderContents(found.folder, int(found.choice.pictures.size()),
                                                      found.choice.skipped));
  clearPreview();
  if (found.reference) {
    window.referencePicture->setPicture(found.reference->encoded, found.reference->decoded);
    if (found.compared) window.comparedPicture->setPicture(found.compared->encoded, found.compared->decoded);
    window.scoreLabel->setText(found.score);
  }
  emit shown(found.folder);
}

void RowPreview::clearPreview() {
  MainWindow& window = context_.window;
  window.referencePicture->setPicture(Bytes());
  window.comparedPicture->setPicture(Bytes());
  window.scoreLabel->clear();
}

}  // namespace velmora
