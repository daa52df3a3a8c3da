// The raw image of a console geometry: its registered layout and the
// restoration of a live geometry from it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "KernelCore/Sources/Display/GeometryPs2.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

namespace {

constexpr int32_t kConsoleGeometryImageKey = 1;

// The numbers are byte offsets in the stored image, not in GEOMETRY_PS2_IMAGE. EncodeImage and
// RestoreFromImage both go through this one table, so moving an offset changes what is written and
// what can still be read back.
void BuildConsoleGeometryLayout(IMAGE_LAYOUT& layout) {
  using F = IMAGE_FIELDS<GEOMETRY_PS2_IMAGE>;
  using I = GEOMETRY_PS2_IMAGE;
  layout.AddField(F::VTable(0));
  // The base part: version, primitive kind, vertex format and flag word.
  layout.AddField(F::Value<&I::version>(4));
  layout.AddField(F::Value<&I::primitiveKind>(8));
  layout.AddField(F::Value<&I::vertexFormat>(12));
  layout.AddField(F::Value<&I::flags>(16));
  // Placed by the named constant because EncodeImage hands the same offset to
  // EncodeBlockWithSlots; the two must agree or the reference lands in another field. The
  // collision field below follows the same rule.
  layout.AddField(F::Value<&I::packetTable>(GEOMETRY_PS2::PACKET_TABLE_OFFSET));
  layout.AddField(F::Value<&I::restTable>(80));
  layout.AddField(F::Value<&I::savedPackets>(84));
  layout.AddField(F::Value<&I::collision>(GEOMETRY_PS2::COLLISION_OFFSET));
  layout.AddField(F::Value<&I::collisionCount>(92));
  layout.AddField(F::Value<&I::consoleType>(96));
  layout.AddField(F::Value<&I::mask>(100));
  layout.AddField(F::Value<&I::packetCount>(124));
  layout.AddField(F::Value<&I::vertexCount>(126));
  layout.AddField(F::Value<&I::quadwords>(128));
  layout.AddField(F::Value<&I::vpp>(130));
  layout.AddField(F::Value<&I::lastVertices>(131));
  layout.AddField(F::Value<&I::overlap>(132));
  layout.AddField(F::Value<&I::middleQw>(133));
  layout.AddField(F::Value<&I::firstQw>(134));
  layout.AddField(F::Value<&I::lastQw>(135));
  layout.AddField(F::Value<&I::modified>(136));
  layout.AddField(F::Value<&I::writeComplete>(137));
  layout.AddField(F::Value<&I::quantisation>(138));
  layout.AddField(F::Value<&I::firstEndCodes>(140));
  layout.AddField(F::Value<&I::records>(384));
  // FillImage supplies 12 bytes for each position bound though the starts lie 16 apart (544, 560);
  // the texture bounds are 8 bytes and adjoin, 592 + 8 = 600.
  layout.AddField(F::Value<&I::posMin>(544));
  layout.AddField(F::Value<&I::posMax>(560));
  layout.AddField(F::Value<&I::uvMin>(592));
  layout.AddField(F::Value<&I::uvMax>(600));
}

// Constructed during static initialisation, whose order across source files is not fixed, so a
// static object elsewhere should not depend on GetImageLayout from its constructor.
const REGISTERED_IMAGE_LAYOUT g_consoleGeometryLayout(IMAGE_FAMILY_RENDER_DATA, kConsoleGeometryImageKey,
                                                      GEOMETRY_PS2::IMAGE_SIZE, "GEOMETRY_PS2",
                                                      &BuildConsoleGeometryLayout);

// Copies the bytes instead of casting the pointer, so a slot may sit at any alignment.
uint32_t Ps2ReadSlot(const uint8_t* at) {
  uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}

// count x unit bytes when the product fits the stored form's 32-bit sizes.
bool BlockBytes(uint64_t count, uint32_t unit, uint32_t& bytes) {
  // The 64-bit product can wrap only when count itself exceeds 32 bits, which is why count is
  // tested too. For example 268435456 x 16 = 4294967296 is one above UINT32_MAX and is refused;
  // bytes is then left untouched.
  const uint64_t product = count * unit;
  if (count > UINT32_MAX || product > UINT32_MAX) return false;
  bytes = static_cast<uint32_t>(product);
  return true;
}

}  // namespace

const IMAGE_LAYOUT& GEOMETRY_PS2::GetImageLayout() { return g_consoleGeometryLayout.Get(); }

