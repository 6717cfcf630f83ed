// The hover texts of the folder list: every verdict says in plain words what
// happened, to which picture, and what to do; a passing folder lists each
// pair's score; the folder cell names the files that were skipped; the
// texts survive a restored batch.
#include <QPushButton>
#include <QTreeWidget>

#include "ComparisonFixture.h"
#include "vision/ServiceStatus.h"
#include "workflows/BatchJournal.h"
#include "workflows/BatchRestore.h"
#include "workflows/FolderListColumns.h"
#include "workflows/VerdictExplanation.h"

namespace velmora::testing {
namespace {

class VerdictExplanationTest : public ComparisonTest {
 protected:
  void SetUp() override {
    qputenv("VELMORA_ENGINE_DATA", QFile::encodeName(engineData));
    ComparisonTest::SetUp();
    page->batch().setPacing(BatchPacing{0, 0, 3});
  }
  void TearDown() override {
    ComparisonTest::TearDown();
    qunsetenv("VELMORA_ENGINE_DATA");
  }

  void runBatch() {
    window.对比人脸->click();
    ASSERT_TRUE(waitForBatch()) << "the batch never ended";
  }

  QString verdictTip(int row) const { return cellToolTip(window.超级列表框_目录, row, kVerdictColumn); }
  QString folderTip(int row) const { return cellToolTip(window.超级列表框_目录, row, kFolderColumn); }

