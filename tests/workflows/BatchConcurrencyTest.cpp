// The batch as a long-running job: answers taken in pair order while several
// pairs are in flight (and no more held than that), stop and resume, other
// workflows during a batch, and its journal: restored after its program was
// killed but never while it runs, set aside when unreadable, kept when a
// verdict cannot be stored, and without old verdicts when every row is judged
// again.
#include <QAbstractItemModel>
#include <QCloseEvent>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <csignal>

#include "ComparisonFixture.h"
#include "app/toolkit/ServerControl.h"
#include "tests/support/LoopbackSender.h"
#include "tests/support/ServerWatch.h"
#include "tests/support/PatchFile.h"
#include "vision/RequestLimits.h"
#include "workflows/BatchComparison.h"
#include "workflows/BatchJournal.h"
#include "workflows/BatchRestore.h"
#include "workflows/FaceMatch.h"
#include "workflows/FolderWalk.h"
#include "workflows/RecognitionPages.h"

namespace velmora::testing {
namespace {

const char* const kChildVariable = "VELMORA_BATCH_CHILD";

Reply after(Reply reply, int ms) {
  reply.delay = std::chrono::milliseconds(ms);
  return reply;
}

Reply matchWithTokens(double score, const std::string& tokenA, const std::string& tokenB) {
  return Reply::json(R"({"error_code":0,"result":{"score":)" + std::to_string(score) +
                     R"(,"face_list":[{"face_token":")" + tokenA + R"("},{"face_token":")" + tokenB + R"("}]}})");
}

class BatchConcurrencyTest : public ComparisonTest {
 protected:
  void runBatch() {
    window.对比人脸->click();
    ASSERT_TRUE(waitForBatch()) << "the batch never ended";
  }
  void setPacing(BatchPacing pacing) { page->batch().setPacing(pacing); }

  // A restored list that was not gone on with keeps its journal: no test
  // leaves one for the next.
  void TearDown() override {
    for (const BatchJournal::Left& left : BatchJournal::findLeft(page->batch().journalFolder()))
      BatchJournal::discard(left.path);
    for (const QString& name :
         QDir(page->batch().journalFolder()).entryList({QStringLiteral("*.sqlite")}, QDir::Files))
      BatchJournal::discard(QDir(page->batch().journalFolder()).filePath(name));
    ComparisonTest::TearDown();
  }