// Copies the plain values only. The packet table and collision references keep their initial
// values here, since their targets are not known until EncodeImage has written those blocks.
void GEOMETRY_PS2::FillImage(GEOMETRY_PS2_IMAGE& image) const {
  image = GEOMETRY_PS2_IMAGE{};
  image.version = m_version;
  image.primitiveKind = m_primitiveKind;
  image.vertexFormat = GetVertexFormat();
  image.flags = GetFlags();
  image.collisionCount = int32_t(m_collision.size());
  image.consoleType = m_consoleType;
  image.mask = m_mask;
  // The casts keep just the low bits: these three counts must stay within 65535, and the
  // byte-sized fields below within 255, for the image to read back unchanged.
  image.packetCount = uint16_t(m_packetCount);
  image.vertexCount = uint16_t(m_vertexCount);
  image.quadwords = uint16_t(m_quadwords);
  image.vpp = uint8_t(m_vpp);
  image.lastVertices = uint8_t(m_lastVertices);
  image.overlap = uint8_t(m_overlap);
  image.middleQw = uint8_t(m_middleQw);
  image.firstQw = uint8_t(m_firstQw);
  image.lastQw = uint8_t(m_lastQw);
  image.modified = m_modified;
  image.writeComplete = m_writeComplete;
  image.quantisation = m_quantisation;
  image.firstEndCodes = m_firstEndCodes;
  std::memcpy(image.records, m_records, sizeof(m_records));
  std::memcpy(image.posMin, &m_posMin.x, 12);
  std::memcpy(image.posMax, &m_posMax.x, 12);
  std::memcpy(image.uvMin, m_uvMin, 8);
  std::memcpy(image.uvMax, m_uvMax, 8);
}

// Works from the inside out: packets, then the table of their slots, then the collision corners,
// and the fixed-size image last because it has to hold the slots of the table and the corners. The
// result is the slot of that image block.
uint32_t GEOMETRY_PS2::EncodeImage(IMAGE_ENCODE_CONTEXT& context) const {
  GEOMETRY_PS2_IMAGE fields;
  FillImage(fields);
  uint32_t end = 0;
  // The packets one after another (whole quadwords: no room between them).
  std::vector<uint32_t> packets(m_packetCount, 0);
  for (uint32_t p = 0; p < m_packetCount; ++p) {
    // A packet runs up to the start of the next one, the last up to the end of the block: starts
    // 0, 64, 160 in a block of 208 bytes give sizes 64, 96 and 48.
    const uint32_t size = (p + 1 < m_packetCount ? m_packetStarts[p + 1] : uint32_t(m_block.size())) - m_packetStarts[p];
    context.EncodeBlock(m_block.data() + m_packetStarts[p], size, packets[p], end);
  }
  uint32_t table = 0;
  if (m_packetCount > 0) context.EncodeSlots(packets.data(), m_packetCount, table);
  uint32_t corners = 0;
  if (!m_collision.empty()) {
    // Each corner takes 16 bytes, x, y and z in the first 12 and zeros in the rest;
    // RestoreFromImage steps by the same 16.
    std::vector<uint8_t> bytes(m_collision.size() * 16, 0);
    for (size_t i = 0; i < m_collision.size(); ++i) std::memcpy(&bytes[i * 16], &m_collision[i].x, 12);
    context.EncodeBlock(bytes.data(), uint32_t(bytes.size()), corners, end);
  }
  std::vector<uint8_t> image(IMAGE_SIZE, 0);
  GetImageLayout().Encode(&fields, image.data(), IMAGE_SIZE, &context);
  // offsets and slots are parallel arrays, so entry i of one belongs to entry i of the other. A
  // slot stays 0 when the geometry has no packets or no corners.
  const uint32_t offsets[2] = {PACKET_TABLE_OFFSET, COLLISION_OFFSET};
  const uint32_t slots[2] = {table, corners};
  uint32_t first = 0;
  context.EncodeBlockWithSlots(image.data(), IMAGE_SIZE, offsets, slots, 2, first, end);
  return first;
}