  const QString engineData = QStringLiteral("/srv/velmora-engine");
  const QString engineLog = engineData + QStringLiteral("/engine.log");
};

TEST_F(VerdictExplanationTest, EachFailureSaysWhatHappenedToWhichPictureAndWhatToDo) {
  struct Case {
    const char* name;
    std::optional<Reply> reply;  // the answer for the failing picture; none: it is an empty file
    int failing;                 // its position in a folder of three pictures
    QStringList said;            // parts of the hover text
  };
  const Case cases[] = {
      {"no face", Reply::error(222202, "pic not has face"), 3, {"在 p3.png 中没有找到人脸。", "请换一张"}},
      // Before any pair has passed, the first picture may be the cause too.
      {"no face in the first pair",
       Reply::error(222202, "pic not has face"),
       2,
       {"在 p1.png 或 p2.png 中没有找到人脸"}},
      {"not a picture", Reply::error(222203, "image check fail"), 3, {"p3.png 不是可以识别的图片", "移出该目录"}},
      {"picture size", Reply::error(216202, "image size error"), 3, {"p3.png 的尺寸不符合要求"}},
      {"key refused",
       Reply::error(110, "Access token invalid"),
       3,
       {"离线识别引擎拒绝了访问密钥（对比 p1.png 和 p3.png 时）", "“设置API”窗口"}},
      {"token expired", Reply::error(111, "Access token expired"), 3, {"访问令牌已过期", "重新启动程序"}},
      {"engine fault", Reply::error(282000, "internal error"), 3, {"离线识别引擎内部出错", engineLog}},
      {"busy", Reply::error(18, "Open api qps request limit reached"), 3, {"离线识别引擎繁忙", "稍后重新对比"}},
      {"no reply",
       Reply::dropped(),
       3,
       {"离线识别引擎没有回复（对比 p1.png 和 p3.png 时）", "可能没有运行", engineLog}},
      {"unknown code", Reply::error(4242, "odd"), 3, {"离线识别引擎返回了错误 4242（odd）"}},
      {"empty picture", std::nullopt, 3, {"p3.png 是空文件，或已无法读取"}},
  };
  for (const Case& c : cases) {
    const QString folder = makeFolder(QString::fromUtf8(c.name), 3);
    const QString file = filesOf(folder)[c.failing - 1];
    if (c.reply) answerFor(file, *c.reply);
    else writeFile(file, QByteArray());
    addFolderRow(folder);
  }

  runBatch();

  for (int index = 0; index < int(std::size(cases)); ++index) {
    SCOPED_TRACE(cases[index].name);
    const QString tip = verdictTip(index);
    // The hover text starts with the cell's whole text.
    EXPECT_TRUE(tip.startsWith(row(index)[1] + u'\n')) << tip.toStdString();
    for (const QString& part : cases[index].said) EXPECT_TRUE(tip.contains(part)) << tip.toStdString();
    // A pair that passed before the failure is listed with its score.
    if (cases[index].failing == 3 && cases[index].reply)
      EXPECT_TRUE(tip.contains(QStringLiteral("\np1.png – p2.png: "))) << tip.toStdString();
  }
}

// Against the cloud service the status line keeps its words, and a missing
// reply points to the network rather than to an engine.
TEST_F(VerdictExplanationTest, TheCloudServiceKeepsItsStatusLineAndPointsToTheNetwork) {
  const VerdictExplanation cloud{ServiceSide{}};
  EXPECT_EQ(cloud.failedRequestStatus("222202"),
            QStringLiteral("错误代码：222202 对比停止，请联系百度接口官方解决问题！"));
  const QString noReply = cloud.failedRequest(QStringLiteral("识别失败，错误代码:"), {{"a.jpg", "b.jpg", "95"}},
                                              {"a.jpg", "c.jpg", {}}, ServiceStatus{});
  EXPECT_TRUE(noReply.contains(QStringLiteral("识别服务没有回复（对比 a.jpg 和 c.jpg 时）。请检查网络连接")))
      << noReply.toStdString();
  EXPECT_FALSE(noReply.contains(QStringLiteral("引擎")));
}

TEST_F(VerdictExplanationTest, JudgedFoldersListEachPairsScore) {
  const QString same = makeFolder(QStringLiteral("same"), 3);
  const QString other = makeFolder(QStringLiteral("other"), 3);
  answerFor(filesOf(same)[1], matchReply(95.2));
  answerFor(filesOf(same)[2], matchReply(91.7));
  answerFor(filesOf(other)[1], matchReply(62.4));
  addFolderRow(same);
  addFolderRow(other);

  runBatch();

  EXPECT_EQ(verdictTip(0), QStringLiteral("同一人\np1.png – p2.png: 95.2\np1.png – p3.png: 91.7\n"
                                          "每张图片与 p1.png 的相似度都达到了阈值 90。"));
  EXPECT_EQ(
      verdictTip(1),
      QStringLiteral("非同一人\np1.png – p2.png: 62.4\np2.png 与 p1.png 的相似度 62.4 低于阈值 90，不是同一个人。"));
}

// A folder of many pictures shows its first and last pairs, so that the
// hover text fits on the screen; the pair that decided is the last line.
TEST_F(VerdictExplanationTest, AFolderOfManyPicturesShowsItsFirstAndLastPairs) {
  std::vector<PairScore> pairs;
  for (int i = 2; i <= 41; ++i) pairs.push_back({"1.jpg", QStringLiteral("%1.jpg").arg(i), "95"});
  pairs.back().score = "12";
  const QStringList lines = VerdictExplanation::judged(QStringLiteral("非同一人"), pairs, 90).split(u'\n');
  ASSERT_EQ(lines.size(), 1 + 15 + 1 + 15 + 1);
  EXPECT_EQ(lines[1], QStringLiteral("1.jpg – 2.jpg: 95"));
  EXPECT_EQ(lines[16], QStringLiteral("……（另有 10 对）"));
  EXPECT_EQ(lines[31], QStringLiteral("1.jpg – 41.jpg: 12"));
  EXPECT_EQ(lines[32], QStringLiteral("41.jpg 与 1.jpg 的相似度 12 低于阈值 90，不是同一个人。"));
}

TEST_F(VerdictExplanationTest, TheFolderCellNamesTheSkippedFiles) {
  const QString cluttered = makeFolder(QStringLiteral("cluttered"), 2);
  writeFile(cluttered + QStringLiteral("/Thumbs.db"), QByteArray(64, '\xD0'));
  writeFile(cluttered + QStringLiteral("/note.txt"), "for the file");
  const QString lonely = makeFolder(QStringLiteral("lonely"), 1);
  writeFile(lonely + QStringLiteral("/desktop.ini"), "[.ShellClassInfo]");
  addFolderRow(cluttered);
  addFolderRow(lonely);

  // The row preview says it before any batch.
  setCurrentRow(window.超级列表框_目录, 0);
  ASSERT_TRUE(waitUntil([&] { return !folderTip(0).isEmpty(); }));
  const QString expected =
      cluttered + QStringLiteral("\n共 2 张图片；跳过了 2 个不是图片的文件：\nnote.txt、Thumbs.db");
  EXPECT_EQ(folderTip(0), expected);

  runBatch();

  EXPECT_EQ(folderTip(0), expected);
  EXPECT_EQ(folderTip(1), lonely + QStringLiteral("\n共 1 张图片；跳过了 1 个不是图片的文件：\ndesktop.ini"));
  EXPECT_TRUE(
      verdictTip(1).contains(QStringLiteral("该目录只有 1 张图片，至少要有两张才能对比。另有 1 个文件不是图片")))
      << verdictTip(1).toStdString();
}

// A verdict known only by its cells (imported, or from an older journal) is
// explained from them; one written by a batch keeps its detail when the
// list is restored.
TEST_F(VerdictExplanationTest, VerdictsWithoutDetailAreExplainedFromTheirCellsAndDetailSurvivesARestore) {
  QTreeWidget* list = window.超级列表框_目录;
  const int imported = appendRow(list, QStringLiteral("/photos/a"));
  setCellText(list, imported, kVerdictColumn, QStringLiteral("识别失败，错误代码:222202"));
  setCellText(list, imported, kScoreColumn, QStringLiteral("-"));
  setCellText(list, imported, kPositionColumn, QStringLiteral("3"));
  EXPECT_TRUE(verdictTip(imported).contains(QStringLiteral("在 第 3 张图片 中没有找到人脸")))
      << verdictTip(imported).toStdString();
  // Cleared cells take their hover text with them.
  setCellText(list, imported, kVerdictColumn, QString());
  EXPECT_EQ(verdictTip(imported), QString());
  deleteAllRows(list);

  const QString note = QStringLiteral("同一人\np1.png – p2.png: 97.5");
  const QString folderNote = QStringLiteral("/photos/b\n共 2 张图片，没有跳过文件。");
  {
    BatchJournal left(BatchJournal::newPath(BatchJournal::defaultFolder()));
    ASSERT_EQ(left.begin({{QStringLiteral("/photos/b"), QStringLiteral("同一人"), QStringLiteral("97"),
                           QStringLiteral("2"), note, folderNote},
                          {QStringLiteral("/photos/c"), {}, {}, {}}}),
              QString());
  }                         // left unfinished, as a killed program leaves it
  prompts.answerChoice(0);  // restore
  prompts.answerChoice(1);  // but do not go on
  offerBatchRestore(context, page->batch(), page->walk());

  ASSERT_EQ(rowCount(list), 2);
  EXPECT_EQ(verdictTip(0), note);
  EXPECT_EQ(folderTip(0), folderNote);
  EXPECT_EQ(verdictTip(1), QString());
}

}  // namespace
}  // namespace velmora::testing

int main(int argc, char** argv) { return velmora::testing::runWidgetTests(argc, argv); }
