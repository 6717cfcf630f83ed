/*
 * Sends the picture in textPicture to the general text or plate endpoint on a request-pool worker,
 * then shows the outcome on the GUI thread. runTextRecognition resets the result controls, picks
 * the endpoint from the radio buttons and posts the request. The callback hands the outcome to
 * showRecognitionOutcome, which either prints the error or passes the outcome to the text and
 * plate display helpers and then shows the elapsed time. The public helpers build the strings
 * those displays use.
 */
#include "workflows/TextRecognition.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "app/MainWindow.h"
#include "app/ProgramState.h"
#include "app/toolkit/PictureBox.h"
#include "app/toolkit/Prompts.h"
#include "app/toolkit/TabControl.h"
#include "app/toolkit/TextBridge.h"
#include "text/Codepage.h"
#include "text/Numbers.h"
#include "vision/ReplyOutcomes.h"
#include "workflows/ElapsedTime.h"
#include "workflows/ServiceCalls.h"
#include "workflows/WorkflowContext.h"

namespace velmora {

namespace {

constexpr int kTextResultPage = 0;
constexpr int kPlateResultPage = 1;
constexpr std::size_t kRegionCodeBytes = 3;

void showState(MainWindow& window, bool succeeded) {
  window.textState->setText(succeeded ? QStringLiteral("成功") : QStringLiteral("失败"));
}

// An empty line list counts as a failure: the message goes into recognizedText and the tab is not
// switched.
void showTextResult(MainWindow& window, const TextRecognitionOutcome& outcome) {
  if (outcome.lines.empty()) {
    setControlText(window.recognizedText, QStringLiteral("未识别到任何信息"));
    showState(window, false);
    return;
  }
  showState(window, true);
  window.textResultTabs->setCurrentIndex(kTextResultPage);
  setControlText(window.recognizedText, toQString(linesLastFirst(outcome.lines)));
}

// The plate tab comes forward even for an empty reply; the state reads success only when a plate
// number came back.
void showPlateResult(MainWindow& window, const TextRecognitionOutcome& outcome) {
  window.textResultTabs->setCurrentIndex(kPlateResultPage);
  window.plateNumber->setText(toQString(outcome.plateNumber));
  window.plateRegion->setText(toQString(plateRegionCode(outcome.plateNumber)));
  window.plateColour->setText(plateColourText(outcome.plateColour));
  showState(window, !outcome.plateNumber.empty());
}

// text and plate are the radio states captured when the request was sent, so changing the choice
// while the request runs does not change how the reply is shown. An error code returns before the
// elapsed time is shown.
void showRecognitionOutcome(MainWindow& window, const RequestClock& clock, bool text, bool plate,
                            const TextRecognitionOutcome& outcome) {
  if (!outcome.errorCode.empty()) {
    setControlText(window.recognizedText, toQString(recognitionErrorText(outcome.errorCode, outcome.errorMessage)));
    showState(window, false);
    return;
  }
  if (text) showTextResult(window, outcome);
  if (plate) showPlateResult(window, outcome);
  showElapsedTime(clock, window.elapsedTime);
}

}  // namespace

// Words are compared exactly, so a word with other casing is not matched and is shown as the
// service wrote it.
QString plateColourText(const Text& colourWord) {
  static const std::array<std::pair<std::string_view, QString>, 3> colours{{
      {"blue", QStringLiteral("蓝牌")},
      {"green", QStringLiteral("绿牌(新能源)")},
      {"yellow", QStringLiteral("黄牌")},
  }};
  for (const auto& [word, text] : colours) {
    if (word == colourWord) return text;
  }
  return toQString(colourWord);
}

// Walks whole characters while the running length stays within kRegionCodeBytes. For example, a
// two-byte province character and then a one-byte letter give ends 2 and 3; the next character
// would end at 4, so 3 bytes are returned. A shorter number is returned whole.
Text plateRegionCode(const Text& number) {
  std::size_t end = 0;
  while (end < number.size()) {
    const std::size_t next = end + gbkCharLength(number, end);
    if (next > kRegionCodeBytes) break;
    end = next;
  }
  return number.substr(0, end);
}

// For example, {"A", "B"} gives "B\r\nA\r\n".
Text linesLastFirst(const std::vector<Text>& lines) {
  Text text;
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) text += *line + "\r\n";
  return text;
}

Text recognitionErrorText(const Text& code, const Text& message) {
  return gbk("错误！\r\n错误码：") + code + gbk("\r\n错误信息：") + message;
}

void runTextRecognition(WorkflowContext& context, HandlerDone done) {
  MainWindow& window = context.window;
  const RequestClock clock;
  // The clock has already started here. done still runs on this path, so whoever waits on it is
  // released although nothing is sent.
  if (!window.textPicture->hasPicture()) {
    context.prompts.message(QStringLiteral("请打开图片后再识别"));
    if (done) done();
    return;
  }
  const ServiceEndpoints& endpoints = context.state.visionClient->endpoints();
  const bool text = window.textModeChoice->isChecked();
  const bool plate = window.plateModeChoice->isChecked();
  const Text address = text ? endpoints.generalTextUrl() : plate ? endpoints.plateUrl() : Text();

  // Old results are replaced by "-" before posting, so nothing stale shows while the reply is
  // awaited.
  window.textState->setText(QStringLiteral("-"));
  setControlText(window.recognizedText, QString());
  for (QLabel* label : {window.plateColour, window.plateNumber, window.plateRegion})
    label->setText(QStringLiteral("-"));

  // The request lambda runs on a worker, so it captures only the picture handle and the address.
  // The delivery runs on the GUI thread and only while the window lives, so neither the display
  // nor done runs once the window is gone.
  postRequest<TextRecognitionOutcome>(
      *context.state.requests,
      [picture = window.textPicture->sharedPicture(), address](VisionClient& client, JsonDocument& document) {
        return readTextRecognitionReply(document, client.recognizeText(*picture, address));
      },
      &window,
      [&window, clock, text, plate, done](const TextRecognitionOutcome& outcome) {
        showRecognitionOutcome(window, clock, text, plate, outcome);
        if (done) done();
      });
}

}  // namespace velmora
