#pragma once
// The progress of a running batch in the strip below the pages: a bar and a
// line such as "已对比 37/1000 个目录，用时 02:10，预计剩余 55:30".
#include <QElapsedTimer>
#include <QString>

class QLabel;
class QProgressBar;

namespace velmora {

// "mm:ss", or "h:mm:ss" from one hour on.
QString clockText(qint64 ms);

// The progress line after done of total folders in elapsedMs; the time left
// is estimated from the pace so far ("--:--" before the first folder).
QString progressText(int done, int total, qint64 elapsedMs);

class BatchProgress {
 public:
  BatchProgress(QProgressBar* bar, QLabel* line) : bar_(bar), line_(line) {}

  // A batch of total folders starts now: bar and line shown, at 0.
  void start(int total);
  // done folders of the batch are judged.
  void show(int done);

 private:
  QProgressBar* bar_;
  QLabel* line_;
  QElapsedTimer clock_;
  int total_ = 0;
};

}  // namespace velmora
