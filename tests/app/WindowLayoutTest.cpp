// The main window at every size a user gives it, run once per scale factor
// (QT_SCALE_FACTOR 1, 1.5 and 2: see CMakeLists.txt): the batch button and
// the folder list stay in sight, the list takes the extra height, and the
// size and the column widths are kept between runs. Screenshots of each size
// are written to window-shots/ beside the test for a person to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include "app/toolkit/ShapeBox.h"
#include <QHeaderView>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest/QTest>

#include "app/MainWindow.h"
#include "app/toolkit/PictureBox.h"
#include "app/toolkit/ReportList.h"
#include "app/toolkit/TabControl.h"

namespace velmora {
namespace {

QString scaleName() {
  const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
  return scale.isEmpty() ? QStringLiteral("1") : QString::fromLatin1(scale);
}

// The share of pixels (0 to 1) of part that differ from the window's
// screenshot at place (in the widget's own coordinates), allowing the
// rounding of a fractional scale to shift it by a device pixel or two.
double mismatchAt(const QImage& window, const QImage& part, QPoint place) {
  const qreal ratio = window.devicePixelRatio();
  const QPoint origin(qRound(place.x() * ratio), qRound(place.y() * ratio));
  double best = 1;
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      const QPoint at = origin + QPoint(dx, dy);
      if (!window.rect().contains(QRect(at, part.size()))) continue;
      int differing = 0;
      for (int y = 0; y < part.height(); ++y) {
        for (int x = 0; x < part.width(); ++x) {
          const QRgb a = window.pixel(at.x() + x, at.y() + y);
          const QRgb b = part.pixel(x, y);
          if (qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b)) > 24) ++differing;
        }
      }
      best = std::min(best, double(differing) / (part.width() * part.height()));
    }
  }
  return best;
}

class WindowLayoutTest : public ::testing::Test {
 protected:
  void showAt(QSize size) {
    window.resize(size);
    if (!window.isVisible()) {
      window.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QTest::qWait(1);  // the layouts run on the posted resize
    ASSERT_EQ(window.size(), size);
  }
  // Whether all of widget is inside the window, nothing cut off by the
  // window's edge, a scroll area or a page.
  static bool wholeInSight(const QWidget* widget) {
    if (!widget->isVisible()) return false;
    for (const QWidget* outer = widget->parentWidget(); outer; outer = outer->parentWidget()) {
      const QRect place(widget->mapTo(outer, QPoint(0, 0)), widget->size());
      if (!outer->rect().contains(place)) return false;
    }
    return true;
  }

  MainWindow window;
};

TEST_F(WindowLayoutTest, BatchButtonAndListStayInSightAndTheListTakesTheExtraHeight) {
  const struct {
    const char* name;
    QSize size;
  } sizes[] = {
      {"smallest-unscrolled", MainWindow::kSmallestUnscrolledSize},
      {"1280x900-at-200", QSize(640, 404)},  // maximised: the screen less a panel and a title bar
      {"1280x720-at-150", QSize(853, 420)},  // the screen less a panel and a title bar
      {"designed", QSize(817, 509)},
      {"large", QSize(1200, 800)},
      {"maximised-1920x1080", QSize(1920, 1040)},
  };
  QDir().mkpath(QStringLiteral("window-shots"));
  int previousListHeight = 0;
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.name);
    showAt(s.size);
    QPushButton* batch = window.对比人脸;
    QTreeWidget* list = window.超级列表框_目录;
    EXPECT_EQ(batch->text(), QStringLiteral("列表批量对比"));
    EXPECT_TRUE(wholeInSight(batch));
    EXPECT_TRUE(wholeInSight(list));
    EXPECT_TRUE(wholeInSight(window.referencePicture));
    EXPECT_TRUE(wholeInSight(window.comparedPicture));
    // The window needs no scrolling here.
    const auto* scroll = window.findChild<QScrollArea*>(QStringLiteral("windowScrollArea"));
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    // The button and the list do not overlap, and the button is where the
    // screenshot shows it.
    const QRect buttonPlace(batch->mapTo(&window, QPoint(0, 0)), batch->size());
    EXPECT_FALSE(buttonPlace.intersects(QRect(list->mapTo(&window, QPoint(0, 0)), list->size())));
    const QImage shot = window.grab().toImage();
    shot.save(QStringLiteral("window-shots/scale-%1-%2.png").arg(scaleName(), QString::fromLatin1(s.name)));
    // At a fractional scale the window paints the button's edges a device
    // pixel apart from the button alone (up to 11 % of pixels differ); ten
    // pixels aside from its place, a quarter or more differ.
    EXPECT_LT(mismatchAt(shot, batch->grab().toImage(), buttonPlace.topLeft()), 0.15);
    // A taller window, a taller list.
    EXPECT_GT(list->height(), previousListHeight);
    previousListHeight = list->height();
  }
}

