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

using testing::readFile;
using testing::runCommand;
using testing::shellQuoted;

constexpr double kTolerance = 1e-4;
constexpr int kSide = AlignedFaceNetwork::kInputSize;

struct NamedChip {
  std::string name;
  FaceChip chip;
};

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
  testing::TempFolder folder;
  std::string command =
      "node " + shellQuoted((tool / "embeddings.cjs").string()) + " --model " + shellQuoted(VELMORA_ALIGNED_MODEL_FILE);
  for (std::size_t i = 0; i < chips.size(); ++i) {
    ASSERT_EQ(chips[i].chip.rgb.size(), std::size_t{kSide} * kSide * 3) << chips[i].name;
    const std::string bytes(chips[i].chip.rgb.begin(), chips[i].chip.rgb.end());
    command += " " + shellQuoted(folder.write("chip" + std::to_string(i) + ".rgb", bytes).string());
  }
  const std::filesystem::path errors = folder.path() / "stderr.txt";
  const testing::CommandResult node = runCommand(command + " 2>" + shellQuoted(errors.string()));
  ASSERT_EQ(node.exitCode, 0) << "ONNX Runtime check failed: " << readFile(errors);

  const std::optional<Json> reference = Json::parse(node.output);
  ASSERT_TRUE(reference && reference->isArray() && reference->size() == chips.size())
      << "ONNX Runtime check printed: " << node.output.substr(0, 500);

  double largest = 0.0;
  for (std::size_t i = 0; i < chips.size(); ++i) {
    const std::vector<float> ours = network->rawOutput(chips[i].chip);
    const Json& theirs = (*reference)[i];
    ASSERT_EQ(theirs.size(), ours.size()) << chips[i].name;
    std::size_t worst = 0;
    for (std::size_t k = 1; k < ours.size(); ++k) {
      if (std::abs(ours[k] - theirs[k].number()) > std::abs(ours[worst] - theirs[worst].number())) worst = k;
    }
    const double difference = std::abs(ours[worst] - theirs[worst].number());
    largest = std::max(largest, difference);
    EXPECT_LE(difference, kTolerance) << chips[i].name << ", component " << worst << ": ours " << ours[worst]
                                      << ", ONNX Runtime " << theirs[worst].number();
  }
  std::printf("largest component difference over %zu chips: %.3g\n", chips.size(), largest);
  RecordProperty("largest_difference", std::to_string(largest));
}

}  // namespace
}  // namespace velmora::engine
