// The engine's run of the 512-number face network against ONNX Runtime: the
// same 112 x 112 chips (faces of the sample photographs aligned on five
// points, centre squares, uniform and noise chips) go through ONNX Runtime in
// Node (tools/onnx-check, one thread) and through AlignedFaceNetwork, and
// every raw output must agree within 1e-4.
#include "engine/common/Json.h"
#include "engine/network/AlignedFaceNetwork.h"

#include "AlignedChips.h"
#include "NodeCheck.h"
#include "TempFolder.h"
#include "TestChips.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace velmora::engine {
namespace {

using testing::shellQuoted;

constexpr double kTolerance = 1e-4;
constexpr int kSide = AlignedFaceNetwork::kInputSize;

using testing::NamedChip;

std::vector<NamedChip> chipsToCompare() {
  const std::filesystem::path samples = VELMORA_FACE_SAMPLES_DIR;
  std::vector<NamedChip> chips;
  for (int i = 1; i <= 6; ++i) {
    const std::string name = "sample" + std::to_string(i) + ".jpg";
    chips.push_back({name + " centre square", testing::centreSquareChip(samples / name, kSide)});
    const Result<std::vector<FaceChip>> faces =
        testing::alignedChips(samples / name, 4, testing::ChipCut::FivePoint112);
    if (!faces) {
      ADD_FAILURE() << faces.error();
      continue;
    }
    EXPECT_FALSE(faces->empty()) << "no face found in " << name;
    for (std::size_t f = 0; f < faces->size(); ++f) {
      chips.push_back({name + " face " + std::to_string(f + 1), faces.value()[f]});
    }
  }
  chips.push_back({"grey", testing::uniformChip(128, 128, 128, kSide)});
  chips.push_back({"black", testing::uniformChip(0, 0, 0, kSide)});
  chips.push_back({"white", testing::uniformChip(255, 255, 255, kSide)});
  chips.push_back({"noise", testing::noiseChip(42, kSide)});
  return chips;
}

TEST(OnnxAgreement, RawOutputsMatchOnnxRuntimeWithinATolerance) {
  const std::filesystem::path tool = VELMORA_ONNX_CHECK_DIR;
  ASSERT_TRUE(std::filesystem::exists(tool / "node_modules" / "onnxruntime-node"))
      << "The Node packages of " << tool << " are not installed: run scripts/prepare-checks.sh";
  const Result<AlignedFaceNetwork> network = AlignedFaceNetwork::load(VELMORA_ALIGNED_MODEL_FILE);
  ASSERT_TRUE(network) << network.error();

  const std::vector<NamedChip> chips = chipsToCompare();
  ASSERT_GE(chips.size(), 20u);
  for (const NamedChip& named : chips) {
    ASSERT_EQ(named.chip.rgb.size(), std::size_t{kSide} * kSide * 3) << named.name;
  }
  const std::optional<Json> reference = testing::referenceOutputs(
      "node " + shellQuoted((tool / "embeddings.cjs").string()) + " --model " + shellQuoted(VELMORA_ALIGNED_MODEL_FILE),
      chips);
  ASSERT_TRUE(reference);
  const double largest = testing::compareWithReference(
      chips, *reference, [&](const FaceChip& chip) { return network->rawOutput(chip); }, kTolerance);
  RecordProperty("largest_difference", std::to_string(largest));
}

}  // namespace
}  // namespace velmora::engine
