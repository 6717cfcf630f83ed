/*
 * Gives window tests a scratch folder on disk for each test, and a way to deliver a complete
 * drag-and-drop of local files to a widget. ScratchFolder names its folder after the process id
 * and the running test's suite and name. It wipes and recreates that folder when constructed and
 * removes it when destroyed, so files from an earlier run or another test never show up. dropFiles
 * sends a drag-enter and then a drop that carry the same file URLs, and succeeds only when the
 * receiver accepts both.
 */
#pragma once
// Small helpers shared by the window tests: a scratch folder for config.ini
// and delivering a file drop to a widget.
#include <unistd.h>
#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace velmora::testing {

class ScratchFolder {
 public:
  // Must be built inside a running test: outside one, current_test_info() returns null and test
  // would be dereferenced.
  ScratchFolder() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            ("velmora-app-" + std::to_string(::getpid()) + "-" + test->test_suite_name() + "-" + test->name());
    // Clearing first drops leftovers from a run that never reached the destructor. The pid in the
    // name keeps test processes that run side by side apart.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::filesystem::remove_all(path_, ec);
  }
  std::filesystem::path file(const std::string& name) const { return path_ / name; }

  static void write(const std::filesystem::path& file, const std::string& bytes) {
    // Binary mode writes the bytes unchanged, and the temporary stream is flushed and closed at
    // the end of the statement.
    std::ofstream(file, std::ios::binary) << bytes;
  }
  static std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

 private:
  std::filesystem::path path_;
};

// Delivers a whole drag-and-drop of local files; true when the drop was taken.
inline bool dropFiles(QWidget* receiver, const QStringList& paths) {
  QMimeData data;
  QList<QUrl> urls;
  for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
  data.setUrls(urls);
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(receiver, &enter);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // Starting from unaccepted means a receiver that ignores the drop makes dropFiles return false.
  drop.setAccepted(false);
  QCoreApplication::sendEvent(receiver, &drop);
  // A receiver that takes the enter but refuses the drop still counts as a refusal.
  return enter.isAccepted() && drop.isAccepted();
}

}  // namespace velmora::testing
