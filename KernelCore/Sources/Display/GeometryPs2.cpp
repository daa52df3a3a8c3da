/*
 * Keeps geometry as one block of packets, each a row of attribute arrays led by code words, and
 * builds, reads, writes and deforms that block. BuildPackets or ReadBody settles records, counts
 * and packet starts; RawOffset turns packet, attribute and element into a byte offset from them.
 * With m_overlap set, a packet after the first repeats the last vertices of the one before, so a
 * change there must reach both copies. Building runs in order: the attributes of a vertex first,
 * then AddPosition, which moves on. Looking up a vertex moves cursors that the writer shares.
 */
#include "KernelCore/Sources/Display/GeometryPs2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "KernelCore/Sources/Math/Scalar.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

namespace {

constexpr uint32_t kVifSetCycle = 0x01000100u;
constexpr uint32_t kVifUnpack = 0x6000C000u;
constexpr uint32_t kVifSetMask = 0x20000000u;
constexpr uint32_t kVifVertexCount = 0x04000000u;
constexpr uint32_t kVifContinue = 0x17000000u;

// Format 12, count 5 and slot 0 give 0x6C05C000. The count keeps eight bits only, so a packet must
// stay below 256 vertices, repeats included.
uint32_t Ps2UnpackWord(uint32_t format, uint32_t count, uint32_t slot) {
  return kVifUnpack + (format << 24) + ((count & 0xFFu) << 16) + slot;
}

// Copied bytewise, so the address needs no alignment.
void Ps2PutWord(uint8_t* at, uint32_t word) { std::memcpy(at, &word, 4); }

// Points within 0.001 on every axis count as one; the triangle functions drop triangles with such
// corners.
bool Ps2PositionsDiffer(const VECTOR& a, const VECTOR& b) {
  return std::fabs(a.x - b.x) > 0.001f || std::fabs(a.y - b.y) > 0.001f || std::fabs(a.z - b.z) > 0.001f;
}

int64_t Ps2BytesLeft(IO_STREAM& stream) { return int64_t(stream.GetSize()) - stream.GetPos(); }

}  // namespace

GEOMETRY_PS2::GEOMETRY_PS2() {
  // Format 0xFF stands until BuildPackets or ReadBodyInner writes a record.
  std::memset(m_records, 0, sizeof(m_records));
  for (auto& record : m_records) record[REC_FORMAT] = 0xFF;
}

GEOMETRY_PS2::~GEOMETRY_PS2() = default;

// Empties data and cursors but keeps the description: mask, records, quantisation, bounds and
// version stay, so a build or read can follow directly.
void GEOMETRY_PS2::Clear() {
  m_block.clear();
  m_packetStarts.clear();
  m_collision.clear();
  m_packetCount = m_vertexCount = m_quadwords = 0;
  m_vpp = m_lastVertices = m_overlap = 0;
  m_firstQw = m_middleQw = m_lastQw = 0;
  m_currentPacket = m_writeIndex = m_lastVertex = m_lastIndex = m_lastPacket = 0;
  m_firstEndCodes = 0;
  m_cursorStart = 0;
  m_writeComplete = 0;
  // Copies of the old block do not fit a new one.
  m_rest.clear();
  m_restStarts.clear();
  m_restCursorStart = 0;
  m_saved.clear();
  SetVertexArrays(0, nullptr, nullptr, nullptr, nullptr, nullptr);
  LayoutChanged();
}

// ---------------------------------------------------------------- layout

bool GEOMETRY_PS2::QuantisedForm(int32_t attribute) const {
  // Only mode 1 shrinks the stored form. In mode 2 AddPosition rounds the positions but floats are
  // stored. Aligned positions and normals stay floats in either mode.
  if (m_quantisation != 1) return false;
  if (attribute == ATTR_POSITION || attribute == ATTR_NORMAL) return m_records[attribute][REC_ALIGNED] == 0;
  return true;
}

// The bytes a read of one element touches. REC_SIZE, the stride, can come from a stream and
// differ, so bounds tests use this width and steps between elements use the size.
int32_t GEOMETRY_PS2::ReadWidth(int32_t attribute) const {
  const bool q = QuantisedForm(attribute);
  switch (attribute) {
    case ATTR_POSITION: return q ? 6 : m_records[attribute][REC_ALIGNED] ? 16 : 12;
    case ATTR_COLOUR:
    case ATTR_COLOUR2: return 4;
    case ATTR_NORMAL: return q ? 3 : m_records[attribute][REC_ALIGNED] ? 16 : 12;
    case ATTR_UV0:
    case ATTR_UV1: return q ? 4 : 8;
    case ATTR_RESTART: return 1;
    default: return q ? 2 : 4;
  }
}

// Packet 0 is tested first, so a lone packet has the size m_firstQw.
uint32_t GEOMETRY_PS2::PacketBytes(uint32_t p) const {
  if (p == 0) return m_firstQw * 16;
  return (IsLastPacket(p) ? m_lastQw : m_middleQw) * 16;
}

// Counts the packet's own vertices; the repeated ones come on top.
uint32_t GEOMETRY_PS2::PacketElements(uint32_t p) const {
  return IsLastPacket(p) ? m_lastVertices : m_vpp;
}

// A lone packet is first and last at once and uses the first packet's padding, the one
// ComputePaddings fills for it.
uint8_t GEOMETRY_PS2::Lead(int32_t a, uint32_t p) const {
  if (p == 0) return m_records[a][REC_LEAD_FIRST];
  return m_records[a][IsLastPacket(p) ? REC_LEAD_LAST : REC_LEAD_MIDDLE];
}

uint8_t GEOMETRY_PS2::Tail(int32_t a, uint32_t p) const {
  if (p == 0) return m_records[a][REC_TAIL_FIRST];
  return m_records[a][IsLastPacket(p) ? REC_TAIL_LAST : REC_TAIL_MIDDLE];
}

// Byte offset of element k from the start of packet p, where k counts the repeated vertices too.
// Arrays lie in attribute order, each as lead padding, header, elements and tail padding, so
// everything present below the attribute is added up. With 3 vertices, 12-byte positions and
// 4-byte colours, colour 0 lies at 8 + 36 + 4 = 48 and colour 2 at 56.
int32_t GEOMETRY_PS2::RawOffset(uint32_t p, int32_t attribute, int32_t k) const {
  const int32_t o = p > 0 ? int32_t(m_overlap) : 0;
  int32_t a = attribute;
  while (a >= 0 && !Present(a)) --a;
  // An absent attribute has fallen back to the next present one below it, so a caller that needs
  // the attribute itself must test Present first.
  if (a < 0) return 0;
  int32_t offset = k * m_records[a][REC_SIZE] + m_records[a][REC_HEADER] + Lead(a, p);
  const int32_t n = o + int32_t(PacketElements(p));
  for (int32_t b = a - 1; b >= 0; --b) {
    if (!Present(b)) continue;
    offset += m_records[b][REC_HEADER] + n * m_records[b][REC_SIZE] + Lead(b, p) + Tail(b, p);
  }
  return offset;
}

int32_t GEOMETRY_PS2::AttributeOffset(int32_t attribute, int32_t element) const {
  const int32_t o = m_currentPacket > 0 ? int32_t(m_overlap) : 0;
  return RawOffset(m_currentPacket, attribute, element + o);
}

// Null for a missing packet or attribute, a negative k, or an element that would cross the
// packet's end. k counts the repeated vertices, so own vertex i of a later packet is i +
// m_overlap.
uint8_t* GEOMETRY_PS2::ElementAt(uint32_t p, int32_t attribute, int32_t k) {
  if (p >= m_packetCount || !Present(attribute) || k < 0) return nullptr;
  const int64_t at = int64_t(RawOffset(p, attribute, k));
  if (at + ReadWidth(attribute) > int64_t(PacketBytes(p))) return nullptr;  // checked on read; kept for safety
  return m_block.data() + m_packetStarts[p] + at;
}

// Changes the record, not the bytes already stored. BuildPackets picks the element sizes by this
// flag, so it belongs before the build.
void GEOMETRY_PS2::SetAttributeAligned(int32_t attribute, bool aligned) {
  if (attribute >= 0 && attribute < ATTRIBUTE_COUNT) m_records[attribute][REC_ALIGNED] = aligned ? 1 : 0;
  LayoutChanged();
}

bool GEOMETRY_PS2::IsAttributeAligned(int32_t attribute) const {
  return attribute >= 0 && attribute < ATTRIBUTE_COUNT && m_records[attribute][REC_ALIGNED] != 0;
}

int32_t GEOMETRY_PS2::GetAttributeSize(int32_t attribute) const {
  return attribute >= 0 && attribute < ATTRIBUTE_COUNT ? m_records[attribute][REC_SIZE] : 0;
}

// Quantised positions and UVs are stored relative to these bounds. Set them before the first
// write, as stored elements are not converted.
void GEOMETRY_PS2::SetBounds(const VECTOR& minimum, const VECTOR& maximum, const float uvMin[2], const float uvMax[2]) {
  m_posMin = minimum;
  m_posMax = maximum;
  m_uvMin[0] = uvMin[0];
  m_uvMin[1] = uvMin[1];
  m_uvMax[0] = uvMax[0];
  m_uvMax[1] = uvMax[1];
}

// The second set counts only along with the first: bit 0x20 alone gives 0.
int32_t GEOMETRY_PS2::GetUVSetCount() const {
  if ((m_mask & 0x30u) == 0x30u) return 2;
  return (m_mask & 0x10u) ? 1 : 0;
}

int32_t GEOMETRY_PS2::GetMemorySize() const {
  // A rest copy doubles the block, 32 bytes per quadword in place of 16.
  int64_t size = m_rest.empty() ? (int64_t(m_quadwords) + 40) * 16 : int64_t(m_quadwords) * 32 + IMAGE_SIZE;
  if (!m_saved.empty()) size += (int64_t(m_lastVertices) + int64_t(m_vpp) * m_packetCount) * 16;
  return int32_t(size);
}

// m_currentPacket serves the sequential writer as well as the lookups, so neither this nor a seek
// belongs between a build and the last AddPosition.
void GEOMETRY_PS2::ResetCursors() {
  // The last looked-up vertex goes back to 0 with its cached packet and
  // index: kept alone, the next seek would take the cache's fast path from a
  // vertex that no longer matches it.
  m_lastVertex = 0;
  m_currentPacket = 0;
  m_lastPacket = 0;
  m_lastIndex = 0;
  m_cursorStart = 0;
  m_restCursorStart = 0;
  LayoutChanged();
}

