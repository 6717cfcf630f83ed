// The batch comparison of the folder list against the stand-in: verdicts,
// cells, labels and messages, and how the batch copes with a list that
// changes under it.
#include <QAbstractItemModel>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <set>

#include "ComparisonFixture.h"
#include "app/toolkit/Colors.h"
#include "app/toolkit/PictureBox.h"
#include "app/toolkit/ShapeBox.h"
#include "app/toolkit/TextBridge.h"
#include "workflows/BatchComparison.h"
#include "workflows/FaceMatch.h"
#include "workflows/FolderListActions.h"

namespace velmora::testing {
namespace {

// The status text a batch shows when it runs through to its end, as opposed to being stopped.
const QString kDone = QStringLiteral("图像对比完毕！");

class BatchComparisonTest : public ComparisonTest {
 protected:
  // Starts a batch the way a user does, by the button, and fails the test if the batch has not
  // ended within `waitForBatch`'s limit.
  void runBatch() {
    window.对比人脸->click();
    ASSERT_TRUE(waitForBatch()) << "the batch never ended";
  }

  // Runs action once, in the pause that follows the first verdict written
  // to the folder list.
  void duringFirstPause(std::function<void()> action) {
    // The flag lives in a shared pointer so every copy of the connected lambda sees one flag; only
    // the first `dataChanged` runs the action.
    auto fired = std::make_shared<bool>(false);
    QObject::connect(window.超级列表框_目录->model(), &QAbstractItemModel::dataChanged, &window,
                     [fired, action = std::move(action)] {
                       if (*fired) return;
                       *fired = true;
                       // A zero-time timer runs the action after the model's signal handling has
                       // returned, that is, in the batch's pause rather than in the middle of
                       // writing a verdict.
                       QTimer::singleShot(0, action);
                     });
  }

