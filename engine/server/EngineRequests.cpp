/*
 * Answers the vision service's endpoints, given the path, query and body. answer first handles the
 * identity path, then applies the same token and endpoint checks as refusal, which the server also
 * runs before reading the body; the token endpoint needs no access token. The face endpoints parse
 * a JSON body, decode Base64 pictures with pictureOf, map embedder outcomes to service errors with
 * checked, and use the face set to add or search. Most errors travel with HTTP 200 and the error
 * in the body.
 */
#include "engine/server/EngineRequests.h"

#include <algorithm>
#include <cstdlib>
#include <span>

#include "engine/contract/Identity.h"
#include "engine/face/ScoreCalibration.h"

namespace velmora::engine {

namespace {

using contract::errorBody;
using contract::faceErrorBody;
using contract::faceSuccessBody;
using contract::formValue;
using contract::numberText;
using contract::ServiceError;

EngineReply faceFailure(const ServiceError& error) { return {200, faceErrorBody(error)}; }

// A view over the string's own bytes, valid only while that string lives.
std::span<const std::uint8_t> bytesOf(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

EngineReply missing(std::string_view member) {
  return {200, faceErrorBody(contract::kMissingParameter, contract::missingParameterMessage(member))};
}

// How many users a search lists: "max_user_num" when the request gives a
// sensible one, else 1 as the service does.
std::size_t maxUsersOf(const Json& body) {
  // Accepts a number or numeric text; atof turns non-numeric text into 0, which falls back to 1.
  // Examples: "5" gives 5, 2.7 gives 2, 0 or 51 gives 1.
  const double wanted = body["max_user_num"].isNumber()   ? body["max_user_num"].number()
                        : body["max_user_num"].isString() ? std::atof(body["max_user_num"].text().c_str())
                                                          : 1;
  return wanted >= 1 && wanted <= 50 ? static_cast<std::size_t>(wanted) : 1;
}

}  // namespace

// earlierNetwork may be null; the other references are held, so their objects must outlive this
// one.
EngineRequests::EngineRequests(EngineKeys keys, FaceEmbedder& faces, FaceSet& faceSet, TextReader& textReader,
                               const Embedder* earlierNetwork)
    : keys_(std::move(keys)),
      faces_(faces),
      earlierNetwork_(earlierNetwork),
      faceSet_(faceSet),
      textReader_(textReader) {}

EngineReply EngineRequests::answer(std::string_view path, std::string_view query, std::string_view body) const {
  using contract::Endpoint;
  if (path == contract::kIdentityPath) {
    contract::IdentityReply identity = contract::identityReply(keys_.secretKey, query);
    return {identity.status, std::move(identity.body)};
  }
  // Checked again here, so answer never depends on the server's head check having run.
  if (std::optional<EngineReply> refused = refusal(path, query)) return std::move(*refused);
  const Endpoint endpoint = contract::endpointOf(path);
  if (endpoint == Endpoint::Token) return token(query);

  if (endpoint == Endpoint::GeneralText) return generalText(body);
  // Plate reading always answers with the unavailable error, without looking at the body.
  if (endpoint == Endpoint::Plate) return {200, errorBody(kPlatesUnavailableCode, kPlatesUnavailableMessage)};

  const std::optional<Json> request = Json::parse(body);
  if (!request) return faceFailure(contract::kBodyNotJson);
  // Every endpoint that is not Match or Search reaching this switch is handled as a user add.
  switch (endpoint) {
    case Endpoint::Match:
      return match(*request);
    case Endpoint::Search:
      return search(*request);
    default:
      return userAdd(*request);
  }
}

std::optional<EngineReply> EngineRequests::refusal(std::string_view path, std::string_view query) const {
  using contract::Endpoint;
  if (path == contract::kIdentityPath) return std::nullopt;
  const Endpoint endpoint = contract::endpointOf(path);
  if (endpoint == Endpoint::Other) return EngineReply{200, errorBody(contract::kUnsupportedMethod)};
  // A query without access_token is compared as empty text.
  if (endpoint != Endpoint::Token && formValue(query, "access_token").value_or("") != keys_.accessToken)
    return EngineReply{200, errorBody(contract::kTokenInvalid)};
  return std::nullopt;
}

EngineReply EngineRequests::token(std::string_view query) const {
  // Checks run in this order: a wrong grant type gives 400 before the client id or secret are
  // looked at; both of those give 401.
  if (formValue(query, "grant_type").value_or("") != "client_credentials")
    return {400, contract::oauthErrorBody("unsupported_grant_type", "The authorization grant type is not supported")};
  if (formValue(query, "client_id").value_or("") != keys_.apiKey)
    return {401, contract::oauthErrorBody("invalid_client", "unknown client id")};
  if (formValue(query, "client_secret").value_or("") != keys_.secretKey)
    return {401, contract::oauthErrorBody("invalid_client", "Client authentication failed")};
  return {200, contract::tokenBody(keys_.accessToken)};
}

EngineRequests::BytesOrError EngineRequests::pictureOf(const Json& imageObject) {
  const Json& image = imageObject["image"];
  // A missing or empty image is a missing parameter; text that is not Base64 fails the image
  // check. The picture format is not examined here.
  if (!image.isString() || image.text().empty())
    return ServiceError{contract::kMissingParameter, "param[image] is null"};
  std::optional<std::string> bytes = contract::base64Decode(image.text());
  if (!bytes) return contract::kImageCheckFailed;
  return std::move(*bytes);
}

EngineRequests::FaceOrError EngineRequests::checked(FaceResult face) {
  // Any status other than Ok or NoFace, such as an undecodable picture, becomes the image-check
  // error.
  switch (face.status) {
    case FaceStatus::Ok:
      return face;
    case FaceStatus::NoFace:
      return contract::kNoFace;
    default:
      return contract::kImageCheckFailed;
  }
}

EngineRequests::FaceOrError EngineRequests::faceOf(const Json& imageObject) const {
  BytesOrError picture = pictureOf(imageObject);
  if (const auto* error = std::get_if<ServiceError>(&picture)) return *error;
  return checked(faces_.embed(bytesOf(std::get<std::string>(picture))));
}

// The first picture's error comes before anything about the second, as when
// the two are worked on one after the other; when both are pictures, the
// face embedder may work on them at once.
EngineReply EngineRequests::match(const Json& body) const {
  // The body must be an array of exactly two image objects.
  if (!body.isArray() || body.size() != 2) return missing("image");
  const BytesOrError firstPicture = pictureOf(body[0]);
  if (const auto* error = std::get_if<ServiceError>(&firstPicture)) return faceFailure(*error);
  const BytesOrError secondPicture = pictureOf(body[1]);
  FaceOrError faces[2];
  // The first picture is still embedded, so its error wins: if the first has no face and the
  // second is not Base64, the reply is the no-face error.
  if (const auto* error = std::get_if<ServiceError>(&secondPicture)) {
    faces[0] = checked(faces_.embed(bytesOf(std::get<std::string>(firstPicture))));
    faces[1] = *error;
  } else {
    auto [first, second] =
        faces_.embedBoth(bytesOf(std::get<std::string>(firstPicture)), bytesOf(std::get<std::string>(secondPicture)));
    faces[0] = checked(std::move(first));
    faces[1] = checked(std::move(second));
  }
  for (const FaceOrError& face : faces) {
    if (const auto* error = std::get_if<ServiceError>(&face)) return faceFailure(*error);
  }
  const FaceResult& a = std::get<FaceResult>(faces[0]);
  const FaceResult& b = std::get<FaceResult>(faces[1]);
  // The current network's calibration turns the embedding distance into the reply's score.
  const double score = faces_.network().scoreOf(embeddingDistance(a.embedding, b.embedding));
  const std::string faceList =
      "{\"face_token\":" + jsonQuote(a.faceToken) + "},{\"face_token\":" + jsonQuote(b.faceToken) + "}";
  return {200, faceSuccessBody("{\"score\":" + numberText(score) + ",\"face_list\":[" + faceList + "]}")};
}

EngineReply EngineRequests::search(const Json& body) const {
  const std::vector<std::string> groups = contract::splitGroupList(body["group_id_list"].text());
  // An empty list of groups is answered as a missing group_id_list.
  if (groups.empty()) return missing("group_id_list");
  const BytesOrError picture = pictureOf(body);
  if (const auto* error = std::get_if<ServiceError>(&picture)) return faceFailure(*error);
  const std::span<const std::uint8_t> bytes = bytesOf(std::get<std::string>(picture));
  FaceOrError face = checked(faces_.embed(bytes));
  if (const auto* error = std::get_if<ServiceError>(&face)) return faceFailure(*error);
  const FaceResult& probe = std::get<FaceResult>(face);

  const std::size_t maxUsers = maxUsersOf(body);
  std::vector<ScoredHit> hits = searchWith(bytes, probe, faces_.network(), groups, maxUsers);
  // The earlier network searches only while it is loaded and the face set still holds faces it
  // registered.
  if (earlierNetwork_ && faceSet_.size(earlierNetwork_->network()) > 0) {
    std::vector<ScoredHit> earlier = searchWith(bytes, probe, *earlierNetwork_, groups, maxUsers);
    hits.insert(hits.end(), earlier.begin(), earlier.end());
  }
  // Best score first; a user found by both networks is listed once, with
  // its better score.
  std::stable_sort(hits.begin(), hits.end(), [](const ScoredHit& a, const ScoredHit& b) { return a.score > b.score; });
  std::vector<ScoredHit> listed;
  // Keeps the first, best-scored hit per group and user, up to maxUsers. With maxUsers 2 and hits
  // A 0.9, A 0.8, B 0.7, C 0.6, the list is A 0.9, B 0.7.
  for (ScoredHit& candidate : hits) {
    const bool seen = std::any_of(listed.begin(), listed.end(), [&](const ScoredHit& shown) {
      return shown.hit.groupId == candidate.hit.groupId && shown.hit.userId == candidate.hit.userId;
    });
    if (!seen && listed.size() < maxUsers) listed.push_back(std::move(candidate));
  }
  // An empty list means the user was not found, even when the probe held a face.
  if (listed.empty()) return faceFailure(contract::kUserNotFound);
  std::string users;
  for (const ScoredHit& scored : listed) {
    const FaceHit& hit = scored.hit;
    if (!users.empty()) users += ',';
    users += "{\"group_id\":" + jsonQuote(hit.groupId) + ",\"user_id\":" + jsonQuote(hit.userId) +
             ",\"user_info\":" + jsonQuote(hit.userInfo) + ",\"score\":" + numberText(scored.score) + "}";
  }
  return {200, faceSuccessBody("{\"face_token\":" + jsonQuote(probe.faceToken) + ",\"user_list\":[" + users + "]}")};
}

std::vector<EngineRequests::ScoredHit> EngineRequests::searchWith(std::span<const std::uint8_t> picture,
                                                                  const FaceResult& probe, const Embedder& network,
                                                                  const std::vector<std::string>& groups,
                                                                  std::size_t maxUsers) const {
  // The current network reuses the probe's embedding; any other network embeds the picture again,
  // and a failure there yields no hits from that network rather than an error.
  const FaceResult embedded = network.network() == faces_.network().network() ? probe : faces_.embed(picture, network);
  if (embedded.status != FaceStatus::Ok) return {};
  std::vector<ScoredHit> scored;
  // Each network returns at most maxUsers hits, so two networks give up to twice that before
  // deduplication.
  for (FaceHit& hit : faceSet_.search(groups, embedded.embedding, maxUsers, network.network())) {
    const double score = network.scoreOf(hit.distance);
    scored.push_back({std::move(hit), score});
  }
  return scored;
}

EngineReply EngineRequests::userAdd(const Json& body) const {
  // group_id and user_id must be non-empty strings; user_info is not checked.
  for (const char* required : {"group_id", "user_id"})
    if (!body[required].isString() || body[required].text().empty()) return missing(required);
  FaceOrError face = faceOf(body);
  if (const auto* error = std::get_if<ServiceError>(&face)) return faceFailure(*error);
  const FaceResult& found = std::get<FaceResult>(face);

  // The face is stored tagged with the current network, so searches with that network find it.
  const Result<AddStatus> added =
      faceSet_.add(body["group_id"].text(), body["user_id"].text(), body["user_info"].text(), found.faceToken,
                   found.embedding, faces_.network().network());
  // A store failure is reported with the add-face error code and the store's own message.
  if (!added) return {200, faceErrorBody(contract::kAddFaceFailed.code, added.error())};
  if (added.value() == AddStatus::AlreadyRegistered) return faceFailure(contract::kFaceAlreadyExists);
  return {200, faceSuccessBody("{\"face_token\":" + jsonQuote(found.faceToken) + "}")};
}

// The body is a form, not JSON; an absent or empty image parameter gets the empty-image error.
EngineReply EngineRequests::generalText(std::string_view body) const {
  const std::optional<std::string> image = formValue(body, "image");
  if (!image || image->empty()) return {200, errorBody(contract::kOcrEmptyImage)};
  const std::optional<std::string> bytes = contract::base64Decode(*image);
  if (!bytes) return {200, errorBody(contract::kOcrImageFormat)};
  const TextReadResult reading = textReader_.read(*bytes);
  switch (reading.failure) {
    case TextReadFailure::None:
      break;
    case TextReadFailure::PictureTooLarge:
      return {200, errorBody(contract::kOcrImageSize)};
    case TextReadFailure::RecognitionFailed:
      return {200, errorBody(contract::kOcrRecognizeError)};
    // NotAPicture, and any other failure not listed above, answer as a wrong image format.
    default:
      return {200, errorBody(contract::kOcrImageFormat)};
  }

  std::string words;
  for (const std::string& line : reading.lines) {
    if (!words.empty()) words += ',';
    words += "{\"words\":" + jsonQuote(line) + "}";
  }
  // A picture without text gives an empty words_result and a words_result_num of 0.
  return {200, "{\"words_result\":[" + words + "],\"words_result_num\":" + std::to_string(reading.lines.size()) +
                   ",\"log_id\":" + contract::logId() + "}"};
}

}  // namespace velmora::engine
