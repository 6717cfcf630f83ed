#pragma once
// How large a request may be. The service on this machine (velmora-engine,
// engine/server/Engine.cpp) refuses a body of more than 64 MB with 413 before
// reading it; a face match carries two pictures in Base64 (4 bytes for every
// 3) inside a small JSON object, so a picture larger than
// kMaxMatchPictureBytes can never be compared there. Whoever sends a match
// refuses such a picture itself, before reading it.
#include <cstdint>

namespace velmora {

inline constexpr std::int64_t kMaxRequestBodyBytes = std::int64_t{64} << 20;
// The JSON of a match body around its two pictures, with room to spare.
inline constexpr std::int64_t kMatchBodyOverheadBytes = 4096;
// 25,164,288 bytes (24 MB).
inline constexpr std::int64_t kMaxMatchPictureBytes = (kMaxRequestBodyBytes - kMatchBodyOverheadBytes) / 2 / 4 * 3;

}  // namespace velmora
