/*
 * Holds the steps shared by face comparisons. It reads the committed threshold, sends one match
 * request through the vision client and reads the reply into a FaceMatchOutcome. It then puts that
 * outcome's status and face tokens on the main window. requestMatch only touches the client and
 * the document; the show functions write to widgets.
 */
#include "workflows/FaceMatch.h"

#include <QLabel>
#include <algorithm>

#include "app/MainWindow.h"
#include "app/ThresholdSetting.h"
#include "app/toolkit/TextBridge.h"
#include "vision/VisionClient.h"
#include "workflows/ServiceStatusView.h"
#include "workflows/WorkflowContext.h"

namespace velmora {
namespace {

// Face tokens are ASCII: they are shown without a code-page conversion (each
// conversion opens the converter anew); anything else goes through GB18030.
QString tokenText(const Text& token) {
  // One byte at 0x80 or above sends the whole token through toQString; an empty token counts as
  // ASCII and gives empty text.
  const bool ascii =
      std::all_of(token.begin(), token.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? QString::fromLatin1(token.data(), qsizetype(token.size())) : toQString(token);
}

}  // namespace

int committedThreshold(const WorkflowContext& context) {
  const ThresholdSetting* setting = ThresholdSetting::of(context.window.组合框_阈值);
  // When the box has no ThresholdSetting attached, kDefaultThreshold is used instead.
  return setting ? setting->value() : kDefaultThreshold;
}

FaceMatchOutcome requestMatch(VisionClient& client, JsonDocument& document, const Bytes& first, const Bytes& second) {
  return readMatchReply(document, client.matchFaces(first, second));
}

bool showMatchStatus(WorkflowContext& context, const FaceMatchOutcome& outcome) {
  MainWindow& window = context.window;
  if (showServiceStatus(window.comparisonErrorBox(), window.comparisonLamp, outcome.status)) return true;
  window.标签_状态->setText(QStringLiteral("错误代码：") + toQString(outcome.status.errorCode) +
                            QStringLiteral(" 对比停止，请联系百度接口官方解决问题！"));
  return false;
}

void showFaceTokens(WorkflowContext& context, const FaceMatchOutcome& outcome) {
  context.window.firstFaceToken->setText(tokenText(outcome.faceToken1));
  context.window.secondFaceToken->setText(tokenText(outcome.faceToken2));
}

}  // namespace velmora
