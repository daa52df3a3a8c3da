// Texture files: the Targa pixel readers (requested formats, warnings, row
// order, palettes, damaged files), the loaders of the texture resource with
// their codes (Targa, bump map, DDS with its cube faces, TIM2, the choice of
// LoadFile).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Display/TargaImage.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelServ/Sources/Texture/TextureNew.h"
#include "KernelServ/Tests/ServTestSupport.h"
#include "TestKit/Sources/TextureFileWriter.h"

namespace VYN::KSERV {
namespace {

using KCORE::TGA_IMAGE;
using KCORE::TGA_REQUEST;
using TEST::TARGA_FILE;

// Builds the string from an iterator pair, so zero bytes inside the image data are kept; building
// it from a char pointer would stop at the first zero.
std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A true-colour image of depth bits whose pixels all differ: pixel i holds
// bytes i & 0xFF, i >> 8, then 40 times the byte's place.
TARGA_FILE TrueColor(int16_t width, int16_t height, uint8_t depth) {
  TARGA_FILE file;
  file.imageType = 2;
  file.width = width;
  file.height = height;
  file.pixelDepth = depth;
  const size_t bytes = size_t(depth) / 8;
  // The cast to uint8_t wraps the pixel number in byte 0 and byte 1 carries the rest, so depths of
  // 16 bits and more stay distinct up to 65536 pixels. Pixel 5 at 32 bits is 5, 0, 80, 120; pixel
  // 288 is 32, 1, 80, 120.
  for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
    for (size_t b = 0; b < bytes; ++b) file.pixels.push_back(uint8_t(b == 0 ? i : b == 1 ? i >> 8 : 40 * b));
  return file;
}

// The request is taken by value, so setting its name here does not reach the caller's copy, which
// several tests use again. The name matters: expected messages such as "Texture test.tga contains
// 20 colors" quote it.
int32_t ReadTarga(const TARGA_FILE& file, TGA_REQUEST request, TGA_IMAGE* image) {
  const std::vector<uint8_t> bytes = file.Build();
  request.name = "test.tga";
  return KCORE::ReadTgaImage(bytes.data(), bytes.size(), request, image);
}

// Switches palettising off, so tests of direct colours are not turned into palettes when an image
// has few of them. With format -1 the file's own layout decides: 32 bits come back as format 3.
TGA_REQUEST Plain(int32_t format) {
  TGA_REQUEST request;
  request.format = format;
  request.palettise = false;
  return request;
}

TEST(TargaImage, RowsAreStoredTopFirstWhateverTheFileOrder) {
  for (bool topFirst : {false, true}) {
    // Byte 0 of each pixel is its own number, 0 to 3, which makes the row order readable from the
    // result. A row is 2 pixels of 4 bytes, so offsets 0 and 8 below are the first pixels of the
    // two stored rows.
    TARGA_FILE file = TrueColor(2, 2, 32);
    file.topFirst = topFirst;
    TGA_IMAGE image;
    ASSERT_EQ(ReadTarga(file, Plain(-1), &image), 0);
    EXPECT_EQ(image.format, 3);
    EXPECT_EQ(image.bitsPerPixel, 32);
    ASSERT_EQ(image.pixels.size(), 16u);
    // The file's first row (pixels 0 and 1) is the bottom row unless marked.
    EXPECT_EQ(image.pixels[0], topFirst ? 0 : 2) << topFirst;
    EXPECT_EQ(image.pixels[8], topFirst ? 2 : 0) << topFirst;
  }
}

TEST(TargaImage, PixelConversionsOfTheReaders) {
  TEST::LOG_CAPTURE log;
  // 24 bits as ARGB8888: one warning, alpha 255 everywhere.
  TGA_IMAGE image;
  ASSERT_EQ(ReadTarga(TrueColor(4, 2, 24), Plain(3), &image), 0);
  ASSERT_EQ(image.pixels.size(), 32u);
  // Alpha is the fourth byte of each pixel, hence offsets 3, 7 and so on up to 31.
  for (size_t i = 3; i < 32; i += 4) EXPECT_EQ(image.pixels[i], 255);
  // Eight pixels were converted, so a count of one shows that the warning is given per image and
  // not per pixel.
  EXPECT_EQ(log.Warnings(), 1);
  EXPECT_TRUE(log.Contains("is 24b(RGB888), convertion asked to 32b(ARGB8888)"));

  // One conversion: entry is a single colour in the byte order of the file, and pixel is the exact
  // output expected for the requested format.
  struct CASE {
    const char* name;
    uint8_t entrySize;
    std::vector<uint8_t> entry;
    int32_t format;
    std::vector<uint8_t> pixel;
  };
  // Values are stored low byte first. In the RGB565 case 0x03E0 is green 31 of 31; six bits make
  // it 62, and 62 << 5 is 0x07C0, stored as C0 07. White of 16 bits gives 248 because 31 is
  // shifted up by three and the low bits stay zero. For ARGB4444 the bytes 10 20 30 keep their
  // high halves 1, 2 and 3, and alpha F completes 0xF321, stored as 21 F3.
  const CASE cases[] = {
      {"16-bit white as ARGB8888", 16, {0xFF, 0xFF}, 3, {248, 248, 248, 255}},
      {"16-bit as RGB565 doubles green", 16, {0xE0, 0x03}, 0, {0xC0, 0x07}},
      {"16-bit as ARGB4444", 16, {0x1F, 0x80}, 2, {0x0F, 0xF0}},
      {"32-bit alpha 128 sets the ARGB1555 bit", 32, {0, 0, 0, 128}, 1, {0x00, 0x80}},
      {"32-bit alpha 127 leaves it clear", 32, {0, 0, 0, 127}, 1, {0x00, 0x00}},
      {"32-bit as RGB888 keeps three bytes", 32, {1, 2, 3, 4}, 7, {1, 2, 3}},
      {"24-bit as RGB565", 24, {0xFF, 0xFF, 0xFF}, 0, {0xFF, 0xFF}},
      {"24-bit as ARGB4444 is opaque", 24, {0x10, 0x20, 0x30}, 2, {0x21, 0xF3}},
  };
  for (const CASE& c : cases) {
    TARGA_FILE file;
    // A colour-mapped image of one pixel and one entry sends the entry itself through the
    // conversion. As Plain turns palettising off, the result is the converted colour alone,
    // without index or palette.
    file.imageType = 1;
    file.width = 1;
    file.height = 1;
    file.pixelDepth = 8;
    file.mapLength = 1;
    file.mapEntrySize = c.entrySize;
    file.map = c.entry;
    file.pixels = {0};
    TGA_IMAGE mapped;
    ASSERT_EQ(ReadTarga(file, Plain(c.format), &mapped), 0) << c.name;
    EXPECT_EQ(mapped.pixels, c.pixel) << c.name;
  }
}

TEST(TargaImage, FewColoursBecomePalettes) {
  TEST::LOG_CAPTURE log;
  // Four colours in 4 x 2 pixels of 24 bits: 4-bit indices and 16 entries.
  TARGA_FILE file = TrueColor(4, 2, 24);
  // Dividing by 3 gives the pixel number, so the three bytes of a pixel are equal and the greys
  // run 0, 60, 120, 180, then repeat in the second row.
  for (size_t i = 0; i < file.pixels.size(); ++i) file.pixels[i] = uint8_t((i / 3) % 4 * 60);
  // The default request differs from Plain in that palettising is left on, which the rest of this
  // test depends on.
  TGA_REQUEST request;
  TGA_IMAGE image;
  ASSERT_EQ(ReadTarga(file, request, &image), 0);
  EXPECT_EQ(image.format, 11);
  EXPECT_EQ(image.bitsPerPixel, 4);
  // 8 pixels at half a byte take 4 bytes, and 16 entries of 4 bytes follow them as 64. The palette
  // thus starts right behind the indices, at offset 4.
  ASSERT_EQ(image.pixels.size(), 4u + 64u);
  // After the flip the first row holds the file's pixels 4..7: colours 0..3.
  EXPECT_EQ(image.pixels[0], 0x10);
  // The left pixel of a pair sits in the low half of the byte: colours 2 and 3 give 0x32, just as
  // 0 and 1 give 0x10.
  EXPECT_EQ(image.pixels[1], 0x32);
  // Entry 1: grey 60, alpha 128 (opaque on the palette's scale).
  EXPECT_EQ(image.pixels[4 + 4], 60);
  EXPECT_EQ(image.pixels[4 + 7], 128);

  // An odd width cannot share bytes between rows: one index a byte.
  TARGA_FILE odd = TrueColor(3, 1, 24);
  // With a single colour the count would fit a 4-bit palette easily, so the 8-bit result can come
  // only from the width of 3.
  for (uint8_t& byte : odd.pixels) byte = 7;
  ASSERT_EQ(ReadTarga(odd, request, &image), 0);
  EXPECT_EQ(image.format, 5);
  // Three one-byte indices, then 256 entries of 4 bytes.
  EXPECT_EQ(image.pixels.size(), 3u + 1024u);

  // A colour map kept as it is, with fewer entries than its palette holds.
  TARGA_FILE mapped;
  mapped.imageType = 1;
  mapped.width = 2;
  mapped.height = 1;
  mapped.pixelDepth = 8;
  mapped.mapLength = 3;
  mapped.mapEntrySize = 24;
  mapped.map = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  mapped.pixels = {2, 1};
  // Emptying the log makes sure that the message searched for below comes from this read and not
  // from the two before it.
  log.Clear();
  ASSERT_EQ(ReadTarga(mapped, request, &image), 0);
  EXPECT_EQ(image.format, 11);
  // Index 2 is the left pixel and takes the low half, index 1 the high half, which gives 0x12.
  EXPECT_EQ(image.pixels[0], 0x12);
  EXPECT_TRUE(log.Contains("Texture test.tga contains only 3 colors, 13 colors unused !!"));

  // 20 colours of 32 bits asked as 4-bit palettes: refused.
  TARGA_FILE many = TrueColor(20, 1, 32);
  // Naming format 11 fixes the limit at 16 colours. The 20 pixels all differ, so the reader has to
  // refuse with code 4 rather than choose a larger palette.
  request.format = 11;
  log.Clear();
  EXPECT_EQ(ReadTarga(many, request, &image), 4);
  EXPECT_TRUE(log.Contains("Texture test.tga contains 20 colors, convertion asked to Paletized 4b (16 colors(32b)) "
                           "!! Texture ignored..."));
}

TEST(TargaImage, CodesOfRefusedAndDamagedFiles) {
  TEST::LOG_CAPTURE log;
  // Builds a 1 x 1 mapped image whose map has as many bytes as its length promises. A refusal is
  // therefore due to the number of entries or to the index, not to lacking bytes.
  auto mapped = [](uint16_t mapLength, uint8_t index) {
    TARGA_FILE file;
    file.imageType = 1;
    file.width = 1;
    file.height = 1;
    file.pixelDepth = 8;
    file.mapLength = mapLength;
    file.mapEntrySize = 32;
    file.map.assign(size_t(mapLength) * 4, 9);
    file.pixels = {index};
    return file;
  };
  TARGA_FILE depth15 = TrueColor(2, 2, 16);
  // Only the depth field is changed after the pixels were made for 16 bits, so the file has enough
  // bytes and the depth itself is what gets refused.
  depth15.pixelDepth = 15;
  TARGA_FILE cut = TrueColor(4, 4, 32);
  cut.pixels.resize(cut.pixels.size() - 1);
  TARGA_FILE type3 = TrueColor(2, 2, 32);
  type3.imageType = 3;
  TARGA_FILE small = TrueColor(40, 100, 32);
  TARGA_FILE negative = TrueColor(2, 2, 32);
  // The pixels stay those of a 2 x 2 image; the negative value stands in the header alone.
  negative.width = -2;
  TGA_REQUEST minimum = Plain(-1);
  minimum.minimumSize = true;
  TGA_REQUEST bump = Plain(-1);
  bump.bumpMap = true;
  struct CASE {
    const char* name;
    TARGA_FILE file;
    TGA_REQUEST request;
    int32_t code;
    const char* warning;
  };
  // The same file can give different codes, as the request takes part in the choice. The 40 x 100
  // image answers 7 with the minimum size, 3 as a bump map and 0 otherwise, and type 3 moves from
  // 4 to 5 for a bump map. A map of 257 entries is one more than a byte index can name, and in a
  // map of 2 entries the valid indices are 0 and 1.
  const CASE cases[] = {
      {"depth 15", depth15, Plain(-1), 4, nullptr},
      {"pixels cut short", cut, Plain(-1), 4, "is cut short"},
      {"image type 3", type3, Plain(-1), 4, "type 3 is not read"},
      {"bump map of image type 3", type3, bump, 5, nullptr},
      {"40 x 100 with the minimum size", small, minimum, 7, nullptr},
      {"40 x 100 without it", small, Plain(-1), 0, nullptr},
      {"bump map of 40 x 100", small, bump, 3, nullptr},
      {"negative width", negative, Plain(-1), 4, "is not read"},
      {"colour map of 257 entries", mapped(257, 0), Plain(-1), 5, nullptr},
      {"bump map with 257 entries", mapped(257, 0), bump, 5, nullptr},
      {"index beyond the map", mapped(2, 2), Plain(-1), 4, "names colour 2 of a map of 2"},
      {"format 4 asked", TrueColor(2, 2, 32), Plain(4), 4, "cannot be given in format 4"},
  };
  for (const CASE& c : cases) {
    log.Clear();
    TGA_IMAGE image;
    EXPECT_EQ(ReadTarga(c.file, c.request, &image), c.code) << c.name;
    if (c.code != 0) {
      // A refused read must leave no partly filled pixels behind, since a caller could otherwise
      // take them for an image.
      EXPECT_TRUE(image.pixels.empty()) << c.name;
    }
    if (c.warning != nullptr) {
      EXPECT_TRUE(log.Contains(c.warning)) << c.name;
    }
  }
  // A header alone, or less.
  const std::vector<uint8_t> header = TrueColor(1, 1, 32).Build();
  TGA_IMAGE image;
  // A Targa header has 18 bytes. A size of 17 cuts into it and 18 ends just before the first
  // pixel, although the buffer itself goes on; the reader has to respect the size it is given.
  EXPECT_EQ(KCORE::ReadTgaImage(header.data(), 17, Plain(-1), &image), 4);
  EXPECT_EQ(KCORE::ReadTgaImage(header.data(), 18, Plain(-1), &image), 4);
}

TEST(TargaImage, ConvertedRowsReportTheirProgress) {
  // The progress callback is a lambda without captures, so it can reach the list only because the
  // list is static. Being static, it outlives one run of the test and has to be cleared first.
  static std::vector<int32_t> rows;
  rows.clear();
  // Format 0 differs from the 32 bits of the file, so each row really goes through a conversion.
  TGA_REQUEST request = Plain(0);
  request.progress = [](int32_t row, int32_t count, const char* text) {
    EXPECT_STREQ(text, "EXPORTING TEXTURE");
    EXPECT_EQ(count, 3);
    rows.push_back(row);
  };
  TGA_IMAGE image;
  ASSERT_EQ(ReadTarga(TrueColor(2, 3, 32), request, &image), 0);
  EXPECT_EQ(rows, (std::vector<int32_t>{0, 1, 2}));
}

// ---- the loaders of the texture resource ----

class TextureLoader : public ::testing::Test {
 protected:
  // The resource here is a plain member without a handle, and such a resource does not delete its
  // textures, so the test must take the last one and delete it. After a failed load the pointer
  // can be null, which delete accepts. The flush comes last so that it also covers anything the
  // delete has queued.
  void TearDown() override {
    delete m_resource.TakeMainTexture();
    KCORE::TEXTURE_DX::FlushAllDeferredReleases();
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    return m_folder.Write(name, AsText(bytes));
  }
  TEST::TEMP_DIR m_folder;
  TEXTURE_NEW m_resource;
};

TEST_F(TextureLoader, TargaFilesLoadIntoANewMainTextureReadyForTheDevice) {
  TEST::LOG_CAPTURE log;
  // 289 colours: no palette holds them.
  const std::string path = Write("a.tga", TrueColor(17, 17, 32).Build());
  int32_t format = -1;
  // The fifth argument is true here, and it comes back below as the mipmapped flag of the texture.
  ASSERT_EQ(m_resource.LoadImageFile(path.c_str(), &format, nullptr, 1, true, false, false), 0);
  EXPECT_EQ(format, 3);
  EXPECT_EQ(m_resource.GetWidth(), 17);
  EXPECT_EQ(m_resource.GetFormat(), 3);
  EXPECT_EQ(m_resource.GetDataSize(), 17 * 17 * 4);
  EXPECT_EQ(m_resource.GetMainTexture()->GetFlags(), KCORE::TEXTURE_FLAG_MIPMAPPED);
  EXPECT_TRUE(m_resource.GetMainTexture()->IsListed());

  // Few colours read as a palette reach the device as their colours.
  TARGA_FILE two = TrueColor(2, 2, 24);
  // The file stores its bottom row first, so the pixels 40, 50, 60 listed last become the first
  // row in memory.
  two.pixels = {10, 20, 30, 10, 20, 30, 40, 50, 60, 40, 50, 60};
  const std::string palettised = Write("b.tga", two.Build());
  // The first load wrote 3 into this variable. Setting it back to -1 leaves the choice to the
  // reader again.
  format = -1;
  ASSERT_EQ(m_resource.LoadImageFile(palettised.c_str(), &format, nullptr, 1, false, false, false), 0);
  // The two formats differ on purpose: the variable reports what the reader produced, a 4-bit
  // palette, while the resource holds the ARGB8888 pixels made from it.
  EXPECT_EQ(format, 11);
  EXPECT_EQ(m_resource.GetFormat(), 3);
  ASSERT_EQ(m_resource.GetDataSize(), 16);
  const uint8_t* pixels = m_resource.GetPixels();
  // The alpha is 255 here, whereas opaque entries of a palette hold 128, so the expansion also has
  // to rescale alpha.
  EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 8), (std::vector<uint8_t>{40, 50, 60, 255, 40, 50, 60, 255}));
  EXPECT_EQ(log.Failures(), 0);

