#include "app/toolkit/DesktopIntegration.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QTranslator>

// The resource file lives in a static library: its registration has to be
// asked for by name, outside any namespace.
static void registerProgramResources() { Q_INIT_RESOURCE(toolkit); }

namespace velmora {

QIcon programIcon() {
  registerProgramResources();
  QSvgRenderer svg(QStringLiteral(":/velmora/velmora.svg"));
  QIcon icon;
  if (!svg.isValid()) return icon;
  for (const int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    svg.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

QTranslator* installToolkitTranslations(const QLocale& locale) {
  if (!QCoreApplication::instance()) return nullptr;
  auto* translator = new QTranslator(QCoreApplication::instance());
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return nullptr;
  }
  return translator;
}

void prepareDesktopApplication() {
  // Once per process: a program started again in the same process (tests,
  // the start-up benchmark) would otherwise stack translators.
  static const bool prepared = [] {
    QApplication::setWindowIcon(programIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("velmora"));
    installToolkitTranslations();
    return true;
  }();
  Q_UNUSED(prepared);
}

}  // namespace velmora
