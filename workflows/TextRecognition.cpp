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
  window.透明标签67->setText(succeeded ? QStringLiteral("成功") : QStringLiteral("失败"));
}

void showTextResult(MainWindow& window, const TextRecognitionOutcome& outcome) {
  if (outcome.lines.empty()) {
    setControlText(window.编辑框1, QStringLiteral("未识别到任何信息"));
    showState(window, false);
    return;
  }
  showState(window, true);
  window.高级选择夹2->setCurrentIndex(kTextResultPage);
  setControlText(window.编辑框1, toQString(linesLastFirst(outcome.lines)));
}

void showPlateResult(MainWindow& window, const TextRecognitionOutcome& outcome) {
  window.高级选择夹2->setCurrentIndex(kPlateResultPage);
  window.透明标签72->setText(toQString(outcome.plateNumber));
  window.透明标签73->setText(toQString(plateRegionCode(outcome.plateNumber)));
  window.透明标签71->setText(plateColourText(outcome.plateColour));
  showState(window, !outcome.plateNumber.empty());
}

void showRecognitionOutcome(MainWindow& window, const RequestClock& clock, bool text, bool plate,
                            const TextRecognitionOutcome& outcome) {
  if (!outcome.errorCode.empty()) {
    setControlText(window.编辑框1, toQString(recognitionErrorText(outcome.errorCode, outcome.errorMessage)));
    showState(window, false);
    return;
  }
  if (text) showTextResult(window, outcome);
  if (plate) showPlateResult(window, outcome);
  showElapsedTime(clock, window.透明标签81);
}

}  // namespace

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

Text plateRegionCode(const Text& number) {
  std::size_t end = 0;
  while (end < number.size()) {
    const std::size_t next = end + gbkCharLength(number, end);
    if (next > kRegionCodeBytes) break;
    end = next;
  }
  return number.substr(0, end);
}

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
  if (!window.图片框5->hasPicture()) {
    context.prompts.message(QStringLiteral("请打开图片后再识别"));
    if (done) done();
    return;
  }
  const ServiceEndpoints& endpoints = context.state.visionClient->endpoints();
  const bool text = window.单选框1->isChecked();
  const bool plate = window.单选框2->isChecked();
  const Text address = text ? endpoints.generalTextUrl() : plate ? endpoints.plateUrl() : Text();

  window.透明标签67->setText(QStringLiteral("-"));
  setControlText(window.编辑框1, QString());
  for (QLabel* label : {window.透明标签71, window.透明标签72, window.透明标签73}) label->setText(QStringLiteral("-"));

  postRequest<TextRecognitionOutcome>(
      *context.state.requests,
      [picture = window.图片框5->picture(), address](VisionClient& client, JsonDocument& document) {
        return readTextRecognitionReply(document, client.recognizeText(picture, address));
      },
      &window,
      [&window, clock, text, plate, done](const TextRecognitionOutcome& outcome) {
        showRecognitionOutcome(window, clock, text, plate, outcome);
        if (done) done();
      });
}

}  // namespace velmora
