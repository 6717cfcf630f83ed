#include "vision/VisionClient.h"

#include <algorithm>

#include "text/Codepage.h"
#include "vision/Base64.h"
#include "vision/RequestBodies.h"
#include "vision/TokenReply.h"

namespace velmora {

namespace {

// GBK text as UTF-8. Bodies are mostly Base64, so plain ASCII, which is the
// same in both encodings and goes out untouched.
Text toServiceEncoding(const Text& body) {
  const bool ascii = std::all_of(body.begin(), body.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? body : gbkToUtf8(body);
}

}  // namespace

VisionClient::VisionClient(ApiKeySource keys, const Text& host) : keys_(std::move(keys)), endpoints_(host) {}

std::unique_ptr<VisionClient> VisionClient::makeSibling() const {
  auto sibling = std::make_unique<VisionClient>(keys_, endpoints_.host());
  sibling->accessToken_ = accessToken_;
  return sibling;
}

Text VisionClient::requestToken() {
  const ApiKeys keys = keys_ ? keys_() : ApiKeys{};
  const Text reply = exchange(ServiceRequest::token, "GET", endpoints_.tokenUrl(keys.apiKey, keys.secretKey), {}, {});
  Text token = accessTokenOf(reply);
  if (token.empty()) return reply;
  accessToken_ = std::move(token);
  return "1";
}

Text VisionClient::matchFaces(const Bytes& picture1, const Bytes& picture2) {
  return post(ServiceRequest::match, endpoints_.withToken(kMatchPath, accessToken_), "application/json",
              matchBody(base64Encode(picture1), base64Encode(picture2)));
}

Text VisionClient::searchFace(const Bytes& picture, const Text& groupIdList) {
  return post(ServiceRequest::search, endpoints_.withToken(kSearchPath, accessToken_), "application/json",
              searchBody(base64Encode(picture), groupIdList));
}

Text VisionClient::addUser(const Bytes& picture, const Text& userId, const Text& groupId, const Text& userInfo) {
  return post(ServiceRequest::userAdd, endpoints_.withToken(kUserAddPath, accessToken_), "application/json",
              userAddBody(base64Encode(picture), userId, groupId, userInfo));
}

Text VisionClient::recognizeText(const Bytes& picture, const Text& url) {
  return post(ServiceRequest::text, url + "?access_token=" + accessToken_, {}, textRecognitionBody(picture));
}

Text VisionClient::post(ServiceRequest request, const Text& url, const Text& contentType, const Text& body) {
  return exchange(request, "POST", url, contentType, body);
}

Text VisionClient::exchange(ServiceRequest request, const Text& method, const Text& url, const Text& contentType,
                            const Text& body) {
  if (!endpoints_.hasScheme()) return {};
  const Text wireBody = toServiceEncoding(body);
  Attempt outcome = attempt(method, url, contentType, wireBody);
  if (outcome == Attempt::lostBeforeReply && mayRepeat(request)) outcome = attempt(method, url, contentType, wireBody);
  // A URL the transport cannot open (a blank in the token or the host) leaves
  // the previous request in place: its reply is not this one's.
  return outcome == Attempt::notOpened ? Text() : transport_.responseText();
}

VisionClient::Attempt VisionClient::attempt(const Text& method, const Text& url, const Text& contentType,
                                            const Text& body) {
  if (!transport_.open(method, url)) return Attempt::notOpened;
  // Every open starts a new request, so no header of an earlier request
  // carries over; without a type of its own the request gets the form type.
  if (!contentType.empty()) transport_.setContentType(contentType);
  if (transport_.send(body)) return Attempt::ended;
  return transport_.lostBeforeReply() ? Attempt::lostBeforeReply : Attempt::ended;
}

}  // namespace velmora
