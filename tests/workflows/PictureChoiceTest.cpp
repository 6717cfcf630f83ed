// Which files of a folder are taken as its pictures: by a picture extension,
// or by first bytes that are a picture whatever the name; clutter is skipped
// and named; and the batch and the row preview see only what was taken.
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QTreeWidget>

#include "ComparisonFixture.h"
#include "app/toolkit/DialogFilter.h"
#include "app/toolkit/PictureBox.h"
#include "workflows/FolderListActions.h"
#include "workflows/PictureChoice.h"
#include "workflows/PictureFiles.h"
#include "workflows/PictureRules.h"

namespace velmora::testing {
namespace {

// First bytes of each format, as a file of that format starts.
const QByteArray kPng("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
const QByteArray kWebp("RIFF\x24\0\0\0WEBPVP8 ", 16);
const QByteArray kHeic(
    "\0\0\0\x18"
    "ftypheic\0\0\0\0mif1heic",
    24);
const QByteArray kTiff("II*\0\x08\0\0\0", 8);
const QByteArray kGif("GIF89a\x01\0\x01\0", 10);

class PictureChoiceTest : public ComparisonTest {
 protected:
  struct File {
    // Names are written as raw bytes with fopen, because a name that is not UTF-8 could not be
    // given to QFile as a QString.
    QByteArray name;  // the file system's bytes: not always UTF-8
    QByteArray content;
  };

  // A folder below the scratch folder holding the files and the subfolders.
  QString folderWith(const QString& name, const std::vector<File>& files, const QStringList& subfolders = {}) {
    const QString folder = scratch.filePath(name);
    EXPECT_TRUE(QDir().mkpath(folder));
    for (const QString& subfolder : subfolders) EXPECT_TRUE(QDir().mkpath(folder + u'/' + subfolder));
    for (const File& file : files) {
      const QByteArray path = QFile::encodeName(folder) + '/' + file.name;
      FILE* out = std::fopen(path.constData(), "wb");
      EXPECT_NE(out, nullptr) << path.constData();
      // If one file fails, it is reported and the rest are still written.
      if (out == nullptr) continue;
      std::fwrite(file.content.constData(), 1, std::size_t(file.content.size()), out);
      std::fclose(out);
    }
    return folder;
  }
};

TEST_F(PictureChoiceTest, TakesPicturesByNameOrContentAndNamesTheRest) {
  const QByteArray notUtf8Picture("caf\xE9.jpg");
  const QByteArray notUtf8NoExtension("scan\xFF\xFE");
  const struct {
    const char* name;
    std::vector<File> files;
    QStringList subfolders;
    QStringList taken;    // names, in order
    QStringList skipped;  // names, in order
  } cases[] = {
      {"clutter beside the pictures",
       {{"p1.jpg", kPng},
        {"Thumbs.db", QByteArray(64, '\xD0')},
        {".DS_Store", QByteArray("\0\0\0\1Bud1", 8)},
        {"desktop.ini", "[.ShellClassInfo]\r\n"},
        {"note.txt", "for the file"},
        {"P2.PNG", kPng}},
       {},
       {"p1.jpg", "P2.PNG"},
       {".DS_Store", "desktop.ini", "note.txt", "Thumbs.db"}},
      {"an empty or broken picture is taken by its name",
       {{"1.jpg", kPng}, {"2.jpeg", ""}, {"3.jpg", "not a picture"}},
       {},
       {"1.jpg", "2.jpeg", "3.jpg"},
       {}},
      {"every extension, in any case",
       {{"a.BMP", ""},
        {"b.Gif", ""},
        {"c.webp", ""},
        {"d.HEIC", ""},
        {"e.heif", ""},
        {"f.tif", ""},
        {"g.TIFF", ""},
        {"h.jpeg.txt", ""},
        {"jpg", ""},
        {"i.jpgx", ""}},
       {},
       {"a.BMP", "b.Gif", "c.webp", "d.HEIC", "e.heif", "f.tif", "g.TIFF"},
       {"h.jpeg.txt", "i.jpgx", "jpg"}},
      {"pictures without a picture name, by their first bytes",
       {{"img47", kWebp},
        {"IMG_0001", kHeic},
        {"scan.dat", kTiff},
        {"anim", kGif},
        {"photo.jpg.bak", kPng},
        {"README", "PNG files go here"},
        {"short", "GI"}},
       {},
       {"anim", "img47", "IMG_0001", "photo.jpg.bak", "scan.dat"},
       {"README", "short"}},
      {"a WebP named .jpg", {{"img47.jpg", kWebp}, {"img48.jpg", kPng}}, {}, {"img47.jpg", "img48.jpg"}, {}},
      {"only subfolders, one of them named like a picture", {}, {"a", "b.jpg"}, {}, {}},
      {"names that are not UTF-8",
       {{notUtf8Picture, ""}, {notUtf8NoExtension, kPng}, {"notes\xFF", "text"}},
       {},
       {QFile::decodeName(notUtf8Picture), QFile::decodeName(notUtf8NoExtension)},
       {QFile::decodeName("notes\xFF")}},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString folder = folderWith(QStringLiteral("case%1").arg(++number), c.files, c.subfolders);
    const PictureChoice choice = findPictures(folder);
    QStringList taken;
    for (const QString& path : choice.pictures) {
      EXPECT_TRUE(path.startsWith(folder + u'/')) << path.toStdString();
      // Every path is the folder, a slash and the name, so removing that prefix leaves the bare
      // name to compare.
      taken.append(path.mid(folder.size() + 1));
    }
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(choice.skipped, c.skipped);
    EXPECT_FALSE(choice.folderUnreadable);
    // Qt cannot name what is not UTF-8, so the scratch folder could not remove it.
    for (const File& file : c.files) ::unlink((QFile::encodeName(folder) + '/' + file.name).constData());
  }
}

TEST_F(PictureChoiceTest, MissingFolderGivesNothing) {
  // An empty path and a folder that does not exist both report the folder as unreadable, with
  // nothing taken and nothing skipped.
  for (const QString& folder : {QString(), scratch.filePath(QStringLiteral("gone"))}) {
    const PictureChoice choice = findPictures(folder);
    EXPECT_TRUE(choice.pictures.isEmpty());
    EXPECT_TRUE(choice.skipped.isEmpty());
    EXPECT_TRUE(choice.folderUnreadable);
  }
}

// The open dialog's first filter shows exactly the names a folder takes as
// pictures by their extension, whatever their case; other names neither.
TEST(PictureRules, TheOpenDialogOffersThePicturesAFolderTakes) {
  const QStringList filters = toQtNameFilters(pictureDialogFilter());
  ASSERT_EQ(filters.size(), 2);
  const QString& first = filters.first();
  // The first filter's text is cut after its last '(' and its closing ')' is dropped. The rest is
  // split on spaces into glob patterns that QDir::match can check.
  const QStringList patterns = first.mid(first.lastIndexOf('(') + 1).chopped(1).split(' ', Qt::SkipEmptyParts);
  QStringList names = {QStringLiteral("notes.txt"), QStringLiteral("Thumbs.db"), QStringLiteral("jpg")};
  for (const std::u16string_view extension : kPictureExtensions) {
    const QString text = QStringView(extension).toString();
    // Each extension is tried in lower case and upper case, beside three names that must not
    // match.
    names << QStringLiteral("face.") + text << QStringLiteral("FACE.") + text.toUpper();
  }
  for (const QString& name : names) EXPECT_EQ(QDir::match(patterns, name), hasPictureExtension(name)) << name.toStdString();
  EXPECT_EQ(filters.last(), QStringLiteral("所有文件(*.*) (*.*)"));
}

// Only names without a picture extension are opened.
TEST_F(PictureChoiceTest, ReadsFirstBytesOnlyWhenTheNameDoesNotTell) {
  QStringList asked;
  const QStringList names{QStringLiteral("a.jpg"), QStringLiteral("b"), QStringLiteral("c.txt")};
  // The reader is called with an index into names. The test checks that it is asked only for names
  // whose extension does not decide.
  const PictureChoice choice = choosePictures(QStringLiteral("/f/"), names, [&](qsizetype i) {
    asked.append(names[i]);
    return names[i] == u"b" ? kGif : QByteArray("text");
  });
  EXPECT_EQ(asked, (QStringList{QStringLiteral("b"), QStringLiteral("c.txt")}));
  EXPECT_EQ(choice.pictures, (QStringList{QStringLiteral("/f/a.jpg"), QStringLiteral("/f/b")}));
  EXPECT_EQ(choice.skipped, (QStringList{QStringLiteral("c.txt")}));
}

TEST_F(PictureChoiceTest, BatchComparesOnlyThePicturesBesideClutter) {
  const QString folder = makeFolder(QStringLiteral("a"), 2);
  writeFile(folder + QStringLiteral("/Thumbs.db"), QByteArray(512, '\xD0'));
  writeFile(folder + QStringLiteral("/desktop.ini"), "[.ShellClassInfo]\r\n");
  const QStringList pictures = filesOf(folder);
  ASSERT_EQ(pictures.size(), 2);
  answerFor(pictures[1], matchReply(93.4));
  addFolderRow(folder);

  window.对比人脸->click();
  ASSERT_TRUE(waitForBatch());

  // The score 93.4 shows as 93, and the count of 2 leaves out Thumbs.db and desktop.ini.
  EXPECT_EQ(row(0), (QStringList{folder, QStringLiteral("同一人"), QStringLiteral("93"), QStringLiteral("2")}));
}

TEST_F(PictureChoiceTest, RowPreviewShowsTheFolderPicturesNotTheClutter) {
  const QString folder = makeFolder(QStringLiteral("a"), 2);
  writeFile(folder + QStringLiteral("/.DS_Store"), QByteArray("\0\0\0\1Bud1", 8));
  addFolderRow(folder);
  // Choosing the row starts the preview in the background, so the boxes are checked only after
  // that work has finished.
  window.超级列表框_目录->setCurrentItem(window.超级列表框_目录->topLevelItem(0));
  finishBackgroundWork();

  const QStringList pictures = filesOf(folder);
  // .DS_Store would sort first among the names, so if it were counted it would land in the
  // reference box.
  EXPECT_EQ(window.referencePicture->picture(), readWholeFile(pictures[0]));
  EXPECT_EQ(window.comparedPicture->picture(), readWholeFile(pictures[1]));
}

// The toolkit's image plug-ins show WebP and TIFF in the picture boxes (it
// reads GIF itself; HEIF has no plug-in among Debian's).
TEST_F(PictureChoiceTest, PictureBoxesShowWebpAndTiff) {
  QImage image(48, 40, QImage::Format_RGB32);
  image.fill(QColor(200, 120, 40));
  for (const char* format : {"WEBP", "TIFF"}) {
    SCOPED_TRACE(format);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Saving fails if the toolkit has no writer for the format, which stops the case before the
    // box is checked.
    ASSERT_TRUE(image.save(&buffer, format));
    window.referencePicture->setPicture(asBytes(bytes));
    EXPECT_TRUE(window.referencePicture->isShowingPicture());
  }
}

}  // namespace
}  // namespace velmora::testing

int main(int argc, char** argv) { return velmora::testing::runWidgetTests(argc, argv); }
