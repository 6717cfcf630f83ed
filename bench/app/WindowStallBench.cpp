// Figures of the window's responsiveness, printed (no pass or fail):
//
//   app_window_stall_bench [SECONDS]
//
// 1. The largest stall of the GUI thread while a picture box that shows a
//    12-megapixel JPEG is resized continuously (a step every 4 ms for
//    SECONDS, default 3): a tick monitor (a 1 ms timer on the GUI thread)
//    records the longest gap between its ticks. Goal: below 16 ms (a frame).
// 2. The time from closing the window to the end of the process while a
//    piece of background work hangs for good (app_exit_probe, as a listing on
//    a dead share). Goal: below 2 s.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/toolkit/PictureBox.h"

namespace {

velmora::Bytes twelveMegapixelJpeg() {
  QImage image(4000, 3000, QImage::Format_RGB32);
  QPainter painter(&image);
  for (int y = 0; y < 3000; y += 100)
    for (int x = 0; x < 4000; x += 100) painter.fillRect(x, y, 100, 100, QColor::fromHsv((x + y) % 360, 200, 200));
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return velmora::Bytes(bytes.constData(), std::size_t(bytes.size()));
}

// Largest gap between ticks of a 1 ms timer while the box is resized.
qint64 largestStallWhileResizing(int seconds) {
  velmora::PictureBox box;
  box.resize(136, 168);
  box.show();
  box.setPicture(twelveMegapixelJpeg());
  QElapsedTimer clock;
  clock.start();
  qint64 lastTick = 0;
  qint64 largest = 0;
  QTimer monitor;
  monitor.setTimerType(Qt::PreciseTimer);
  QObject::connect(&monitor, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    largest = std::max(largest, now - lastTick);
    lastTick = now;
  });
  int step = 0;
  QTimer resizer;
  resizer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&resizer, &QTimer::timeout, [&] {
    ++step;
    const int grow = (step % 200) < 100 ? step % 100 : 100 - step % 100;
    box.resize(136 + 3 * grow, 168 + 4 * grow);
  });
  QTimer::singleShot(200, [&] {  // the first decoding is under way on its worker
    lastTick = clock.elapsed();
    largest = 0;
    monitor.start(1);
    resizer.start(4);
  });
  QTimer::singleShot(200 + seconds * 1000, qApp, &QCoreApplication::quit);
  QApplication::exec();
  std::printf("resize steps: %d\n", step);
  return largest;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::printf("largest GUI stall while a 12 MP picture box is resized: %lld ms\n",
              static_cast<long long>(largestStallWhileResizing(seconds)));

#ifdef VELMORA_EXIT_PROBE
  QTemporaryDir home;
  QProcess probe;
  probe.start(QStringLiteral(VELMORA_EXIT_PROBE), {home.path()});
  probe.waitForStarted(10000);
  while (!probe.readAllStandardOutput().contains("closing") && probe.state() == QProcess::Running)
    probe.waitForReadyRead(10000);
  QElapsedTimer closing;
  closing.start();
  probe.waitForFinished(60000);
  std::printf("window closed to process end, a listing hanging: %lld ms\n",
              static_cast<long long>(closing.elapsed()));
#endif
  return 0;
}