// Overwrites this geometry in place: plain fields first, then the packet block, a consistency
// check and the collision corners. The modified and writeComplete values of the image are not
// copied over.
bool GEOMETRY_PS2::RestoreFromImage(const uint8_t* image, uint32_t available, IMAGE_DECODE_CONTEXT& context) {
  Clear();
  GEOMETRY_PS2_IMAGE f;
  // Members are filled before they are checked, so every refusal clears again and the caller never
  // keeps a half-restored geometry.
  auto fail = [this](const char* what) {
    LogWarning("GEOMETRY_PS2: raw image refused: %s", what);
    Clear();
    return false;
  };
  if (!GetImageLayout().Decode(&f, image, available, &context)) return fail("the image is too short");
  m_version = f.version;
  m_primitiveKind = f.primitiveKind;
  SetVertexFormat(f.vertexFormat);
  SetFlags(f.flags);
  m_consoleType = f.consoleType;
  m_mask = f.mask & 0x3FFu;
  m_packetCount = f.packetCount;
  m_vertexCount = f.vertexCount;
  m_quadwords = f.quadwords;
  m_vpp = f.vpp;
  m_lastVertices = f.lastVertices;
  m_overlap = f.overlap;
  m_middleQw = f.middleQw;
  m_firstQw = f.firstQw;
  m_lastQw = f.lastQw;
  m_quantisation = f.quantisation;
  m_firstEndCodes = f.firstEndCodes;
  std::memcpy(m_records, f.records, sizeof(m_records));
  m_posMin = VECTOR(f.posMin[0], f.posMin[1], f.posMin[2]);
  m_posMax = VECTOR(f.posMax[0], f.posMax[1], f.posMax[2]);
  std::memcpy(m_uvMin, f.uvMin, 8);
  std::memcpy(m_uvMax, f.uvMax, 8);
  // m_mask kept only the low ten bits, so a difference means a higher bit was set: 0x400 is cut to
  // 0 and refused.
  if (f.mask != m_mask) return fail("unknown attribute bits");
  if (m_vertexCount > 0) {
    uint32_t tableBytes = 0, blockBytes = 0;
    const uint8_t* table =
        BlockBytes(m_packetCount, 4, tableBytes) ? context.ResolveBlock(f.packetTable, tableBytes) : nullptr;
    if (table == nullptr) return fail("the packet table lies outside the data");
    // The first table entry locates the whole block, since the packets are stored without gaps;
    // the others are only compared against it further down.
    const uint32_t first = Ps2ReadSlot(table);
    const uint8_t* block = BlockBytes(m_quadwords, 16, blockBytes) ? context.ResolveBlock(first, blockBytes) : nullptr;
    if (block == nullptr) return fail("the packet block lies outside the data");
    m_block.assign(block, block + blockBytes);
    m_packetStarts.assign(m_packetCount, 0);
    // Starts are rebuilt from the quadword counts: with m_firstQw 10 and m_middleQw 8, three
    // packets start at 0, 160 and 288.
    for (uint32_t p = 1; p < m_packetCount; ++p)
      m_packetStarts[p] = m_packetStarts[p - 1] + (p == 1 ? m_firstQw : m_middleQw) * 16;
    // The table must describe the same contiguous placement as the rebuilt starts, because only
    // one block was copied. Packet 0 defines the base and needs no test.
    for (uint32_t p = 1; p < m_packetCount; ++p)
      if (Ps2ReadSlot(table + p * 4) - first != m_packetStarts[p]) return fail("a packet lies off its place");
  } else if (m_packetCount != 0 || m_quadwords != 0) {
    return fail("packets without vertices");
  }
  // Has to follow the block and the starts, which are in place by now.
  if (!Validate()) return fail("the packet layout is inconsistent");
  // Corners come in threes. Ruling out negative counts here also makes the unsigned conversions
  // below keep their value.
  if (f.collisionCount < 0 || f.collisionCount % 3 != 0) return fail("bad collision corner count");
  if (f.collisionCount > 0) {
    uint32_t cornerBytes = 0;
    const uint8_t* corners =
        BlockBytes(uint32_t(f.collisionCount), 16, cornerBytes) ? context.ResolveBlock(f.collision, cornerBytes) : nullptr;
    if (corners == nullptr) return fail("the collision corners lie outside the data");
    m_collision.resize(size_t(f.collisionCount));
    for (int32_t i = 0; i < f.collisionCount; ++i) {
      float xyz[3];
      std::memcpy(xyz, corners + size_t(i) * 16, 12);
      m_collision[size_t(i)] = VECTOR(xyz[0], xyz[1], xyz[2]);
    }
  }
  // Passes the vertex count with no source arrays, as the vertex data already sits in the restored
  // block.
  SetVertexArrays(int32_t(m_vertexCount), nullptr, nullptr, nullptr, nullptr, nullptr);
  ResetCursors();
  return true;
}

}  // namespace VYN::KCORE
