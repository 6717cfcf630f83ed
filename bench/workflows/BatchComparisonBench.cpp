// A whole batch comparison against the stand-in on loopback (no pauses, as
// many pairs in flight as the machine has cores, as for the offline engine):
// FOLDERS folders of PICTURES photo-sized JPEGs, each pair answered after
// DELAY ms. Prints the total time, the time per folder, the longest gap
// between two ticks of a 10 ms timer of the GUI thread (how long the window
// stood still at worst) and the resident memory at the end.
//
//   workflows_batch_comparison_bench [FOLDERS [PICTURES [DELAY]]]   (default 1000 5 0)
//   workflows_batch_comparison_bench 10000 2 0    memory after 10,000 folders
//   workflows_batch_comparison_bench 10 3 2000    the window while each pair takes 2 s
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
#include <chrono>
#include <cstdio>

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

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const int folders = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int pictures = argc > 2 ? std::atoi(argv[2]) : 5;
  const int delayMs = argc > 3 ? std::atoi(argv[3]) : 0;

  QTemporaryDir scratch;
  // The batch's journal goes to the scratch folder, not the user's.
  qputenv("XDG_DATA_HOME", scratch.filePath(QStringLiteral("data")).toUtf8());
  std::vector<QByteArray> photos;
  for (int i = 0; i < 50; ++i) photos.push_back(photo(i));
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

  ProgramState state;
  state.visionClient = std::make_unique<VisionClient>([] { return ApiKeys{"key", "secret"}; }, service.host());
  state.visionClient->requestToken();
  state.requests = std::make_unique<RequestPool>(*state.visionClient, concurrentRequestLimit());
  testing::ScriptedPrompts prompts;
  WorkflowContext context{window, state, prompts};
  ComparisonPage* page = installComparisonPage(context);

  // The GUI thread's timer: the longest gap between two ticks.
  QElapsedTimer sinceTick;
  qint64 longestGapMs = 0;
  QTimer ticks;
  ticks.setInterval(10);
  QObject::connect(&ticks, &QTimer::timeout, [&] { longestGapMs = std::max(longestGapMs, sinceTick.restart()); });

  const double rssBefore = bench::statusMb("VmRSS");
  const double start = bench::nowMs();
  sinceTick.start();
  ticks.start();
  // The batch runs in callbacks; the bench's own loop runs until it ends.
  QEventLoop untilEnded;
  QObject::connect(&page->batch(), &BatchComparison::ended, &untilEnded, &QEventLoop::quit);
  page->batch().run();
  if (page->batch().isRunning()) untilEnded.exec();
  ticks.stop();
  const double totalMs = bench::nowMs() - start;

  std::printf("folders %d of %d pictures, each pair answered after %d ms, %d in flight\n", folders, pictures, delayMs,
              concurrentRequestLimit());
  std::printf("end status \"%s\", last row \"%s\"\n", window.标签_状态->text().toUtf8().constData(),
              cellText(window.超级列表框_目录, folders - 1, 1).toUtf8().constData());
  std::printf("total wall time:      %.1f s (%.2f ms per folder)\n", totalMs / 1000, totalMs / folders);
  std::printf("longest GUI stall:    %lld ms (timer of 10 ms)\n", static_cast<long long>(longestGapMs));
  std::printf("resident memory:      %.1f MB before the batch, %.1f MB at the end (peak %.1f MB)\n", rssBefore,
              bench::statusMb("VmRSS"), bench::statusMb("VmHWM"));
  return 0;
}