// With 57 vertices a packet, vertex 116 is index 2 of packet 2. The index leaves out the repeated
// vertices, so callers add the overlap after packet 0. The vertex number is not checked here.
uint32_t GEOMETRY_PS2::SeekPacket(uint32_t vertex) {
  uint32_t v = vertex;
  uint32_t p = 0;
  if (m_vpp > 0) {
    p = v / m_vpp;
    v -= p * m_vpp;
  }
  m_currentPacket = p;
  m_lastIndex = v;
  m_lastPacket = p;
  AimAccess();
  m_cursorStart = p < m_packetStarts.size() ? m_packetStarts[p] : 0;
  // The rest copy's cursor follows to the same packet of the copy.
  if (!m_rest.empty()) m_restCursorStart = p < m_restStarts.size() ? m_restStarts[p] : 0;
  return v;
}

void GEOMETRY_PS2::RefreshAccess() {
  // One packet of each kind stands for all of its kind: RawOffset and the
  // packet's size depend on a packet only through being the first, the
  // last or neither.
  const uint32_t packets[KIND_NONE] = {0, 1, m_packetCount - 1};
  // Offset, element limit and stride are worked out per attribute and packet kind, so the sums of
  // RawOffset need not be repeated for every vertex.
  for (int32_t a = 0; a < ATTRIBUTE_COUNT; ++a) {
    m_accessQuantised[a] = QuantisedForm(a);
    for (uint32_t kind = 0; kind < KINDS; ++kind) {
      ACCESS& access = m_access[a][kind];
      access = ACCESS();
      // With few packets some kinds do not occur: of two packets, packet 1 is the last, so the
      // middle entry stays empty.
      if (kind == KIND_NONE || KindOf(packets[kind]) != kind) continue;
      const RUN_LAYOUT layout = RunLayout(a, packets[kind]);
      if (layout.fits == 0) continue;
      access.offset = layout.offset;
      access.limit = layout.fits;
      access.size = m_records[a][REC_SIZE];
    }
  }
  AimAccess();
  m_accessStale = false;
  m_accessVertices = m_vertexCount;
}

GEOMETRY_PS2::RUN_LAYOUT GEOMETRY_PS2::RunLayout(int32_t attribute, uint32_t p) const {
  RUN_LAYOUT layout;
  // Whatever is not there gets the empty layout, with fits 0.
  if (attribute < 0 || attribute >= ATTRIBUTE_COUNT || !Present(attribute) || p >= m_packetCount) return layout;
  // Element k of the packet lies at RawOffset(k) = k x size + base; the run
  // keeps the elements that fit in the packet whole, as ElementAt checks.
  const int64_t o = p > 0 ? int64_t(m_overlap) : 0;
  const int64_t size = m_records[attribute][REC_SIZE];
  const int64_t base = RawOffset(p, attribute, 0);
  // The highest start that still leaves room for a whole element. For 12-byte positions behind an
  // 8-byte header in a 64-byte packet it is 64 - 12 - 8 = 44, so 44 / 12 + 1 = 4 elements fit,
  // even if the packet has only 3 vertices.
  const int64_t room = int64_t(PacketBytes(p)) - ReadWidth(attribute) - base;
  if (room < o * size) return layout;
  layout.offset = uint32_t(base + o * size);
  // A size of 0 puts all elements on the same bytes, so the room sets no limit, and the division
  // must be avoided.
  layout.fits = size > 0 ? uint32_t(std::min<int64_t>((room - o * size) / size + 1, UINT32_MAX)) : UINT32_MAX;
  return layout;
}

GEOMETRY_PS2::ATTRIBUTE_RUN GEOMETRY_PS2::GetAttributeRun(int32_t attribute, uint32_t packet) const {
  if (packet >= m_packetStarts.size()) return ATTRIBUTE_RUN();
  const RUN_LAYOUT layout = RunLayout(attribute, packet);
  return RunOf(layout, packet, m_records[attribute][REC_SIZE], QuantisedForm(attribute));
}

// Settles the layouts once per packet kind, so a walk over many packets needs no further sums. An
// unknown or absent attribute returns before any packet is counted.
GEOMETRY_PS2::ATTRIBUTE_RUNS::ATTRIBUTE_RUNS(const GEOMETRY_PS2& geometry, int32_t attribute) : m_geometry(geometry) {
  if (attribute < 0 || attribute >= ATTRIBUTE_COUNT || !geometry.Present(attribute)) return;
  m_packets = geometry.m_packetCount;
  m_available = std::min<uint32_t>(m_packets, uint32_t(geometry.m_packetStarts.size()));
  m_stride = geometry.m_records[attribute][REC_SIZE];
  m_quantised = geometry.QuantisedForm(attribute);
  // Packets of one kind share their layout: the first, the middle ones and
  // the last (the first is the last too when it is alone).
  m_layouts[0] = geometry.RunLayout(attribute, 0);
  if (m_packets > 2) m_layouts[1] = geometry.RunLayout(attribute, 1);
  if (m_packets > 1) m_layouts[2] = geometry.RunLayout(attribute, m_packets - 1);
}

GEOMETRY_PS2::PACKET_RUNS::PACKET_RUNS(const GEOMETRY_PS2& geometry, uint32_t attributes) : m_geometry(geometry) {
  m_packets = geometry.m_packetCount;
  m_available = std::min<uint32_t>(m_packets, uint32_t(geometry.m_packetStarts.size()));
  // Packets of one kind share their layouts: the first, the middle ones and
  // the last (the first is the last too when it is alone).
  const uint32_t kinds[3] = {0, m_packets > 2 ? 1u : UINT32_MAX, m_packets > 1 ? m_packets - 1 : UINT32_MAX};
  // Starts at the largest value and ends as the smallest room among the attributes asked for. One
  // that is absent has fits 0 and brings the shared number to 0.
  for (uint32_t& shared : m_shared) shared = UINT32_MAX;
  for (int32_t a = 0; a < ATTRIBUTE_COUNT; ++a) {
    const bool present = geometry.Present(a);
    if (present) {
      m_strides[a] = geometry.m_records[a][REC_SIZE];
      m_quantised[a] = geometry.QuantisedForm(a);
    }
    for (int k = 0; k < 3; ++k) {
      if (present && kinds[k] != UINT32_MAX) m_layouts[k][a] = geometry.RunLayout(a, kinds[k]);
      if ((attributes >> a) & 1u) m_shared[k] = std::min(m_shared[k], m_layouts[k][a].fits);
    }
  }
}

// Copied out rather than cast, so the address needs no alignment.
float GEOMETRY_PS2::DecodeWeight(const uint8_t* at, bool quantised) {
  if (quantised) {
    uint16_t q;
    std::memcpy(&q, at, 2);
    return DequantizeUnit16(q);
  }
  float f;
  std::memcpy(&f, at, 4);
  return f;
}

// ---------------------------------------------------------------- building

void GEOMETRY_PS2::SetPrimitiveAndFormat(int32_t kind, int32_t format) {
  // Kinds 1 and 2 become 3 and 4, the values the rest of this code tests for strip and list.
  m_primitiveKind = kind == 1 ? 3 : kind == 2 ? 4 : kind;
  SetVertexFormat(format);
  m_consoleType = 4;
  // One mask bit per attribute: 0x01 position, 0x02 colour, 0x08 normal, 0x40 weights. Formats
  // outside 1 to 7 keep the mask they had.
  if (format == 1) m_mask = 0x03;
  else if (format >= 2 && format <= 4) m_mask = 0x0B;
  else if (format >= 5 && format <= 7) m_mask = 0x4B;
  LayoutChanged();
}

// Only adds bits, so SetPrimitiveAndFormat has to set the base mask first.
int32_t GEOMETRY_PS2::BeginVertices(int32_t count, int32_t, int32_t uvSets, bool restart) {
  if (uvSets == 2) m_mask |= 0x30;
  else if (uvSets == 1) m_mask |= 0x10;
  // Weights come as three arrays; 0x40 brings the other two along.
  if (m_mask & 0x40) m_mask |= 0x180;
  // 0x208 adds normals together with the restart codes, because BuildPackets unpacks the codes
  // into the slot of the normal.
  if (restart) m_mask |= 0x208;
  return BuildPackets(count);
}

int32_t GEOMETRY_PS2::BeginOnePacket(int32_t uvSets) {
  // Set before the count is asked for, since VerticesPerPacketFor finds the UV arrays through the
  // mask.
  if (uvSets == 2) m_mask |= 0x30;
  else if (uvSets == 1) m_mask |= 0x10;
  return BeginVertices(VerticesPerPacketFor(), 0, uvSets, false);
}

int32_t GEOMETRY_PS2::BuildOnePacket() { return BuildPackets(VerticesPerPacketFor()); }

// Follows the sum in BuildPackets, so that this many vertices fill one packet. Position and colour
// give 373 / 6 - 4 = 58, lowered to 57. A multiple of 3 keeps the three vertices of a list
// triangle in one packet.
int32_t GEOMETRY_PS2::VerticesPerPacketFor() const {
  int32_t k = 0;
  for (int32_t a = 0; a <= ATTR_UV1; ++a) k += Present(a) ? 1 : 0;
  // BuildPackets sets m_overlap to 2 for this type only later, so the field can still hold an old
  // value here.
  const uint32_t overlap = m_consoleType == 4 ? 2 : m_overlap;
  int32_t v = 373 / (k + 4) - int32_t(overlap + 2);
  while (v > 0 && v % 3 != 0) --v;
  return v;
}

// Tail paddings bring each array to a multiple of 4 bytes, so the code words behind it start on
// one: five 3-byte normals take 15 bytes and get 1 more. The record sizes, the overlap and the
// vertex counts must be set before.
void GEOMETRY_PS2::ComputePaddings() {
  const uint32_t n = m_packetCount;
  auto pad = [](uint32_t x) { return uint8_t((4 - x % 4) % 4); };
  for (int32_t a = 0; a < ATTRIBUTE_COUNT; ++a) {
    if (!Present(a)) continue;
    uint8_t* r = m_records[a];
    const uint32_t size = r[REC_SIZE];
    r[REC_LEAD_FIRST] = r[REC_LEAD_MIDDLE] = r[REC_LEAD_LAST] = 0;
    if (n == 1) {
      r[REC_TAIL_FIRST] = pad(size * m_lastVertices);
    } else {
      r[REC_TAIL_FIRST] = pad(size * m_vpp);
      r[REC_TAIL_LAST] = pad(size * (m_overlap + m_lastVertices));
      if (n > 2) r[REC_TAIL_MIDDLE] = pad(size * (m_overlap + m_vpp));
    }
  }
  // Lead paddings after the tail paddings, so that every offset they are
  // computed from is final: each aligned array then starts on 16 bytes.
  for (uint32_t p = 0; p < n; ++p) {
    for (int32_t a = 0; a < ATTRIBUTE_COUNT; ++a) {
      if (!Present(a) || m_records[a][REC_ALIGNED] == 0) continue;
      uint8_t* r = m_records[a];
      const int32_t byte = p == 0 ? REC_LEAD_FIRST : IsLastPacket(p) ? REC_LEAD_LAST : REC_LEAD_MIDDLE;
      // Cleared first, or RawOffset would count the old padding in.
      r[byte] = 0;
      const int32_t s = RawOffset(p, a, 0) - r[REC_HEADER];
      // s is where the header would start. At s = 64 with a 4-byte header the lead is 12, and the
      // elements begin at 64 + 12 + 4 = 80. The attributes must be taken in rising order, since
      // each start depends on the leads before it.
      r[byte] = uint8_t(16 - (s % 16) - r[REC_HEADER]);
    }
  }
}

