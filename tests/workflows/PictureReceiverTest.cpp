// The remote picture receiver: the framing of one connection (table of data
// events), and the receiver over real loopback connections feeding the face
// search of the window.
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>

#include <atomic>
#include <set>
#include <thread>

#include "RecognitionPagesFixture.h"
#include "app/toolkit/PictureBox.h"
#include "app/toolkit/ServerControl.h"
#include "tests/support/LoopbackSender.h"
#include "tests/support/ServerWatch.h"
#include "workflows/PictureFrameReader.h"
#include "workflows/PictureReceiver.h"
#include "workflows/RecognitionPages.h"
#include "workflows/SearchQueue.h"

namespace velmora::testing {
namespace {

// ---- Framing of one connection ---------------------------------------------

struct FramingCase {
  const char* name;
  std::vector<std::string> events;
  std::vector<std::string> pictures;  // completed, in order
};

std::vector<std::string> picturesOf(const std::vector<std::string>& events) {
  PictureFrameReader reader;
  std::vector<std::string> pictures;
  for (const std::string& event : events) {
    if (reader.read(event) == PictureFrameReader::Outcome::Complete) pictures.push_back(reader.takePicture());
  }
  return pictures;
}

std::vector<std::string> eachByte(const std::string& bytes) {
  std::vector<std::string> events;
  for (char byte : bytes) events.emplace_back(1, byte);
  return events;
}

TEST(PictureFrameReader, Framing) {
  const FramingCase cases[] = {
      {"one event", {"AAAApictureBBBB"}, {"picture"}},
      {"split in halves", {"AAAApic", "tureBBBB"}, {"picture"}},
      {"four-byte picture", {"AAAAwxyzBBBB"}, {"wxyz"}},
      {"end marker alone after data", {"AAAAab", "cd", "BBBB"}, {"abcd"}},
      {"end marker with nothing collected", {"BBBB"}, {""}},
      {"markers only", {"AAAABBBB"}, {""}},
      {"start marker split", {"AA", "AApicBBBB"}, {"pic"}},
      {"end marker split", {"AAAApicBB", "BB"}, {"pic"}},
      {"split at every byte", eachByte(std::string("AAAAp\x01\xffq\0BBBB", 13)), {std::string("p\x01\xffq\0", 5)}},
      {"no start marker", {"picBBBB"}, {"pic"}},
      {"marker inside the event is data", {"AAAAxBBBBy", "zBBBB"}, {"xBBBByz"}},
      {"start marker later in a picture is data", {"AAAAab", "cAAAAd", "BBBB"}, {"abcAAAAd"}},
      {"a new start drops stale bytes", {"AAAAlost", "AAAAnext", "BBBB"}, {"next"}},
      {"two pictures in a row", {"AAAAoneBBBB", "AAAAtwoBBBB"}, {"one", "two"}},
      {"unfinished picture", {"AAAAnever"}, {}},
  };
  for (const FramingCase& c : cases) EXPECT_EQ(picturesOf(c.events), c.pictures) << c.name;
}

TEST(PictureFrameReader, PictureBeyondTheLimitIsDropped) {
  PictureFrameReader reader;
  const std::string chunk(1 << 20, 'x');
  PictureFrameReader::Outcome outcome = reader.read("AAAA");
  int chunks = 0;
  while (outcome == PictureFrameReader::Outcome::Collecting && chunks < 40) {
    outcome = reader.read(chunk);
    ++chunks;
  }
  EXPECT_EQ(outcome, PictureFrameReader::Outcome::Overflow);
  EXPECT_EQ(chunks, 17);
  EXPECT_EQ(reader.collected(), 0u);
  // A picture of exactly the limit still passes.
  PictureFrameReader exact;
  exact.read("AAAA");
  for (int i = 0; i < 16; ++i) exact.read(chunk);
  EXPECT_EQ(exact.read("BBBB"), PictureFrameReader::Outcome::Complete);
  EXPECT_EQ(exact.takePicture().size(), PictureFrameReader::kPictureLimit);
}

// ---- The receiver over loopback ------------------------------------------------

class PictureReceiverTest : public RecognitionPagesTest {
 protected:
  void SetUp() override {
    RecognitionPagesTest::SetUp();
    window.pictureReceiver->setPort(0);  // a free port, so tests can run side by side
    watch = std::make_unique<ServerWatch>(*window.pictureReceiver);
    ASSERT_TRUE(listenAndWait(*window.pictureReceiver, QHostAddress(QHostAddress::LocalHost)));
    port = window.pictureReceiver->listeningPort();
    // Every search finds the same person, so each one shows in the labels.
    service.setRule(Endpoint::Search, [](const standin::Request&) {
      return Reply::json(R"({"error_code":0,"error_msg":"SUCCESS","result":{"face_token":"t","user_list":)"
                         R"([{"group_id":"w","user_id":"remote","user_info":"","score":88.5}]}})");
    });
  }

