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

using testing::realNetwork;
using testing::shellQuoted;

// The largest difference allowed between any component of ours and the reference tool's.
constexpr double kTolerance = 1e-3;

using testing::NamedChip;

std::vector<NamedChip> chipsToCompare() {
  const std::filesystem::path samples = VELMORA_FACE_SAMPLES_DIR;
  std::vector<NamedChip> chips;
  // For each of six sample photographs: its centre square and, when built with aligned chips, up
  // to three faces found in it.
  for (int i = 1; i <= 6; ++i) {
    const std::string name = "sample" + std::to_string(i) + ".jpg";
    chips.push_back({name + " centre square", testing::centreSquareChip(samples / name)});
#ifdef VELMORA_WITH_ALIGNED_CHIPS
    constexpr std::size_t kFacesPerPicture = 3;
    const Result<std::vector<FaceChip>> faces = testing::alignedChips(samples / name, kFacesPerPicture);
    // A picture or model that cannot be read fails the test, but the other samples still go into
    // the list.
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
  // Four chips without a face: flat grey, black, white and seeded noise, covering both ends of the
  // pixel range.
  chips.push_back({"grey", testing::uniformChip(128, 128, 128)});
  chips.push_back({"black", testing::uniformChip(0, 0, 0)});
  chips.push_back({"white", testing::uniformChip(255, 255, 255)});
  chips.push_back({"noise", testing::noiseChip(42)});
  return chips;
}

TEST(FaceApiAgreement, DescriptorsMatchFaceApiWithinATolerance) {
  const std::filesystem::path tool = VELMORA_FACEAPI_CHECK_DIR;
  // Stops early with the setup step to run when the tool's Node packages are absent, instead of
  // failing inside the tool run.
  ASSERT_TRUE(std::filesystem::exists(tool / "node_modules" / "@vladmandic" / "face-api"))
      << "The Node packages of " << tool << " are not installed: run scripts/prepare-checks.sh";
  ASSERT_TRUE(realNetwork()) << realNetwork().error();
  const EmbeddingNetwork& network = realNetwork().value();

  const std::vector<NamedChip> chips = chipsToCompare();
  for (const NamedChip& named : chips) {
    // Every chip must be a full kChipSize square of RGB bytes before it is written out; an empty
    // centre square from an undecodable JPEG stops the test here.
    ASSERT_EQ(named.chip.rgb.size(), std::size_t{kChipSize} * kChipSize * 3) << named.name;
  }
  // Runs the Node tool with one raw file per chip; an empty result means the failure has already
  // been recorded.
  const std::optional<Json> reference = testing::referenceOutputs(
      "node " + shellQuoted((tool / "descriptors.cjs").string()) + " --model " + shellQuoted(VELMORA_FACE_MODEL_DIR),
      chips);
  ASSERT_TRUE(reference);
  const double largest = testing::compareWithReference(
      chips, *reference, [&](const FaceChip& chip) { return network.embed(chip); }, kTolerance);
  // Recorded in the test report, so the margin under the tolerance can be followed.
  RecordProperty("largest_difference", std::to_string(largest));
}

}  // namespace
}  // namespace velmora::engine
