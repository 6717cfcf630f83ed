#pragma once
// The aligned face chips of a picture, cut out by the engine's face finder.
#include "common/Result.h"
#include "engine/network/FaceChip.h"

#include <filesystem>
#include <vector>

namespace velmora::engine::testing {

// Which network's chip to cut: the 150 x 150 chip of the 128-number network,
// or the 112 x 112 five-point alignment of the 512-number one.
enum class ChipCut { Resnet150, FivePoint112 };

// Every face the finder sees in the picture, largest first, at most
// maxFaces of them; a failure when the picture or the landmark model cannot
// be read.
Result<std::vector<FaceChip>> alignedChips(const std::filesystem::path& picture, std::size_t maxFaces,
                                           ChipCut cut = ChipCut::Resnet150);

}  // namespace velmora::engine::testing
