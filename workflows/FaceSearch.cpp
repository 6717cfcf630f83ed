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

constexpr std::array<std::string_view, 4> kGroupIdLists{"zheng,w,b", "zheng", "w", "b"};

// The six labels that show the best match; "-" stands for no value.
std::array<QLabel*, 6> resultLabels(MainWindow& window) {
  return {window.透明标签52, window.透明标签50, window.透明标签51,
          window.透明标签54, window.透明标签47, window.透明标签56};
}

void resetResultLabels(MainWindow& window) {
  for (QLabel* label : resultLabels(window)) label->setText(QStringLiteral("-"));
}

// Fills the labels from the best candidate of the reply.
void showBestMatch(MainWindow& window, const FaceSearchOutcome& outcome) {
  window.透明标签46->setText(QStringLiteral("成功，匹配到以下人员"));
  window.透明标签52->setText(toQString(outcome.faceToken));
  window.透明标签50->setText(toQString(outcome.groupId));
  window.透明标签56->setText(kindOfPerson(window.透明标签50->text()));
  window.透明标签51->setText(toQString(outcome.userId));
  window.透明标签54->setText(toQString(outcome.userInfo));
  // The score as the service wrote it, fraction included.
  window.透明标签47->setText(toQString(outcome.scoreText));
}

void showSearchOutcome(MainWindow& window, const RequestClock& clock, const FaceSearchOutcome& outcome) {
  if (!showServiceStatus(window.searchErrorBox(), window.外形框3, outcome.status)) {
    window.透明标签46->setText(QStringLiteral("返回异常,请检查..."));
    showElapsedTime(clock, window.透明标签75);
    return;
  }
  // No candidate at all reads as score 0.
  if (outcome.score < kSearchMatchBound) {
    window.透明标签46->setText(QStringLiteral("失败，未找到此人"));
    resetResultLabels(window);
  } else {
    showBestMatch(window, outcome);
  }
  showElapsedTime(clock, window.透明标签75);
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
  for (const auto& [group, kind] : kinds) {
    if (group == groupId) return kind;
  }
  return QStringLiteral("-");
}

void runFaceSearch(WorkflowContext& context, HandlerDone done) {
  MainWindow& window = context.window;
  const RequestClock clock;
  if (!window.图片框3->hasPicture()) {
    context.prompts.message(QStringLiteral("图片一无图片！"));
    if (done) done();
    return;
  }
  const Text groups = searchGroupIds(window.组合框2->currentIndex());

  window.透明标签46->setText(QStringLiteral("识别中,请稍等..."));
  resetResultLabels(window);
  window.外形框3->setFillColor(kWhite);

  postRequest<FaceSearchOutcome>(
      *context.state.requests,
      [picture = window.图片框3->picture(), groups](VisionClient& client, JsonDocument& document) {
        return readSearchReply(document, client.searchFace(picture, groups));
      },
      &window,
      [&window, clock, done](const FaceSearchOutcome& outcome) {
        showSearchOutcome(window, clock, outcome);
        if (done) done();
      });
}

}  // namespace velmora
