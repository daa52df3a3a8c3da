// The stored images of texture resources (class 1002) and their textures:
// written by the databank writer from a resource read from a "TEXTURE"
// chunk, bound again and given to the device; hand-made images whose
// texture, pixels or sizes break the data.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/Texture/TextureNew.h"
#include "TestKit/Sources/ObjectData.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::TEST {
namespace {

using KCORE::TEXTURE_DX;
using KSERV::TEXTURE_NEW;

// The id shared by the writer's image, the database row and the handle look-up; the three must
// agree for a test to find what it stored.
constexpr int32_t TEXTURE_ID = 90;

// Gives each test a databank, the texture class and a render device. A test fills a
// DATABANK_WRITER, passes it to Bind, then looks at the bound object through Resource.
class TextureImageTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    TEXTURE_NEW::GetDescriptor()->Init();
    // The loading mode is static and outlives the fixture, so the old value is kept here and put
    // back in TearDown.
    m_mode = TEXTURE_NEW::GetTextureLoadingMode();
    TEXTURE_NEW::SetTextureLoadingMode(9);
    m_device = std::make_unique<RENDER_TEST_CONTEXT>();
  }
  // The textures leave the device while it is there.
  void TearDown() override {
    UnloadEverything();
    DropClassHandles(TEXTURE_NEW::GetDescriptor());
    // Device textures are released one a presented frame and no frame is presented here, so the
    // queue is emptied by hand before the device goes.
    TEXTURE_DX::FlushAllDeferredReleases();
    m_device.reset();
    TEXTURE_NEW::SetTextureLoadingMode(m_mode);
    DATABANK_TEST::TearDown();
  }
  // Gives null both when the id has no handle and when its instance is missing or of another
  // class, so callers assert on it before use.
  static TEXTURE_NEW* Resource(int32_t objectId) {
    COM_HANDLE* handle = FindHandle(objectId, TEXTURE_NEW::CLASS_ID);
    return handle != nullptr ? dynamic_cast<TEXTURE_NEW*>(handle->GetInstance()) : nullptr;
  }
  // The database row is 16 zero bytes, so the sizes and pixels the tests find come from the
  // databank's image. Asking the bank for its communicator is what binds it; the check is an
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  COM_INSTANCE Bind(const DATABANK_WRITER& writer) {
    m_database->AddObject(TEXTURE_NEW::CLASS_ID, TEXTURE_ID, std::vector<uint8_t>(16, 0));
    COM_INSTANCE bank = Store(writer);
    EXPECT_NE(bank.GetCommunicatorNoArgs(), nullptr);
    return bank;
  }
  int32_t m_mode = 0;
  std::unique_ptr<RENDER_TEST_CONTEXT> m_device;
};

// Counts up from start and wraps at 256, so different starts tell the buffers apart: 8 bytes from
// 200 are 200 to 207.
std::vector<uint8_t> TexturePattern(size_t size, uint8_t start) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(start + i);
  return bytes;
}

TEST_F(TextureImageTest, LayoutsAreRegisteredWithTheirSizes) {
  const KCORE::IMAGE_LAYOUT* resource = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, TEXTURE_NEW::CLASS_ID);
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(resource->GetImageSize(), 28u);
  const KCORE::IMAGE_LAYOUT* texture = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_RENDER_DATA, TEXTURE_DX::IMAGE_KEY);
  // Equality with the address of the static layout also rules out null before the next line
  // dereferences it.
  ASSERT_EQ(texture, &TEXTURE_DX::GetImageLayout());
  EXPECT_EQ(texture->GetImageSize(), 104u);
}

