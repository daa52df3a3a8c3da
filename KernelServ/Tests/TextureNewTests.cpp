// The texture resource: "TEXTURE" chunks of every version, records checked
// against the chunk's bytes, the loading modes of PollLoad and the device
// format check.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelServ/Sources/Texture/TextureNew.h"
#include "KernelServ/Tests/ServTestSupport.h"
#include "TestKit/Sources/ObjectData.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::KSERV {
namespace {

// A texture record: marker 0, header, pixels of the given fill, and from
// version 4 the level count and levels of data size / 4^k bytes.
std::vector<uint8_t> Record(int32_t version, int32_t width, int32_t height, int32_t format, int32_t bits,
                            uint8_t fill, int32_t levels = 0) {
  // For example 8 x 4 at 32 bits gives 128 bytes, and 2 x 2 at 16 bits gives 8.
  const int32_t size = width * height * bits / 8;
  TEST::BYTES bytes;
  // The record stores the bits before the format, the reverse of the order of the parameters. The
  // seven integers make a header of 28 bytes.
  bytes.Int(0).Int(width).Int(height).Int(bits).Int(format).Int(1).Int(size);
  bytes.Raw(std::vector<uint8_t>(size_t(size), fill));
  if (version >= 4) {
    bytes.Int(levels);
    // Shifting by 2k divides by 4 for each level, as both sides halve: 128 bytes give 32, then 8.
    // Each level is filled with its own number.
    for (int32_t k = 1; k <= levels; ++k) bytes.Raw(std::vector<uint8_t>(size_t(size >> (2 * k)), uint8_t(k)));
  }
  return bytes.Get();
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The texture loading mode is static, shared by all resources of the process. The fixture saves it
// before each test and puts it back afterwards, so a test may change it freely.
class TextureNew : public ::testing::Test {
 protected:
  void SetUp() override {
    TEST::InitClassesOnce();
    m_mode = TEXTURE_NEW::GetTextureLoadingMode();
  }
  void TearDown() override {
    TEXTURE_NEW::SetTextureLoadingMode(m_mode);
    KCORE::TEXTURE_DX::FlushAllDeferredReleases();
  }
  static COM_INSTANCE NewResource() { return COM_INSTANCE(TEXTURE_NEW::GetDescriptor()->CreateInstance()); }
  // The cast is unchecked and is right only for instances made by NewResource. The tests keep the
  // instance in scope for as long as they use the pointer.
  static TEXTURE_NEW* Resource(const COM_INSTANCE& r) { return static_cast<TEXTURE_NEW*>(r.GetCommunicator(0)); }
  // Feeds a chunk body straight to the reader, without a chunk header, which is why the version is
  // passed separately. The cast removes const only to fit the stream's constructor; the stream is
  // used for reading.
  static bool ReadBody(TEXTURE_NEW* resource, const std::vector<uint8_t>& body, int32_t version) {
    KCORE::MEM_STREAM stream(const_cast<uint8_t*>(body.data()), int32_t(body.size()));
    return resource->ReadTextureChunk(stream, version);
  }
  int32_t m_mode = 0;
};

TEST_F(TextureNew, ChunksOfEveryVersionGiveTheMainAndTheFlaggedSecondTexture) {
  struct CASE {
    int32_t version;
    uint8_t secondByte;
    bool second;
  };
  // The byte behind the main record announces a second texture only when it is exactly 1. The
  // values 2 and 0xFF would pass a test for non-zero, and they must not.
  for (const CASE c : {CASE{1, 0, false}, CASE{2, 1, true}, CASE{3, 2, false}, CASE{4, 1, true},
                       CASE{5, 0xFF, false}, CASE{5, 1, true}}) {
    COM_INSTANCE r = NewResource();
    std::vector<uint8_t> body = Concat({Record(c.version, 8, 4, 3, 32, 0x5A, 2), TEST::BYTES().Byte(c.secondByte)});
    // The second record is written as version 0, so it has no level count, even inside chunks of
    // version 4 and 5 where the main record has one.
    if (c.secondByte == 1) body = Concat({body, Record(0, 2, 2, 0, 16, 0x11)});
    const std::vector<uint8_t> chunk = TEST::OBJECT_DATA().Chunk("TEXTURE", c.version, body);
    ASSERT_TRUE(r.GetHandle()->ReadChunksReportMissing(chunk.data(), int32_t(chunk.size()))) << c.version;
    TEXTURE_NEW* resource = Resource(r);
    ASSERT_NE(resource->GetMainTexture(), nullptr) << c.version;
    EXPECT_EQ(resource->GetMainTexture()->GetVersion(), c.version);
    EXPECT_EQ(resource->GetWidth(), 8);
    EXPECT_EQ(resource->GetHeight(), 4);
    EXPECT_EQ(resource->GetFormat(), 3);
    EXPECT_EQ(resource->GetBitsPerPixel(), 32);
    ASSERT_EQ(resource->GetDataSize(), 128);
    // Checking the last of the 128 bytes shows that the pixel block was read to its end.
    EXPECT_EQ(resource->GetPixels()[127], 0x5A);
    // Only from version 4 does the record carry levels (32 and 8 bytes).
    const auto& chain = resource->GetMainTexture()->GetMipChain();
    if (c.version >= 4) {
      ASSERT_EQ(chain.size(), 2u);
      EXPECT_EQ(chain[0].size(), 32u);
      EXPECT_EQ(chain[1].size(), 8u);
    } else {
      EXPECT_TRUE(chain.empty());
    }
    EXPECT_EQ(resource->GetSecondTexture() != nullptr, c.second) << c.version << " " << int(c.secondByte);
    if (c.second) {
      EXPECT_EQ(resource->GetSecondTexture()->GetDataSize(), 8u);
    }
  }
}

TEST_F(TextureNew, SixteenLevelsEndInEmptyOnes) {
  // 64 bytes quarter to 16, 4 and 1; the other thirteen levels are empty.
  const std::vector<uint8_t> body = Concat({Record(3, 4, 4, 3, 32, 0x22), TEST::BYTES().Int(16).Get(),
                                            std::vector<uint8_t>(16 + 4 + 1, 7), TEST::BYTES().Byte(0).Get()});
  // The body above is put together by hand because Record would shift by 32 bits at level 16,
  // which is undefined for a 32-bit integer.
  COM_INSTANCE r = NewResource();
  TEXTURE_NEW* resource = Resource(r);
  ASSERT_TRUE(ReadBody(resource, body, 4));
  const auto& chain = resource->GetMainTexture()->GetMipChain();
  // Empty levels still count: the chain keeps all 16 places although only the first three hold
  // bytes.
  ASSERT_EQ(chain.size(), 16u);
  EXPECT_EQ(chain[2].size(), 1u);
  EXPECT_TRUE(chain[15].empty());
}

TEST_F(TextureNew, RecordsThatPassTheirBytesAreRefusedAndChangeNothing) {
  TEST::LOG_CAPTURE log;
  COM_INSTANCE r = NewResource();
  TEXTURE_NEW* resource = Resource(r);
  ASSERT_TRUE(ReadBody(resource, Concat({Record(4, 4, 4, 3, 32, 0x33, 1), TEST::BYTES().Byte(0)}), 4));
  // The address is kept as well as the contents, so replacing the texture by an equal one would
  // also be noticed.
  const KCORE::TEXTURE_DX* before = resource->GetMainTexture();
  // The fill 0x44 differs from the 0x33 already loaded, so pixels taken from a refused record
  // would show.
  const std::vector<uint8_t> good = Record(4, 4, 4, 3, 32, 0x44, 1);
  std::vector<uint8_t> cut = good;
  cut.resize(good.size() - 1);  // the last level one byte short
  // Each body breaks a different rule of the reader. In the last two the main record is complete,
  // yet the old texture has to stay, so the reader may replace it only after the whole chunk has
  // been accepted. The sizes -1 and 1000 and the level count 0x7FFFFFFF have to be judged before
  // memory is taken or bytes are read for them.
  const std::vector<std::vector<uint8_t>> bad = {
      {},                                                                 // no marker
      TEST::BYTES().Int(0).Int(4).Int(4).Get(),                           // header cut short
      TEST::BYTES().Int(0).Int(4).Int(4).Int(32).Int(3).Int(0).Int(-1).Get(),      // negative size
      TEST::BYTES().Int(0).Int(4).Int(4).Int(32).Int(3).Int(0).Int(1000).Get(),    // pixels beyond the bytes
      TEST::BYTES().Int(0).Int(-4).Int(4).Int(32).Int(3).Int(0).Int(0).Get(),      // negative width
      Concat({Record(3, 4, 4, 3, 32, 0), TEST::BYTES().Int(0x7FFFFFFF).Get()}),    // level count out of range
      Concat({cut, TEST::BYTES().Byte(0)}),                               // a level beyond the bytes
      good,                                                               // no second-texture byte
      Concat({good, TEST::BYTES().Byte(1).Int(0).Int(2).Get()}),          // second record cut short
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    EXPECT_FALSE(ReadBody(resource, bad[i], 4)) << i;
    EXPECT_EQ(resource->GetMainTexture(), before) << i;
    EXPECT_EQ(resource->GetPixels()[0], 0x33) << i;
  }
  EXPECT_GE(log.Warnings(), int(bad.size()));
  // A marker other than 0 is a texture without record, not a failure.
  EXPECT_TRUE(ReadBody(resource, TEST::BYTES().Int(1).Byte(0), 2));
  // Unlike a refusal, this accepted body does replace the texture: the 64 bytes loaded before are
  // gone.
  EXPECT_EQ(resource->GetDataSize(), 0);
}

TEST_F(TextureNew, PollLoadAnswersByModeAndCreatesTheDeferredSurfaceOnceFetched) {
  TEST::RENDER_TEST_CONTEXT context;
  ASSERT_TRUE(context.IsOpen());
  for (int32_t mode : {0, 2}) {
    TEXTURE_NEW::SetTextureLoadingMode(mode);
    // With no texture read, polling reports that nothing is ready, both in mode 0 and in the
    // deferred mode 2.
    TEXTURE_NEW empty;
    EXPECT_FALSE(empty.PollLoad()) << mode;
  }
  // Modes 1 and 9 have the device texture as soon as InstanciateReferences returns. In mode 2 it
  // is created later, so the test has to poll for it.
  for (int32_t mode : {1, 9, 2}) {
    TEXTURE_NEW::SetTextureLoadingMode(mode);
    COM_INSTANCE r = NewResource();
    TEXTURE_NEW* resource = Resource(r);
    ASSERT_TRUE(ReadBody(resource, Concat({Record(5, 8, 8, 3, 32, 0x20, 0), TEST::BYTES().Byte(0)}), 5));
    resource->InstanciateReferences(3);
    if (mode != 2) {
      EXPECT_NE(resource->GetMainTexture()->GetDeviceTexture(), nullptr) << mode;
      EXPECT_TRUE(resource->PollLoad()) << mode;
    } else {
      EXPECT_EQ(resource->GetMainTexture()->GetDeviceTexture(), nullptr);
      bool done = resource->PollLoad();
      // Bounds the wait at 20000 rounds of at least one millisecond, so a load that does not
      // finish fails the test instead of hanging it.
      for (int i = 0; i < 20000 && !done; ++i) {
        // After a poll that answered false there must be no surface yet; it appears with the poll
        // that answers true.
        EXPECT_EQ(resource->GetMainTexture()->GetDeviceTexture(), nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        done = resource->PollLoad();
      }
      EXPECT_TRUE(done);
      EXPECT_NE(resource->GetMainTexture()->GetDeviceTexture(), nullptr);
    }
    resource->ReleaseReferences();
    // Releasing the references drops the device texture but keeps the pixels in memory.
    EXPECT_EQ(resource->GetMainTexture()->GetDeviceTexture(), nullptr);
    EXPECT_NE(resource->GetPixels(), nullptr);
  }
}

TEST_F(TextureNew, TheDeviceFormatCheckConvertsWhatItKnowsAndClearsTheFlag) {
  TEST::LOG_CAPTURE log;
  // Format 5: 4 indices, then 256 colours; index 2 names 0x11223344.
  auto* palettised = new uint8_t[4 + 1024]();
  // The second pixel uses entry 2, and the other three keep index 0 from the zero-filled array.
  palettised[1] = 2;
  // Entry 2 starts at 4 + 2 * 4 = 12, behind the four indices, and is written low byte first.
  palettised[4 + 8] = 0x44, palettised[4 + 9] = 0x33, palettised[4 + 10] = 0x22, palettised[4 + 11] = 0x11;
  KCORE::TEXTURE_DX indexed(false);
  indexed.SetPixels(palettised, 4 + 1024, 2, 2, 5, 8);
  indexed.SetPendingFormatCheck(true);
  indexed.ConvertToDeviceFormat();
  EXPECT_FALSE(indexed.HasPendingFormatCheck());
  EXPECT_EQ(indexed.GetPixelFormat(), 3);
  EXPECT_EQ(indexed.GetBitsPerPixel(), 32);
  // 2 x 2 pixels of 4 bytes: the indices and the 1024 bytes of palette are replaced by the colours
  // themselves.
  ASSERT_EQ(indexed.GetDataSize(), 16u);
  EXPECT_EQ(log.Warnings(), 0);

  // A native format and one the conversion lacks keep their pixels.
  for (int32_t format : {3, 12}) {
    KCORE::TEXTURE_DX texture(false);
    auto* pixels = new uint8_t[16]();
    texture.SetPixels(pixels, 16, 2, 2, format, 32);
    texture.SetPendingFormatCheck(true);
    texture.ConvertToDeviceFormat();
    EXPECT_FALSE(texture.HasPendingFormatCheck());
    // The same address, not merely equal bytes: nothing was converted or copied.
    EXPECT_EQ(texture.GetPixels(), pixels);
    EXPECT_EQ(texture.GetPixelFormat(), format);
  }
  // One warning over both rounds, so one of the two formats passes silently. The flag is cleared
  // in either case, which keeps the check from being repeated.
  EXPECT_EQ(log.Warnings(), 1);
}

TEST_F(TextureNew, SetFromRowsCopiesTheRowsInOrderAndRefusesWhatItCannotSize) {
  COM_INSTANCE r = NewResource();
  TEXTURE_NEW* resource = Resource(r);
  // Rows given out of memory order: the copy follows the pointers.
  const std::vector<uint8_t> first = {1, 2, 3, 4, 5, 6}, second = {7, 8, 9, 10, 11, 12};
  // The second array comes first, so a copy that ran on from one row through adjacent memory would
  // give a different result.
  const uint8_t* rows[] = {second.data(), first.data()};
  ASSERT_TRUE(resource->SetFromRows(rows, 2, 2, 7, true));
  EXPECT_EQ(resource->GetDataSize(), 12);
  EXPECT_EQ(resource->GetBitsPerPixel(), 24);
  EXPECT_EQ(resource->GetMainTexture()->GetFlags() & 1u, 1u);
  EXPECT_EQ(std::vector<uint8_t>(resource->GetPixels(), resource->GetPixels() + 12),
            (std::vector<uint8_t>{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));
  // Format 11 packs two pixels a byte: 4 pixels, 2 bytes a row.
  ASSERT_TRUE(resource->SetFromRows(rows, 4, 1, 11, false));
  // Half a byte a pixel makes 2 bytes for the row of 4, so the other four bytes of the source row
  // are left out.
  EXPECT_EQ(resource->GetDataSize(), 2);
  EXPECT_EQ(resource->GetMainTexture()->GetFlags() & 1u, 0u);
  const KCORE::TEXTURE_DX* kept = resource->GetMainTexture();
  // The first row has 6 bytes, while 2 pixels of format 3 need 8. The null pointer in the second
  // place must therefore be found before any row is copied.
  const uint8_t* missing[] = {first.data(), nullptr};
  EXPECT_FALSE(resource->SetFromRows(rows, 2, 2, 12, false));     // no bits-per-pixel entry
  EXPECT_FALSE(resource->SetFromRows(rows, -2, 2, 3, false));     // negative width
  EXPECT_FALSE(resource->SetFromRows(missing, 2, 2, 3, false));   // a row missing
  // The three refusals come before any change: the texture made by the last good call is still the
  // same object.
  EXPECT_EQ(resource->GetMainTexture(), kept);
}

TEST_F(TextureNew, AHandleLessResourceLeavesItsTexturesToTheirTaker) {
  auto* texture = new KCORE::TEXTURE_DX(false);
  {
    // Made directly and not through the descriptor, so it has no handle. Its destructor runs at
    // the closing brace and must leave the texture alone.
    TEXTURE_NEW temporary;
    temporary.SetMainTexture(texture);
    EXPECT_EQ(temporary.GetMainTexture(), texture);
  }
  // Still alive: the caller owns it.
  texture->SetVersion(3);
  EXPECT_EQ(texture->GetVersion(), 3);
  // This is the one delete of the texture. If the temporary had freed it, the calls above would
  // touch freed memory and this would free it twice.
  delete texture;
}

}  // namespace
}  // namespace VYN::KSERV