// Lays out a block for count vertices and sets the writer to vertex 0. Returns -1 on success. On 0
// the count or the packets do not fit and the geometry is empty; earlier data is lost either way.
int32_t GEOMETRY_PS2::BuildPackets(int32_t count) {
  if (count <= 0 || count > 0xFFFF) {
    Clear();
    return 0;
  }
  // Copies of the old block do not fit the new one.
  m_rest.clear();
  m_restStarts.clear();
  m_saved.clear();
  const bool q = m_quantisation == 1;
  // header is the bytes of code words before the elements: 4 for a lone unpack word, 8 for the two
  // words of the position, 12 where a mask goes first.
  auto set = [this](int32_t a, uint8_t format, uint8_t size, uint8_t header) {
    m_records[a][REC_FORMAT] = format;
    m_records[a][REC_SIZE] = size;
    m_records[a][REC_HEADER] = header;
  };
  if (Present(ATTR_POSITION)) {
    if (m_records[0][REC_ALIGNED]) set(0, 12, 16, 8);
    else if (q) set(0, 9, 6, 8);
    else set(0, 8, 12, 8);
  }
  for (int32_t a : {ATTR_COLOUR, ATTR_COLOUR2})
    if (Present(a)) set(a, 14, 4, 4);
  if (Present(ATTR_NORMAL)) {
    if (m_records[3][REC_ALIGNED]) set(3, 12, 16, 4);
    else if (q) set(3, 10, 3, 4);
    else set(3, 8, 12, 4);
  }
  for (int32_t a : {ATTR_UV0, ATTR_UV1})
    if (Present(a)) q ? set(a, 5, 4, 4) : set(a, 4, 8, 4);
  if (Present(ATTR_WEIGHT1)) {
    const uint8_t format = q ? 17 : 16, size = q ? 2 : 4;
    set(ATTR_WEIGHT1, format, size, 12);
    set(ATTR_WEIGHT3, format, size, 4);
    set(ATTR_WEIGHT2, format, size, 12);
  }
  if (Present(ATTR_RESTART)) set(ATTR_RESTART, 18, 1, 12);

  // The slots one vertex takes: one for the position and one per array from colour to the second
  // UV set. Weights and restart codes add none, as they share slots.
  uint32_t w = 1;
  for (int32_t a = ATTR_COLOUR; a <= ATTR_UV1; ++a) w += Present(a) ? 1 : 0;
  // v is the slot of the normal and u that of the first UV set. Position, colour, normal and one
  // UV set give v = 2 and u = 3.
  uint32_t v = 0;
  for (int32_t a = ATTR_COLOUR; a <= ATTR_NORMAL; ++a) v += Present(a) ? 1 : 0;
  const uint32_t u = Present(ATTR_UV0) ? v + 1 : v;
  // Ends as the last present array in storage order; the closing code words go behind it.
  int32_t d = 0;
  for (int32_t a : {0, 1, 2, 3, 4, 5, 8, 9})
    if (Present(a)) d = a;

  if (m_consoleType == 4) m_overlap = 2;
  int32_t vpp = int32_t(uint8_t(373 / (w + 4) - (m_overlap + 2)));
  while (vpp > 0 && vpp % 3 != 0) --vpp;
  if (vpp <= 0) {
    Clear();
    return 0;
  }
  m_vpp = uint32_t(vpp);
  m_vertexCount = uint32_t(count);
  m_writeIndex = 0;
  // 120 vertices at 57 a packet make two full packets and a last one of 6. 114 make exactly two,
  // and the last then counts 57, not 0.
  m_packetCount = m_vertexCount / m_vpp;
  m_lastVertices = m_vertexCount % m_vpp;
  if (m_lastVertices != 0) ++m_packetCount;
  else m_lastVertices = m_vpp;

  // Needs the counts just set, and the packet sizes below need its paddings.
  ComputePaddings();

  // z is the bytes of one vertex over all arrays, h the bytes of all headers, leadTail the
  // paddings of the first, middle and last packet.
  uint32_t z = 0, h = 0, leadTail[3] = {0, 0, 0};
  for (int32_t a = 0; a < ATTRIBUTE_COUNT; ++a) {
    z += m_records[a][REC_SIZE];
    h += m_records[a][REC_HEADER];
    leadTail[0] += m_records[a][REC_LEAD_FIRST] + m_records[a][REC_TAIL_FIRST];
    leadTail[1] += m_records[a][REC_LEAD_MIDDLE] + m_records[a][REC_TAIL_MIDDLE];
    leadTail[2] += m_records[a][REC_LEAD_LAST] + m_records[a][REC_TAIL_LAST];
  }
  auto quadwords = [](uint32_t bytes) { return (bytes + 15) / 16; };
  m_middleQw = m_lastQw = 0;
  if (m_packetCount == 1) {
    m_firstQw = quadwords(z * m_lastVertices + h + 8 + leadTail[0]);
    m_quadwords = m_firstQw;
  } else {
    // The 8 is the two closing words. For 120 vertices with position and colour, z is 16 and h is
    // 12: 932 bytes or 59 quadwords first, 964 or 61 in the middle, 148 or 10 last, 130 in all.
    m_firstQw = quadwords(z * m_vpp + h + 8 + leadTail[0]);
    m_lastQw = quadwords(z * (m_overlap + m_lastVertices) + h + 8 + leadTail[2]);
    if (m_packetCount > 2) m_middleQw = quadwords(z * (m_vpp + m_overlap) + h + 8 + leadTail[1]);
    m_quadwords = m_firstQw + (m_packetCount - 2) * m_middleQw + m_lastQw;
  }
  // The stream form has one byte for each packet size and two for the total, so larger values
  // could not be stored.
  if (m_firstQw > 0xFF || m_middleQw > 0xFF || m_lastQw > 0xFF || m_quadwords > 0xFFFF) {
    LogWarning("GEOMETRY_PS2: %d vertices do not fit the packet form", count);
    Clear();
    return 0;
  }
  LayoutChanged();
  // Elements keep this fill until they are written; headers and paddings are set below.
  m_block.assign(size_t(m_quadwords) * 16, 0x5A);
  m_packetStarts.assign(m_packetCount, 0);
  // Packet 1 starts after the first size, each later one a middle size further. The last size is
  // not needed, as nothing follows it.
  for (uint32_t p = 1; p < m_packetCount; ++p)
    m_packetStarts[p] = m_packetStarts[p - 1] + (p == 1 ? m_firstQw : m_middleQw) * 16;
  SetVertexArrays(int32_t(m_vertexCount), nullptr, nullptr, nullptr, nullptr, nullptr);

  for (uint32_t p = 0; p < m_packetCount; ++p) {
    m_currentPacket = p;
    uint8_t* packet = m_block.data() + m_packetStarts[p];
    const int32_t o = p > 0 ? int32_t(m_overlap) : 0;
    const int32_t e = int32_t(PacketElements(p));
    const uint32_t total = uint32_t(o + e);
    // Element o + e is one past the last, so with the tail padding this is the first byte behind
    // all arrays.
    int32_t end = RawOffset(p, d, o + e) + Tail(d, p);
    if (p == 0) m_firstEndCodes = end;
    Ps2PutWord(packet + end, kVifVertexCount + total);
    Ps2PutWord(packet + end + 4, kVifContinue);
    // Zero words up to the next quadword. The tail paddings make end a multiple of 4, so b does
    // meet a multiple of 16.
    for (int32_t b = end + 8; b % 16 != 0; b += 4) Ps2PutWord(packet + b, 0);
    // Slot 0 belongs to the position.
    uint32_t slot = Present(ATTR_POSITION) ? 1 : 0;
    for (int32_t a = 0; a < ATTRIBUTE_COUNT; ++a) {
      if (!Present(a)) continue;
      const uint8_t* r = m_records[a];
      const int32_t arrayStart = RawOffset(p, a, 0);
      uint8_t* header = packet + arrayStart - r[REC_HEADER];
      const uint32_t format = r[REC_FORMAT];
      switch (a) {
        case ATTR_POSITION:
          Ps2PutWord(header, kVifSetCycle + w);
          Ps2PutWord(header + 4, Ps2UnpackWord(format, total, 0));
          break;
        case ATTR_COLOUR:
        case ATTR_COLOUR2:
        case ATTR_NORMAL:
        case ATTR_UV0:
          Ps2PutWord(header, Ps2UnpackWord(format, total, slot++));
          break;
        case ATTR_UV1:
          Ps2PutWord(header, Ps2UnpackWord(format, total, slot));
          break;
        case ATTR_WEIGHT1:
          // Weights and restart codes go into slots that other arrays fill as well, so mask words
          // come before the unpack word.
          Ps2PutWord(header, kVifSetMask);
          Ps2PutWord(header + 4, 0x3F3F3F3Fu);
          Ps2PutWord(header + 8, Ps2UnpackWord(format, total, 0));
          break;
        case ATTR_WEIGHT3:
          Ps2PutWord(header, Ps2UnpackWord(format, total, u));
          break;
        case ATTR_WEIGHT2:
          Ps2PutWord(header, kVifSetMask);
          Ps2PutWord(header + 4, 0xCFCFCFCFu);
          Ps2PutWord(header + 8, Ps2UnpackWord(format, total, u));
          break;
        case ATTR_RESTART:
          Ps2PutWord(header, kVifSetMask);
          Ps2PutWord(header + 4, 0x3F3F3F3Fu);
          Ps2PutWord(header + 8, Ps2UnpackWord(format, total, v));
          break;
      }
      std::memset(packet + arrayStart + total * r[REC_SIZE], 0, Tail(a, p));
      if (r[REC_ALIGNED]) std::memset(header - Lead(a, p), 0, Lead(a, p) & ~3u);
    }
  }
  m_currentPacket = 0;
  m_writeIndex = m_lastVertex = m_lastIndex = m_lastPacket = 0;
  m_writeComplete = 0;
  m_cursorStart = 0;
  return -1;
}

