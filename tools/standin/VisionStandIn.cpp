/*
 * VisionStandIn imitates the vision service over HTTP so that tests can script its replies. handle
 * records each request in received_ and wakes waitForRequests. replyTo then answers from the first
 * queued Reply for the endpoint, else from the endpoint's Rule when it returns a reply, else from
 * defaultReply. defaultReply serves tokens, face match, search and add against the in-memory
 * faceSet_, and text and plate reading from Settings. mutex_ guards every piece of state, because
 * the test thread and the server's handler both reach it.
 */
#include "tools/standin/VisionStandIn.h"

#include "engine/contract/Identity.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace velmora::standin {

namespace {

using contract::errorBody;
using contract::faceErrorBody;
using contract::formValue;
using contract::isBase64;
using contract::numberText;

// A stable 32-hex-digit token for a picture: FNV-1a, twice with two seeds.
std::string faceTokenOf(std::string_view imageBase64) {
  // Folds each byte of the base64 text into the hash with xor, then a multiply that wraps modulo
  // 2^64.
  const auto fnv = [&imageBase64](unsigned long long hash) {
    for (const char c : imageBase64) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return hash;
  };
  char text[40];
  // Two 64-bit hashes, each printed as 16 hex digits, give the 32-digit token; the 40-byte buffer
  // holds that and the terminator. The same picture text always gives the same token, so match,
  // search and add name one picture alike.
  std::snprintf(text, sizeof text, "%016llx%016llx", fnv(14695981039346656037ULL), fnv(0x9E3779B97F4A7C15ULL));
  return text;
}

// Lowers each byte before comparing, so that header names match without regard to case.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Face results travel inside the face envelope as a JSON body; a failure is a body too, not a
// different HTTP status.
Reply faceSuccess(const std::string& resultJson) { return Reply::json(contract::faceSuccessBody(resultJson)); }

Reply faceFailure(long long code, std::string_view message) { return Reply::json(faceErrorBody(code, message)); }

}  // namespace

// ---- Reply -----------------------------------------------------------------

Reply Reply::json(std::string body) {
  // Every field other than the body keeps the Reply's default.
  Reply r;
  r.body = std::move(body);
  return r;
}

// The envelope that the text-reading endpoints and the unsupported-method reply use, which differs
// from the face envelope.
Reply Reply::error(long long errorCode, std::string_view errorMessage) {
  return json(errorBody(errorCode, errorMessage));
}

// For answers outside the service's JSON envelope, such as the token endpoint's 400 and 401 and
// the identity reply.
Reply Reply::raw(int status, std::string body, std::string contentType) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.contentType = std::move(contentType);
  return r;
}

// Nothing is sent; the server cuts the connection before any reply.
Reply Reply::dropped() {
  Reply r;
  r.cut = Cut::BeforeReply;
  return r;
}

// The cut point is clamped to the body: a 50-byte body with bytesSent 80 is cut after 50 bytes.
Reply Reply::truncated(std::string body, std::size_t bytesSent) {
  Reply r = json(std::move(body));
  r.cut = Cut::InBody;
  r.bytesBeforeCut = std::min(bytesSent, r.body.size());
  return r;
}

// A copy with the wait set, so that a built reply can be queued as, for example,
// Reply::error(...).after(500ms).
Reply Reply::after(std::chrono::milliseconds wait) const {
  Reply r = *this;
  r.delay = wait;
  return r;
}

// ---- Request ---------------------------------------------------------------

std::string Request::header(std::string_view name) const {
  // The first matching header wins; a missing header and an empty one both give "", and hasHeader
  // tells them apart.
  for (const auto& [key, value] : headers)
    if (equalsIgnoringCase(key, name)) return value;
  return {};
}

bool Request::hasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return equalsIgnoringCase(h.first, name); });
}

// The query is read as form text; a missing name gives "".
std::string Request::queryValue(std::string_view name) const { return formValue(query, name).value_or(""); }

// A body that is not JSON gives a default Json instead of a failure.
Json Request::json() const { return Json::parse(body).value_or(Json{}); }

// The picture of a form-encoded body, or "" when the form has no image field.
std::string Request::formImage() const { return formValue(body, "image").value_or(""); }

// ---- VisionStandIn ---------------------------------------------------------

VisionStandIn::VisionStandIn(Settings settings)
    : settings_(std::move(settings)), server_([this](const contract::HttpRequest& in) { return handle(in); }) {}

