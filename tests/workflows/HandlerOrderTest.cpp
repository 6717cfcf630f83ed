// Handlers that overlap: each result lands in its own widgets, in the order
// the work was asked for; pictures arriving faster than searches finish wait
// in a bounded queue; closing the window during a batch asks first.
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <mutex>

#include "ComparisonFixture.h"
#include "app/toolkit/PictureBox.h"
#include "app/toolkit/ServerControl.h"
#include "tests/support/LoopbackSender.h"
#include "tests/support/ServerWatch.h"
#include "workflows/BatchJournal.h"
#include "workflows/PictureRules.h"
#include "workflows/ReceivedPicture.h"
#include "workflows/RecognitionPages.h"
#include "workflows/SearchQueue.h"

namespace velmora::testing {
namespace {

class HandlerOrderTest : public ComparisonTest {
 protected:
  void SetUp() override {
    ComparisonTest::SetUp();
    installRecognitionPages(context);
    window.pictureReceiver->setPort(0);
    watch = std::make_unique<ServerWatch>(*window.pictureReceiver);
    ASSERT_TRUE(listenAndWait(*window.pictureReceiver, QHostAddress(QHostAddress::LocalHost)));
    // Each search finds the user named by its picture, after that picture's delay.
    service.setRule(Endpoint::Search, [this](const standin::Request& request) -> std::optional<Reply> {
      std::lock_guard lock(searchMutex);
      const auto found = searchUsers.find(request.json()["image"].text());
      const std::string user = found == searchUsers.end() ? "nobody" : found->second.first;
      const int delayMs = found == searchUsers.end() ? 0 : found->second.second;
      return Reply::json(R"({"error_code":0,"result":{"face_token":"t","user_list":[{"group_id":"w","user_id":")" +
                         user + R"(","user_info":"","score":90}]}})")
          .after(std::chrono::milliseconds(delayMs));
    });
  }

  // A picture for the port whose search finds user after delayMs.
  Bytes searchPicture(int seed, const std::string& user, int delayMs) {
    const Bytes picture = asBytes(pictureBytes(seed));
    std::lock_guard lock(searchMutex);
    searchUsers[base64Encode(picture)] = {user, delayMs};
    return picture;
  }

  // Sends one framed picture on its own connection and waits until the
  // receiver has handed it on.
  void sendPicture(const Bytes& picture) {
    const qsizetype before = watch->bytesArrived();
    Sender sender(window.pictureReceiver->listeningPort());
    ASSERT_TRUE(sender.connected());
    ASSERT_TRUE(sender.send("AAAA" + picture + "BBBB"));
    ASSERT_TRUE(waitUntil([&] { return watch->bytesArrived() > before; }));
    pumpEvents();
  }

  std::vector<std::string> searchedUsers() const {
    std::vector<std::string> users;
    for (const auto& request : service.requests(Endpoint::Search)) {
      std::lock_guard lock(searchMutex);
      users.push_back(searchUsers.at(request.json()["image"].text()).first);
    }
    return users;
  }

  mutable std::mutex searchMutex;
  std::map<std::string, std::pair<std::string, int>> searchUsers;
  std::unique_ptr<ServerWatch> watch;
};

// Every time the search result changes, the picture shown beside it.
struct ShownSearch {
  QString user;
  Bytes picture;
  bool operator==(const ShownSearch&) const = default;
  friend void PrintTo(const ShownSearch& shown, std::ostream* out) {
    *out << shown.user.toStdString() << " with a picture of " << shown.picture.size() << " bytes";
  }
};

TEST_F(HandlerOrderTest, EachResultLandsInItsOwnWidgetsInOrder) {
  struct Case {
    const char* name;
    int firstDelayMs;
    int secondDelayMs;
  };
  // A slow first search must still show first, and the second with its own
  // picture; a later search never shows under an earlier one's result.
  const Case cases[] = {{"first slow, second fast", 300, 0}, {"both fast", 0, 0}, {"second slow", 0, 300}};
  int seed = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.clearRequests();
    const Bytes first = searchPicture(++seed, "first", c.firstDelayMs);
    const Bytes second = searchPicture(++seed, "second", c.secondDelayMs);
    // What the search labels and searchPicture show as each search ends.
    std::vector<ShownSearch> shown;
    std::vector<QMetaObject::Connection> watches;
    for (HandlerLane* lane : window.findChildren<HandlerLane*>())
      watches.push_back(QObject::connect(lane, &HandlerLane::freed, [&] {
        shown.push_back({window.searchUserId->text(), window.searchPicture->picture()});
      }));

    sendPicture(first);
    sendPicture(second);
    ASSERT_TRUE(waitUntil([&] { return service.requests(Endpoint::Search).size() == 2; }));
    ASSERT_TRUE(waitForHandlers());
    for (const auto& watch : watches) QObject::disconnect(watch);

    EXPECT_EQ(searchedUsers(), (std::vector<std::string>{"first", "second"})) << "searched in arrival order";
    EXPECT_EQ(shown, (std::vector<ShownSearch>{{QStringLiteral("first"), first}, {QStringLiteral("second"), second}}));
  }
}

