#pragma once
// How the workflows send their requests: on a worker of the request pool,
// never on the GUI thread. A handler either waits for its outcome with window
// events running (awaitRequest), or has it delivered later to a callback on
// the GUI thread (postRequest). Either way the outcome is returned to the one
// who asked, and nothing of it is left in shared state.
#include <QEventLoop>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "app/toolkit/EventLoop.h"
#include "vision/RequestPool.h"

namespace velmora {

template <typename Outcome>
using Request = std::function<Outcome(VisionClient& client, JsonDocument& document)>;

// Runs request on a worker and waits for its outcome while window events
// keep running. When the program ends meanwhile, the wait ends at once with
// a default outcome (a request without a reply).
template <typename Outcome>
Outcome awaitRequest(RequestPool& pool, Request<Outcome> request) {
  struct Shared {
    std::optional<Outcome> outcome;
    QPointer<QEventLoop> loop;
  };
  auto shared = std::make_shared<Shared>();
  QEventLoop loop;
  shared->loop = &loop;
  pool.post([shared, request = std::move(request)](VisionClient& client, JsonDocument& document) {
    Outcome outcome = request(client, document);
    runOnGuiThread([shared, outcome = std::move(outcome)]() mutable {
      shared->outcome = std::move(outcome);
      if (shared->loop) shared->loop->quit();
    });
  });
  loop.exec();
  return shared->outcome ? std::move(*shared->outcome) : Outcome{};
}

// Runs request on a worker; its outcome goes to deliver on the GUI thread,
// unless receiver is gone by then.
template <typename Outcome>
void postRequest(RequestPool& pool, Request<Outcome> request, QObject* receiver, std::function<void(Outcome)> deliver) {
  QPointer<QObject> target(receiver);
  pool.post([target, request = std::move(request), deliver = std::move(deliver)](VisionClient& client,
                                                                                 JsonDocument& document) {
    Outcome outcome = request(client, document);
    runOnGuiThread([target, deliver, outcome = std::move(outcome)]() mutable {
      if (target) deliver(std::move(outcome));
    });
  });
}

}  // namespace velmora
