/*
 * Runs the three checks of the second look. Candidates are tried from most to least confident.
 * Each must clear the confidence floor and the size share before the costlier landmark fit and the
 * upright re-detection run. The first candidate that passes all three is returned.
 */
#include "engine/face/SecondLook.h"

#include <algorithm>
#include <limits>

#include <dlib/image_processing.h>
#include <dlib/image_transforms.h>

namespace velmora::engine {

namespace {

// The upright chip: the face 100 pixels wide in the middle of 200, so that
// the detector's 80-pixel window fits it with room around.
constexpr unsigned long kUprightChipSize = 200;
constexpr double kUprightChipPadding = 0.5;

}  // namespace

// Compares the box's shorter side with kLargeShare of the picture's shorter side. For example, in
// a 150 x 150 picture a box needs a side of at least 67.5 pixels.
bool SecondLook::largeInPicture(const dlib::rectangle& box, const Picture& picture) {
  return static_cast<double>(std::min(box.width(), box.height())) >=
         kLargeShare * static_cast<double>(std::min(picture.nr(), picture.nc()));
}

double SecondLook::uprightConfidence(const Picture& picture, const dlib::rectangle& box) const {
  const dlib::full_object_detection shape = landmarks_(picture, box);
  dlib::matrix<dlib::rgb_pixel> chip;
  dlib::extract_image_chip(picture, dlib::get_face_chip_details(shape, kUprightChipSize, kUprightChipPadding), chip);
  dlib::matrix<unsigned char> gray;
  dlib::assign_image(gray, chip);
  std::vector<dlib::rect_detection> detections;
  detector_(gray, detections, kUprightFloor);
  const dlib::point centre(kUprightChipSize / 2, kUprightChipSize / 2);
  double best = -std::numeric_limits<double>::infinity();
  for (const auto& detection : detections) {
    // Only detections covering the chip's centre count, so a face detected elsewhere in the chip's
    // margin does not vouch for this candidate.
    if (detection.rect.contains(centre)) best = std::max(best, detection.detection_confidence);
  }
  return best;
}

std::optional<dlib::rectangle> SecondLook::choose(const Picture& picture, std::vector<FaceCandidate> candidates) const {
  // Stable, so candidates of equal confidence keep their given order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const FaceCandidate& a, const FaceCandidate& b) { return a.confidence > b.confidence; });
  for (const auto& candidate : candidates) {
    if (candidate.confidence < kDetectionFloor || !largeInPicture(candidate.box, picture)) continue;
    if (uprightConfidence(picture, candidate.box) >= kUprightFloor) return candidate.box;
  }
  return std::nullopt;
}

}  // namespace velmora::engine