TEST_F(HandlerOrderTest, TextRecognitionDuringABatchShowsItsResultBeforeTheBatchEnds) {
  const QString folder = makeFolder(QStringLiteral("slow"), 4);
  for (const QString& file : filesOf(folder)) answerFor(file, matchReply(95).after(std::chrono::milliseconds(200)));
  addFolderRow(folder);
  service.setRule(Endpoint::GeneralText, [](const standin::Request&) -> std::optional<Reply> {
    return Reply::json(R"({"log_id":1,"words_result_num":1,"words_result":[{"words":"hello"}]})");
  });
  window.textPicture->setPicture(asBytes(pictureBytes(7)));
  window.textModeChoice->setChecked(true);

  window.对比人脸->click();
  ASSERT_TRUE(page->batch().isRunning());
  window.开始文字识别->click();
  ASSERT_TRUE(waitUntil([&] { return window.textState->text() == QStringLiteral("成功"); }));
  EXPECT_TRUE(page->batch().isRunning()) << "the text result did not wait for the batch";
  EXPECT_TRUE(window.recognizedText->toPlainText().contains(QStringLiteral("hello")));

  ASSERT_TRUE(waitForBatch());
  EXPECT_EQ(row(0).mid(1), (QStringList{QStringLiteral("同一人"), QStringLiteral("95"), QStringLiteral("4")}));
  EXPECT_TRUE(window.recognizedText->toPlainText().contains(QStringLiteral("hello")))
      << "the batch left the text alone";
}

TEST_F(HandlerOrderTest, PicturesFasterThanSearchesWaitInABoundedQueueInArrivalOrder) {
  constexpr int kPictures = 12;
  std::vector<std::string> users;
  std::vector<Bytes> pictures;
  for (int i = 0; i < kPictures; ++i) {
    users.push_back("user" + std::to_string(i));
    pictures.push_back(searchPicture(2000 + i, users.back(), 150));
  }
  for (const Bytes& picture : pictures) sendPicture(picture);
  EXPECT_EQ(window.标签_状态->text(), kPictureDroppedText);

  // The first is searched at once; of the eleven that waited, the oldest
  // three were dropped for the newest.
  std::vector<std::string> expected{users[0]};
  expected.insert(expected.end(), users.begin() + 4, users.end());
  ASSERT_TRUE(waitUntil([&] { return service.requests(Endpoint::Search).size() == expected.size(); }));
  ASSERT_TRUE(waitForHandlers());
  EXPECT_EQ(searchedUsers(), expected);
  EXPECT_EQ(window.searchUserId->text(), QString::fromStdString(users.back()));
  EXPECT_EQ(window.searchPicture->picture(), pictures.back());
  EXPECT_TRUE(prompts.messages.empty()) << "a remote peer never opens a message box";
}

// A waiting picture holds its bytes in the receiver's budget; a picture
// dropped for a newer one, and one whose search starts, give them back.
TEST_F(HandlerOrderTest, WaitingPicturesStayCountedUntilTheirSearchStarts) {
  HandlerLane lane;
  SearchQueue queue(context, lane, nullptr);
  const auto budget = std::make_shared<PictureBudget>(kPortHeldLimit);
  ASSERT_TRUE(lane.enter(context));  // a search of the button holds the lane
  HandlerDone leave = lane.leaver();

  std::size_t keptBytes = 0;
  for (std::size_t i = 0; i <= SearchQueue::kWaitingLimit; ++i) {
    const Bytes picture = searchPicture(3000 + int(i), "waiting" + std::to_string(i), 0);
    ASSERT_TRUE(budget->take(picture.size()));
    if (i > 0) keptBytes += picture.size();  // the first is dropped for the last
    queue.add(ReceivedPicture(picture, budget));
  }
  EXPECT_EQ(window.标签_状态->text(), kPictureDroppedText);
  EXPECT_EQ(budget->held(), keptBytes);

  leave();
  ASSERT_TRUE(waitUntil([&] { return service.requests(Endpoint::Search).size() == SearchQueue::kWaitingLimit; }));
  ASSERT_TRUE(waitForHandlers());
  EXPECT_EQ(budget->held(), 0u);
}

TEST_F(HandlerOrderTest, ClosingTheWindowDuringABatchAsksAndQuittingKeepsItRestorable) {
  for (int f = 0; f < 3; ++f) {
    const QString folder = makeFolder(QStringLiteral("f%1").arg(f), 3);
    for (const QString& file : filesOf(folder)) answerFor(file, matchReply(95).after(std::chrono::milliseconds(100)));
    addFolderRow(folder);
  }
  window.show();
  window.对比人脸->click();
  ASSERT_TRUE(page->batch().isRunning());

  prompts.answerChoice(1);  // go on with the batch
  EXPECT_FALSE(window.close());
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_TRUE(prompts.questions[0].text.startsWith(QStringLiteral("对比正在进行…")));
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(page->batch().isRunning());

  prompts.answerChoice(0);  // stop and quit
  EXPECT_TRUE(window.close());
  EXPECT_FALSE(page->batch().isRunning());
  // The journal's writer closes it and lets it go on its own thread.
  std::vector<BatchJournal::Left> left;
  ASSERT_TRUE(waitUntil([&] { return !(left = BatchJournal::findLeft(page->batch().journalFolder())).empty(); }))
      << "the batch can be restored at the next start";
  ASSERT_EQ(left.size(), 1u);
  const BatchJournal::Pending pending = BatchJournal::readPending(left[0].path);
  EXPECT_EQ(pending.rows.size(), 3u);
  EXPECT_TRUE(pending.stoppedByUser) << "the next start says that the user stopped it";
  BatchJournal::discard(left[0].path);
}

}  // namespace
}  // namespace velmora::testing

int main(int argc, char** argv) { return velmora::testing::runWidgetTests(argc, argv); }
