// Listing a folder's files and walking the folders below a root: what is
// listed, in which order, and how walks end, stop and give way to each other.
#include <unistd.h>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTimer>

#include "ComparisonFixture.h"
#include "app/toolkit/EventLoop.h"
#include "workflows/FolderWalk.h"

namespace velmora::testing {
namespace {

class FolderEnumerationTest : public ComparisonTest {
 protected:
  QString makeTree(const QString& root, const QStringList& folders) {
    const QString base = scratch.filePath(root);
    QDir().mkpath(base);
    for (const QString& folder : folders) {
      EXPECT_TRUE(QDir().mkpath(base + u'/' + folder));
      writeFile(base + u'/' + folder + QStringLiteral("/photo.jpg"), "x");
    }
    return base;
  }

  static void link(const QString& target, const QString& at) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
  }

  // Picks root in the folder picker, clicks "选择目录" and waits for the end.
  bool walk(const QString& root) {
    prompts.answerFolder(root);
    QSignalSpy finished(&page->walk(), &FolderWalk::finished);
    window.按钮_选择目录->click();
    return finished.wait(20000) || finished.count() > 0;
  }

  QStringList folderRows() const {
    QStringList rows;
    for (int i = 0; i < rowCount(window.超级列表框_目录); ++i) rows << cellText(window.超级列表框_目录, i, 0);
    return rows;
  }

  // Runs events until no walk's worker runs any more (nothing else of the
  // window runs on the background pool in these tests), then delivers what
  // they handed over last.
  static bool waitForWorkers() {
    const bool ended = waitUntil([] { return backgroundPool().activeThreadCount() == 0; }, 20000);
    pumpEvents();
    return ended;
  }

  static QString endMessage(int folders) { return QStringLiteral("目录遍历完毕！共有目录%1个。").arg(folders); }
};

TEST_F(FolderEnumerationTest, FindFilesListsEveryFileButNoFolder) {
  const QString folder = makeFolder(QStringLiteral("f"), 0);
  for (const char* name : {"a.jpg", "b.txt", ".hidden", "noextension"})
    writeFile(folder + u'/' + QString::fromUtf8(name), "x");
  QDir().mkpath(folder + QStringLiteral("/c"));
  link(folder + QStringLiteral("/c"), folder + QStringLiteral("/link-to-folder"));
  link(folder + QStringLiteral("/a.jpg"), folder + QStringLiteral("/link-to-file"));
  link(folder + QStringLiteral("/nowhere"), folder + QStringLiteral("/broken-link"));

  for (const QString& given : {folder, folder + u'/'}) {
    QStringList files{QStringLiteral("left over")};
    const int count = findFiles(given, QStringLiteral("*.*"), files);
    QStringList expected;
    for (const char* name : {"a.jpg", "b.txt", ".hidden", "noextension", "link-to-file", "broken-link"})
      expected << folder + u'/' + QString::fromUtf8(name);
    EXPECT_EQ(count, expected.size());
    EXPECT_EQ(QSet<QString>(files.begin(), files.end()), QSet<QString>(expected.begin(), expected.end()));
    EXPECT_EQ(files.size(), expected.size());
  }
}

TEST_F(FolderEnumerationTest, FindFilesTakesPatternsInTheirOrder) {
  const QString folder = makeFolder(QStringLiteral("f"), 0);
  for (const char* name : {"1.png", "2.jpg", "3.PNG", "4.jpg", "5.txt"})
    writeFile(folder + u'/' + QString::fromUtf8(name), "x");
  QStringList files;
  EXPECT_EQ(findFiles(folder, QStringLiteral("*.jpg|*.png"), files), 4);
  QStringList expected;
  for (const char* name : {"2.jpg", "4.jpg", "1.png", "3.PNG"}) expected << folder + u'/' + QString::fromUtf8(name);
  EXPECT_EQ(files, expected);
  // A file that matches two patterns is listed twice.
  EXPECT_EQ(findFiles(folder, QStringLiteral("*.jpg|2.*"), files), 3);
}

// Names in the program's one name order (FileNameOrder.h), whatever order the
// file system lists them in: upper-cased code point by code point ("_" after the letters, "b" between
// "A" and "Z"), then by code point ("A" before "a", "Ä" before "ä"). Chinese
// names by code point, not in GBK byte order (which puts 李 before 张), and
// code points beyond U+FFFF after U+FF01 (their UTF-16 units come before it).
const char* const kNamesInOrder[] = {"10.jpg", "9.jpg", "A.jpg", "a.jpg",    "b",        "b.jpg",  "Z.jpg",
                                     "_x",     "Ä.jpg", "ä.jpg", "张三.jpg", "李四.jpg", "！.jpg", "😀.jpg"};

QStringList namesInOrder(const QString& folder) {
  QStringList paths;
  for (const char* name : kNamesInOrder) paths << folder + u'/' + QString::fromUtf8(name);
  return paths;
}

TEST_F(FolderEnumerationTest, FindFilesListsNamesInNameOrderWithoutCase) {
  const QString folder = makeFolder(QStringLiteral("f"), 0);
  QStringList expected = namesInOrder(folder);
  for (qsizetype i = expected.size() - 1; i >= 0; --i) writeFile(expected[(i * 5) % expected.size()], "x");
  QStringList files;
  EXPECT_EQ(findFiles(folder, QStringLiteral("*.*"), files), expected.size());
  EXPECT_EQ(files, expected);
}

TEST_F(FolderEnumerationTest, FindFilesOfNoFolderIsEmpty) {
  QStringList files{QStringLiteral("left over")};
  EXPECT_EQ(findFiles(scratch.filePath(QStringLiteral("missing")), QStringLiteral("*.*"), files), 0);
  EXPECT_TRUE(files.isEmpty());
  EXPECT_EQ(findFiles(QString(), QStringLiteral("*.*"), files), 0);
  EXPECT_EQ(findFiles(makeFolder(QStringLiteral("empty"), 0), QStringLiteral("*.*"), files), 0);
}

TEST(Wildcards, StarQuestionMarkAndAnOptionalExtension) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"face.jpg", "*.*", true},     {"README", "*.*", true},       {".hidden", "*.*", true},
      {"face.JPG", "*.jpg", true},   {"face.jpeg", "*.jpg", false}, {"a.b.jpg", "*.jpg", true},
      {"face", "face.*", true},      {"face.png", "f?ce.*", true},  {"fce.png", "f?ce.*", false},
      {"张三.jpg", "张*.jpg", true}, {"x.jpg", "*.png", false},     {"abcabd", "*abd", true},
  };
  for (const auto& [name, pattern, matches] : cases)
    EXPECT_EQ(matchesWildcard(QString::fromUtf8(name), QString::fromUtf8(pattern)), matches) << name << " " << pattern;
}