  // Runs events until the journal of the batch that ended has been closed by
  // its writer and let go, as the end of its program would let it go.
  bool waitForJournalLetGo() {
    return waitUntil([this] { return !BatchJournal::findLeft(page->batch().journalFolder()).empty(); }, 10000);
  }
};

TEST_F(BatchConcurrencyTest, AnswersInFlightAreTakenInPairOrder) {
  struct Case {
    const char* name;
    Reply pair2;
    Reply pair3;
    QStringList verdict;  // 是否同一人, 相似度, 索引
  };
  const Reply noFace = Reply::error(222202, "pic not has face");
  const Case cases[] = {
      {"pair 2 fails after pair 3 answered",
       after(noFace, 300),
       matchReply(95),
       {QStringLiteral("识别失败，错误代码:222202"), QStringLiteral("-"), QStringLiteral("2")}},
      {"pair 3 below the threshold while pair 2 is slow",
       after(matchReply(93), 300),
       matchReply(40),
       {QStringLiteral("非同一人"), QStringLiteral("40"), QStringLiteral("3")}},
      {"pair 2 below the threshold, pair 3 fails later",
       matchReply(50),
       after(noFace, 200),
       {QStringLiteral("非同一人"), QStringLiteral("50"), QStringLiteral("2")}},
      {"all match, answered out of order",
       after(matchReply(97), 300),
       matchReply(91),
       {QStringLiteral("同一人"), QStringLiteral("91"), QStringLiteral("3")}},
  };
  setPacing(BatchPacing{0, 0, 3});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    deleteAllRows(window.超级列表框_目录);
    const QString judged = makeFolder(QStringLiteral("judged%1").arg(pictureSeed), 3);
    const QString next = makeFolder(QStringLiteral("next%1").arg(pictureSeed), 2);
    answerFor(filesOf(judged)[1], c.pair2);
    answerFor(filesOf(judged)[2], c.pair3);
    addFolderRow(judged);
    addFolderRow(next);

    runBatch();

    EXPECT_EQ(row(0).mid(1), c.verdict);
    EXPECT_EQ(row(1).mid(1), (QStringList{QStringLiteral("同一人"), QStringLiteral("95"), QStringLiteral("2")}));
    EXPECT_EQ(window.标签_状态->text(), kComparisonFinished);
  }
}

TEST_F(BatchConcurrencyTest, AListEndingInFoldersWithoutPairsStillFinishes) {
  for (const BatchPacing& pacing : {BatchPacing{}, BatchPacing{0, 0, 3}}) {
    SCOPED_TRACE(pacing.pairsInFlight);
    deleteAllRows(window.超级列表框_目录);
    setPacing(pacing);
    addFolderRow(makeFolder(QStringLiteral("two%1").arg(pictureSeed), 2));
    addFolderRow(makeFolder(QStringLiteral("one%1").arg(pictureSeed), 1));
    addFolderRow(makeFolder(QStringLiteral("none%1").arg(pictureSeed), 0));
    addFolderRow(scratch.filePath(QStringLiteral("vanished")));

    runBatch();

    EXPECT_EQ(row(0)[1], QStringLiteral("同一人"));
    EXPECT_EQ(row(1)[1], QStringLiteral("图片不足"));
    EXPECT_EQ(row(2)[1], QStringLiteral("图片不足"));
    EXPECT_EQ(row(3)[1], QStringLiteral("识别失败：图片1无图片"));
    EXPECT_EQ(window.标签_状态->text(), kComparisonFinished);
    EXPECT_TRUE(window.标签_进度->text().startsWith(QStringLiteral("已对比 4/4 个目录，")));
  }
}

TEST_F(BatchConcurrencyTest, AnswersWaitingForASlowPairAreBounded) {
  // Two pairs at a time; pair 2 takes long, the others answer at once. Pairs
  // 3 and 4 are sent and answered, then wait for pair 2: no further pair goes
  // out until pair 2 is in, so no more than four pairs are held.
  setPacing(BatchPacing{0, 0, 2});
  const QString folder = makeFolder(QStringLiteral("slow"), 6);
  const QStringList files = filesOf(folder);
  answerFor(files[1], after(matchReply(95), 600));
  for (int i = 2; i < files.size(); ++i) answerFor(files[i], matchReply(95));
  addFolderRow(folder);
  std::size_t sentWhilePair2Waits = 0;
  QTimer::singleShot(400, &window, [&] { sentWhilePair2Waits = service.requests(Endpoint::Match).size(); });

  runBatch();

  EXPECT_LE(sentWhilePair2Waits, 3u) << "pair 2 in flight, pairs 3 and 4 waiting";
  EXPECT_EQ(row(0).mid(1), (QStringList{QStringLiteral("同一人"), QStringLiteral("95"), QStringLiteral("6")}));
}

TEST_F(BatchConcurrencyTest, AStopWhileAPairIsInFlightKeepsItsAnswer) {
  setPacing(BatchPacing{0, 0, 1});
  const QString first = makeFolder(QStringLiteral("a"), 2);
  answerFor(filesOf(first)[1], after(matchReply(92), 400));
  addFolderRow(first);
  addFolderRow(makeFolder(QStringLiteral("b"), 2));
  QTimer::singleShot(150, &window, [this] { window.对比人脸->click(); });

  runBatch();

  EXPECT_EQ(row(0).mid(1), (QStringList{QStringLiteral("同一人"), QStringLiteral("92"), QStringLiteral("2")}));
  EXPECT_EQ(row(1)[1], QString());
  EXPECT_EQ(service.requests(Endpoint::Match).size(), 1u);
  EXPECT_EQ(window.标签_状态->text(), QStringLiteral("对比已停止：本次共对比了 1 个目录。"));
}

TEST_F(BatchConcurrencyTest, AListWithSomeVerdictsAsksWhichRowsToJudge) {
  struct Case {
    int answer;
    std::size_t requests;
    QString firstVerdict;
  };
  const Case cases[] = {
      {0, 1, QStringLiteral("earlier")},  // go on with the rows without a verdict
      {1, 2, QStringLiteral("同一人")},   // judge every row again
      {2, 0, QStringLiteral("earlier")},  // cancel
      {-1, 0, QStringLiteral("earlier")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    deleteAllRows(window.超级列表框_目录);
    service.clearRequests();
    prompts.questions.clear();
    const int judged = addFolderRow(makeFolder(QStringLiteral("judged%1").arg(pictureSeed), 2));
    setCellText(window.超级列表框_目录, judged, 1, QStringLiteral("earlier"));
    addFolderRow(makeFolder(QStringLiteral("open%1").arg(pictureSeed), 2));
    prompts.answerChoice(c.answer);

    runBatch();

    ASSERT_EQ(prompts.questions.size(), 1u);
    EXPECT_EQ(service.requests(Endpoint::Match).size(), c.requests);
    EXPECT_EQ(row(0)[1], c.firstVerdict);
  }
}

// A sender of another program on the picture port: one frame, then the
// connection is closed.
bool sendPicture(quint16 port, const std::string& frame) {
  Sender sender(port);
  return sender.connected() && sender.send(frame);
}

// The pairwise comparison shows its result in the batch's labels: its click
// is refused while the batch runs. The search of a received picture has
// labels of its own and runs beside the batch.
TEST_F(BatchConcurrencyTest, APairwiseClickAndAReceivedPictureDuringAPauseLeaveTheBatchItsAnswers) {
  installRecognitionPages(context);
  window.pictureReceiver->setPort(0);
  ASSERT_TRUE(listenAndWait(*window.pictureReceiver, QHostAddress(QHostAddress::LocalHost)));
  service.setRule(Endpoint::Search, [](const standin::Request&) {
    return Reply::json(R"({"error_code":0,"result":{"face_token":"t","user_list":)"
                       R"([{"group_id":"w","user_id":"remote","user_info":"","score":88.5}]}})");
  });
  const QString folder = makeFolder(QStringLiteral("a"), 3);
  answerFor(filesOf(folder)[1], matchWithTokens(93, "pair2-a", "pair2-b"));
  answerFor(filesOf(folder)[2], matchWithTokens(91, "pair3-a", "pair3-b"));
  addFolderRow(folder);
  // In the pause after pair 2's verdict: a click on "下图单独对比" and a picture
  // arriving on the port, each with a request and a reply of its own.
  int changes = 0;
  QString statusAfterClick;
  QString tokenWhenPair3Arrives;
  QObject::connect(window.超级列表框_目录->model(), &QAbstractItemModel::dataChanged, &window,
                   [&](const QModelIndex& cell, const QModelIndex&, const QList<int>& roles) {
                     // Verdict texts only: a folder's hover text is written before its verdict.
                     if (cell.column() == 1 && roles.contains(Qt::DisplayRole) && ++changes == 1) {
                       QTimer::singleShot(0, &window, [&] {
                         window.按钮_单独对比->click();
                         statusAfterClick = window.标签_状态->text();
                         ASSERT_TRUE(sendPicture(window.pictureReceiver->listeningPort(),
                                                 "AAAA" + std::string(readFile(filesOf(folder)[0])) + "BBBB"));
                         ASSERT_TRUE(waitUntil([&] { return !service.requests(Endpoint::Search).empty(); }));
                         pumpEvents();
                       });
                     }
                     // Pair 3's verdict is being written: the labels still show pair 2.
                     if (row(0)[2] == QStringLiteral("91") && tokenWhenPair3Arrives.isEmpty())
                       tokenWhenPair3Arrives = window.firstFaceToken->text();
                   });

  runBatch();
  ASSERT_TRUE(waitForHandlers());

  EXPECT_EQ(statusAfterClick, kLaneBusyText);
  EXPECT_EQ(service.requests(Endpoint::Match).size(), 2u) << "the batch's two, none of the click";
  EXPECT_EQ(row(0).mid(1), (QStringList{QStringLiteral("同一人"), QStringLiteral("91"), QStringLiteral("3")}));
  EXPECT_EQ(tokenWhenPair3Arrives, QStringLiteral("pair2-a"));
  EXPECT_EQ(window.firstFaceToken->text(), QStringLiteral("pair3-a"));
  EXPECT_EQ(window.searchUserId->text(), QStringLiteral("remote"));
  EXPECT_EQ(window.标签_状态->text(), kComparisonFinished);
}

// ---- A batch killed in the middle ------------------------------------------

// The child: judges every folder below its folder against a stand-in that
// answers the first four pairs after 100 ms and holds every later pair for a
// minute, so the parent always finds it in the middle of the batch when it
// kills it, however slow the machine. (With two pairs in flight, the fifth is
// sent only once three answers are in, well after the fourth.)
int runBatchChild(int argc, char** argv) {
  QApplication application(argc, argv);
  standin::VisionStandIn service;
  if (!service.start()) return 2;
  static std::atomic<int> answered{0};
  service.setRule(Endpoint::Match, [](const standin::Request&) {
    return std::optional(after(matchReply(95), ++answered <= 4 ? 100 : 60000));
  });
  MainWindow window;
  ProgramState state;
  ScriptedPrompts prompts;
  WorkflowContext context{window, state, prompts};
  state.visionClient = std::make_unique<VisionClient>([] { return ApiKeys{"key", "secret"}; }, service.host());
  if (state.visionClient->requestToken() != "1") return 3;
  state.requests = std::make_unique<RequestPool>(*state.visionClient, 2);
  ComparisonPage* page = installComparisonPage(context);
  page->batch().setPacing(BatchPacing{0, 0, 2});
  const QDir root(qEnvironmentVariable(kChildVariable));
  for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
    appendRow(window.超级列表框_目录, root.filePath(name));
  QObject::connect(&page->batch(), &BatchComparison::ended, &application, &QCoreApplication::quit);
  page->batch().run();
  return QApplication::exec();
}

TEST_F(BatchConcurrencyTest, ABatchKilledInTheMiddleIsRestoredAndContinued) {
  QTemporaryDir folders;
  QStringList paths;
  for (int i = 0; i < 8; ++i) {
    const QString path = folders.filePath(QStringLiteral("f%1").arg(i));
    QDir().mkpath(path);
    for (int p = 1; p <= 2; ++p) writeFile(path + QStringLiteral("/p%1.png").arg(p), pictureBytes(++pictureSeed));
    paths << path;
  }
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kChildVariable), folders.path());
  child.setProcessEnvironment(environment);
  child.start(QCoreApplication::applicationFilePath(), {});
  ASSERT_TRUE(child.waitForStarted());
  const QString journalFolder = page->batch().journalFolder();
  QString journal;
  const auto judgedInJournal = [&] {
    const QStringList found = QDir(journalFolder).entryList({QStringLiteral("*.sqlite")}, QDir::Files);
    journal = found.isEmpty() ? QString() : QDir(journalFolder).filePath(found[0]);
    return journal.isEmpty() ? 0 : countJudged(BatchJournal::readPending(journal).rows);
  };
  ASSERT_TRUE(waitUntil([&] { return judgedInJournal() >= 3; }, 20000));
  // The other program's batch runs: this window offers nothing and leaves it.
  offerBatchRestore(context, page->batch(), page->walk());
  EXPECT_TRUE(prompts.questions.empty());
  EXPECT_TRUE(messages().isEmpty());
  EXPECT_GE(judgedInJournal(), 3);
  child.kill();  // SIGKILL
  ASSERT_TRUE(child.waitForFinished());
  const std::vector<JournalRow> left = BatchJournal::readPending(journal).rows;
  ASSERT_EQ(left.size(), 8u);
  const int judgedBefore = judgedInJournal();
  ASSERT_LT(judgedBefore, 8) << "the child was killed before the end";

