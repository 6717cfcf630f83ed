// Median times of the face pipeline on this machine:
//   the stages of one new picture (decode, detection, second look,
//   landmarks, chip, embedding) for a 150 x 150 ID crop of a frontal face,
//   one of a turned face (found on the second look) and a 640 x 480
//   portrait; where detection spends its time (grey working copy, HOG
//   feature pyramid, filter scan) on the portrait and a 4000 x 3000 photo,
//   and the first look searching every level against the coarse levels
//   first;
//   decode + detect + landmarks + chip of a 640 x 480 picture with a face
//   (cut from a sample photograph), and of a full-size sample photograph;
//   the stages of the 640 x 480 case one by one;
//   a whole match of two 640 x 480 pictures (both decoded, searched and
//   embedded), and the same with the first picture already in the cache;
//   decoding a 50-megapixel JPEG, with the peak memory of the process;
//   the second look of the face finder: faces found with and without it on
//   turned faces, frontal faces and faceless pictures (the sets of
//   tests/engine/face/FaceSets.h), its time when it runs, the time of
//   pictures whose face is found at once with and without it, and the
//   same-person scores of turned and frontal faces.
// Usage: engine_face_bench [runs]   (31 by default)
#include "engine/face/FrontalFaceDetector.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <dlib/image_transforms.h>

#include "engine/face/FaceEmbedder.h"
#include "engine/face/FaceFinder.h"
#include "engine/face/NetworkEmbedder.h"
#include "engine/face/PictureDecoder.h"
#include "engine/face/ScoreCalibration.h"
#include "tests/engine/face/FaceSets.h"
#include "tests/engine/face/PictureFiles.h"

using namespace velmora::engine;
using testing::Bytes;
using testing::encodeJpeg;
using testing::NamedPicture;
using testing::PhotoFace;
using testing::readFile;
using velmora::Result;