// ---------------------------------------------------------------- writing

void GEOMETRY_PS2::StoreAttribute(uint8_t* at, int32_t a, const float* values, COLOR c, uint8_t code) {
  // ElementAt answers null for an attribute the geometry lacks, so callers may pass every
  // attribute without asking.
  if (at == nullptr) return;
  const bool q = QuantisedForm(a);
  switch (a) {
    case ATTR_POSITION:
    case ATTR_NORMAL:
      if (q && a == ATTR_POSITION) {
        const uint16_t s[3] = {QuantizeRange16(values[0], m_posMin.x, m_posMax.x),
                               QuantizeRange16(values[1], m_posMin.y, m_posMax.y),
                               QuantizeRange16(values[2], m_posMin.z, m_posMax.z)};
        std::memcpy(at, s, 6);
      } else if (q) {
        // Normals use the fixed range -1 to 1, whatever the bounds are.
        for (int32_t i = 0; i < 3; ++i) at[i] = QuantizeRange8(values[i], -1, 1);
      } else {
        std::memcpy(at, values, 12);
        // The aligned form has a fourth float, zeroed so that no fill bytes remain in it.
        if (m_records[a][REC_ALIGNED]) std::memset(at + 12, 0, 4);
      }
      break;
    case ATTR_COLOUR:
    case ATTR_COLOUR2:
      at[0] = c.GetR();
      at[1] = c.GetG();
      at[2] = c.GetB();
      // Alpha is stored halved, 255 as 127, and loses its lowest bit.
      at[3] = uint8_t(c.GetA() >> 1);
      break;
    case ATTR_UV0:
    case ATTR_UV1:
      if (q) {
        const uint16_t s[2] = {QuantizeRange16(values[0], m_uvMin[0], m_uvMax[0]),
                               QuantizeRange16(values[1], m_uvMin[1], m_uvMax[1])};
        std::memcpy(at, s, 4);
      } else {
        std::memcpy(at, values, 8);
      }
      break;
    case ATTR_RESTART:
      *at = code;
      break;
    default:
      // Only the three weights get here.
      if (q) {
        const uint16_t s = QuantizeUnit16(values[0]);
        std::memcpy(at, &s, 2);
      } else {
        std::memcpy(at, values, 4);
      }
      break;
  }
}

// Remembers the last two vertices of a packet, at 57 a packet indices 55 and 56, so that
// AddPosition can repeat them in the next one. Values are kept as given and encoded again there.
void GEOMETRY_PS2::KeepSaved(int32_t a, const float* values, COLOR c, uint8_t code) {
  if (m_overlap == 0 || m_vpp < 2) return;
  SAVED_VERTEX* saved = m_writeIndex == m_vpp - 2 ? &m_savedA : m_writeIndex == m_vpp - 1 ? &m_savedB : nullptr;
  if (saved == nullptr) return;
  switch (a) {
    case ATTR_POSITION: saved->position = VECTOR(values[0], values[1], values[2]); break;
    case ATTR_NORMAL: saved->normal = VECTOR(values[0], values[1], values[2]); break;
    case ATTR_COLOUR: saved->colour = c; break;
    case ATTR_COLOUR2: saved->colour2 = c; break;
    case ATTR_UV0: saved->uv[0][0] = values[0], saved->uv[0][1] = values[1]; break;
    case ATTR_UV1: saved->uv[1][0] = values[0], saved->uv[1][1] = values[1]; break;
    case ATTR_WEIGHT1: saved->weight1 = values[0]; break;
    case ATTR_WEIGHT2: saved->weight2 = values[0]; break;
    case ATTR_WEIGHT3: saved->weight3 = values[0]; break;
    case ATTR_RESTART: saved->restart = code; break;
  }
}

// Stores one attribute of the vertex being written and does not move on. An attribute the geometry
// lacks, or a write after the last vertex, is dropped silently.
void GEOMETRY_PS2::WriteCurrent(int32_t a, const float* values, COLOR c, uint8_t code) {
  if (m_writeComplete || m_currentPacket >= m_packetCount || !Present(a)) return;
  const int32_t o = m_currentPacket > 0 ? int32_t(m_overlap) : 0;
  StoreAttribute(ElementAt(m_currentPacket, a, int32_t(m_writeIndex) + o), a, values, c, code);
  KeepSaved(a, values, c, code);
  m_modified = 1;
}

void GEOMETRY_PS2::SetCurrentColour(COLOR c) { WriteCurrent(ATTR_COLOUR, nullptr, c, 0); }
void GEOMETRY_PS2::SetCurrentColour2(COLOR c) { WriteCurrent(ATTR_COLOUR2, nullptr, c, 0); }
// Scales to length 1; a zero vector stays zero instead of causing a division by zero.
void GEOMETRY_PS2::SetCurrentNormal(const VECTOR& n) {
  const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  const float f[3] = {length > 0 ? n.x / length : 0, length > 0 ? n.y / length : 0, length > 0 ? n.z / length : 0};
  WriteCurrent(ATTR_NORMAL, f, COLOR(0u), 0);
}
void GEOMETRY_PS2::SetCurrentUV(int32_t set, float u, float v) {
  const float f[2] = {u, v};
  WriteCurrent(set == 1 ? ATTR_UV1 : ATTR_UV0, f, COLOR(0u), 0);
}
void GEOMETRY_PS2::SetCurrentWeights(float w1, float w2, float w3) {
  WriteCurrent(ATTR_WEIGHT1, &w1, COLOR(0u), 0);
  WriteCurrent(ATTR_WEIGHT2, &w2, COLOR(0u), 0);
  WriteCurrent(ATTR_WEIGHT3, &w3, COLOR(0u), 0);
}
void GEOMETRY_PS2::SetCurrentRestart(uint8_t code) { WriteCurrent(ATTR_RESTART, nullptr, COLOR(0u), code); }

void GEOMETRY_PS2::StoreSaved(uint32_t p, int32_t k, const SAVED_VERTEX& v) {
  const float position[3] = {v.position.x, v.position.y, v.position.z};
  const float normal[3] = {v.normal.x, v.normal.y, v.normal.z};
  StoreAttribute(ElementAt(p, ATTR_COLOUR, k), ATTR_COLOUR, nullptr, v.colour, 0);
  StoreAttribute(ElementAt(p, ATTR_COLOUR2, k), ATTR_COLOUR2, nullptr, v.colour2, 0);
  StoreAttribute(ElementAt(p, ATTR_NORMAL, k), ATTR_NORMAL, normal, COLOR(0u), 0);
  StoreAttribute(ElementAt(p, ATTR_UV0, k), ATTR_UV0, v.uv[0], COLOR(0u), 0);
  StoreAttribute(ElementAt(p, ATTR_UV1, k), ATTR_UV1, v.uv[1], COLOR(0u), 0);
  StoreAttribute(ElementAt(p, ATTR_WEIGHT1, k), ATTR_WEIGHT1, &v.weight1, COLOR(0u), 0);
  StoreAttribute(ElementAt(p, ATTR_WEIGHT2, k), ATTR_WEIGHT2, &v.weight2, COLOR(0u), 0);
  StoreAttribute(ElementAt(p, ATTR_WEIGHT3, k), ATTR_WEIGHT3, &v.weight3, COLOR(0u), 0);
  StoreAttribute(ElementAt(p, ATTR_POSITION, k), ATTR_POSITION, position, COLOR(0u), 0);
  // A repeated vertex gets code 1, whatever code it had in its own packet.
  StoreAttribute(ElementAt(p, ATTR_RESTART, k), ATTR_RESTART, nullptr, COLOR(0u), 1);
}

// Closes the vertex, so it has to be the last call for it: an attribute set afterwards lands on
// the next vertex.
void GEOMETRY_PS2::AddPosition(const VECTOR& p) {
  if (m_writeComplete || m_currentPacket >= m_packetCount) return;
  float f[3] = {p.x, p.y, p.z};
  // Mode 2 rounds to the same 16-bit steps as mode 1 and then stores the result as floats.
  if (m_quantisation == 2) {
    // Reads y and z as lo[1] and lo[2], which needs VECTOR to hold x, y and z side by side.
    const float* lo = &m_posMin.x;
    const float* hi = &m_posMax.x;
    for (int32_t i = 0; i < 3; ++i) f[i] = DequantizeRange16(QuantizeRange16(f[i], lo[i], hi[i]), lo[i], hi[i]);
  }
  WriteCurrent(ATTR_POSITION, f, COLOR(0u), 0);
  m_modified = 1;
  if (++m_writeIndex < PacketElements(m_currentPacket)) return;
  ++m_currentPacket;
  m_writeIndex = 0;
  // From here on further vertices are ignored until the next build.
  if (m_currentPacket >= m_packetCount) {
    m_writeComplete = 1;
    return;
  }
  m_cursorStart = m_packetStarts[m_currentPacket];
  // At 57 a packet, vertices 55 and 56 become elements 0 and 1 of packet 1, and vertex 57 follows
  // as element 2.
  if (m_overlap != 0) {
    StoreSaved(m_currentPacket, 0, m_savedA);
    StoreSaved(m_currentPacket, 1, m_savedB);
  }
}

// Changes one attribute of any vertex and moves the cursors there. False when the vertex or the
// attribute does not exist.
bool GEOMETRY_PS2::WriteRandom(uint32_t vertex, int32_t a, const float* values, COLOR c, uint8_t code) {
  if (vertex >= m_vertexCount || !Present(a)) return false;
  const uint32_t index = SeekVertex(vertex);
  const uint32_t p = m_currentPacket;
  const int32_t o = p > 0 ? int32_t(m_overlap) : 0;
  StoreAttribute(ElementAt(p, a, int32_t(index) + o), a, values, c, code);
  m_modified = 1;
  // The last two vertices of a packet have a second copy in the next: vertex 56 at 57 a packet is
  // also element 56 + 2 - 57 = 1 of packet 1. Without this write the two packets would disagree at
  // the seam.
  if (m_overlap != 0 && !IsLastPacket(p) && m_vpp >= 2 && index + 2 >= m_vpp)
    StoreAttribute(ElementAt(p + 1, a, int32_t(index + 2 - m_vpp)), a, values, c, code);
  return true;
}