  // A missing file: code 1, never a read; the console mode: 5, no texture.
  EXPECT_EQ(m_resource.LoadImageFile(m_folder.File("none.tga").c_str(), &format, nullptr, 1, false, false, false), 1);
  // The failed load does not leave the picture of the previous one in place.
  EXPECT_EQ(m_resource.GetPixels(), nullptr);
  // The path names a file that loaded before, so code 5 is due to mode 2 and not to the file.
  EXPECT_EQ(m_resource.LoadImageFile(path.c_str(), &format, nullptr, 2, false, false, false), 5);
  EXPECT_EQ(m_resource.GetMainTexture(), nullptr);
}

TEST_F(TextureLoader, BumpMapsKeepTheirPixelsAndPrepareThemOnlyInTheLoadingModes) {
  const std::string path = Write("bump.tga", TrueColor(4, 4, 24).Build());
  int32_t format = TEXTURE_NEW::BUMP_MAP_FORMAT;
  ASSERT_EQ(m_resource.LoadBumpMapFile(path.c_str(), &format, nullptr, 1, false), 0);
  EXPECT_EQ(m_resource.GetFormat(), 18);
  EXPECT_EQ(m_resource.GetMainTexture()->GetPixelFormat(), 18);
  format = TEXTURE_NEW::BUMP_MAP_FORMAT;
  // Mode 3 returns 6 and still fills the texture: 4 x 4 pixels of 3 bytes in format 7. Code 6
  // therefore does not mean that the resource is empty.
  EXPECT_EQ(m_resource.LoadBumpMapFile(path.c_str(), &format, nullptr, 3, false), 6);
  EXPECT_EQ(m_resource.GetFormat(), 7) << "filled, not prepared";
  EXPECT_EQ(m_resource.GetDataSize(), 48);
  const std::string odd = Write("odd.tga", TrueColor(3, 4, 24).Build());
  EXPECT_EQ(m_resource.LoadBumpMapFile(odd.c_str(), &format, nullptr, 1, false), 3);
}

