// Face search against the stand-in: the bound of 80, the six result labels,
// the kind of person, and the elapsed time in every outcome.
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "RecognitionPagesFixture.h"
#include "app/toolkit/Colors.h"
#include "app/toolkit/PictureBox.h"
#include "app/toolkit/ShapeBox.h"
#include "workflows/FaceSearch.h"

namespace velmora::testing {
namespace {

// A successful search reply whose best match is this user.
Reply bestMatch(const std::string& group, const std::string& score, const std::string& user = "u7",
                const std::string& info = "door 3") {
  // The score is pasted unquoted, so it must be a valid JSON number. The other texts are pasted
  // inside quotes without escaping, so they must not contain quotes or backslashes.
  return Reply::json(R"({"error_code":0,"error_msg":"SUCCESS","log_id":1,"timestamp":1,"cached":0,)"
                     R"("result":{"face_token":"ft-searched","user_list":[{"group_id":")" +
                     group + R"(","user_id":")" + user + R"(","user_info":")" + info + R"(","score":)" + score +
                     "}]}}");
}

class FaceSearchTest : public RecognitionPagesTest {
 protected:
  void SetUp() override {
    RecognitionPagesTest::SetUp();
    // Every test starts with a picture loaded; NoPictureSendsNothing clears it.
    window.searchPicture->setPicture(pngPicture(Qt::darkGreen));
  }

  // One queued reply serves the click. The elapsed label is reset first, so timeShown proves that
  // this search wrote a time.
  void search(Reply reply) {
    service.enqueue(Endpoint::Search, std::move(reply));
    window.searchElapsed->setText(QStringLiteral("-"));
    clickAndWait(window.开始人脸识别);
  }

  // Face token, group, user ID, user information, score, kind of person.
  QStringList sixLabels() const {
    return {window.searchFaceToken->text(), window.searchGroupId->text(), window.searchUserId->text(),
            window.searchUserInfo->text(),  window.searchScore->text(),   window.searchPersonKind->text()};
  }
  static QStringList allDashes() { return QStringList(6, QStringLiteral("-")); }

  bool timeShown() const { return window.searchElapsed->text().endsWith(QStringLiteral("秒")); }
};

// The bound is inclusive: 79.9 and 0 are no match, while 80 matches. "80.0" shows as "80", so the
// score is shown as a number, not as the reply's text. Below the bound the lamp is still green and
// the error box hidden, because the reply itself succeeded.
TEST_F(FaceSearchTest, ScoreDecidesBetweenMatchAndNoMatch) {
  const struct {
    const char* score;
    const char* shown;  // the score label of a match; null for no match
  } cases[] = {{"79.9", nullptr}, {"80", "80"}, {"80.0", "80"}, {"93.25", "93.25"}, {"0", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.score);
    search(bestMatch("w", c.score));
    EXPECT_EQ(window.searchLamp->fillColor(), kGreen);
    EXPECT_TRUE(window.searchErrorGroup->isHidden());
    EXPECT_TRUE(timeShown());
    if (c.shown) {
      EXPECT_EQ(window.searchResult->text(), QStringLiteral("成功，匹配到以下人员"));
      EXPECT_EQ(sixLabels(), (QStringList{"ft-searched", "w", "u7", "door 3", c.shown, QStringLiteral("白名单人员")}));
    } else {
      EXPECT_EQ(window.searchResult->text(), QStringLiteral("失败，未找到此人"));
      EXPECT_EQ(sixLabels(), allDashes());
    }
  }
}

TEST_F(FaceSearchTest, KindOfPersonFollowsTheGroup) {
  const struct {
    const char* group;
    QString kind;
  } cases[] = {{"zheng", QStringLiteral("普通人员")},
               {"w", QStringLiteral("白名单人员")},
               {"b", QStringLiteral("黑名单人员")},
               {"visitors", QStringLiteral("-")}};  // a group made outside this program
  for (const auto& c : cases) {
    search(bestMatch(c.group, "99"));
    EXPECT_EQ(window.searchGroupId->text(), QString::fromUtf8(c.group));
    EXPECT_EQ(window.searchPersonKind->text(), c.kind) << c.group;
  }
}