  // Sends one data event: the bytes, then waits until the server has read
  // them all, so that the next bytes arrive as a later event.
  void sendEvent(Sender& sender, std::string_view bytes) {
    const qsizetype before = watch->bytesArrived();
    ASSERT_TRUE(sender.send(bytes));
    ASSERT_TRUE(waitUntil([&] { return watch->bytesArrived() - before >= qsizetype(bytes.size()); }));
  }
  int connectionCount() const { return watch->connectionCount(); }

  std::size_t searches() const { return service.requests(Endpoint::Search).size(); }
  bool waitForSearches(std::size_t count) {
    return waitUntil([&] { return searches() >= count; }, 10000);
  }
  std::string searchedImage(std::size_t index) const {
    return service.requests(Endpoint::Search).at(index).json()["image"].text();
  }
  static std::string frame(const Bytes& picture) { return "AAAA" + picture + "BBBB"; }

  std::unique_ptr<ServerWatch> watch;
  quint16 port = 0;
};

TEST_F(PictureReceiverTest, FrameShowsThePictureAndRunsTheSearch) {
  const Bytes picture = pngPicture(Qt::darkRed);
  Sender sender(port);
  ASSERT_TRUE(sender.connected());
  sendEvent(sender, frame(picture));
  ASSERT_TRUE(waitForSearches(1));
  ASSERT_TRUE(waitForHandlers());
  EXPECT_EQ(window.searchPicture->picture(), picture);
  EXPECT_TRUE(window.searchPicture->isShowingPicture());
  EXPECT_EQ(searchedImage(0), base64Encode(picture));
  EXPECT_EQ(service.lastRequest(Endpoint::Search)->json()["group_id_list"].text(), "zheng,w,b");
  EXPECT_EQ(window.searchUserId->text(), QStringLiteral("remote"));
  EXPECT_EQ(window.searchScore->text(), QStringLiteral("88.5"));
  EXPECT_EQ(sender.bytesBack(100), 0) << "nothing is sent back";
  EXPECT_EQ(searches(), 1u);
}

TEST_F(PictureReceiverTest, FramesSplitAcrossEvents) {
  const Bytes picture = pngPicture(Qt::darkCyan);
  const std::string bytes = frame(picture);
  Sender halves(port);
  sendEvent(halves, std::string_view(bytes).substr(0, bytes.size() / 2));
  sendEvent(halves, std::string_view(bytes).substr(bytes.size() / 2));
  ASSERT_TRUE(waitForSearches(1));
  EXPECT_EQ(searchedImage(0), base64Encode(picture));

  // Every byte its own event, markers included.
  Sender bytewise(port);
  for (char byte : bytes) sendEvent(bytewise, std::string_view(&byte, 1));
  ASSERT_TRUE(waitForSearches(2));
  EXPECT_EQ(searchedImage(1), base64Encode(picture));
}

TEST_F(PictureReceiverTest, EachConnectionCollectsItsOwnPicture) {
  const Bytes first = pngPicture(Qt::red), second = pngPicture(Qt::blue);
  const std::string a = frame(first), b = frame(second);
  Sender one(port), two(port);
  sendEvent(one, std::string_view(a).substr(0, 30));
  sendEvent(two, std::string_view(b).substr(0, 30));
  sendEvent(one, std::string_view(a).substr(30));
  sendEvent(two, std::string_view(b).substr(30));
  ASSERT_TRUE(waitForSearches(2));
  // The two searches run side by side: either may reach the service first.
  EXPECT_EQ((std::multiset<std::string>{searchedImage(0), searchedImage(1)}),
            (std::multiset<std::string>{base64Encode(first), base64Encode(second)}));
}

TEST_F(PictureReceiverTest, StartMarkerDropsAnUnfinishedTransfer) {
  const Bytes picture = pngPicture(Qt::darkYellow);
  Sender sender(port);
  sendEvent(sender, "AAAAstale bytes whose end marker was lost");
  sendEvent(sender, frame(picture));
  ASSERT_TRUE(waitForSearches(1));
  EXPECT_EQ(searchedImage(0), base64Encode(picture));
}

TEST_F(PictureReceiverTest, SenderLeavingMidFrameLeavesNothingBehind) {
  {
    Sender leaving(port);
    sendEvent(leaving, "AAAAhalf a pic");
  }
  ASSERT_TRUE(waitUntil([&] { return connectionCount() == 0; }));

  const Bytes picture = pngPicture(Qt::darkMagenta);
  Sender next(port);
  sendEvent(next, picture + "BBBB");  // even without a start marker nothing stale comes first
  ASSERT_TRUE(waitForSearches(1));
  EXPECT_EQ(searchedImage(0), base64Encode(picture));
}

TEST_F(PictureReceiverTest, SilentPeerDoesNotHoldUpOthers) {
  Sender silent(port);
  ASSERT_TRUE(waitUntil([&] { return connectionCount() == 1; }));
  Sender talking(port);
  sendEvent(talking, frame(pngPicture(Qt::gray)));
  ASSERT_TRUE(waitForSearches(1));
  EXPECT_EQ(connectionCount(), 2);
}

// As many senders at once as the receiver takes: every picture arrives whole.
TEST_F(PictureReceiverTest, FullHouseOfConnectionsAtOnce) {
  constexpr int kSenders = ServerControl::kDefaultConnectionLimit;
  std::vector<Bytes> pictures;
  for (int i = 0; i < kSenders; ++i) pictures.push_back(pngPicture(QColor::fromHsv(i * 3, 255, 200 + i % 50)));
  std::atomic<int> sent{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kSenders; ++i) {
    threads.emplace_back([&, i] {
      Sender sender(port);
      if (sender.connected() && sender.send(frame(pictures[std::size_t(i)]))) ++sent;
      sender.bytesBack(3000);  // stays connected until the receiver is done
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_EQ(sent.load(), kSenders);
  // The search queue keeps the latest pictures only: some are searched, and
  // each of those is one of the pictures sent, whole.
  ASSERT_TRUE(waitForSearches(1));
  ASSERT_TRUE(waitForHandlers());
  std::set<std::string> expected;
  for (const Bytes& picture : pictures) expected.insert(base64Encode(picture));
  for (std::size_t i = 0; i < searches(); ++i) EXPECT_EQ(expected.count(searchedImage(i)), 1u) << i;
}

TEST_F(PictureReceiverTest, OversizedPictureClosesTheConnection) {
  QSignalSpy refused(window.pictureReceiver->findChild<PictureReceiver*>(), &PictureReceiver::frameRefused);
  Sender flooding(port);
  ASSERT_TRUE(waitUntil([&] { return connectionCount() == 1; }));
  std::thread sender([&] {
    flooding.send("AAAA");
    const std::string chunk(1 << 20, '\x5a');
    for (int i = 0; i < 40 && flooding.send(chunk); ++i) {
    }
  });
  const bool dropped = waitUntil([&] { return connectionCount() == 0; }, 20000);
  sender.join();
  EXPECT_TRUE(dropped);
  EXPECT_EQ(flooding.bytesBack(1000), -1) << "the receiver closed the connection";
  EXPECT_EQ(searches(), 0u);
  ASSERT_EQ(refused.size(), 1);
  EXPECT_EQ(refused[0][0].value<PictureReceiver::Refusal>(), PictureReceiver::Refusal::oversizedFrame);
  EXPECT_TRUE(prompts.messages.empty());

  // Others are still served.
  Sender next(port);
  sendEvent(next, frame(pngPicture(Qt::black)));
  EXPECT_TRUE(waitForSearches(1));
}

// A flood of empty frames, each from its own connection, as fast as the
// receiver takes them: each is reported, none opens a box or runs a search,
// and the receiver still takes the next real picture.
TEST_F(PictureReceiverTest, FloodOfEmptyFramesIsReportedNotShown) {
  auto* receiver = window.pictureReceiver->findChild<PictureReceiver*>();
  ASSERT_NE(receiver, nullptr);
  QSignalSpy refused(receiver, &PictureReceiver::frameRefused);
  const Bytes shown = pngPicture(Qt::green);
  window.searchPicture->setPicture(shown);
  constexpr int kFrames = 300;
  for (int i = 0; i < kFrames; ++i) {
    Sender sender(port);
    ASSERT_TRUE(sender.send("AAAABBBB"));
    sender.close();
    ASSERT_TRUE(waitUntil([&] { return refused.size() == i + 1; })) << i;
  }
  for (const auto& call : refused)
    EXPECT_EQ(call[0].value<PictureReceiver::Refusal>(), PictureReceiver::Refusal::emptyFrame);
  ASSERT_TRUE(waitUntil([&] { return window.标签_状态->text() == kEmptyPictureText; }));
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_EQ(window.searchPicture->picture(), shown);
  EXPECT_EQ(searches(), 0u);

  Sender next(port);
  sendEvent(next, frame(pngPicture(Qt::black)));
  EXPECT_TRUE(waitForSearches(1));
}

TEST_F(PictureReceiverTest, BytesThatAreNoPictureGoToTheServiceUnchanged) {
  service.clearScript();  // the stand-in's own search: nothing registered, so no user found
  const std::string junk("\x00\x01not an image\xff", 16);
  Sender sender(port);
  sendEvent(sender, frame(junk));
  ASSERT_TRUE(waitForSearches(1));
  ASSERT_TRUE(waitForHandlers());
  EXPECT_EQ(searchedImage(0), base64Encode(junk));
  EXPECT_FALSE(window.searchPicture->isShowingPicture());
  EXPECT_EQ(window.searchResult->text(), QStringLiteral("返回异常,请检查..."));
  EXPECT_FALSE(window.searchErrorGroup->isHidden());
}

// ---- The receiver's limits ----------------------------------------------------

// A receiver on its own server control with short limits and a budget the
// test reads; it records the pictures it hands on (taken out of the budget,
// or kept in it while keepPictures) and the frames it refuses.
class PictureReceiverLimitsTest : public ::testing::Test {
 protected:
  void start(PictureReceiver::Limits limits) {
    budget = limits.heldBytes;
    receiver = new PictureReceiver(
        server,
        [this](ReceivedPicture picture) {
          if (keepPictures) kept.push_back(std::move(picture));
          else pictures.push_back(picture.take());
        },
        limits);
    QObject::connect(receiver, &PictureReceiver::frameRefused,
                     [this](PictureReceiver::Refusal refusal) { refusals.push_back(refusal); });
    ASSERT_TRUE(listenAndWait(server, QHostAddress(QHostAddress::LocalHost)));
    port = server.listeningPort();
  }
  bool waitForConnections(int count) {
    return waitUntil([&] { return watch.connectionCount() == count; });
  }
  // Sends bytes and waits until the receiver holds at least held bytes.
  bool sendHeld(Sender& sender, std::string_view bytes, std::size_t held) {
    return sender.send(bytes) && waitUntil([&] { return budget->held() >= held; });
  }

  ServerControl server{0};
  ServerWatch watch{server};
  PictureReceiver* receiver = nullptr;
  std::shared_ptr<PictureBudget> budget;
  bool keepPictures = false;
  std::vector<ReceivedPicture> kept;
  std::vector<Bytes> pictures;
  std::vector<PictureReceiver::Refusal> refusals;
  quint16 port = 0;
};

// The deadline counts from the frame's first byte: bytes that keep coming
// do not move it, and a frame completed in time is taken.
TEST_F(PictureReceiverLimitsTest, FrameThatNeverEndsIsDroppedAtItsDeadline) {
  start({.frameDeadline = std::chrono::milliseconds(400)});
  Sender trickling(port), stopping(port), finishing(port);
  ASSERT_TRUE(waitForConnections(3));
  QElapsedTimer clock;
  clock.start();
  trickling.send("AAAA");
  stopping.send("AAAAhalf a picture");
  finishing.send("AAAAquick");
  finishing.send("BBBB");
  // A byte every 50 ms for up to 3 s: were the deadline moved by each byte,
  // the connection would stay open all along.
  while (clock.elapsed() < 3000 && watch.connectionCount() > 1) {
    trickling.send("x");
    waitUntil([] { return false; }, 50);
  }
  ASSERT_TRUE(waitForConnections(1));
  EXPECT_GE(clock.elapsed(), 300);  // not before the deadline (timers may fire a little early)
  EXPECT_LT(clock.elapsed(), 3000);
  EXPECT_EQ(trickling.bytesBack(1000), -1);
  EXPECT_EQ(stopping.bytesBack(1000), -1);
  EXPECT_EQ(refusals, (std::vector{PictureReceiver::Refusal::tooSlow, PictureReceiver::Refusal::tooSlow}));
  ASSERT_TRUE(waitUntil([&] { return pictures.size() == 1; }));
  EXPECT_EQ(pictures[0], "quick");
  EXPECT_EQ(budget->held(), 0u);

  // The finished sender's connection lives on; its next frame has a deadline of its own.
  waitUntil([] { return false; }, 500);
  finishing.send("AAAAlater");
  finishing.send("BBBB");
  ASSERT_TRUE(waitUntil([&] { return pictures.size() == 2; }));
  EXPECT_EQ(refusals.size(), 2u);
}

// The unfinished frames of all connections together stay under the cap: the
// connection whose bytes would pass it is dropped, the others go on.
TEST_F(PictureReceiverLimitsTest, BytesHeldForAllConnectionsAreCapped) {
  start({.heldBytes = std::make_shared<PictureBudget>(1u << 20)});
  const std::string part(600u << 10, 'p');
  Sender first(port), second(port);
  ASSERT_TRUE(waitForConnections(2));
  ASSERT_TRUE(sendHeld(first, "AAAA" + part, part.size()));
  second.send("AAAA" + part);
  ASSERT_TRUE(waitForConnections(1));
  EXPECT_EQ(second.bytesBack(1000), -1);
  EXPECT_EQ(refusals, std::vector{PictureReceiver::Refusal::tooManyBytes});
  EXPECT_LE(budget->held(), 1u << 20);

  first.send("BBBB");
  ASSERT_TRUE(waitUntil([&] { return pictures.size() == 1; }));
  EXPECT_EQ(pictures[0], part);
  EXPECT_EQ(budget->held(), 0u);
}

// Finished pictures count against the same cap until they are let go:
// while the window has not taken one, a second that would pass the cap is
// refused with the same refusal, and its connection closed; once the first
// is let go, the next is taken.
TEST_F(PictureReceiverLimitsTest, FinishedPicturesNotYetTakenCountAgainstTheCap) {
  keepPictures = true;
  start({.heldBytes = std::make_shared<PictureBudget>(1u << 20)});
  const std::string part(600u << 10, 'f');
  Sender first(port), second(port);
  ASSERT_TRUE(first.send("AAAA" + part + "BBBB"));
  ASSERT_TRUE(waitUntil([&] { return kept.size() == 1; }));
  EXPECT_EQ(budget->held(), part.size());

  ASSERT_TRUE(second.send("AAAA" + part + "BBBB"));
  ASSERT_TRUE(waitUntil([&] { return refusals.size() == 1; }));
  EXPECT_EQ(refusals, std::vector{PictureReceiver::Refusal::tooManyBytes});
  EXPECT_EQ(second.bytesBack(1000), -1);
  EXPECT_EQ(kept.size(), 1u);
  EXPECT_EQ(budget->held(), part.size());

  EXPECT_EQ(kept[0].take(), part);
  EXPECT_EQ(budget->held(), 0u);
  Sender third(port);
  ASSERT_TRUE(third.send("AAAA" + part + "BBBB"));
  ASSERT_TRUE(waitUntil([&] { return kept.size() == 2; }));
  kept.clear();
  EXPECT_EQ(budget->held(), 0u);
  EXPECT_EQ(refusals.size(), 1u);
}

// Senders in the middle of large frames while the receiver is stopped, and
// while its server control ends: the frames are dropped on the connection
// thread, nothing is left held, and listening again serves the next sender.
TEST_F(PictureReceiverLimitsTest, StoppingWhileFramesAreUnderWay) {
  start({});
  // Four senders of a megabyte each, then a kilobyte every millisecond
  // until the receiver closes them.
  const auto streamFrames = [](quint16 to) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
      threads.emplace_back([to] {
        Sender sender(to);
        const std::string more(1024, 's');
        for (bool open = sender.send("AAAA" + std::string(1u << 20, 's')); open; open = sender.send(more))
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      });
    return threads;
  };
  auto threads = streamFrames(port);
  ASSERT_TRUE(waitUntil([&] { return budget->held() >= 4u << 20; }));
  server.close();
  EXPECT_FALSE(server.isListening());
  ASSERT_TRUE(waitForConnections(0));
  EXPECT_EQ(budget->held(), 0u);
  for (auto& thread : threads) thread.join();

  ASSERT_TRUE(listenAndWait(server, QHostAddress(QHostAddress::LocalHost)));
  Sender next(server.listeningPort());
  next.send("AAAAafter the stopBBBB");
  ASSERT_TRUE(waitUntil([&] { return pictures.size() == 1; }));
  EXPECT_EQ(pictures[0], "after the stop");

  // A server control that ends with frames under way takes its thread along.
  std::vector<std::thread> others;
  const auto held = std::make_shared<PictureBudget>(kPortHeldLimit);
  {
    ServerControl ending(0);
    new PictureReceiver(ending, [](ReceivedPicture) {}, {.heldBytes = held});
    ASSERT_TRUE(listenAndWait(ending, QHostAddress(QHostAddress::LocalHost)));
    others = streamFrames(ending.listeningPort());
    ASSERT_TRUE(waitUntil([&] { return held->held() >= 4u << 20; }));
  }
  EXPECT_EQ(held->held(), 0u);
  for (auto& thread : others) thread.join();
}

// The receiver's port taken by someone else: the window still works and
// the status line says that remote pictures cannot be received, whether the
// listening fails after the handlers are installed or before.
TEST(PictureReceiverPort, PortInUseIsReportedOnTheStatusLine) {
  EXPECT_TRUE(receiverUnavailableText(MainWindow::kReceiverPort).contains(QStringLiteral("19720")));
  QTcpServer holder;  // holds a port the windows then try to listen on
  ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
  const QString unavailable = receiverUnavailableText(holder.serverPort());

  ProgramState state;
  ScriptedPrompts prompts;
  MainWindow installedFirst;
  WorkflowContext first{installedFirst, state, prompts};
  installRecognitionPages(first);
  installedFirst.pictureReceiver->setPort(holder.serverPort());
  EXPECT_FALSE(listenAndWait(*installedFirst.pictureReceiver, QHostAddress(QHostAddress::LocalHost)));
  EXPECT_EQ(installedFirst.标签_状态->text(), unavailable);

  MainWindow listenedFirst;
  listenedFirst.pictureReceiver->setPort(holder.serverPort());
  EXPECT_FALSE(listenAndWait(*listenedFirst.pictureReceiver, QHostAddress(QHostAddress::LocalHost)));
  WorkflowContext second{listenedFirst, state, prompts};
  installRecognitionPages(second);
  EXPECT_EQ(listenedFirst.标签_状态->text(), unavailable);

  // The pages still work.
  listenedFirst.开始人脸识别->click();
  EXPECT_EQ(prompts.messages.size(), 1u);
}

}  // namespace
}  // namespace velmora::testing

int main(int argc, char** argv) { return velmora::testing::runWidgetTests(argc, argv); }