bool GEOMETRY_PS2::SetPosition(uint32_t vertex, const VECTOR& p) {
  const float f[3] = {p.x, p.y, p.z};
  return WriteRandom(vertex, ATTR_POSITION, f, COLOR(0u), 0);
}
bool GEOMETRY_PS2::SetColour(uint32_t vertex, COLOR c) { return WriteRandom(vertex, ATTR_COLOUR, nullptr, c, 0); }
bool GEOMETRY_PS2::SetColour2(uint32_t vertex, COLOR c) { return WriteRandom(vertex, ATTR_COLOUR2, nullptr, c, 0); }
// Stores the vector as given; only SetCurrentNormal brings it to length 1.
bool GEOMETRY_PS2::SetNormal(uint32_t vertex, const VECTOR& n) {
  const float f[3] = {n.x, n.y, n.z};
  return WriteRandom(vertex, ATTR_NORMAL, f, COLOR(0u), 0);
}
bool GEOMETRY_PS2::SetUV(int32_t set, uint32_t vertex, float u, float v) {
  const float f[2] = {u, v};
  return WriteRandom(vertex, set == 1 ? ATTR_UV1 : ATTR_UV0, f, COLOR(0u), 0);
}
bool GEOMETRY_PS2::SetWeights(uint32_t vertex, float w1, float w2, float w3) {
  // The chain stops at the first refusal, so a bad vertex number writes none of the three.
  return WriteRandom(vertex, ATTR_WEIGHT1, &w1, COLOR(0u), 0) && WriteRandom(vertex, ATTR_WEIGHT2, &w2, COLOR(0u), 0) &&
         WriteRandom(vertex, ATTR_WEIGHT3, &w3, COLOR(0u), 0);
}
bool GEOMETRY_PS2::SetRestart(uint32_t vertex, uint8_t code) {
  return WriteRandom(vertex, ATTR_RESTART, nullptr, COLOR(0u), code);
}

// seam is the first own vertex of a packet; the two before it are copied to that packet's elements
// 0 and 1. At 57 a packet, seam 114 takes vertices 112 and 113, which packet 1 stores as elements
// 57 and 58. vpp must be at least 2, which the callers test.
void GEOMETRY_PS2::CopySeamElement(int32_t a, uint32_t seam) {
  if (!Present(a)) return;
  const uint32_t p = seam / m_vpp;
  const int32_t width = ReadWidth(a);
  for (int32_t k = 0; k < 2; ++k) {
    const uint32_t from = seam - 2 + uint32_t(k);
    const uint32_t fp = from / m_vpp;
    const uint8_t* source = ElementAt(fp, a, int32_t(from - fp * m_vpp) + (fp > 0 ? int32_t(m_overlap) : 0));
    uint8_t* target = ElementAt(p, a, k);
    if (source != nullptr && target != nullptr) std::memmove(target, source, size_t(width));
  }
}

// Functions that write through byte steps change only the element a step hits, so the repeats at
// the packet fronts are brought in line here. Formats 1 and 5 have no normals to copy.
void GEOMETRY_PS2::SyncRepeatedPositions() {
  const int32_t format = GetVertexFormat();
  if (format < 1 || format > 7 || format == 3 || m_overlap < 2 || m_vpp < 2) return;
  for (uint32_t b = m_vpp; b < m_vertexCount; b += m_vpp) {
    CopySeamElement(ATTR_POSITION, b);
    if (format != 1 && format != 5) CopySeamElement(ATTR_NORMAL, b);
  }
}

void GEOMETRY_PS2::SyncRepeatedColours() {
  const int32_t format = GetVertexFormat();
  // The same four formats that BlendColours works on.
  if ((format != 1 && format != 4 && format != 5 && format != 7) || m_overlap < 2 || m_vpp < 2) return;
  for (uint32_t b = m_vpp; b < m_vertexCount; b += m_vpp) CopySeamElement(ATTR_COLOUR, b);
}

// ---------------------------------------------------------------- stream form

void GEOMETRY_PS2::ReadLodFlag(IO_STREAM& stream) {
  // GEOMETRY_DX::Read uses this too. The flag is taken off the stream and has no effect but the
  // warning.
  bool lod = false;
  stream.GetBool(lod);
  if (lod) LogWarning("LOD is not supported for now! Please reexport!");
}

// Versions below 5 hold no console form: nothing is read, yet the answer is true. A flag other
// than 1 also gives true and an empty geometry, so callers have to look at the vertex count as
// well.
bool GEOMETRY_PS2::Read(IO_STREAM& stream) {
  Clear();
  bool ok = true;
  if (m_version >= 5) {
    int32_t flag = 0;
    stream.GetInt(flag);
    if (flag == 1) {
      ok = ReadBody(stream);
      // Versions up to 8 are written anew before the triangles are built, which then see the new
      // layout.
      if (ok && m_version <= 8) RebuildOldLayout();
    }
  }
  BuildCollisionTriangles();
  return ok;
}

// All or nothing: the data stays only if Validate accepts it.
bool GEOMETRY_PS2::ReadBody(IO_STREAM& stream) {
  Clear();
  if (ReadBodyInner(stream) && Validate()) {
    SetVertexArrays(int32_t(m_vertexCount), nullptr, nullptr, nullptr, nullptr, nullptr);
    ResetCursors();
    return true;
  }
  LogWarning("GEOMETRY_PS2: the console geometry data is inconsistent; the geometry stays empty");
  Clear();
  return false;
}

// The order of the reads is the stream format. On false the fields are left partly set, and
// ReadBody answers with Clear.
bool GEOMETRY_PS2::ReadBodyInner(IO_STREAM& stream) {
  // The common header: primitive kind, vertex format, polygon count and
  // header value.
  if (!ReadHeader(stream)) return false;
  m_primitiveKind = GEOMETRY_ABC::GetPrimitiveKind();
  m_baseValues[0] = GetPolygonCount();
  m_baseValues[1] = static_cast<int32_t>(GetHeaderValue());
  uint8_t type = 0, vpp = 0, lastVertices = 0, overlap = 0, middle = 0, first = 0, last = 0;
  uint16_t packets = 0, vertices = 0, quadwords = 0;
  uint32_t mask = 0;
  stream.GetUChar(type);
  stream.GetULong(mask);
  stream.GetUShort(packets);
  stream.GetUShort(vertices);
  stream.GetUChar(vpp);
  stream.GetUChar(lastVertices);
  stream.GetUChar(overlap);
  stream.GetUShort(quadwords);
  stream.GetUChar(middle);
  stream.GetUChar(first);
  stream.GetUChar(last);
  m_consoleType = type;
  // There are ten attribute bits; the comparison below refuses data with any other bit set.
  m_mask = mask & 0x3FFu;
  m_packetCount = packets;
  m_vertexCount = vertices;
  m_vpp = vpp;
  m_lastVertices = lastVertices;
  m_overlap = overlap;
  m_quadwords = quadwords;
  m_middleQw = middle;
  m_firstQw = first;
  m_lastQw = last;
  if (mask != m_mask) return false;

  std::memset(m_records, 0, sizeof(m_records));
  // The tenth attribute, the restart codes, has a record only from version 9 on and stays zero
  // before.
  const int32_t runs = m_version >= 9 ? 10 : 9;
  // The stream goes column by column: byte 0 of all records, then byte 1, then byte 2.
  for (int32_t byte = 0; byte < 3; ++byte)
    for (int32_t a = 0; a < runs; ++a) stream.GetUChar(m_records[a][byte]);
  // Version 7 brings alignment flags and lead paddings, version 8 quantisation and tail paddings.
  // What a version lacks stays 0 in the records.
  if (m_version >= 7 && m_version <= 10) {
    if (m_version >= 8) {
      stream.GetUChar(m_quantisation);
      if (m_quantisation == 1) {
        float f[10];
        for (float& x : f) stream.GetFloat(x);
        m_posMin = VECTOR(f[0], f[1], f[2]);
        m_posMax = VECTOR(f[3], f[4], f[5]);
        m_uvMin[0] = f[6], m_uvMin[1] = f[7], m_uvMax[0] = f[8], m_uvMax[1] = f[9];
        m_posExtent = VECTOR(f[3] - f[0], f[4] - f[1], f[5] - f[2]);
        m_uvExtent[0] = f[8] - f[6], m_uvExtent[1] = f[9] - f[7];
      }
    }
    for (int32_t a = 0; a < runs; ++a) {
      bool aligned = false;
      stream.GetBool(aligned);
      m_records[a][REC_ALIGNED] = aligned ? 1 : 0;
      if (m_version == 7) {
        // The stream order is first, last, middle, not the order of the packets.
        for (int32_t byte : {REC_LEAD_FIRST, REC_LEAD_LAST, REC_LEAD_MIDDLE}) stream.GetUChar(m_records[a][byte]);
      } else {
        for (int32_t byte : {REC_LEAD_FIRST, REC_LEAD_LAST, REC_LEAD_MIDDLE, REC_TAIL_FIRST, REC_TAIL_LAST, REC_TAIL_MIDDLE})
          stream.GetUChar(m_records[a][byte]);
      }
    }
  }
  // A stream that has just reached its end passes here; the size test below then decides.
  if (!stream.IsValid() && !stream.IsEndOfStream()) return false;
  // One byte more than the block, for the flag behind it. Tested before the block is allocated.
  if (int64_t(m_quadwords) * 16 + 1 > Ps2BytesLeft(stream)) return false;
  m_block.assign(size_t(m_quadwords) * 16, 0);
  for (uint32_t i = 0; i < m_quadwords * 4; ++i) {
    uint32_t word = 0;
    stream.GetULong(word);
    std::memcpy(m_block.data() + size_t(i) * 4, &word, 4);
  }
  ReadLodFlag(stream);
  m_packetStarts.assign(m_packetCount, 0);
  for (uint32_t p = 1; p < m_packetCount; ++p)
    m_packetStarts[p] = m_packetStarts[p - 1] + (p == 1 ? m_firstQw : m_middleQw) * 16;
  LayoutChanged();
  return true;
}

// Checks that the counts agree and that every array lies inside its packet, so that later code can
// work out offsets from the records.
bool GEOMETRY_PS2::Validate() const {
  if (m_vertexCount == 0) return m_packetCount == 0 && m_quadwords == 0;
  if (m_vpp == 0 || m_packetCount == 0 || m_lastVertices == 0 || m_lastVertices > m_vpp) return false;
  // Full packets and the last one must give the vertex count: 2 x 57 + 6 = 120.
  if (uint64_t(m_packetCount - 1) * m_vpp + m_lastVertices != m_vertexCount) return false;
  if (m_packetCount > 1 && m_overlap > m_vpp) return false;
  uint64_t sum = m_firstQw;
  if (m_packetCount >= 2) sum += uint64_t(m_packetCount - 2) * m_middleQw + m_lastQw;
  // The packet starts are summed from these sizes, so a wrong total would put packets outside the
  // block.
  if (sum != m_quadwords) return false;
  for (uint32_t p = 0; p < m_packetCount; ++p) {
    const int64_t bytes = PacketBytes(p);
    const int32_t count = int32_t(PacketElements(p) + (p > 0 ? m_overlap : 0));
    for (int32_t a = 0; a < ATTRIBUTE_COUNT; ++a) {
      if (!Present(a)) continue;
      // Two tests, because the width read and the stored size can differ: one for reading the last
      // element, one for the whole array with its tail padding.
      const int64_t last = int64_t(RawOffset(p, a, count - 1)) + ReadWidth(a);
      const int64_t arrayEnd = int64_t(RawOffset(p, a, 0)) + int64_t(count) * m_records[a][REC_SIZE] + Tail(a, p);
      if (last > bytes || arrayEnd > bytes) return false;
    }
  }
  return true;
}

