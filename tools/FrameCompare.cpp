// frame-compare: the sample check's frame tools.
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
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kReduction = 8;

struct IMAGE {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // top row first
};

bool ReadFile(const char* path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

bool ReadBitmap(const char* path, IMAGE& image, std::string& why) {
  std::vector<uint8_t> b;
  if (!ReadFile(path, b)) return why = std::string("cannot read ") + path, false;
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return why = std::string(path) + " is not a bitmap", false;
  const uint32_t offset = U32(b, 10);
  const auto width = static_cast<int32_t>(U32(b, 18));
  const auto height = static_cast<int32_t>(U32(b, 22));
  const int bits = b[28] | b[29] << 8;
  if (width <= 0 || height == 0 || width > 8192 || height > 8192 || height < -8192 || (bits != 24 && bits != 32))
    return why = std::string(path) + ": unexpected size or depth", false;
  const bool topDown = height < 0;
  const int rows = topDown ? -height : height;
  const size_t stride = (static_cast<size_t>(width) * (bits / 8) + 3) / 4 * 4;
  if (offset > b.size() || b.size() - offset < stride * static_cast<size_t>(rows))
    return why = std::string(path) + " is cut short", false;
  image.width = width;
  image.height = rows;
  image.rgb.resize(static_cast<size_t>(width) * rows * 3);
  for (int y = 0; y < rows; ++y) {
    const uint8_t* row = b.data() + offset + stride * static_cast<size_t>(topDown ? y : rows - 1 - y);
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = row + static_cast<size_t>(x) * (bits / 8);
      uint8_t* q = image.rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
      q[0] = p[2];
      q[1] = p[1];
      q[2] = p[0];
    }
  }
  return true;
}

bool ReadPpm(const char* path, IMAGE& image, std::string& why) {
  std::vector<uint8_t> b;
  if (!ReadFile(path, b)) return why = std::string("cannot read ") + path, false;
  int width = 0, height = 0, maximum = 0, used = 0;
  std::string head(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(b.size(), 64)));
  if (std::sscanf(head.c_str(), "P6 %d %d %d%n", &width, &height, &maximum, &used) != 3 || maximum != 255 ||
      width <= 0 || height <= 0 || width > 8192 || height > 8192)
    return why = std::string(path) + " is not a binary 8-bit PPM", false;
  const size_t size = static_cast<size_t>(width) * height * 3;
  const size_t start = static_cast<size_t>(used) + 1;
  if (b.size() < start || b.size() - start < size) return why = std::string(path) + " is cut short", false;
  image.width = width;
  image.height = height;
  image.rgb.assign(b.begin() + static_cast<std::ptrdiff_t>(start), b.begin() + static_cast<std::ptrdiff_t>(start + size));
  return true;
}

int Reduce(const char* capture, const char* out) {
  IMAGE image;
  std::string why;
  if (!ReadBitmap(capture, image, why)) {
    std::fprintf(stderr, "frame-compare: %s\n", why.c_str());
    return 2;
  }
  if (image.width % kReduction != 0 || image.height % kReduction != 0) {
    std::fprintf(stderr, "frame-compare: %s: %d x %d is not made of %d-pixel blocks\n", capture, image.width,
                 image.height, kReduction);
    return 2;
  }
  const int width = image.width / kReduction, height = image.height / kReduction;
  std::string bytes = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int j = 0; j < kReduction; ++j)
          for (int i = 0; i < kReduction; ++i)
            sum += image.rgb[((static_cast<size_t>(y) * kReduction + j) * image.width + x * kReduction + i) * 3 + c];
        bytes.push_back(static_cast<char>((sum + kReduction * kReduction / 2) / (kReduction * kReduction)));
      }
  std::FILE* file = std::fopen(out, "wb");
  const bool written = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (file == nullptr || std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "frame-compare: cannot write %s\n", out);
    return 2;
  }
  return 0;
}

int Compare(const char* a, const char* b, const char* channelText, const char* fractionText) {
  IMAGE first, second;
  std::string why;
  if (!ReadPpm(a, first, why) || !ReadPpm(b, second, why)) {
    std::fprintf(stderr, "frame-compare: %s\n", why.c_str());
    return 2;
  }
  char* end = nullptr;
  const long channel = std::strtol(channelText, &end, 10);
  if (end == channelText || *end != '\0' || channel < 0 || channel > 255) return 2;
  const double fraction = std::strtod(fractionText, &end);
  if (end == fractionText || *end != '\0' || fraction < 0.0 || fraction > 1.0) return 2;
  if (first.width != second.width || first.height != second.height) {
    std::fprintf(stderr, "frame-compare: %s is %d x %d, %s %d x %d\n", a, first.width, first.height, b, second.width,
                 second.height);
    return 1;
  }
  const size_t pixels = first.rgb.size() / 3;
  size_t beyond = 0;
  int largest = 0;
  for (size_t p = 0; p < pixels; ++p) {
    int difference = 0;
    for (int c = 0; c < 3; ++c) difference = std::max(difference, std::abs(first.rgb[p * 3 + c] - second.rgb[p * 3 + c]));
    largest = std::max(largest, difference);
    beyond += difference > channel ? 1 : 0;
  }
  const double share = pixels > 0 ? static_cast<double>(beyond) / static_cast<double>(pixels) : 0.0;
  std::printf("largest channel difference %d; %zu of %zu pixels (%.2f%%) differ by more than %ld\n", largest, beyond,
              pixels, 100.0 * share, channel);
  return share <= fraction ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "reduce") == 0) return Reduce(argv[2], argv[3]);
  if (argc == 6 && std::strcmp(argv[1], "compare") == 0) return Compare(argv[2], argv[3], argv[4], argv[5]);
  std::fprintf(stderr,
               "usage: frame-compare reduce CAPTURE.bmp OUT.ppm\n"
               "       frame-compare compare A.ppm B.ppm CHANNEL FRACTION\n");
  return 2;
}
