// Text and plate recognition against the stand-in: the endpoint by the radio
// buttons, the order of the lines, the plate labels and the error text.
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "RecognitionPagesFixture.h"
#include "app/toolkit/PictureBox.h"
#include "app/toolkit/TabControl.h"
#include "app/toolkit/TextBridge.h"
#include "text/Codepage.h"
#include "vision/ServiceEndpoints.h"
#include "workflows/TextRecognition.h"

namespace velmora::testing {
namespace {

class TextRecognitionTest : public RecognitionPagesTest {
 protected:
  void SetUp() override {
    RecognitionPagesTest::SetUp();
    // A picture must be loaded before the handler sends anything; NoPictureSendsNothing clears it
    // again to check the refusal.
    window.textPicture->setPicture(pngPicture(Qt::white));
  }

  void recognise(std::optional<Reply> reply = std::nullopt) {
    if (reply) {
      service.enqueue(Endpoint::GeneralText, *reply);
      service.enqueue(Endpoint::Plate, *reply);
    }
    // The handler overwrites "-" with a time in seconds on success, so a "-" left after the click
    // shows that no time was written.
    window.elapsedTime->setText(QStringLiteral("-"));
    clickAndWait(window.开始文字识别);
  }

  void setPlate(const std::string& colour, const std::string& number) {
    auto settings = service.settings();
    settings.plateColor = colour;
    settings.plateNumber = number;
    service.setSettings(settings);
  }

  QString resultText() const { return controlText(window.recognizedText); }
  QStringList plateLabels() const {
    return {window.plateColour->text(), window.plateNumber->text(), window.plateRegion->text()};
  }
  bool timeShown() const { return window.elapsedTime->text().endsWith(QStringLiteral("秒")); }
};

TEST_F(TextRecognitionTest, LinesAreListedLastFirst) {
  auto settings = service.settings();
  settings.textLines = {"第一行 A", "B"};
  service.setSettings(settings);
  // Starting on the second tab proves that a text result switches the tabs back to the first.
  window.textResultTabs->setCurrentIndex(1);
  recognise();

  const auto sent = service.lastRequest(Endpoint::GeneralText);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->path, kGeneralTextPath);
  EXPECT_EQ(sent->formImage(), base64Encode(window.textPicture->picture()));
  // The two lines come back reversed, each ending in CRLF: "B" first, then "第一行 A".
  EXPECT_EQ(resultText(), QStringLiteral("B\r\n第一行 A\r\n"));
  EXPECT_EQ(window.textState->text(), QStringLiteral("成功"));
  EXPECT_EQ(window.textResultTabs->currentIndex(), 0);
  EXPECT_TRUE(timeShown());
}

TEST_F(TextRecognitionTest, NothingRecognised) {
  const char* replies[] = {
      R"({"log_id":1,"words_result_num":0,"words_result":[]})",
      R"({"log_id":1,"words_result_num":2})",                             // no words_result at all
      R"({"log_id":1,"words_result_num":2000000000,"words_result":[]})",  // a count the reply does not hold
      "<html>502 Bad Gateway</html>",                                     // no JSON: a failed request
  };
  // Every body, whether empty, without lines, with an impossible count or not JSON at all, ends
  // the same way: the fallback text, "失败" and a time.
  for (const char* body : replies) {
    SCOPED_TRACE(body);
    recognise(Reply::raw(200, body, "application/json"));
    EXPECT_EQ(resultText(), QStringLiteral("未识别到任何信息"));
    EXPECT_EQ(window.textState->text(), QStringLiteral("失败"));
    EXPECT_TRUE(timeShown());
  }
}

TEST_F(TextRecognitionTest, LinesBeyondTheDeclaredCountAreNotRead) {
  // words_result_num is 1, so only "one" is read even though the array holds two entries.
  recognise(Reply::json(R"({"words_result_num":1,"words_result":[{"words":"one"},{"words":"two"}]})"));
  EXPECT_EQ(resultText(), QStringLiteral("one\r\n"));
}

TEST_F(TextRecognitionTest, ErrorReplyShowsCodeAndMessage) {
  setControlText(window.recognizedText, QStringLiteral("old"));
  recognise(Reply::error(17, "Open api daily request limit reached"));
  EXPECT_EQ(resultText(), QStringLiteral("错误！\r\n错误码：17\r\n错误信息：Open api daily request limit reached"));
  EXPECT_EQ(window.textState->text(), QStringLiteral("失败"));
  // The "-" set by recognise stays, because an error reply writes no time.
  EXPECT_EQ(window.elapsedTime->text(), QStringLiteral("-")) << "no time after an error";
  // recognitionErrorText builds GBK bytes, so the expectation is converted with gbk() before
  // comparing.
  EXPECT_EQ(recognitionErrorText("17", "M"), gbk("错误！\r\n错误码：17\r\n错误信息：M"));
}

TEST_F(TextRecognitionTest, PlateShowsColourNumberAndRegion) {
  const struct {
    std::string colour, number;
    QString colourText, region;
  } cases[] = {
      {"blue", "京A12345", QStringLiteral("蓝牌"), QStringLiteral("京A")},
      {"green", "粤B D12345", QStringLiteral("绿牌(新能源)"), QStringLiteral("粤B")},
      {"yellow", "沪C67890", QStringLiteral("黄牌"), QStringLiteral("沪C")},
      {"white", "WJ01234", QStringLiteral("white"), QStringLiteral("WJ0")},
  };
  // Plate mode sends to the plate endpoint and shows its result on the second tab.
  window.plateModeChoice->setChecked(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    setPlate(c.colour, c.number);
    recognise();
    EXPECT_EQ(plateLabels(), (QStringList{c.colourText, QString::fromStdString(c.number), c.region}));
    EXPECT_EQ(window.textState->text(), QStringLiteral("成功"));
    EXPECT_EQ(window.textResultTabs->currentIndex(), 1);
    EXPECT_TRUE(timeShown());
  }
  EXPECT_EQ(service.lastRequest(Endpoint::Plate)->path, kPlatePath);
  EXPECT_TRUE(service.requests(Endpoint::GeneralText).empty());
}

TEST_F(TextRecognitionTest, PlateWithoutNumberIsAFailure) {
  window.plateModeChoice->setChecked(true);
  recognise(Reply::json(R"({"log_id":1,"words_result":{"color":"blue"}})"));
  // The colour is still shown, but with no number both the number and region labels stay empty and
  // the state is "失败".
  EXPECT_EQ(plateLabels(), (QStringList{QStringLiteral("蓝牌"), QString(), QString()}));
  EXPECT_EQ(window.textState->text(), QStringLiteral("失败"));
}

TEST(PlateRegionCode, FirstThreeBytesWithoutSplittingACharacter) {
  EXPECT_EQ(plateRegionCode(gbk("京A12345")), gbk("京A"));
  EXPECT_EQ(plateRegionCode("AB"), "AB");
  EXPECT_EQ(plateRegionCode(""), "");
  // A second double-byte character would be cut in half: it is left out.
  EXPECT_EQ(plateRegionCode(gbk("京津1")), gbk("京"));
}

TEST_F(TextRecognitionTest, NoPictureSendsNothing) {
  window.textPicture->setPicture({});
  clickAndWait(window.开始文字识别);
  EXPECT_EQ(messages(), QStringList{QStringLiteral("请打开图片后再识别")});
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace velmora::testing

int main(int argc, char** argv) { return velmora::testing::runWidgetTests(argc, argv); }
