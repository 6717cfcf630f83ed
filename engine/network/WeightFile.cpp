/*
 * Loads a weights manifest and the binary files it names into WeightTensor values. load reads the
 * manifest, parses it as a JSON array of groups and passes each group to readGroup. readGroup
 * resolves the group's files with shardFiles, reads each weight's entry and adds up their byte
 * lengths. It then joins the files with readShards only if their total size matches, and decodes
 * the entries in manifest order from consecutive offsets. One name set shared across groups
 * rejects a weight listed twice anywhere; find searches the tensors linearly by name.
 */
#include "engine/network/WeightFile.h"

#include "engine/common/Json.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

namespace velmora::engine {
namespace {

// float32 and uint16 values are copied straight from the file bytes, so a big-endian build fails
// to compile.
static_assert(std::endian::native == std::endian::little,
              "weight files hold little-endian values and are copied as they stand");

// 16 << 20 bytes is 16 MiB for the manifest text.
constexpr std::uintmax_t kMaxManifestBytes = 16u << 20;
// The caps are 2^24 for each dimension and 2^28 for the values of one tensor.
constexpr int kMaxDimension = 1 << 24;
constexpr std::size_t kMaxTensorValues = std::size_t{1} << 28;

// How the values of one weight are stored in the binary file.
struct Storage {
  // The kind sets the bytes per value; scale and min are used only for Uint8 and Uint16.
  enum Kind { Float32, Uint8, Uint16 } kind = Float32;
  double scale = 1.0;
  double min = 0.0;

  std::size_t bytesPerValue() const { return kind == Float32 ? 4 : kind == Uint8 ? 1 : 2; }
};

// One weight as the manifest lists it: its name, its shape and how its values are stored.
struct WeightEntry {
  std::string name;
  std::vector<int> shape;
  // The count starts at 1, so an empty shape is a single value; any 0 dimension gives 0.
  std::size_t count = 1;
  Storage storage;

  // Example: shape [3,3,16] is 144 values, which is 144 bytes as uint8 or 576 bytes as float32.
  std::size_t byteLength() const { return count * storage.bytesPerValue(); }
};

std::string quoted(const std::filesystem::path& file) { return "\"" + file.string() + "\""; }

Result<std::string> readWholeFile(const std::filesystem::path& file, std::uintmax_t maxBytes) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error) return Failure{"cannot read " + quoted(file) + ": " + error.message()};
  // The size is checked before the buffer is allocated.
  if (size > maxBytes) return Failure{quoted(file) + " is too large (" + std::to_string(size) + " bytes)"};
  std::ifstream in(file, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // The read must fill the whole buffer sized from file_size, or it fails.
  if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    return Failure{"cannot read " + quoted(file)};
  }
  return bytes;
}

bool isWholeNumber(const Json& value, double lowest, double highest) {
  if (!value.isNumber()) return false;
  const double number = value.number();
  // The value must be integral and within range: 3.0 passes, while 3.5 or -1 fail for a range of 0
  // to 2^24.
  return std::floor(number) == number && number >= lowest && number <= highest;
}

Result<Storage> readStorage(const Json& weight) {
  // dtype is the decoded type and must be float32; the stored code width comes from the
  // quantization block.
  if (!weight["dtype"].isString() || weight["dtype"].text() != "float32") {
    return Failure{"has dtype \"" + weight["dtype"].text() + "\"; only float32 weights are read"};
  }
  Storage storage;
  // Without quantization, the storage stays Float32 with scale 1 and min 0.
  if (!weight.has("quantization")) return storage;
  const Json& quantization = weight["quantization"];
  const std::string& codes = quantization["dtype"].text();
  if (codes == "uint8") {
    storage.kind = Storage::Uint8;
  } else if (codes == "uint16") {
    storage.kind = Storage::Uint16;
  } else {
    return Failure{"has quantization dtype \"" + codes + "\"; only uint8 and uint16 are read"};
  }
  const Json& scale = quantization["scale"];
  const Json& min = quantization["min"];
  // Missing, non-numeric, infinite or NaN scale or min are all rejected.
  if (!scale.isNumber() || !min.isNumber() || !std::isfinite(scale.number()) || !std::isfinite(min.number())) {
    return Failure{"has a quantization without a numeric scale and min"};
  }
  storage.scale = scale.number();
  storage.min = min.number();
  return storage;
}

Result<WeightEntry> readWeightEntry(const Json& weight) {
  WeightEntry entry;
  entry.name = weight["name"].text();
  if (entry.name.empty()) return Failure{"has no name"};
  const Json& shape = weight["shape"];
  if (!shape.isArray()) return Failure{"\"" + entry.name + "\" has no shape"};
  for (std::size_t i = 0; i < shape.size(); ++i) {
    // Because the running count is at most 2^28 before each multiply by at most 2^24, the product
    // is at most 2^52 before the cap check.
    if (!isWholeNumber(shape[i], 0, kMaxDimension)) return Failure{"\"" + entry.name + "\" has a bad shape"};
    entry.shape.push_back(static_cast<int>(shape[i].number()));
    entry.count *= static_cast<std::size_t>(entry.shape.back());
    if (entry.count > kMaxTensorValues) return Failure{"\"" + entry.name + "\" is too large"};
  }
  auto storage = readStorage(weight);
  if (!storage) return Failure{"\"" + entry.name + "\" " + storage.error()};
  entry.storage = storage.value();
  return entry;
}

