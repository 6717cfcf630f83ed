/*
 * Turns a challenge into the identity proof and wraps it as a status and JSON body. identityReply
 * takes the challenge from the query through formValue, so it arrives percent-decoded, and answers
 * 400 with an OAuth error object whenever identityProof yields nothing.
 */
#include "engine/contract/Identity.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>

#include "engine/contract/ServiceContract.h"

namespace velmora::contract {

std::optional<std::string> identityProof(std::string_view secretKey, std::string_view challenge) {
  // Checked before hashing: text that is not exactly 64 hex digits, in either case, gets no proof.
  const bool wellFormed = challenge.size() == 64 && std::all_of(challenge.begin(), challenge.end(), [](char c) {
                            return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                          });
  if (!wellFormed) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), secretKey.data(), static_cast<int>(secretKey.size()),
           reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), digest, &length) == nullptr)
    return std::nullopt;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string proof;
  // Two lowercase digits per byte, high nibble first: 0x3c gives "3c", so SHA-256's 32 bytes give
  // 64 characters.
  for (unsigned int i = 0; i < length; ++i) {
    proof += kDigits[digest[i] >> 4];
    proof += kDigits[digest[i] & 0xF];
  }
  return proof;
}

IdentityReply identityReply(std::string_view secretKey, std::string_view query) {
  const std::optional<std::string> challenge = formValue(query, "challenge");
  const std::optional<std::string> proof = challenge ? identityProof(secretKey, *challenge) : std::nullopt;
  if (!proof) return {400, oauthErrorBody("invalid_request", "challenge must be 64 hex digits")};
  return {200, "{\"proof\":\"" + *proof + "\"}"};
}

}  // namespace velmora::contract