  service.clearRequests();
  prompts.answerChoice(0);  // restore
  prompts.answerChoice(0);  // and go on
  offerBatchRestore(context, page->batch(), page->walk());
  ASSERT_TRUE(waitForBatch());

  ASSERT_EQ(prompts.questions.size(), 2u);
  ASSERT_EQ(rowCount(window.超级列表框_目录), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(row(i)[0], paths[i]);
    EXPECT_EQ(row(i)[1], QStringLiteral("同一人")) << i;
  }
  EXPECT_EQ(service.requests(Endpoint::Match).size(), std::size_t(8 - judgedBefore));
  EXPECT_TRUE(waitUntil(
      [&] { return QDir(journalFolder).entryList({QStringLiteral("*.sqlite")}, QDir::Files).isEmpty(); }))
      << "the finished batch leaves nothing to restore";
}

// A batch left in the journal folder, as a killed program leaves it.
QString leaveBatch(const QString& path, const std::vector<JournalRow>& rows) {
  BatchJournal journal(path);
  EXPECT_EQ(journal.begin(rows), QString());
  return path;
}

TEST_F(BatchConcurrencyTest, DecliningTheRestoreDiscardsTheJournal) {
  const QString folder = page->batch().journalFolder();
  leaveBatch(BatchJournal::newPath(folder), {{QStringLiteral("/x"), {}, {}, {}}});
  prompts.answerChoice(1);
  offerBatchRestore(context, page->batch(), page->walk());
  EXPECT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(rowCount(window.超级列表框_目录), 0);
  EXPECT_TRUE(BatchJournal::findLeft(folder).empty());
}

