/*
 * Formats durations and progress lines, and drives the bar and the line. start() sets the total
 * and restarts the clock that each later show() reads for the elapsed time and the estimate.
 */
#include "workflows/BatchProgress.h"

#include <QLabel>
#include <QProgressBar>

namespace velmora {

QString clockText(qint64 ms) {
  const qint64 seconds = std::max<qint64>(0, ms) / 1000;
  const auto twoDigits = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
  const QString minutesAndSeconds = twoDigits(seconds / 60 % 60) + u':' + twoDigits(seconds % 60);
  return seconds < 3600 ? minutesAndSeconds : QString::number(seconds / 3600) + u':' + minutesAndSeconds;
}

QString progressText(int done, int total, qint64 elapsedMs) {
  // The time left scales the pace so far: 10 of 40 folders in 60000 ms gives 60000 × 30 / 10 =
  // 180000 ms, shown as "03:00".
  const QString left = done > 0 ? clockText(elapsedMs * (total - done) / done) : QStringLiteral("--:--");
  return QStringLiteral("已对比 %1/%2 个目录，用时 %3，预计剩余 %4")
      .arg(done)
      .arg(total)
      .arg(clockText(elapsedMs), left);
}

void BatchProgress::start(int total) {
  total_ = total;
  clock_.start();
  bar_->setRange(0, std::max(1, total));
  bar_->setVisible(true);
  line_->setVisible(true);
  show(0);
}

void BatchProgress::show(int done) {
  bar_->setValue(done);
  line_->setText(progressText(done, total_, clock_.elapsed()));
}

}  // namespace velmora
