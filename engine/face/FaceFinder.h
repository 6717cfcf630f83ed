#pragma once
// Finds the faces of a decoded picture and the 68 landmarks of each, from
// which a network's Embedder cuts out the chip it takes.
//
// Faces are found by dlib's frontal face detector (HOG) on a working copy of
// the picture whose longest side is at most detectionSide pixels (800 by
// default: the detector's smallest face is 80 pixels, a tenth of that, and a
// 640 x 480 picture is searched as it is). When nothing is found there, the
// search is repeated at twice that scale, so smaller faces are found at a
// higher cost only for the pictures that need it. A large face is found on
// the coarse levels of the detector's pyramid alone (CoarseDetector), with the
// boxes the whole search gives. The 68 landmarks and the
// chip come from the full picture, with the face's box mapped back to it.
//
// When neither search finds a face at the detector's decision value, the
// candidates both searches scored a little below it get a second look
// (SecondLook): a turned face in an ID-style crop is accepted there, a
// faceless picture is not. The searches gather those candidates as they
// go, so a picture whose face is found at once costs what it cost before.
//
// Threads: one FaceFinder may serve many threads at once. The landmark model
// is read-only and shared; the detector keeps scratch state while it runs, so
// each running search borrows a detector of its own from a small pool.
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <dlib/geometry/rectangle.h>
#include <dlib/image_processing/full_object_detection.h>

#include "common/Result.h"
#include "engine/face/Picture.h"
#include "engine/network/FaceChip.h"

namespace velmora::engine {

class LandmarkModel;

struct FoundFace {
  dlib::rectangle box;  // where the detector saw the face, in picture pixels
  dlib::full_object_detection landmarks;
};

class FaceFinder {
 public:
  static constexpr long kDefaultDetectionSide = 800;
  static constexpr double kChipPadding = 0.25;

  // Off: only faces at the detector's decision value (for comparisons).
  enum class SecondLookUse { Off, On };
  // On: the first look tries the coarse levels alone first (CoarseDetector);
  // Off searches every level at once (for comparisons).
  enum class CoarseFirst { Off, On };

  // Loads the 68-point landmark model (dlib's shape_predictor file); a missing
  // or damaged file gives an error text naming it.
  static Result<FaceFinder> load(const std::filesystem::path& shapeModelFile,
                                 long detectionSide = kDefaultDetectionSide,
                                 SecondLookUse secondLook = SecondLookUse::On,
                                 CoarseFirst coarseFirst = CoarseFirst::On);
  ~FaceFinder();
  FaceFinder(FaceFinder&&) noexcept;
  FaceFinder& operator=(FaceFinder&&) noexcept;

  // The face with the largest box, or nothing when the picture shows no face.
  std::optional<FoundFace> largestFace(const Picture& picture) const;

  // Every face, the largest first; searched at the finer scale straight away,
  // with no second look.
  std::vector<FoundFace> allFaces(const Picture& picture) const;

  // The face boxes alone (largest first) as largestFace searches for them:
  // when a large face is found on the coarse levels, smaller faces are not
  // looked for.
  std::vector<dlib::rectangle> findBoxes(const Picture& picture) const;

  // The 68 landmarks of the face in the box, and the 150 x 150 chip of the
  // 128-number network that they define.
  dlib::full_object_detection landmarksOf(const Picture& picture, const dlib::rectangle& box) const;
  static FaceChip chipOf(const Picture& picture, const dlib::full_object_detection& landmarks);

 private:
  struct Detectors;
  class DetectorPool;

  FaceFinder(std::unique_ptr<LandmarkModel> landmarks, long detectionSide, SecondLookUse secondLook,
             CoarseFirst coarseFirst);

  double coarseScale(const Picture& picture) const;
  // The lowest detector confidence the searches gather candidates down to.
  double lowestConfidence() const;
  FoundFace cutOut(const Picture& picture, const dlib::rectangle& box) const;

  std::unique_ptr<LandmarkModel> landmarks_;
  std::unique_ptr<DetectorPool> detectors_;
  long detectionSide_;
  SecondLookUse secondLook_;
  CoarseFirst coarseFirst_;
};

}  // namespace velmora::engine
