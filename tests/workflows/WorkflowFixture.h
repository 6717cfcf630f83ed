#pragma once
// What every workflow test shares: a real main window over program-wide
// state whose vision client talks to the loopback stand-in of the service
// (token already granted), dialogs answered by ScriptedPrompts, and the
// helpers to make pictures and wait for events.
#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "app/MainWindow.h"
#include "app/ProgramState.h"
#include "json/JsonDocument.h"
#include "tests/support/EventWait.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/WidgetTestMain.h"
#include "text/Text.h"
#include "tools/standin/VisionStandIn.h"
#include "vision/RequestPool.h"
#include "vision/VisionClient.h"
#include "workflows/HandlerLane.h"
#include "workflows/WorkflowContext.h"

namespace velmora::testing {

using standin::Endpoint;
using standin::Reply;

// The bytes of an image encoded as PNG.
inline QByteArray encodePng(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

inline Bytes asBytes(const QByteArray& bytes) { return Bytes(bytes.constData(), std::size_t(bytes.size())); }

class WorkflowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.start());
    state.visionClient = std::make_unique<VisionClient>([] { return ApiKeys{"key", "secret"}; }, service.host());
    ASSERT_EQ(state.visionClient->requestToken(), "1");
    state.requests = std::make_unique<RequestPool>(*state.visionClient, 2);
  }

  // Runs events until no handler of the window runs any more.
  bool waitForHandlers(int timeoutMs = 10000) {
    return waitUntil(
        [this] {
          for (const HandlerLane* lane : window.findChildren<HandlerLane*>())
            if (lane->busy()) return false;
          return true;
        },
        timeoutMs);
  }

  // Clicks a handler's button and waits until its result is shown.
  void clickAndWait(QAbstractButton* button) {
    button->click();
    ASSERT_TRUE(waitForHandlers()) << "the handler never ended";
  }

  // The messages shown so far, texts only.
  QStringList messages() const {
    QStringList texts;
    for (const auto& message : prompts.messages) texts << message.text;
    return texts;
  }

  standin::VisionStandIn service;
  MainWindow window;
  ProgramState state;
  ScriptedPrompts prompts;
  WorkflowContext context{window, state, prompts};
};

}  // namespace velmora::testing