namespace {

// The picture of bytes the benchmark made or ships, which decode; an empty
// picture should they not.
Picture decodedPicture(const PictureDecoder& decoder, const Bytes& bytes) {
  Result<DecodedPicture> decoded = decoder.decode(bytes);
  return decoded ? std::move(decoded).value().picture : Picture();
}

double medianMs(int runs, const std::function<void(int)>& work) {
  for (int i = 0; i < 3; ++i) work(-1 - i);  // warm-up
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work(i);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
  return times[static_cast<std::size_t>(runs / 2)];
}

// A 640 x 480 ID-photo-like picture: the face's surroundings, scaled so the
// face is about 170 pixels wide, on a plain background.
Picture portraitOf(const Picture& sample, const dlib::rectangle& face) {
  const long side = face.width() * 2;
  const dlib::rectangle square = dlib::centered_rect(face, side, side).intersect(dlib::get_rect(sample));
  Picture part = dlib::subm(sample, square.top(), square.left(), square.height(), square.width());
  Picture scaled(340, 340);
  dlib::resize_image(part, scaled);
  Picture canvas(480, 640);
  canvas = dlib::rgb_pixel(200, 200, 200);
  dlib::set_subm(canvas, 70, 150, 340, 340) = scaled;
  return canvas;
}

// Every ID-style crop of the faces: each tightness, as it is and mirrored.
std::vector<NamedPicture> idPhotos(const std::vector<PhotoFace>& faces) {
  std::vector<NamedPicture> pictures;
  for (const auto& face : faces) {
    for (const double tightness : testing::kTightnesses) {
      for (const bool mirrored : {false, true}) {
        pictures.push_back({std::string(face.name) + ", crop " + std::to_string(tightness).substr(0, 3) +
                                (mirrored ? ", mirrored" : ""),
                            testing::idPhoto(face, tightness, mirrored)});
      }
    }
  }
  return pictures;
}

bool found(const FaceFinder& finder, const Picture& picture) { return !finder.findBoxes(picture).empty(); }

std::size_t countFound(const FaceFinder& finder, const std::vector<NamedPicture>& pictures) {
  return static_cast<std::size_t>(
      std::count_if(pictures.begin(), pictures.end(), [&](const NamedPicture& p) { return found(finder, p.picture); }));
}

void reportSecondLook(const FaceFinder& withSecondLook, const FaceFinder& firstLookOnly, const Picture& portrait,
                      int runs) {
  const std::vector<NamedPicture> turned = idPhotos(testing::turnedFaces());
  const std::vector<NamedPicture> frontal = idPhotos(testing::frontalFaces());
  const std::vector<NamedPicture> faceless = testing::facelessPictures();
  std::printf("second look: faces found without / with it\n");
  for (const auto& [name, set] : {std::pair{"turned faces ", &turned}, std::pair{"frontal faces", &frontal},
                                  std::pair{"faceless     ", &faceless}}) {
    std::printf("  %s %3zu pictures: %3zu / %3zu\n", name, set->size(), countFound(firstLookOnly, *set),
                countFound(withSecondLook, *set));
  }
  std::vector<NamedPicture> secondLookFinds;
  for (const auto& picture : turned) {
    const bool before = found(firstLookOnly, picture.picture);
    const bool after = found(withSecondLook, picture.picture);
    if (!after) std::printf("  missed: %s\n", picture.name.c_str());
    if (!before && after) secondLookFinds.push_back(picture);
  }

  // The time of one search (findBoxes) per picture of a set, without and
  // with the second look. The two are timed in turn within each run, so
  // that a change in the machine's load affects both alike.
  auto compare = [&](const char* what, const std::vector<NamedPicture>& set) {
    auto searchAll = [&](const FaceFinder& finder) {
      const auto start = std::chrono::steady_clock::now();
      for (const auto& picture : set) finder.findBoxes(picture.picture);
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
             static_cast<double>(set.size());
    };
    std::vector<double> before, after;
    for (int i = -3; i < runs; ++i) {  // three warm-up runs
      const double b = searchAll(firstLookOnly), a = searchAll(withSecondLook);
      if (i >= 0) before.push_back(b), after.push_back(a);
    }
    std::nth_element(before.begin(), before.begin() + runs / 2, before.end());
    std::nth_element(after.begin(), after.begin() + runs / 2, after.end());
    std::printf("  %-44s %6.2f ms, with the second look %6.2f ms\n", what, before[static_cast<std::size_t>(runs / 2)],
                after[static_cast<std::size_t>(runs / 2)]);
  };
  std::printf("  search per picture (median of %d runs):   first look alone\n", runs);
  compare(("turned face found on the second look (" + std::to_string(secondLookFinds.size()) + ")").c_str(),
          secondLookFinds);
  compare(("faceless picture (" + std::to_string(faceless.size()) + ")").c_str(), faceless);
  compare("face found at once: 640 x 480 portrait", {{"portrait", portrait}});
  compare(("face found at once: ID crop (" + std::to_string(frontal.size()) + ")").c_str(), frontal);
}

// Same person: the tightest crop against the loosest crop mirrored, the two
// most different pictures of one face in the sets. Other persons: every pair
// of different faces.
void reportSamePersonScores(const FaceFinder& finder, const Embedder& embedder) {
  struct Scores {
    std::vector<double> same, others;
  };
  auto embeddingOf = [&](const Picture& picture) -> std::optional<Embedding> {
    const auto face = finder.largestFace(picture);
    if (!face) return std::nullopt;
    return embedder.embed(embedder.chipOf(picture, face->landmarks));
  };
  auto scoresOf = [&](const std::vector<PhotoFace>& faces) {
    Scores scores;
    std::vector<std::pair<const char*, Embedding>> embeddings;
    for (const auto& face : faces) {
      const auto tight = embeddingOf(testing::idPhoto(face, 1.3, false));
      const auto loose = embeddingOf(testing::idPhoto(face, 1.8, true));
      if (!tight || !loose) continue;
      scores.same.push_back(embedder.scoreOf(embeddingDistance(*tight, *loose)));
      for (const auto& [otherName, other] : embeddings) {
        scores.others.push_back(embedder.scoreOf(embeddingDistance(*tight, other)));
        if (scores.others.back() >= 80) {
          std::printf("  two faces at %.1f: %s / %s\n", scores.others.back(), face.name, otherName);
        }
      }
      embeddings.emplace_back(face.name, *tight);
    }
    return scores;
  };
  auto describe = [](std::vector<double> values) {
    if (values.empty()) return std::string("none");
    std::sort(values.begin(), values.end());
    char text[96];
    std::snprintf(text, sizeof text, "%zu pairs, min %.1f, median %.1f, max %.1f", values.size(), values.front(),
                  values[values.size() / 2], values.back());
    return std::string(text);
  };
  std::printf("same-person scores (crop 1.3 against crop 1.8 mirrored), and different faces at 80 or more:\n");
  const Scores turned = scoresOf(testing::turnedFaces());
  const Scores frontal = scoresOf(testing::frontalFaces());
  std::printf("  turned faces:  %s\n", describe(turned.same).c_str());
  std::printf("  frontal faces: %s\n", describe(frontal.same).c_str());
  std::printf("  different persons, turned:  %s\n", describe(turned.others).c_str());
  std::printf("  different persons, frontal: %s\n", describe(frontal.others).c_str());
}

// One line of stage times for a new picture, each the median of `runs`.
// Detection is the first look (at the working scale, and at twice it when
// nothing is found); the second look is what it adds when it runs.
void reportStages(const char* what, const Bytes& bytes, const FaceFinder& finder, const FaceFinder& firstLookOnly,
                  const Embedder& embedder, int runs) {
  const PictureDecoder decoder;
  const Picture picture = decodedPicture(decoder, bytes);
  const std::vector<dlib::rectangle> boxes = finder.findBoxes(picture);
  if (boxes.empty()) {
    std::printf("  %-30s no face found\n", what);
    return;
  }
  const bool secondLookRuns = firstLookOnly.findBoxes(picture).empty();
  const dlib::full_object_detection landmarks = finder.landmarksOf(picture, boxes.front());
  const FaceChip chip = embedder.chipOf(picture, landmarks);
  const double decode = medianMs(runs, [&](int) { decodedPicture(decoder, bytes); });
  const double detect = medianMs(runs, [&](int) { firstLookOnly.findBoxes(picture); });
  const double search = secondLookRuns ? medianMs(runs, [&](int) { finder.findBoxes(picture); }) : detect;
  const double landmark = medianMs(runs, [&](int) { finder.landmarksOf(picture, boxes.front()); });
  const double cut = medianMs(runs, [&](int) { embedder.chipOf(picture, landmarks); });
  const double embed = medianMs(runs, [&](int) { embedder.embed(chip); });
  std::printf("  %-30s %6.1f %7.1f %7.1f %7.1f %6.1f %6.1f %7.1f\n", what, decode, detect,
              std::max(0.0, search - detect), landmark, cut, embed, decode + search + landmark + cut + embed);
}

// Where the first look spends its time on a picture: the grey working copy
// at the working scale (as FaceFinder makes it), the HOG feature pyramid of
// that copy, and the scan of the pyramid with the detector's filters.
void reportDetection(const char* what, const Picture& picture, const FaceFinder& coarseFirst,
                     const FaceFinder& wholeSearch, int runs) {
  const double scale = std::min(1.0, static_cast<double>(FaceFinder::kDefaultDetectionSide) /
                                         static_cast<double>(std::max(picture.nr(), picture.nc())));
  auto greyCopy = [&] {
    dlib::matrix<unsigned char> grey;
    dlib::assign_image(grey, picture);
    if (scale == 1.0) return grey;
    dlib::matrix<unsigned char> working(std::lround(picture.nr() * scale), std::lround(picture.nc() * scale));
    dlib::resize_image(grey, working);
    return working;
  };
  const dlib::matrix<unsigned char> grey = greyCopy();
  dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
  dlib::scan_fhog_pyramid<dlib::pyramid_down<6>> scanner;
  scanner.copy_configuration(detector.get_scanner());
  const double copy = medianMs(runs, [&](int) { greyCopy(); });
  const double features = medianMs(runs, [&](int) { scanner.load(grey); });
  const double whole = medianMs(runs, [&](int) { detector(grey); });
  std::printf("  %-22s %4ldx%-4ld grey copy %6.1f ms, HOG pyramid %6.1f ms, filter scan %6.1f ms\n", what, grey.nc(),
              grey.nr(), copy, features, std::max(0.0, whole - features));
  // The first look as FaceFinder makes it, every level against the coarse
  // levels first, timed in turn within each run.
  std::vector<double> every, coarse;
  for (int i = -2; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    wholeSearch.findBoxes(picture);
    const double a = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    start = std::chrono::steady_clock::now();
    coarseFirst.findBoxes(picture);
    const double b = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (i >= 0) every.push_back(a), coarse.push_back(b);
  }
  std::nth_element(every.begin(), every.begin() + runs / 2, every.end());
  std::nth_element(coarse.begin(), coarse.begin() + runs / 2, coarse.end());
  std::printf("  %-22s search, every level at once %6.1f ms, coarse levels first %6.1f ms\n", "",
              every[static_cast<std::size_t>(runs / 2)], coarse[static_cast<std::size_t>(runs / 2)]);
}

long peakMemoryMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
  auto loadedFinder = FaceFinder::load(VELMORA_SHAPE_MODEL_FILE);
  if (!loadedFinder) {
    std::fprintf(stderr, "%s\n", loadedFinder.error().c_str());
    return 1;
  }
  const FaceFinder finder = std::move(loadedFinder).value();
  auto loadedFirstLookOnly =
      FaceFinder::load(VELMORA_SHAPE_MODEL_FILE, FaceFinder::kDefaultDetectionSide, FaceFinder::SecondLookUse::Off);
  if (!loadedFirstLookOnly) return 1;
  const FaceFinder firstLookOnly = std::move(loadedFirstLookOnly).value();
  const PictureDecoder decoder;
  const std::string samples = VELMORA_FACE_SAMPLES_DIR;
  const Bytes sample3 = readFile(samples + "/sample3.jpg");
  const Bytes sample5 = readFile(samples + "/sample5.jpg");
  if (sample3.empty() || sample5.empty()) {
    std::fprintf(stderr, "sample pictures missing in %s\n", samples.c_str());
    return 1;
  }
  const Picture full3 = decodedPicture(decoder, sample3);
  const Picture full5 = decodedPicture(decoder, sample5);
  const Bytes portraitA = encodeJpeg(portraitOf(full3, finder.allFaces(full3).at(0).box));
  const Bytes portraitB = encodeJpeg(portraitOf(full5, finder.allFaces(full5).at(1).box));
  std::printf("runs per figure: %d (median shown)\n", runs);

