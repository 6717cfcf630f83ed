#include "engine/face/FrontalFaceDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <stdexcept>
#include <thread>

#include "FaceSets.h"
#include "PictureFiles.h"
#include "SampleFaces.h"
#include "engine/face/CoarseDetector.h"
#include "engine/face/FaceFinder.h"
#include "tests/engine/PortraitPictures.h"

using namespace velmora::engine;
using namespace velmora::engine::testing;

namespace {

class FaceFinderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!faceModelsPresent()) GTEST_SKIP() << "landmark model or sample pictures not installed";
  }
  const FaceFinder& finder() { return sharedFaceFinder(); }
};

long centreX(const dlib::rectangle& box) { return (box.left() + box.right()) / 2; }

// The finder as it was before the second look: faces at the detector's
// decision value only.
const FaceFinder& firstLookOnly() {
  static const FaceFinder finder = [] {
    auto loaded =
        FaceFinder::load(VELMORA_SHAPE_MODEL_FILE, FaceFinder::kDefaultDetectionSide, FaceFinder::SecondLookUse::Off);
    if (!loaded) throw std::runtime_error(loaded.error());
    return std::move(loaded).value();
  }();
  return finder;
}

double meanAbsoluteDifference(const FaceChip& a, const FaceChip& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(int{a.rgb[i]} - int{b.rgb[i]});
  return sum / a.rgb.size();
}

}  // namespace

TEST_F(FaceFinderTest, ChoosesTheLargestFaceWhereverItIs) {
  const Picture first = faceWithSurroundings({3, 0});
  const Picture second = faceWithSurroundings({3, 1});
  const struct {
    const char* name;
    long firstSide, secondSide;
    bool largestOnLeft;
  } cases[] = {
      {"first larger", 260, 180, true},
      {"second larger", 180, 260, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Picture picture = pictureWith(first, c.firstSide, 20, 100);
    paste(picture, pictureWith(second, c.secondSide, 0, 0, c.secondSide, c.secondSide), 620 - c.secondSide, 140);
    ASSERT_EQ(finder().findBoxes(picture).size(), 2u);
    const auto largest = finder().largestFace(picture);
    ASSERT_TRUE(largest.has_value());
    EXPECT_EQ(centreX(largest->box) < 320, c.largestOnLeft) << largest->box;
    EXPECT_EQ(largest->landmarks.num_parts(), 68u);
  }
}

TEST_F(FaceFinderTest, GivesEveryFaceOfAGroupPhotoLargestFirst) {
  const std::vector<FoundFace> faces = finder().allFaces(samplePicture(3));
  ASSERT_EQ(faces.size(), 3u);
  for (std::size_t i = 1; i < faces.size(); ++i) EXPECT_GE(faces[i - 1].box.area(), faces[i].box.area());
  for (const auto& face : faces) EXPECT_EQ(face.landmarks.num_parts(), 68u);
}

// Blank pictures, noise, text, parts of photographs (some of which the
// detector scores just below its decision value) and single parts of a face.
TEST_F(FaceFinderTest, PicturesWithoutAFaceGiveNone) {
  std::vector<NamedPicture> cases = facelessPictures();
  cases.push_back({"empty", Picture()});
  cases.push_back({"one pixel", plainPicture(1, 1, 0)});
  for (const auto& c : cases) {
    EXPECT_FALSE(finder().largestFace(c.picture).has_value()) << c.name;
    EXPECT_TRUE(finder().allFaces(c.picture).empty()) << c.name;
  }
}

// ID-style crops of turned and frontal faces, at three tightnesses and
// mirrored; the face found must be the one in the middle of the crop.
TEST_F(FaceFinderTest, FindsTurnedAndFrontalFacesInIdCrops) {
  std::vector<PhotoFace> faces = frontalFaces();
  for (const auto& face : turnedFaces()) {
    if (!face.nearProfile) faces.push_back(face);
  }
  for (const auto& face : faces) {
    for (const double tightness : kTightnesses) {
      for (const bool mirrored : {false, true}) {
        SCOPED_TRACE(::testing::Message() << face.name << ", crop " << tightness << (mirrored ? ", mirrored" : ""));
        const auto found = finder().largestFace(idPhoto(face, tightness, mirrored));
        ASSERT_TRUE(found.has_value());
        EXPECT_NEAR(centreX(found->box), 75, 30) << found->box;
      }
    }
  }
}

// The second look only runs when the first finds nothing: wherever a face is
// found at once, the boxes are those of the detector at its decision value.
TEST_F(FaceFinderTest, FaceFoundAtOnceIsFoundAsBefore) {
  std::vector<NamedPicture> cases = {{"group photograph", samplePicture(3)},
                                     {"portrait", pictureWith(faceWithSurroundings({5, 0}), 300, 170, 90)}};
  for (const auto& face : frontalFaces()) cases.push_back({face.name, idPhoto(face)});
  dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<dlib::rectangle> boxes = finder().findBoxes(c.picture);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes, firstLookOnly().findBoxes(c.picture));
    if (std::max(c.picture.nr(), c.picture.nc()) <= FaceFinder::kDefaultDetectionSide) {
      dlib::matrix<unsigned char> gray;
      dlib::assign_image(gray, c.picture);
      std::vector<dlib::rectangle> plain = detector(gray);
      std::sort(plain.begin(), plain.end(), [](const auto& a, const auto& b) { return a.area() > b.area(); });
      EXPECT_EQ(boxes, plain);
    }
  }
}

