#include "engine/face/CoarseDetector.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include <dlib/image_transforms.h>

namespace velmora::engine {
namespace {

constexpr unsigned kPyramidStep = 6;  // the frontal detector's pyramid_down<6>
constexpr double kDetectionWindow = 80;

// The frontal detector's pyramid, fed the image of level kSkippedLevels: it
// maps a box found on its level l straight to the picture, as the whole
// search maps a box of level l + kSkippedLevels, with the same rounding.
class SkippingPyramid : public dlib::pyramid_down<kPyramidStep> {
 public:
  using dlib::pyramid_down<kPyramidStep>::rect_up;
  dlib::drectangle rect_up(const dlib::drectangle& rect, unsigned int levels) const {
    return dlib::pyramid_down<kPyramidStep>::rect_up(rect, levels + CoarseDetector::kSkippedLevels);
  }
};

using SkippingDetector = dlib::object_detector<dlib::scan_fhog_pyramid<SkippingPyramid>>;

}  // namespace

struct CoarseDetector::Detector {
  SkippingDetector detector;
};

CoarseDetector::CoarseDetector(const dlib::frontal_face_detector& frontal) : detector_(std::make_unique<Detector>()) {
  // The pyramid type is not part of a detector's stored form: the filters,
  // window and overlap rule carry over as they are.
  std::stringstream stored;
  dlib::serialize(frontal, stored);
  dlib::deserialize(detector_->detector, stored);
}

CoarseDetector::~CoarseDetector() = default;

double CoarseDetector::smallestBoxSide() {
  return kDetectionWindow * std::pow(kPyramidStep / (kPyramidStep - 1.0), kSkippedLevels);
}

std::optional<std::vector<dlib::rect_detection>> CoarseDetector::search(const dlib::matrix<unsigned char>& grey,
                                                                        double lowest) {
  const double trustedSide = kTrustedShare * smallestBoxSide();
  if (std::min(grey.nr(), grey.nc()) < trustedSide) return std::nullopt;
  // The level the whole search would reach after kSkippedLevels steps, made
  // by the same steps from the same image.
  dlib::pyramid_down<kPyramidStep> pyramid;
  dlib::array2d<unsigned char> level, next;
  pyramid(grey, level);
  for (unsigned i = 1; i < kSkippedLevels; ++i) {
    pyramid(level, next);
    dlib::swap(level, next);
  }
  if (level.nr() < static_cast<long>(kDetectionWindow) || level.nc() < static_cast<long>(kDetectionWindow)) {
    return std::nullopt;
  }
  std::vector<dlib::rect_detection> detections;
  detector_->detector(level, detections, lowest);
  unsigned long largestSide = 0;
  for (const auto& detection : detections) {
    if (detection.detection_confidence >= 0) {
      largestSide = std::max(largestSide, std::min(detection.rect.width(), detection.rect.height()));
    }
  }
  if (largestSide < trustedSide) return std::nullopt;
  return detections;
}

}  // namespace velmora::engine
