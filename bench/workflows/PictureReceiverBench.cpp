// The remote picture receiver on loopback: FRAMES pictures of about 1 MB,
// each sent by its own connection as "AAAA" + picture + "BBBB" from a sender
// thread, as another program would, at most 4 frames ahead. Two runs:
//   0. framing only: completed pictures are dropped;
//   1. receive only: every completed picture goes into searchPicture (decoded there).
// Resident memory is sampled as the frames go by.
// Then the search queue: SEARCHES different pictures of about 100 KB sent at
// once, one connection each, to the window's receiver with its handlers
// installed, against a stand-in that answers each search after 1 s. Printed:
// the order in which pictures were searched and their results shown (arrival
// order, the oldest waiting ones dropped beyond the queue's bound), the
// longest stall of the GUI thread, resident memory.
//
// With "flood", the receiver of a whole window (its search handlers
// installed, listening on 127.0.0.1:19720, or a free port when that is taken)
// is flooded instead, as a hostile peer would: 3000 empty frames, each on its
// own connection and as fast as they go, then 200 frames of 15.9 MB that
// never end, from 16 sender threads that hold each connection until the
// receiver closes it. The senders run in a child process (this program
// started again with "flood-sender"), as a peer on the network would, so
// that the memory figure is the receiver's alone; they still share the
// machine's cores with the GUI thread. Printed: frames refused and
// connections turned away, message boxes opened (must be 0), memory above
// the idle figure (VmHWM minus the RSS before), the largest gap of a 1 ms GUI
// timer in wall time, the largest GUI-thread CPU time between two of its
// ticks (the work done in one go), the largest time it waited for a core
// between two ticks, what the largest gap was made of (CPU, waiting for a
// core, sleeps, the host's steal of the machine's cores), and the load
// average.
//
//   workflows_picture_receiver_bench [FRAMES] [SEARCHES]   (defaults 100, 20)
//   workflows_picture_receiver_bench flood
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "BenchSupport.h"
#include "app/MainWindow.h"
#include "app/ProgramState.h"
#include "app/toolkit/PictureBox.h"
#include "app/toolkit/ServerControl.h"
#include "json/JsonDocument.h"
#include "tests/support/LoopbackSender.h"
#include "tests/support/ServerWatch.h"
#include "tests/support/ScriptedPrompts.h"
#include "tools/standin/VisionStandIn.h"
#include "vision/Base64.h"
#include "vision/VisionClient.h"
#include "workflows/HandlerLane.h"
#include "workflows/PictureReceiver.h"
#include "workflows/RecognitionPages.h"
#include "workflows/SearchQueue.h"
#include "workflows/WorkflowContext.h"

using namespace velmora;

namespace {

// A noisy JPEG of about side * side bytes (noise keeps it from compressing).
std::string noisyPhoto(int side = 1000, quint32 seed = 7) {
  QImage image(side, side, QImage::Format_RGB32);
  QRandomGenerator random(seed);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, random.generate() | 0xFF000000u);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 93);
  return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// At most this many frames are sent ahead of the pictures handled: a sender
// that keeps pace, rather than hundreds of senders at once.
constexpr int kFramesInFlight = 4;

// Sends each frame over a new connection to 127.0.0.1:port, then closes it.
void sendFrames(quint16 port, const std::string& frame, int frames, const std::atomic<int>& handled) {
  for (int i = 0; i < frames; ++i) {
    while (i - handled.load() >= kFramesInFlight) std::this_thread::yield();
    velmora::testing::Sender sender(port);
    if (!sender.connected()) std::perror("connect");
    sender.send(frame);
  }
}

struct RunFigures {
  double wallMs = 0;
  double handlerMs = 0;  // time inside the search handler
  int pictures = 0;
  std::vector<double> rssMb;  // after each quarter of the frames
};

// Runs one pass; onPicture handles each completed picture and returns the
// milliseconds it spent in the part that is not the receive path.
RunFigures run(int frames, const std::string& picture, const std::function<double(Bytes)>& onPicture) {
  ServerControl server(0);
  if (!testing::listenAndWait(server, QHostAddress(QHostAddress::LocalHost))) {
    std::fprintf(stderr, "cannot listen on loopback\n");
    std::exit(1);
  }
  RunFigures figures;
  std::atomic<int> handled{0};
  new PictureReceiver(server, [&](ReceivedPicture arrived) {
    Bytes received = arrived.take();
    if (received.size() != picture.size())
      std::fprintf(stderr, "picture %d came with %zu bytes\n", figures.pictures, received.size());
    figures.handlerMs += onPicture(std::move(received));
    ++figures.pictures;
    handled = figures.pictures;
    if (figures.pictures % std::max(1, frames / 4) == 0) figures.rssMb.push_back(bench::statusMb("VmRSS"));
  });
  const std::string frame = "AAAA" + picture + "BBBB";
  const double start = bench::nowMs();
  std::thread sender(sendFrames, server.listeningPort(), std::cref(frame), frames, std::cref(handled));
  while (figures.pictures < frames) {
    QCoreApplication::processEvents();
    if (bench::nowMs() - start > 120000) break;
    QThread::usleep(50);
  }
  figures.wallMs = bench::nowMs() - start;
  sender.join();
  return figures;
}

