// findFiles over a folder of 20,000 files (or FILES) beside `ls -f` on it;
// findFiles also sorts the names, `ls -f` does not. Then what choosing a
// folder's pictures costs per file beside listing it: findPictures over a
// folder of 1,000 files named as pictures (nothing is opened) and over one of
// 1,000 files without an extension (each is opened for its first bytes),
// beside findFiles over the same folders.
//
//   workflows_find_files_bench [FOLDER [FILES]]   (FOLDER is generated with
//   FILES files when missing)
#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "BenchSupport.h"
#include "workflows/FolderEnumeration.h"
#include "workflows/PictureChoice.h"

using namespace velmora;

namespace {

constexpr int kChoiceFiles = 1000;

// A folder of kChoiceFiles files, each starting like a PNG, named stem_N + suffix.
std::string pictureFolder(const std::string& stem, const std::string& suffix) {
  const std::string folder = (std::filesystem::temp_directory_path() / ("velmora-choice-bench-" + stem)).string();
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string head("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
  for (int i = 0; i < kChoiceFiles; ++i) std::ofstream(folder + "/" + stem + "_" + std::to_string(i) + suffix) << head;
  return folder;
}

// Median over 9 runs of findFiles and of findPictures on the folder, and the
// difference per file.
void choosingCost(const char* what, const std::string& path) {
  const QString folder = QString::fromStdString(path);
  std::vector<double> listMs, chooseMs;
  int taken = 0;
  for (int run = 0; run < 10; ++run) {
    QStringList files;
    double start = bench::nowMs();
    findFiles(folder, QStringLiteral("*.*"), files);
    const double listed = bench::nowMs() - start;
    start = bench::nowMs();
    taken = int(findPictures(folder).pictures.size());
    const double chosen = bench::nowMs() - start;
    if (run == 0) continue;  // warm-up
    listMs.push_back(listed);
    chooseMs.push_back(chosen);
  }
  const double extraUs = (bench::median(chooseMs) - bench::median(listMs)) * 1000.0 / kChoiceFiles;
  std::printf("%s: findFiles %.2f ms, findPictures %.2f ms (%d taken), %+.2f us a file\n", what, bench::median(listMs),
              bench::median(chooseMs), taken, extraUs);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const std::string folder =
      argc > 1 ? argv[1] : (std::filesystem::temp_directory_path() / "velmora-files-bench").string();
  const int generate = argc > 2 ? std::atoi(argv[2]) : 20000;
  if (!std::filesystem::exists(folder)) {
    std::filesystem::create_directories(folder);
    for (int i = 0; i < generate; ++i) std::ofstream(folder + "/photo_" + std::to_string(i) + ".jpg") << "x";
    std::printf("generated %d files in %s\n", generate, folder.c_str());
  }
  const std::string ls = "ls -f '" + folder + "'";
  bench::commandMs(ls);
  std::vector<double> lsMs, findMs;
  int count = 0;
  for (int run = 0; run < 9; ++run) {
    lsMs.push_back(bench::commandMs(ls));
    QStringList files;
    const double start = bench::nowMs();
    count = findFiles(QString::fromStdString(folder), QStringLiteral("*.*"), files);
    findMs.push_back(bench::nowMs() - start);
  }
  std::printf("files listed:             %d\n", count);
  std::printf("ls -f, median of 9:       %.2f ms (process start included)\n", bench::median(lsMs));
  std::printf("findFiles, median of 9:   %.2f ms (events pumped while listing)\n", bench::median(findMs));
  std::printf("ratio findFiles / ls -f:  %.2f\n", bench::median(findMs) / bench::median(lsMs));

  choosingCost("1,000 files named .jpg        ", pictureFolder("photo", ".jpg"));
  choosingCost("1,000 files without extension ", pictureFolder("scan", ""));
  return 0;
}
