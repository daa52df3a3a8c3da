// The stored image of a device geometry: every array of every vertex format
// comes back from its image with the header, the device buffers are made
// again, and damaged images leave an empty geometry with a warning.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Tests/FileTestSupport.h"
#include "KernelCore/Tests/GeometryDxSupport.h"
#include "TestKit/Sources/ConsoleGeometryWriter.h"
#include "TestKit/Sources/GeometryStreamWriter.h"

namespace VYN::KCORE {
namespace {

// Places every block one after another in a byte vector (slots are byte
// offsets into it; nothing lies at 0).
class BYTE_BLOCK_ENCODER : public IMAGE_ENCODE_CONTEXT {
 public:
  // Sixteen bytes of padding put the first block at offset 16, so that 0 stays free to mean that
  // there is no block.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(16, 0);
  uint32_t EncodePointer(const void*) override { return 0; }
  uint32_t EncodeRawPatch(const void*) override { return 0; }
  // Reports the block's place as the offsets of its first byte and of the byte after its last.
  void EncodeBlock(const void* data, uint32_t size, uint32_t& first, uint32_t& end) override {
    first = uint32_t(bytes.size());
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    end = uint32_t(bytes.size());
  }
  void EncodeBlockWithSlots(const void* data, uint32_t size, const uint32_t* offsets, const uint32_t* slots,
                            uint32_t count, uint32_t& first, uint32_t& end) override {
    EncodeBlock(data, size, first, end);
    // The slots overwrite four bytes each inside the copied block, leaving the source data
    // untouched. The address is taken from the vector after the insertion, which may have moved
    // its storage.
    for (uint32_t k = 0; k < count; ++k) std::memcpy(bytes.data() + first + offsets[k], &slots[k], 4);
  }
};

class GeometryDxImage : public MemoryContextTest {
 protected:
  // Builds a four-vertex quad and reads it through the stream form, so the source has its arrays
  // the way a loaded geometry does. The speculars and header values are set to distinctive numbers
  // so that losing them shows. A failed read is only noted here, so callers check for null.
  std::unique_ptr<GEOMETRY_DX> Streamed(int32_t format) {
    TEST::GEOMETRY_STREAM_DATA data = TEST::MakeQuadGeometry(format, -1, -1, 1, 1, 0xFF336699u);
    data.speculars.assign(4, 0x11223344u);
    data.headerValue = 0xABCD;
    data.polygonCount = 2;
    auto g = TEST::ReadGeometryStream(data, 9);
    EXPECT_NE(g, nullptr) << format;
    return g;
  }
  // Installed for the whole test, so that refusal warnings can be counted.
  TEST::LOG_CAPTURE log;
};

template <typename T>
void ExpectSameArray(const T* a, const T* b, int32_t count, const char* what, int32_t format) {
  // An array must be absent on both sides or present on both. A failed assertion leaves only this
  // helper; the calling test goes on.
  ASSERT_EQ(a == nullptr, b == nullptr) << what << " " << format;
  if (a != nullptr) {
    EXPECT_EQ(std::memcmp(a, b, size_t(count) * sizeof(T)), 0) << what << " " << format;
  }
}

// Compares the three coordinates by value rather than the raw bytes, so whatever else a VECTOR may
// hold plays no part.
void ExpectSameVectors(const VECTOR* a, const VECTOR* b, int32_t count, const char* what, int32_t format) {
  ASSERT_EQ(a == nullptr, b == nullptr) << what << " " << format;
  for (int32_t i = 0; a != nullptr && i < count; ++i) {
    EXPECT_EQ(a[i].x, b[i].x) << what << " " << format;
    EXPECT_EQ(a[i].y, b[i].y) << what << " " << format;
    EXPECT_EQ(a[i].z, b[i].z) << what << " " << format;
  }
}

TEST_F(GeometryDxImage, EveryFormatComesBackWithItsArraysAndBuffers) {
  EXPECT_NE(IMAGE_LAYOUT::Find(IMAGE_FAMILY_RENDER_DATA, GEOMETRY_DX::IMAGE_KEY), nullptr);
  int withBuffers = 0;
  for (int32_t format : {0, 1, 2, 4, 8, 9, 10}) {
    auto source = Streamed(format);
    ASSERT_NE(source, nullptr);
    // A new encoder for each format keeps the offsets of one image out of the next.
    BYTE_BLOCK_ENCODER encoder;
    // The result is the offset of the object itself within the bytes; the blocks of its arrays are
    // reached through the slots stored in it.
    const uint32_t first = source->EncodeImage(encoder);
    ASSERT_NE(first, 0u);
    TEST::IMAGE_BYTES_CONTEXT decoder(encoder.bytes);
    GEOMETRY_DX bound;
    ASSERT_TRUE(bound.RestoreFromImage(encoder.bytes.data() + first, GEOMETRY_DX::IMAGE_SIZE, decoder)) << format;
    const int32_t n = source->GetVertexCount();
    EXPECT_EQ(bound.GetVertexCount(), n);
    EXPECT_EQ(bound.GetIndexCount(), source->GetIndexCount());
    EXPECT_EQ(bound.GetUVSetCount(), source->GetUVSetCount());
    EXPECT_EQ(bound.GetVertexFormat(), format);
    EXPECT_EQ(bound.GetPrimitiveKind(), source->GetPrimitiveKind());
    EXPECT_EQ(bound.GetHeaderValue(), 0xABCDu);
    EXPECT_EQ(bound.GetPolygonCount(), source->GetPolygonCount());
    EXPECT_EQ(bound.GetFirstIndex(), source->GetFirstIndex());
    EXPECT_EQ(bound.GetIndexRange(), source->GetIndexRange());
    EXPECT_EQ(bound.GetFlags(), source->GetFlags());
    EXPECT_EQ(bound.IsStatic(), source->IsStatic());
    ExpectSameVectors(bound.GetPositionArray(), source->GetPositionArray(), n, "positions", format);
    ExpectSameVectors(bound.GetNormalArray(), source->GetNormalArray(), n, "normals", format);
    ExpectSameVectors(bound.GetBasisArray(), source->GetBasisArray(), n, "basis", format);
    ExpectSameArray(bound.GetColorArray(), source->GetColorArray(), n, "colours", format);
    ExpectSameArray(bound.GetSpecularArray(), source->GetSpecularArray(), n, "speculars", format);
    // All possible sets are compared, not just the used ones, so the unused ones must be null on
    // both sides.
    for (int32_t set = 0; set < GEOMETRY_DX::UV_SET_LIMIT; ++set)
      ExpectSameArray(bound.GetUVArray(set), source->GetUVArray(set), n, "uvs", format);
    for (int32_t k = 0; k < 3; ++k)
      ExpectSameArray(bound.GetWeightArray(k), source->GetWeightArray(k), n, "weights", format);
    ExpectSameArray(bound.GetIndexArray(), source->GetIndexArray(), source->GetIndexCount(), "indices", format);
    // The base's view of the arrays is the geometry's own.
    ASSERT_NE(bound.GetPositionArray(), source->GetPositionArray());
    // The device buffers are made and filled from the arrays, as reading
    // the stream form makes them.
    const VERTEX_BUFFER* buffer = bound.GetVertexBuffer();
    // Whether a format gets a device buffer is taken from the source; the restored geometry must
    // match it.
    ASSERT_EQ(buffer != nullptr, source->GetVertexBuffer() != nullptr) << format;
    if (buffer == nullptr) continue;
    ++withBuffers;
    // Compares the first three values of each vertex as the two device buffers hold them.
    for (int32_t i = 0; i < n; ++i)
      for (int32_t k = 0; k < 3; ++k)
        EXPECT_EQ(context->Vertex(buffer, i)[k], context->Vertex(source->GetVertexBuffer(), i)[k]) << format;
    EXPECT_EQ(context->indices[buffer], std::vector<uint16_t>(bound.GetIndexArray(), bound.GetIndexArray() + 4));
  }
  // Formats without a buffer skip the checks above, so this makes sure that at least six of the
  // seven went through them.
  EXPECT_GE(withBuffers, 6);
  EXPECT_EQ(log.Count("refused"), 0);
}

TEST_F(GeometryDxImage, DamagedImagesLeaveAnEmptyGeometryWithAWarning) {
  auto source = Streamed(4);
  ASSERT_NE(source, nullptr);
  BYTE_BLOCK_ENCODER encoder;
  const uint32_t first = source->EncodeImage(encoder);
  uint32_t indexBlock = 0;
  // The object's slot at byte 116 holds the offset of the index block; the last case needs it to
  // damage an index itself instead of a field of the object.
  std::memcpy(&indexBlock, encoder.bytes.data() + first + 116, 4);
  ASSERT_NE(indexBlock, 0u);
  // Each case changes one value of a good image. Huge offsets such as 0xFFFFFFF0 would wrap round
  // to a small number if the array's size were added in 32 bits, so they test the bounds check as
  // well. The normals case starts inside the image, eight bytes before its end, and runs out of
  // it. In the last case the second index becomes 4, one past the four vertices.
  struct CASE {
    const char* what;
    uint32_t at;  // from the object's first byte, or absolute when `absolute`
    uint32_t value;
    uint32_t width;
    bool absolute;
  } cases[] = {
      {"vertex count beyond the data", 28, 50, 4, false},
      {"vertex count out of range", 28, 100000, 4, false},
      {"negative vertex count", 28, 0xFFFFFFFFu, 4, false},
      {"index count beyond the data", 32, 1000, 4, false},
      {"negative index count", 32, 0x80000000u, 4, false},
      {"too many UV sets", 36, 9, 4, false},
      {"UV set without its array", 36, 2, 4, false},
      {"positions outside the image", 64, 0xFFFFFFF0u, 4, false},
      {"positions missing", 64, 0, 4, false},
      {"normals outside the image", 68, uint32_t(encoder.bytes.size()) - 8, 4, false},
      {"colours outside the image", 72, 0x7FFFFFFFu, 4, false},
      {"indices outside the image", 116, 0xFFFFFFFEu, 4, false},
      {"indices missing", 116, 0, 4, false},
      {"index range beyond the vertices", 46, 10, 2, false},
      {"an index naming no vertex", indexBlock + 2, 4, 2, true},
  };
  for (const CASE& c : cases) {
    // Damages a fresh copy, so the cases do not add up.
    std::vector<uint8_t> bytes = encoder.bytes;
    // Copies the low bytes of the value, as little-endian memory holds them, so a width of 2
    // changes one 16-bit field and not its neighbour.
    std::memcpy(bytes.data() + (c.absolute ? 0 : first) + c.at, &c.value, c.width);
    TEST::IMAGE_BYTES_CONTEXT decoder(bytes);
    GEOMETRY_DX bound;
    // The log is shared by the cases, so each one is measured by the difference: exactly one
    // warning per damaged image.
    const int before = log.Count("stored image refused");
    EXPECT_FALSE(bound.RestoreFromImage(bytes.data() + first, GEOMETRY_DX::IMAGE_SIZE, decoder)) << c.what;
    EXPECT_EQ(log.Count("stored image refused"), before + 1) << c.what;
    // Nothing of a refused image may remain, even when the damage was found in a late field:
    // counts are zero and arrays and buffer null.
    EXPECT_TRUE(bound.IsRefused()) << c.what;
    EXPECT_EQ(bound.GetVertexCount(), 0) << c.what;
    EXPECT_EQ(bound.GetIndexCount(), 0) << c.what;
    EXPECT_EQ(bound.GetPositionArray(), nullptr) << c.what;
    EXPECT_EQ(bound.GetIndexArray(), nullptr) << c.what;
    EXPECT_EQ(bound.GetVertexBuffer(), nullptr) << c.what;
  }
  // Shorter than the object.
  TEST::IMAGE_BYTES_CONTEXT decoder(encoder.bytes);
  GEOMETRY_DX bound;
  // The bytes are undamaged here; the size given, one less than the object needs, is enough to
  // refuse them.
  EXPECT_FALSE(bound.RestoreFromImage(encoder.bytes.data() + first, GEOMETRY_DX::IMAGE_SIZE - 1, decoder));
  // A geometry that held arrays and buffers loses them to a broken image.
  std::vector<uint8_t> broken = encoder.bytes;
  const uint32_t outside = 0xFFFFFFF0u;
  std::memcpy(broken.data() + first + 64, &outside, 4);
  TEST::IMAGE_BYTES_CONTEXT brokenDecoder(broken);
  // The source must own a buffer beforehand, or finding none afterwards would prove nothing.
  ASSERT_NE(source->GetVertexBuffer(), nullptr);
  EXPECT_FALSE(source->RestoreFromImage(broken.data() + first, GEOMETRY_DX::IMAGE_SIZE, brokenDecoder));
  EXPECT_EQ(source->GetVertexCount(), 0);
  EXPECT_EQ(source->GetVertexBuffer(), nullptr);
}

}  // namespace
}  // namespace VYN::KCORE
