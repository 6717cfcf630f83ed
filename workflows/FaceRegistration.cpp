/*
 * Handles the registration click. It checks the picture and the user ID, marks the page as
 * pending, then posts an add-user request through postRequest on the program's request queue. The
 * request captures a shared reference to the picture and copies of the texts, so it does not read
 * the widgets later. The reply callback, tied to the window, shows the outcome and then runs done.
 * The clock is copied into that callback, so the elapsed time covers the whole round trip.
 */
#include "workflows/FaceRegistration.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <array>

#include "app/MainWindow.h"
#include "app/ProgramState.h"
#include "app/toolkit/Colors.h"
#include "app/toolkit/PictureBox.h"
#include "app/toolkit/Prompts.h"
#include "app/toolkit/ShapeBox.h"
#include "app/toolkit/TextBridge.h"
#include "vision/ReplyOutcomes.h"
#include "workflows/ElapsedTime.h"
#include "workflows/ServiceCalls.h"
#include "workflows/ServiceStatusView.h"
#include "workflows/WorkflowContext.h"

namespace velmora {

namespace {

// Indexed by the item of registrationGroupChoice, so this order must match the box's items.
constexpr std::array<std::string_view, 3> kGroupIds{"zheng", "w", "b"};

void showRegistrationOutcome(MainWindow& window, const RequestClock& clock, const UserAddOutcome& outcome) {
  // On failure the picture stays so that the user can retry; no time is shown.
  if (!showServiceStatus(window.registrationErrorBox(), window.registrationLamp, outcome.status)) return;
  window.registrationResult->setText(QStringLiteral("成功"));
  window.registrationPicture->setPicture({});
  window.registrationFaceToken->setText(toQString(outcome.faceToken));
  showElapsedTime(clock, window.elapsedTime);
}

}  // namespace

Text registrationGroupId(int itemIndex) {
  // Guards against -1, which a combo box with no current item returns, and against indexes past
  // the table.
  if (itemIndex < 0 || itemIndex >= int(kGroupIds.size())) return {};
  return Text(kGroupIds[std::size_t(itemIndex)]);
}

void runFaceRegistration(WorkflowContext& context, HandlerDone done) {
  MainWindow& window = context.window;
  const RequestClock clock;
  // Both early returns and the reply callback end in finish, so done runs on every path; an empty
  // done is skipped.
  const auto finish = [done] {
    if (done) done();
  };
  if (!window.registrationPicture->hasPicture()) {
    context.prompts.message(QStringLiteral("无图片！"));
    return finish();
  }
  // Only emptiness is checked here; the service judges the ID itself.
  if (window.registrationUserId->text().isEmpty()) {
    context.prompts.message(QStringLiteral("用户ID必须要填，且为引文数字"));
    return finish();
  }
  const Text group = registrationGroupId(window.registrationGroupChoice->currentIndex());

  // The white lamp and the placeholders show the request as pending until showRegistrationOutcome
  // overwrites them.
  window.registrationLamp->setFillColor(kWhite);
  window.registrationResult->setText(QStringLiteral("注册中,请稍等..."));
  window.registrationFaceToken->setText(QStringLiteral("-"));

  postRequest<UserAddOutcome>(
      *context.state.requests,
      [picture = window.registrationPicture->sharedPicture(), userId = toText(window.registrationUserId->text()), group,
       userInfo = toText(window.registrationUserInfo->text())](VisionClient& client, JsonDocument& document) {
        return readUserAddReply(document, client.addUser(*picture, userId, group, userInfo));
      },
      &window,
      [&window, clock, finish](const UserAddOutcome& outcome) {
        showRegistrationOutcome(window, clock, outcome);
        finish();
      });
}

}  // namespace velmora
