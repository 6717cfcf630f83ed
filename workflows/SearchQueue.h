#pragma once
// The face searches of pictures that arrive on the picture receiver's port:
// one at a time, in the order the pictures arrived, each shown in searchPicture
// while its search runs. At most kWaitingLimit pictures wait; one more drops
// the oldest waiting picture, and the status line says so. A waiting picture
// stays counted in the receiver's budget of held bytes; it leaves the budget
// when its search starts or it is dropped. A picture that
// arrives before the program is ready is not searched: the status line says
// why. (Empty frames never get here: the receiver refuses them.) A remote
// peer never opens a message box.
#include <QObject>
#include <deque>

#include "workflows/HandlerLane.h"
#include "workflows/ReceivedPicture.h"
#include "workflows/WorkflowContext.h"

namespace velmora {

inline const QString kEmptyPictureText = QStringLiteral("收到一张空图片，没有识别");
inline const QString kPictureDroppedText = QStringLiteral("等待识别的图片太多，最早收到的一张已丢弃");

class SearchQueue : public QObject {
  Q_OBJECT
 public:
  static constexpr std::size_t kWaitingLimit = 8;

  // Searches share lane with the search button; the queue is a child of
  // parent, and context's window must outlive it.
  SearchQueue(WorkflowContext context, HandlerLane& lane, QObject* parent);

  // A picture arrived.
  void add(ReceivedPicture picture);

 private:
  void startNext();

  WorkflowContext context_;
  HandlerLane& lane_;
  std::deque<ReceivedPicture> waiting_;
};

}  // namespace velmora