// Writes every vertex again through a fresh geometry and then takes over its layout. Reading uses
// the cursors of this object and writing those of fresh, so they do not disturb each other.
void GEOMETRY_PS2::RebuildOldLayout() {
  if (m_vertexCount == 0) return;
  GEOMETRY_PS2 fresh;
  const uint32_t old = m_mask;
  int32_t format = GetVertexFormat();
  fresh.m_quantisation = m_quantisation == 1 ? 1 : 0;
  fresh.m_posMin = m_posMin, fresh.m_posMax = m_posMax, fresh.m_posExtent = m_posExtent;
  std::memcpy(fresh.m_uvMin, m_uvMin, sizeof(m_uvMin));
  std::memcpy(fresh.m_uvMax, m_uvMax, sizeof(m_uvMax));
  std::memcpy(fresh.m_uvExtent, m_uvExtent, sizeof(m_uvExtent));
  fresh.SetPrimitiveAndFormat(3, format);
  const int32_t uvSets = (old & 0x30) == 0x30 ? 2 : (old & 0x10) ? 1 : 0;
  // An old list becomes a strip: it keeps its triangles only through the
  // restart codes, so it always gets them.
  const bool list = m_primitiveKind == 4;
  const bool restart = (old & 0x200) != 0 || list;
  // Data without normals gets zero ones: format 1 becomes 4 and format 5 becomes 7, with bit 0x08
  // in the mask.
  if ((old & 0x08) == 0) {
    if (format == 1) format = 4, fresh.m_mask = 0x0B;
    else if (format == 5) format = 7, fresh.m_mask = 0x4B;
    fresh.SetVertexFormat(format);
    fresh.m_mask |= old & 0x30;
    if (fresh.m_mask & 0x40) fresh.m_mask |= 0x180;
    if (restart) fresh.m_mask |= 0x208;
    fresh.BuildPackets(int32_t(m_vertexCount));
  } else {
    fresh.m_mask = (old & 0x02) ? 0x0B : 0x09;
    fresh.SetVertexFormat((old & 0x02) ? 4 : 2);
    fresh.BeginVertices(int32_t(m_vertexCount), 0, uvSets, restart);
  }
  for (uint32_t i = 0; i < m_vertexCount; ++i) {
    VECTOR n(0, 0, 0), p(0, 0, 0);
    COLOR c(0u);
    if (old & 0x08) GetNormal(n, i);
    fresh.SetCurrentNormal(n);
    if ((old & 0x02) && GetColour(c, i)) fresh.SetCurrentColour(c);
    for (int32_t set = 0; set < uvSets; ++set) {
      float uv[2] = {0, 0};
      GetUV(uv, set, i);
      fresh.SetCurrentUV(set, uv[0], uv[1]);
    }
    // A list vertex gets 2, 1 or 0 by its place in the triangle. Each triangle then takes 3
    // vertices and 3 repeats, 6 places, an even number, so all triangles keep the same winding.
    fresh.SetCurrentRestart(list ? uint8_t(2 - i % 3) : (old & 0x200) ? GetRestart(i) : 0);
    GetPosition(p, i);
    fresh.AddPosition(p);
  }
  TakeLayoutOf(fresh);
}

// Copies and leaves other unchanged. Quantisation and bounds are not taken over, so the caller
// must see that they fit the block.
void GEOMETRY_PS2::TakeLayoutOf(GEOMETRY_PS2& other) {
  m_mask = other.m_mask;
  m_consoleType = other.m_consoleType;
  m_primitiveKind = other.m_primitiveKind;
  SetVertexFormat(other.GetVertexFormat());
  m_packetCount = other.m_packetCount;
  m_vertexCount = other.m_vertexCount;
  m_quadwords = other.m_quadwords;
  m_vpp = other.m_vpp;
  m_lastVertices = other.m_lastVertices;
  m_overlap = other.m_overlap;
  m_firstQw = other.m_firstQw;
  m_middleQw = other.m_middleQw;
  m_lastQw = other.m_lastQw;
  m_firstEndCodes = other.m_firstEndCodes;
  std::memcpy(m_records, other.m_records, sizeof(m_records));
  m_block = other.m_block;
  m_packetStarts = other.m_packetStarts;
  // Copies of the old block do not fit the new one.
  m_rest.clear();
  m_restStarts.clear();
  m_saved.clear();
  SetVertexArrays(int32_t(m_vertexCount), nullptr, nullptr, nullptr, nullptr, nullptr);
  ResetCursors();
  m_lastVertex = 0;
}

// ---------------------------------------------------------------- offsets and triangles

int32_t GEOMETRY_PS2::OffsetToVertex(int32_t a, int32_t size, int32_t offset) const {
  // offset counts bytes from the first element of packet 0, across everything stored in between.
  // -1 means that no vertex is named.
  if (offset < 0 || size <= 0 || !Present(a) || m_vertexCount == 0) return -1;
  int64_t vertex = -1;
  if (m_packetCount < 2) {
    vertex = offset / size;
  } else {
    const int64_t base = int64_t(m_packetStarts[0]) + RawOffset(0, a, 0);
    // Goes down from the last packet to the first one whose own vertices start at or before
    // offset. If packet 1 starts at byte 944, its position element 2 is at 944 + 8 + 24 = 976, 968
    // past the base of 8; offset 980 then gives 57 + 12 / 12 = 58.
    for (uint32_t p = m_packetCount; p-- > 0;) {
      const int64_t first = p > 0 ? int64_t(m_overlap) : 0;
      const int64_t start = int64_t(m_packetStarts[p]) + RawOffset(p, a, int32_t(first)) - base;
      if (offset >= start) {
        vertex = int64_t(p) * m_vpp + (offset - start) / size;
        break;
      }
    }
  }
  return vertex >= 0 && vertex < int64_t(m_vertexCount) ? int32_t(vertex) : -1;
}

int32_t GEOMETRY_PS2::PositionOffsetToVertex(int32_t offset) {
  return OffsetToVertex(ATTR_POSITION, m_records[ATTR_POSITION][REC_SIZE], offset);
}
int32_t GEOMETRY_PS2::NormalOffsetToVertex(int32_t offset) {
  return OffsetToVertex(ATTR_NORMAL, m_records[ATTR_NORMAL][REC_SIZE], offset);
}
int32_t GEOMETRY_PS2::ColourOffsetToVertex(int32_t offset) { return OffsetToVertex(ATTR_COLOUR, 4, offset); }

// Unrolls the vertices into one strip, repeats included, and keeps its usable triangles as three
// points each in m_collision. Nothing is kept unless m_keepCollision is set.
void GEOMETRY_PS2::BuildCollisionTriangles() {
  m_collision.clear();
  if (!m_keepCollision || m_vertexCount == 0 || !Present(ATTR_POSITION)) return;
  // Positions and restart codes read run by run; a vertex no run holds
  // reads as the origin and code 0.
  uint32_t extra = 0;
  const bool restarts = m_primitiveKind == 3 && Present(ATTR_RESTART);
  std::vector<uint8_t> codes;
  if (restarts) {
    codes.assign(m_vertexCount, 0);
    ATTRIBUTE_RUNS(*this, ATTR_RESTART).ForEachRun([&](const ATTRIBUTE_RUN& run) {
      DecodeCodes(run, &codes[run.first]);
    });
    // Counts the repeats, so that corners gets exactly the size the unrolling fills.
    for (uint8_t code : codes) extra += code == 1 ? 1 : code == 2 ? 2 : 0;
  }
  std::vector<VECTOR> positions(m_vertexCount, VECTOR(0, 0, 0));
  ATTRIBUTE_RUNS(*this, ATTR_POSITION).ForEachRun([&](const ATTRIBUTE_RUN& run) {
    DecodePositions(run, &positions[run.first]);
  });
  // The read cursor ends where reading every vertex in turn leaves it.
  SeekVertex(m_vertexCount - 1);
  std::vector<VECTOR> corners(m_vertexCount + extra, VECTOR(0, 0, 0));
  size_t s = 0;
  VECTOR previous(0, 0, 0);
  for (uint32_t i = 0; i < m_vertexCount; ++i) {
    const VECTOR p = positions[i];
    if (extra != 0) {
      const uint8_t code = codes[i];
      if (code == 1 || code == 2) {
        // s is the number of repeats placed so far, so vertex i lands at i + s.
        for (uint8_t k = 0; k < code; ++k) corners[i + s++] = previous;
      }
    }
    corners[i + s] = p;
    previous = p;
  }
  for (size_t j = 0; j + 2 < corners.size(); ++j) {
    // Coinciding neighbours come from the repeats that join strips; such a triangle has no area.
    if (!Ps2PositionsDiffer(corners[j], corners[j + 1]) || !Ps2PositionsDiffer(corners[j + 1], corners[j + 2])) continue;
    // Every second triangle of a strip turns the other way, so odd ones are stored backwards:
    // points 0 1 2 3 give 0 1 2 and 3 2 1.
    if (j % 2 == 0) m_collision.insert(m_collision.end(), {corners[j], corners[j + 1], corners[j + 2]});
    else m_collision.insert(m_collision.end(), {corners[j + 2], corners[j + 1], corners[j]});
  }
}

// entry counts points, not triangles, and an odd entry swaps the last two: entry 3 gives points 3,
// 5, 4. out is filled before the corners are compared, so it is of use only when the answer is
// true.
bool GEOMETRY_PS2::GetCollisionTriangle(int32_t entry, VECTOR out[3]) const {
  if (entry < 0 || int64_t(entry) + 2 >= int64_t(m_collision.size())) return false;
  out[0] = m_collision[size_t(entry)];
  out[1] = m_collision[size_t(entry) + (entry % 2 ? 2 : 1)];
  out[2] = m_collision[size_t(entry) + (entry % 2 ? 1 : 2)];
  return Ps2PositionsDiffer(out[0], out[1]) && Ps2PositionsDiffer(out[1], out[2]) && Ps2PositionsDiffer(out[0], out[2]);
}

