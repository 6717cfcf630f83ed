/*
 * Builds the export progress window as a fixed-size top-level window whose three child widgets are
 * placed by hand; start fills the caption, sets the bar's range and shows the window, and
 * setProgress then moves the bar within that range.
 */
#include "results/ExportProgressWindow.h"

namespace velmora {

ExportProgressWindow::ExportProgressWindow(QWidget* parent)
    : QWidget(parent, Qt::Window),
      captionLabel(new QLabel(this)),
      progressBar(new QProgressBar(this)),
      spareLabel(new QLabel(this)) {
  setObjectName(QStringLiteral("导出进度窗口"));
  setWindowTitle(QString());
  setFixedSize(416, 144);
  move(50, 50);
  captionLabel->setObjectName(QStringLiteral("标签1"));
  captionLabel->setGeometry(8, 8, 392, 24);
  progressBar->setObjectName(QStringLiteral("进度条1"));
  progressBar->setGeometry(8, 40, 392, 24);
  spareLabel->setObjectName(QStringLiteral("标签2"));
  spareLabel->setGeometry(8, 80, 392, 24);
}

void ExportProgressWindow::start(int total) {
  captionLabel->setText(QStringLiteral("数据正在导出请稍后......"));
  // start must come before setProgress, since the values it takes count against this range; with
  // total 0, Qt shows a busy bar rather than an empty one.
  progressBar->setRange(0, total);
  progressBar->setValue(0);
  show();
}

void ExportProgressWindow::setProgress(int done) { progressBar->setValue(done); }

}  // namespace velmora