void print(const char* title, const RunFigures& f, double megabytes) {
  const double receiveMs = f.wallMs - f.handlerMs;
  std::printf("%s\n", title);
  std::printf("  pictures completed     %d\n", f.pictures);
  std::printf("  wall time              %.1f ms (%.0f MB/s end to end)\n", f.wallMs, megabytes / (f.wallMs / 1000));
  std::printf("  in the search handler  %.1f ms\n", f.handlerMs);
  std::printf("  receive path           %.1f ms = %.0f MB/s\n", receiveMs, megabytes / (receiveMs / 1000));
  std::printf("  RSS after each quarter");
  for (double mb : f.rssMb) std::printf("  %.1f MB", mb);
  std::printf("\n");
}

// The search queue under a burst of pictures: see the header.
void searchQueueFigures(MainWindow& window, WorkflowContext& context, standin::VisionStandIn& service, int count) {
  std::map<std::string, int> indexOf;  // base64 of a picture -> its place in the burst
  std::vector<std::string> pictures;
  for (int i = 0; i < count; ++i) {
    pictures.push_back(noisyPhoto(300, quint32(100 + i)));
    indexOf[base64Encode(pictures.back())] = i;
  }
  std::mutex searchedMutex;
  std::vector<int> searched;
  service.setRule(standin::Endpoint::Search, [&](const standin::Request& request) {
    const int index = indexOf.at(request.json()["image"].text());
    {
      std::lock_guard lock(searchedMutex);
      searched.push_back(index);
    }
    service.clearRequests();
    return standin::Reply::json(R"({"error_code":0,"result":{"face_token":"t","user_list":[{"group_id":"w",)"
                                R"("user_id":")" +
                                std::to_string(index) + R"(","user_info":"","score":90}]}})")
        .after(std::chrono::seconds(1));
  });
  installRecognitionPages(context);
  window.pictureReceiver->setPort(0);
  if (!testing::listenAndWait(*window.pictureReceiver, QHostAddress(QHostAddress::LocalHost))) std::exit(1);
  std::vector<int> shown;
  for (HandlerLane* lane : window.findChildren<HandlerLane*>())
    QObject::connect(lane, &HandlerLane::freed, [&] { shown.push_back(window.searchUserId->text().toInt()); });

  bench::TickGapMonitor ticks;
  const double rssBefore = bench::statusMb("VmRSS");
  double rssPeak = rssBefore;
  std::thread sender([&] {
    for (const std::string& picture : pictures) {
      velmora::testing::Sender connection(window.pictureReceiver->listeningPort());
      connection.send("AAAA" + picture + "BBBB");
    }
  });
  const double start = bench::nowMs();
  ticks.start();
  const auto busy = [&] {
    for (const HandlerLane* lane : window.findChildren<HandlerLane*>())
      if (lane->busy()) return true;
    return false;  // once the last picture is shown, none waits: it came last
  };
  // Until the last picture's result is shown (or a minute passed).
  while ((shown.empty() || shown.back() != count - 1 || busy()) && bench::nowMs() - start < 60000) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    rssPeak = std::max(rssPeak, bench::statusMb("VmRSS"));
  }
  ticks.stop();
  sender.join();

  const auto list = [](const std::vector<int>& order) {
    std::string text;
    for (int index : order) text += std::to_string(index) + " ";
    return text;
  };
  std::printf("search queue: %d pictures of about %zu bytes sent at once, each search answered after 1 s\n", count,
              pictures[0].size());
  std::printf("  searched in order      %s\n", list(searched).c_str());
  std::printf("  results shown in order %s\n", list(shown).c_str());
  std::printf("  status line            %s\n", window.标签_状态->text().toUtf8().constData());
  std::printf("  wall time              %.1f s\n", (bench::nowMs() - start) / 1000);
  std::printf("  longest GUI stall      %.1f ms (timer of 1 ms)\n", ticks.largestGapMs());
  std::printf("  RSS before %.1f MB, peak during %.1f MB, after %.1f MB\n", rssBefore, rssPeak,
              bench::statusMb("VmRSS"));
}

// ---- floods of a hostile peer ------------------------------------------------