// Stops the server first, since its handler calls back into this object.
VisionStandIn::~VisionStandIn() { stop(); }

bool VisionStandIn::start(int port) { return server_.start(port); }

void VisionStandIn::stop() { server_.stop(); }

bool VisionStandIn::running() const { return server_.running(); }

int VisionStandIn::port() const { return server_.port(); }

std::string VisionStandIn::host() const { return server_.host(); }

// Replies queue in order per endpoint; each request takes the front one, so three queued replies
// answer the next three requests.
void VisionStandIn::enqueue(Endpoint endpoint, Reply reply) {
  std::lock_guard lock(mutex_);
  queues_[endpoint].push_back(std::move(reply));
}

// One rule per endpoint: a new rule replaces the earlier one.
void VisionStandIn::setRule(Endpoint endpoint, Rule rule) {
  std::lock_guard lock(mutex_);
  rules_[endpoint] = std::move(rule);
}

// Removes only the script; the face set, the settings and the recorded requests stay.
void VisionStandIn::clearScript() {
  std::lock_guard lock(mutex_);
  queues_.clear();
  rules_.clear();
}

Settings VisionStandIn::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

void VisionStandIn::setSettings(Settings settings) {
  std::lock_guard lock(mutex_);
  settings_ = std::move(settings);
}

// The token is computed here, so a face added by a test gets the same token that userAddReply
// would give its picture.
void VisionStandIn::addFace(std::string groupId, std::string userId, std::string userInfo, std::string imageBase64) {
  std::lock_guard lock(mutex_);
  std::string token = faceTokenOf(imageBase64);
  faceSet_.push_back(
      {std::move(groupId), std::move(userId), std::move(userInfo), std::move(imageBase64), std::move(token)});
}

void VisionStandIn::clearFaceSet() {
  std::lock_guard lock(mutex_);
  faceSet_.clear();
}

// Returns a copy, so that the caller reads it without holding the lock.
std::vector<Request> VisionStandIn::requests() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<Request> VisionStandIn::requests(Endpoint endpoint) const {
  std::lock_guard lock(mutex_);
  std::vector<Request> out;
  for (const Request& r : received_)
    if (r.endpoint == endpoint) out.push_back(r);
  return out;
}

std::optional<Request> VisionStandIn::lastRequest(Endpoint endpoint) const {
  std::lock_guard lock(mutex_);
  for (auto it = received_.rbegin(); it != received_.rend(); ++it)
    if (it->endpoint == endpoint) return *it;
  return std::nullopt;
}

// The predicate is checked at once and after each wake; count counts every request since the last
// clearRequests, and false means the timeout passed first.
bool VisionStandIn::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

void VisionStandIn::clearRequests() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

// The request is recorded before it is answered, so a waiting test sees it even when the reply is
// delayed or cut.
contract::HttpResponse VisionStandIn::handle(const contract::HttpRequest& in) {
  Request request;
  request.endpoint = endpointOf(in.path);
  request.method = in.method;
  request.path = in.path;
  request.query = in.query;
  request.headers = in.headers;
  request.body = in.body;
  {
    std::lock_guard lock(mutex_);
    received_.push_back(request);
  }
  // Notifies after the lock is released, so that woken waiters can take it at once.
  arrived_.notify_all();
  // The server sends it after its delay and cuts the connection as it says.
  return replyTo(request);
}

// The rule is copied under the lock and called without it; a rule may call this object's own
// locking methods, which would deadlock on the non-recursive mutex.
Reply VisionStandIn::replyTo(const Request& request) {
  Rule rule;
  {
    std::lock_guard lock(mutex_);
    // operator[] makes an empty queue the first time an endpoint is seen.
    if (auto& queue = queues_[request.endpoint]; !queue.empty()) {
      Reply scripted = std::move(queue.front());
      queue.pop_front();
      return scripted;
    }
    if (const auto it = rules_.find(request.endpoint); it != rules_.end()) rule = it->second;
  }
  if (rule) {
    // A rule that returns nullopt passes the request on to the default.
    if (std::optional<Reply> ruled = rule(request)) return *ruled;
  }
  std::lock_guard lock(mutex_);
  // The default runs under the lock because it reads settings_ and userAddReply appends to
  // faceSet_.
  return defaultReply(request);
}

