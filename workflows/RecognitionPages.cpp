/*
 * Wires the three recognition pages. Open buttons load a picture through openPictureFile, action
 * buttons run their handler in a HandlerLane, and completed remote pictures enter a SearchQueue
 * that shares searchLane with the search button. Refusals and listen failures appear as status
 * line text, never as boxes.
 */
#include "workflows/RecognitionPages.h"

#include <QLabel>
#include <QPushButton>
#include <functional>

#include "app/MainWindow.h"
#include "app/toolkit/PictureBox.h"
#include "app/toolkit/ServerControl.h"
#include "workflows/FaceRegistration.h"
#include "workflows/FaceSearch.h"
#include "workflows/PictureFiles.h"
#include "workflows/PictureReceiver.h"
#include "workflows/SearchQueue.h"
#include "workflows/TextRecognition.h"
#include "workflows/WorkflowContext.h"

namespace velmora {

namespace {

using Handler = void (*)(WorkflowContext&, HandlerDone);

// Runs a handler on every click of the button, when its lane is free.
void onClick(QPushButton* button, WorkflowContext context, HandlerLane* lane, Handler handler) {
  // The context is copied into the mutable lambda, and each click hands the handler that copy
  // rather than the caller's. The connection ends with the button.
  QObject::connect(button, &QPushButton::clicked, button, [context, lane, handler]() mutable {
    runInLane(*lane, context, [&context, handler](HandlerDone done) { handler(context, std::move(done)); });
  });
}

void onClickOpenPicture(QPushButton* button, WorkflowContext context, PictureBox* picture, QLabel* sizeLabel) {
  QObject::connect(button, &QPushButton::clicked, button,
                   [context, picture, sizeLabel]() mutable { openPictureFile(context, picture, sizeLabel); });
}

// Every completed remote picture waits its turn in the search queue, then
// goes into searchPicture and is searched for, as if the user had pressed
// 开始人脸识别.
void installPictureReceiver(WorkflowContext context, HandlerLane* searchLane) {
  ServerControl* server = context.window.pictureReceiver;
  auto* queue = new SearchQueue(context, *searchLane, server);
  // Each picture is moved into the queue, so its bytes stay counted in the budget until the queue
  // lets it go.
  auto* receiver = new PictureReceiver(*server, [queue](ReceivedPicture picture) { queue->add(std::move(picture)); });
  QLabel* status = context.window.标签_状态;
  // With status as the context object, refusals stop updating the label once the label is gone.
  QObject::connect(receiver, &PictureReceiver::frameRefused, status,
                   [status](PictureReceiver::Refusal refusal) { status->setText(refusedFrameText(refusal)); });
  const auto reportUnavailable = [status, server] { status->setText(receiverUnavailableText(server->port())); };
  QObject::connect(server, &ServerControl::listenFailed, status, reportUnavailable);
  // Listening may already have failed before listenFailed was connected, so the current error is
  // checked once here as well.
  if (!server->listenError().isEmpty()) reportUnavailable();
}

}  // namespace

QString refusedFrameText(PictureReceiver::Refusal refusal) {
  switch (refusal) {
    case PictureReceiver::Refusal::emptyFrame:
      return kEmptyPictureText;
    case PictureReceiver::Refusal::oversizedFrame:
      // kPortPictureLimit >> 20 turns 16 × 1024 × 1024 bytes into 16.
      return QStringLiteral("收到的图片超过 %1 MB，没有识别").arg(kPortPictureLimit >> 20);
    case PictureReceiver::Refusal::tooManyBytes:
      return QStringLiteral("同时收到的图片太多，一张图片被拒收");
    case PictureReceiver::Refusal::tooSlow:
      return QStringLiteral("一张图片没有按时收完，连接已断开");
  }
  // Reached only for a value outside the enumerators, since every one of them returns above.
  return {};
}

QString receiverUnavailableText(quint16 port) {
  return QStringLiteral("端口%1无法监听，收不到远程发来的图片").arg(port);
}

void installRecognitionPages(WorkflowContext& context) {
  MainWindow& window = context.window;
  // The search button and the remote pictures show their results in the same
  // labels; registration and text recognition share the elapsed-time label.
  auto* searchLane = new HandlerLane(&window);
  auto* recognitionLane = new HandlerLane(&window);
  onClickOpenPicture(window.打开注册图, context, window.registrationPicture, window.registrationPictureSize);
  onClick(window.注册人脸, context, recognitionLane, runFaceRegistration);
  onClickOpenPicture(window.打开识别图, context, window.searchPicture, window.searchPictureSize);
  onClick(window.开始人脸识别, context, searchLane, runFaceSearch);
  onClickOpenPicture(window.openTextPictureButton, context, window.textPicture, window.textPictureSize);
  onClick(window.开始文字识别, context, recognitionLane, runTextRecognition);
  // This comes after the button wiring so the remote pictures reuse the same searchLane as 开始人脸识别.
  installPictureReceiver(context, searchLane);
}

}  // namespace velmora
