// Figures of the window's responsiveness, printed (no pass or fail):
//
//   app_window_stall_bench [SECONDS]
//
// 1. The largest stall of the GUI thread while a picture box that shows a
//    12-megapixel JPEG is resized continuously (a step every 4 ms for
//    SECONDS, default 3): a tick monitor (a 1 ms timer on the GUI thread)
//    records the longest gap between its ticks. Goal: below 16 ms (a frame).
// 2. The largest stall of the GUI thread while the port receives 16 MB
//    pictures (a 12 MP JPEG padded to just under 16 MB) from 4 senders on
//    loopback, each sending frame after frame (one a connection) for SECONDS: the receiver takes
//    them on its connection thread, and the GUI thread shows each one it is
//    handed in a picture box, as the search queue does. Same tick monitor.
//    Goal: below 16 ms.
// 3. The time from closing the window to the end of the process while a
//    piece of background work hangs for good (app_exit_probe, as a listing on
//    a dead share). Goal: below 2 s.
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <map>
#include <cstdio>
#include <thread>
#include <vector>

#include "app/toolkit/PictureBox.h"
#include "app/toolkit/ServerControl.h"
#include "tests/support/LoopbackSender.h"
#include "tests/support/ServerWatch.h"
#include "workflows/PictureReceiver.h"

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

// Records the largest gap between ticks of a 1 ms timer on the GUI thread.
class TickMonitor {
 public:
  TickMonitor() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.elapsed();
      largest_ = std::max(largest_, now - last_);
      last_ = now;
    });
  }
  void start() {
    clock_.start();
    last_ = 0;
    largest_ = 0;
    timer_.start(1);
  }
  void stop() { timer_.stop(); }
  qint64 largestGapMs() const { return largest_; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 largest_ = 0;
};

// Largest gap between ticks while 4 senders send 16 MB pictures to the port.
qint64 largestStallWhileReceiving(int seconds) {
  using namespace velmora;
  Bytes picture = twelveMegapixelJpeg();
  picture.resize(kPortPictureLimit - 1024, '\0');  // bytes after the JPEG's end are ignored by decoders
  const std::string frame = "AAAA" + picture + "BBBB";

  ServerControl server(0);
  PictureBox box;
  box.resize(300, 400);
  box.show();
  int shown = 0;
  std::map<PictureReceiver::Refusal, int> refused;
  qint64 longestHandlerUs = 0;
  auto* receiver = new PictureReceiver(server, [&](ReceivedPicture received) {
    QElapsedTimer handler;
    handler.start();
    box.setPicture(received.take());
    ++shown;
    longestHandlerUs = std::max(longestHandlerUs, handler.nsecsElapsed() / 1000);
  });
  QObject::connect(receiver, &PictureReceiver::frameRefused,
                   [&](PictureReceiver::Refusal refusal) { ++refused[refusal]; });
  if (!testing::listenAndWait(server, QHostAddress(QHostAddress::LocalHost))) {
    std::fprintf(stderr, "cannot listen on loopback\n");
    return -1;
  }
  const quint16 port = server.listeningPort();

  std::atomic<bool> sending = true;
  std::atomic<long> framesSent = 0;
  std::vector<std::thread> senders;
  for (int i = 0; i < 4; ++i)
    senders.emplace_back([&] {
      // A peer sends from a machine of its own: here the senders take only
      // the cores nothing else wants, so they stand for that peer rather
      // than for a program competing with the GUI thread.
      ::setpriority(PRIO_PROCESS, ::gettid(), 19);
      // One frame a connection: the end marker must end a data event.
      while (sending) {
        testing::Sender sender(port);
        if (sender.send(frame)) ++framesSent;
      }
    });
  TickMonitor monitor;
  monitor.start();
  QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
  QApplication::exec();
  monitor.stop();
  sending = false;
  server.close();  // the senders blocked in send see their connections end
  for (auto& sender : senders) sender.join();
  std::printf("longest time in the picture handler: %.1f ms\n", double(longestHandlerUs) / 1000);
  std::printf("16 MB frames sent whole: %ld, shown: %d, refused: %d too large, %d over the 64 MB held, %d too slow\n",
              framesSent.load(), shown, refused[PictureReceiver::Refusal::oversizedFrame],
              refused[PictureReceiver::Refusal::tooManyBytes], refused[PictureReceiver::Refusal::tooSlow]);
  return monitor.largestGapMs();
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
  const qint64 receiving = largestStallWhileReceiving(seconds);
  std::printf("largest GUI stall while the port receives 16 MB pictures: %lld ms\n",
              static_cast<long long>(receiving));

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