TEST_F(TextureImageTest, AResourceRoundTripsThroughADatabankAndReachesTheDevice) {
  ASSERT_TRUE(m_device->IsOpen());
  // Taken before any texture exists, so the comparison at the end catches one left behind by the
  // live resource or by the databank.
  const size_t liveBefore = TEXTURE_DX::GetLiveCount();
  // Main: 8 x 4 ARGB8888, mipmapped and reducible, two stored levels;
  // second: 2 x 2 RGB565.
  const std::vector<uint8_t> pixels = TexturePattern(128, 1), level1 = TexturePattern(32, 100), level2 = TexturePattern(8, 200);
  const std::vector<uint8_t> secondPixels = TexturePattern(8, 50);
  BYTES body;
  // After the leading 0 come width, height, bits, pixel format, flags and byte count. The levels
  // carry no sizes of their own: 4 x 2 x 4 is 32 bytes and 2 x 1 x 4 is 8.
  body.Int(0).Int(8).Int(4).Int(32).Int(3).Int(5).Int(128).Raw(pixels).Int(2).Raw(level1).Raw(level2);
  // The byte 1 announces a second texture. Its flags are 0, so no level count follows its 8 bytes
  // of pixels.
  body.Byte(1).Int(0).Int(2).Int(2).Int(16).Int(0).Int(0).Int(8).Raw(secondPixels);
  DATABANK_WRITER writer;
  {
    TEXTURE_NEW live;
    std::vector<uint8_t> bytes = body.Get();
    KCORE::MEM_STREAM stream(bytes.data(), int32_t(bytes.size()));
    ASSERT_TRUE(live.ReadTextureChunk(stream, 5));
    ASSERT_GE(writer.AddObject(TEXTURE_NEW::CLASS_ID, TEXTURE_ID, &live), 0);
    // The test frees the live textures itself, after AddObject has gone through them; what is
    // bound later comes from the writer alone.
    delete live.TakeMainTexture();
    delete live.GetSecondTexture();
  }
  COM_INSTANCE bank = Bind(writer);
  EXPECT_EQ(m_failures.Failures(), 0);
  EXPECT_FALSE(Logged("DATA_BANK :")) << "an intact image gives no warning";

  TEXTURE_NEW* resource = Resource(TEXTURE_ID);
  ASSERT_NE(resource, nullptr);
  const TEXTURE_DX* main = resource->GetMainTexture();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(resource->GetWidth(), 8);
  EXPECT_EQ(resource->GetHeight(), 4);
  EXPECT_EQ(resource->GetFormat(), 3);
  EXPECT_EQ(resource->GetBitsPerPixel(), 32);
  EXPECT_EQ(main->GetVersion(), 5);
  // An ASSERT, because the next line reads 128 bytes from the pixel pointer.
  ASSERT_EQ(resource->GetDataSize(), 128);
  EXPECT_EQ(std::vector<uint8_t>(resource->GetPixels(), resource->GetPixels() + 128), pixels);
  ASSERT_EQ(main->GetMipChain().size(), 2u);
  EXPECT_EQ(main->GetMipChain()[0], level1);
  EXPECT_EQ(main->GetMipChain()[1], level2);
  EXPECT_NE(main->GetDeviceTexture(), nullptr) << "activated when bound";
  EXPECT_TRUE(main->IsListed());

  const TEXTURE_DX* second = resource->GetSecondTexture();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetWidth(), 2);
  EXPECT_EQ(second->GetPixelFormat(), 0);
  // Its pixels are in the device's layout once given to it.
  EXPECT_EQ(second->GetDataSize(), 8u);
  EXPECT_NE(second->GetDeviceTexture(), nullptr);

  // The databank's textures go with it.
  UnloadEverything();
  EXPECT_EQ(TEXTURE_DX::GetLiveCount(), liveBefore);
}

// Follows a palettised texture whose pending check makes binding expand it: 4 indices and a
// palette go in, 32-bit texels come out and reach the device. The colours themselves are not
// compared.
TEST_F(TextureImageTest, APalettisedTextureWithItsCheckFlagComesOutAsArgb8888OnTheDevice) {
  ASSERT_TRUE(m_device->IsOpen());
  // 2 x 2 indices, then 256 colours; index 1 names 0x80112233 (red in the
  // low byte, alpha on the scale where 128 is opaque).
  std::vector<uint8_t> pixels(4 + 1024, 0);
  // The first texel takes index 1; the other three stay at index 0.
  pixels[0] = 1;
  // Colour 1 starts at 4 index bytes + 1 x 4 = byte 8, lowest byte first.
  pixels[4 + 4] = 0x33, pixels[4 + 5] = 0x22, pixels[4 + 6] = 0x11, pixels[4 + 7] = 0x80;
  BYTES body;
  body.Int(0).Int(2).Int(2).Int(8).Int(5).Int(0).Int(int32_t(pixels.size())).Raw(pixels).Byte(0);
  DATABANK_WRITER writer;
  {
    TEXTURE_NEW live;
    std::vector<uint8_t> bytes = body.Get();
    KCORE::MEM_STREAM stream(bytes.data(), int32_t(bytes.size()));
    ASSERT_TRUE(live.ReadTextureChunk(stream, 3));
    // Set before AddObject so that the flag is stored in the image; it must be clear again once
    // the texture is bound.
    live.GetMainTexture()->SetPendingFormatCheck(true);
    ASSERT_GE(writer.AddObject(TEXTURE_NEW::CLASS_ID, TEXTURE_ID, &live), 0);
    delete live.TakeMainTexture();
  }
  COM_INSTANCE bank = Bind(writer);
  EXPECT_EQ(m_failures.Failures(), 0) << "the device never sees the palette";
  EXPECT_FALSE(m_device->HasMessage("Problem with parameters"));
  TEXTURE_NEW* resource = Resource(TEXTURE_ID);
  ASSERT_NE(resource, nullptr);
  const TEXTURE_DX* main = resource->GetMainTexture();
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(main->HasPendingFormatCheck());
  EXPECT_EQ(main->GetPixelFormat(), 3);
  EXPECT_EQ(main->GetBitsPerPixel(), 32);
  // 2 x 2 x 4 = 16 bytes, down from 1028 with the palette.
  ASSERT_EQ(main->GetDataSize(), 16u);
  EXPECT_NE(main->GetDeviceTexture(), nullptr);
}

