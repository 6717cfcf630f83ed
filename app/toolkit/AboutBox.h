#pragma once
// The About box: the program's version, the libraries it is built on and
// their licences, the face-embedding weights' licence and where they come
// from, and the files and folders the program uses.
#include <QDialog>
#include <QString>

namespace velmora {

struct AboutFacts {
  QString version;
  QString configFile;     // config.ini
  QString dataFolder;     // the user's data folder of the program
  QString logFile;        // the offline engine's log
  QString journalFolder;  // the batch journals, one file per batch
  QString layoutFile;     // window size and column widths
};

// The box's text, as HTML.
QString aboutText(const AboutFacts& facts);

class AboutBox : public QDialog {
  Q_OBJECT
 public:
  AboutBox(const AboutFacts& facts, QWidget* parent = nullptr);
};

}  // namespace velmora
