#pragma once
// Ends the program on SIGINT, SIGTERM and SIGHUP (Ctrl+C in the terminal, the
// end of the session) the way the program ends itself, so the shutdown runs
// and an offline engine the program started is stopped with it.
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace velmora {

class QuitOnSignals : public QObject {
  Q_OBJECT
 public:
  // Installs the handlers; one instance per process. end runs on the GUI
  // thread once a signal has arrived.
  explicit QuitOnSignals(std::function<void()> end, QObject* parent = nullptr);
  ~QuitOnSignals() override;

 private:
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace velmora