// A hand-made resource image (28 bytes) followed by a texture image at 32
// whose pixels lie at 136.
constexpr uint32_t TEXTURE_IMAGE_AT = 32;
// 32 + 104 = 136, directly behind the texture image.
constexpr uint32_t TEXTURE_PIXELS_AT = TEXTURE_IMAGE_AT + TEXTURE_DX::IMAGE_SIZE;
// Not null, yet no address inside the databank's images: it stands for a main pointer that was
// never relocated.
constexpr uint32_t TEXTURE_LOW_ADDRESS = 0x10;

struct TEXTURE_DAMAGE {
  const char* name;
  bool textureInside;  // the main pointer is relocated to the texture image
  int32_t width;
  uint32_t dataSize;
  // When false the resource itself must still be bound, just without a main texture.
  bool bound;          // a main texture comes out
  int32_t pixels;      // its data size
  // Part of the expected log text; null skips the check.
  const char* warning;
};

class TextureDamagedImageTest : public TextureImageTest, public ::testing::WithParamInterface<TEXTURE_DAMAGE> {};

// Each case builds one image that is sound except for the damage named, and expects a warning with
// the resource still usable, not a failure report.
TEST_P(TextureDamagedImageTest, BrokenTexturesLeaveTheResourceBoundWithAWarning) {
  const TEXTURE_DAMAGE& damage = GetParam();
  ASSERT_TRUE(m_device->IsOpen());
  // 152 bytes of 0x5A; the fill below clears the first 136, which leaves 16 recognisable pixel
  // bytes behind zeroed headers.
  std::vector<uint8_t> image(TEXTURE_PIXELS_AT + 16, 0x5A);
  auto put = [&image](uint32_t at, uint32_t value) { std::memcpy(&image[at], &value, 4); };
  std::fill(image.begin(), image.begin() + TEXTURE_PIXELS_AT, 0);
  put(TEXTURE_IMAGE_AT + 8, 3);  // ARGB8888
  put(TEXTURE_IMAGE_AT + 12, 5);
  // The cast keeps the bits, so -2 is stored as 0xFFFFFFFE and reads back as a negative width.
  put(TEXTURE_IMAGE_AT + 16, uint32_t(damage.width));
  put(TEXTURE_IMAGE_AT + 20, 2);
  put(TEXTURE_IMAGE_AT + 24, 32);
  // The intact 16 is 2 x 2 x 4 and matches the bytes present; 0x100000 reaches far past the end of
  // the image.
  put(TEXTURE_IMAGE_AT + 32, damage.dataSize);
  // Written as a plain value with no AddPointer for it, so nothing turns it into a real address.
  if (!damage.textureInside) put(TEXTURE_NEW::MAIN_OFFSET, TEXTURE_LOW_ADDRESS);
  DATABANK_WRITER writer;
  const int32_t object = writer.AddImage(TEXTURE_NEW::CLASS_ID, TEXTURE_ID, image);
  if (damage.textureInside) writer.AddPointer(object, TEXTURE_NEW::MAIN_OFFSET, object, TEXTURE_IMAGE_AT);
  // Added in every case, so the pixel pointer is sound even where the data size or the width is
  // not.
  writer.AddPointer(object, TEXTURE_IMAGE_AT + TEXTURE_DX::PIXELS_OFFSET, object, TEXTURE_PIXELS_AT);
  COM_INSTANCE bank = Bind(writer);

  EXPECT_EQ(m_failures.Failures(), 0) << damage.name;
  TEXTURE_NEW* resource = Resource(TEXTURE_ID);
  ASSERT_NE(resource, nullptr) << damage.name;
  EXPECT_EQ(resource->GetMainTexture() != nullptr, damage.bound) << damage.name;
  // The second pointer stays zero in the image, which means no second texture.
  EXPECT_EQ(resource->GetSecondTexture(), nullptr);
  if (damage.bound) {
    EXPECT_EQ(resource->GetDataSize(), damage.pixels) << damage.name;
    // 0x5A shows that the pixel pointer was relocated to byte 136, since everything before it is
    // zero.
    EXPECT_EQ(resource->GetPixels()[0], 0x5A);
  }
  if (damage.warning != nullptr) {
    EXPECT_TRUE(Logged(damage.warning)) << damage.name;
  }
  // The databank's textures go while their device is still open.
  UnloadEverything();
}

INSTANTIATE_TEST_SUITE_P(
    Images, TextureDamagedImageTest,
    ::testing::Values(TEXTURE_DAMAGE{"intact", true, 2, 16, true, 16, nullptr},
                      TEXTURE_DAMAGE{"texture outside", false, 2, 16, false, 0, "texture image is missing"},
                      TEXTURE_DAMAGE{"pixels beyond the images", true, 2, 0x100000, false, 0, "bytes of pixels are missing"},
                      TEXTURE_DAMAGE{"negative width", true, -2, 16, false, 0, "make no sense"}),
    [](const ::testing::TestParamInfo<TEXTURE_DAMAGE>& info) {
      // GoogleTest does not accept spaces in parameter names, so "negative width" becomes
      // "negative_width"; the names must also stay unique.
      std::string name = info.param.name;
      for (char& c : name)
        if (c == ' ') c = '_';
      return name;
    });

}  // namespace
}  // namespace VYN::TEST
