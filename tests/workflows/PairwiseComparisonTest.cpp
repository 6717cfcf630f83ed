// The comparison of the two single pictures: verdicts at the threshold,
// failures, missing pictures, the picture-opening rule and dropped pictures.
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ComparisonFixture.h"
#include "app/toolkit/Colors.h"
#include "app/toolkit/DropTarget.h"
#include "app/toolkit/PictureBox.h"
#include "app/toolkit/ShapeBox.h"
#include "tests/app/AppFixtures.h"
#include "workflows/FaceMatch.h"
#include "workflows/PictureRules.h"

namespace velmora::testing {
namespace {

class PairwiseComparisonTest : public ComparisonTest {
 protected:
  void SetUp() override {
    // The engine folder goes into the environment before the base setup runs, and the failure
    // status line checked later must end with this same folder followed by /engine.log.
    qputenv("VELMORA_ENGINE_DATA", QFile::encodeName(engineData));
    ComparisonTest::SetUp();
    // Two different seeds give two different pictures, so the request check at the end can tell
    // which one was sent first.
    first = asBytes(pictureBytes(1001));
    second = asBytes(pictureBytes(1002));
  }

  void fillBoxes() {
    window.referencePicture->setPicture(first);
    window.comparedPicture->setPicture(second);
  }

  QStringList resultLabels() const {
    return {window.verdictLabel->text(), window.scoreLabel->text(), window.firstFaceToken->text(),
            window.secondFaceToken->text()};
  }

  // The variable is removed only after the base teardown, so it stays set for as long as the
  // window lives, and the next test does not inherit it.
  void TearDown() override {
    ComparisonTest::TearDown();
    qunsetenv("VELMORA_ENGINE_DATA");
  }

  const QString engineData = QStringLiteral("/srv/velmora-engine");
  Bytes first;
  Bytes second;
};

TEST_F(PairwiseComparisonTest, TheVerdictComparesTheScoresIntegerPartWithTheThreshold) {
  struct Case {
    double score;
    const char* threshold;
    QString verdict;
    QString shownScore;
  };
  // Only the integer part of the score is compared and shown. For example, 89.9 becomes 89, which
  // is below 90, so it is the other verdict. 90.9 becomes 90, which meets 90. 0.5 becomes 0, which
  // is below a threshold of 1.
  const Case cases[] = {
      {89.9, "90", kOtherPersonVerdict, QStringLiteral("89% 非同一人")},
      {90.0, "90", kSamePersonVerdict, QStringLiteral("90% 同一人")},
      {90.9, "90", kSamePersonVerdict, QStringLiteral("90% 同一人")},
      {0.5, "1", kOtherPersonVerdict, QStringLiteral("0% 非同一人")},
  };
  fillBoxes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold);
    // The reply is tied to the compared picture again before each click, so every case gets its
    // own score.
    answerFor(second, matchReply(c.score));
    // The threshold is typed into the combo box's edit text, so each click reads the value as
    // text.
    window.组合框_阈值->setEditText(QString::fromUtf8(c.threshold));
    clickAndWait(window.按钮_单独对比);
    EXPECT_EQ(resultLabels(),
              (QStringList{c.verdict, c.shownScore, QStringLiteral("token-a"), QStringLiteral("token-b")}));
    EXPECT_EQ(window.标签_状态->text(), kComparisonFinished);
    EXPECT_EQ(window.comparisonLamp->fillColor(), kGreen);
    EXPECT_TRUE(window.comparisonErrorGroup->isHidden());
  }
  // Every case sends the same pair, so the last request is enough to check the picture order: the
  // reference picture is at index 0 and the compared picture at index 1.
  const auto sent = service.lastRequest(Endpoint::Match);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->json()[0]["image"].text(), base64Encode(first));
  EXPECT_EQ(sent->json()[1]["image"].text(), base64Encode(second));
  // The pictures stay for the next comparison.
  EXPECT_EQ(window.referencePicture->picture(), first);
}