WeightTensor decode(const WeightEntry& entry, const char* bytes) {
  WeightTensor tensor{entry.name, entry.shape, std::vector<float>(entry.count)};
  const Storage& storage = entry.storage;
  // Dequantize in double, then round once to float, as the weights' own
  // loader does; the same codes then give the same floats.
  auto dequantize = [&storage](unsigned code) { return static_cast<float>(code * storage.scale + storage.min); };
  switch (storage.kind) {
    case Storage::Float32:
      std::memcpy(tensor.values.data(), bytes, entry.byteLength());
      break;
    case Storage::Uint8:
      for (std::size_t i = 0; i < entry.count; ++i) {
        // The byte is cast to unsigned char so that codes above 127 are not sign-extended.
        tensor.values[i] = dequantize(static_cast<unsigned char>(bytes[i]));
      }
      break;
    case Storage::Uint16:
      for (std::size_t i = 0; i < entry.count; ++i) {
        std::uint16_t code;
        // memcpy reads the two bytes without needing alignment, in the host's little-endian order.
        std::memcpy(&code, bytes + 2 * i, 2);
        tensor.values[i] = dequantize(code);
      }
      break;
  }
  return tensor;
}

// The group's binary files, relative to the manifest's folder and inside it.
Result<std::vector<std::filesystem::path>> shardFiles(const Json& group, const std::filesystem::path& folder) {
  const Json& paths = group["paths"];
  if (!paths.isArray() || paths.size() == 0) return Failure{"a group names no weight files"};
  std::vector<std::filesystem::path> files;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::filesystem::path relative(paths[i].text());
    // Empty, absolute or ".."-containing paths are refused, so every file resolves under the
    // manifest's folder.
    bool leavesFolder = relative.empty() || relative.is_absolute();
    for (const auto& part : relative) leavesFolder = leavesFolder || part == "..";
    if (leavesFolder) return Failure{"weight file \"" + paths[i].text() + "\" is not a file beside the manifest"};
    files.push_back(folder / relative);
  }
  return files;
}

// The group's binary files joined, checked against the byte count its
// weights need before anything large is read.
Result<std::string> readShards(const std::vector<std::filesystem::path>& files, std::size_t needed) {
  std::uintmax_t total = 0;
  for (const auto& file : files) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) return Failure{"cannot read " + quoted(file) + ": " + error.message()};
    // Sizes are added up before any data is read, so a mismatch fails without loading large files.
    total += size;
  }
  if (total != needed) {
    std::string names;
    for (const auto& file : files) names += (names.empty() ? "" : ", ") + quoted(file);
    return Failure{names + (total < needed ? " is shorter" : " is longer") +
                   " than its manifest says: " + std::to_string(total) + " bytes instead of " + std::to_string(needed)};
  }
  std::string bytes;
  bytes.reserve(needed);
  for (const auto& file : files) {
    // Each shard is capped at the group's total, so one shard cannot exceed what the group needs.
    auto shard = readWholeFile(file, needed);
    if (!shard) return Failure{shard.error()};
    bytes += shard.value();
  }
  // Files can change size between the size check and the read; the joined length is checked again.
  if (bytes.size() != needed) return Failure{"the weight files changed while they were read"};
  return bytes;
}

// Appends the tensors of one group of the manifest.
Result<void> readGroup(const Json& group, const std::filesystem::path& folder, std::set<std::string>& names,
                       std::vector<WeightTensor>& tensors) {
  auto files = shardFiles(group, folder);
  if (!files) return Failure{files.error()};
  const Json& weights = group["weights"];
  if (!weights.isArray()) return Failure{"a group lists no weights"};

  std::vector<WeightEntry> entries;
  std::size_t needed = 0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    auto entry = readWeightEntry(weights[i]);
    if (!entry) return Failure{"weight " + std::to_string(i) + " " + entry.error()};
    // names is shared across all groups, so duplicates are caught manifest-wide.
    if (!names.insert(entry.value().name).second) {
      return Failure{"weight \"" + entry.value().name + "\" is listed twice"};
    }
    needed += entry.value().byteLength();
    entries.push_back(std::move(entry).value());
  }

  auto bytes = readShards(files.value(), needed);
  if (!bytes) return Failure{bytes.error()};
  std::size_t offset = 0;
  for (const WeightEntry& entry : entries) {
    // The shards are joined first, so one weight's bytes may span two files; the offset advances
    // by each entry's byteLength in manifest order.
    tensors.push_back(decode(entry, bytes.value().data() + offset));
    offset += entry.byteLength();
  }
  return {};
}

}  // namespace

Result<WeightFile> WeightFile::load(const std::filesystem::path& manifestFile) {
  auto text = readWholeFile(manifestFile, kMaxManifestBytes);
  if (!text) return Failure{text.error()};
  const std::optional<Json> manifest = Json::parse(text.value());
  // The top level must be a JSON array; a parse failure and another JSON type give the same
  // message.
  if (!manifest || !manifest->isArray()) {
    return Failure{quoted(manifestFile) + " is not a weights manifest (a JSON array of weight groups)"};
  }

  WeightFile file;
  std::set<std::string> names;
  for (std::size_t i = 0; i < manifest->size(); ++i) {
    // Paths resolve against the manifest's folder, and tensors from every group are appended to
    // one list.
    const Result<void> read = readGroup((*manifest)[i], manifestFile.parent_path(), names, file.tensors_);
    if (!read) return Failure{quoted(manifestFile) + ": " + read.error()};
  }
  return file;
}

const WeightTensor* WeightFile::find(std::string_view name) const {
  for (const WeightTensor& tensor : tensors_) {
    if (tensor.name == name) return &tensor;
  }
  return nullptr;
}

WeightTensor* WeightFile::find(std::string_view name) {
  // Delegates to the const search so there is one loop. Here the object itself is non-const, which
  // the returned mutable pointer relies on.
  return const_cast<WeightTensor*>(std::as_const(*this).find(name));
}

}  // namespace velmora::engine
