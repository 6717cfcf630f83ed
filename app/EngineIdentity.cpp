/*
 * Checks that the program listening on a loopback port holds the user's secret key, without
 * sending the key itself. A fresh 32-byte challenge goes out in a single libcurl GET, and the
 * reply is collected up to a size limit. The proof read from its JSON is compared with the
 * HMAC-SHA256 computed here from the same challenge. Every failure along the way ends in the same
 * message, which names the port.
 */
#include "app/EngineIdentity.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

namespace velmora {
namespace {

constexpr long kTimeoutMs = 3000;
// A proof is a one-line JSON object; anything much larger is not an answer.
constexpr std::size_t kLargestReply = 4096;

std::string lowercaseHex(const unsigned char* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    // The high nibble comes first: the byte 0xA5 becomes "a5", so 32 bytes give 64 digits.
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0x0F];
  }
  return hex;
}

// 32 random bytes as 64 hex digits; empty when the system has no randomness.
std::string newChallenge() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  return lowercaseHex(bytes, sizeof bytes);
}

struct Reply {
  long status = 0;
  std::string body;
  bool tooLarge = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
  auto& reply = *static_cast<Reply*>(target);
  const std::size_t length = size * count;
  // Returning fewer bytes than libcurl handed over makes the transfer fail, and fetch treats that
  // as no reply.
  if (reply.body.size() + length > kLargestReply) {
    reply.tooLarge = true;
    return 0;  // ends the transfer
  }
  reply.body.append(data, length);
  return length;
}

// The reply to a GET of url within the time limit; status 0 when none came.
Reply fetch(const std::string& url) {
  Reply reply;
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return reply;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  // Keeps libcurl's timeout from relying on signals, since the check runs on a worker thread.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, kTimeoutMs);
  curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");  // never through a proxy of the environment
  // A redirect is not followed; its 3xx status is not 200, so it counts as another program.
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply);
  // A failed or cut-off transfer returns a default Reply, whose status 0 never equals 200.
  if (curl_easy_perform(curl.get()) != CURLE_OK || reply.tooLarge) return {};
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

std::string proofIn(const std::string& body) {
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body));
  // Text that is not JSON, or that has no string "proof", gives empty text, which never matches a
  // non-empty expected proof.
  return document.object().value(QStringLiteral("proof")).toString().toStdString();
}

bool sameText(const std::string& a, const std::string& b) {
  // CRYPTO_memcmp takes the same time wherever the bytes differ. The sizes are compared first
  // because it reads a.size() bytes from both strings.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string engineIdentityProof(const std::string& secretKey, const std::string& challenge) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), secretKey.data(), static_cast<int>(secretKey.size()),
            reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), digest, &length))
    return {};
  return lowercaseHex(digest, length);
}

std::string engineIdentityProblem(int port, const std::string& secretKey) {
  const std::string stranger = "端口 " + std::to_string(port) + " 已被其他程序占用";
  const std::string challenge = newChallenge();
  // With no randomness or no secret key, no request is sent.
  if (challenge.empty() || secretKey.empty()) return stranger;
  const Reply reply = fetch("http://127.0.0.1:" + std::to_string(port) + "/velmora/identity?challenge=" + challenge);
  if (reply.status != 200) return stranger;
  const std::string expected = engineIdentityProof(secretKey, challenge);
  return !expected.empty() && sameText(proofIn(reply.body), expected) ? std::string() : stranger;
}

}  // namespace velmora