TEST_F(TextureLoader, DdsFilesGiveLevelsAndCubeFaces) {
  TEST::LOG_CAPTURE log;
  // One DDS file with its expected outcome. The members level0, chain and flags count only when
  // code is 0.
  struct CASE {
    const char* name;
    std::vector<uint8_t> file;
    bool minimumSize;
    int32_t code;
    uint32_t level0;
    size_t chain;
    uint32_t flags;
  };
  // DXT1 takes half a byte a pixel, so 256 x 256 needs 32768 bytes and the 128 x 128 level 8192.
  // The file cut short promises both levels but has bytes for the first alone.
  const CASE cases[] = {
      {"DXT1 256 x 256, two levels", TEST::DdsFile(256, 256, 2, "DXT1", 32768 + 8192), false, 0, 32768, 2, 1},
      {"one level", TEST::DdsFile(256, 256, 1, "DXT1", 32768), false, 0, 32768, 1, 0},
      {"code 0 is ARGB8888", TEST::DdsFile(8, 4, 1, nullptr, 128), false, 0, 128, 1, 0},
      {"under 64 with the minimum size", TEST::DdsFile(32, 32, 1, nullptr, 4096), true, 7, 0, 0, 0},
      {"cut short", TEST::DdsFile(256, 256, 2, "DXT1", 32768), false, 4, 0, 0, 0},
  };
  for (const CASE& c : cases) {
    const std::string base = m_folder.File("t");
    Write("t.dds", c.file);
    ASSERT_EQ(m_resource.LoadDDS(base.c_str(), 1, c.minimumSize, false), c.code) << c.name;
    if (c.code != 0) continue;
    const KCORE::TEXTURE_DX* texture = m_resource.GetMainTexture();
    EXPECT_EQ(texture->GetDataSize(), c.level0) << c.name;
    EXPECT_EQ(texture->GetMipChain().size(), c.chain) << c.name;
    EXPECT_EQ(texture->GetFlags(), c.flags) << c.name;
    // A DDS texture reports 0 bits per pixel even when its pixels are plain ARGB8888.
    // LoadFileChoosesTheLoader relies on this to tell which loader ran.
    EXPECT_EQ(texture->GetBitsPerPixel(), 0) << c.name;
    if (c.chain == 2) {
      // Level 0 is kept apart from the chain, so slot 0 of the chain is the second level of the
      // file.
      EXPECT_EQ(texture->GetMipChain()[0].size(), 8192u);
    }
  }
  EXPECT_TRUE(log.Contains("damaged or truncated DDS"));
  EXPECT_EQ(m_resource.LoadDDS(m_folder.File("none").c_str(), 1, false, false), 1);
  // At this point t.dds is the truncated file of the last case. The answer is 5 and not 4, so the
  // mode decides before the damage does.
  EXPECT_EQ(m_resource.LoadDDS(m_folder.File("t").c_str(), 2, false, false), 5);

  // Six faces of 8 x 8 DXT1 with two levels (32 and 8 bytes each).
  const char* faces[] = {"_XP", "_XN", "_YP", "_YN", "_ZP", "_ZN"};
  // Each face is filled with its own number, 1 to 6, so a byte of the joined texture tells which
  // face it came from.
  for (int i = 0; i < 6; ++i)
    Write(std::string("sky") + faces[i] + ".tga.dds", TEST::DdsFile(8, 8, 2, "DXT1", 40, uint8_t(i + 1)));
  // The base name sky.tga is not a file itself: the loader puts the face suffix before the
  // extension and adds .dds, as in sky_XP.tga.dds.
  ASSERT_EQ(m_resource.LoadDDS(m_folder.File("sky.tga").c_str(), 1, false, true), 0);
  const KCORE::TEXTURE_DX* cube = m_resource.GetMainTexture();
  EXPECT_EQ(cube->GetDataSize(), 6u * 32u);
  // Each face has 32 bytes at level 0, so offset 32 is the first byte of the second face, _XN,
  // filled with 2.
  EXPECT_EQ(cube->GetPixels()[32], 2) << "faces one after another";
  ASSERT_EQ(cube->GetMipChain().size(), 2u);
  EXPECT_EQ(cube->GetMipChain()[0].size(), 6u * 8u);
  EXPECT_EQ(cube->GetFlags(), KCORE::TEXTURE_FLAG_MIPMAPPED | KCORE::TEXTURE_FLAG_CUBE);
  // A missing face fails at once.
  std::filesystem::remove(m_folder.File("sky_YN.tga.dds"));
  EXPECT_EQ(m_resource.LoadDDS(m_folder.File("sky.tga").c_str(), 1, false, true), 1);
}