  auto decodeDetectChip = [&](const Bytes& bytes) {
    const auto face = finder.largestFace(decodedPicture(decoder, bytes));
    if (!face) std::abort();
  };
  std::printf("decode+detect+landmarks+chip, 640x480 JPEG:   %7.1f ms\n",
              medianMs(runs, [&](int) { decodeDetectChip(portraitA); }));
  std::printf("decode+detect+landmarks+chip, sample3 %ldx%ld: %7.1f ms\n", full3.nc(), full3.nr(),
              medianMs(runs, [&](int) { decodeDetectChip(sample3); }));

  const Picture portraitPicture = decodedPicture(decoder, portraitA);
  const auto portraitFace = finder.largestFace(portraitPicture);
  std::printf("  stages of 640x480: decode %.1f ms, detect %.1f ms, detect+landmarks+chip %.1f ms\n",
              medianMs(runs, [&](int) { decodedPicture(decoder, portraitA); }),
              medianMs(runs, [&](int) { finder.findBoxes(portraitPicture); }),
              medianMs(runs, [&](int) { finder.largestFace(portraitPicture); }));

  auto network = AlignedFaceNetwork::load(VELMORA_ALIGNED_MODEL_FILE);
  if (!network) {
    std::printf("(no face-embedding network: %s)\n", network.error().c_str());
  } else {
    const AlignedEmbedder embedder(std::move(network).value());
    const FaceChip portraitChip = embedder.chipOf(portraitPicture, portraitFace->landmarks);
    std::printf("  embed one chip: %.1f ms\n", medianMs(runs, [&](int) { embedder.embed(portraitChip); }));
    std::printf("stages of a new picture, ms (median of %d):\n", runs);
    std::printf("  %-30s %6s %7s %7s %7s %6s %6s %7s\n", "", "decode", "detect", "2nd lk", "landmk", "chip", "embed",
                "sum");
    const Picture frontalCrop = testing::idPhoto(testing::frontalFaces().front());
    reportStages("150x150 ID crop, frontal", encodeJpeg(frontalCrop), finder, firstLookOnly, embedder, runs);
    const auto turned =
        std::find_if(testing::turnedFaces().begin(), testing::turnedFaces().end(), [&](const PhotoFace& face) {
          return !found(firstLookOnly, testing::idPhoto(face)) && found(finder, testing::idPhoto(face));
        });
    if (turned != testing::turnedFaces().end()) {
      reportStages("150x150 ID crop, turned face", encodeJpeg(testing::idPhoto(*turned)), finder, firstLookOnly,
                   embedder, runs);
    }
    reportStages("640x480 portrait", portraitA, finder, firstLookOnly, embedder, runs);
    std::printf("  (HTTP, JSON and base64 around them: engine_match_bench, a match of two known pictures)\n");

    auto match = [&](const FaceEmbedder& faces, const Bytes& first, const Bytes& second) {
      const FaceResult a = faces.embed(first);
      const FaceResult b = faces.embed(second);
      if (a.status != FaceStatus::Ok || b.status != FaceStatus::Ok) std::abort();
      return embedder.scoreOf(embeddingDistance(a.embedding, b.embedding));
    };
    const FaceEmbedder uncached(finder, embedder, 0);
    std::printf("match of two 640x480 pictures:                %7.1f ms (score %.2f)\n",
                medianMs(runs, [&](int) { match(uncached, portraitA, portraitB); }),
                match(uncached, portraitA, portraitB));

    // Second pictures that differ in their bytes, so only the first is cached.
    std::vector<Bytes> seconds;
    for (int i = 0; i < runs + 3; ++i)
      seconds.push_back(encodeJpeg(decodedPicture(decoder, portraitB), {.quality = 80 + i % 15}));
    for (std::size_t i = 0; i < seconds.size(); ++i)
      seconds[i].push_back(static_cast<std::uint8_t>(i));  // after the end marker
    const FaceEmbedder cached(finder, embedder);
    cached.embed(portraitA);
    std::printf("match with the first picture cached:          %7.1f ms\n",
                medianMs(runs, [&](int i) { match(cached, portraitA, seconds[static_cast<std::size_t>(i + 3)]); }));
    reportSamePersonScores(finder, embedder);
  }
  reportSecondLook(finder, firstLookOnly, portraitPicture, runs);

