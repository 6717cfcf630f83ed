// Face registration against the stand-in: what is sent, and how the outcome
// shows on the page.
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "RecognitionPagesFixture.h"
#include "app/toolkit/Colors.h"
#include "app/toolkit/PictureBox.h"
#include "app/toolkit/ShapeBox.h"
#include "workflows/ElapsedTime.h"
#include "workflows/FaceRegistration.h"

namespace velmora::testing {
namespace {

class FaceRegistrationTest : public RecognitionPagesTest {
 protected:
  // Only the picture and the user ID are set here, so the group choice and the user information go
  // out as each test left them.
  std::optional<standin::Request> registerFace(const Bytes& picture, const QString& userId = QStringLiteral("u_1")) {
    window.registrationPicture->setPicture(picture);
    window.registrationUserId->setText(userId);
    clickAndWait(window.注册人脸);
    return service.lastRequest(Endpoint::UserAdd);
  }
};

TEST_F(FaceRegistrationTest, SuccessShowsTheFaceTokenAndEmptiesThePicture) {
  const Bytes picture = pngPicture(Qt::red);
  // registerFace leaves this field alone, so this text is what the request must carry.
  window.registrationUserInfo->setText(QStringLiteral("前台 Li"));
  const auto sent = registerFace(picture);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->json()["image"].text(), base64Encode(picture));
  EXPECT_EQ(sent->json()["user_id"].text(), "u_1");
  // "zheng" is the group of the choice's first item, as GroupIdFollowsTheChosenItem shows.
  EXPECT_EQ(sent->json()["group_id"].text(), "zheng");
  EXPECT_EQ(sent->json()["user_info"].text(), "前台 Li");

  EXPECT_EQ(window.registrationResult->text(), QStringLiteral("成功"));
  EXPECT_FALSE(window.registrationFaceToken->text().isEmpty());
  EXPECT_NE(window.registrationFaceToken->text(), QStringLiteral("-"));
  EXPECT_EQ(window.registrationLamp->fillColor(), kGreen);
  EXPECT_TRUE(window.registrationErrorGroup->isHidden());
  // Because success empties the picture box, the second click below reaches the no-picture check.
  EXPECT_FALSE(window.registrationPicture->hasPicture()) << "ready for the next face";
  EXPECT_TRUE(window.elapsedTime->text().endsWith(QStringLiteral("秒")));
  EXPECT_TRUE(prompts.messages.empty());
  // The user ID and information stay for the next picture of the same person.
  EXPECT_EQ(window.registrationUserId->text(), QStringLiteral("u_1"));

  // Pressing again at once finds no picture.
  clickAndWait(window.注册人脸);
  EXPECT_EQ(messages(), QStringList{QStringLiteral("无图片！")});
  // The count stays at one, so the no-picture check returned before anything was sent.
  EXPECT_EQ(service.requests(Endpoint::UserAdd).size(), 1u);
}

TEST_F(FaceRegistrationTest, FaceAlreadyThereShowsTheErrorAndKeepsThePicture) {
  const Bytes picture = pngPicture(Qt::blue);
  registerFace(picture);
  // The label is reset so that the check below can show that a failure writes no time.
  window.elapsedTime->setText(QStringLiteral("-"));
  registerFace(picture);

  EXPECT_FALSE(window.registrationErrorGroup->isHidden());
  EXPECT_EQ(window.registrationErrorCode->text(), QStringLiteral("223105"));
  EXPECT_EQ(window.registrationErrorDescription->text(), QStringLiteral("该人脸已存在"));
  EXPECT_EQ(window.registrationErrorMessage->text(), QStringLiteral("face is already exist"));
  EXPECT_EQ(window.registrationLamp->fillColor(), kRed);
  // The waiting text set before the request stays, because only a success replaces it.
  EXPECT_EQ(window.registrationResult->text(), QStringLiteral("注册中,请稍等..."));
  EXPECT_EQ(window.registrationFaceToken->text(), QStringLiteral("-"));
  EXPECT_EQ(window.elapsedTime->text(), QStringLiteral("-")) << "no time after a failure";
  EXPECT_EQ(window.registrationPicture->picture(), picture) << "kept for a retry";

  // A good registration afterwards hides the box again.
  registerFace(pngPicture(Qt::green));
  EXPECT_TRUE(window.registrationErrorGroup->isHidden());
  EXPECT_EQ(window.registrationLamp->fillColor(), kGreen);
}

TEST_F(FaceRegistrationTest, FailedRequestIsAFailureWithoutCode) {
  // With the request dropped there is no service error code, yet the error box, the red lamp and
  // the kept picture still follow.
  service.setRule(Endpoint::UserAdd, [](const standin::Request&) { return Reply::dropped(); });
  registerFace(pngPicture(Qt::yellow));
  EXPECT_FALSE(window.registrationErrorGroup->isHidden());
  EXPECT_EQ(window.registrationErrorCode->text(), QString());
  EXPECT_EQ(window.registrationLamp->fillColor(), kRed);
  EXPECT_TRUE(window.registrationPicture->hasPicture());
}

TEST_F(FaceRegistrationTest, GroupIdFollowsTheChosenItem) {
  const struct {
    int item;
    const char* group;
  } cases[] = {{0, "zheng"}, {1, "w"}, {2, "b"}};
  // Hues 90 degrees apart give each case its own picture, so no registration is refused as a
  // duplicate face.
  int colour = 0;
  for (const auto& c : cases) {
    window.registrationGroupChoice->setCurrentIndex(c.item);
    const auto sent = registerFace(pngPicture(QColor::fromHsv(colour++ * 90, 200, 200)));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->json()["group_id"].text(), c.group) << window.registrationGroupChoice->currentText().toStdString();
  }
}

