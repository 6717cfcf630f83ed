// A whole batch comparison against the stand-in on loopback (no pauses, as
// many pairs in flight as the pacing of a service on this machine allows, as
// for the offline engine): FOLDERS folders of PICTURES JPEGs, each pair
// answered after DELAY ms; the pictures are photo-sized (about 40 KB), or
// scans of MB megabytes when MB is given. The stand-in runs in a child
// process, so that the memory printed is the batch's own. Prints the total
// time, the time per folder, the largest gap between two ticks of a 1 ms
// timer of the GUI thread (how long the window stood still at worst; the
// batch's journal, written with its checkpoint every half second, is part of
// the run) and the resident memory, at the end and at its peak.
//
//   workflows_batch_comparison_bench [FOLDERS [PICTURES [DELAY [MB]]]]   (default 1000 5 0 0)
//   workflows_batch_comparison_bench 10000 2 0    GUI stall and memory over 10,000 folders
//   workflows_batch_comparison_bench 10 3 2000    the window while each pair takes 2 s
//   workflows_batch_comparison_bench 40 3 0 20    memory over folders of 20 MB scans
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/prctl.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include "BenchSupport.h"
#include "app/MainWindow.h"
#include "app/ProgramState.h"
#include "app/toolkit/ReportList.h"
#include "tests/support/ScriptedPrompts.h"
#include "tools/standin/VisionStandIn.h"
#include "vision/RequestPool.h"
#include "vision/VisionClient.h"
#include "workflows/ComparisonPage.h"
#include "workflows/WorkflowContext.h"

using namespace velmora;

namespace {

// A photo-sized JPEG (about 40 KB) that differs for every seed.
QByteArray photo(int seed) {
  QImage image(240, 320, QImage::Format_RGB32);
  QRandomGenerator random(seed);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, random.generate() | 0xFF000000u);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 60);
  return bytes;
}

// A scan of megabytes MB: a photo followed by filler, still a JPEG by its
// first bytes and its name.
QByteArray scan(const QByteArray& photo, int megabytes, int seed) {
  QByteArray bytes = photo;
  bytes.reserve(qsizetype(megabytes) << 20);
  QRandomGenerator random(seed);
  while (bytes.size() < (qsizetype(megabytes) << 20)) bytes.append(char(random.generate()));
  return bytes;
}

// Starts the stand-in in a child process that ends with this one; its host.
std::string startStandIn(int delayMs) {
  int ends[2];
  if (::pipe(ends) != 0) return {};
  if (::fork() == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::close(ends[0]);
    standin::VisionStandIn service;
    service.start();
    const std::string answer =
        R"({"error_code":0,"error_msg":"SUCCESS","log_id":1,"timestamp":1,"cached":0,"result":{"score":95.5,)"
        R"("face_list":[{"face_token":"a"},{"face_token":"b"}]}})";
    service.setRule(standin::Endpoint::Match, [&](const standin::Request&) -> std::optional<standin::Reply> {
      standin::Reply reply = standin::Reply::json(answer);
      reply.delay = std::chrono::milliseconds(delayMs);
      service.clearRequests();  // the stand-in's record of requests would otherwise grow with the batch
      return reply;
    });
    const std::string host = service.host() + "\n";
    if (::write(ends[1], host.data(), host.size()) != ssize_t(host.size())) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(ends[1]);
  std::string host;
  char c;
  while (::read(ends[0], &c, 1) == 1 && c != '\n') host += c;
  ::close(ends[0]);
  return host;
}

}  // namespace

int main(int argc, char** argv) {
  const int folders = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int pictures = argc > 2 ? std::atoi(argv[2]) : 5;
  const int delayMs = argc > 3 ? std::atoi(argv[3]) : 0;
  const int scanMb = argc > 4 ? std::atoi(argv[4]) : 0;
  // Before any thread of this process starts.
  const std::string host = startStandIn(delayMs);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);

  QTemporaryDir scratch;
  // The batch's journal goes to the scratch folder, not the user's.
  qputenv("XDG_DATA_HOME", scratch.filePath(QStringLiteral("data")).toUtf8());
  std::vector<QByteArray> photos;
  for (int i = 0; i < (scanMb > 0 ? 6 : 50); ++i)
    photos.push_back(scanMb > 0 ? scan(photo(i), scanMb, i) : photo(i));
  MainWindow window;
  for (int f = 0; f < folders; ++f) {
    const QString folder = scratch.filePath(QStringLiteral("person%1").arg(f));
    QDir().mkpath(folder);
    for (int p = 0; p < pictures; ++p) {
      QFile file(folder + QStringLiteral("/%1.jpg").arg(p));
      file.open(QIODevice::WriteOnly);
      file.write(photos[std::size_t(f * pictures + p) % photos.size()]);
    }
    appendRow(window.超级列表框_目录, folder);
  }

  photos.clear();  // the files hold them now
  photos.shrink_to_fit();

  ProgramState state;
  state.visionClient = std::make_unique<VisionClient>([] { return ApiKeys{"key", "secret"}; }, host);
  state.visionClient->requestToken();
  state.requests = std::make_unique<RequestPool>(*state.visionClient, concurrentRequestLimit());
  testing::ScriptedPrompts prompts;
  WorkflowContext context{window, state, prompts};
  ComparisonPage* page = installComparisonPage(context);

  // The GUI thread's 1 ms timer: the largest gap between two ticks.
  bench::TickGapMonitor ticks;

  const double rssBefore = bench::statusMb("VmRSS");
  const double start = bench::nowMs();
  ticks.start();
  // The batch runs in callbacks; the bench's own loop runs until it ends.
  QEventLoop untilEnded;
  QObject::connect(&page->batch(), &BatchComparison::ended, &untilEnded, &QEventLoop::quit);
  page->batch().run();
  if (page->batch().isRunning()) untilEnded.exec();
  ticks.stop();
  const double totalMs = bench::nowMs() - start;

  std::printf("folders %d of %d pictures (%s), each pair answered after %d ms, %d in flight at most\n", folders,
              pictures, scanMb > 0 ? (std::to_string(scanMb) + " MB scans").c_str() : "40 KB photos", delayMs,
              concurrentRequestLimit() + 1);
  std::printf("end status \"%s\", last row \"%s\"\n", window.标签_状态->text().toUtf8().constData(),
              cellText(window.超级列表框_目录, folders - 1, 1).toUtf8().constData());
  std::printf("total wall time:      %.1f s (%.2f ms per folder)\n", totalMs / 1000, totalMs / folders);
  std::printf("longest GUI stall:    %.1f ms (timer of 1 ms)\n", ticks.largestGapMs());
  std::printf("stalls over 16 ms:    %zu", ticks.longGaps().size());
  for (std::size_t i = 0; i < ticks.longGaps().size() && i < 12; ++i)
    std::printf("%s%.0f ms at %.1f s", i ? ", " : " (", ticks.longGaps()[i].lengthMs, ticks.longGaps()[i].atMs / 1000);
  std::printf("%s\n", ticks.longGaps().empty() ? "" : ")");
  std::printf("resident memory:      %.1f MB before the batch, %.1f MB at the end (peak %.1f MB)\n", rssBefore,
              bench::statusMb("VmRSS"), bench::statusMb("VmHWM"));
  return 0;
}