bool GEOMETRY_PS2::GetListTriangle(uint32_t first, VECTOR out[3]) {
  // Added in 64 bits, so a first near the 32-bit limit cannot wrap.
  if (uint64_t(first) + 2 >= m_vertexCount) return false;
  VECTOR p[3];
  for (uint32_t k = 0; k < 3; ++k)
    if (!GetPosition(p[k], first + k)) return false;
  if (!Ps2PositionsDiffer(p[0], p[1]) || !Ps2PositionsDiffer(p[1], p[2]) || !Ps2PositionsDiffer(p[0], p[2]))
    return false;
  out[0] = p[0], out[1] = p[1], out[2] = p[2];
  return true;
}

// ---------------------------------------------------------------- particle exchanger

void GEOMETRY_PS2::SetSingleBlock(uint32_t vertexSize) {
  // The exchange fields serve GetVertexIndexAtOffset while the geometry has no packets.
  m_exchangeVertexSize = vertexSize;
  m_exchangeCapacity = 0;
  m_exchangeSingle = true;
  m_exchangeBlocks.clear();
}

// The blocks are copied, so the caller's array may go afterwards. Without blocks every offset
// gives -1, as long as there are no packets.
void GEOMETRY_PS2::SetBlocks(uint32_t vertexSize, uint32_t blockCapacity, const BLOCK* blocks, int32_t blockCount) {
  m_exchangeVertexSize = vertexSize;
  m_exchangeCapacity = blockCapacity;
  m_exchangeSingle = false;
  m_exchangeBlocks.clear();
  if (blocks != nullptr && blockCount > 0) m_exchangeBlocks.assign(blocks, blocks + blockCount);
}

int32_t GEOMETRY_PS2::GetVertexIndexAtOffset(uint32_t offset) const {
  if (m_packetCount > 0)
    return offset > 0x7FFFFFFFu ? -1 : OffsetToVertex(ATTR_POSITION, m_records[ATTR_POSITION][REC_SIZE], int32_t(offset));
  if (m_exchangeVertexSize == 0) return -1;
  if (m_exchangeSingle) {
    const uint32_t index = offset / m_exchangeVertexSize;
    return index > 0x7FFFFFFFu ? -1 : int32_t(index);
  }
  for (size_t b = 0; b < m_exchangeBlocks.size(); ++b) {
    const BLOCK& block = m_exchangeBlocks[b];
    if (offset >= block.start && offset - block.start < block.size) {
      // Block b begins at vertex b x capacity. With 16-byte vertices and 8 a block, offset 288 in
      // a second block that starts at 256 gives 2 + 8 = 10.
      const uint64_t index = (offset - block.start) / m_exchangeVertexSize + uint64_t(b) * m_exchangeCapacity;
      return index > 0x7FFFFFFFu ? -1 : int32_t(index);
    }
  }
  return -1;
}

}  // namespace VYN::KCORE

namespace VYN::KCORE {

// ---------------------------------------------------------------- deformation

uint8_t* GEOMETRY_PS2::AtStep(int32_t a, int64_t offset, int32_t width, bool rest) {
  // Turns an offset, counted in bytes from the attribute's first element in packet 0, into an
  // address. Elements repeated at a packet's front can be hit too.
  if (!Present(a) || m_packetCount == 0 || offset < 0) return nullptr;
  const int32_t size = m_records[a][REC_SIZE];
  // The offset must land inside one element of the array it maps to.
  const int64_t base = int64_t(m_packetStarts[0]) + RawOffset(0, a, 0);
  const int64_t at = base + offset;
  for (uint32_t p = 0; p < m_packetCount; ++p) {
    const int64_t start = int64_t(m_packetStarts[p]) + RawOffset(p, a, 0);
    const int64_t count = int64_t(PacketElements(p)) + (p > 0 ? m_overlap : 0);
    // The rest copy has the same layout, so the same offset serves both. rest may be true only
    // while the copy exists.
    if (at >= start && at + width <= start + count * size) return (rest ? m_rest.data() : m_block.data()) + at;
  }
  return nullptr;
}

// Moves a share of each addressed colour from one colour to another. Each step is a byte distance
// added to the last offset: steps 0, 4, 4 reach colours 0, 1 and 2.
template <typename STEP>
void GEOMETRY_PS2::BlendColours(uint32_t from, uint32_t to, int32_t count, const STEP* steps, const uint8_t* weights) {
  const int32_t format = GetVertexFormat();
  if (format != 1 && format != 4 && format != 5 && format != 7) return;
  if (steps == nullptr || weights == nullptr) return;
  int64_t offset = 0;
  for (int32_t i = 0; i < count; ++i) {
    offset += steps[i];
    uint8_t* c = AtStep(ATTR_COLOUR, offset, 4);
    if (c == nullptr) {
      LogWarning("GEOMETRY_PS2: a colour step leaves the geometry; the blend stops");
      // Colours blended before this point keep their new values.
      return;
    }
    // A signed byte counted in 1/256. Weight 64 takes 64 x 200 / 256 = 50 for a from channel of
    // 200 and adds 25 for a to channel of 100, so 200 becomes 175.
    const int32_t w = int8_t(weights[i]);
    // Bytes 0 to 2 of the stored colour match bits 16, 8 and 0 of the packed value; byte 3, the
    // alpha, is left alone.
    const int32_t shift[3] = {16, 8, 0};
    for (int32_t k = 0; k < 3; ++k) {
      const int32_t f = int32_t((from >> shift[k]) & 0xFF), t = int32_t((to >> shift[k]) & 0xFF);
      c[k] = uint8_t(c[k] - ((w * f) >> 8) + ((w * t) >> 8));
    }
  }
  m_modified = 1;
}

void GEOMETRY_PS2::ReplaceColorShare(const COLOR& from, const COLOR& to, int32_t count, const uint16_t* steps,
                                     const uint8_t* weights) {
  BlendColours(from.value, to.value, count, steps, weights);
}

void GEOMETRY_PS2::ReplaceColorShareByteSteps(const COLOR& from, const COLOR& to, int32_t count,
                                              const uint8_t* steps, const uint8_t* weights) {
  BlendColours(from.value, to.value, count, steps, weights);
}

// A record is three floats and a step: its last four bytes are a signed integer, so an offset can
// go back as well. Quantised positions and formats without support are left alone and give true.
// False means a step left the geometry, with the earlier deltas already applied.
bool GEOMETRY_PS2::AddPositionDeltas(float factor, int32_t count, const float* records) {
  const int32_t format = GetVertexFormat();
  if (format < 1 || format > 7 || format == 3 || records == nullptr || QuantisedForm(ATTR_POSITION)) return true;
  int64_t offset = 0;
  for (int32_t i = 0; i < count; ++i) {
    const float* r = records + size_t(i) * 4;
    int32_t step;
    std::memcpy(&step, r + 3, 4);
    offset += step;
    uint8_t* at = AtStep(ATTR_POSITION, offset, 12);
    if (at == nullptr) return false;
    float p[3];
    std::memcpy(p, at, 12);
    for (int32_t k = 0; k < 3; ++k) p[k] += factor * r[k];
    std::memcpy(at, p, 12);
  }
  m_modified = 1;
  return true;
}

// Reads the rest copy when UseRest says so, not the deformed block. After false, out can be partly
// filled.
bool GEOMETRY_PS2::GatherPositions(int32_t count, const uint32_t* steps, VECTOR* out) {
  if (steps == nullptr || out == nullptr || QuantisedForm(ATTR_POSITION)) return false;
  int64_t offset = 0;
  for (int32_t i = 0; i < count; ++i) {
    offset += steps[i];
    const uint8_t* at = AtStep(ATTR_POSITION, offset, 12, UseRest());
    if (at == nullptr) return false;
    float p[3];
    std::memcpy(p, at, 12);
    out[i] = VECTOR(p[0], p[1], p[2]);
  }
  return true;
}

}  // namespace VYN::KCORE

#include "KernelCore/Sources/Math/Matrix.h"