// The coarse levels alone find the largest face with the box the whole
// search gives: on 640 x 480 portraits of every demo face at three framings,
// large portraits, ID crops and faceless pictures.
TEST_F(FaceFinderTest, CoarseFirstSearchFindsTheBoxesOfTheWholeSearch) {
  static const FaceFinder wholeSearch = [] {
    auto loaded = FaceFinder::load(VELMORA_SHAPE_MODEL_FILE, FaceFinder::kDefaultDetectionSide,
                                   FaceFinder::SecondLookUse::On, FaceFinder::CoarseFirst::Off);
    if (!loaded) throw std::runtime_error(loaded.error());
    return std::move(loaded).value();
  }();
  std::vector<NamedPicture> cases;
  const PictureDecoder decoder;
  const std::vector<velmora::bench::Person> people = velmora::bench::demoPeople(wholeSearch);
  for (std::size_t p = 0; p < people.size(); ++p) {
    for (int framing = 0; framing < 3; ++framing) {
      const std::string jpeg = velmora::bench::portrait(people[p], framing);
      auto decoded = decoder.decode(std::span(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size()));
      ASSERT_TRUE(decoded) << decoded.error();
      cases.push_back({"person " + std::to_string(p) + ", framing " + std::to_string(framing), decoded->picture});
    }
  }
  for (const long side : {300L, 500L, 760L}) {
    cases.push_back({"face and surroundings " + std::to_string(side) + " px",
                     pictureWith(faceWithSurroundings({5, 0}), side, 100, 50, side + 200, side + 100)});
  }
  for (const auto& face : frontalFaces()) cases.push_back({face.name, idPhoto(face)});
  for (auto& faceless : facelessPictures()) cases.push_back(std::move(faceless));

  const double trustedSide = CoarseDetector::kTrustedShare * CoarseDetector::smallestBoxSide();
  int coarseAnswers = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<dlib::rectangle> whole = wholeSearch.findBoxes(c.picture);
    const std::vector<dlib::rectangle> boxes = finder().findBoxes(c.picture);
    ASSERT_EQ(boxes.empty(), whole.empty());
    if (boxes.empty()) continue;
    EXPECT_EQ(boxes.front(), whole.front());
    coarseAnswers += std::min(boxes.front().width(), boxes.front().height()) >= trustedSide;
  }
  // The shortcut was taken often enough for the comparison to mean something.
  EXPECT_GE(coarseAnswers, 10);
  std::printf("largest face from the coarse levels in %d of %zu pictures\n", coarseAnswers, cases.size());
}

