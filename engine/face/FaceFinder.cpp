/*
 * Finds face boxes and landmarks in a decoded picture. Each search borrows a set of detectors from
 * DetectorPool and runs detectAtScale on a picture shrunk so its longest side is at most
 * detectionSide_, through CoarseDetector when CoarseFirst is on. If that finds nothing, it retries
 * at twice the scale, and with SecondLook on it lets SecondLook pick among the weaker candidates
 * of both runs. One LandmarkModel serves every search, while each borrowed Detectors is used by
 * one search at a time.
 */
#include "engine/face/FaceFinder.h"

#include "engine/face/FrontalFaceDetector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include <dlib/image_processing.h>
#include <dlib/image_transforms.h>

#include "engine/face/CoarseDetector.h"
#include "engine/face/LandmarkModel.h"
#include "engine/face/SecondLook.h"

namespace velmora::engine {

// The detectors one search uses: the frontal face detector and its coarse
// shortcut over the same filters.
struct FaceFinder::Detectors {
  // coarse is built from frontal, which works only because frontal is declared first and so is
  // constructed first.
  explicit Detectors(const dlib::frontal_face_detector& model) : frontal(model), coarse(frontal) {}
  dlib::frontal_face_detector frontal;
  CoarseDetector coarse;
};

// Detectors waiting to be borrowed; new ones are made when all are in use, as
// copies of one detector unpacked when the pool is made (unpacking dlib's
// compressed detector takes tens of milliseconds; a copy takes a few).
class FaceFinder::DetectorPool {
 public:
  class Lease {
   public:
    Lease(DetectorPool& pool, std::unique_ptr<Detectors> detectors) : pool_(pool), detectors_(std::move(detectors)) {}
    // The destructor hands the detectors back, so they return to the pool however the search ends.
    ~Lease() { pool_.giveBack(std::move(detectors_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Detectors& operator*() { return *detectors_; }
    Detectors* operator->() { return detectors_.get(); }

   private:
    DetectorPool& pool_;
    std::unique_ptr<Detectors> detectors_;
  };

  // Lease can be neither copied nor moved, so it is only ever returned and taken as a prvalue.
  Lease borrow() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        auto detectors = std::move(idle_.back());
        idle_.pop_back();
        return Lease(*this, std::move(detectors));
      }
    }
    // The lock is released before a new set is made, so a slow copy holds up no other borrow or
    // give-back; the pool grows to the largest number of searches running at once and never
    // shrinks.
    return Lease(*this, std::make_unique<Detectors>(model_));
  }

 private:
  void giveBack(std::unique_ptr<Detectors> detectors) {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(detectors));
  }

  const dlib::frontal_face_detector model_ = dlib::get_frontal_face_detector();
  std::mutex mutex_;
  std::vector<std::unique_ptr<Detectors>> idle_;
};

namespace {

constexpr unsigned long kLandmarkCount = 68;

// The boxes the detector accepts at its own decision value, largest first.
std::vector<dlib::rectangle> confidentBoxes(const std::vector<FaceCandidate>& candidates) {
  std::vector<dlib::rectangle> boxes;
  for (const auto& candidate : candidates) {
    if (candidate.confidence >= 0) boxes.push_back(candidate.box);
  }
  // stable_sort keeps the detector's order among boxes of equal area.
  std::stable_sort(boxes.begin(), boxes.end(),
                   [](const dlib::rectangle& a, const dlib::rectangle& b) { return a.area() > b.area(); });
  return boxes;
}

dlib::rectangle scaled(const dlib::rectangle& box, double factor) {
  return dlib::rectangle(std::lround(box.left() * factor), std::lround(box.top() * factor),
                         std::lround(box.right() * factor), std::lround(box.bottom() * factor));
}

FaceChip toFaceChip(const dlib::matrix<dlib::rgb_pixel>& image) {
  FaceChip chip;
  chip.rgb.resize(static_cast<std::size_t>(kChipSize) * kChipSize * 3);
  // The chip from chipOf is kChipSize square, and a dlib matrix of rgb_pixel stores its rows one
  // after another at three bytes per pixel (red, green, blue), so one copy fills the chip.
  std::memcpy(chip.rgb.data(), &image(0, 0), chip.rgb.size());
  return chip;
}

std::vector<FaceCandidate> candidatesOf(const std::vector<dlib::rect_detection>& detections, double scale) {
  std::vector<FaceCandidate> candidates;
  for (const auto& detection : detections) {
    // Boxes are found in the scaled picture, and dividing by the scale maps them back; at scale
    // 0.25, a left edge of 40 becomes 160.
    candidates.push_back(FaceCandidate{scaled(detection.rect, 1.0 / scale), detection.detection_confidence});
  }
  return candidates;
}

// Every box the detector scores at `lowest` or more on the picture scaled by
// `scale`, in picture pixels. dlib keeps the strongest of overlapping boxes,
// so the boxes at or above the decision value (0) are the ones a search at
// that value gives, whatever `lowest` is. With a coarse detector, its answer
// is taken when it trusts it (see CoarseDetector).
std::vector<FaceCandidate> detectAtScale(dlib::frontal_face_detector& detector, CoarseDetector* coarse,
                                         const Picture& picture, double scale, double lowest) {
  dlib::matrix<unsigned char> gray;
  dlib::assign_image(gray, picture);
  if (scale != 1.0) {
    dlib::matrix<unsigned char> working(std::lround(picture.nr() * scale), std::lround(picture.nc() * scale));
    dlib::resize_image(gray, working);
    gray.swap(working);
  }
  if (coarse) {
    // When the coarse search does not trust its answer it returns nothing, and the full search
    // below runs on the same grey image.
    if (auto detections = coarse->search(gray, lowest)) return candidatesOf(*detections, scale);
  }
  std::vector<dlib::rect_detection> detections;
  detector(gray, detections, lowest);
  return candidatesOf(detections, scale);
}

}  // namespace

