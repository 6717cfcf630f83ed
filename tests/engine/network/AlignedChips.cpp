/*
 * Cuts face chips out of a picture file for the network tests. It reads the file's raw bytes,
 * decodes them with the engine's decoder, and runs the shared face finder. It then cuts one chip
 * per found face, in the finder's order, and stops at maxFaces.
 */
#include "AlignedChips.h"

#include "engine/face/FaceAlignment.h"
#include "engine/face/FaceFinder.h"
#include "engine/face/PictureDecoder.h"

#include <fstream>
#include <iterator>

namespace velmora::engine::testing {

Result<std::vector<FaceChip>> alignedChips(const std::filesystem::path& picture, std::size_t maxFaces, ChipCut cut) {
  // Loaded on the first call and kept for the whole program, so a failed load is returned again by
  // every later call.
  static const Result<FaceFinder> finder = FaceFinder::load(VELMORA_SHAPE_MODEL_FILE);
  if (!finder) return Failure{finder.error()};

  std::ifstream in(picture, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const Result<DecodedPicture> decoded = PictureDecoder().decode(bytes);
  if (!decoded) return Failure{picture.string() + ": " + decoded.error()};
  std::vector<FaceChip> chips;
  for (FoundFace& face : finder.value().allFaces(decoded->picture)) {
    // Checked before each push, so a maxFaces of zero gives an empty list.
    if (chips.size() == maxFaces) break;
    chips.push_back(cut == ChipCut::Resnet150 ? FaceFinder::chipOf(decoded->picture, face.landmarks)
                                              : alignedChipOf(decoded->picture, face.landmarks));
  }
  return chips;
}

}  // namespace velmora::engine::testing