Reply VisionStandIn::defaultReply(const Request& request) {
  // Checked by path before the endpoint, and ahead of the token check, so that the identity proof
  // needs no access token.
  if (request.path == contract::kIdentityPath) return identityReply(request);
  if (request.endpoint == Endpoint::Other) return Reply::error(3, "Unsupported openapi method");
  // The token endpoint comes before the access_token check, since a client asks it for the token
  // it then sends.
  if (request.endpoint == Endpoint::Token) return tokenReply(request);

  if (settings_.checkToken && request.queryValue("access_token") != settings_.accessToken)
    return Reply::error(contract::kTokenInvalid.code, contract::kTokenInvalid.message);

  // The text endpoints take form bodies, so they are answered before the body is parsed as JSON.
  if (request.endpoint == Endpoint::GeneralText || request.endpoint == Endpoint::Plate) return ocrReply(request);

  const std::optional<Json> body = Json::parse(request.body);
  if (!body) return faceFailure(contract::kBodyNotJson.code, contract::kBodyNotJson.message);
  // Every endpoint other than Match and Search that reaches here is answered as a face add.
  switch (request.endpoint) {
    case Endpoint::Match:
      return matchReply(*body);
    case Endpoint::Search:
      return searchReply(*body);
    default:
      return userAddReply(*body);
  }
}

// With a secret key of its own, the stand-in proves it holds it, as the
// engine does, so that the program can use it on a loopback address; without
// one it has nothing to prove with.
Reply VisionStandIn::identityReply(const Request& request) const {
  // Answers 404 with a plain-text reason when no secret key is set.
  if (settings_.secretKey.empty()) return Reply::raw(404, "no secret key: start with --secret-key", "text/plain");
  const contract::IdentityReply identity = contract::identityReply(settings_.secretKey, request.query);
  return Reply::raw(identity.status, identity.body, "application/json");
}

Reply VisionStandIn::tokenReply(const Request& request) const {
  // Only the client_credentials grant is accepted; any other gives the OAuth 400 body.
  if (request.queryValue("grant_type") != "client_credentials")
    return Reply::raw(
        400,
        R"({"error":"unsupported_grant_type","error_description":"The authorization grant type is not supported"})",
        "application/json");
  const std::string apiKey = request.queryValue("client_id");
  const std::string secretKey = request.queryValue("client_secret");
  // Setting either key makes the check exact for both: with apiKey "a" and secretKey empty, only
  // client_id=a with an empty client_secret passes. With neither key set, any two non-empty values
  // pass.
  const bool configured = !settings_.apiKey.empty() || !settings_.secretKey.empty();
  const bool accepted = configured ? apiKey == settings_.apiKey && secretKey == settings_.secretKey
                                   : !apiKey.empty() && !secretKey.empty();
  if (!accepted) {
    // "unknown client id" only when keys are set and the id differs; a wrong secret alone gives
    // the generic reason.
    const char* reason =
        configured && apiKey != settings_.apiKey ? "unknown client id" : "Client authentication failed";
    return Reply::raw(401, contract::oauthErrorBody("invalid_client", reason), "application/json");
  }
  return Reply::json(contract::tokenBody(settings_.accessToken));
}

Reply VisionStandIn::matchReply(const Json& body) const {
  // The body must be an array of exactly two objects, each with an image string.
  if (!body.isArray() || body.size() != 2) return faceFailure(222001, "param[image] is null");
  for (std::size_t i = 0; i < 2; ++i) {
    if (!body[i]["image"].isString()) return faceFailure(222001, "param[image] is null");
    if (body[i]["image"].text().empty()) return faceFailure(222202, "pic not has face");
  }
  const std::string& first = body[0]["image"].text();
  const std::string& second = body[1]["image"].text();
  // Two identical picture texts score 100; any other pair scores settings_.matchScore, whatever
  // the pictures show.
  const double score = first == second ? 100.0 : settings_.matchScore;
  return faceSuccess("{\"score\":" + numberText(score) + ",\"face_list\":[{\"face_token\":\"" + faceTokenOf(first) +
                     "\"},{\"face_token\":\"" + faceTokenOf(second) + "\"}]}");
}

