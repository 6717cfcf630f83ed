/*
 * Builds the picture sets for the face finder's tests and benchmark: two fixed lists of faces in
 * the demo photographs, ID-style crops cut from them, and a list of faceless pictures. Every cut
 * goes through greyCut, which takes a square of a photograph decoded once and kept by
 * demoPhotograph, scales it and drops its colour through greyed. The faceless pictures are built
 * anew on each call from fixed sizes and seeds.
 */
#include "FaceSets.h"

#include <map>
#include <mutex>

#include <dlib/image_transforms.h>

#include "PictureFiles.h"
#include "SampleFaces.h"

namespace velmora::engine::testing {

namespace {

// Demo photographs are decoded once per program.
const Picture& demoPhotograph(int sample) {
  // The lock makes concurrent first calls decode a sample only once; the reference returned stays
  // valid after later insertions because std::map never moves existing elements.
  static std::mutex mutex;
  static std::map<int, Picture> decoded;
  std::lock_guard lock(mutex);
  auto found = decoded.find(sample);
  // Decoding happens while the lock is held, so callers asking for other samples wait meanwhile.
  if (found == decoded.end()) found = decoded.emplace(sample, samplePicture(sample)).first;
  return found->second;
}

// Going to one channel and back sets all three channels to the same value, giving a grey picture
// that keeps the Picture type.
Picture greyed(const Picture& picture) {
  dlib::matrix<unsigned char> grey;
  dlib::assign_image(grey, picture);
  Picture result;
  dlib::assign_image(result, grey);
  return result;
}

// A square of a demo photograph (parts outside it black), scaled to
// width x height and made grey.
Picture greyCut(int sample, long centreX, long centreY, long side, long width = 150, long height = 150) {
  const dlib::rectangle square = dlib::centered_rect(dlib::point(centreX, centreY), side, side);
  Picture cut;
  // chip_dims takes rows then columns, so a square can be stretched: greyCut(2, 1090, 836, 516,
  // 640, 480) maps a 516-pixel square to 640 wide by 480 high.
  dlib::extract_image_chip(demoPhotograph(sample),
                           dlib::chip_details(dlib::drectangle(square), dlib::chip_dims(height, width)), cut);
  return greyed(cut);
}

// Lines of words in dlib's built-in font, drawn small and scaled up.
Picture textPicture(long width, long height, long enlarge) {
  // Text is drawn on a page 1/enlarge the size and scaled up: 640 x 480 at enlarge 3 gives a 213 x
  // 160 page, so the letters come out three times larger.
  dlib::matrix<unsigned char> page(height / enlarge, width / enlarge);
  page = 255;
  const std::string line = "Velmora checks folder by folder that a set of photographs shows one person 2024";
  // Lines start every 14 rows while a line of 12 more rows still fits; the start column 2 - top %
  // 23 shifts lines left by differing amounts so they do not line up.
  for (long top = 2; top + 12 < page.nr(); top += 14) {
    dlib::draw_string(page, dlib::point(2 - top % 23, top), line, static_cast<unsigned char>(0));
  }
  dlib::matrix<unsigned char> scaled(height, width);
  dlib::resize_image(page, scaled);
  Picture picture;
  dlib::assign_image(picture, scaled);
  return picture;
}

// Noise of coarse grains (`grain` pixels), blurred a little.
Picture blotchPicture(long width, long height, long grain, unsigned seed) {
  // One noise pixel per grain, plus one so the grains cover the whole size: 150 at grain 6 gives
  // 26 noise pixels across, each enlarged to about 6.
  const Picture fine = noisePicture(width / grain + 1, height / grain + 1, seed);
  Picture coarse(height, width);
  dlib::resize_image(fine, coarse);
  dlib::matrix<float> grey, blurred;
  dlib::assign_image(grey, coarse);
  dlib::gaussian_blur(grey, blurred, 2.0);
  dlib::matrix<unsigned char> result;
  // Stretches the blurred values over the full 0 to 255 range.
  dlib::assign_image_scaled(result, blurred);
  Picture picture;
  dlib::assign_image(picture, result);
  return picture;
}

}  // namespace

const std::vector<PhotoFace>& turnedFaces() {
  // Only the near-profile entry sets the last field; tests that need a frontal detector to see the
  // face leave it out.
  static const std::vector<PhotoFace> faces = {
      {"sample1 centre, looking down, head tilted", 1, 938, 580, 216},
      {"sample1 right, head tilted", 1, 1559, 341, 216},
      {"sample2 left, near profile", 2, 440, 288, 240, true},
      {"sample2 centre, looking down", 2, 984, 360, 200},
      {"sample2 right, looking down", 2, 1538, 304, 180},
      {"sample3 centre, turned a little", 3, 1154, 380, 259},
      {"sample4 left, three-quarter view", 4, 360, 336, 200},
      {"sample4 second, turned and tilted", 4, 723, 221, 216},
      {"sample4 third, looking down", 4, 1040, 324, 180},
      {"sample4 right, three-quarter view", 4, 1319, 284, 180},
      {"sample5 right of centre, turned a little", 5, 1180, 344, 180},
      {"sample5 right, tilted", 5, 1488, 556, 216},
  };
  return faces;
}

const std::vector<PhotoFace>& frontalFaces() {
  static const std::vector<PhotoFace> faces = {
      {"sample1 left", 1, 484, 484, 216},        {"sample3 left", 3, 675, 484, 216},
      {"sample3 right", 3, 1607, 460, 216},      {"sample5 top", 5, 881, 224, 180},
      {"sample5 centre left", 5, 723, 556, 216}, {"sample5 bottom left", 5, 484, 1034, 216},
      {"sample6 third", 6, 1273, 484, 216},      {"sample6 second", 6, 747, 484, 216},
      {"sample6 left", 6, 380, 638, 259},        {"sample6 right", 6, 1555, 437, 259},
  };
  return faces;
}

Picture idPhoto(const PhotoFace& face, double tightness, bool mirrored) {
  // The square's side is the face width times tightness, rounded: width 216 at 1.5 gives a
  // 324-pixel square, scaled to 150 x 150.
  const Picture picture = greyCut(face.sample, face.centreX, face.centreY, std::lround(face.width * tightness));
  if (!mirrored) return picture;
  return dlib::fliplr(picture);
}

std::vector<NamedPicture> facelessPictures() {
  return {
      {"white", plainPicture(150, 150, 255)},
      {"grey 640 x 480", plainPicture(640, 480, 128)},
      {"noise", noisePicture(150, 150, 5)},
      {"noise 640 x 480", noisePicture(640, 480, 6)},
      {"blotches", blotchPicture(150, 150, 6, 7)},
      {"blotches 640 x 480", blotchPicture(640, 480, 16, 8)},
      {"text", textPicture(150, 150, 1)},
      {"large text 640 x 480", textPicture(640, 480, 3)},
      // Parts of the photographs on which the detector scores a candidate
      // close to the second look's floors.
      {"sample4 dress pattern", greyCut(4, 908, 897, 389)},
      {"sample2 hands and cushion", greyCut(2, 1090, 836, 516, 640, 480)},
      {"sample2 arm and dress", greyCut(2, 894, 954, 709, 640, 480)},
      {"sample1 uniform", greyCut(1, 1494, 863, 688, 640, 480)},
      {"sample2 dress and knees", greyCut(2, 909, 852, 506, 640, 480)},
      {"sample6 window blinds", greyCut(6, 200, 200, 380)},
      {"sample5 railing", greyCut(5, 160, 300, 300)},
      // Single parts of frontal faces, each filling the picture.
      {"an eye", greyCut(6, 1226, 429, 82)},
      {"another eye", greyCut(6, 794, 450, 73)},
      {"a mouth", greyCut(6, 1277, 538, 122)},
      {"another mouth", greyCut(1, 475, 548, 91)},
      {"a nose", greyCut(6, 391, 659, 125)},
  };
}

}  // namespace velmora::engine::testing
