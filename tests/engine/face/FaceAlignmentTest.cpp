// The five-point alignment of the 512-number network's chips.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/face/FaceAlignment.h"

using namespace velmora::engine;

namespace {

// 68 landmarks whose five alignment points are the given ones: each eye's
// six points sit on its centre.
dlib::full_object_detection landmarksWith(const std::array<Point2, 5>& points) {
  std::vector<dlib::point> parts(68, dlib::point(0, 0));
  auto at = [](Point2 p) { return dlib::point(std::lround(p.x), std::lround(p.y)); };
  for (int i = 36; i <= 41; ++i) parts[i] = at(points[0]);
  for (int i = 42; i <= 47; ++i) parts[i] = at(points[1]);
  parts[30] = at(points[2]);
  parts[48] = at(points[3]);
  parts[54] = at(points[4]);
  return dlib::full_object_detection(dlib::rectangle(0, 0, 400, 400), parts);
}

}  // namespace

// A face turned, scaled and moved by a known similarity is brought back
// onto the template exactly, whatever the turn.
TEST(FaceAlignment, FindsTheSimilarityThatPlacedTheFace) {
  for (const double degrees : {0.0, 12.0, -35.0, 90.0, 180.0}) {
    SCOPED_TRACE(degrees);
    const double angle = degrees * M_PI / 180.0, scale = 2.5;
    const Similarity placed{scale * std::cos(angle), scale * std::sin(angle), 140.0, 90.0};
    std::array<Point2, 5> face;
    for (std::size_t i = 0; i < face.size(); ++i) face[i] = placed(kAlignmentTemplate[i]);
    const Similarity found = leastSquaresSimilarity(face, kAlignmentTemplate);
    for (std::size_t i = 0; i < face.size(); ++i) {
      EXPECT_NEAR(found(face[i]).x, kAlignmentTemplate[i].x, 1e-9);
      EXPECT_NEAR(found(face[i]).y, kAlignmentTemplate[i].y, 1e-9);
    }
    const Point2 back = found.inverse()(found({3.0, -7.0}));
    EXPECT_NEAR(back.x, 3.0, 1e-9);
    EXPECT_NEAR(back.y, -7.0, 1e-9);
  }
}

// A picture whose face already sits on the template at chip size is cut out
// unchanged, and what lies outside the picture is black.
TEST(FaceAlignment, ChipReadsThePictureThroughTheTransform) {
  Picture picture(kAlignedChipSize, kAlignedChipSize);
  for (long y = 0; y < picture.nr(); ++y)
    for (long x = 0; x < picture.nc(); ++x) picture(y, x) = dlib::rgb_pixel(x * 2, y * 2, 100);
  std::array<Point2, 5> onGrid;
  for (std::size_t i = 0; i < onGrid.size(); ++i) {
    onGrid[i] = {std::round(kAlignmentTemplate[i].x), std::round(kAlignmentTemplate[i].y)};
  }
  const FaceChip same = alignedChipOf(picture, landmarksWith(onGrid));
  ASSERT_EQ(same.size, kAlignedChipSize);
  ASSERT_EQ(same.rgb.size(), std::size_t{kAlignedChipSize} * kAlignedChipSize * 3);
  const std::uint8_t* centre = &same.rgb[(56 * kAlignedChipSize + 56) * 3];
  EXPECT_NEAR(centre[0], 112, 2);
  EXPECT_NEAR(centre[1], 112, 2);
  EXPECT_EQ(centre[2], 100);

  // The same face at half the size in the top-left corner: the chip's right
  // and bottom edges read past the picture.
  std::array<Point2, 5> small;
  for (std::size_t i = 0; i < small.size(); ++i) small[i] = {onGrid[i].x / 2 - 20, onGrid[i].y / 2 - 20};
  const FaceChip cornered = alignedChipOf(picture, landmarksWith(small));
  const std::uint8_t* corner = &cornered.rgb[0];
  EXPECT_EQ(corner[0] + corner[1] + corner[2], 0);
}