Reply VisionStandIn::searchReply(const Json& body) const {
  const std::string& image = body["image"].text();
  const std::string& groups = body["group_id_list"].text();
  if (!body["image"].isString()) return faceFailure(222001, "param[image] is null");
  if (groups.empty()) return faceFailure(222001, "param[group_id_list] is null");
  if (image.empty()) return faceFailure(222202, "pic not has face");

  // Only faces whose group appears in the split list take part.
  const std::vector<std::string> listedGroups = contract::splitGroupList(groups);
  const auto listed = [&listedGroups](const std::string& group) {
    return std::find(listedGroups.begin(), listedGroups.end(), group) != listedGroups.end();
  };
  // An exact picture match scores 100 and ends the search. Otherwise the first listed face is kept
  // at lowScore: with faces A (picture x) and B (picture y) in g1, searching y in g1 keeps A at
  // lowScore, then takes B at 100.
  const Face* hit = nullptr;
  double score = 0;
  for (const Face& face : faceSet_) {
    if (!listed(face.groupId)) continue;
    if (face.imageBase64 == image) {
      hit = &face;
      score = 100.0;
      break;
    }
    if (hit == nullptr) {
      hit = &face;
      score = settings_.lowScore;
    }
  }
  // No face in any listed group gives 222207.
  if (hit == nullptr) return faceFailure(222207, "match user is not found");
  return faceSuccess("{\"face_token\":\"" + faceTokenOf(image) + "\",\"user_list\":[{\"group_id\":" +
                     jsonQuote(hit->groupId) + ",\"user_id\":" + jsonQuote(hit->userId) +
                     ",\"user_info\":" + jsonQuote(hit->userInfo) + ",\"score\":" + numberText(score) + "}]}");
}

Reply VisionStandIn::userAddReply(const Json& body) {
  // image must be a string but may be empty here, so a missing image gives 222001 and an empty one
  // 222202 below; group_id and user_id must be non-empty strings.
  for (const char* required : {"image", "group_id", "user_id"})
    if (!body[required].isString() || (body[required].text().empty() && std::string_view(required) != "image"))
      return faceFailure(222001, std::string("param[") + required + "] is null");
  const std::string& image = body["image"].text();
  if (image.empty()) return faceFailure(222202, "pic not has face");
  const std::string& group = body["group_id"].text();
  // The same picture twice in one group is refused; the same picture in another group is accepted.
  for (const Face& face : faceSet_)
    if (face.groupId == group && face.imageBase64 == image) return faceFailure(223105, "face is already exist");

  const std::string token = faceTokenOf(image);
  faceSet_.push_back({group, body["user_id"].text(), body["user_info"].text(), image, token});
  // The face location is a fixed value, the same for every picture.
  return faceSuccess("{\"face_token\":\"" + token +
                     "\",\"location\":{\"left\":120.5,\"top\":96.2,\"width\":210,\"height\":214,\"rotation\":1}}");
}

Reply VisionStandIn::ocrReply(const Request& request) const {
  const std::optional<std::string> image = formValue(request.body, "image");
  // A missing field and non-base64 text both give 216201; the empty check is reached only when
  // isBase64 accepted the text.
  if (!image || !isBase64(*image)) return Reply::error(216201, "image format error");
  if (image->empty()) return Reply::error(216200, "empty image");

  if (request.endpoint == Endpoint::Plate) {
    // The plate reply takes its colour and number from settings; the probabilities and corner
    // points are fixed.
    return Reply::json("{\"log_id\":" + contract::logId() + ",\"words_result\":{\"color\":" +
                       jsonQuote(settings_.plateColor) + ",\"number\":" + jsonQuote(settings_.plateNumber) +
                       ",\"probability\":[0.9999,0.9998,0.9997,0.9999,0.9996,0.9998,0.9999],"
                       "\"vertexes_location\":[{\"x\":120,\"y\":300},{\"x\":380,\"y\":300},"
                       "{\"x\":380,\"y\":380},{\"x\":120,\"y\":380}]}}");
  }
  std::string lines;
  // Lines are joined with commas; with no lines the result is [] and words_result_num is 0.
  for (const std::string& line : settings_.textLines) {
    if (!lines.empty()) lines += ',';
    lines += "{\"words\":" + jsonQuote(line) + "}";
  }
  return Reply::json("{\"words_result\":[" + lines + "],\"words_result_num\":" +
                     std::to_string(settings_.textLines.size()) + ",\"log_id\":" + contract::logId() + "}");
}

}  // namespace velmora::standin
