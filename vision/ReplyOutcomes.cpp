/*
 * Turns each kind of service reply into an outcome returned by value. The face readers check the
 * reply into a status through checkServiceReply and copy out the members their workflow needs only
 * when it succeeded. The text recognition reader parses the reply itself and treats an error_code
 * member as failure. Every reader clears the caller's document before returning, so no parsed
 * reply outlives the call.
 */
#include "vision/ReplyOutcomes.h"

#include <algorithm>

#include "text/Numbers.h"
#include "vision/ServiceReply.h"

namespace velmora {

namespace {

// Checks reply into a fresh status; the document holds the parsed reply
// afterwards, for the caller to read the members it needs.
ServiceStatus checkedStatus(JsonDocument& document, const Text& reply) {
  ServiceStatus status;
  checkServiceReply(document, reply, status);
  return status;
}

}  // namespace

FaceMatchOutcome readMatchReply(JsonDocument& document, const Text& reply) {
  FaceMatchOutcome outcome;
  outcome.status = checkedStatus(document, reply);
  if (outcome.status.success) {
    outcome.scoreText = document.getText("result.score");
    outcome.score = textToInt(outcome.scoreText);
    outcome.faceToken1 = document.getText("result['face_list'][0]['face_token']");
    outcome.faceToken2 = document.getText("result['face_list'][1]['face_token']");
  }
  // Cleared whether or not the reply succeeded, so the caller's document is empty on every return.
  document.clear();
  return outcome;
}

FaceSearchOutcome readSearchReply(JsonDocument& document, const Text& reply) {
  FaceSearchOutcome outcome;
  outcome.status = checkedStatus(document, reply);
  if (outcome.status.success) {
    // Builds the path into the first candidate, e.g. best("user_id") reads
    // "result['user_list'][0]['user_id']".
    const auto best = [&document](const char* member) {
      return document.getText(Text("result['user_list'][0]['") + member + "']");
    };
    outcome.scoreText = best("score");
    outcome.score = textToInt(outcome.scoreText);
    outcome.faceToken = document.getText("result.face_token");
    outcome.groupId = best("group_id");
    outcome.userId = best("user_id");
    outcome.userInfo = best("user_info");
  }
  document.clear();
  return outcome;
}

UserAddOutcome readUserAddReply(JsonDocument& document, const Text& reply) {
  UserAddOutcome outcome;
  outcome.status = checkedStatus(document, reply);
  if (outcome.status.success) outcome.faceToken = document.getText("result.face_token");
  document.clear();
  return outcome;
}

TextRecognitionOutcome readTextRecognitionReply(JsonDocument& document, const Text& reply) {
  TextRecognitionOutcome outcome;
  document.parse(reply);
  // The check is only on the member being present, so an error_code of 0 also takes the failure
  // path and no lines or plate are read.
  outcome.errorCode = document.getText("error_code");
  if (!outcome.errorCode.empty()) {
    outcome.errorMessage = document.getText("error_msg");
    document.clear();
    return outcome;
  }
  // The declared number of lines, bounded by the lines the reply really
  // holds, so that a reply claiming millions of lines costs nothing.
  const int lineCount = std::min(textToInt(document.getText("words_result_num")), document.count("words_result"));
  for (int i = 0; i < lineCount; ++i)
    outcome.lines.push_back(document.getText("words_result[" + numberToText(i) + "]['words']"));
  // These are read for every reply that has no error_code, text or plate alike; which members come
  // back filled depends on the reply's shape.
  outcome.plateColour = document.getText("words_result['color']");
  outcome.plateNumber = document.getText("words_result['number']");
  document.clear();
  return outcome;
}

}  // namespace velmora
