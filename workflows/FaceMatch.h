#pragma once
// What the batch comparison and the comparison of two single pictures share:
// the threshold, one request to the face match service, the outcome shown on
// the page, and the texts.
#include <QString>

#include "text/Text.h"
#include "vision/ReplyOutcomes.h"

namespace velmora {

class VisionClient;
struct WorkflowContext;

inline const QString kSamePersonVerdict = QStringLiteral("成功，一定是同一个人！");
inline const QString kOtherPersonVerdict = QStringLiteral("失败，不是同一个人");
inline const QString kComparisonFinished = QStringLiteral("图像对比完毕！");
// The committed threshold of 组合框_阈值 (see ThresholdSetting): the whole
// number 1-100 the user last finished typing or picked, not what the box
// shows while the user is still typing.
int committedThreshold(const WorkflowContext& context);

// Sends the two pictures to the face match service and reads the reply; runs
// on whatever thread holds the client and the document.
FaceMatchOutcome requestMatch(VisionClient& client, JsonDocument& document, const Bytes& first, const Bytes& second);

// Shows a match outcome on the page. A good reply: comparisonErrorGroup hidden, lamp
// comparisonLamp green, true. A failed one (the service's error or no reply at all):
// the error box filled and shown, the lamp red, the status line
// "错误代码：<code> 对比停止，请联系百度接口官方解决问题！" (with the offline
// engine: its log instead, see VerdictExplanation), false.
bool showMatchStatus(WorkflowContext& context, const FaceMatchOutcome& outcome);

// The face tokens of the two faces of a good reply into firstFaceToken and
// secondFaceToken (empty text for a missing one).
void showFaceTokens(WorkflowContext& context, const FaceMatchOutcome& outcome);

}  // namespace velmora
