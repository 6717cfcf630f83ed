#pragma once
// Telling a picture's format from its first bytes, whatever its file is
// called: the one rule by which the engine picks a decoder and the program
// picks the files of a folder that are pictures. Plain C++ with no library,
// so any layer may include it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace velmora::engine {

enum class PictureFormat { Unknown, Jpeg, Png, Bmp, Gif, Webp, Heif, Tiff };

// Enough first bytes to tell every format below, the brands of a HEIF file's
// leading "ftyp" box included.
inline constexpr std::size_t kPictureSignatureBytes = 64;

namespace detail {

inline bool startsWith(std::span<const std::uint8_t> bytes, std::size_t at, const char* magic, std::size_t length) {
  return bytes.size() >= at + length && std::memcmp(bytes.data() + at, magic, length) == 0;
}

// The brands of the still-picture HEIF family: HEVC-coded pictures and
// sequences (heic, heix, hevc, hevx, heim, heis, hevm, hevs) and the
// generic image and sequence brands (mif1, msf1).
inline bool isHeifBrand(const std::uint8_t* brand) {
  static constexpr std::array<const char*, 10> kBrands = {"heic", "heix", "hevc", "hevx", "heim",
                                                          "heis", "hevm", "hevs", "mif1", "msf1"};
  for (const char* known : kBrands)
    if (std::memcmp(brand, known, 4) == 0) return true;
  return false;
}

// A leading ISO "ftyp" box whose major brand or one of whose compatible
// brands (those within the bytes given) is a HEIF brand.
inline bool isHeif(std::span<const std::uint8_t> bytes) {
  if (!startsWith(bytes, 4, "ftyp", 4) || bytes.size() < 12) return false;
  const std::size_t boxSize =
      std::size_t{bytes[0]} << 24 | std::size_t{bytes[1]} << 16 | std::size_t{bytes[2]} << 8 | std::size_t{bytes[3]};
  if (isHeifBrand(bytes.data() + 8)) return true;
  const std::size_t end = boxSize < bytes.size() ? boxSize : bytes.size();
  for (std::size_t at = 16; at + 4 <= end; at += 4)
    if (isHeifBrand(bytes.data() + at)) return true;
  return false;
}

}  // namespace detail

inline PictureFormat pictureFormatOf(std::span<const std::uint8_t> bytes) {
  using detail::startsWith;
  if (startsWith(bytes, 0, "\xFF\xD8\xFF", 3)) return PictureFormat::Jpeg;
  if (startsWith(bytes, 0, "\x89PNG\r\n\x1A\n", 8)) return PictureFormat::Png;
  if (startsWith(bytes, 0, "BM", 2)) return PictureFormat::Bmp;
  if (startsWith(bytes, 0, "GIF87a", 6) || startsWith(bytes, 0, "GIF89a", 6)) return PictureFormat::Gif;
  if (startsWith(bytes, 0, "RIFF", 4) && startsWith(bytes, 8, "WEBP", 4)) return PictureFormat::Webp;
  // Classic TIFF (42) and BigTIFF (43), in either byte order.
  if (startsWith(bytes, 0, "II*\0", 4) || startsWith(bytes, 0, "MM\0*", 4) || startsWith(bytes, 0, "II+\0", 4) ||
      startsWith(bytes, 0, "MM\0+", 4))
    return PictureFormat::Tiff;
  if (detail::isHeif(bytes)) return PictureFormat::Heif;
  return PictureFormat::Unknown;
}

}  // namespace velmora::engine