  std::printf("detection, where the first look spends its time (median of %d):\n", runs);
  auto loadedWholeSearch = FaceFinder::load(VELMORA_SHAPE_MODEL_FILE, FaceFinder::kDefaultDetectionSide,
                                            FaceFinder::SecondLookUse::On, FaceFinder::CoarseFirst::Off);
  if (!loadedWholeSearch) return 1;
  const FaceFinder wholeSearch = std::move(loadedWholeSearch).value();
  reportDetection("640x480 portrait", portraitPicture, finder, wholeSearch, runs);
  const Bytes photo4000 = encodeJpeg(4000, 3000, [&](long row, std::uint8_t* rgb) {
    const long sr = row * full3.nr() / 3000;
    for (long x = 0; x < 4000; ++x) {
      const dlib::rgb_pixel p = full3(sr, x * full3.nc() / 4000);
      rgb[3 * x] = p.red, rgb[3 * x + 1] = p.green, rgb[3 * x + 2] = p.blue;
    }
  });
  const Picture decoded4000 = decodedPicture(decoder, photo4000);
  reportDetection("4000x3000 photo", decoded4000, finder, wholeSearch, std::min(runs, 9));
  std::printf("  4000x3000 photo, decoded to %ldx%ld: decode %.1f ms, findBoxes %.1f ms\n", decoded4000.nc(),
              decoded4000.nr(), medianMs(std::min(runs, 9), [&](int) { decodedPicture(decoder, photo4000); }),
              medianMs(std::min(runs, 9), [&](int) { finder.findBoxes(decoded4000); }));

