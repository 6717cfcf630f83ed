#pragma once
// The face chip of the 512-number network: the face turned, scaled and moved
// so that five points of it (the eye centres, the nose tip, the mouth
// corners) land as near as they can on a fixed template in a 112 x 112
// square, the template the network was trained on.
//
// The five points come from the 68 landmarks the engine finds: the mean of
// each eye's six points, point 30 (the nose tip), points 48 and 54 (the
// mouth corners). The transform is the similarity (rotation, uniform scale,
// shift) with the least squared error over the five points (Umeyama's
// solution); each chip pixel is then read from the picture by bilinear
// interpolation, black outside it.
#include <array>

#include <dlib/image_processing/full_object_detection.h>

#include "engine/face/Picture.h"
#include "engine/network/FaceChip.h"

namespace velmora::engine {

struct Point2 {
  double x = 0;
  double y = 0;
};

// x' = a x - b y + tx, y' = b x + a y + ty.
struct Similarity {
  double a = 1;
  double b = 0;
  double tx = 0;
  double ty = 0;

  Point2 operator()(Point2 p) const { return {a * p.x - b * p.y + tx, b * p.x + a * p.y + ty}; }
  Similarity inverse() const;
};

inline constexpr int kAlignedChipSize = 112;

// Where the five points go in the 112 x 112 chip: left eye, right eye (as
// seen in the picture), nose tip, left and right mouth corner.
inline constexpr std::array<Point2, 5> kAlignmentTemplate{{
    {38.2946, 51.6963},
    {73.5318, 51.5014},
    {56.0252, 71.7366},
    {41.5493, 92.3655},
    {70.7299, 92.2041},
}};

// The five points of a face from its 68 landmarks, in the template's order.
std::array<Point2, 5> fivePointsOf(const dlib::full_object_detection& landmarks);

// The similarity that takes `from` onto `to` with the least squared error.
Similarity leastSquaresSimilarity(const std::array<Point2, 5>& from, const std::array<Point2, 5>& to);

// The aligned chip of the face with these landmarks.
FaceChip alignedChipOf(const Picture& picture, const dlib::full_object_detection& landmarks);

}  // namespace velmora::engine