namespace VYN::KCORE {

namespace {

// Takes the first 12 bytes, so it suits 12-byte and aligned 16-byte elements alike.
VECTOR Ps2LoadVector(const uint8_t* at) {
  float f[3];
  std::memcpy(f, at, 12);
  return VECTOR(f[0], f[1], f[2]);
}

void Ps2StoreVector(uint8_t* at, const VECTOR& v) {
  const float f[3] = {v.x, v.y, v.z};
  std::memcpy(at, f, 12);
}

}  // namespace

// For each vertex the selector decides: not 0 writes the caller's vectors into the block, 0 with
// readBack copies the block's into theirs. Positions and normals have their own step lists, since
// their strides and places differ.
bool GEOMETRY_PS2::ScatterPositions(int32_t count, const uint32_t* positionSteps, const uint32_t* normalSteps,
                                    VECTOR* const* positions, VECTOR* const* normals, const float* const* selectors,
                                    bool readBack) {
  const int32_t format = GetVertexFormat();
  if (format < 1 || format > 7 || format == 3 || QuantisedForm(ATTR_POSITION)) return true;
  if (positionSteps == nullptr || positions == nullptr || selectors == nullptr) return false;
  // A missing list, quantised normals or a format without normals only turns the normals off;
  // positions still go through.
  const bool withNormals = (format == 2 || format == 4 || format == 6 || format == 7) && normalSteps != nullptr &&
                           normals != nullptr && !QuantisedForm(ATTR_NORMAL);
  int64_t p = 0, n = 0;
  for (int32_t i = 0; i < count; ++i) {
    p += positionSteps[i];
    uint8_t* at = AtStep(ATTR_POSITION, p, 12);
    uint8_t* nat = nullptr;
    if (withNormals) {
      n += normalSteps[i];
      nat = AtStep(ATTR_NORMAL, n, 12);
      if (nat == nullptr) return false;
    }
    // A null entry or a step outside ends the call, and the vertices before it stay changed.
    if (at == nullptr || positions[i] == nullptr || selectors[i] == nullptr) return false;
    if (*selectors[i] != 0.0f) {
      Ps2StoreVector(at, *positions[i]);
      if (nat != nullptr && normals[i] != nullptr) Ps2StoreVector(nat, *normals[i]);
    } else if (readBack) {
      *positions[i] = Ps2LoadVector(at);
      if (nat != nullptr && normals[i] != nullptr) *normals[i] = Ps2LoadVector(nat);
    }
  }
  m_modified = 1;
  return true;
}

// When UseRest gives the rest copy, every call starts from it, so calls do not add up; otherwise
// each builds on the last result. Returns the number of vertices done, less than count if a step
// left the geometry.
int32_t GEOMETRY_PS2::Transform(const MATRIX& matrix, int32_t count, const uint32_t* steps, bool normals) {
  if (steps == nullptr || QuantisedForm(ATTR_POSITION) || (normals && QuantisedForm(ATTR_NORMAL))) return 0;
  const bool rest = UseRest();
  int64_t offset = 0;
  for (int32_t i = 0; i < count; ++i) {
    offset += steps[i];
    const uint8_t* from = AtStep(ATTR_POSITION, offset, 12, rest);
    uint8_t* to = AtStep(ATTR_POSITION, offset, 12);
    if (from == nullptr || to == nullptr) return i;
    VECTOR v;
    matrix.TransformPoint(Ps2LoadVector(from), v);
    Ps2StoreVector(to, v);
    // The offset of the position serves the normal too, so the steps must suit both arrays.
    if (normals && Present(ATTR_NORMAL)) {
      const uint8_t* nfrom = AtStep(ATTR_NORMAL, offset, 12, rest);
      uint8_t* nto = AtStep(ATTR_NORMAL, offset, 12);
      if (nfrom == nullptr || nto == nullptr) return i;
      matrix.TransformVector(Ps2LoadVector(nfrom), v);
      Ps2StoreVector(nto, v);
    }
  }
  m_modified = 1;
  return count;
}

int32_t GEOMETRY_PS2::TransformPositions(const MATRIX& matrix, int32_t count, const uint32_t* steps) {
  return Transform(matrix, count, steps, false);
}

int32_t GEOMETRY_PS2::TransformPositionsNormals(const MATRIX& matrix, int32_t count, const uint32_t* steps) {
  return Transform(matrix, count, steps, true);
}

// Only the first call copies; later ones keep that copy. It should therefore come before the first
// deformation.
void GEOMETRY_PS2::MakeRestCopy() {
  if (!m_rest.empty() || m_block.empty()) return;
  m_rest = m_block;
  // The copy's own table: packet 1 at first quadwords, then middle
  // quadwords apart.
  m_restStarts.assign(m_packetCount, 0);
  for (uint32_t p = 1; p < m_packetCount; ++p)
    m_restStarts[p] = m_restStarts[p - 1] + (p == 1 ? m_firstQw : m_middleQw) * 16;
  m_restCursorStart = m_currentPacket < m_restStarts.size() ? m_restStarts[m_currentPacket] : 0;
  m_modified = 1;
}

// SeekVertex moves the cursors, and m_restCursorStart with them. The pointer is good only until
// m_rest is changed or cleared.
const uint8_t* GEOMETRY_PS2::GetRestPositionPointer(uint32_t vertex) {
  if (m_rest.empty() || vertex >= m_vertexCount || !Present(ATTR_POSITION)) return nullptr;
  const uint32_t index = SeekVertex(vertex);
  const int32_t o = m_currentPacket > 0 ? int32_t(m_overlap) : 0;
  const int64_t at = int64_t(m_restCursorStart) + RawOffset(m_currentPacket, ATTR_POSITION, int32_t(index) + o);
  if (at < 0 || at + ReadWidth(ATTR_POSITION) > int64_t(m_rest.size())) return nullptr;
  return m_rest.data() + at;
}

bool GEOMETRY_PS2::GetRestPosition(VECTOR& out, uint32_t vertex) {
  const uint8_t* rest = GetRestPositionPointer(vertex);
  if (rest == nullptr) return false;
  if (QuantisedForm(ATTR_POSITION)) {
    uint16_t q[3];
    std::memcpy(q, rest, 6);
    out = VECTOR(DequantizeRange16(q[0], m_posMin.x, m_posMax.x), DequantizeRange16(q[1], m_posMin.y, m_posMax.y),
                 DequantizeRange16(q[2], m_posMin.z, m_posMax.z));
  } else {
    out = Ps2LoadVector(rest);
  }
  return true;
}

// CopySeamElement reaches only m_block, so the copy takes its place during the call. The swaps
// exchange buffers and copy no data.
void GEOMETRY_PS2::SyncRepeatedRestPositions() {
  if (m_rest.empty()) return;
  m_block.swap(m_rest);
  SyncRepeatedPositions();
  m_block.swap(m_rest);
}

// The first call keeps the position bytes of each packet; every later one writes them back,
// because m_saved stays filled until the layout is replaced or cleared.
int32_t GEOMETRY_PS2::SavePackets() {
  if (m_saved.empty()) {
    m_saved.resize(m_packetCount);
    for (uint32_t p = 0; p < m_packetCount; ++p) {
      const int32_t k = p > 0 ? int32_t(m_overlap) : 0;
      const uint8_t* start = ElementAt(p, ATTR_POSITION, k);
      if (start == nullptr) continue;
      const size_t offset = size_t(start - m_block.data());
      const size_t end = m_packetStarts[p] + PacketBytes(p);
      // 16 bytes a vertex, cut off at the packet's end. 57 vertices ask for 912 bytes, while
      // 12-byte positions take 684, so the bytes behind them are saved and put back too.
      const size_t want = size_t(PacketElements(p)) * 16;
      m_saved[p].assign(start, start + (offset + want <= end ? want : end - offset));
    }
  } else {
    for (uint32_t p = 0; p < m_packetCount && p < m_saved.size(); ++p) {
      const int32_t k = p > 0 ? int32_t(m_overlap) : 0;
      uint8_t* start = ElementAt(p, ATTR_POSITION, k);
      if (start != nullptr) std::memcpy(start, m_saved[p].data(), m_saved[p].size());
    }
  }
  m_currentPacket = 0;
  m_cursorStart = 0;
  m_modified = 1;
  return -1;
}

// Takes over form, bounds and block. The rest copy and the saved packets of this object are
// dropped, and those of other are not copied.
void GEOMETRY_PS2::CopyFrom(const GEOMETRY_PS2& other) {
  if (&other == this) return;
  m_version = other.m_version;
  SetFlags(other.GetFlags());
  m_quantisation = other.m_quantisation;
  m_posMin = other.m_posMin, m_posMax = other.m_posMax, m_posExtent = other.m_posExtent;
  std::memcpy(m_uvMin, other.m_uvMin, sizeof(m_uvMin));
  std::memcpy(m_uvMax, other.m_uvMax, sizeof(m_uvMax));
  std::memcpy(m_uvExtent, other.m_uvExtent, sizeof(m_uvExtent));
  m_savedA = other.m_savedA;
  m_savedB = other.m_savedB;
  m_baseValues[0] = other.m_baseValues[0];
  m_baseValues[1] = other.m_baseValues[1];
  m_collision = other.m_collision;
  // TakeLayoutOf only reads its argument, so other stays unchanged despite the cast.
  TakeLayoutOf(const_cast<GEOMETRY_PS2&>(other));
}

// Three vertices at the origin: a full block that covers no area. The mask comes after
// SetPrimitiveAndFormat, which would overwrite it; 0x17 is position, both colours and the first UV
// set.
void GEOMETRY_PS2::MakePlaceholderTriangle() {
  SetPrimitiveAndFormat(4, 1);
  m_mask = 0x17;
  BuildPackets(3);
  for (int32_t i = 0; i < 3; ++i) {
    SetCurrentColour(COLOR(255, 127, 127, 127));
    SetCurrentColour2(COLOR(0u));
    SetCurrentUV(0, 0, 0);
    AddPosition(VECTOR(0, 0, 0));
  }
}

void GEOMETRY_PS2::MakeMarkerShape() {
  SetPrimitiveAndFormat(3, 1);
  m_mask = 0x213;
  BuildPackets(6);
  // The thickness of 0.003 is above the 0.001 of Ps2PositionsDiffer, so the corners count as
  // different points.
  const VECTOR points[6] = {{0, 0, 0}, {1.0f, 0, 0}, {0, 0.003f, 0}, {0, 0, 0}, {0, 1.0f, 0}, {0.003f, 0, 0}};
  // Code 1 on vertices 3 and 4 unrolls the strip to 0 1 2 2 3 3 4 5.
  for (int32_t i = 0; i < 6; ++i) {
    SetCurrentColour(COLOR(255, 127, 127, 127));
    SetCurrentUV(0, 0, 0);
    SetCurrentRestart(i == 3 || i == 4 ? 1 : 0);  // two separate thin triangles
    AddPosition(points[i]);
  }
}

// Tests the line through p along y against the triangles in m_collision. The caller must preset
// the results: bestDown is positive and shrinks, bestUp is negative and rises towards 0.
void GEOMETRY_PS2::VerticalRayTest(const VECTOR& p, float& bestDown, float& bestUp, bool& below, bool& above) const {
  for (size_t j = 0; j + 2 < m_collision.size(); j += 3) {
    const VECTOR& a = m_collision[j];
    const VECTOR& b = m_collision[j + 1];
    const VECTOR& c = m_collision[j + 2];
    const float bx = b.x - a.x, by = b.y - a.y, bz = b.z - a.z;
    const float cx = c.x - a.x, cy = c.y - a.y, cz = c.z - a.z;
    const float px = p.x - a.x, py = p.y - a.y, pz = p.z - a.z;
    bool hit = false;
    // Downward.
    const float det = bx * cz - bz * cx;
    // The sign shows the winding seen along y, and det2 below is the negated value, so a triangle
    // counts for one of the two directions only.
    if (det >= 0) {
      const float u = cz * px - cx * pz;
      if (u >= 0 && u <= det) {
        // Starts one unit off, at p.y - 1, and t grows with y. A flat triangle at y = 0 and p.y =
        // -4 give t = 5.
        const VECTOR q(bz * (py - 1) - pz * by, bx * pz - bz * px, px * by - bx * (py - 1));
        // u and q.y are still multiplied by det, so the division waits until the hit is certain.
        // det is 0 for a triangle seen edge-on.
        if (q.y >= 0 && u + q.y <= det && det != 0) {
          const float t = (cx * q.x + cy * q.y + cz * q.z) / det;
          if (t > 0 && t < bestDown) bestDown = t, below = true, hit = true;
        }
      }
    }
    // Upward.
    const float det2 = cx * bz - bx * cz;
    if (det2 >= 0) {
      const float u = cx * pz - cz * px;
      if (u >= 0 && u <= det2) {
        // The mirrored case: it starts at p.y + 1 and t grows against y. A flat triangle at y = 0
        // and p.y = 4 give t = 5, kept as -5.
        const VECTOR q(bz * (py + 1) - pz * by, bx * pz - bz * px, px * by - bx * (py + 1));
        if (-q.y >= 0 && u - q.y <= det2 && det2 != 0) {
          const float t = (cx * q.x + cy * q.y + cz * q.z) / det2;
          if (t > 0 && bestUp < -t) bestUp = -t, above = true, hit = true;
        }
      }
    }
    // Ends at the first triangle that improves a result; the ones after it are not looked at.
    if (hit) return;
  }
}

}  // namespace VYN::KCORE