TEST_F(BatchConcurrencyTest, AJournalThatCannotBeReadIsSetAsideAndTheNextIsOffered) {
  const QString folder = page->batch().journalFolder();
  const std::vector<JournalRow> rows{
      {QStringLiteral("/照片/甲"), QStringLiteral("同一人"), QStringLiteral("93"), QStringLiteral("2")},
      {QStringLiteral("/照片/乙"), {}, {}, {}}};
  const QString readable = leaveBatch(folder + QStringLiteral("/20260101-000000-000-1-0.sqlite"), rows);
  const QString newer = leaveBatch(folder + QStringLiteral("/20260102-000000-000-1-0.sqlite"), rows);
  const QString corrupt = leaveBatch(folder + QStringLiteral("/20260103-000000-000-1-0.sqlite"), rows);
  patchFile(newer, 60, QByteArray("\0\0\0\3", 4));  // the format version of the file header
  patchFile(corrupt, 4096, QByteArray(8192, '\xff'));
  const QByteArray corruptBytes = readFile(corrupt);

  prompts.answerChoice(0);  // restore the readable one
  prompts.answerChoice(1);  // but do not go on yet
  offerBatchRestore(context, page->batch(), page->walk());

  const QString note = QStringLiteral("\n该文件已改名为“%1.bad”保存，不会再提示。");
  EXPECT_EQ(
      messages(),
      (QStringList{
          QStringLiteral("无法恢复上次的批量对比记录“%1”：文件已损坏。").arg(corrupt) + note.arg(corrupt),
          QStringLiteral("无法恢复上次的批量对比记录“%1”：它由更新版本的程序写入。").arg(newer) + note.arg(newer)}));
  EXPECT_EQ(readFile(corrupt + QStringLiteral(".bad")), corruptBytes) << "set aside, not lost";
  EXPECT_TRUE(QFileInfo::exists(newer + QStringLiteral(".bad")));
  EXPECT_EQ(prompts.questions.size(), 2u);
  EXPECT_EQ(row(0), (QStringList{rows[0].folder, rows[0].verdict, rows[0].score, rows[0].position}));
  EXPECT_EQ(rowCount(window.超级列表框_目录), 2);

  prompts.messages.clear();
  prompts.questions.clear();
  offerBatchRestore(context, page->batch(), page->walk());
  EXPECT_TRUE(messages().isEmpty() && prompts.questions.empty()) << "nothing is offered twice";
}

