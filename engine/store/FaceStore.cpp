/*
 * Opens a face store by its location, and converts embeddings to and from the byte form the stores
 * keep. Each float becomes 4 bytes, lowest byte first, whatever the host's byte order.
 * decodeStoredFace checks a row's network name and embedding length before decoding, so a bad row
 * gives a failure naming the face.
 */
#include "engine/store/FaceStore.h"

#include <bit>
#include <optional>

#include "engine/store/PostgresFaceStore.h"
#include "engine/store/SqliteFaceStore.h"

namespace velmora::engine {

bool isPostgresLocation(std::string_view location) {
  // Only the prefix is tested; any other location, a plain file path among them, is opened as
  // SQLite.
  return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

Result<std::unique_ptr<FaceStore>> FaceStore::open(const std::string& location) {
  if (isPostgresLocation(location)) {
    Result<std::unique_ptr<PostgresFaceStore>> opened = PostgresFaceStore::open(location);
    if (!opened) return Failure{opened.error()};
    return std::unique_ptr<FaceStore>(std::move(opened).value());
  }
  Result<std::unique_ptr<SqliteFaceStore>> opened = SqliteFaceStore::open(location);
  if (!opened) return Failure{opened.error()};
  return std::unique_ptr<FaceStore>(std::move(opened).value());
}

std::string encodeEmbedding(const Embedding& embedding) {
  std::string bytes;
  bytes.reserve(embedding.size() * 4);
  for (float value : embedding) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    // Example: 1.0f has the bits 0x3F800000 and is written as the bytes 00 00 80 3F.
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(bits >> shift));
  }
  return bytes;
}

static Embedding decodeEmbedding(std::string_view bytes) {
  // Any trailing bytes beyond a multiple of 4 are not read. decodeStoredFace has already required
  // the exact length.
  Embedding embedding(bytes.size() / 4);
  const auto* byte = reinterpret_cast<const unsigned char*>(bytes.data());
  for (float& value : embedding) {
    std::uint32_t bits = 0;
    for (int shift = 0; shift < 32; shift += 8) bits |= std::uint32_t{*byte++} << shift;
    value = std::bit_cast<float>(bits);
  }
  return embedding;
}

Result<StoredFace> decodeStoredFace(std::int64_t id, FaceRecord face, std::string_view networkName,
                                    std::string_view embeddingBytes, const std::string& where) {
  const std::string which = "cannot read the face set " + where + ": face " + std::to_string(id);
  const std::optional<FaceNetworkId> network = networkNamed(networkName);
  if (!network) {
    return Failure{which + " was made by a face network this engine does not know (\"" + std::string(networkName) +
                   "\"); is the engine older than the face set?"};
  }
  // Example: a network of 128 dimensions needs exactly 512 bytes; any other length fails before
  // decoding.
  const std::size_t expected = dimensionsOf(*network) * 4;
  if (embeddingBytes.size() != expected) {
    return Failure{which + " has an embedding of " + std::to_string(embeddingBytes.size()) + " bytes instead of " +
                   std::to_string(expected)};
  }
  face.network = *network;
  face.embedding = decodeEmbedding(embeddingBytes);
  return StoredFace{id, std::move(face)};
}

}  // namespace velmora::engine
