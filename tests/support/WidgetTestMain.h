#pragma once
// The main of each widget test program.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::testing {

// One QApplication, offscreen unless told otherwise (test discovery runs the
// program without the test environment). The program's own files (the
// journal of a batch) go to a scratch data folder, never to the user's.
inline int runWidgetTests(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir data;
  qputenv("XDG_DATA_HOME", data.path().toUtf8());
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace velmora::testing