TEST_F(FolderEnumerationTest, TheWalkListsEveryFolderBreadthFirstGroupedByParent) {
  const QString root = makeTree(QStringLiteral("root"), {QStringLiteral("A/A1"), QStringLiteral("A/A2/deep"),
                                                         QStringLiteral("B/B1"), QStringLiteral("C")});
  ASSERT_TRUE(walk(root));

  // Level by level, within a level grouped by parent in the parents' order,
  // the folders of each parent in name order.
  QStringList expected;
  for (const char* name : {"A", "B", "C", "A/A1", "A/A2", "B/B1", "A/A2/deep"})
    expected << root + u'/' + QString::fromUtf8(name);
  EXPECT_EQ(folderRows(), expected);
  EXPECT_EQ(window.标签_状态->text(), endMessage(7));
  EXPECT_EQ(window.编辑框_目录->text(), root);
  EXPECT_EQ(prompts.folderTitles, QStringList{QStringLiteral("选择")});
}

TEST_F(FolderEnumerationTest, TheWalkListsTheFoldersOfALevelInNameOrder) {
  const QString root = scratch.filePath(QStringLiteral("root"));
  QStringList expected = namesInOrder(root);
  for (qsizetype i = expected.size() - 1; i >= 0; --i) ASSERT_TRUE(QDir().mkpath(expected[(i * 5) % expected.size()]));
  ASSERT_TRUE(walk(root));
  EXPECT_EQ(folderRows(), expected);
}

