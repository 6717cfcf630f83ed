#pragma once
// The aligned face chips of a picture, cut out by the engine's face finder.
#include "common/Result.h"
#include "engine/network/FaceChip.h"

#include <filesystem>
#include <vector>

namespace velmora::engine::testing {

// Every face the finder sees in the picture, largest first, at most
// maxFaces of them; a failure when the picture or the landmark model cannot
// be read.
Result<std::vector<FaceChip>> alignedChips(const std::filesystem::path& picture, std::size_t maxFaces);

}  // namespace velmora::engine::testing