TEST_F(WindowLayoutTest, SmallerThanThatTheWindowScrollsToWhatIsNeeded) {
  showAt(QSize(500, 300));
  auto* scroll = window.findChild<QScrollArea*>(QStringLiteral("windowScrollArea"));
  ASSERT_NE(scroll, nullptr);
  EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
  EXPECT_FALSE(wholeInSight(window.对比人脸));
  scroll->ensureWidgetVisible(window.对比人脸);
  QTest::qWait(1);
  EXPECT_TRUE(wholeInSight(window.对比人脸));
}

TEST_F(WindowLayoutTest, OtherPagesScrollWhenTheyNoLongerFit) {
  showAt(MainWindow::kSmallestUnscrolledSize);
  window.pageTabs->setCurrentIndex(5);  // text recognition: its button is near the page's foot
  QTest::qWait(1);
  QWidget* button = window.开始文字识别;
  EXPECT_FALSE(wholeInSight(button));
  QScrollArea* pageScroll = nullptr;
  for (QWidget* up = button->parentWidget(); up && !pageScroll; up = up->parentWidget())
    pageScroll = qobject_cast<QScrollArea*>(up);
  ASSERT_NE(pageScroll, nullptr);
  pageScroll->ensureWidgetVisible(button);
  QTest::qWait(1);
  EXPECT_TRUE(wholeInSight(button));
}

TEST_F(WindowLayoutTest, SizeAndColumnWidthsAreKeptBetweenRuns) {
  QTemporaryDir folder;
  const QString file = folder.filePath(QStringLiteral("window.conf"));
  const QRect available = window.screen()->availableGeometry();
  QSize firstSize;
  {
    MainWindow first;
    first.keepLayout(file);  // nothing saved yet: the designed size, as far as the screen has room
    firstSize = first.size();
    EXPECT_EQ(firstSize, MainWindow::kDesignedSize.boundedTo(firstSize));
    EXPECT_TRUE(available.contains(first.geometry()));
    first.resize(700, 400);
    first.超级列表框_目录->header()->resizeSection(0, 321);
    first.超级列表框_目录->header()->resizeSection(2, 1);
  }
  MainWindow second;
  second.keepLayout(file);
  EXPECT_EQ(second.size(), QSize(700, 400));
  QHeaderView* header = second.超级列表框_目录->header();
  EXPECT_EQ(header->sectionSize(0), 321);
  // Columns saved narrower than their titles come back readable.
  for (const int column : {2, 3})
    EXPECT_GE(header->sectionSize(column),
              header->fontMetrics().horizontalAdvance(columnTitle(second.超级列表框_目录, column)))
        << column;

  // A damaged file leaves the design as it is.
  QFile damaged(file);
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write("[window]\ngeometry=garbage\n[folderList]\ncolumnWidths=a, -4, 99999999\n");
  damaged.close();
  MainWindow third;
  third.keepLayout(file);
  EXPECT_EQ(third.size(), firstSize);
  EXPECT_EQ(third.超级列表框_目录->header()->sectionSize(0), 540);
  EXPECT_EQ(third.超级列表框_目录->header()->sectionSize(1), MainWindow().超级列表框_目录->header()->sectionSize(1));
}