TEST_F(FolderEnumerationTest, TheStatusLineCountsTheFoldersFoundWhileTheWalkRuns) {
  // So many rows that appending them lasts many ticks of the timer that
  // appends rows; links to one folder are rows too, and quick to make.
  constexpr int kLinks = 20000;
  const QString root = makeTree(QStringLiteral("many"), {QStringLiteral("target")});
  for (int i = 0; i < kLinks; ++i) link(root + QStringLiteral("/target"), root + QStringLiteral("/link%1").arg(i));
  QStringList seen;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    const QString text = window.标签_状态->text();
    if (seen.isEmpty() || seen.last() != text) seen << text;
  });
  sampler.start(1);
  ASSERT_TRUE(walk(root));
  sampler.stop();

  const QRegularExpression progress(QStringLiteral("^正在遍历目录，已找到 (\\d+) 个目录，请稍后\\.\\.\\.$"));
  int counts = 0, last = 0;
  for (const QString& text : seen) {
    const QRegularExpressionMatch match = progress.match(text);
    if (!match.hasMatch()) continue;
    const int found = match.captured(1).toInt();
    EXPECT_GT(found, last) << text.toStdString();
    EXPECT_LE(found, kLinks + 1);
    last = found;
    ++counts;
  }
  EXPECT_GT(counts, 0) << seen.join(u'|').toStdString();
  EXPECT_EQ(window.标签_状态->text(), endMessage(kLinks + 1));
}

TEST_F(FolderEnumerationTest, ARootGivenWithATrailingSlashGetsNoSecondOne) {
  const QString root = makeTree(QStringLiteral("root"), {QStringLiteral("only")});
  ASSERT_TRUE(walk(root + u'/'));
  EXPECT_EQ(folderRows(), QStringList{root + QStringLiteral("/only")});
}

TEST_F(FolderEnumerationTest, ARootWithoutSubfoldersEndsWithZero) {
  const QString root = makeFolder(QStringLiteral("flat"), 3);
  appendRow(window.超级列表框_目录, QStringLiteral("from before"));
  ASSERT_TRUE(walk(root));
  EXPECT_TRUE(folderRows().isEmpty());
  EXPECT_EQ(window.标签_状态->text(), endMessage(0));
}

TEST_F(FolderEnumerationTest, ACancelledPickerChangesNothing) {
  const QString file = makeFolder(QStringLiteral("f"), 1) + QStringLiteral("/p1.png");
  const int row = appendRow(window.超级列表框_目录, QStringLiteral("from before"));
  setCellText(window.超级列表框_目录, row, 1, QStringLiteral("同一人"));
  setCellText(window.超级列表框_目录, row, 2, QStringLiteral("93"));
  window.编辑框_目录->setText(QStringLiteral("earlier"));
  window.标签_状态->setText(QStringLiteral("图像对比完毕！"));
  for (const QString& answer : {QString(), file}) {  // cancelled, or not a folder
    prompts.answerFolder(answer);
    window.按钮_选择目录->click();
    EXPECT_EQ(folderRows(), QStringList{QStringLiteral("from before")});
    EXPECT_EQ(cellText(window.超级列表框_目录, 0, 1), QStringLiteral("同一人"));
    EXPECT_EQ(cellText(window.超级列表框_目录, 0, 2), QStringLiteral("93"));
    EXPECT_EQ(window.编辑框_目录->text(), QStringLiteral("earlier"));
    EXPECT_EQ(window.标签_状态->text(), QStringLiteral("图像对比完毕！"));
    EXPECT_FALSE(page->walk().isRunning());
  }
  EXPECT_EQ(prompts.folderTitles.size(), 2);
}

TEST_F(FolderEnumerationTest, LinksBackToSeenFoldersAreListedButNotEntered) {
  const QString root = makeTree(QStringLiteral("root"), {QStringLiteral("A/A1"), QStringLiteral("B")});
  const QString outside = makeTree(QStringLiteral("outside"), {QStringLiteral("O1")});
  link(root, root + QStringLiteral("/A/A1/to-root"));
  link(root + QStringLiteral("/A"), root + QStringLiteral("/B/to-A"));
  link(outside, root + QStringLiteral("/B/to-outside"));

  ASSERT_TRUE(walk(root));

  const QStringList rows = folderRows();
  QStringList expected;
  for (const char* name : {"A", "B", "A/A1", "B/to-A", "B/to-outside", "A/A1/to-root", "B/to-outside/O1"})
    expected << root + u'/' + QString::fromUtf8(name);
  EXPECT_EQ(QSet<QString>(rows.begin(), rows.end()), QSet<QString>(expected.begin(), expected.end()));
  EXPECT_EQ(rows.size(), expected.size());
}

