#pragma once
// The offline engine's answers to the vision service's requests, in the
// service's reply form: the token for the engine's own key pair, face match,
// face search and face registration over the local face pipeline and face
// set, and general text recognition. Plates are not read by the engine: that
// endpoint answers with an error the program shows as it is.
//
// Every request is answered: bad input gets the service's error form (a body
// that is not JSON, a missing member, a picture that cannot be decoded, a
// picture without a face, an unknown group). One object serves all of the
// server's threads at once.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "engine/common/Json.h"
#include "engine/contract/ServiceContract.h"
#include "engine/face/FaceEmbedder.h"
#include "engine/ocr/TextReader.h"
#include "engine/server/EngineKeys.h"
#include "engine/store/FaceSet.h"

namespace velmora::engine {

struct EngineReply {
  int status = 200;
  std::string body;  // JSON, UTF-8
};

// The error_code the plate endpoint answers with ("no permission": the
// service's code for a service the account may not use).
inline constexpr long long kPlatesUnavailableCode = 6;
inline constexpr const char* kPlatesUnavailableMessage = "离线引擎不识别车牌：车牌识别请改用云端服务";

class EngineRequests {
 public:
  // `earlierNetwork`, when given, is the network of faces registered before
  // the current one: a search embeds the probe with it too, while the face
  // set holds such faces, and so still finds them.
  EngineRequests(EngineKeys keys, FaceEmbedder& faces, FaceSet& faceSet, TextReader& textReader,
                 const Embedder* earlierNetwork = nullptr);

  // The reply to a request for path with the raw query (without "?") and body.
  EngineReply answer(std::string_view path, std::string_view query, std::string_view body) const;
  // The reply to a request that is refused before its body is read: an
  // endpoint that needs the access token without the right one. Nothing
  // when the request may go on.
  std::optional<EngineReply> refusal(std::string_view path, std::string_view query) const;

 private:
  using FaceOrError = std::variant<FaceResult, contract::ServiceError>;
  using BytesOrError = std::variant<std::string, contract::ServiceError>;

  EngineReply token(std::string_view query) const;
  EngineReply match(const Json& body) const;
  EngineReply search(const Json& body) const;
  EngineReply userAdd(const Json& body) const;
  EngineReply generalText(std::string_view body) const;

  // The largest face of the picture in an image object, or the error to answer.
  FaceOrError faceOf(const Json& imageObject) const;
  // The picture bytes of an image object, or the error to answer.
  static BytesOrError pictureOf(const Json& imageObject);
  static FaceOrError checked(FaceResult face);

  // The users the picture's face resembles under one network, scored.
  struct ScoredHit {
    FaceHit hit;
    double score = 0;
  };
  std::vector<ScoredHit> searchWith(std::span<const std::uint8_t> picture, const FaceResult& probe,
                                    const Embedder& network, const std::vector<std::string>& groups,
                                    std::size_t maxUsers) const;

  EngineKeys keys_;
  FaceEmbedder& faces_;
  const Embedder* earlierNetwork_;
  FaceSet& faceSet_;
  TextReader& textReader_;
};

}  // namespace velmora::engine