// The first start opens inside the screen's available area, at most at the
// designed size: a 1280 x 720 screen at 150 % and a 1280 x 900 one at 200 %
// (less a panel of 32 device pixels) leave less than that.
TEST(WindowFirstPlace, OpensInsideTheAvailableAreaAtMostAtTheDesignedSize) {
  const QMargins frame(4, 34, 4, 4);
  const struct {
    const char* name;
    QRect available;  // in the screen's logical pixels
  } screens[] = {
      {"1920x1080 at 100 %", QRect(0, 0, 1920, 1048)},
      {"1280x720 at 150 %", QRect(0, 0, 853, 459)},
      {"1280x900 at 200 %", QRect(0, 16, 640, 434)},
      {"a second screen to the right", QRect(1920, 0, 1280, 1024)},
  };
  for (const auto& screen : screens) {
    SCOPED_TRACE(screen.name);
    const QRect place = MainWindow::firstPlace(screen.available, frame);
    EXPECT_TRUE(screen.available.marginsRemoved(frame).contains(place));
    EXPECT_EQ(place.size(), MainWindow::kDesignedSize.boundedTo(screen.available.marginsRemoved(frame).size()));
  }
}

TEST_F(WindowLayoutTest, ControlsTheDesignKeepsOutOfSightStayOutOfSightAtEverySize) {
  QWidget* const offstage[] = {window.编辑框_目录,        window.listFilesButton,  window.verdictLabel,
                               window.firstFaceToken,    window.打开对比图1,      window.comparisonLamp,
                               window.comparisonErrorGroup, window.超级列表框_文件, window.detectionLamp};
  window.comparisonErrorGroup->show();  // as a failed comparison does
  window.searchErrorGroup->show();
  window.registrationErrorGroup->show();
  for (const QSize size : {QSize(817, 509), QSize(1200, 800), QSize(1920, 1040)}) {
    SCOPED_TRACE(size.width());
    showAt(size);
    for (const int page : {1, 2, 4, 5}) {
      window.pageTabs->setCurrentIndex(page);
      QTest::qWait(1);
      for (QWidget* control : offstage) EXPECT_FALSE(control->isVisible()) << control->objectName().toStdString();
      // What shows of a page lies inside the page's designed place.
      QWidget* shown = window.pageTabs->page(page);
      for (QWidget* control : shown->findChildren<QWidget*>()) {
        if (!control->isVisible() || control->visibleRegion().isEmpty()) continue;
        // The scroll area of a page fills it; its content is what counts.
        if (qobject_cast<QAbstractScrollArea*>(control) || control->objectName().startsWith(u"qt_scrollarea")) continue;
        const QRect seen = control->visibleRegion().boundingRect().translated(control->mapTo(shown, QPoint(0, 0)));
        if (page == 1 && (window.超级列表框_目录->isAncestorOf(control) || control == window.超级列表框_目录 ||
                          control == window.标签_状态))
          continue;  // the list and the status line grow with the page
        EXPECT_TRUE(QRect(0, 0, 679, 479).contains(seen))
            << page << " " << control->objectName().toStdString() << " " << control->metaObject()->className();
      }
    }
  }
}

TEST_F(WindowLayoutTest, ColumnsFitTheirContentAndTheVerdictStaysInSight) {
  showAt(QSize(817, 509));
  QTreeWidget* list = window.超级列表框_目录;
  const QString shortPath = QStringLiteral("/p/a");
  appendRows(list, {shortPath});
  setCellText(list, 0, 1, QStringLiteral("识别失败，错误代码:222202"));
  window.fitColumns();
  QHeaderView* header = list->header();
  const QFontMetrics metrics(list->font());
  EXPECT_GE(header->sectionSize(1), metrics.horizontalAdvance(cellText(list, 0, 1)));
  EXPECT_LT(header->sectionSize(0), 540);  // narrowed to the short path and the title
  EXPECT_EQ(header->sectionSize(3), 5);

  // A path longer than the list is wide: the verdict and the score stay in view.
  setCellText(list, 0, 0, QStringLiteral("/home/someone/").repeated(40));
  window.fitColumns();
  EXPECT_LE(header->sectionSize(0) + header->sectionSize(1) + header->sectionSize(2), list->viewport()->width());
  EXPECT_GT(header->sectionSize(0), 300);
}

}  // namespace
}  // namespace velmora
