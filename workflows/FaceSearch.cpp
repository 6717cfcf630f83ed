/*
 * Handles the search click. It maps the group choice to a group id list, clears the result labels
 * and posts a search with a shared reference to the picture. The reply callback shows one of three
 * things: the error state, the not-found text, or the best candidate's fields. The elapsed time is
 * shown in every case. kindOfPerson turns a returned group id back into the kind shown.
 */
#include "workflows/FaceSearch.h"

#include <QComboBox>
#include <QLabel>
#include <array>
#include <utility>

#include "app/MainWindow.h"
#include "app/ProgramState.h"
#include "app/toolkit/Colors.h"
#include "app/toolkit/PictureBox.h"
#include "app/toolkit/Prompts.h"
#include "app/toolkit/ShapeBox.h"
#include "app/toolkit/TextBridge.h"
#include "text/Numbers.h"
#include "vision/ReplyOutcomes.h"
#include "workflows/ElapsedTime.h"
#include "workflows/ServiceCalls.h"
#include "workflows/ServiceStatusView.h"
#include "workflows/WorkflowContext.h"

namespace velmora {

namespace {

// Item 0 searches every group at once as one comma-joined list; the other items name a single
// group.
constexpr std::array<std::string_view, 4> kGroupIdLists{"zheng,w,b", "zheng", "w", "b"};

// The six labels that show the best match; "-" stands for no value.
std::array<QLabel*, 6> resultLabels(MainWindow& window) {
  return {window.searchFaceToken, window.searchGroupId, window.searchUserId,
          window.searchUserInfo,  window.searchScore,   window.searchPersonKind};
}

// Runs both before sending and on a no-match reply, so fields of an earlier search never remain.
void resetResultLabels(MainWindow& window) {
  for (QLabel* label : resultLabels(window)) label->setText(QStringLiteral("-"));
}

// Fills the labels from the best candidate of the reply.
void showBestMatch(MainWindow& window, const FaceSearchOutcome& outcome) {
  window.searchResult->setText(QStringLiteral("成功，匹配到以下人员"));
  window.searchFaceToken->setText(toQString(outcome.faceToken));
  window.searchGroupId->setText(toQString(outcome.groupId));
  // Reads the group back from the label just set, so the kind follows exactly the text shown.
  window.searchPersonKind->setText(kindOfPerson(window.searchGroupId->text()));
  window.searchUserId->setText(toQString(outcome.userId));
  window.searchUserInfo->setText(toQString(outcome.userInfo));
  // The score as the service wrote it, fraction included.
  window.searchScore->setText(toQString(outcome.scoreText));
}

void showSearchOutcome(MainWindow& window, const RequestClock& clock, const FaceSearchOutcome& outcome) {
  // On a failed reply the result labels keep the "-" set before sending.
  if (!showServiceStatus(window.searchErrorBox(), window.searchLamp, outcome.status)) {
    window.searchResult->setText(QStringLiteral("返回异常,请检查..."));
    showElapsedTime(clock, window.searchElapsed);
    return;
  }
  // No candidate at all reads as score 0.
  if (outcome.score < kSearchMatchBound) {
    window.searchResult->setText(QStringLiteral("失败，未找到此人"));
    resetResultLabels(window);
  } else {
    showBestMatch(window, outcome);
  }
  showElapsedTime(clock, window.searchElapsed);
}

}  // namespace

Text searchGroupIds(int itemIndex) {
  if (itemIndex < 0 || itemIndex >= int(kGroupIdLists.size())) return {};
  return Text(kGroupIdLists[std::size_t(itemIndex)]);
}

QString kindOfPerson(const QString& groupId) {
  static const std::array<std::pair<QString, QString>, 3> kinds{{
      {QStringLiteral("zheng"), QStringLiteral("普通人员")},
      {QStringLiteral("w"), QStringLiteral("白名单人员")},
      {QStringLiteral("b"), QStringLiteral("黑名单人员")},
  }};
  // The comparison is exact and case-sensitive; an empty or unknown group gives "-".
  for (const auto& [group, kind] : kinds) {
    if (group == groupId) return kind;
  }
  return QStringLiteral("-");
}

void runFaceSearch(WorkflowContext& context, HandlerDone done) {
  MainWindow& window = context.window;
  const RequestClock clock;
  if (!window.searchPicture->hasPicture()) {
    context.prompts.message(QStringLiteral("图片一无图片！"));
    // done still runs when nothing is sent, so a caller waiting on it is released.
    if (done) done();
    return;
  }
  const Text groups = searchGroupIds(window.searchGroupChoice->currentIndex());

  window.searchResult->setText(QStringLiteral("识别中,请稍等..."));
  resetResultLabels(window);
  window.searchLamp->setFillColor(kWhite);

  postRequest<FaceSearchOutcome>(
      *context.state.requests,
      [picture = window.searchPicture->sharedPicture(), groups](VisionClient& client, JsonDocument& document) {
        return readSearchReply(document, client.searchFace(*picture, groups));
      },
      &window,
      [&window, clock, done](const FaceSearchOutcome& outcome) {
        showSearchOutcome(window, clock, outcome);
        if (done) done();
      });
}

}  // namespace velmora
