#pragma once
// What each kind of service reply means to the program, read out of the reply
// once and handed back by value. A workflow gets its own outcome and nothing
// else: no parsed reply is left behind for another request to read or clear.
#include <vector>

#include "json/JsonDocument.h"
#include "text/Text.h"
#include "vision/ServiceStatus.h"

namespace velmora {

// Face match of two pictures.
struct FaceMatchOutcome {
  ServiceStatus status;  // success 0 and empty texts: no reply at all
  int score = 0;         // integer part of "result.score" (89.99 gives 89)
  Text scoreText;        // "result.score" as the service wrote it
  Text faceToken1;       // the face tokens of the two faces; empty when missing
  Text faceToken2;
};

// Face search in the face set.
struct FaceSearchOutcome {
  ServiceStatus status;
  int score = 0;   // integer part of the best candidate's score; 0 without one
  Text scoreText;  // the best candidate's score as the service wrote it
  Text faceToken;  // "result.face_token"
  Text groupId;    // the best candidate's group, user and user information
  Text userId;
  Text userInfo;
};

// Registration of a face in the face set.
struct UserAddOutcome {
  ServiceStatus status;
  Text faceToken;  // "result.face_token"
};

// Text or plate recognition. These replies are not checked into a status:
// an "error_code" member (any value) means failure.
struct TextRecognitionOutcome {
  Text errorCode;     // the member's text; empty when the reply has none
  Text errorMessage;  // "error_msg"
  // "words_result[i].words" for the lines the reply declares in
  // "words_result_num", bounded by the lines it really holds.
  std::vector<Text> lines;
  Text plateColour;  // "words_result.color" and "words_result.number"
  Text plateNumber;
};

// Reading a reply (GBK text, as the client returns it) with a document of the
// caller's; the document is left empty.
FaceMatchOutcome readMatchReply(JsonDocument& document, const Text& reply);
FaceSearchOutcome readSearchReply(JsonDocument& document, const Text& reply);
UserAddOutcome readUserAddReply(JsonDocument& document, const Text& reply);
TextRecognitionOutcome readTextRecognitionReply(JsonDocument& document, const Text& reply);

}  // namespace velmora
