// Closing the window ends the process, whatever its background work still
// holds: a piece of work that never ends does not keep it alive.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

namespace {

TEST(ProcessEnd, ClosingTheWindowEndsTheProcessWhileAListingHangs) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcess probe;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HOME"), home.path());
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  probe.setProcessEnvironment(environment);
  probe.start(QStringLiteral(VELMORA_EXIT_PROBE), {home.path()});
  ASSERT_TRUE(probe.waitForStarted(10000));
  // (A deadline far above the process's own grace: this is no speed figure,
  // only whether it ends at all.)
  const bool ended = probe.waitForFinished(60000);
  if (!ended) probe.kill();
  ASSERT_TRUE(ended) << "the process outlived its window";
  EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(probe.exitCode(), 0);
  EXPECT_TRUE(probe.readAllStandardOutput().contains("closing"));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
