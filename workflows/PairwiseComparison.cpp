/*
 * Handles the single-pair comparison. It checks both picture boxes, reads the threshold, hides the
 * error group, and posts a match request whose outcome is written back to the window's labels. The
 * finish wrapper calls done on each early return and after the outcome is shown, so the lane held
 * by the caller is freed on those paths.
 */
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
    for (QLabel* label : {window.verdictLabel, window.scoreLabel, window.firstFaceToken, window.secondFaceToken})
      label->setText(QStringLiteral("-"));
    return;
  }
  const int score = outcome.score;
  // A score equal to the threshold counts as the same person. For example, score 80 with threshold
  // 80 gives "80% 同一人".
  const bool samePerson = score >= threshold;
  window.verdictLabel->setText(samePerson ? kSamePersonVerdict : kOtherPersonVerdict);
  window.scoreLabel->setText(QString::number(score) +
                             (samePerson ? QStringLiteral("% 同一人") : QStringLiteral("% 非同一人")));
  showFaceTokens(context, outcome);
  window.标签_状态->setText(kComparisonFinished);
}

}  // namespace

void comparePicturePair(WorkflowContext& context, HandlerDone done) {
  MainWindow& window = context.window;
  // finish tolerates an empty done, which is the default when no lane is passed.
  const auto finish = [done] {
    if (done) done();
  };
  if (!window.referencePicture->hasPicture()) {
    context.prompts.message(QStringLiteral("图片1无图片！"));
    return finish();
  }
  if (!window.comparedPicture->hasPicture()) {
    context.prompts.message(QStringLiteral("图片2无图片！"));
    return finish();
  }
  // Read before the request: the verdict uses the threshold of the click.
  const int threshold = committedThreshold(context);
  window.comparisonErrorGroup->setVisible(false);
  // The request captures the boxes' shared pictures at the time of the click, not the boxes
  // themselves.
  postRequest<FaceMatchOutcome>(
      *context.state.requests,
      [first = window.referencePicture->sharedPicture(), second = window.comparedPicture->sharedPicture()](
          VisionClient& client, JsonDocument& document) { return requestMatch(client, document, *first, *second); },
      &window,
      [context, threshold, finish](const FaceMatchOutcome& outcome) mutable {
        showPairOutcome(context, threshold, outcome);
        finish();
      });
}

// The drop text is passed whole as a single path, with no attempt to split it into several files.
void showDroppedPicture(PictureBox* box, const QString& droppedPaths) { box->setPicture(readPictureFile(droppedPaths)); }

}  // namespace velmora
