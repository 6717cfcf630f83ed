/*
 * Builds the aligned chip. fivePointsOf reduces the 68 landmarks to the template's five points,
 * and leastSquaresSimilarity fits the similarity taking them onto kAlignmentTemplate.
 * alignedChipOf inverts that similarity so each chip pixel can be traced back to a point in the
 * picture and sampled there.
 */
#include "engine/face/FaceAlignment.h"

#include <algorithm>
#include <cmath>

namespace velmora::engine {
namespace {

Point2 meanOf(const dlib::full_object_detection& landmarks, unsigned long first, unsigned long last) {
  Point2 sum;
  for (unsigned long i = first; i <= last; ++i) {
    sum.x += landmarks.part(i).x();
    sum.y += landmarks.part(i).y();
  }
  // The range is inclusive, so 36 to 41 counts six points.
  const double count = static_cast<double>(last - first + 1);
  return {sum.x / count, sum.y / count};
}

Point2 pointOf(const dlib::full_object_detection& landmarks, unsigned long index) {
  return {static_cast<double>(landmarks.part(index).x()), static_cast<double>(landmarks.part(index).y())};
}

// Rounds to the nearest integer first, then clamps, so 255.6 gives 255 and -0.4 gives 0.
std::uint8_t clampedByte(double value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

}  // namespace

Similarity Similarity::inverse() const {
  // The inverse of the scaled rotation [a -b; b a] is [a b; -b a] / (a² + b²).
  const double norm = a * a + b * b;
  // For example, a = 2, b = 0, tx = 4 (x' = 2x + 4) gives back.a = 0.5 and a shift of 2, so the
  // inverse is x = 0.5x' - 2.
  Similarity back{a / norm, -b / norm, 0, 0};
  const Point2 shift = back({tx, ty});
  back.tx = -shift.x;
  back.ty = -shift.y;
  return back;
}

std::array<Point2, 5> fivePointsOf(const dlib::full_object_detection& landmarks) {
  return {meanOf(landmarks, 36, 41), meanOf(landmarks, 42, 47), pointOf(landmarks, 30), pointOf(landmarks, 48),
          pointOf(landmarks, 54)};
}

Similarity leastSquaresSimilarity(const std::array<Point2, 5>& from, const std::array<Point2, 5>& to) {
  Point2 meanFrom, meanTo;
  for (std::size_t i = 0; i < from.size(); ++i) {
    meanFrom.x += from[i].x / from.size();
    meanFrom.y += from[i].y / from.size();
    meanTo.x += to[i].x / to.size();
    meanTo.y += to[i].y / to.size();
  }
  // With both point sets centred, the best a and b are the projections of
  // the targets onto the sources and onto the sources turned a quarter turn.
  double dot = 0, cross = 0, spread = 0;
  for (std::size_t i = 0; i < from.size(); ++i) {
    const double fx = from[i].x - meanFrom.x, fy = from[i].y - meanFrom.y;
    const double tx = to[i].x - meanTo.x, ty = to[i].y - meanTo.y;
    dot += fx * tx + fy * ty;
    cross += fx * ty - fy * tx;
    spread += fx * fx + fy * fy;
  }
  // All five source points coincide, so no rotation or scale can be fitted; only the shift between
  // the means is returned.
  if (spread <= 0) return {1, 0, meanTo.x - meanFrom.x, meanTo.y - meanFrom.y};
  Similarity transform{dot / spread, cross / spread, 0, 0};
  // The translation carries the rotated and scaled source mean onto the target mean.
  const Point2 moved = transform(meanFrom);
  transform.tx = meanTo.x - moved.x;
  transform.ty = meanTo.y - moved.y;
  return transform;
}

FaceChip alignedChipOf(const Picture& picture, const dlib::full_object_detection& landmarks) {
  // Inverted because the chip is filled by pulling: each chip pixel asks where in the picture it
  // comes from.
  const Similarity toPicture = leastSquaresSimilarity(fivePointsOf(landmarks), kAlignmentTemplate).inverse();
  FaceChip chip;
  chip.size = kAlignedChipSize;
  chip.rgb.assign(static_cast<std::size_t>(kAlignedChipSize) * kAlignedChipSize * 3, 0);
  const long rows = picture.nr(), columns = picture.nc();
  std::uint8_t* out = chip.rgb.data();
  for (int y = 0; y < kAlignedChipSize; ++y) {
    for (int x = 0; x < kAlignedChipSize; ++x, out += 3) {
      const Point2 source = toPicture({static_cast<double>(x), static_cast<double>(y)});
      const double left = std::floor(source.x), top = std::floor(source.y);
      const double fx = source.x - left, fy = source.y - top;
      double sum[3] = {0, 0, 0};
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          const long row = static_cast<long>(top) + dy, column = static_cast<long>(left) + dx;
          // A neighbour outside the picture adds nothing and its weight is not made up by the
          // others, so pixels near the edge fade toward black. For source (10.25, 20.5), rows 20
          // and 21 with columns 10 and 11 get weights 0.375, 0.125, 0.375 and 0.125.
          if (row < 0 || row >= rows || column < 0 || column >= columns) continue;
          const double weight = (dx ? fx : 1 - fx) * (dy ? fy : 1 - fy);
          const dlib::rgb_pixel& pixel = picture(row, column);
          sum[0] += weight * pixel.red;
          sum[1] += weight * pixel.green;
          sum[2] += weight * pixel.blue;
        }
      }
      for (int c = 0; c < 3; ++c) out[c] = clampedByte(sum[c]);
    }
  }
  return chip;
}

}  // namespace velmora::engine