  constexpr long kWidth = 8000, kHeight = 6250;
  const Bytes huge = encodeJpeg(kWidth, kHeight, [&](long row, std::uint8_t* rgb) {
    const Picture& source = full3;
    const long sr = row * source.nr() / kHeight;
    for (long x = 0; x < kWidth; ++x) {
      const dlib::rgb_pixel p = source(sr, x * source.nc() / kWidth);
      rgb[3 * x] = p.red, rgb[3 * x + 1] = p.green, rgb[3 * x + 2] = p.blue;
    }
  });
  const long memoryBefore = peakMemoryMb();
  Picture decodedHuge;
  const double hugeMs = medianMs(std::min(runs, 5), [&](int) { decodedHuge = decodedPicture(decoder, huge); });
  std::printf("decode of a %ldx%ld JPEG (%.1f MB):        %7.1f ms -> %ldx%ld, peak memory %ld MB -> %ld MB\n", kWidth,
              kHeight, huge.size() / 1e6, hugeMs, decodedHuge.nc(), decodedHuge.nr(), memoryBefore, peakMemoryMb());
  std::printf("decode+detect+landmarks+chip of it:           %7.1f ms\n",
              medianMs(std::min(runs, 5), [&](int) { finder.largestFace(decodedPicture(decoder, huge)); }));
  return 0;
}