TEST_F(FaceSearchTest, EverySearchAsksAllThreeGroups) {
  // The choice is disabled, and the request carries the list that searchGroupIds gives for item 0.
  EXPECT_FALSE(window.searchGroupChoice->isEnabled());
  search(bestMatch("zheng", "90"));
  ASSERT_TRUE(service.lastRequest(Endpoint::Search));
  EXPECT_EQ(service.lastRequest(Endpoint::Search)->json()["group_id_list"].text(), "zheng,w,b");
  EXPECT_EQ(service.lastRequest(Endpoint::Search)->json()["image"].text(),
            base64Encode(window.searchPicture->picture()));

  const char* lists[] = {"zheng,w,b", "zheng", "w", "b"};
  for (int item = 0; item < 4; ++item) EXPECT_EQ(searchGroupIds(item), lists[item]);
}

TEST_F(FaceSearchTest, FaceRegisteredHereIsFound) {
  const Bytes face = pngPicture(Qt::darkBlue);
  window.registrationPicture->setPicture(face);
  window.registrationUserId->setText(QStringLiteral("guard_2"));
  window.registrationUserInfo->setText(QStringLiteral("夜班"));
  // Item 2 is group "b", which is why the search below must report a blacklisted person.
  window.registrationGroupChoice->setCurrentIndex(2);
  clickAndWait(window.注册人脸);

  window.searchPicture->setPicture(face);
  clickAndWait(window.开始人脸识别);
  EXPECT_EQ(sixLabels().mid(1),
            (QStringList{"b", "guard_2", QStringLiteral("夜班"), "100", QStringLiteral("黑名单人员")}));
}

TEST_F(FaceSearchTest, ServiceErrorShowsTheErrorBoxAndTheTime) {
  search(Reply::error(222207, "match user is not found"));
  EXPECT_FALSE(window.searchErrorGroup->isHidden());
  EXPECT_EQ(window.searchErrorCode->text(), QStringLiteral("222207"));
  EXPECT_EQ(window.searchErrorMessage->text(), QStringLiteral("match user is not found"));
  EXPECT_EQ(window.searchLamp->fillColor(), kRed);
  EXPECT_EQ(window.searchResult->text(), QStringLiteral("返回异常,请检查..."));
  EXPECT_EQ(sixLabels(), allDashes());
  // Unlike a failed registration, a failed search still shows its elapsed time.
  EXPECT_TRUE(timeShown());

  // The next good reply hides the box again.
  search(bestMatch("zheng", "85"));
  EXPECT_TRUE(window.searchErrorGroup->isHidden());
}

TEST_F(FaceSearchTest, ReplyWithoutCandidatesIsNoMatch) {
  search(bestMatch("zheng", "99"));
  // The second reply has no user_list. Every label returns to "-" instead of keeping the first
  // search's values.
  search(Reply::json(R"({"error_code":0,"error_msg":"SUCCESS","result":{"face_token":"x"}})"));
  EXPECT_EQ(window.searchResult->text(), QStringLiteral("失败，未找到此人"));
  EXPECT_EQ(sixLabels(), allDashes());
  EXPECT_TRUE(timeShown());
}

TEST_F(FaceSearchTest, FailedRequestReadsAsError) {
  service.setRule(Endpoint::Search, [](const standin::Request&) { return Reply::dropped(); });
  clickAndWait(window.开始人脸识别);
  EXPECT_EQ(window.searchResult->text(), QStringLiteral("返回异常,请检查..."));
  // A dropped request gives the same error text as a service error, but with an empty code.
  EXPECT_EQ(window.searchErrorCode->text(), QString());
  EXPECT_EQ(window.searchLamp->fillColor(), kRed);
}

TEST_F(FaceSearchTest, NoPictureSendsNothing) {
  window.searchPicture->setPicture({});
  clickAndWait(window.开始人脸识别);
  // The empty picture is caught before sending, and the result label keeps its "-".
  EXPECT_EQ(messages(), QStringList{QStringLiteral("图片一无图片！")});
  EXPECT_TRUE(service.requests(Endpoint::Search).empty());
  EXPECT_EQ(window.searchResult->text(), QStringLiteral("-"));
}

}  // namespace
}  // namespace velmora::testing

int main(int argc, char** argv) { return velmora::testing::runWidgetTests(argc, argv); }