TEST_F(BatchConcurrencyTest, AVerdictThatCannotBeStoredStopsTheBatchAndTheJournalKeepsWhatItHad) {
  for (int i = 0; i < 3; ++i) {
    const QString folder = makeFolder(QStringLiteral("full%1").arg(i), 2);
    answerFor(filesOf(folder)[1], matchReply(95));
    addFolderRow(folder);
  }
  // Once the second folder has its verdict on screen (the first is stored),
  // this process may write no more to any file, as on a full disk.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit unlimited{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
  auto full = std::make_shared<bool>(false);
  QObject::connect(window.超级列表框_目录->model(), &QAbstractItemModel::dataChanged, &window, [this, full] {
    if (*full || cellText(window.超级列表框_目录, 1, 1) != QStringLiteral("同一人")) return;
    *full = true;
    const rlimit none{1, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &none);
  });
  runBatch();
  ::setrlimit(RLIMIT_FSIZE, &unlimited);
  ASSERT_TRUE(*full);

  ASSERT_EQ(messages().size(), 1) << messages().join(u'|').toStdString();
  EXPECT_TRUE(messages()[0].startsWith(QStringLiteral("无法保存批量对比记录"))) << messages()[0].toStdString();
  EXPECT_EQ(row(2)[1], QString()) << "the batch stopped";
  const std::vector<BatchJournal::Left> left = BatchJournal::findLeft(page->batch().journalFolder());
  ASSERT_EQ(left.size(), 1u);
  const std::vector<JournalRow> kept = BatchJournal::readPending(left[0].path).rows;
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].verdict, QStringLiteral("同一人"));
  EXPECT_EQ(kept[2].verdict, QString());
  BatchJournal::discard(left[0].path);
}