// A turned face the first look misses is taken on the second look in an
// ID-style crop, not where it is small in a larger picture.
TEST_F(FaceFinderTest, SecondLookTakesOnlyAFaceThatFillsThePicture) {
  const PhotoFace& lookingDown = turnedFaces().at(3);
  const Picture crop = idPhoto(lookingDown);
  ASSERT_TRUE(firstLookOnly().findBoxes(crop).empty());
  EXPECT_TRUE(finder().largestFace(crop).has_value());

  const Picture small = pictureWith(crop, 150, 245, 165);
  EXPECT_TRUE(firstLookOnly().findBoxes(small).empty());
  EXPECT_FALSE(finder().largestFace(small).has_value());
}

// A face under the detector's 80-pixel window is found by the second,
// finer search.
TEST_F(FaceFinderTest, FindsASmallFaceOnTheFinerSearch) {
  const Picture picture = pictureWith(faceWithSurroundings({3, 0}), 110, 300, 200);
  const auto face = finder().largestFace(picture);
  ASSERT_TRUE(face.has_value());
  EXPECT_LT(face->box.width(), 80);
  EXPECT_NEAR(centreX(face->box), 355, 15);
}

// The face is found on a smaller working copy of a large picture, and its
// chip cut from the full picture: it must match the chip of the same face
// in a small picture that is searched at full size.
TEST_F(FaceFinderTest, ChipOfALargePictureMatchesTheChipOfTheFaceAlone) {
  const Picture full = samplePicture(3);
  const auto fromFull = finder().allFaces(full);
  ASSERT_FALSE(fromFull.empty());
  const dlib::rectangle box = fromFull.front().box;
  const dlib::rectangle around = dlib::centered_rect(box, box.width() * 2, box.height() * 2);
  const Picture alone = dlib::subm(full, around.top(), around.left(), around.height(), around.width());
  ASSERT_GT(std::max(full.nc(), full.nr()), FaceFinder::kDefaultDetectionSide);

  const auto largestInFull = finder().largestFace(full);
  const auto largestAlone = finder().largestFace(alone);
  ASSERT_TRUE(largestInFull && largestAlone);
  EXPECT_LT(meanAbsoluteDifference(FaceFinder::chipOf(full, largestInFull->landmarks),
                                   FaceFinder::chipOf(alone, largestAlone->landmarks)),
            8.0);
}

TEST_F(FaceFinderTest, ConcurrentSearchesGiveWhatOneAtATimeGives) {
  std::vector<Picture> pictures;
  for (int sample : {1, 3, 5, 6}) pictures.push_back(samplePicture(sample));
  std::vector<dlib::rectangle> expected;
  for (const auto& picture : pictures) expected.push_back(finder().largestFace(picture)->box);

  std::vector<std::vector<dlib::rectangle>> seen(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t round = 0; round < 3; ++round) {
        const auto face = finder().largestFace(pictures[(t + round) % pictures.size()]);
        seen[t].push_back(face ? face->box : dlib::rectangle());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t t = 0; t < 4; ++t) {
    for (std::size_t round = 0; round < 3; ++round) EXPECT_EQ(seen[t][round], expected[(t + round) % pictures.size()]);
  }
}

TEST(FaceFinderLoad, MissingOrDamagedModelGivesAnErrorNamingTheFile) {
  const std::filesystem::path damaged = std::filesystem::temp_directory_path() / "velmora-face-damaged-model.dat";
  std::ofstream(damaged, std::ios::binary) << "not a landmark model";
  const std::filesystem::path missing = "/nonexistent/velmora/shape_predictor.dat";
  for (const auto& path : {missing, damaged}) {
    const auto loaded = FaceFinder::load(path);
    EXPECT_FALSE(loaded.ok());
    EXPECT_NE(loaded.error().find(path.string()), std::string::npos) << loaded.error();
  }
  std::filesystem::remove(damaged);
}
