#pragma once
// How the workflows send their requests: on a worker of the request pool,
// never on the GUI thread. The outcome is delivered later to a callback on
// the GUI thread, only while the receiver lives; nothing waits for it and
// nothing of it is left in shared state.
#include <QPointer>
#include <functional>

#include "app/toolkit/EventLoop.h"
#include "vision/RequestPool.h"

namespace velmora {

template <typename Outcome>
using Request = std::function<Outcome(VisionClient& client, JsonDocument& document)>;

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