TEST_F(BatchConcurrencyTest, ReJudgingEveryRowThenACrashRestoresOnlyThisBatchsVerdicts) {
  for (int i = 0; i < 3; ++i) {
    const QString folder = makeFolder(QStringLiteral("again%1").arg(i), 2);
    answerFor(filesOf(folder)[1], matchReply(95));
    const int row = addFolderRow(folder);
    for (int cell = 1; cell <= 3; ++cell) setCellText(window.超级列表框_目录, row, cell, QStringLiteral("earlier"));
  }
  // The program ends under the batch once the second folder has its verdict
  // (the first is then in the journal).
  auto ended = std::make_shared<bool>(false);
  QObject::connect(window.超级列表框_目录->model(), &QAbstractItemModel::dataChanged, &window, [this, ended] {
    if (*ended || cellText(window.超级列表框_目录, 1, 1) != QStringLiteral("同一人")) return;
    *ended = true;
    QTimer::singleShot(0, [this] { page->batch().endWithProgram(); });
  });
  runBatch();  // every row has a verdict: all are judged again, without a question
  ASSERT_TRUE(*ended);
  ASSERT_TRUE(prompts.questions.empty());
  ASSERT_TRUE(waitForJournalLetGo());

  // The next start.
  deleteAllRows(window.超级列表框_目录);
  BatchComparison restarted(context, page->batch().journalFolder());
  prompts.answerChoice(0);  // restore
  prompts.answerChoice(1);  // do not go on yet
  offerBatchRestore(context, restarted, page->walk());
  ASSERT_EQ(prompts.questions.size(), 2u) << "the rest is offered to go on with";
  EXPECT_TRUE(prompts.questions[0].text.contains(QStringLiteral("共有 3 个目录，其中 1 个已有对比结果")))
      << prompts.questions[0].text.toStdString();
  EXPECT_TRUE(prompts.questions[0].text.startsWith(QStringLiteral("上次的批量对比没有完成（程序意外退出）。")))
      << "the program ended without the user closing the window";
  EXPECT_EQ(row(0)[1], QStringLiteral("同一人"));
  for (int i = 1; i < 3; ++i) EXPECT_EQ(row(i).mid(1), (QStringList{QString(), QString(), QString()})) << i;
}

