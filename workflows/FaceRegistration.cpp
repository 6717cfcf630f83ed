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

constexpr std::array<std::string_view, 3> kGroupIds{"zheng", "w", "b"};

void showRegistrationOutcome(MainWindow& window, const RequestClock& clock, const UserAddOutcome& outcome) {
  // On failure the picture stays so that the user can retry; no time is shown.
  if (!showServiceStatus(window.registrationErrorBox(), window.外形框5, outcome.status)) return;
  window.透明标签59->setText(QStringLiteral("成功"));
  window.图片框4->setPicture({});
  window.透明标签61->setText(toQString(outcome.faceToken));
  showElapsedTime(clock, window.透明标签81);
}

}  // namespace

Text registrationGroupId(int itemIndex) {
  if (itemIndex < 0 || itemIndex >= int(kGroupIds.size())) return {};
  return Text(kGroupIds[std::size_t(itemIndex)]);
}

void runFaceRegistration(WorkflowContext& context, HandlerDone done) {
  MainWindow& window = context.window;
  const RequestClock clock;
  const auto finish = [done] {
    if (done) done();
  };
  if (!window.图片框4->hasPicture()) {
    context.prompts.message(QStringLiteral("无图片！"));
    return finish();
  }
  // Only emptiness is checked here; the service judges the ID itself.
  if (window.编辑框2->text().isEmpty()) {
    context.prompts.message(QStringLiteral("用户ID必须要填，且为引文数字"));
    return finish();
  }
  const Text group = registrationGroupId(window.组合框1->currentIndex());

  window.外形框5->setFillColor(kWhite);
  window.透明标签59->setText(QStringLiteral("注册中,请稍等..."));
  window.透明标签61->setText(QStringLiteral("-"));

  postRequest<UserAddOutcome>(
      *context.state.requests,
      [picture = window.图片框4->picture(), userId = toText(window.编辑框2->text()), group,
       userInfo = toText(window.编辑框4->text())](VisionClient& client, JsonDocument& document) {
        return readUserAddReply(document, client.addUser(picture, userId, group, userInfo));
      },
      &window,
      [&window, clock, finish](const UserAddOutcome& outcome) {
        showRegistrationOutcome(window, clock, outcome);
        finish();
      });
}

}  // namespace velmora
