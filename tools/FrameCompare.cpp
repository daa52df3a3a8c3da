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
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FrameImages.h"
#include "KernelCore/Sources/Tools/TerminalText.h"

namespace {

using VYN::SAMPLE::FRAME_IMAGE;

constexpr int kReduction = 8;

// A message on the standard error, after the program's name, in lines of at
// most 80 columns, each path or value given whole on one where it fits.
void Say(const VYN::TERMINAL_TEXT& text) {
  std::fprintf(stderr, "%s\n", VYN::TERMINAL_TEXT("frame-compare: ").Append(text).Lines().c_str());
}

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
  Say(VYN::TERMINAL_TEXT().Name(path).Words(": " + why));
  return false;
}

int Reduce(const char* capture, const char* out) {
  FRAME_IMAGE image, reduced;
  if (!ReadImage(capture, VYN::SAMPLE::ReadFrameBitmap, image)) return 2;
  if (!VYN::SAMPLE::ReduceFrame(image, kReduction, reduced)) {
    Say(VYN::TERMINAL_TEXT().Name(capture).Words(": " + std::to_string(image.width) + " x " +
                                                  std::to_string(image.height) + " is not made of " +
                                                  std::to_string(kReduction) + "-pixel blocks"));
    return 2;
  }
  const std::vector<uint8_t> bytes = VYN::SAMPLE::FramePpmBytes(reduced);
  std::FILE* file = std::fopen(out, "wb");
  const bool written = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (file == nullptr || std::fclose(file) != 0 || !written) {
    Say(VYN::TERMINAL_TEXT("cannot write ").Name(out));
    return 2;
  }
  return 0;
}

// CHANNEL: a whole number from 0 to 255; -1 when the text is none.
long ChannelOf(const char* text) {
  char* end = nullptr;
  const long channel = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && channel >= 0 && channel <= 255 ? channel : -1;
}

// FRACTION: a number from 0 to 1; -1 when the text is none.
double FractionOf(const char* text) {
  char* end = nullptr;
  const double fraction = std::strtod(text, &end);
  return end != text && *end == '\0' && fraction >= 0.0 && fraction <= 1.0 ? fraction : -1.0;
}

int Compare(const char* a, const char* b, long channel, double fraction) {
  FRAME_IMAGE first, second;
  if (!ReadImage(a, VYN::SAMPLE::ReadFramePpm, first) || !ReadImage(b, VYN::SAMPLE::ReadFramePpm, second)) return 2;
  VYN::SAMPLE::FRAME_DIFFERENCE difference;
  if (!VYN::SAMPLE::CompareFrames(first, second, static_cast<int>(channel), difference)) {
    Say(VYN::TERMINAL_TEXT()
            .Name(a)
            .Words(" is " + std::to_string(first.width) + " x " + std::to_string(first.height) + ", ")
            .Name(b)
            .Words(" " + std::to_string(second.width) + " x " + std::to_string(second.height)));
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
      Say(VYN::TERMINAL_TEXT("unknown option ").Name(argv[i]));
      std::fputs(kUsageLines, stderr);
      return 2;
    }
  }
  // The line's form, before any file is read.
  const bool reduce = argc == 4 && std::strcmp(argv[1], "reduce") == 0;
  const bool compare = argc == 6 && std::strcmp(argv[1], "compare") == 0;
  VYN::TERMINAL_TEXT mistake;
  if (!reduce && !compare) mistake.Words("a command is wanted: reduce or compare, with its arguments");
  for (int i = 2; i < argc && mistake.IsEmpty(); ++i)
    if (const char* lacks = VYN::ArgumentLacks(argv[i]))
      mistake.Words("argument " + std::to_string(i) + " is " + lacks);
  if (mistake.IsEmpty() && compare && ChannelOf(argv[4]) < 0)
    mistake.Words("CHANNEL is a whole number from 0 to 255, not ").Name(argv[4]);
  if (mistake.IsEmpty() && compare && FractionOf(argv[5]) < 0.0)
    mistake.Words("FRACTION is a number from 0 to 1, not ").Name(argv[5]);
  if (!mistake.IsEmpty()) {
    Say(mistake);
    std::fputs(kUsageLines, stderr);
    return 2;
  }
  if (reduce) return Reduce(argv[2], argv[3]);
  return Compare(argv[2], argv[3], ChannelOf(argv[4]), FractionOf(argv[5]));
}
