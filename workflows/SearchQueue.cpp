#include "workflows/SearchQueue.h"

#include <QLabel>

#include "app/MainWindow.h"
#include "app/toolkit/PictureBox.h"
#include "workflows/FaceSearch.h"

namespace velmora {

SearchQueue::SearchQueue(WorkflowContext context, HandlerLane& lane, QObject* parent)
    : QObject(parent), context_(context), lane_(lane) {
  // The next search starts from the event loop, so that the window shows the
  // result of the one that ended before it is reset for the next.
  connect(&lane_, &HandlerLane::freed, this, &SearchQueue::startNext, Qt::QueuedConnection);
}

void SearchQueue::add(ReceivedPicture picture) {
  if (!readyOrRefuse(context_)) return;
  if (waiting_.size() >= kWaitingLimit) {
    waiting_.pop_front();
    context_.window.标签_状态->setText(kPictureDroppedText);
  }
  waiting_.push_back(std::move(picture));
  startNext();
}

// A search button click holds the lane too: the queue goes on when it frees.
void SearchQueue::startNext() {
  if (waiting_.empty() || lane_.busy() || !lane_.enter(context_)) return;
  Bytes picture = waiting_.front().take();
  waiting_.pop_front();
  context_.window.searchPicture->setPicture(std::move(picture));
  runFaceSearch(context_, lane_.leaver());
}

}  // namespace velmora