TEST_F(FolderEnumerationTest, ASecondWalkStopsTheFirstBeforeTheListIsEmptied) {
  QStringList many;
  for (int i = 0; i < 300; ++i) many << QStringLiteral("d%1/e1/f1").arg(i) << QStringLiteral("d%1/e2").arg(i);
  const QString big = makeTree(QStringLiteral("big"), many);
  const QString small = makeTree(QStringLiteral("small"), {QStringLiteral("s1"), QStringLiteral("s2")});

  prompts.answerFolder(big);
  window.按钮_选择目录->click();
  pumpEvents();
  ASSERT_TRUE(walk(small));
  // Nothing of the first walk arrives later: once both workers have ended,
  // whatever they handed over has been delivered or dropped.
  ASSERT_TRUE(waitForWorkers());

  const QStringList rows = folderRows();
  EXPECT_EQ(QSet<QString>(rows.begin(), rows.end()),
            (QSet<QString>{small + QStringLiteral("/s1"), small + QStringLiteral("/s2")}));
  EXPECT_EQ(rows.size(), 2);
  EXPECT_EQ(window.标签_状态->text(), endMessage(2));
}

// A window closed while its walk runs: the walk's worker stops at its next
// folder instead of walking the whole tree, and what it had found reaches no
// list (neither the gone one nor another window's).
TEST_F(FolderEnumerationTest, AWindowClosedMidWalkTakesTheWalkWithIt) {
  QStringList many;
  for (int i = 0; i < 2000; ++i) many << QStringLiteral("d%1/e1/f1").arg(i);
  const QString big = makeTree(QStringLiteral("big"), many);
  window.标签_状态->setText(QStringLiteral("before"));
  for (const bool afterFirstRows : {false, true}) {
    SCOPED_TRACE(afterFirstRows ? "closed once rows arrived" : "closed at once");
    auto other = std::make_unique<MainWindow>();
    WorkflowContext otherContext{*other, state, prompts};
    ComparisonPage* otherPage = installComparisonPage(otherContext);
    QSignalSpy finished(&otherPage->walk(), &FolderWalk::finished);
    otherPage->walk().start(big);
    if (afterFirstRows) ASSERT_TRUE(waitUntil([&] { return rowCount(other->超级列表框_目录) > 0; }));
    const int rowsAtClose = rowCount(other->超级列表框_目录);
    other.reset();
    ASSERT_TRUE(waitForWorkers()) << "the worker stopped";
    EXPECT_EQ(finished.count(), 0) << "the walk never reached its end";
    EXPECT_LT(rowsAtClose, many.size() * 3);
  }
  EXPECT_EQ(rowCount(window.超级列表框_目录), 0);
  EXPECT_EQ(window.标签_状态->text(), QStringLiteral("before"));
}

TEST_F(FolderEnumerationTest, FolderNamesOutsideGbkAreListed) {
  const QString root = makeTree(QStringLiteral("root"), {QStringLiteral("한국어"), QStringLiteral("😀/照片")});
  ASSERT_TRUE(walk(root));
  const QStringList rows = folderRows();
  EXPECT_TRUE(rows.contains(root + QStringLiteral("/한국어")));
  EXPECT_TRUE(rows.contains(root + QStringLiteral("/😀/照片")));
  EXPECT_EQ(rows.size(), 3);
}

TEST_F(FolderEnumerationTest, EnumerateAppendsTheFirstFoldersFilesEachTime) {
  window.listFilesButton->click();  // an empty list names no folder
  finishBackgroundWork();
  EXPECT_EQ(rowCount(window.超级列表框_文件), 0);

  const QString folder = makeFolder(QStringLiteral("f"), 2);
  addFolderRow(folder);
  addFolderRow(makeFolder(QStringLiteral("g"), 3));
  window.listFilesButton->click();
  window.listFilesButton->click();
  ASSERT_TRUE(waitUntil([&] { return rowCount(window.超级列表框_文件) == 4; }));
  const QStringList files = filesOf(folder);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(cellText(window.超级列表框_文件, i, 0), files[i % 2]);
}

}  // namespace
}  // namespace velmora::testing

int main(int argc, char** argv) { return velmora::testing::runWidgetTests(argc, argv); }
