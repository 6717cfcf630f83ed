/*
 * Moves signal handling onto the GUI thread through a socket pair: the handler writes one byte to
 * one end, and a QSocketNotifier on the other end reads it and calls end. The handlers stay until
 * the destructor restores the default actions.
 */
#include "app/QuitOnSignals.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace velmora {

namespace {

// The handler may only write: the byte wakes the event loop, which quits.
int wakeUp[2] = {-1, -1};

void onSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeUp[0], &byte, 1);
}

}  // namespace

QuitOnSignals::QuitOnSignals(std::function<void()> end, QObject* parent) : QObject(parent) {
  // If the pair cannot be made, neither notifier nor handlers are installed, and the signals keep
  // their default action.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wakeUp) != 0) return;
  notifier_ = new QSocketNotifier(wakeUp[1], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [end = std::move(end)] {
    char byte = 0;
    [[maybe_unused]] const ssize_t read = ::read(wakeUp[1], &byte, 1);
    end();
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

QuitOnSignals::~QuitOnSignals() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
  delete notifier_;
  notifier_ = nullptr;
  ::close(wakeUp[0]);
  ::close(wakeUp[1]);
  wakeUp[0] = wakeUp[1] = -1;
}

}  // namespace velmora