TEST_F(PairwiseComparisonTest, AFailedRequestGivesNoVerdict) {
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
  fillBoxes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An old verdict and an empty status line are set first, so the test shows that a failure
    // overwrites both instead of keeping what was there.
    window.verdictLabel->setText(QStringLiteral("earlier verdict"));
    window.标签_状态->setText(QString());
    answerFor(second, c.reply);
    clickAndWait(window.按钮_单独对比);
    EXPECT_EQ(resultLabels(),
              (QStringList{QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-")}));
    EXPECT_FALSE(window.comparisonErrorGroup->isHidden());
    EXPECT_EQ(window.comparisonErrorCode->text(), c.code);
    EXPECT_EQ(window.comparisonErrorDescription->text(), c.description);
    EXPECT_EQ(window.comparisonLamp->fillColor(), kRed);
    // The stand-in answers on loopback, as the offline engine does: the
    // status line sends the user to the engine's log, not to the cloud vendor.
    EXPECT_EQ(window.标签_状态->text(), QStringLiteral("错误代码：") + c.code +
                                            QStringLiteral(" 对比停止，请查看离线识别引擎的日志：") + engineData +
                                            QStringLiteral("/engine.log"));
  }
  // The next good reply hides the box and turns the lamp green again.
  answerFor(second, matchReply(97));
  clickAndWait(window.按钮_单独对比);
  EXPECT_TRUE(window.comparisonErrorGroup->isHidden());
  EXPECT_EQ(window.comparisonLamp->fillColor(), kGreen);
}

TEST_F(PairwiseComparisonTest, MissingPicturesSendNothing) {
  window.comparedPicture->setPicture(second);
  // Each click is missing a different picture: first the reference, then the compared one. The
  // test expects one message for each click and no request at all.
  clickAndWait(window.按钮_单独对比);
  window.referencePicture->setPicture(first);
  window.comparedPicture->setPicture(Bytes());
  clickAndWait(window.按钮_单独对比);

  EXPECT_EQ(messages(), (QStringList{QStringLiteral("图片1无图片！"), QStringLiteral("图片2无图片！")}));
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(PairwiseComparisonTest, OpeningAPictureRefusesFilesOf5000KbOrMore) {
  const QString folder = makeFolder(QStringLiteral("big"), 0);
  const QString fits = folder + QStringLiteral("/fits.jpg");
  const QString tooBig = folder + QStringLiteral("/too big.jpg");
  // 5'119'999 bytes divided by 1024 is 4999.999, which the label shows truncated as 4999KB.
  // 5'120'000 bytes is exactly 5000 × 1024, the first size that is refused.
  writeFile(fits, QByteArray(5'119'999, 'x'));
  writeFile(tooBig, QByteArray(5'120'000, 'y'));

  prompts.answerFileDialog(fits);
  window.打开对比图1->click();
  EXPECT_EQ(window.referenceSizeLabel->text(), QStringLiteral("4999KB"));
  EXPECT_EQ(window.referenceNameLabel->text(), QStringLiteral("fits.jpg"));
  EXPECT_EQ(window.referencePicture->picture().size(), 5'119'999u);

  prompts.answerFileDialog(tooBig);
  window.打开对比图1->click();
  // A cancelled dialog shows no message, and after the refusal it must also leave the earlier
  // picture and labels unchanged.
  prompts.answerFileDialog(std::nullopt);  // cancelled
  window.打开对比图1->click();
  EXPECT_EQ(messages(), QStringList{QStringLiteral("图片需小于5M，请重新选择")});
  EXPECT_EQ(window.referenceSizeLabel->text(), QStringLiteral("4999KB"));
  EXPECT_EQ(window.referenceNameLabel->text(), QStringLiteral("fits.jpg"));
  EXPECT_EQ(window.referencePicture->picture().size(), 5'119'999u);

  const QString small = makeFolder(QStringLiteral("small"), 1) + QStringLiteral("/p1.png");
  prompts.answerFileDialog(small);
  window.打开对比图2->click();
  EXPECT_EQ(window.comparedNameLabel->text(), QStringLiteral("p1.png"));
  // A file smaller than 1024 bytes shows as 0KB because the size is truncated.
  EXPECT_EQ(window.comparedSizeLabel->text(), QStringLiteral("0KB"));
  EXPECT_EQ(window.comparedPicture->picture(), asBytes(readFile(small)));
}

TEST_F(PairwiseComparisonTest, ADroppedPictureReplacesTheBoxesPictureAndNoLabel) {
  // Drops only reach a box after its drop target is bound to it.
  window.referencePictureDrop->bind(window.referencePicture);
  window.comparedPictureDrop->bind(window.comparedPicture);
  const QString folder = makeFolder(QStringLiteral("drop"), 2);
  const QStringList files = filesOf(folder);

  ASSERT_TRUE(dropFiles(window.comparedPicture, {files[1]}));
  EXPECT_EQ(window.comparedPicture->picture(), asBytes(readFile(files[1])));
  // A drop replaces the picture bytes, but the name and size labels keep their text for no file
  // chosen.
  EXPECT_EQ(window.comparedNameLabel->text(), QStringLiteral("未选择！"));
  EXPECT_EQ(window.comparedSizeLabel->text(), QStringLiteral("未选择！"));

  window.referencePicture->setPicture(first);
  ASSERT_TRUE(dropFiles(window.referencePicture, files));  // two files name no single file
  EXPECT_FALSE(window.referencePicture->hasPicture());

  // A file beyond the shown size cap is not read: the box is emptied.
  const QString huge = folder + QStringLiteral("/huge.jpg");
  {
    QFile file(huge);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is one byte over the shown size cap. The resize makes the size without writing any
    // data.
    ASSERT_TRUE(file.resize(kShownPictureSizeLimit + 1));  // sparse: costs no disk
  }
  window.comparedPicture->setPicture(first);
  ASSERT_TRUE(dropFiles(window.comparedPicture, {huge}));
  EXPECT_FALSE(window.comparedPicture->hasPicture());
}

}  // namespace
}  // namespace velmora::testing

int main(int argc, char** argv) { return velmora::testing::runWidgetTests(argc, argv); }