  // The status label's text colour, read from its palette's WindowText role.
  QColor statusColour() const { return window.标签_状态->palette().color(QPalette::WindowText); }
};

TEST_F(BatchComparisonTest, EveryPictureMatchingGivesSamePersonWithTheLastScoreAndPosition) {
  const QString folder = makeFolder(QStringLiteral("a"), 3);
  const QStringList files = filesOf(folder);
  answerFor(files[1], matchReply(95.2));
  answerFor(files[2], matchReply(91.7));
  addFolderRow(folder);
  // The label starts red, so the black checked below shows that the end of the batch resets it.
  setTextColor(window.标签_状态, kRed);

  runBatch();

  // The columns are folder, verdict, integer part of the last score (91.7 shows as 91), and the
  // position of the last picture compared.
  EXPECT_EQ(row(0), (QStringList{folder, QStringLiteral("同一人"), QStringLiteral("91"), QStringLiteral("3")}));
  EXPECT_EQ(window.scoreLabel->text(), QStringLiteral("91%"));
  EXPECT_EQ(window.verdictLabel->text(), kSamePersonVerdict);
  EXPECT_EQ(window.firstFaceToken->text(), QStringLiteral("token-a"));
  EXPECT_EQ(window.secondFaceToken->text(), QStringLiteral("token-b"));
  EXPECT_EQ(window.标签_状态->text(), kDone);
  EXPECT_EQ(statusColour(), QColor(Qt::black));
  EXPECT_EQ(window.comparisonLamp->fillColor(), kGreen);
  EXPECT_FALSE(window.comparisonErrorGroup->isVisible());
  EXPECT_EQ(window.referencePicture->picture(), asBytes(readFile(files[0])));
  EXPECT_EQ(window.comparedPicture->picture(), asBytes(readFile(files[2])));
  // Positions count from 1, with the reference at 1; pictures 2 and 3 were each sent once.
  EXPECT_EQ(sentPositions(files), (std::vector<int>{2, 3}));
  // Every request pairs the folder's first picture with the next one.
  for (const auto& request : service.requests(Endpoint::Match))
    EXPECT_EQ(request.json()[0]["image"].text(), base64Encode(asBytes(readFile(files[0]))));
  // The file list holds the folder's files, the reference first.
  ASSERT_EQ(rowCount(window.超级列表框_文件), 3);
  EXPECT_EQ(cellText(window.超级列表框_文件, 0, 0), files[0]);
  EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(BatchComparisonTest, TheFirstPictureThatDoesNotMatchDecidesAndEndsTheFolder) {
  const QString folder = makeFolder(QStringLiteral("a"), 3);
  const QStringList files = filesOf(folder);
  // 62.4 on picture 2 decides "not the same person" and ends the folder, so picture 3 is never
  // sent.
  answerFor(files[1], matchReply(62.4));
  addFolderRow(folder);

  runBatch();

  EXPECT_EQ(row(0), (QStringList{folder, QStringLiteral("非同一人"), QStringLiteral("62"), QStringLiteral("2")}));
  EXPECT_EQ(window.verdictLabel->text(), kOtherPersonVerdict);
  EXPECT_EQ(window.scoreLabel->text(), QStringLiteral("62%"));
  EXPECT_EQ(sentPositions(files), (std::vector<int>{2}));
  EXPECT_EQ(window.标签_状态->text(), kDone);
}

TEST_F(BatchComparisonTest, TheScoresIntegerPartIsComparedWithTheThreshold) {
  struct Case {
    double score;
    const char* threshold;
    const char* verdict;
    const char* shownScore;
  };
  // The integer part of the score is compared: 89.99 gives 89, which passes 89 but fails 90; 0.5
  // gives 0, below 1; " 100" with a leading blank is still read as 100.
  const Case cases[] = {
      {89.99, "89", "同一人", "89"},    {89.99, "90", "非同一人", "89"}, {90.0, "90", "同一人", "90"},
      {100.0, " 100", "同一人", "100"}, {12.0, "1", "同一人", "12"},     {0.5, "1", "非同一人", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold);
    // Clearing the list each round keeps the case's folder in row 0; `pictureSeed` keeps folder
    // names apart.
    deleteAllRows(window.超级列表框_目录);
    const QString folder = makeFolder(QStringLiteral("f%1").arg(pictureSeed), 2);
    answerFor(filesOf(folder)[1], matchReply(c.score));
    addFolderRow(folder);
    window.组合框_阈值->setEditText(QString::fromUtf8(c.threshold));
    runBatch();
    EXPECT_EQ(row(0)[1], QString::fromUtf8(c.verdict));
    EXPECT_EQ(row(0)[2], QString::fromUtf8(c.shownScore));
  }
}

TEST_F(BatchComparisonTest, AFailedRequestMarksTheRowAndTheBatchGoesOn) {
  struct Case {
    const char* name;
    Reply reply;
    QString code;
    QString description;
  };
  const Case cases[] = {
      {"service error", Reply::error(222202, "pic not has face"), QStringLiteral("222202"),
       QStringLiteral("未检测到人脸")},
      {"no reply", Reply::dropped(), QString(), QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    deleteAllRows(window.超级列表框_目录);
    service.clearRequests();
    // Picture 3 of four fails, so the row shows position 3 and picture 4 is never sent, while the
    // next folder is still judged.
    const QString failing = makeFolder(QStringLiteral("fail%1").arg(pictureSeed), 4);
    const QString next = makeFolder(QStringLiteral("next%1").arg(pictureSeed), 2);
    const QStringList files = filesOf(failing);
    answerFor(files[2], c.reply);
    addFolderRow(failing);
    addFolderRow(next);

    runBatch();

    EXPECT_EQ(row(0), (QStringList{failing, QStringLiteral("识别失败，错误代码:") + c.code, QStringLiteral("-"),
                                   QStringLiteral("3")}));
    EXPECT_EQ(row(1)[1], QStringLiteral("同一人"));
    EXPECT_EQ(window.comparisonErrorCode->text(), c.code);
    EXPECT_EQ(window.comparisonErrorDescription->text(), c.description);
    EXPECT_EQ(window.标签_状态->text(), kDone);
    // The fourth picture of the failed folder is never sent. (A connection
    // dropped without a reply may be retried once by the transport.)
    const std::vector<int> sent = sentPositions(files);
    // Compared as a set, because a retried request for picture 3 would appear twice.
    EXPECT_EQ(std::set<int>(sent.begin(), sent.end()), (std::set<int>{2, 3}));
  }
}

TEST_F(BatchComparisonTest, AFailureInTheLastFolderLeavesTheErrorBoxShownAndTheLampRed) {
  const QString folder = makeFolder(QStringLiteral("a"), 2);
  answerFor(filesOf(folder)[1], Reply::error(222202, "pic not has face"));
  addFolderRow(folder);

  runBatch();

  // After a failure in the last folder, the error box stays shown and the lamp red, with the
  // service's message.
  EXPECT_FALSE(window.comparisonErrorGroup->isHidden());
  EXPECT_EQ(window.comparisonLamp->fillColor(), kRed);
  EXPECT_EQ(window.comparisonErrorMessage->text(), QStringLiteral("pic not has face"));
  EXPECT_EQ(window.标签_状态->text(), kDone);
}

// An empty first or later picture, or a folder gone before its turn, fails
// that folder only; the folders are named once, after the batch has ended.
TEST_F(BatchComparisonTest, AnUnreadablePictureFailsItsFolderAndTheBatchGoesOn) {
  // Runs once with default pacing and once with three pairs in flight, so both paths must fail the
  // same folders.
  for (const BatchPacing& pacing : {BatchPacing{}, BatchPacing{0, 0, 3}}) {
    SCOPED_TRACE(pacing.pairsInFlight);
    page->batch().setPacing(pacing);
    deleteAllRows(window.超级列表框_目录);
    prompts.messages.clear();
    service.clearRequests();
    const QString emptyFirst = makeFolder(QStringLiteral("first%1").arg(pictureSeed), 3);
    // This path is never created, so the folder is gone before its turn.
    const QString vanished = scratch.filePath(QStringLiteral("vanished%1").arg(pictureSeed));
    const QString emptyLater = makeFolder(QStringLiteral("later%1").arg(pictureSeed), 3);
    const QString normal = makeFolder(QStringLiteral("normal%1").arg(pictureSeed), 2);
    writeFile(filesOf(emptyFirst)[0], QByteArray());
    const QStringList laterFiles = filesOf(emptyLater);
    // The third file is emptied, so the folder fails at position 3 while its failure text names
    // the pair's second picture.
    writeFile(laterFiles[2], QByteArray());
    for (const QString& folder : {emptyFirst, vanished, emptyLater, normal}) addFolderRow(folder);

    runBatch();

    const QString dash = QStringLiteral("-");
    EXPECT_EQ(row(0), (QStringList{emptyFirst, QStringLiteral("识别失败：图片1无图片"), dash, QStringLiteral("1")}));
    EXPECT_EQ(row(1), (QStringList{vanished, QStringLiteral("识别失败：图片1无图片"), dash, dash}));
    EXPECT_EQ(row(2), (QStringList{emptyLater, QStringLiteral("识别失败：图片2无图片"), dash, QStringLiteral("3")}));
    EXPECT_EQ(row(3)[1], QStringLiteral("同一人"));
    EXPECT_EQ(sentPositions(laterFiles), (std::vector<int>{2}));
    // Only two pairs reach the service: emptyLater's pair at position 2 and the normal folder's
    // pair.
    EXPECT_EQ(service.requests(Endpoint::Match).size(), 2u);
    // One message after the batch, grouping the folders by kind of failure in list order, with a
    // blank line between groups.
    EXPECT_EQ(messages(), QStringList{QStringLiteral("图片1无图片！\n") + emptyFirst + u'\n' + vanished +
                                      QStringLiteral("\n\n图片2无图片！\n") + emptyLater});
    EXPECT_EQ(window.标签_状态->text(), kDone);
  }
}

TEST_F(BatchComparisonTest, FoldersWithFewerThanTwoPicturesAreJudgedAsTooFewAndNotAskedAboutAgain) {
  const QString single = makeFolder(QStringLiteral("single"), 1);
  const QString empty = makeFolder(QStringLiteral("empty"), 0);
  const QString onlySubfolders = makeFolder(QStringLiteral("parent"), 0);
  // A picture only in a subfolder does not count, so this folder has no pictures of its own.
  QDir().mkpath(onlySubfolders + QStringLiteral("/sub"));
  writeFile(onlySubfolders + QStringLiteral("/sub/p.png"), pictureBytes(++pictureSeed));
  const QString normal = makeFolder(QStringLiteral("normal"), 2);
  for (const QString& folder : {single, empty, onlySubfolders}) {
    const int index = addFolderRow(folder);
    setCellText(window.超级列表框_目录, index, 1, QStringLiteral("earlier"));
  }
  addFolderRow(normal);
  // These rows already carry a verdict, so the batch asks first; choice 1 judges every row again.
  prompts.answerChoice(1);  // judge every row again

  runBatch();

  for (int index = 0; index < 3; ++index)
    EXPECT_EQ(row(index).mid(1), (QStringList{QStringLiteral("图片不足"), QStringLiteral("-"), QStringLiteral("-")}))
        << index;
  EXPECT_EQ(row(3)[1], QStringLiteral("同一人"));
  EXPECT_EQ(service.requests(Endpoint::Match).size(), 1u);
  EXPECT_TRUE(messages().isEmpty());
  // Folders with too few pictures count as compared in the progress, which gives 4 of 4.
  EXPECT_TRUE(window.标签_进度->text().startsWith(QStringLiteral("已对比 4/4 个目录，")));

  // They count as judged: the next batch asks only about the new row.
  addFolderRow(makeFolder(QStringLiteral("added"), 2));
  service.clearRequests();
  prompts.questions.clear();
  // Choice 0 judges only rows without a verdict, so the added folder sends the one request.
  prompts.answerChoice(0);  // go on with the rows without a verdict
  runBatch();
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_TRUE(prompts.questions[0].text.contains(QStringLiteral("有 4 个目录已有对比结果，1 个目录尚未对比")))
      << prompts.questions[0].text.toStdString();
  EXPECT_EQ(service.requests(Endpoint::Match).size(), 1u);
  EXPECT_EQ(row(0)[1], QStringLiteral("图片不足"));
}

TEST_F(BatchComparisonTest, ThreeMatchingFoldersEndWithTheEndMessageInBlack) {
  for (int i = 0; i < 3; ++i) addFolderRow(makeFolder(QStringLiteral("folder%1").arg(i), 2));
  setTextColor(window.标签_状态, kRed);

  runBatch();

  for (int i = 0; i < 3; ++i) EXPECT_EQ(row(i)[1], QStringLiteral("同一人")) << i;
  EXPECT_EQ(window.标签_状态->text(), kDone);
  EXPECT_EQ(statusColour(), QColor(Qt::black));
}

TEST_F(BatchComparisonTest, AnEmptyListSendsNothing) {
  runBatch();
  // An empty list only brings a message; no request is sent.
  EXPECT_EQ(messages(), QStringList{QStringLiteral("没有选择目录，请先选择要核对的照片目录！")});
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(BatchComparisonTest, TheBatchJudgesWithTheThresholdCommittedWhenItStarted) {
  QStringList folders;
  for (int i = 0; i < 3; ++i) {
    folders << makeFolder(QStringLiteral("t%1").arg(i), 2);
    answerFor(filesOf(folders.back())[1], matchReply(50));
    addFolderRow(folders.back());
  }
  // 40 lets each score of 50 pass.
  window.组合框_阈值->setEditText(QStringLiteral("40"));
  // During the batch a new threshold counts, then the box is cleared: the
  // running batch keeps its own and goes on.
  duringFirstPause([this] {
    // 95 set mid-batch is taken as the new threshold, and the empty text after it does not replace
    // it; the running batch keeps 40 throughout.
    window.组合框_阈值->setEditText(QStringLiteral("95"));
    window.组合框_阈值->setEditText(QString());
  });
  runBatch();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(row(i)[1], QStringLiteral("同一人")) << i;
  EXPECT_EQ(window.标签_状态->text(), kDone);
  EXPECT_TRUE(messages().isEmpty());

  runBatch();  // the next batch takes the new one
  // Scores of 50 against the 95 taken during the batch give "not the same person".
  for (int i = 0; i < 3; ++i) EXPECT_EQ(row(i)[1], QStringLiteral("非同一人")) << i;
}

TEST_F(BatchComparisonTest, TheStatusLineNamesThePairUnderWay) {
  const QString folder = makeFolder(QStringLiteral("a"), 2);
  const QStringList files = filesOf(folder);
  addFolderRow(folder);
  QString seen;
  // Read in the first pause, when the pair just answered is still named in the status line by both
  // file titles.
  duringFirstPause([&] { seen = window.标签_状态->text(); });

  runBatch();

  EXPECT_EQ(seen, QStringLiteral("正在对比：") + fileTitle(files[0]) + QStringLiteral(" 和 ") + fileTitle(files[1]) +
                      QStringLiteral(" 请稍后..."));
}

TEST_F(BatchComparisonTest, TheButtonStopsTheBatchAndAnUnfinishedFolderKeepsNoVerdict) {
  const QString three = makeFolder(QStringLiteral("a"), 3);
  addFolderRow(three);
  addFolderRow(makeFolder(QStringLiteral("b"), 2));
  QString buttonDuringBatch;
  duringFirstPause([&] {
    buttonDuringBatch = window.对比人脸->text();
    // Calling `run` while a batch runs must not start a second one; the click that follows stops
    // the running batch.
    page->batch().run();  // no second batch
    window.对比人脸->click();
  });

  runBatch();

  EXPECT_EQ(buttonDuringBatch, QStringLiteral("停止对比"));
  EXPECT_EQ(window.对比人脸->text(), QStringLiteral("列表批量对比"));
  // Folder a had one of its two pairs answered: its verdict is taken back.
  EXPECT_EQ(service.requests(Endpoint::Match).size(), 1u);
  // Folder a had only one of its two pairs answered, so its cells are cleared rather than left
  // with a part verdict.
  EXPECT_EQ(row(0), (QStringList{three, {}, {}, {}}));
  EXPECT_EQ(row(1)[1], QString());
  EXPECT_EQ(window.标签_状态->text(), QStringLiteral("对比已停止：本次共对比了 0 个目录。"));
}

TEST_F(BatchComparisonTest, RowsClearedDuringTheBatchAreSkipped) {
  addFolderRow(makeFolder(QStringLiteral("a"), 3));
  addFolderRow(makeFolder(QStringLiteral("b"), 2));
  // All rows go in the first pause; the batch sends no more pairs and still ends with the done
  // text.
  duringFirstPause([&] { deleteAllRows(window.超级列表框_目录); });

  runBatch();

  EXPECT_EQ(service.requests(Endpoint::Match).size(), 1u);
  EXPECT_EQ(rowCount(window.超级列表框_目录), 0);
  EXPECT_EQ(window.标签_状态->text(), kDone);
}

TEST_F(BatchComparisonTest, AVerdictFollowsItsFolderWhenTheListIsSortedMeanwhile) {
  const QString late = makeFolder(QStringLiteral("z_late"), 3);
  const QString early = makeFolder(QStringLiteral("a_early"), 2);
  const QStringList files = filesOf(late);
  answerFor(files[2], matchReply(93.0));
  addFolderRow(late);
  addFolderRow(early);
  // Sorting by path moves a_early above z_late while z_late is being judged.
  duringFirstPause([&] { sortByColumn(window.超级列表框_目录, 0); });

  runBatch();

  // The sort put a_early first; z_late's verdict lands in z_late's row.
  EXPECT_EQ(row(1), (QStringList{late, QStringLiteral("同一人"), QStringLiteral("93"), QStringLiteral("3")}));
  EXPECT_EQ(row(0)[0], early);
  EXPECT_NE(row(0)[2], QStringLiteral("93"));
}

TEST_F(BatchComparisonTest, ClosingTheWindowEndsTheBatch) {
  addFolderRow(makeFolder(QStringLiteral("a"), 4));
  addFolderRow(makeFolder(QStringLiteral("b"), 2));
  window.show();
  // Choice 0 of the close prompt stops the batch and quits, so only the first pair is ever sent.
  prompts.answerChoice(0);  // stop the batch and quit
  duringFirstPause([&] { window.close(); });

  runBatch();

  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(service.requests(Endpoint::Match).size(), 1u);
  EXPECT_NE(window.标签_状态->text(), kDone);
}

TEST_F(BatchComparisonTest, FolderNamesOutsideGbkAreComparedToo) {
  // The name holds characters outside GBK, so paths must not pass through that codepage.
  const QString folder = makeFolder(QStringLiteral("照片_한국어_😀"), 2);
  addFolderRow(folder);

  runBatch();

  EXPECT_EQ(row(0), (QStringList{folder, QStringLiteral("同一人"), QStringLiteral("95"), QStringLiteral("2")}));
}

// A file named as a picture is taken whatever it holds (clutter that is not
// named so is not: see PictureChoiceTest).
TEST_F(BatchComparisonTest, AFileNamedAsAPictureThatIsNoneIsSentAndShowsNothing) {
  const QString folder = makeFolder(QStringLiteral("a"), 1);
  // Text under a picture's file name counts as a picture, so this folder has two and sends one
  // pair.
  writeFile(folder + QStringLiteral("/notes.jpg"), "[.ShellClassInfo]\r\n");
  addFolderRow(folder);

  runBatch();

  EXPECT_EQ(service.requests(Endpoint::Match).size(), 1u);
  const QStringList files = filesOf(folder);
  ASSERT_EQ(files.size(), 2);
  // The order of the two files is not fixed by the test, so the box showing notes.jpg is picked
  // from the file list.
  const bool notesIsSecond = files[1].endsWith(QStringLiteral("notes.jpg"));
  const PictureBox* notesBox = notesIsSecond ? window.comparedPicture : window.referencePicture;
  EXPECT_TRUE(notesBox->hasPicture());
  // The box holds the bytes that were sent but cannot show them as an image.
  EXPECT_FALSE(notesBox->isShowingPicture());
}

TEST(FileTitle, IsTheNameWithoutItsExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/p/face.jpg", "face"}, {"/p/a.b.png", "a.b"}, {"/p/face", "face"}, {"/p/", ""},
      {"face.jpg", "face"},    {"/p.d/face", "face"}, {"/p/.hidden", ""},  {"/照片/张三.JPG", "张三"},
  };
  for (const auto& [path, title] : cases)
    EXPECT_EQ(fileTitle(QString::fromUtf8(path)), QString::fromUtf8(title)) << path;
}

}  // namespace
}  // namespace velmora::testing

int main(int argc, char** argv) { return velmora::testing::runWidgetTests(argc, argv); }
