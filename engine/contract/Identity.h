#pragma once
// How a server on loopback shows that it is the user's own engine (or the
// stand-in the user started with the same secret key) before the program
// sends it keys or pictures. The program asks
//
//   GET /velmora/identity?challenge=<64 hex digits>      (no access token)
//
// and the engine answers {"proof":"<64 lowercase hex digits>"}, the
// HMAC-SHA256 of the challenge text as sent, keyed with the engine's secret
// key (its ASCII bytes), which only the user can read. Another process on
// the port cannot make the proof for a fresh challenge.
#include <optional>
#include <string>
#include <string_view>

namespace velmora::contract {

inline constexpr std::string_view kIdentityPath = "/velmora/identity";

// The proof for challenge, or nothing when challenge is not 64 hex digits.
std::optional<std::string> identityProof(std::string_view secretKey, std::string_view challenge);

// The identity reply to the query of an identity request: 200 with the
// proof, or 400 when the challenge is missing or malformed.
struct IdentityReply {
  int status;
  std::string body;
};
IdentityReply identityReply(std::string_view secretKey, std::string_view query);

}  // namespace velmora::contract