TEST_F(TextureLoader, Tim2FilesAndTheirMessages) {
  const std::vector<uint8_t> pixels(16 * 16 * 4, 0x40);
  struct CASE {
    const char* name;
    std::vector<uint8_t> file;
    int32_t code;
    const char* message;
  };
  const CASE cases[] = {
      {"32-bit picture", TEST::Tim2File(3, 0, 1, 3, 0, 16, 16, pixels, {}, 0), 0, ""},
      {"two pictures", TEST::Tim2File(3, 0, 2, 3, 0, 16, 16, pixels, {}, 0), 5,
       "\nMultilayer(2) TIM2 file are not supported"},
      {"24 pixels wide", TEST::Tim2File(3, 0, 1, 3, 0, 24, 16, std::vector<uint8_t>(24 * 16 * 4), {}, 0), 3, ""},
  };
  for (const CASE& c : cases) {
    const std::string path = Write("t.tm2", c.file);
    // Declared inside the loop, so each comparison sees the text of its own load alone.
    std::string errors;
    int32_t format = -1;
    EXPECT_EQ(m_resource.LoadTim2(path.c_str(), &format, 1, true, &errors), c.code) << c.name;
    EXPECT_EQ(errors, c.message) << c.name;
    if (c.code == 0) {
      EXPECT_EQ(format, 3);
      EXPECT_EQ(m_resource.GetDataSize(), 1024);
      EXPECT_EQ(m_resource.GetMainTexture()->GetFlags(), KCORE::TEXTURE_FLAG_MIPMAPPED);
    }
  }
  // Both output pointers may be null, at least when the file cannot be found.
  EXPECT_EQ(m_resource.LoadTim2(m_folder.File("none.tm2").c_str(), nullptr, 1, false, nullptr), 1);
}

