// The landmark model's own evaluation against dlib's shape_predictor reading
// the same file: the same points on every face of the sample photographs,
// on boxes that reach past the picture's edges, and on a faceless box.
#include "engine/face/LandmarkModel.h"

#include <filesystem>
#include <fstream>

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/serialize.h>
#include <gtest/gtest.h>

#include "SampleFaces.h"

namespace velmora::engine {
namespace {

using testing::faceModelsPresent;
using testing::samplePicture;
using testing::sharedFaceFinder;

// Every test in this fixture is skipped when the model file or the sample photographs are absent,
// so missing data does not count as a failure.
class LandmarkModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!faceModelsPresent()) GTEST_SKIP() << "landmark model or sample pictures not installed";
  }
};

TEST_F(LandmarkModelTest, GivesDlibsPointsOnEveryKindOfBox) {
  auto model = LandmarkModel::load(VELMORA_SHAPE_MODEL_FILE);
  ASSERT_TRUE(model) << model.error();
  const LandmarkModel& landmarks = model.value();
  dlib::shape_predictor reference;
  // The reference predictor deserialises the same file as LandmarkModel, so any difference comes
  // from evaluation, not from the model data.
  dlib::deserialize(VELMORA_SHAPE_MODEL_FILE) >> reference;

  for (int sample = 1; sample <= 6; ++sample) {
    const Picture picture = samplePicture(sample);
    std::vector<dlib::rectangle> boxes;
    for (const FoundFace& face : sharedFaceFinder().allFaces(picture)) boxes.push_back(face.box);
    ASSERT_FALSE(boxes.empty()) << "sample" << sample;
    const dlib::rectangle first = boxes.front();
    // Shifts the first box so its centre lands on the picture's top-left corner, leaving three
    // quarters of it outside. For example, left 100 and width 80 moves by -140, to left -40.
    boxes.push_back(dlib::translate_rect(first, -first.left() - first.width() / 2, -first.top() - first.height() / 2));
    // Shifts the box right so only its first third stays inside. For example, left 100 and width
    // 90 in a 640-wide picture moves by 510, to columns 610 to 699, with 60 columns past the edge.
    boxes.push_back(dlib::translate_rect(first, picture.nc() - first.left() - first.width() / 3, 0));
    boxes.push_back(dlib::rectangle(0, 0, picture.nc() / 4, picture.nr() / 4));  // a corner, mostly no face
    for (const dlib::rectangle& box : boxes) {
      const dlib::full_object_detection ours = landmarks(picture, box);
      const dlib::full_object_detection dlibs = reference(picture, box);
      ASSERT_EQ(ours.num_parts(), dlibs.num_parts());
      // Both results must also keep the box they were given.
      EXPECT_EQ(ours.get_rect(), dlibs.get_rect());
      for (unsigned long i = 0; i < ours.num_parts(); ++i) {
        EXPECT_EQ(ours.part(i), dlibs.part(i)) << "sample" << sample << ", box " << box << ", point " << i;
      }
    }
  }
}

TEST_F(LandmarkModelTest, CutShortFileGivesAnErrorNamingIt) {
  const std::filesystem::path cut = std::filesystem::temp_directory_path() / "velmora-landmarks-cut-short.dat";
  {
    std::ifstream in(VELMORA_SHAPE_MODEL_FILE, std::ios::binary);
    // Writes half the real file, so deserialising starts normally and then runs out of bytes part
    // way through.
    std::vector<char> head(std::filesystem::file_size(VELMORA_SHAPE_MODEL_FILE) / 2);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    std::ofstream(cut, std::ios::binary).write(head.data(), static_cast<std::streamsize>(head.size()));
  }
  const auto loaded = LandmarkModel::load(cut);
  // The file is removed before the assertions, so a failing one leaves nothing behind.
  std::filesystem::remove(cut);
  ASSERT_FALSE(loaded);
  // The error must contain the path, so a user can tell which file is broken.
  EXPECT_NE(loaded.error().find(cut.string()), std::string::npos) << loaded.error();
}

}  // namespace
}  // namespace velmora::engine
