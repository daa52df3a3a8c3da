/*
 * Writes a console geometry in two forms: as a versioned stream of fields, and as one memory image
 * whose parts refer to each other by offset. The stream form first checks that the chosen version
 * can hold the geometry, so that nothing is lost silently. The image form has no versions; it
 * works out where each part goes, encodes the header fields and then copies the tables behind
 * them.
 */
#include "TestKit/Sources/ConsoleGeometryWriter.h"

#include <cstring>

#include "KernelCore/Sources/Display/GeometryPs2.h"
#include "KernelCore/Sources/Stream/IoStream.h"

namespace VYN::TEST {

using KCORE::GEOMETRY_PS2;

namespace {

// Refuses a geometry with data the version has no field for: mask bit 0x200 before version 9, a
// quantisation mode before version 8, or non-zero extra layout bytes outside versions 7 to 10.
// Version 7 has no room for the tail bytes, and a tenth record with extra bytes needs version 9 or
// 10.
bool Representable(const GEOMETRY_PS2& g, int32_t version) {
  const int32_t records = version >= 9 ? 10 : 9;
  if (version <= 8 && (g.GetAttributeMask() & 0x200u)) return false;
  if (version <= 7 && g.GetQuantisationMode() != 0) return false;
  for (int32_t a = 0; a < GEOMETRY_PS2::ATTRIBUTE_COUNT; ++a) {
    const uint8_t* r = g.GetLayoutRecord(a);
    for (int32_t byte = GEOMETRY_PS2::REC_LEAD_FIRST; byte <= GEOMETRY_PS2::REC_ALIGNED; ++byte) {
      if (r[byte] == 0) continue;
      const bool tail = byte >= GEOMETRY_PS2::REC_TAIL_FIRST && byte <= GEOMETRY_PS2::REC_TAIL_LAST;
      if (a >= records || version <= 6 || version > 10 || (version == 7 && tail)) return false;
    }
  }
  return true;
}

}  // namespace

// Versions below 5 have no such section, so writing nothing counts as success. A false result
// comes before the first byte is put, which leaves the stream untouched. With a flag other than 1,
// the flag is all that is written.
bool WriteConsoleGeometry(KCORE::IO_STREAM& out, const GEOMETRY_PS2& g, int32_t version, int32_t consoleFlag,
                          bool lod) {
  if (version < 5) return true;
  if (consoleFlag == 1 && !Representable(g, version)) return false;
  out.PutInt(consoleFlag);
  if (consoleFlag != 1) return true;
  out.PutInt(g.GetPrimitiveKind());
  out.PutInt(g.GetVertexFormat());
  out.PutInt(g.GetBaseValue(0));
  out.PutInt(g.GetBaseValue(1));
  out.PutUChar(uint8_t(g.GetConsolePrimitiveType()));
  out.PutULong(g.GetAttributeMask());
  out.PutUShort(uint16_t(g.GetPacketCount()));
  out.PutUShort(uint16_t(g.GetVertexCount()));
  out.PutUChar(uint8_t(g.GetVerticesPerPacket()));
  out.PutUChar(uint8_t(g.GetVerticesInLastPacket()));
  out.PutUChar(uint8_t(g.GetOverlap()));
  out.PutUShort(uint16_t(g.GetQuadwordCount()));
  out.PutUChar(uint8_t(g.GetMiddleQuadwords()));
  out.PutUChar(uint8_t(g.GetFirstQuadwords()));
  out.PutUChar(uint8_t(g.GetLastQuadwords()));
  const int32_t records = version >= 9 ? 10 : 9;
  // Goes byte by byte across the records: byte 0 of all of them, then byte 1, then byte 2. The
  // extra bytes further down go record by record instead.
  for (int32_t byte = 0; byte < 3; ++byte)
    for (int32_t a = 0; a < records; ++a) out.PutUChar(g.GetLayoutRecord(a)[byte]);
  if (version >= 7 && version <= 10) {
    if (version >= 8) {
      out.PutUChar(g.GetQuantisationMode());
      // The ten bounds follow only in mode 1; in other modes the layout records come straight
      // after the mode byte.
      if (g.GetQuantisationMode() == 1) {
        const VECTOR& lo = g.GetPositionMin();
        const VECTOR& hi = g.GetPositionMax();
        for (float f : {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z, g.GetUVMin()[0], g.GetUVMin()[1], g.GetUVMax()[0],
                        g.GetUVMax()[1]})
          out.PutFloat(f);
      }
    }
    for (int32_t a = 0; a < records; ++a) {
      const uint8_t* r = g.GetLayoutRecord(a);
      out.PutBool(r[GEOMETRY_PS2::REC_ALIGNED] != 0);
      if (version == 7) {
        for (int32_t byte : {3, 5, 4}) out.PutUChar(r[byte]);
      } else {
        for (int32_t byte : {3, 5, 4, 6, 8, 7}) out.PutUChar(r[byte]);
      }
    }
  }
  const uint8_t* block = g.GetBlock();
  // Each quadword is four 32-bit words, so 3 quadwords give 12 words. They go through the stream's
  // integer writer rather than as raw bytes.
  for (uint32_t i = 0; i < g.GetQuadwordCount() * 4; ++i) {
    uint32_t word = 0;
    std::memcpy(&word, block + size_t(i) * 4, 4);
    out.PutULong(word);
  }
  out.PutBool(lod);
  return true;
}

namespace {

// Pointers encoded through this context become 0, so addresses of the running process do not get
// into the image.
class CONSOLE_IMAGE_ENCODER : public KCORE::IMAGE_ENCODE_CONTEXT {
 public:
  uint32_t EncodePointer(const void*) override { return 0; }
  uint32_t EncodeRawPatch(const void*) override { return 0; }
};

void ConsoleImagePutSlot(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

}  // namespace

// The parts follow each other as header, packet table, block and corners. With 2 packets, 3
// quadwords and 1 corner, the block starts 8 bytes after the header, the corners 56 bytes after
// it, and the image ends at 72.
std::vector<uint8_t> WriteConsoleGeometryImage(const GEOMETRY_PS2& g) {
  KCORE::GEOMETRY_PS2_IMAGE fields;
  g.FillImage(fields);
  const uint32_t table = GEOMETRY_PS2::IMAGE_SIZE;
  const uint32_t block = table + g.GetPacketCount() * 4;
  const uint32_t corners = block + g.GetQuadwordCount() * 16;
  const uint32_t count = uint32_t(g.GetCollisionCornerCount());
  // Offsets count from the start of the image, and 0 marks an absent part. They must be set before
  // Encode copies the fields.
  fields.packetTable = g.GetPacketCount() > 0 ? table : 0;
  fields.collision = count > 0 ? corners : 0;
  std::vector<uint8_t> bytes(corners + count * 16, 0);
  CONSOLE_IMAGE_ENCODER encoder;
  GEOMETRY_PS2::GetImageLayout().Encode(&fields, bytes.data(), GEOMETRY_PS2::IMAGE_SIZE, &encoder);
  // Each slot holds the packet's start within the block plus the block's own offset, so it too
  // counts from the image start.
  for (uint32_t p = 0; p < g.GetPacketCount(); ++p) ConsoleImagePutSlot(bytes, table + p * 4, block + g.GetPacketStart(p));
  if (g.GetQuadwordCount() > 0) std::memcpy(bytes.data() + block, g.GetBlock(), g.GetQuadwordCount() * 16);
  // Copies 12 bytes into each 16-byte corner; the last four stay 0 from the vector's fill.
  for (uint32_t i = 0; i < count; ++i) std::memcpy(bytes.data() + corners + i * 16, &g.GetCollisionCorners()[i], 12);
  return bytes;
}

}  // namespace VYN::TEST