TEST_F(TextureLoader, LoadFileChoosesTheLoader) {
  Write("pic.tga", TrueColor(4, 4, 32).Build());
  Write("pic.dds", TEST::DdsFile(4, 4, 1, nullptr, 64));
  // The name is a variable and not a literal because LoadFile may rewrite it, as the console mode
  // below does.
  std::string name = m_folder.File("pic.tga");
  int32_t format = -1;
  EXPECT_EQ(m_resource.LoadFile(name, &format, nullptr, 1, false, false, false, false, nullptr), 0);
  EXPECT_EQ(m_resource.GetFormat(), 3);
  std::string base = m_folder.File("pic");
  EXPECT_EQ(m_resource.LoadFile(base, &format, nullptr, 4, false, false, false, false, nullptr), 0);
  EXPECT_EQ(m_resource.GetMainTexture()->GetBitsPerPixel(), 0) << "the DDS loader";
  // The path is the same as in the first load; the requested format alone sends it to the bump map
  // loader, which gives 18 instead of 3.
  format = TEXTURE_NEW::BUMP_MAP_FORMAT;
  EXPECT_EQ(m_resource.LoadFile(name, &format, nullptr, 1, false, false, false, false, nullptr), 0);
  EXPECT_EQ(m_resource.GetFormat(), 18);

  // The console mode: the extension upper-cased, a ".TM2" sibling taken.
  Write("pic.TM2", TEST::Tim2File(3, 0, 1, 3, 0, 16, 16, std::vector<uint8_t>(1024), {}, 0));
  EXPECT_EQ(m_resource.LoadFile(name, &format, nullptr, 2, false, false, false, false, nullptr), 5);
  // The caller gets the replaced name back even though the load itself answered 5.
  EXPECT_EQ(name, m_folder.File("pic.TM2"));
  std::string bare = m_folder.File("noextension");
  EXPECT_EQ(m_resource.LoadFile(bare, &format, nullptr, 2, false, false, false, false, nullptr), 1);
}

TEST_F(TextureLoader, SourcesOfATextureAreReported) {
  Write("s.tga", TrueColor(8, 8, 32).Build());
  struct SEEN {
    std::vector<std::string> names;
    // Starts as true, so the false expected below must have been written by the callback.
    bool flag = true;
  } seen;
  // The lambda captures nothing and reaches the test's data through the user pointer, which must
  // be the address of a SEEN.
  auto note = [](const char* name, bool flag, bool trueColor, void* user) {
    auto* s = static_cast<SEEN*>(user);
    s->names.emplace_back(name);
    s->flag = flag;
    EXPECT_TRUE(trueColor);
  };
  const std::string source = m_folder.File("s.tga");
  EXPECT_EQ(TEXTURE_NEW::EnumerateTextureSources(source, true, false, note, &seen), source + ".dds");
  EXPECT_FALSE(seen.flag) << "8 x 8 is small";
  EXPECT_EQ(TEXTURE_NEW::EnumerateTextureSources(source, true, true, note, &seen), "") << "no faces";
  // One name after two calls: the cube enumeration, which found no faces, reported nothing to the
  // callback.
  EXPECT_EQ(seen.names.size(), 1u);
}

}  // namespace
}  // namespace VYN::KSERV
