// Our network against face-api itself: the same chips go through face-api's
// FaceRecognitionNet in Node (tools/faceapi-check, CPU backend) and through
// EmbeddingNetwork, and every descriptor component must agree within 1e-3.
#include "engine/common/Json.h"
#include "engine/network/EmbeddingNetwork.h"

#include "NodeCheck.h"
#include "RealNetwork.h"
#include "TempFolder.h"
#include "TestChips.h"
#ifdef VELMORA_WITH_ALIGNED_CHIPS
#include "AlignedChips.h"
#endif

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace velmora::engine {
namespace {

using testing::readFile;
using testing::realNetwork;
using testing::runCommand;
using testing::shellQuoted;

constexpr double kTolerance = 1e-3;

struct NamedChip {
  std::string name;
  FaceChip chip;
};

std::vector<NamedChip> chipsToCompare() {
  const std::filesystem::path samples = VELMORA_FACE_SAMPLES_DIR;
  std::vector<NamedChip> chips;
  for (int i = 1; i <= 6; ++i) {
    const std::string name = "sample" + std::to_string(i) + ".jpg";
    chips.push_back({name + " centre square", testing::centreSquareChip(samples / name)});
#ifdef VELMORA_WITH_ALIGNED_CHIPS
    constexpr std::size_t kFacesPerPicture = 3;
    const Result<std::vector<FaceChip>> faces = testing::alignedChips(samples / name, kFacesPerPicture);
    if (!faces) {
      ADD_FAILURE() << faces.error();
      continue;
    }
    EXPECT_FALSE(faces->empty()) << "no face found in " << name;
    for (std::size_t f = 0; f < faces->size(); ++f) {
      chips.push_back({name + " face " + std::to_string(f + 1), faces.value()[f]});
    }
#endif
  }
  chips.push_back({"grey", testing::uniformChip(128, 128, 128)});
  chips.push_back({"black", testing::uniformChip(0, 0, 0)});
  chips.push_back({"white", testing::uniformChip(255, 255, 255)});
  chips.push_back({"noise", testing::noiseChip(42)});
  return chips;
}

TEST(FaceApiAgreement, DescriptorsMatchFaceApiWithinATolerance) {
  const std::filesystem::path tool = VELMORA_FACEAPI_CHECK_DIR;
  ASSERT_TRUE(std::filesystem::exists(tool / "node_modules" / "@vladmandic" / "face-api"))
      << "The Node packages of " << tool << " are not installed: run scripts/prepare-checks.sh";
  ASSERT_TRUE(realNetwork()) << realNetwork().error();
  const EmbeddingNetwork& network = realNetwork().value();

  const std::vector<NamedChip> chips = chipsToCompare();
  testing::TempFolder folder;
  std::string command =
      "node " + shellQuoted((tool / "descriptors.cjs").string()) + " --model " + shellQuoted(VELMORA_FACE_MODEL_DIR);
  for (std::size_t i = 0; i < chips.size(); ++i) {
    ASSERT_EQ(chips[i].chip.rgb.size(), std::size_t{kChipSize} * kChipSize * 3) << chips[i].name;
    const std::string bytes(chips[i].chip.rgb.begin(), chips[i].chip.rgb.end());
    command += " " + shellQuoted(folder.write("chip" + std::to_string(i) + ".rgb", bytes).string());
  }
  const std::filesystem::path errors = folder.path() / "stderr.txt";
  const testing::CommandResult node = runCommand(command + " 2>" + shellQuoted(errors.string()));
  ASSERT_EQ(node.exitCode, 0) << "face-api check failed: " << readFile(errors);

  const std::optional<Json> reference = Json::parse(node.output);
  ASSERT_TRUE(reference && reference->isArray() && reference->size() == chips.size())
      << "face-api check printed: " << node.output.substr(0, 500);

  double largest = 0.0;
  for (std::size_t i = 0; i < chips.size(); ++i) {
    const Embedding ours = network.embed(chips[i].chip);
    const Json& theirs = (*reference)[i];
    ASSERT_EQ(theirs.size(), ours.size()) << chips[i].name;
    std::size_t worst = 0;
    for (std::size_t k = 1; k < ours.size(); ++k) {
      if (std::abs(ours[k] - theirs[k].number()) > std::abs(ours[worst] - theirs[worst].number())) worst = k;
    }
    const double difference = std::abs(ours[worst] - theirs[worst].number());
    largest = std::max(largest, difference);
    EXPECT_LE(difference, kTolerance) << chips[i].name << ", component " << worst << ": ours " << ours[worst]
                                      << ", face-api " << theirs[worst].number();
  }
  std::printf("largest component difference over %zu chips: %.3g\n", chips.size(), largest);
  RecordProperty("largest_difference", std::to_string(largest));
}

}  // namespace
}  // namespace velmora::engine