// Verdicts of folders that could not be compared are stored like any other
// and come back with the list.
TEST_F(BatchConcurrencyTest, FoldersThatCannotBeComparedAreRestoredWithTheirVerdicts) {
  const QString tooFew = makeFolder(QStringLiteral("one"), 1);
  const QString unreadable = makeFolder(QStringLiteral("unreadable"), 2);
  writeFile(filesOf(unreadable)[0], QByteArray());
  const QString longer = makeFolder(QStringLiteral("longer"), 3);
  for (const QString& folder : {tooFew, unreadable, longer}) addFolderRow(folder);
  // The program ends once the last folder's first pair has matched; its
  // verdict is not complete then.
  auto ended = std::make_shared<bool>(false);
  QObject::connect(window.超级列表框_目录->model(), &QAbstractItemModel::dataChanged, &window, [this, ended] {
    if (*ended || cellText(window.超级列表框_目录, 2, 1) != QStringLiteral("同一人")) return;
    *ended = true;
    QTimer::singleShot(0, [this] { page->batch().endWithProgram(); });
  });
  runBatch();
  ASSERT_TRUE(*ended);
  EXPECT_TRUE(messages().isEmpty()) << "no message box once the program ends";
  ASSERT_TRUE(waitForJournalLetGo());

  deleteAllRows(window.超级列表框_目录);
  BatchComparison restarted(context, page->batch().journalFolder());
  prompts.answerChoice(0);  // restore
  prompts.answerChoice(1);  // do not go on yet
  offerBatchRestore(context, restarted, page->walk());
  ASSERT_EQ(prompts.questions.size(), 2u);
  EXPECT_TRUE(prompts.questions[0].text.contains(QStringLiteral("共有 3 个目录，其中 2 个已有对比结果")))
      << prompts.questions[0].text.toStdString();
  EXPECT_EQ(row(0), (QStringList{tooFew, QStringLiteral("图片不足"), QStringLiteral("-"), QStringLiteral("-")}));
  EXPECT_EQ(row(1), (QStringList{unreadable, QStringLiteral("识别失败：图片1无图片"), QStringLiteral("-"),
                                 QStringLiteral("1")}));
  EXPECT_EQ(row(2), (QStringList{longer, {}, {}, {}}));
}

// A picture larger than a request may carry is refused before it is read:
// the folder gets a verdict that says so, and the batch goes on.
TEST_F(BatchConcurrencyTest, APictureTooLargeForARequestIsRefusedWithoutBeingRead) {
  const QString laterHuge = makeFolder(QStringLiteral("later-huge"), 3);
  const QString firstHuge = makeFolder(QStringLiteral("first-huge"), 2);
  const QString fine = makeFolder(QStringLiteral("fine"), 2);
  // Sparse files: 64 GB read whole would take the machine's memory; one byte
  // over the limit is refused as well.
  const auto growTo = [](const QString& path, qint64 size) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(size));
  };
  growTo(filesOf(laterHuge)[1], qint64{64} << 30);
  growTo(filesOf(firstHuge)[0], kMaxMatchPictureBytes + 1);
  for (const QString& folder : {laterHuge, firstHuge, fine}) addFolderRow(folder);
  setPacing(BatchPacing{0, 0, 3});

  runBatch();

  EXPECT_EQ(row(0), (QStringList{laterHuge, QStringLiteral("识别失败：图片2过大"), QStringLiteral("-"),
                                 QStringLiteral("2")}));
  EXPECT_EQ(row(1), (QStringList{firstHuge, QStringLiteral("识别失败：图片1过大"), QStringLiteral("-"),
                                 QStringLiteral("1")}));
  EXPECT_EQ(row(2)[1], QStringLiteral("同一人"));
  const QString note = cellToolTip(window.超级列表框_目录, 0, 1);
  EXPECT_TRUE(note.contains(QStringLiteral("p2.png 有 65536.0 MB，超过了一次对比能发送的 24.0 MB")))
      << note.toStdString();
  EXPECT_TRUE(messages().isEmpty());
  EXPECT_EQ(window.标签_状态->text(), kComparisonFinished);
}