Result<FaceFinder> FaceFinder::load(const std::filesystem::path& shapeModelFile, long detectionSide,
                                    SecondLookUse secondLook, CoarseFirst coarseFirst) {
  auto landmarks = LandmarkModel::load(shapeModelFile);
  if (!landmarks) return Failure{landmarks.error()};
  // Later steps read the landmarks by the 68-point layout (fivePointsOf reads points 36 to 54), so
  // a model with another count is refused at load; a detection side below 80 is raised to 80.
  if (landmarks->pointCount() != kLandmarkCount) {
    return Failure{"the face landmark model " + shapeModelFile.string() + " does not give 68 points"};
  }
  return FaceFinder(std::make_unique<LandmarkModel>(std::move(landmarks).value()), std::max(80L, detectionSide),
                    secondLook, coarseFirst);
}

FaceFinder::FaceFinder(std::unique_ptr<LandmarkModel> landmarks, long detectionSide, SecondLookUse secondLook,
                       CoarseFirst coarseFirst)
    : landmarks_(std::move(landmarks)),
      detectors_(std::make_unique<DetectorPool>()),
      detectionSide_(detectionSide),
      secondLook_(secondLook),
      coarseFirst_(coarseFirst) {}

FaceFinder::~FaceFinder() = default;
FaceFinder::FaceFinder(FaceFinder&&) noexcept = default;
FaceFinder& FaceFinder::operator=(FaceFinder&&) noexcept = default;

double FaceFinder::coarseScale(const Picture& picture) const {
  const long longest = std::max(picture.nr(), picture.nc());
  // Only shrinks: a detectionSide_ of 800 and a 4000 x 3000 picture give 0.2, while a picture
  // whose longest side is 800 or less is searched at 1.
  return longest > detectionSide_ ? static_cast<double>(detectionSide_) / longest : 1.0;
}

double FaceFinder::lowestConfidence() const {
  // With the second look on, the detector keeps candidates scored down to
  // SecondLook::kDetectionFloor, so SecondLook has weaker boxes to choose from; confidentBoxes
  // still takes only those at 0 or more.
  return secondLook_ == SecondLookUse::On ? SecondLook::kDetectionFloor : 0.0;
}

std::vector<dlib::rectangle> FaceFinder::findBoxes(const Picture& picture) const {
  if (picture.size() == 0) return {};
  // The lease is held to the end of the function, which covers the second look, since it uses the
  // same frontal detector.
  auto detectors = detectors_->borrow();
  const double scale = coarseScale(picture);
  CoarseDetector* coarse = coarseFirst_ == CoarseFirst::On ? &detectors->coarse : nullptr;
  std::vector<FaceCandidate> candidates = detectAtScale(detectors->frontal, coarse, picture, scale, lowestConfidence());
  if (auto boxes = confidentBoxes(candidates); !boxes.empty()) return boxes;
  // The retry at twice the scale looks for smaller faces; 0.2 becomes 0.4, and an unshrunk picture
  // is doubled. It never uses the coarse shortcut.
  const std::vector<FaceCandidate> finer =
      detectAtScale(detectors->frontal, nullptr, picture, 2 * scale, lowestConfidence());
  if (auto boxes = confidentBoxes(finer); !boxes.empty()) return boxes;
  if (secondLook_ == SecondLookUse::Off) return {};
  // Reached only when neither pass gave a box at the decision value, so every candidate here
  // scores below 0; both sets are already in picture pixels.
  candidates.insert(candidates.end(), finer.begin(), finer.end());
  if (const auto box = SecondLook(*landmarks_, detectors->frontal).choose(picture, std::move(candidates)))
    return {*box};
  return {};
}

dlib::full_object_detection FaceFinder::landmarksOf(const Picture& picture, const dlib::rectangle& box) const {
  return (*landmarks_)(picture, box);
}

FaceChip FaceFinder::chipOf(const Picture& picture, const dlib::full_object_detection& landmarks) {
  dlib::matrix<dlib::rgb_pixel> chip;
  dlib::extract_image_chip(picture, dlib::get_face_chip_details(landmarks, kChipSize, kChipPadding), chip);
  return toFaceChip(chip);
}

FoundFace FaceFinder::cutOut(const Picture& picture, const dlib::rectangle& box) const {
  return FoundFace{box, landmarksOf(picture, box)};
}

std::optional<FoundFace> FaceFinder::largestFace(const Picture& picture) const {
  const std::vector<dlib::rectangle> boxes = findBoxes(picture);
  if (boxes.empty()) return std::nullopt;
  // front is the box with the largest area, or the second look's single choice.
  return cutOut(picture, boxes.front());
}

std::vector<FoundFace> FaceFinder::allFaces(const Picture& picture) const {
  if (picture.size() == 0) return {};
  auto detectors = detectors_->borrow();
  std::vector<FoundFace> faces;
  for (const auto& box :
       confidentBoxes(detectAtScale(detectors->frontal, nullptr, picture, 2 * coarseScale(picture), 0.0))) {
    faces.push_back(cutOut(picture, box));
  }
  return faces;
}

}  // namespace velmora::engine
