// The picture receiver's server control started as config.ini says.
#include "app/PictureListening.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/config/ConfigFile.h"
#include "app/toolkit/ServerControl.h"
#include "tests/support/ServerWatch.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Each case rewrites the config section with its receiver lines and starts listening on port 0, so
// the system chooses a free port.
TEST(PictureListening, AddressAndAllowedPeersComeFromConfig) {
  const struct {
    const char* name;
    const char* lines;
    bool listens;
    QHostAddress address;
    bool loopbackTaken;
  } cases[] = {
      {"no keys: every address, every peer", "", true, QHostAddress(QHostAddress::Any), true},
      {"kept to this machine", "ReceiverAddress=127.0.0.1\n", true, QHostAddress(QHostAddress::LocalHost), true},
      {"loopback allowed", "ReceiverAllow=192.168.1.20, 127.0.0.1\n", true, QHostAddress(QHostAddress::Any), true},
      {"loopback not allowed", "ReceiverAllow=192.168.1.20 10.0.0.0/8\n", true, QHostAddress(QHostAddress::Any), false},
      {"mistyped address", "ReceiverAddress=127.0.0.300\n", false, QHostAddress(), false},
  };
  // The process id in the file name keeps separate test processes apart; the same file is
  // rewritten for every case.
  const fs::path file = fs::temp_directory_path() / ("velmora-listening-" + std::to_string(::getpid()) + ".ini");
  for (const auto& c : cases) {
    std::ofstream(file) << "[config]\n" << c.lines;
    ServerControl server(0);
    testing::ServerWatch watch(server);
    QSignalSpy turnedAway(&server, &ServerControl::connectionTurnedAway);
    QSignalSpy listening(&server, &ServerControl::listening);
    QSignalSpy failed(&server, &ServerControl::listenFailed);
    listenForPictures(server, ConfigFile(file));
    // Listening starts asynchronously, so the test waits for either signal. A mistyped address
    // must emit listenFailed and leave the address null.
    ASSERT_TRUE(testing::waitUntil([&] { return !listening.isEmpty() || !failed.isEmpty(); })) << c.name;
    EXPECT_EQ(listening.size(), c.listens ? 1 : 0) << c.name;
    EXPECT_EQ(server.listeningAddress(), c.address) << c.name;
    // Only a listening server can be reached, so cases that fail to listen stop here.
    if (!c.listens) continue;
    QTcpSocket sender;
    sender.connectToHost(QHostAddress::LocalHost, server.listeningPort());
    ASSERT_TRUE(sender.waitForConnected(5000)) << c.name;
    if (c.loopbackTaken) EXPECT_TRUE(QTest::qWaitFor([&] { return watch.connectionCount() == 1; }, 5000)) << c.name;
    else EXPECT_TRUE(QTest::qWaitFor([&] { return turnedAway.size() == 1; }, 5000)) << c.name;
  }
  fs::remove(file);
}

}  // namespace
}  // namespace velmora
