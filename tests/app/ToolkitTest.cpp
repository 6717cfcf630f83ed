/*
 * Unit tests for the toolkit helpers the windows are built on, run against real Qt widgets and
 * loopback sockets from the GUI thread. They cover filter-string conversion, GBK text and control
 * text access, picture boxes that decode on workers, colour-filled shapes, report lists, tab
 * controls, drop targets, and the helpers that move work between the thread pools and the GUI
 * thread. The ServerControl tests drive a TCP server whose sockets live on a separate connection
 * thread and whose outcomes arrive as signals. The waiting helpers keep the event loop running so
 * that queued deliveries and connection-thread reports can arrive.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QComboBox>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTabBar>
#include <QTcpSocket>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "app/toolkit/Colors.h"
#include "app/toolkit/DialogFilter.h"
#include "app/toolkit/DropTarget.h"
#include "app/toolkit/EventLoop.h"
#include "app/toolkit/PeerFilter.h"
#include "app/toolkit/PictureBox.h"
#include "app/toolkit/ReportList.h"
#include "app/toolkit/ServerControl.h"
#include "app/toolkit/ShapeBox.h"
#include "app/toolkit/TabControl.h"
#include "app/toolkit/TextBridge.h"
#include "tests/support/ServerWatch.h"
#include "tests/support/EventWait.h"
#include "text/Codepage.h"

namespace velmora {
namespace {

// Encodes a solid-colour RGB image as PNG in memory and copies the encoded bytes into a Bytes
// value.
Bytes pngBytes(int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return Bytes(data.constData(), std::size_t(data.size()));
}

TEST(DialogFilter, TurnsBarSeparatedFiltersIntoQtFilters) {
  struct Case {
    QString filter;
    QStringList expected;
  };
  // Entries alternate description|pattern; semicolons in a pattern become spaces, and a
  // description is kept as given even if it already shows the pattern. An empty filter, a
  // description without a pattern, or a pair whose pattern is only ";" gives nothing, and a
  // trailing bar is ignored.
  const Case cases[] = {
      {QStringLiteral("Excel 97-2003 工作簿(*.xls)|*.xls"), {QStringLiteral("Excel 97-2003 工作簿(*.xls) (*.xls)")}},
      {QStringLiteral("图片|*.jpg;*.png|所有文件|*.*"),
       {QStringLiteral("图片 (*.jpg *.png)"), QStringLiteral("所有文件 (*.*)")}},
      {QStringLiteral(""), {}},
      {QStringLiteral("只有描述"), {}},
      {QStringLiteral("空|;|图片|*.jpg|"), {QStringLiteral("图片 (*.jpg)")}},
  };
  for (const Case& c : cases) EXPECT_EQ(toQtNameFilters(c.filter), c.expected) << c.filter.toStdString();
}

TEST(TextBridge, ConvertsGbkTextAndReadsEveryControlKind) {
  EXPECT_EQ(toQString(gbk("同一人")), QStringLiteral("同一人"));
  EXPECT_EQ(toText(QStringLiteral("非同一人")), gbk("非同一人"));
  // GB18030 encodes every Unicode character, so characters beyond the basic plane and emoji make
  // the round trip.
  EXPECT_EQ(toQString(toText(QStringLiteral("𠀀 emoji 😀"))), QStringLiteral("𠀀 emoji 😀"))
      << "GB18030 keeps every character";

  QPlainTextEdit multi;
  // A plain-text edit keeps CRLF line ends exactly as given.
  setControlText(&multi, QStringLiteral("B\r\nA\r\n"));
  EXPECT_EQ(controlText(&multi), QStringLiteral("B\r\nA\r\n"));

  QComboBox list;
  list.addItems({QStringLiteral("全部"), QStringLiteral("黑名单")});
  // On a non-editable combo box, setting text selects the item with that text, here index 1.
  setControlText(&list, QStringLiteral("黑名单"));
  EXPECT_EQ(list.currentIndex(), 1);
  QComboBox editable;
  editable.setEditable(true);
  // On an editable combo box, the text is set directly.
  setControlText(&editable, QStringLiteral("abc"));
  EXPECT_EQ(controlText(&editable), QStringLiteral("abc"));
}

TEST(PictureBox, GivesBackTheBytesItWasGiven) {
  PictureBox box;
  box.resize(136, 168);
  EXPECT_FALSE(box.hasPicture());
  EXPECT_TRUE(box.picture().empty());

  const Bytes png = pngBytes(400, 300, Qt::red);
  box.setPicture(png);
  EXPECT_EQ(box.picture(), png);
  EXPECT_TRUE(box.isShowingPicture());

  // The length is given explicitly so the embedded zero byte stays part of the 23 bytes; bytes
  // that don't decode are still kept and given back, but nothing is shown.
  const Bytes notAPicture("not a picture\0with zero", 23);
  box.setPicture(notAPicture);
  EXPECT_EQ(box.picture(), notAPicture);
  EXPECT_FALSE(box.isShowingPicture());

  // An empty picture clears the box; once the background work ends, a decode started for an
  // earlier picture leaves no result behind.
  box.setPicture({});
  EXPECT_FALSE(box.hasPicture());
  velmora::testing::finishBackgroundWork();
  EXPECT_TRUE(box.decodedPicture().isNull()) << "the decoding of a picture no longer held is dropped";
}

// The GUI thread never decodes: the picture is decoded on a worker at the
// size shown, a resize scales what was decoded, and only a box grown past it
// has the picture decoded again, on a worker.
TEST(PictureBox, DecodesOnAWorkerAtTheSizeShownAndScalesOnResize) {
  PictureBox box;
  box.resize(136, 168);
  box.show();
  QSignalSpy shown(&box, &PictureBox::pictureShown);
  box.setPicture(pngBytes(1600, 1200, Qt::red));
  // setPicture only schedules the decode.
  EXPECT_TRUE(box.decodedPicture().isNull()) << "nothing is decoded by setPicture itself";
  ASSERT_TRUE(shown.wait(10000));
  const QImage first = box.decodedPicture();
  // The decoded image is no wider than decodeBound, and the pixmap's logical width is at most the
  // contents width plus one pixel of rounding slack.
  EXPECT_LE(first.width(), box.decodeBound().width());
  EXPECT_LE(box.pixmap().width() / box.pixmap().devicePixelRatio(), box.contentsRect().width() + 1);

  box.resize(100, 120);
  // The same cacheKey means the same image data, so shrinking rescaled the existing decode.
  EXPECT_EQ(box.decodedPicture().cacheKey(), first.cacheKey()) << "shrinking scales what was decoded";
  EXPECT_LE(box.pixmap().width() / box.pixmap().devicePixelRatio(), 101);

  // Right after the growth the old image is still in use; the second pictureShown comes from a new
  // decode that is wider but never wider than the 1600-pixel source.
  box.resize(600, 700);
  EXPECT_EQ(box.decodedPicture().cacheKey(), first.cacheKey()) << "no decoding during the resize itself";
  ASSERT_TRUE(shown.wait(10000));
  EXPECT_GT(box.decodedPicture().width(), first.width()) << "decoded again, larger, once the resize paused";
  EXPECT_LE(box.decodedPicture().width(), 1600);
}

TEST(ShapeBox, FillsWithTheWindowsColourValue) {
  ShapeBox lamp;
  lamp.resize(24, 16);
  // A new ShapeBox is filled white.
  EXPECT_EQ(lamp.fillColor(), kWhite);
  // The colour value keeps red in its low byte, green in the middle byte and blue in the high
  // byte, so 0xFF0000 is drawn blue.
  const std::pair<std::uint32_t, QColor> cases[] = {{kRed, QColor(255, 0, 0)},
                                                    {kGreen, QColor(0, 255, 0)},
                                                    {0xFF0000, QColor(0, 0, 255)},
                                                    {kWhite, QColor(255, 255, 255)}};
  for (const auto& [colorref, shown] : cases) {
    lamp.setFillColor(colorref);
    EXPECT_EQ(lamp.fillColor(), colorref);
    // The pixel is sampled at the centre of the 24 by 16 box.
    EXPECT_EQ(lamp.grab().toImage().pixelColor(12, 8), shown) << std::hex << colorref;
  }
}

TEST(ReportList, AnswersForRowsAndColumnsThatExistAndNot) {
  QTreeWidget list;
  // appendColumn returns the new column's index, and a column past the end has an empty title.
  makeReportList(&list);
  EXPECT_EQ(columnCount(&list), 0);
  EXPECT_EQ(appendColumn(&list, QStringLiteral("目录"), 540), 0);
  EXPECT_EQ(appendColumn(&list, QStringLiteral("索引"), 5), 1);
  EXPECT_EQ(list.columnWidth(1), 5);
  EXPECT_EQ(columnTitle(&list, 1), QStringLiteral("索引"));
  EXPECT_EQ(columnTitle(&list, 2), QString());

  EXPECT_EQ(currentRow(&list), -1);
  EXPECT_EQ(appendRow(&list, QStringLiteral("/a")), 0);
  EXPECT_EQ(appendRow(&list, QStringLiteral("/b")), 1);
  // appendRow without text adds an empty row and returns its index.
  EXPECT_EQ(appendRow(&list), 2);
  EXPECT_EQ(rowCount(&list), 3);
  EXPECT_TRUE(setCellText(&list, 1, 1, QStringLiteral("3")));
  EXPECT_EQ(cellText(&list, 1, 1), QStringLiteral("3"));
  EXPECT_EQ(cellText(&list, 0, 0), QStringLiteral("/a"));
  EXPECT_EQ(cellText(&list, 2, 0), QString());
  // Rows 3 and -1 and columns 2 and -1 fall outside the three-row, two-column list: they read as
  // empty and cannot be written.
  for (const auto& [row, column] : {std::pair{3, 0}, {-1, 0}, {0, 2}, {0, -1}}) {
    EXPECT_EQ(cellText(&list, row, column), QString());
    EXPECT_FALSE(setCellText(&list, row, column, QStringLiteral("x")));
  }

  list.topLevelItem(2)->setSelected(true);
  list.topLevelItem(0)->setSelected(true);
  // Selected rows come back in ascending row order, whatever order they were selected in.
  EXPECT_EQ(selectedRows(&list), (QList<int>{0, 2}));
  setCurrentRow(&list, 1);
  EXPECT_EQ(currentRow(&list), 1);

  // deleteAllRows keeps the columns and clears both the current row and the selection;
  // resetColumns below removes the columns and the rows.
  deleteAllRows(&list);
  EXPECT_EQ(rowCount(&list), 0);
  EXPECT_EQ(columnCount(&list), 2);
  EXPECT_EQ(currentRow(&list), -1);
  EXPECT_TRUE(selectedRows(&list).isEmpty());

  appendRow(&list, QStringLiteral("/c"));
  resetColumns(&list);
  EXPECT_EQ(columnCount(&list), 0);
  EXPECT_EQ(rowCount(&list), 0);
  EXPECT_EQ(appendColumn(&list, QStringLiteral("目录"), 80), 0);
  EXPECT_EQ(columnTitle(&list, 0), QStringLiteral("目录"));
}

TEST(TabControl, OffersOnlyVisibleEnabledPagesButKeepsEveryPage) {
  TabControl tabs;
  tabs.resize(300, 200);
  // As the checks below show, the two flags after the title set whether a page is offered as
  // visible and as enabled.
  QWidget* hidden = tabs.addPage(QStringLiteral("隐藏"), false, true);
  QWidget* shown = tabs.addPage(QStringLiteral("显示"), true, true);
  QWidget* disabled = tabs.addPage(QStringLiteral("禁用"), true, false);
  tabs.setCurrentIndex(1);
  tabs.show();

  EXPECT_EQ(tabs.count(), 3);
  EXPECT_EQ(tabs.offeredTabCount(), 1);
  EXPECT_TRUE(tabs.isTabOffered(1));
  EXPECT_FALSE(tabs.isTabOffered(0));
  EXPECT_FALSE(tabs.isTabOffered(2));
  EXPECT_TRUE(shown->isVisible());
  EXPECT_FALSE(hidden->isVisible());
  EXPECT_FALSE(disabled->isEnabled());
  // A page fills the whole control, so its geometry is in the control's own coordinates.
  EXPECT_EQ(shown->geometry(), tabs.rect()) << "pages use the control's own coordinates";

  QSignalSpy changed(&tabs, &TabControl::currentChanged);
  // Code can still make a page current that is not offered, and that page then shows; an index
  // past the last page is ignored.
  tabs.setCurrentIndex(0);
  EXPECT_EQ(tabs.currentIndex(), 0);
  EXPECT_TRUE(hidden->isVisible());
  EXPECT_EQ(changed.count(), 1);
  tabs.setCurrentIndex(7);
  EXPECT_EQ(tabs.currentIndex(), 0);
}

// Paths starting with '/' become local file URLs; anything else is parsed as a URL, so an https
// entry is not a local file.
QMimeData* fileDrop(const QStringList& paths) {
  auto* data = new QMimeData;
  QList<QUrl> urls;
  for (const QString& path : paths) urls << (path.startsWith('/') ? QUrl::fromLocalFile(path) : QUrl(path));
  data->setUrls(urls);
  return data;
}

// Delivers a whole drag-and-drop to a widget; true when the drop was taken.
bool dropOn(QWidget* receiver, const QStringList& paths) {
  // The mime data has to outlive both events, which only borrow it, so a unique_ptr owns it.
  std::unique_ptr<QMimeData> data(fileDrop(paths));
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(receiver, &enter);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  // The drop starts out unaccepted, so only an explicit accept by the receiver counts.
  drop.setAccepted(false);
  QCoreApplication::sendEvent(receiver, &drop);
  return enter.isAccepted() && drop.isAccepted();
}

TEST(DropTarget, RaisesOneEventPerDropOnceBound) {
  QTreeWidget list;
  makeReportList(&list);
  DropTarget target;
  QSignalSpy dropped(&target, &DropTarget::filesDropped);

  // Before bind, the list refuses the drop and no signal is raised.
  EXPECT_FALSE(dropOn(list.viewport(), {QStringLiteral("/photos/a")}));
  EXPECT_EQ(dropped.count(), 0) << "nothing before the drop object is bound";

  target.bind(&list);
  EXPECT_TRUE(dropOn(list.viewport(), {QStringLiteral("/photos/a"), QStringLiteral("/photos/张三"),
                                       QStringLiteral("https://example.invalid/x.jpg")}));
  ASSERT_EQ(dropped.count(), 1);
  EXPECT_EQ(dropped[0][0].toString(), QStringLiteral("/photos/a\r\n/photos/张三"));

  // A drop holding no local file is refused and raises nothing.
  EXPECT_FALSE(dropOn(list.viewport(), {QStringLiteral("https://example.invalid/x.jpg")}));
  EXPECT_EQ(dropped.count(), 1);
}

TEST(EventLoop, CarriesWorkerCallsOntoTheGuiThreadInOrder) {
  QThread* gui = QThread::currentThread();
  std::vector<QThread*> ranOn;
  // join makes sure all three calls were posted before the test checks that none has run yet;
  // waitUntil then runs the event loop, which executes them.
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) runOnGuiThread([&] { ranOn.push_back(QThread::currentThread()); });
  });
  worker.join();
  EXPECT_TRUE(ranOn.empty()) << "queued, not run on the worker";
  ASSERT_TRUE(velmora::testing::waitUntil([&] { return ranOn.size() == 3; }));
  for (QThread* thread : ranOn) EXPECT_EQ(thread, gui);
}

// Work on the thread pool reaches its deliverer through the event loop only,
// and never once its context is gone. An owner that waits for the work in its
// destructor while the pool is busy has the work run by the wait itself, on
// the owner's thread: even then nothing is delivered inside the wait, where
// the owner is half destroyed.
TEST(EventLoop, BackgroundWorkIsDeliveredLaterAndOnlyWhileItsContextLives) {
  QThread* gui = QThread::currentThread();
  QThreadPool* pool = &backgroundPool();
  // The same run is made twice: once with the context alive, once with it destroyed before events
  // are pumped.
  for (const bool contextDies : {false, true}) {
    SCOPED_TRACE(contextDies ? "the context is destroyed after the wait" : "the context lives");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Every pool thread is filled with a task blocked on released, so the new work cannot start on
    // a pool thread.
    for (int i = 0; i < pool->maxThreadCount(); ++i) pool->start([released] { released.wait(); });

    auto context = std::make_unique<QObject>();
    std::vector<QThread*> deliveredOn;
    QFuture<void> work = runInBackground(
        context.get(), [] { return 7; },
        [&](int found) {
          EXPECT_EQ(found, 7);
          deliveredOn.push_back(QThread::currentThread());
        });
    work.waitForFinished();
    EXPECT_TRUE(deliveredOn.empty()) << "nothing is delivered inside the wait";
    // Destroying the context before the event loop runs drops the queued delivery.
    if (contextDies) context.reset();
    release.set_value();
    // Unblocks the filler tasks and waits for the pool to go idle before pumping events.
    pool->waitForDone();
    velmora::testing::pumpEvents();
    EXPECT_EQ(deliveredOn, contextDies ? std::vector<QThread*>{} : std::vector<QThread*>{gui});
  }
}

// A later request makes an earlier one moot: the earlier work is told so
// through its stop token and its result is dropped, even when it ends last.
TEST(EventLoop, TheNewestRequestWins) {
  QObject owner;
  // Each next() hands out a stop token and makes the requests handed out earlier moot.
  NewestRequest newest;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> olderStarted = false;
  std::atomic<bool> olderToldMoot = false;
  std::vector<int> delivered;
  auto keep = [&](int found) { delivered.push_back(found); };
  // The older work blocks until release, then records whether its stop token was triggered.
  runInBackground({.stop = newest.next()}, &owner,
                  [released, &olderStarted, &olderToldMoot](std::stop_token stop) {
                    olderStarted = true;
                    released.wait();
                    olderToldMoot = stop.stop_requested();
                    return 1;
                  },
                  keep);
  ASSERT_TRUE(velmora::testing::waitUntil([&] { return olderStarted.load(); }));
  // The newer request runs on the Pictures pool; its result, 2, is delivered while the older work
  // is still blocked.
  runInBackground({.pool = WorkPool::Pictures, .stop = newest.next()}, &owner, [] { return 2; }, keep);
  ASSERT_TRUE(velmora::testing::waitUntil([&] { return !delivered.empty(); }));
  release.set_value();
  velmora::testing::finishBackgroundWork();
  // The older result, 1, is dropped even though that work finished last.
  EXPECT_EQ(delivered, std::vector<int>{2});
  EXPECT_TRUE(olderToldMoot);

  runInBackground({.stop = newest.next()}, &owner, [] { return 3; }, keep);
  // drop makes this request moot as well, so 3 is never delivered.
  newest.drop();  // given up before its result arrived: it may never even run
  velmora::testing::finishBackgroundWork();
  EXPECT_EQ(delivered, std::vector<int>{2});
}

using testing::listenAndWait;
using testing::ServerWatch;
using testing::waitForConnectionThread;
using testing::waitUntil;

TEST(ServerControl, DeliversTheBytesOfEachArrival) {
  // Port 0 lets the system choose a free port, which listeningPort then reports.
  ServerControl server(0);
  ServerWatch watch(server);
  ASSERT_TRUE(listenAndWait(server, QHostAddress(QHostAddress::LocalHost)));
  QTcpSocket sender;
  sender.connectToHost(QHostAddress::LocalHost, server.listeningPort());
  ASSERT_TRUE(sender.waitForConnected(5000));
  // Six bytes, two of them control bytes; an arrival may come in pieces, so the pieces are joined
  // before the comparison.
  sender.write("AAAA\x01\x02");
  sender.flush();
  ASSERT_TRUE(waitUntil([&] { return watch.bytesArrived() >= 6; }));
  QByteArray all;
  for (const auto& arrival : watch.arrivals) all += arrival.second;
  EXPECT_EQ(all, QByteArray("AAAA\x01\x02"));
  server.close();
  // After close the port reads 0 and every connection is reported closed.
  EXPECT_EQ(server.listeningPort(), 0);
  EXPECT_TRUE(waitUntil([&] { return watch.connectionCount() == 0; }));
}

// Two senders: each one's bytes come with its own connection id, bytes sent
// just before a sender leaves still arrive, and the leaving is reported.
TEST(ServerControl, TellsConnectionsApart) {
  ServerControl server(0);
  ServerWatch watch(server);
  ASSERT_TRUE(listenAndWait(server, QHostAddress(QHostAddress::LocalHost)));
  QTcpSocket first, second;
  for (QTcpSocket* sender : {&first, &second}) {
    sender->connectToHost(QHostAddress::LocalHost, server.listeningPort());
    ASSERT_TRUE(sender->waitForConnected(5000));
  }
  first.write("one");
  first.flush();
  second.write("two");
  second.flush();
  second.disconnectFromHost();
  // Waits up to 5 s for both arrivals and for the close of the second sender.
  ASSERT_TRUE(waitUntil([&] { return watch.arrivals.size() >= 2 && watch.closed.size() == 1; }, 5000));

  // Bytes are grouped by connection id: the id that closed got "two", and the other got "one".
  QMap<ServerControl::ConnectionId, QByteArray> bytes;
  for (const auto& [connection, arrived] : watch.arrivals) bytes[connection] += arrived;
  ASSERT_EQ(bytes.size(), 2);
  const ServerControl::ConnectionId left = watch.closed[0];
  EXPECT_EQ(bytes.value(left), QByteArray("two"));
  bytes.remove(left);
  EXPECT_EQ(bytes.first(), QByteArray("one"));
  EXPECT_EQ(watch.connectionCount(), 1);
}

TEST(ServerControl, DroppedConnectionEndsForTheSender) {
  ServerControl server(0);
  ServerWatch watch(server);
  ASSERT_TRUE(listenAndWait(server, QHostAddress(QHostAddress::LocalHost)));
  QTcpSocket sender;
  sender.connectToHost(QHostAddress::LocalHost, server.listeningPort());
  ASSERT_TRUE(sender.waitForConnected(5000));
  sender.write("x");
  ASSERT_TRUE(waitUntil([&] { return !watch.arrivals.isEmpty(); }));

  // Closes the connection by the id that came with its first arrival.
  server.closeConnection(watch.arrivals[0].first);
  ASSERT_TRUE(waitUntil([&] { return watch.closed.size() == 1; }));
  EXPECT_EQ(watch.connectionCount(), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return sender.state() == QAbstractSocket::UnconnectedState; }, 5000));
  // waitForConnectionThread lets these queued requests finish before the close count is checked.
  server.closeConnection(12345);  // an unknown id changes nothing
  server.closeConnection(watch.closed[0]);  // nor one closed already
  ASSERT_TRUE(waitForConnectionThread(server));
  EXPECT_EQ(watch.closed.size(), 1);
}

// The thread that made the control never waits for the connection thread:
// listen, close and closeConnection return while that thread is busy, and
// what came of them is reported once it is free.
TEST(ServerControl, CallsReturnWhileTheConnectionThreadIsBusy) {
  ServerControl server(0);
  ServerWatch watch(server);
  ASSERT_TRUE(listenAndWait(server, QHostAddress(QHostAddress::LocalHost)));
  QTcpSocket sender;
  sender.connectToHost(QHostAddress::LocalHost, server.listeningPort());
  ASSERT_TRUE(sender.waitForConnected(5000));
  ASSERT_TRUE(waitUntil([&] { return watch.connectionCount() == 1; }));

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> held = false;
  // A blocking task keeps the connection thread busy until release.
  QMetaObject::invokeMethod(&server.host(), [&held, released] {
    held = true;
    released.wait();
  });
  ASSERT_TRUE(waitUntil([&] { return held.load(); }));
  QSignalSpy listened(&server, &ServerControl::listening);
  QSignalSpy failed(&server, &ServerControl::listenFailed);
  // Uses the id of the first arrival when there is one, and 1 otherwise.
  server.closeConnection(watch.arrivals.isEmpty() ? 1 : watch.arrivals[0].first);
  server.close();
  server.listen(QHostAddress::LocalHost);
  // The state stays unchanged until the connection thread has carried out the queued requests.
  EXPECT_FALSE(server.isListening()) << "nothing is known until the connection thread has done it";
  EXPECT_TRUE(listened.isEmpty());
  release.set_value();

  // After release the queued requests run: listening is reported, and the old connection is
  // closed.
  ASSERT_TRUE(listened.wait(5000));
  EXPECT_TRUE(failed.isEmpty());
  EXPECT_TRUE(server.isListening());
  EXPECT_TRUE(waitUntil([&] { return watch.connectionCount() == 0; }));
  EXPECT_TRUE(QTest::qWaitFor([&] { return sender.state() == QAbstractSocket::UnconnectedState; }, 5000));
}

TEST(ServerControl, TakenPortIsReported) {
  ServerControl holder(0);
  ASSERT_TRUE(listenAndWait(holder, QHostAddress(QHostAddress::LocalHost)));
  // The second control asks for the port the holder already has.
  ServerControl second(holder.listeningPort());
  QSignalSpy failed(&second, &ServerControl::listenFailed);
  EXPECT_FALSE(listenAndWait(second, QHostAddress(QHostAddress::LocalHost)));
  EXPECT_FALSE(second.isListening());
  EXPECT_EQ(failed.size(), 1);
  // A failed listen leaves its error text; a later successful listen clears it.
  EXPECT_FALSE(second.listenError().isEmpty());

  holder.close();
  EXPECT_TRUE(listenAndWait(second, QHostAddress(QHostAddress::LocalHost)));
  EXPECT_TRUE(second.listenError().isEmpty());
}

// A close or a listen after a listen that is still under way makes its
// outcome moot: only the latest is reported and kept.
TEST(ServerControl, ALaterCallMakesAListenUnderWayMoot) {
  ServerControl server(0);
  QSignalSpy listened(&server, &ServerControl::listening);
  // A close straight after a listen means no listening signal is ever emitted.
  server.listen(QHostAddress::LocalHost);
  server.close();
  ASSERT_TRUE(waitForConnectionThread(server));
  EXPECT_TRUE(listened.isEmpty());
  EXPECT_FALSE(server.isListening());

  server.listen(QHostAddress::LocalHost);
  // The listen on an address that doesn't parse replaces the earlier one, so only its failure is
  // kept.
  server.listen(QStringLiteral("not an address"));
  ASSERT_TRUE(waitForConnectionThread(server));
  EXPECT_TRUE(listened.isEmpty());
  EXPECT_FALSE(server.isListening());
  EXPECT_TRUE(server.listenError().contains(QStringLiteral("not an address")));
}

// ---- limits against peers that would exhaust the program --------------------

// Connects a sender to the server on loopback.
std::unique_ptr<QTcpSocket> connectedSender(const ServerControl& server) {
  // EXPECT rather than ASSERT, because this function returns a value; a failed connect is recorded
  // and the socket is still returned.
  auto sender = std::make_unique<QTcpSocket>();
  sender->connectToHost(QHostAddress::LocalHost, server.listeningPort());
  EXPECT_TRUE(sender->waitForConnected(5000));
  return sender;
}

bool closedByServer(QTcpSocket& sender) {
  // True when the connection was closed from the server's side within 5 s.
  return QTest::qWaitFor([&] { return sender.state() == QAbstractSocket::UnconnectedState; }, 5000);
}

TEST(ServerControl, ConnectionsBeyondTheLimitAreClosedAtOnce) {
  ServerControl server(0);
  ServerWatch watch(server);
  ASSERT_TRUE(listenAndWait(server, QHostAddress(QHostAddress::LocalHost)));
  QSignalSpy turnedAway(&server, &ServerControl::connectionTurnedAway);
  std::vector<std::unique_ptr<QTcpSocket>> senders;
  // Fills the server up to the limit and waits until every connection is counted.
  for (int i = 0; i < ServerControl::kDefaultConnectionLimit; ++i) senders.push_back(connectedSender(server));
  ASSERT_TRUE(QTest::qWaitFor([&] { return watch.connectionCount() == ServerControl::kDefaultConnectionLimit; }));

  // One sender over the limit is closed at once and reported as turned away once, and the count
  // stays at the limit.
  const auto extra = connectedSender(server);
  EXPECT_TRUE(closedByServer(*extra));
  EXPECT_EQ(turnedAway.size(), 1);
  EXPECT_EQ(watch.connectionCount(), ServerControl::kDefaultConnectionLimit);

  // A place that frees up is taken again.
  senders.front()->disconnectFromHost();
  // Waits until the server has counted the freed place before connecting again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return watch.connectionCount() < ServerControl::kDefaultConnectionLimit; }));
  const auto next = connectedSender(server);
  ASSERT_TRUE(QTest::qWaitFor([&] { return watch.connectionCount() == ServerControl::kDefaultConnectionLimit; }));
  EXPECT_EQ(next->state(), QAbstractSocket::ConnectedState);
  EXPECT_EQ(turnedAway.size(), 1);
}

// Bytes keep a connection open; silence for the idle time closes it.
TEST(ServerControl, IdleConnectionIsClosed) {
  ServerControl server(0);
  ServerWatch watch(server);
  // With a 300 ms idle time, the talking sender writes every 100 ms for 500 ms and stays open, the
  // silent one is closed, and the talking one is closed too once its writes stop.
  server.setIdleTime(std::chrono::milliseconds(300));
  ASSERT_TRUE(listenAndWait(server, QHostAddress(QHostAddress::LocalHost)));
  const auto talking = connectedSender(server);
  const auto silent = connectedSender(server);
  for (int i = 0; i < 5; ++i) {
    talking->write("x");
    QTest::qWait(100);
  }
  EXPECT_EQ(talking->state(), QAbstractSocket::ConnectedState);
  EXPECT_TRUE(closedByServer(*silent));
  EXPECT_TRUE(closedByServer(*talking));
  EXPECT_TRUE(waitUntil([&] { return watch.connectionCount() == 0; }));
}

TEST(ServerControl, OnlyPeersTheFilterAllowsAreTaken) {
  const struct {
    const char* list;
    bool taken;
  } cases[] = {
      {"", true},
      {"127.0.0.1", true},
      {"10.1.2.3, 127.0.0.1", true},
      {"10.1.2.3 127.0.0.0/8", true},
      {"10.1.2.3", false},
      {"::1", false},
      {"localhost", false},  // no address: matches nobody
      {"192.168.0.0/16,,", false},
  };
  for (const auto& c : cases) {
    ServerControl server(0);
    ServerWatch watch(server);
    server.setPeerFilter(PeerFilter::fromList(QString::fromLatin1(c.list)));
    ASSERT_TRUE(listenAndWait(server, QStringLiteral("")));  // every address: IPv4 peers come as ::ffff:127.0.0.1
    QSignalSpy turnedAway(&server, &ServerControl::connectionTurnedAway);
    const auto sender = connectedSender(server);
    if (c.taken) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return watch.connectionCount() == 1; }, 5000)) << c.list;
    } else {
      EXPECT_TRUE(closedByServer(*sender)) << c.list;
      EXPECT_EQ(turnedAway.size(), 1) << c.list;
    }
  }
  // invalidEntries lists the entries that are not addresses.
  EXPECT_EQ(PeerFilter::fromList(QStringLiteral("localhost 10.0.0.1")).invalidEntries(),
            QStringList{QStringLiteral("localhost")});
}

TEST(ServerControl, ListensOnTheAddressGivenAsText) {
  ServerControl local(0);
  // Blanks around the address text are trimmed, and empty text means every address.
  ASSERT_TRUE(listenAndWait(local, QStringLiteral(" 127.0.0.1 ")));
  EXPECT_EQ(local.listeningAddress(), QHostAddress(QHostAddress::LocalHost));
  ServerControl everywhere(0);
  ASSERT_TRUE(listenAndWait(everywhere, QString()));
  EXPECT_EQ(everywhere.listeningAddress(), QHostAddress(QHostAddress::Any));

  ServerControl mistyped(0);
  QSignalSpy failed(&mistyped, &ServerControl::listenFailed);
  mistyped.listen(QStringLiteral("127.0.0.256"));
  EXPECT_FALSE(mistyped.isListening()) << "a mistyped address never means every address";
  EXPECT_EQ(failed.size(), 1);
}

}  // namespace
}  // namespace velmora
