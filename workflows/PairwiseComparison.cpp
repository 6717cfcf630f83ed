#include "workflows/PairwiseComparison.h"

#include <QGroupBox>
#include <QLabel>

#include "app/MainWindow.h"
#include "app/ProgramState.h"
#include "app/toolkit/PictureBox.h"
#include "workflows/FaceMatch.h"
#include "workflows/PictureFiles.h"
#include "workflows/ServiceCalls.h"
#include "workflows/WorkflowContext.h"

namespace velmora {

namespace {

void showPairOutcome(WorkflowContext& context, int threshold, const FaceMatchOutcome& outcome) {
  MainWindow& window = context.window;
  if (!showMatchStatus(context, outcome)) {
    // No verdict without a reply: the labels say there is no value.
    for (QLabel* label : {window.透明标签14, window.透明标签17, window.透明标签9, window.透明标签12})
      label->setText(QStringLiteral("-"));
    return;
  }
  const int score = outcome.score;
  const bool samePerson = score >= threshold;
  window.透明标签14->setText(samePerson ? kSamePersonVerdict : kOtherPersonVerdict);
  window.透明标签17->setText(QString::number(score) +
                             (samePerson ? QStringLiteral("% 同一人") : QStringLiteral("% 非同一人")));
  showFaceTokens(context, outcome);
  window.标签_状态->setText(kComparisonFinished);
}

}  // namespace

void comparePicturePair(WorkflowContext& context, HandlerDone done) {
  MainWindow& window = context.window;
  const auto finish = [done] {
    if (done) done();
  };
  if (!window.图片框1->hasPicture()) {
    context.prompts.message(QStringLiteral("图片1无图片！"));
    return finish();
  }
  if (!window.图片框2->hasPicture()) {
    context.prompts.message(QStringLiteral("图片2无图片！"));
    return finish();
  }
  // Read before the request: the verdict uses the threshold of the click.
  const int threshold = committedThreshold(context);
  window.错误框2->setVisible(false);
  postRequest<FaceMatchOutcome>(
      *context.state.requests,
      [first = window.图片框1->picture(), second = window.图片框2->picture()](
          VisionClient& client, JsonDocument& document) { return requestMatch(client, document, first, second); },
      &window,
      [context, threshold, finish](const FaceMatchOutcome& outcome) mutable {
        showPairOutcome(context, threshold, outcome);
        finish();
      });
}

void showDroppedPicture(PictureBox* box, const QString& droppedPaths) { box->setPicture(readWholeFile(droppedPaths)); }

}  // namespace velmora
