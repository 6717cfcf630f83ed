// Median time (wall and CPU) of the engine's picture decoder on a 4000 x 3000
// photograph in each format it reads, beside JPEG, and the size of each file. The
// photograph is a sample picture of the face model scaled up (a synthetic
// picture when the samples are not installed); every decode shrinks it to the
// engine's 4-megapixel bound, as a request would.
// Usage: engine_decode_bench [runs]   (7 by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <dlib/image_transforms.h>

#include "engine/face/PictureDecoder.h"
#include "tests/engine/face/FormatEncoders.h"
#include "tests/engine/face/PictureFiles.h"
#include "tests/engine/face/SampleFaces.h"

using namespace velmora::engine;
using namespace velmora::engine::testing;

namespace {

constexpr long kWidth = 4000, kHeight = 3000;

Picture photograph() {
  Picture picture(kHeight, kWidth);
  if (!samplePath(1).empty()) {
    dlib::resize_image(samplePicture(1), picture, dlib::interpolate_bilinear());
    return picture;
  }
  for (long r = 0; r < kHeight; ++r)
    for (long c = 0; c < kWidth; ++c)
      picture(r, c) =
          dlib::rgb_pixel(static_cast<unsigned char>(c * 255 / kWidth), static_cast<unsigned char>(r * 255 / kHeight),
                          static_cast<unsigned char>((r * 7 + c * 13) % 256));
  return picture;
}

double processCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

// Median wall time and median CPU time of the whole process (every thread a
// codec starts included): on a busy machine the second is the steadier.
struct Timing {
  double wallMs;
  double cpuMs;
};

Timing timed(int runs, const std::function<void()>& work) {
  work();  // warm-up
  std::vector<double> wall, cpu;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = processCpuMs();
    work();
    cpu.push_back(processCpuMs() - cpuStart);
    wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return {median(wall), median(cpu)};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const Picture source = photograph();
  std::printf("source: %ldx%ld %s, median of %d decodes each\n", kWidth, kHeight,
              samplePath(1).empty() ? "synthetic picture" : "sample1.jpg scaled up", runs);
  const struct {
    const char* name;
    std::function<Bytes()> encode;
  } formats[] = {
      {"JPEG q90", [&] { return encodeJpeg(source); }},
      {"progressive JPEG q90", [&] { return encodeJpeg(source, {.progressive = true}); }},
      {"PNG", [&] { return encodePng(source); }},
      {"BMP", [&] { return encodeBmp(source); }},
      {"WebP q90", [&] { return encodeWebp(source); }},
      {"WebP lossless", [&] { return encodeWebp(source, {.lossless = true}); }},
      {"HEIC q90", [&] { return encodeHeif({source}); }},
      {"TIFF deflate", [&] { return encodeTiff({source}); }},
      {"TIFF JPEG", [&] { return encodeTiff({source}, {.compression = 7}); }},
      {"GIF (grey)", [&] { return encodeGif({source}); }},
  };
  const PictureDecoder decoder;
  for (const auto& format : formats) {
    const Bytes bytes = format.encode();
    std::string outcome;
    const Timing timing = timed(runs, [&] {
      const auto decoded = decoder.decode(bytes);
      outcome = decoded ? std::to_string(decoded->picture.nc()) + "x" + std::to_string(decoded->picture.nr())
                        : decoded.error();
    });
    std::printf("%-22s %6.1f MB  wall %7.1f ms  CPU %7.1f ms  -> %s\n", format.name, bytes.size() / 1e6, timing.wallMs,
                timing.cpuMs, outcome.c_str());
  }
  return 0;
}