// The senders of a flood, run in a child process of the benchmark (see
// main), so that they do not share this process with the GUI thread.
int sendFlood(const std::string& kind, quint16 port) {
  // A peer on the network sends with a machine of its own; here the senders
  // take only the cores nothing else wants, so that they stand for that
  // peer rather than for a second program competing with the GUI thread.
  ::setpriority(PRIO_PROCESS, 0, 19);
  if (kind == "empty") {
    // 3000 connections, each sending one empty frame and leaving at once.
    for (int i = 0; i < 3000; ++i) {
      velmora::testing::Sender sender(port);
      sender.send("AAAABBBB");
    }
    return 0;
  }
  // 200 frames of 15.9 MB without an end marker, 16 connections at a time;
  // each sender holds its connection until the receiver closes it.
  constexpr int kFrames = 200, kThreads = 16;
  const std::string unfinished = "AAAA" + std::string(15'900'000, 'u');
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread)
    threads.emplace_back([&, thread] {
      for (int i = thread; i < kFrames; i += kThreads) {
        velmora::testing::Sender sender(port);
        if (sender.connected() && sender.send(unfinished)) sender.bytesBack(20000);
      }
    });
  for (auto& thread : threads) thread.join();
  return 0;
}

// The GUI thread at one tick, or between two: wall time, its own CPU time,
// its time waiting for a core (/proc/thread-self/schedstat), the times it
// went to sleep (voluntary context switches), and the time the machine's
// virtual cores were taken by the host (steal in /proc/stat, all cores,
// 10 ms steps).
struct TickTimes {
  double wallMs = 0;
  double cpuMs = 0;
  double waitMs = 0;
  long sleeps = 0;
  double stealMs = 0;

  TickTimes operator-(const TickTimes& earlier) const {
    return {wallMs - earlier.wallMs, cpuMs - earlier.cpuMs, waitMs - earlier.waitMs, sleeps - earlier.sleeps,
            stealMs - earlier.stealMs};
  }
};

TickTimes tickTimes() {
  timespec cpu{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
  std::ifstream schedstat("/proc/thread-self/schedstat");
  double running = 0, waiting = 0;
  schedstat >> running >> waiting;
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  std::ifstream stat("/proc/stat");
  std::string name;
  double field[8] = {};
  stat >> name;
  for (double& value : field) stat >> value;
  return {bench::nowMs(), cpu.tv_sec * 1e3 + cpu.tv_nsec / 1e6, waiting / 1e6, usage.ru_nvcsw,
          field[7] * 1000.0 / double(sysconf(_SC_CLK_TCK))};
}

struct FloodFigures {
  int refused = 0;
  int turnedAway = 0;
  double largestStallMs = 0;
  double largestWorkMs = 0;
  double largestWaitMs = 0;
  TickTimes largestGap;  // between the two ticks furthest apart
  double wallMs = 0;
};

// Ticks every millisecond like TickGapMonitor, but splits the time between
// two ticks: the GUI thread's own CPU time (the work it did in one go), the
// time it waited for a core on a busy machine, and what the largest gap was
// made of.
class TickWorkMonitor : public QObject {
 public:
  TickWorkMonitor() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      const TickTimes now = tickTimes();
      const TickTimes gap = now - last_;
      largestCpuMs_ = std::max(largestCpuMs_, gap.cpuMs);
      largestWaitMs_ = std::max(largestWaitMs_, gap.waitMs);
      if (gap.wallMs > largestGap_.wallMs) largestGap_ = gap;
      last_ = now;
    });
  }
  void start() {
    last_ = tickTimes();
    timer_.start();
  }
  void stop() { timer_.stop(); }
  double largestCpuMs() const { return largestCpuMs_; }
  double largestWaitMs() const { return largestWaitMs_; }
  const TickTimes& largestGap() const { return largestGap_; }

 private:
  QTimer timer_;
  TickTimes last_;
  double largestCpuMs_ = 0;
  double largestWaitMs_ = 0;
  TickTimes largestGap_;
};