// A restore replaces the list: a walk under way stops first, so none of its
// rows join the restored list. Not going on yet keeps the restored journal
// (locked by this window) until a batch's journal holds the list.
TEST_F(BatchConcurrencyTest, ARestoreStopsAWalkAndKeepsItsJournalUntilANewOneHoldsTheList) {
  const QString journalFolder = page->batch().journalFolder();
  const QString judged = makeFolder(QStringLiteral("judged"), 2);
  const QString open = makeFolder(QStringLiteral("open"), 2);
  const QString restored = leaveBatch(
      BatchJournal::newPath(journalFolder),
      {{judged, QStringLiteral("同一人"), QStringLiteral("93"), QStringLiteral("2")}, {open, {}, {}, {}}});
  const QString tree = scratch.filePath(QStringLiteral("tree"));
  for (int i = 0; i < 3000; ++i) QDir().mkpath(tree + QStringLiteral("/d%1/e").arg(i));
  page->walk().start(tree);
  ASSERT_TRUE(waitUntil([this] { return rowCount(window.超级列表框_目录) > 0; }, 10000));
  ASSERT_TRUE(page->walk().isRunning());

  prompts.answerChoice(0);  // restore
  prompts.answerChoice(1);  // do not go on yet
  offerBatchRestore(context, page->batch(), page->walk());
  EXPECT_FALSE(page->walk().isRunning());
  pumpEvents();
  ASSERT_EQ(rowCount(window.超级列表框_目录), 2) << "no row of the walk joins the restored list";
  EXPECT_EQ(row(0)[1], QStringLiteral("同一人"));
  EXPECT_TRUE(QFileInfo::exists(restored)) << "the restored verdicts are not in the window alone";
  EXPECT_TRUE(BatchJournal::findLeft(journalFolder).empty()) << "this window holds the restored journal";

  prompts.answerChoice(0);  // go on with the folders without a verdict
  runBatch();
  EXPECT_EQ(row(1)[1], QStringLiteral("同一人"));
  EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(restored); }, 10000))
      << "the next batch's journal held the list: the restored one goes";
}

// Quitting while a batch runs leaves it to be restored; the next start says
// that the user stopped it, not that the program ended unexpectedly.
TEST_F(BatchConcurrencyTest, AfterTheUserQuitsDuringABatchTheRestoreSaysSo) {
  const QString slow = makeFolder(QStringLiteral("slow"), 2);
  answerFor(filesOf(slow)[1], after(matchReply(95), 3000));
  addFolderRow(slow);
  addFolderRow(makeFolder(QStringLiteral("next"), 2));
  window.对比人脸->click();
  ASSERT_TRUE(page->batch().isRunning());
  prompts.answerChoice(0);  // "停止对比并退出"
  QCloseEvent close;
  QCoreApplication::sendEvent(&window, &close);
  EXPECT_TRUE(close.isAccepted());
  EXPECT_FALSE(page->batch().isRunning());
  ASSERT_TRUE(waitForJournalLetGo());

  // The next start.
  deleteAllRows(window.超级列表框_目录);
  prompts.questions.clear();
  BatchComparison restarted(context, page->batch().journalFolder());
  prompts.answerChoice(0);  // restore
  prompts.answerChoice(1);  // do not go on yet
  offerBatchRestore(context, restarted, page->walk());
  ASSERT_FALSE(prompts.questions.empty());
  EXPECT_TRUE(prompts.questions[0].text.startsWith(
      QStringLiteral("上次的批量对比没有完成（您在对比进行时退出了程序，对比已停止）。")))
      << prompts.questions[0].text.toStdString();
  EXPECT_EQ(rowCount(window.超级列表框_目录), 2);
}

// A journal that cannot even be made (its folder is a file) stops the batch
// it was made for, with its message shown once the batch has ended.
TEST_F(BatchConcurrencyTest, AJournalThatCannotBeMadeStopsItsBatchWithAMessage) {
  const QString inTheWay = scratch.filePath(QStringLiteral("in-the-way"));
  writeFile(inTheWay, "not a folder");
  for (int i = 0; i < 3; ++i) addFolderRow(makeFolder(QStringLiteral("j%1").arg(i), 2));
  BatchComparison batch(context, inTheWay + QStringLiteral("/batches"));
  batch.setPacing(BatchPacing{});
  batch.run();
  ASSERT_TRUE(waitUntil([&] { return !batch.isRunning(); }));
  ASSERT_EQ(messages().size(), 1) << messages().join(u'|').toStdString();
  EXPECT_TRUE(messages()[0].startsWith(QStringLiteral("无法保存批量对比记录"))) << messages()[0].toStdString();
  EXPECT_TRUE(window.标签_状态->text().startsWith(QStringLiteral("对比已停止"))) << window.标签_状态->text().toStdString();
  EXPECT_EQ(row(2)[1], QString()) << "the batch stopped";
}

}  // namespace
}  // namespace velmora::testing

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsSet(velmora::testing::kChildVariable)) return velmora::testing::runBatchChild(argc, argv);
  return velmora::testing::runWidgetTests(argc, argv);
}
