#pragma once
// A shortcut of the first look for pictures with a large face. The frontal
// face detector searches an image pyramid (each level 5/6 of the one before)
// from the picture's own size down, and most of its time goes to the first,
// largest levels, which only hold the small faces. CoarseDetector runs the
// same detector (same filters, same pyramid images, same box mapping) on the
// levels from kSkippedLevels down, so the boxes it finds are exactly the
// boxes the whole search scores there, at about a third of the cost.
//
// Its answer is taken only when the largest face it finds at the detector's
// decision value is at least kTrustedShare times the smallest box those
// levels can give (and a picture too small to hold such a face is not tried).
// A box that only the skipped levels hold is then small enough that it
// overlaps that face, as the detector's overlap rule counts it, only when it
// lies mostly inside the face; and a small box inside a face that scores
// above the whole face is not seen on the test sets (FaceFinderTest compares
// the two searches box for box). Otherwise the caller searches all levels as
// before, and the coarse levels cost about a third more.
//
// Holds the detector's scratch state: one instance per running search.
#include <memory>
#include <optional>
#include <vector>
#include "engine/face/FrontalFaceDetector.h"

namespace velmora::engine {

class CoarseDetector {
 public:
  static constexpr unsigned kSkippedLevels = 3;
  static constexpr double kTrustedShare = 1.2;

  // The same filters as `frontal`.
  explicit CoarseDetector(const dlib::frontal_face_detector& frontal);
  ~CoarseDetector();
  CoarseDetector(const CoarseDetector&) = delete;
  CoarseDetector& operator=(const CoarseDetector&) = delete;

  // Every detection scored at `lowest` or more on the coarse levels of
  // `grey`, in grey's pixels, when the largest one at the decision value is
  // trusted; nothing when it is not (or there is none).
  std::optional<std::vector<dlib::rect_detection>> search(const dlib::matrix<unsigned char>& grey, double lowest);

  // The side of the smallest box the coarse levels give.
  static double smallestBoxSide();

 private:
  struct Detector;
  std::unique_ptr<Detector> detector_;
};

}  // namespace velmora::engine
