#pragma once
// Targa images read from a file's bytes: the 18-byte header, the colour-
// mapped and true-colour pixel readers with every requested format they
// accept (and the warnings they log), palettisation of images with few
// colours, and the row flip that stores the top row first.
//
// Every read is checked against the bytes present: a file cut short, a
// colour index beyond its map, a size that cannot be held or an unknown
// layout is refused with a warning naming the file, never read past. Main
// thread only (the readers keep no state).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VYN::KCORE {

constexpr size_t TGA_HEADER_SIZE = 18;

struct TGA_HEADER {
  uint8_t idLength = 0;
  uint8_t imageType = 0;        // 1 colour-mapped, 2 true-colour
  uint16_t mapLength = 0;       // colour map entries
  uint8_t mapEntrySize = 0;     // 16, 24 or 32
  int32_t width = 0;            // signed 16 bits in the file
  int32_t height = 0;
  uint8_t pixelDepth = 0;
  uint8_t descriptor = 0;       // bit 5: the first row is the top row
};

// False when fewer than 18 bytes are given.
bool ParseTgaHeader(const uint8_t* data, size_t size, TGA_HEADER* header);

// A read position in a file's bytes.
class TGA_SOURCE {
 public:
  TGA_SOURCE(const uint8_t* data, size_t size, size_t position)
      : m_data(data), m_size(size), m_position(position <= size ? position : size) {}
  // The next count bytes (the position moves past them); null, nothing
  // moved, when fewer are left.
  const uint8_t* Take(size_t count);
  size_t Left() const { return m_size - m_position; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_position;
};

// Called for each row converted pixel by pixel: (row, row count, text).
using TGA_PROGRESS = void (*)(int32_t row, int32_t rows, const char* text);

// Pixels of a colour-mapped image positioned at its colour map, in the
// requested engine format (0, 1, 2, 3 or 7, or the map's own format kept as
// a palette of 16 (format 11) or 256 (format 5) entries when palettise is
// set). False (warned) for another format or entry size, an index beyond
// the map, or bytes missing.
bool ReadTgaColorMapped(TGA_SOURCE& source, int32_t width, int32_t height, std::vector<uint8_t>* pixels,
                        int32_t* format, const TGA_HEADER& header, const char* name, bool palettise);
// Pixels of a true-colour image positioned at its pixels, in the requested
// engine format (0, 1, 2, 3, 5, 7 or 11); images of at most 256 colours are
// palettised where the format asks for it (or palettise allows it).
bool ReadTgaTrueColor(TGA_SOURCE& source, int32_t width, int32_t height, std::vector<uint8_t>* pixels,
                      int32_t* format, const TGA_HEADER& header, TGA_PROGRESS progress, const char* name,
                      bool palettise);
// Rows of index bytes; format 5 copies them, format 11 packs each pair into
// one byte (first index in the low nibble). False when bytes are missing.
bool ReadIndexBytes(TGA_SOURCE& source, int32_t rowLength, int32_t rowCount, uint8_t* out, int32_t format);
// Reverses the row order of pixels of a format (4-bit rows are width / 2
// bytes; a palette after the rows stays in place).
void FlipTgaRows(std::vector<uint8_t>& pixels, int32_t width, int32_t height, int32_t format);

// A whole Targa file as the texture loaders read it.
struct TGA_REQUEST {
  const char* name = "";       // for messages
  int32_t format = -1;         // requested engine format; -1 the file's own
  bool palettise = true;
  bool minimumSize = false;    // refuse a side under 64 pixels
  bool bumpMap = false;        // sides powers of two from 1 to 1024, no palettes
  TGA_PROGRESS progress = nullptr;
};
struct TGA_IMAGE {
  int32_t width = 0;
  int32_t height = 0;
  int32_t format = -1;          // engine pixel format produced
  int32_t bitsPerPixel = 0;
  std::vector<uint8_t> pixels;  // top row first
};
// The loaders' codes: 0 loaded; 3 sides refused (bump maps); 4 a depth
// other than 8, 16, 24 and 32, an image type other than 1 and 2, or the
// pixel reader failed; 5 a colour map of more than 256 entries, or a bump
// map of another image type; 7 a side under 64 with minimumSize.
int32_t ReadTgaImage(const uint8_t* data, size_t size, const TGA_REQUEST& request, TGA_IMAGE* image);

}  // namespace VYN::KCORE