TEST_F(FaceRegistrationTest, TextsGoOutAsTyped) {
  // The first registration keeps the initial "*"; the service judges it.
  window.registrationPicture->setPicture(pngPicture(Qt::cyan));
  // Clicking without registerFace leaves the user ID field at its initial "*", which is sent
  // unchanged.
  clickAndWait(window.注册人脸);
  EXPECT_EQ(service.lastRequest(Endpoint::UserAdd)->json()["user_id"].text(), "*");

  // A 200-character ID and information holding quotes, a backslash, JSON-like text and CJK must
  // come back intact from a body that still parses. This shows the texts are escaped, not pasted
  // into the JSON.
  const QString longId(200, QLatin1Char('x'));
  const QString info = QStringLiteral("say \"hi\" \\ {\"x\":1} 张三");
  window.registrationUserInfo->setText(info);
  const auto sent = registerFace(pngPicture(Qt::magenta), longId);
  ASSERT_TRUE(sent);
  ASSERT_FALSE(sent->json().isNull()) << "the body stays JSON: " << sent->body.substr(0, 200);
  EXPECT_EQ(sent->json()["user_id"].text(), longId.toStdString());
  EXPECT_EQ(sent->json()["user_info"].text(), info.toStdString());
}

TEST_F(FaceRegistrationTest, MissingInputSendsNothing) {
  // The first click has no picture. The second has a picture but an empty user ID, so each click
  // ends at its own message.
  clickAndWait(window.注册人脸);
  window.registrationPicture->setPicture(pngPicture(Qt::gray));
  window.registrationUserId->clear();
  clickAndWait(window.注册人脸);
  EXPECT_EQ(messages(), (QStringList{QStringLiteral("无图片！"), QStringLiteral("用户ID必须要填，且为引文数字")}));
  EXPECT_TRUE(service.requests(Endpoint::UserAdd).empty());
  // The result label keeps "-", so both checks run before the waiting text is set.
  EXPECT_EQ(window.registrationResult->text(), QStringLiteral("-"));
}

// Milliseconds become seconds with trailing zeros dropped: 1234 gives 1.234, 2000 gives 2, and 50
// gives 0.05.
TEST(ElapsedTime, SecondsWithoutTrailingZeros) {
  EXPECT_EQ(elapsedTimeText(1234), QStringLiteral("1.234秒"));
  EXPECT_EQ(elapsedTimeText(2000), QStringLiteral("2秒"));
  EXPECT_EQ(elapsedTimeText(0), QStringLiteral("0秒"));
  EXPECT_EQ(elapsedTimeText(50), QStringLiteral("0.05秒"));
}

TEST(ElapsedTime, LabelShowsTheMillisecondsSinceTheClockStarted) {
  QLabel label;
  RequestClock clock;
  // Moving the start back 1500 ms makes the label read at least 1.5 s; the upper bound of 2.5
  // leaves a second for the test itself.
  clock.startTick -= 1500;  // the request started 1.5 s ago
  showElapsedTime(clock, &label);
  const QString text = label.text();
  ASSERT_TRUE(text.endsWith(QStringLiteral("秒")));
  // chopped(1) removes the seconds suffix so the number can be parsed.
  const double seconds = text.chopped(1).toDouble();
  EXPECT_GE(seconds, 1.5);
  EXPECT_LT(seconds, 2.5);
}

}  // namespace
}  // namespace velmora::testing

int main(int argc, char** argv) { return velmora::testing::runWidgetTests(argc, argv); }
