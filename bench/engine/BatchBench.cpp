// A batch comparison of the desktop program against the offline engine on
// loopback: FOLDERS folders of 5 portraits (4 pairs each). The same pairs are
// first sent straight to the engine, as many at once as the batch may have in
// flight, to measure what the engine itself needs; then the program's batch
// runs over the folders. Prints both times and their ratio.
//
//   engine_batch_bench [FOLDERS]   (default 100)
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "app/MainWindow.h"
#include "app/ProgramState.h"
#include "app/toolkit/ReportList.h"
#include "engine/server/Engine.h"
#include "tests/engine/PortraitPictures.h"
#include "tests/support/ScriptedPrompts.h"
#include "vision/RequestPool.h"
#include "vision/VisionClient.h"
#include "workflows/ComparisonPage.h"
#include "workflows/WorkflowContext.h"

using namespace velmora;

namespace {

double nowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sends every pair (first picture against each further one) straight to the
// engine, inFlight at a time, and returns the wall time in ms.
double sendStraight(const VisionClient& client, const std::vector<std::vector<std::string>>& folders, int inFlight) {
  RequestPool pool(client, inFlight);
  std::mutex mutex;
  std::condition_variable done;
  std::size_t left = 0;
  for (const auto& pictures : folders) left += pictures.size() - 1;
  const double start = nowMs();
  for (const auto& pictures : folders) {
    for (std::size_t p = 1; p < pictures.size(); ++p) {
      pool.post([&, first = &pictures[0], second = &pictures[p]](VisionClient& worker, JsonDocument&) {
        worker.matchFaces(*first, *second);
        std::lock_guard lock(mutex);
        if (--left == 0) done.notify_one();
      });
    }
  }
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return left == 0; });
  return nowMs() - start;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const int folders = argc > 1 ? std::atoi(argv[1]) : 100;
  constexpr int kPictures = 5;
  // The batch's journal goes to the scratch folder, not the user's.
  QTemporaryDir scratch;
  qputenv("XDG_DATA_HOME", scratch.filePath(QStringLiteral("data")).toUtf8());

  Result<std::unique_ptr<engine::Engine>> opened = engine::Engine::open({scratch.filePath("engine").toStdString()});
  if (!opened || !opened.value()->start(0)) {
    std::fprintf(stderr, "engine did not start: %s\n", opened.error().c_str());
    return 1;
  }
  const std::unique_ptr<engine::Engine> engine = std::move(opened).value();
  const auto finder = engine::FaceFinder::load(VELMORA_SHAPE_MODEL_FILE);
  if (!finder) {
    std::fprintf(stderr, "%s\n", finder.error().c_str());
    return 1;
  }
  const std::vector<bench::Person> people = bench::demoPeople(finder.value());

  MainWindow window;
  // The threshold a fresh install against the engine starts with.
  window.组合框_阈值->setEditText(QStringLiteral("80"));
  // The pairs sent straight have bytes of their own, so the engine's cache
  // of embeddings gives the batch nothing.
  std::vector<std::vector<std::string>> straight(static_cast<std::size_t>(folders),
                                                 std::vector<std::string>(kPictures));
  for (int f = 0; f < folders; ++f) {
    const QString folder = scratch.filePath(QStringLiteral("person%1").arg(f));
    QDir().mkpath(folder);
    const bench::Person& person = people[std::size_t(f) % people.size()];
    for (int p = 0; p < kPictures; ++p) {
      QFile file(folder + QStringLiteral("/%1.jpg").arg(p));
      file.open(QIODevice::WriteOnly);
      const std::string picture = bench::portrait(person, p);
      const std::string bytes = bench::withTail(picture, f);  // every file its own bytes
      file.write(bytes.data(), qint64(bytes.size()));
      straight[std::size_t(f)][std::size_t(p)] = bench::withTail(picture, folders + f);
    }
    appendRow(window.超级列表框_目录, folder);
  }

  const engine::EngineKeys keys = engine->keys();
  ProgramState state;
  state.visionClient = std::make_unique<VisionClient>(
      [keys] {
        return ApiKeys{keys.apiKey, keys.secretKey};
      },
      engine->host());
  state.visionClient->requestToken();
  const int inFlight = concurrentRequestLimit();
  state.requests = std::make_unique<RequestPool>(*state.visionClient, inFlight);
  testing::ScriptedPrompts prompts;
  WorkflowContext context{window, state, prompts};
  ComparisonPage* page = installComparisonPage(context);

  const double straightMs = sendStraight(*state.visionClient, straight, inFlight);

  const engine::EngineStatistics before = engine->statistics();
  const double start = nowMs();
  // The batch runs in callbacks; the bench's own loop runs until it ends.
  QEventLoop untilEnded;
  QObject::connect(&page->batch(), &BatchComparison::ended, &untilEnded, &QEventLoop::quit);
  page->batch().run();
  if (page->batch().isRunning()) untilEnded.exec();
  const double totalMs = nowMs() - start;
  const engine::EngineStatistics after = engine->statistics();

  const double pairs = double(after.requests - before.requests);
  const double engineMs = after.busyMs - before.busyMs;
  int passed = 0, failed = 0;
  for (int f = 0; f < folders; ++f) {
    passed += cellText(window.超级列表框_目录, f, 1) == QStringLiteral("同一人");
    if (cellText(window.超级列表框_目录, f, 1) == QStringLiteral("非同一人")) {
      ++failed;
      std::printf("not the same person: folder %d (person %zu), score %s at picture %s\n", f,
                  std::size_t(f) % people.size(), cellText(window.超级列表框_目录, f, 2).toUtf8().constData(),
                  cellText(window.超级列表框_目录, f, 3).toUtf8().constData());
    }
  }
  std::printf("folders %d (%zu people), pairs compared %.0f, same person %d, not the same person %d\n", folders,
              people.size(), pairs, passed, failed);
  std::printf("end status \"%s\"\n", window.标签_状态->text().toUtf8().constData());
  std::printf("pairs sent straight to the engine, %d in flight: %.1f s for %d pairs\n", inFlight, straightMs / 1000,
              folders * (kPictures - 1));
  std::printf("the program's batch:                         %.1f s (engine busy %.1f s, %.1f ms per pair)\n",
              totalMs / 1000, engineMs / 1000, totalMs / pairs);
  std::printf("batch / straight:                            %.2f\n", totalMs / straightMs);
  return 0;
}
