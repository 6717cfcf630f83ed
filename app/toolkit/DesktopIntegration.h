#pragma once
// What makes the program look like a desktop program of the user's system:
// its own icon, the toolkit's texts (dialog buttons, the file chooser) in the
// user's language, and the name under which the desktop finds its menu entry
// (velmora.desktop, for the taskbar icon).
#include <QIcon>
#include <QLocale>

class QTranslator;

namespace velmora {

// The program's icon, drawn from its SVG at the usual icon sizes. Windows
// take it from the application (prepareDesktopApplication), which draws it
// once.
QIcon programIcon();

// Loads the toolkit's translations of its own texts for locale and installs
// them in the application (which owns them). Null when the toolkit has no
// translation for that language (English needs none) or no application
// exists.
QTranslator* installToolkitTranslations(const QLocale& locale = QLocale::system());

// All of the above for the running application, once: its icon, the
// translations for the system's language and the desktop entry name.
void prepareDesktopApplication();

}  // namespace velmora
