#pragma once
// Whether the program is ready to send requests: the engine it needs answers,
// the engine proved who it is and the service granted a token. Until then
// nothing that sends a request may start; whoever waits for the moment
// connects to ready().
#include <QObject>

namespace velmora {

class Readiness : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  bool isReady() const { return ready_; }

  // Marks the program ready and tells everyone waiting; later calls do
  // nothing.
  void markReady() {
    if (ready_) return;
    ready_ = true;
    emit ready();
  }

 signals:
  void ready();

 private:
  bool ready_ = false;
};

}  // namespace velmora