std::string loadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Runs the GUI thread's event loop while a child process sends the flood of
// the kind given and until the receiver has closed every connection, with
// the tick monitors on; the counts come from the receiver's and the
// server's signals.
FloodFigures runFlood(ServerControl& server, PictureReceiver& receiver, const char* kind) {
  FloodFigures figures;
  QObject counting;
  testing::ServerWatch watch(server);
  QObject::connect(&receiver, &PictureReceiver::frameRefused, &counting, [&] { ++figures.refused; });
  QObject::connect(&server, &ServerControl::connectionTurnedAway, &counting, [&] { ++figures.turnedAway; });
  bench::TickGapMonitor monitor;
  TickWorkMonitor work;
  QProcess senders;
  senders.setProcessChannelMode(QProcess::ForwardedChannels);
  const double start = bench::nowMs();
  monitor.start();
  work.start();
  senders.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("flood-sender"), QString::fromLatin1(kind), QString::number(server.listeningPort())});
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (senders.state() == QProcess::NotRunning && watch.connectionCount() == 0) loop.quit();
  });
  poll.start(20);
  loop.exec();
  monitor.stop();
  work.stop();
  figures.wallMs = bench::nowMs() - start;
  figures.largestStallMs = monitor.largestGapMs();
  figures.largestWorkMs = work.largestCpuMs();
  figures.largestWaitMs = work.largestWaitMs();
  figures.largestGap = work.largestGap();
  return figures;
}

void printFlood(const char* title, const FloodFigures& f, double idleMb) {
  std::printf("%s\n", title);
  std::printf("  wall time                    %.0f ms\n", f.wallMs);
  std::printf("  frames refused               %d\n", f.refused);
  std::printf("  connections turned away      %d\n", f.turnedAway);
  std::printf("  largest GUI stall            %.1f ms (wall time between two ticks)\n", f.largestStallMs);
  std::printf("  largest GUI work in one go   %.1f ms (GUI thread CPU time between two ticks)\n", f.largestWorkMs);
  std::printf("  largest wait for a core      %.1f ms (GUI thread runnable, not running, between two ticks)\n",
              f.largestWaitMs);
  const TickTimes& gap = f.largestGap;
  std::printf(
      "  the largest gap              %.1f ms: %.1f ms CPU, %.1f ms waiting for a core, %ld sleeps;"
      " machine steal meanwhile %.0f ms\n",
      gap.wallMs, gap.cpuMs, gap.waitMs, gap.sleeps, gap.stealMs);
  std::printf("  memory above idle (VmHWM)    %.1f MB\n", bench::statusMb("VmHWM") - idleMb);
  std::printf("  load average after           %s\n", loadAverage().c_str());
}

int floodFigures(WorkflowContext& context, const testing::ScriptedPrompts& prompts) {
  ServerControl& server = *context.window.pictureReceiver;
  installRecognitionPages(context);
  if (!testing::listenAndWait(server, QHostAddress(QHostAddress::LocalHost))) {
    server.setPort(0);
    if (!testing::listenAndWait(server, QHostAddress(QHostAddress::LocalHost))) return 1;
  }
  auto* receiver = server.findChild<PictureReceiver*>();
  QCoreApplication::processEvents();
  const double idleMb = bench::statusMb("VmRSS");
  std::printf("receiver on 127.0.0.1:%u; RSS idle %.1f MB; load average %s; senders in a child process\n",
              server.listeningPort(), idleMb, loadAverage().c_str());
  printFlood("3000 empty frames, one connection each:", runFlood(server, *receiver, "empty"), idleMb);
  printFlood("200 unfinished frames of 15.9 MB, 16 senders:", runFlood(server, *receiver, "unfinished"), idleMb);
  std::printf("message boxes opened: %zu; program still up: %s\n", prompts.messages.size(),
              server.isListening() ? "yes" : "no");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "flood-sender") return sendFlood(argv[2], quint16(std::atoi(argv[3])));
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const bool flood = argc > 1 && std::string(argv[1]) == "flood";
  const int frames = argc > 1 && !flood ? std::max(1, std::atoi(argv[1])) : 100;
  const int searches = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;

  standin::VisionStandIn service;
  service.start();
  MainWindow window;
  ProgramState state;
  testing::ScriptedPrompts prompts;
  state.visionClient = std::make_unique<VisionClient>([] { return ApiKeys{"k", "s"}; }, service.host());
  state.visionClient->requestToken();
  state.requests = std::make_unique<RequestPool>(*state.visionClient, concurrentRequestLimit());
  WorkflowContext context{window, state, prompts};
  if (flood) return floodFigures(context, prompts);

  const std::string picture = noisyPhoto();
  const double megabytes = frames * double(picture.size() + 8) / 1e6;
  std::printf("%d frames of %zu bytes (%.1f MB in all), one connection each, over 127.0.0.1\n", frames,
              picture.size() + 8, megabytes);
  std::printf("RSS before: %.1f MB\n", bench::statusMb("VmRSS"));

  print("framing only (picture dropped):", run(frames, picture, [](Bytes) { return 0.0; }), megabytes);
  print("receive only (picture into 图片框3):",
        run(frames, picture,
            [&](Bytes received) {
              window.searchPicture->setPicture(received);
              return 0.0;
            }),
        megabytes);

  searchQueueFigures(window, context, service, searches);
  return 0;
}
