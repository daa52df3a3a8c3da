// frame-compare: the sample check's frame tools (FrameImages.h).
//
//   frame-compare reduce CAPTURE.bmp OUT.ppm
//       The captured frame (a 24- or 32-bit bitmap, either row order),
//       reduced by averaging blocks of REDUCTION x REDUCTION pixels, written
//       as a binary PPM (P6, top row first). Frames whose sides are not
//       multiples of the block are refused.
//   frame-compare compare A.ppm B.ppm CHANNEL FRACTION
//       Exits with 0 when the two reduced frames have the same size and at
//       most FRACTION (0 to 1) of their pixels differ by more than CHANNEL
//       (0 to 255) in a colour channel; prints the largest difference and
//       the share of pixels beyond CHANNEL either way.
//
// Exit codes: 0 yes / written, 1 no (the reason on the standard error), 2
// bad usage or unreadable files.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FrameImages.h"

namespace {

using VYN::SAMPLE::FRAME_IMAGE;

constexpr int kReduction = 8;

bool ReadFile(const char* path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Reads the file with the reader; false with the reason on the standard error.
template <typename READER>
bool ReadImage(const char* path, READER read, FRAME_IMAGE& image) {
  std::vector<uint8_t> bytes;
  std::string why = "cannot be read";
  if (ReadFile(path, bytes) && read(bytes, image, why)) return true;
  std::fprintf(stderr, "frame-compare: %s: %s\n", path, why.c_str());
  return false;
}

int Reduce(const char* capture, const char* out) {
  FRAME_IMAGE image, reduced;
  if (!ReadImage(capture, VYN::SAMPLE::ReadFrameBitmap, image)) return 2;
  if (!VYN::SAMPLE::ReduceFrame(image, kReduction, reduced)) {
    std::fprintf(stderr, "frame-compare: %s: %d x %d is not made of %d-pixel blocks\n", capture, image.width,
                 image.height, kReduction);
    return 2;
  }
  const std::vector<uint8_t> bytes = VYN::SAMPLE::FramePpmBytes(reduced);
  std::FILE* file = std::fopen(out, "wb");
  const bool written = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (file == nullptr || std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "frame-compare: cannot write %s\n", out);
    return 2;
  }
  return 0;
}

int Compare(const char* a, const char* b, const char* channelText, const char* fractionText) {
  FRAME_IMAGE first, second;
  if (!ReadImage(a, VYN::SAMPLE::ReadFramePpm, first) || !ReadImage(b, VYN::SAMPLE::ReadFramePpm, second)) return 2;
  char* end = nullptr;
  const long channel = std::strtol(channelText, &end, 10);
  if (end == channelText || *end != '\0' || channel < 0 || channel > 255) return 2;
  const double fraction = std::strtod(fractionText, &end);
  if (end == fractionText || *end != '\0' || !(fraction >= 0.0 && fraction <= 1.0)) return 2;
  VYN::SAMPLE::FRAME_DIFFERENCE difference;
  if (!VYN::SAMPLE::CompareFrames(first, second, static_cast<int>(channel), difference)) {
    std::fprintf(stderr, "frame-compare: %s is %d x %d, %s %d x %d\n", a, first.width, first.height, b, second.width,
                 second.height);
    return 1;
  }
  const double share =
      difference.pixels > 0 ? static_cast<double>(difference.beyond) / static_cast<double>(difference.pixels) : 0.0;
  std::printf("largest channel difference %d; %zu of %zu pixels (%.2f%%) differ by more than %ld\n",
              difference.largest, difference.beyond, difference.pixels, 100.0 * share, channel);
  return share <= fraction ? 0 : 1;
}

constexpr const char* kUsageLines =
    "Usage: frame-compare reduce CAPTURE.bmp OUT.ppm\n"
    "       frame-compare compare A.ppm B.ppm CHANNEL FRACTION\n";

constexpr const char* kUsage =
    "Usage: frame-compare reduce CAPTURE.bmp OUT.ppm\n"
    "       frame-compare compare A.ppm B.ppm CHANNEL FRACTION\n"
    "\n"
    "The sample check's frame tools. reduce averages the captured frame (a 24- or\n"
    "32-bit bitmap) in blocks of 8 x 8 pixels and writes it as a binary PPM.\n"
    "compare answers whether two reduced frames of one size differ by more than\n"
    "CHANNEL (0 to 255) in a colour channel in at most FRACTION (0 to 1) of their\n"
    "pixels, printing the largest difference and the share beyond CHANNEL.\n"
    "\n"
    "Options:\n"
    "  -h, --help   print this text and exit with status 0\n"
    "\n"
    "Exit status:\n"
    "  0  written, or the frames match\n"
    "  1  the frames differ (the reason on the standard error)\n"
    "  2  the command line is wrong, or a file cannot be read\n";

}  // namespace

int main(int argc, char** argv) {
  // --help and -h anywhere answer the usage; an unknown option is refused
  // before any file is read or written.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-' && argv[i][1] != '\0') {
      std::fprintf(stderr, "frame-compare: unknown option %s\n%s", argv[i], kUsageLines);
      return 2;
    }
  }
  if (argc == 4 && std::strcmp(argv[1], "reduce") == 0) return Reduce(argv[2], argv[3]);
  if (argc == 6 && std::strcmp(argv[1], "compare") == 0) return Compare(argv[2], argv[3], argv[4], argv[5]);
  std::fputs(kUsageLines, stderr);
  return 2;
}
