#pragma once
// GEOMETRY_PS2: a geometry kept in the console's vector-unit packet form. The
// vertex data is one block of 16-byte quadwords cut into packets; each packet
// holds, for every present attribute in order, the unpack codes, a lead
// padding, the element array and a tail padding, then the end codes. Packets
// after the first repeat the last `overlap` vertices of the packet before.
//
// The geometry is read from its stream form (versions 1 to 10), built through
// the write cursor, and read back through the accessors. Everything that comes
// from a stream is checked against the block before it is used: a geometry
// whose counts, sizes or arrays do not fit stays empty.

#include <cstdint>
#include <cstring>
#include <vector>

#include "KernelCore/Sources/Display/GeometryAbc.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/Scalar.h"

namespace VYN::KCORE {

class IO_STREAM;
class IMAGE_DECODE_CONTEXT;
}  // namespace VYN::KCORE
namespace VYN {
struct MATRIX;
}
namespace VYN::KCORE {
class IMAGE_ENCODE_CONTEXT;
class IMAGE_LAYOUT;

// The fields of the 640-byte raw image of a console geometry, as stored
// (pointer slots as their stored values). Decoded and encoded through the
// registered layout (GEOMETRY_PS2::GetImageLayout).
struct GEOMETRY_PS2_IMAGE {
  int32_t version = 0, primitiveKind = 0, vertexFormat = 0;
  uint32_t flags = 0;
  uint32_t packetTable = 0, restTable = 0, savedPackets = 0, collision = 0;
  int32_t collisionCount = 0, consoleType = 0;
  uint32_t mask = 0;
  uint16_t packetCount = 0, vertexCount = 0, quadwords = 0;
  uint8_t vpp = 0, lastVertices = 0, overlap = 0, middleQw = 0, firstQw = 0, lastQw = 0;
  uint8_t modified = 0, writeComplete = 0, quantisation = 0;
  int32_t firstEndCodes = 0;
  uint8_t records[10][16] = {};
  float posMin[3] = {}, posMax[3] = {}, uvMin[2] = {}, uvMax[2] = {};
};

class GEOMETRY_PS2 final : public GEOMETRY_ABC {
 public:
  enum ATTRIBUTE : int32_t {
    ATTR_POSITION = 0,
    ATTR_COLOUR = 1,
    ATTR_COLOUR2 = 2,
    ATTR_NORMAL = 3,
    ATTR_UV0 = 4,
    ATTR_UV1 = 5,
    ATTR_WEIGHT1 = 6,
    ATTR_WEIGHT3 = 7,
    ATTR_WEIGHT2 = 8,
    ATTR_RESTART = 9,
    ATTRIBUTE_COUNT = 10
  };
  // Bytes of one attribute layout record.
  enum RECORD_BYTE : int32_t {
    REC_SIZE = 0,
    REC_FORMAT = 1,
    REC_HEADER = 2,
    REC_LEAD_FIRST = 3,
    REC_LEAD_MIDDLE = 4,
    REC_LEAD_LAST = 5,
    REC_TAIL_FIRST = 6,
    REC_TAIL_MIDDLE = 7,
    REC_TAIL_LAST = 8,
    REC_ALIGNED = 9,
    RECORD_SIZE = 16
  };

  // The vertex kept for the seam replay (the last two of a packet).
  struct SAVED_VERTEX {
    VECTOR position{0, 0, 0};
    VECTOR normal{0, 0, 0};
    COLOR colour{0};
    COLOR colour2{0};
    float weight1 = 0, weight2 = 0, weight3 = 0;
    int32_t restart = 0;
    float uv[2][2] = {{0, 0}, {0, 0}};
  };

  GEOMETRY_PS2();
  ~GEOMETRY_PS2() override;

  // ---- Stream form
  // The version decides the stream form; the owner sets it before reading.
  void SetVersion(int32_t version) { m_version = version; }
  int32_t GetVersion() const { return m_version; }
  // Reads the console flag (versions 5 and later) and the body, rebuilds
  // versions 5 to 8 in the current layout, builds the collision triangles.
  // False (logged, geometry left empty) when the data does not describe a
  // consistent packet block.
  bool Read(IO_STREAM& stream) override;
  // The part of Read after the console flag.
  bool ReadBody(IO_STREAM& stream);
  // Reads the level-of-detail flag and reports it when set.
  static void ReadLodFlag(IO_STREAM& stream);

  // ---- Raw image (640 bytes)
  static constexpr uint32_t IMAGE_SIZE = 640;
  static const IMAGE_LAYOUT& GetImageLayout();
  // Builds the geometry from a raw image: the fields through the layout, the
  // packet table, block and collision corners through the loader's blocks.
  // The table must hold the packets where the packet sizes put them. False
  // (logged, geometry empty) otherwise.
  bool RestoreFromImage(const uint8_t* image, uint32_t available, IMAGE_DECODE_CONTEXT& context);
  // The image fields of this geometry (slots left 0 for the writer to fill).
  void FillImage(GEOMETRY_PS2_IMAGE& image) const;
  // Writes the image through a writer's context: the packets one after
  // another, their table, the collision corners (16 bytes each) and the 640
  // bytes whose table and corner slots point at them. Answers the slot
  // value of the image (0 when the writer places no blocks).
  uint32_t EncodeImage(IMAGE_ENCODE_CONTEXT& context) const;
  static constexpr uint32_t PACKET_TABLE_OFFSET = 76;
  static constexpr uint32_t COLLISION_OFFSET = 88;

  // ---- Packet building and the write cursor
  // Kind 1 becomes 3 and 2 becomes 4; the mask follows the format.
  void SetPrimitiveAndFormat(int32_t kind, int32_t format);
  // Adds the UV, weight and restart bits, then builds the packets.
  int32_t BeginVertices(int32_t count, int32_t ignored, int32_t uvSets, bool restart);
  int32_t BeginOnePacket(int32_t uvSets);
  int32_t BuildOnePacket();
  int32_t VerticesPerPacketFor() const;
  // Lays the packets out for count vertices: -1, or 0 when the count does
  // not fit the stored form (more than 65535 vertices or quadwords).
  int32_t BuildPackets(int32_t count);

  // Current-vertex setters: write the vertex under the write cursor. Refused
  // once the cursor has passed the last packet.
  void SetCurrentColour(COLOR c);
  void SetCurrentColour2(COLOR c);
  void SetCurrentNormal(const VECTOR& n);
  void SetCurrentUV(int32_t set, float u, float v);
  void SetCurrentWeights(float w1, float w2, float w3);
  void SetCurrentRestart(uint8_t code);
  // Writes the position and advances the cursor (replaying the seam into
  // the next packet).
  void AddPosition(const VECTOR& p);
  void AddPosition(float x, float y, float z) { AddPosition(VECTOR(x, y, z)); }
  bool IsWriteComplete() const { return m_writeComplete != 0; }

  // Random-access writes; refused (false) past the vertex count.
  bool SetPosition(uint32_t vertex, const VECTOR& p) override;
  bool SetColour(uint32_t vertex, COLOR c);
  bool SetColour2(uint32_t vertex, COLOR c);
  bool SetNormal(uint32_t vertex, const VECTOR& n) override;
  bool SetUV(int32_t set, uint32_t vertex, float u, float v);
  // The geometry interface's forms of the element access.
  using GEOMETRY_ABC::GetUV;
  using GEOMETRY_ABC::SetUV;
  bool SetColor(uint32_t vertex, const COLOR& c) override { return SetColour(vertex, c); }
  bool SetUV(int32_t set, uint32_t vertex, const POINT2D& uv) override { return SetUV(set, vertex, uv.x, uv.y); }
  bool GetColor(COLOR& out, uint32_t vertex) override { return GetColour(out, vertex); }
  bool GetUV(POINT2D& out, int32_t set, uint32_t vertex) override {
    float uv[2];
    if (!GetUV(uv, set, vertex)) return false;
    out.Set(uv[0], uv[1]);
    return true;
  }
  bool SetWeights(uint32_t vertex, float w1, float w2, float w3);
  bool SetRestart(uint32_t vertex, uint8_t code);

  // Seam upkeep: copy vertices b - 2 and b - 1 into the first two elements of
  // the packet that starts at each seam b.
  void SyncRepeatedPositions();
  void SyncRepeatedColours() override;

  // ---- Layout and cursors
  void ResetCursors();
  // Aims the read cursor at the vertex's packet; its index in the packet.
  // A vertex of the packet the cursor is on is found by a subtraction; any
  // other goes through the packet table.
  [[gnu::always_inline]] uint32_t SeekVertex(uint32_t vertex) {
    const uint32_t r = m_lastIndex + vertex - m_lastVertex;
    if (r < m_vpp) {
      // Read again for the vertex it is on, the cursor keeps its fields as
      // they are (no store for the next read to wait on).
      if (vertex != m_lastVertex) {
        m_lastVertex = vertex;
        m_lastIndex = r;
      }
      m_currentPacket = m_lastPacket;
      return r;
    }
    m_lastVertex = vertex;
    return SeekPacket(vertex);
  }
  // Byte offset in the current packet of element e (overlap not yet added).
  int32_t AttributeOffset(int32_t attribute, int32_t element) const;

  void SetAttributeAligned(int32_t attribute, bool aligned);
  bool IsAttributeAligned(int32_t attribute) const;
  int32_t GetAttributeSize(int32_t attribute) const override;
  void SetQuantisationMode(uint8_t mode) {
    m_quantisation = mode;
    LayoutChanged();
  }
  void ClearSnapMode() {
    m_quantisation &= uint8_t(~2u);
    LayoutChanged();
  }
  bool IsQuantised() const { return m_quantisation == 1; }
  uint8_t GetQuantisationMode() const { return m_quantisation; }
  // Copies both bounds; the extents are not recomputed.
  void SetBounds(const VECTOR& minimum, const VECTOR& maximum, const float uvMin[2], const float uvMax[2]);
  const VECTOR& GetPositionMin() const { return m_posMin; }
  const VECTOR& GetPositionMax() const { return m_posMax; }
  const float* GetUVMin() const { return m_uvMin; }
  const float* GetUVMax() const { return m_uvMax; }

  int32_t GetPlatform() const override { return 1; }
  int32_t GetPrimitiveKind() const override { return m_primitiveKind; }
  int32_t GetConsolePrimitiveType() const { return m_consoleType; }
  uint32_t GetAttributeMask() const { return m_mask; }
  void SetAttributeMask(uint32_t mask) {
    m_mask = mask;
    LayoutChanged();
  }
  int32_t GetVertexCount() const override { return static_cast<int32_t>(m_vertexCount); }
  int32_t GetUVSetCount() const override;
  uint32_t GetPacketCount() const { return m_packetCount; }
  uint32_t GetQuadwordCount() const { return m_quadwords; }
  uint32_t GetVerticesPerPacket() const { return m_vpp; }
  uint32_t GetVerticesInLastPacket() const { return m_lastVertices; }
  uint32_t GetOverlap() const { return m_overlap; }
  uint32_t GetFirstQuadwords() const { return m_firstQw; }
  uint32_t GetMiddleQuadwords() const { return m_middleQw; }
  uint32_t GetLastQuadwords() const { return m_lastQw; }
  int32_t GetBaseValue(int32_t i) const { return m_baseValues[i & 1]; }
  const uint8_t* GetLayoutRecord(int32_t attribute) const { return m_records[attribute]; }
  const uint8_t* GetBlock() const { return m_block.data(); }
  uint32_t GetPacketStart(uint32_t packet) const { return packet < m_packetStarts.size() ? m_packetStarts[packet] : 0; }
  int32_t GetFirstEndCodeOffset() const { return m_firstEndCodes; }
  bool IsModified() const { return m_modified != 0; }
  int32_t GetMemorySize() const override;

  // ---- Read accessors by global vertex index (null, zero or false past the
  // vertex count or when the attribute is absent).
  [[gnu::always_inline]] const uint8_t* GetPositionPointer(uint32_t vertex) {
    return VertexAttribute(vertex, ATTR_POSITION);
  }
  [[gnu::always_inline]] const uint8_t* GetColourPointer(uint32_t vertex) {
    return VertexAttribute(vertex, ATTR_COLOUR);
  }
  [[gnu::always_inline]] const uint8_t* GetNormalPointer(uint32_t vertex) {
    return VertexAttribute(vertex, ATTR_NORMAL);
  }
  [[gnu::always_inline]] const uint8_t* GetUVPointer(int32_t set, uint32_t vertex) {
    return VertexAttribute(vertex, set == 1 ? ATTR_UV1 : ATTR_UV0);
  }
  [[gnu::always_inline]] const uint8_t* GetUVPointerSwapped(int32_t set, uint32_t vertex) {
    return VertexAttribute(vertex, set == 1 ? ATTR_UV0 : ATTR_UV1);
  }
  [[gnu::always_inline]] bool GetPosition(VECTOR& out, uint32_t vertex) override {
    uint8_t* at;
    if (!FindAttribute(vertex, ATTR_POSITION, at)) return false;
    out = DecodePosition(at, m_accessQuantised[ATTR_POSITION]);
    return true;
  }
  [[gnu::always_inline]] bool GetColour(COLOR& out, uint32_t vertex) { return ReadColour(out, vertex, ATTR_COLOUR); }
  [[gnu::always_inline]] bool GetColour2(COLOR& out, uint32_t vertex) { return ReadColour(out, vertex, ATTR_COLOUR2); }
  [[gnu::always_inline]] bool GetNormal(VECTOR& out, uint32_t vertex) override {
    uint8_t* at;
    if (!FindAttribute(vertex, ATTR_NORMAL, at)) return false;
    out = DecodeNormal(at, m_accessQuantised[ATTR_NORMAL]);
    return true;
  }
  [[gnu::always_inline]] bool GetUV(float out[2], int32_t set, uint32_t vertex) {
    const int32_t a = set == 1 ? ATTR_UV1 : ATTR_UV0;
    uint8_t* at;
    if (!FindAttribute(vertex, a, at)) return false;
    DecodeUV(out, at, m_accessQuantised[a]);
    return true;
  }
  [[gnu::always_inline]] float GetWeight1(uint32_t vertex) { return ReadWeight(vertex, ATTR_WEIGHT1); }
  [[gnu::always_inline]] float GetWeight2(uint32_t vertex) { return ReadWeight(vertex, ATTR_WEIGHT2); }
  [[gnu::always_inline]] float GetWeight3(uint32_t vertex) { return ReadWeight(vertex, ATTR_WEIGHT3); }
  [[gnu::always_inline]] uint8_t GetRestart(uint32_t vertex) {
    uint8_t* at;
    return FindAttribute(vertex, ATTR_RESTART, at) ? *at : 0;
  }

  // ---- Read runs: one attribute of the vertices one packet holds, checked
  // once for the run, for loops over many vertices (the accessors above
  // check, seek and decode at every call). Element i of a run is vertex
  // first + i; it lies at data + i x stride and decodes through the Decode
  // functions to what the accessors answer for that vertex. A vertex of the
  // packet past count has no element of the attribute in the block (the
  // accessors answer it absent). Empty (count 0) when the attribute is
  // absent or the packet is beyond the geometry. The cursors are untouched.
  struct ATTRIBUTE_RUN {
    const uint8_t* data = nullptr;
    uint32_t stride = 0;
    uint32_t first = 0;
    uint32_t count = 0;
    bool quantised = false;
    const uint8_t* At(uint32_t i) const { return data + size_t(i) * stride; }
  };
  ATTRIBUTE_RUN GetAttributeRun(int32_t attribute, uint32_t packet) const;

  // Where one attribute's elements lie in packets of one kind (the first,
  // a middle one, the last): the offset of the packet's first own element
  // from the packet's start, and how many elements fit in the packet whole.
  struct RUN_LAYOUT {
    uint32_t offset = 0;
    uint32_t fits = 0;
  };
  // Every run of one attribute, packet by packet, with the packet layouts
  // worked out once for the whole walk (GetAttributeRun works them out at
  // each call): run p is GetAttributeRun(attribute, p). Reads the
  // geometry's block as it is when a run is taken; a view made before the
  // geometry is rebuilt is stale.
  class ATTRIBUTE_RUNS {
   public:
    ATTRIBUTE_RUNS(const GEOMETRY_PS2& geometry, int32_t attribute);
    uint32_t GetPacketCount() const { return m_packets; }
    ATTRIBUTE_RUN operator[](uint32_t packet) const {
      if (packet >= m_available) return ATTRIBUTE_RUN();
      const RUN_LAYOUT& layout =
          packet == 0 ? m_layouts[0] : packet + 1 >= m_packets ? m_layouts[2] : m_layouts[1];
      return m_geometry.RunOf(layout, packet, m_stride, m_quantised);
    }

    // Calls visit(run) for each run that holds an element, in vertex order.
    template <typename VISIT>
    void ForEachRun(VISIT&& visit) const {
      for (uint32_t p = 0; p < m_available; ++p) {
        const ATTRIBUTE_RUN run = (*this)[p];
        if (run.count > 0) visit(run);
      }
    }

   private:
    const GEOMETRY_PS2& m_geometry;
    uint32_t m_packets = 0;
    uint32_t m_available = 0;  // the packets the packet table holds
    uint32_t m_stride = 0;
    bool m_quantised = false;
    RUN_LAYOUT m_layouts[3];
  };

  // The runs of several attributes packet by packet, all of a packet's runs
  // at once: the packet's vertices are found once for all of them, and the
  // layouts of each packet kind (and how many vertices every chosen
  // attribute holds in it) are worked out once for the walk. Packet p's run
  // of attribute a is GetAttributeRun(a, p). Reads the geometry's block as
  // it is when a packet is taken; a view made before the geometry is
  // rebuilt is stale.
  class PACKET_RUNS {
   public:
    // attributes: a mask of (1 << ATTRIBUTE) bits, the attributes a loop
    // reads together.
    PACKET_RUNS(const GEOMETRY_PS2& geometry, uint32_t attributes);
    uint32_t GetPacketCount() const { return m_packets; }
    // The element size and stored form of an attribute (0 and false when it
    // is absent).
    uint32_t GetStride(int32_t attribute) const { return InRange(attribute) ? m_strides[attribute] : 0; }
    bool IsQuantised(int32_t attribute) const { return InRange(attribute) && m_quantised[attribute]; }

    struct PACKET {
      const uint8_t* start = nullptr;        // the packet in the block
      const RUN_LAYOUT* layouts = nullptr;   // its kind's, by attribute
      uint32_t first = 0;                    // its first own vertex
      uint32_t vertices = 0;                 // the vertices the seek puts in it
      // Its vertices that every chosen attribute holds whole (0 when one is
      // absent): element i of a chosen attribute, i < count, lies at
      // At(attribute, i, stride).
      uint32_t count = 0;
      const uint8_t* Data(int32_t attribute) const { return start + layouts[attribute].offset; }
      const uint8_t* At(int32_t attribute, uint32_t i, uint32_t stride) const {
        return Data(attribute) + size_t(i) * stride;
      }
    };
    PACKET operator[](uint32_t packet) const {
      PACKET out;
      uint32_t first = 0, end = 0;
      if (packet >= m_available || !m_geometry.PacketVertices(packet, first, end)) return out;
      const uint32_t kind = packet == 0 ? 0 : packet + 1 >= m_packets ? 2 : 1;
      out.start = m_geometry.m_block.data() + m_geometry.m_packetStarts[packet];
      out.layouts = m_layouts[kind];
      out.first = first;
      out.vertices = end - first;
      out.count = out.vertices < m_shared[kind] ? out.vertices : m_shared[kind];
      return out;
    }
    // The whole run of one attribute in a packet taken from this view.
    ATTRIBUTE_RUN Run(const PACKET& packet, int32_t attribute) const {
      ATTRIBUTE_RUN run;
      if (packet.start == nullptr || !InRange(attribute) || packet.layouts[attribute].fits == 0) return run;
      run.data = packet.Data(attribute);
      run.stride = m_strides[attribute];
      run.first = packet.first;
      run.count = packet.vertices < packet.layouts[attribute].fits ? packet.vertices : packet.layouts[attribute].fits;
      run.quantised = m_quantised[attribute];
      return run;
    }

   private:
    static bool InRange(int32_t attribute) { return attribute >= 0 && attribute < ATTRIBUTE_COUNT; }
    const GEOMETRY_PS2& m_geometry;
    uint32_t m_packets = 0;
    uint32_t m_available = 0;
    uint32_t m_shared[3] = {};
    uint32_t m_strides[ATTRIBUTE_COUNT] = {};
    bool m_quantised[ATTRIBUTE_COUNT] = {};
    RUN_LAYOUT m_layouts[3][ATTRIBUTE_COUNT];
  };
  VECTOR DecodePosition(const uint8_t* at, bool quantised) const {
    if (quantised) return DecodeQuantisedPosition(at);
    return DecodeFloats3(at);
  }
  static VECTOR DecodeNormal(const uint8_t* at, bool quantised) {
    if (quantised) return DecodeQuantisedNormal(at);
    return DecodeFloats3(at);
  }
  // Three stored floats, each read on its own (straight into the vector's
  // registers rather than through a copy of the twelve bytes).
  static VECTOR DecodeFloats3(const uint8_t* at) {
    float x, y, z;
    std::memcpy(&x, at, 4);
    std::memcpy(&y, at + 4, 4);
    std::memcpy(&z, at + 8, 4);
    return VECTOR(x, y, z);
  }
  // Stored R, G, B, A (alpha halved): read as one word whose bytes one swap
  // reverses; red, green and blue shifted into place, and the alpha doubled
  // (modulo 256) into the top byte from the swapped word's low byte.
  static COLOR DecodeColour(const uint8_t* at) {
    uint32_t w;
    std::memcpy(&w, at, 4);
    const uint32_t swapped = __builtin_bswap32(w);
    return COLOR((swapped >> 8) | (swapped << 25));
  }
  static float DecodeWeight(const uint8_t* at, bool quantised);
  void DecodeUV(float out[2], const uint8_t* at, bool quantised) const {
    if (quantised) {
      DecodeQuantisedUV(out, at);
    } else {
      std::memcpy(&out[0], at, 4);
      std::memcpy(&out[1], at + 4, 4);
    }
  }

  // Whole runs decoded into out[0] to out[run.count - 1], the form decided
  // once a run: what the Decode functions give element by element.
  void DecodePositions(const ATTRIBUTE_RUN& run, VECTOR* out) const {
    if (run.quantised) {
      for (uint32_t i = 0; i < run.count; ++i) out[i] = DecodeQuantisedPosition(run.At(i));
    } else {
      for (uint32_t i = 0; i < run.count; ++i) std::memcpy(&out[i].x, run.At(i), 12);
    }
  }
  static void DecodeNormals(const ATTRIBUTE_RUN& run, VECTOR* out) {
    if (run.quantised) {
      for (uint32_t i = 0; i < run.count; ++i) out[i] = DecodeQuantisedNormal(run.At(i));
    } else {
      for (uint32_t i = 0; i < run.count; ++i) std::memcpy(&out[i].x, run.At(i), 12);
    }
  }
  static void DecodeColours(const ATTRIBUTE_RUN& run, COLOR* out) {
    for (uint32_t i = 0; i < run.count; ++i) out[i] = DecodeColour(run.At(i));
  }
  void DecodeUVs(const ATTRIBUTE_RUN& run, POINT2D* out) const {
    float uv[2];
    for (uint32_t i = 0; i < run.count; ++i) {
      DecodeUV(uv, run.At(i), run.quantised);
      out[i] = POINT2D(uv[0], uv[1]);
    }
  }
  static void DecodeWeights(const ATTRIBUTE_RUN& run, float* out) {
    for (uint32_t i = 0; i < run.count; ++i) out[i] = DecodeWeight(run.At(i), run.quantised);
  }
  static void DecodeCodes(const ATTRIBUTE_RUN& run, uint8_t* out) {
    for (uint32_t i = 0; i < run.count; ++i) out[i] = *run.At(i);
  }

  // ---- Offsets back to vertices: the vertex whose attribute lies at the
  // byte offset counted from vertex 0's attribute; -1 outside the geometry.
  int32_t PositionOffsetToVertex(int32_t offset);
  int32_t NormalOffsetToVertex(int32_t offset);
  int32_t ColourOffsetToVertex(int32_t offset);

  // ---- Deformation over byte steps (the first step counted from vertex 0's
  // attribute in the block). Steps that leave the geometry end the walk.
  // Colours: formats 1, 4, 5 and 7; weights are signed bytes.
  void ReplaceColorShare(const COLOR& from, const COLOR& to, int32_t count, const uint16_t* steps,
                         const uint8_t* weights) override;
  void ReplaceColorShareByteSteps(const COLOR& from, const COLOR& to, int32_t count, const uint8_t* steps,
                                  const uint8_t* weights) override;
  // position += factor x delta at each step (formats 1, 2, 4 to 7); records
  // of {dx, dy, dz, step as int32}. False when a step leaves the geometry.
  bool AddPositionDeltas(float factor, int32_t count, const float* records);
  // Copies the positions found at each step; false when a step leaves it.
  using GEOMETRY_ABC::GatherPositions;
  bool GatherPositions(int32_t count, const uint32_t* steps, VECTOR* out);

  // Scatter: for each element whose selector is not 0 the given position
  // (and, for formats 2, 4, 6 and 7, normal) is written; with the selector 0
  // and readBack set the stored values are copied out instead. Position and
  // normal steps walk their own arrays. False when a step leaves the geometry.
  bool ScatterPositions(int32_t count, const uint32_t* positionSteps, const uint32_t* normalSteps,
                        VECTOR* const* positions, VECTOR* const* normals, const float* const* selectors,
                        bool readBack);
  // Transforms the positions (as points) and the normals at the same steps
  // (as directions); the count done (it stops where a step leaves it).
  int32_t TransformPositionsNormals(const MATRIX& matrix, int32_t count, const uint32_t* steps);
  using GEOMETRY_ABC::TransformPositions;
  int32_t TransformPositions(const MATRIX& matrix, int32_t count, const uint32_t* steps);

  // ---- Copies
  // A private copy of the block to deform from (made once); the deformation
  // reads it when flag bit 2 is set. Rest accessors read it.
  void MakeRestCopy();
  bool HasRestCopy() const { return !m_rest.empty(); }
  // The stored position of a vertex in the rest copy, read through the
  // copy's own cursor (null without a copy or for a vertex beyond the count).
  const uint8_t* GetRestPositionPointer(uint32_t vertex);
  bool GetRestPosition(VECTOR& out, uint32_t vertex);
  void SyncRepeatedRestPositions();
  // First call: keeps a copy of each packet from its first own vertex's
  // position (vpp x 16 bytes, cut at the packet's end); later calls put the
  // copies back. Returns -1.
  int32_t SavePackets();
  bool HasSavedPackets() const { return !m_saved.empty(); }
  // Takes every field and a copy of the block of another geometry.
  using GEOMETRY_ABC::CopyFrom;
  void CopyFrom(const GEOMETRY_PS2& other);

  // ---- Fixed shapes
  void MakePlaceholderTriangle();
  void MakeMarkerShape();

  // ---- Collision triangles
  // For each collision triangle in turn the downward then the upward test
  // from point; a hit lowers bestDown (distance below) or bestUp (kept as a
  // negative distance above) and sets below or above; the walk stops at the
  // first triangle either test hits.
  void VerticalRayTest(const VECTOR& point, float& bestDown, float& bestUp, bool& below, bool& above) const;
  void BuildCollisionTriangles();
  void SetKeepCollisionTriangles(bool keep) { m_keepCollision = keep; }
  int32_t GetCollisionCornerCount() const { return int32_t(m_collision.size()); }
  const VECTOR* GetCollisionCorners() const { return m_collision.data(); }
  // Corners i, i + 1, i + 2 of the collision list (the last two swapped for
  // odd i); false past the list or for a degenerate triangle.
  bool GetCollisionTriangle(int32_t entry, VECTOR out[3]) const;
  // Positions a, a + 1, a + 2; false past the vertices or when two are equal.
  using GEOMETRY_ABC::GetListTriangle;
  bool GetListTriangle(uint32_t first, VECTOR out[3]);

  // The soft-body particle exchanger's lookup: for a geometry holding
  // packets, the vertex whose position lies at the byte offset (as
  // PositionOffsetToVertex); otherwise, as described by SetSingleBlock or
  // SetBlocks, the vertex index at a byte offset of one block of fixed-size
  // vertices or of blocks of equal capacity. -1 outside them.
  struct BLOCK {
    uint32_t start;
    uint32_t size;
  };
  void SetSingleBlock(uint32_t vertexSize);
  void SetBlocks(uint32_t vertexSize, uint32_t blockCapacity, const BLOCK* blocks, int32_t blockCount);
  int32_t GetVertexIndexAtOffset(uint32_t offset) const;

 private:
  void Clear();
  bool ReadBodyInner(IO_STREAM& stream);
  bool Validate() const;
  void RebuildOldLayout();
  void TakeLayoutOf(GEOMETRY_PS2& other);
  bool Present(int32_t attribute) const { return (m_mask >> attribute) & 1u; }
  bool QuantisedForm(int32_t attribute) const;
  VECTOR DecodeQuantisedPosition(const uint8_t* at) const {
    uint16_t q[3];
    std::memcpy(q, at, 6);
    return VECTOR(DequantizeRange16(q[0], m_posMin.x, m_posMax.x), DequantizeRange16(q[1], m_posMin.y, m_posMax.y),
                  DequantizeRange16(q[2], m_posMin.z, m_posMax.z));
  }
  static VECTOR DecodeQuantisedNormal(const uint8_t* at) {
    return VECTOR(DequantizeRange8(at[0], -1, 1), DequantizeRange8(at[1], -1, 1), DequantizeRange8(at[2], -1, 1));
  }
  void DecodeQuantisedUV(float out[2], const uint8_t* at) const {
    uint16_t q[2];
    std::memcpy(q, at, 4);
    out[0] = DequantizeRange16(q[0], m_uvMin[0], m_uvMax[0]);
    out[1] = DequantizeRange16(q[1], m_uvMin[1], m_uvMax[1]);
  }
  int32_t ReadWidth(int32_t attribute) const;
  bool IsLastPacket(uint32_t p) const { return p + 1 >= m_packetCount; }
  // The layout of the attribute's run in packet p (nothing fits when the
  // attribute is absent or its first element leaves the packet).
  RUN_LAYOUT RunLayout(int32_t attribute, uint32_t p) const;
  // The vertices the seek puts in packet p: vertex / vpp (all in packet 0
  // while vpp is 0), up to the vertex count. False when there are none.
  bool PacketVertices(uint32_t packet, uint32_t& first, uint32_t& end) const {
    first = 0;
    end = m_vertexCount;
    if (m_vpp > 0) {
      const uint64_t start = uint64_t(packet) * m_vpp;
      if (start >= m_vertexCount) return false;
      first = uint32_t(start);
      end = m_vertexCount - first < m_vpp ? m_vertexCount : first + m_vpp;
    } else if (packet > 0) {
      return false;
    }
    return first < end;
  }
  // Packet p's run on that layout: the vertices the seek puts in the
  // packet, as many as fit.
  ATTRIBUTE_RUN RunOf(const RUN_LAYOUT& layout, uint32_t packet, uint32_t stride, bool quantised) const {
    ATTRIBUTE_RUN run;
    uint32_t first = 0, end = 0;
    if (!PacketVertices(packet, first, end) || layout.fits == 0) return run;
    run.data = m_block.data() + m_packetStarts[packet] + layout.offset;
    run.stride = stride;
    run.first = first;
    run.count = end - first < layout.fits ? end - first : layout.fits;
    run.quantised = quantised;
    return run;
  }
  uint32_t PacketBytes(uint32_t p) const;
  uint32_t PacketElements(uint32_t p) const;
  uint8_t Lead(int32_t attribute, uint32_t p) const;
  uint8_t Tail(int32_t attribute, uint32_t p) const;
  // Offset from packet p's start of element k (overlap counted in k).
  int32_t RawOffset(uint32_t p, int32_t attribute, int32_t k) const;
  uint8_t* ElementAt(uint32_t p, int32_t attribute, int32_t k);
  // The read cursor's move to another packet: the division and the packet
  // table (the rest copy's cursor follows).
  uint32_t SeekPacket(uint32_t vertex);
  // Where each attribute's own elements (past the overlap) lie in packets
  // of each kind, worked out from the layout once for all the reads until
  // it changes: the packet's own element i is at packet start + offset +
  // i x size and lies whole in the packet when i < limit. Kinds: the first
  // packet, a middle one, the last, and one for a packet beyond the
  // geometry; limit 0 when the attribute is absent or the kind unused.
  // The kind's RunLayout: what ElementAt finds through RawOffset, without
  // the walk.
  enum : uint32_t { KIND_FIRST = 0, KIND_MIDDLE = 1, KIND_LAST = 2, KIND_NONE = 3, KINDS = 4 };
  struct ACCESS {
    uint32_t offset = 0;
    uint32_t limit = 0;
    uint32_t size = 0;
  };
  uint32_t KindOf(uint32_t p) const {
    return p >= m_packetCount ? KIND_NONE : p == 0 ? KIND_FIRST : IsLastPacket(p) ? KIND_LAST : KIND_MIDDLE;
  }
  void LayoutChanged() {
    m_accessStale = true;
    m_accessVertices = 0;
  }
  void RefreshAccess();
  // The kind and start of the packet the cursor keeps (m_lastPacket).
  void AimAccess() {
    m_seekKind = KindOf(m_lastPacket);
    m_seekStart = m_lastPacket < m_packetStarts.size() ? m_packetStarts[m_lastPacket] : 0;
  }
  // The stored element of a vertex's attribute as ElementAt finds it once
  // the cursor is on the vertex; false past the vertex count, for an absent
  // attribute or an element that leaves its packet (the cursor stays where
  // it is when the attribute is absent). The vertex count is read through
  // m_accessVertices, 0 until the places are worked out again after a
  // change of layout, so that one test covers both.
  [[gnu::always_inline]] bool FindAttribute(uint32_t vertex, int32_t attribute, uint8_t*& at) {
    if (vertex >= m_accessVertices) [[unlikely]] {
      if (!m_accessStale || vertex >= m_vertexCount) return false;
      RefreshAccess();
    }
    if (!Present(attribute)) return false;
    const uint32_t index = SeekVertex(vertex);
    const ACCESS& access = m_access[attribute][m_seekKind];
    if (index >= access.limit) return false;
    at = m_block.data() + m_seekStart + access.offset + size_t(index) * access.size;
    return true;
  }
  [[gnu::always_inline]] uint8_t* VertexAttribute(uint32_t vertex, int32_t attribute) {
    uint8_t* at = nullptr;
    return FindAttribute(vertex, attribute, at) ? at : nullptr;
  }
  void StoreAttribute(uint8_t* at, int32_t attribute, const float* values, COLOR c, uint8_t code);
  void StoreSaved(uint32_t p, int32_t k, const SAVED_VERTEX& v);
  void KeepSaved(int32_t attribute, const float* values, COLOR c, uint8_t code);
  void WriteCurrent(int32_t attribute, const float* values, COLOR c, uint8_t code);
  bool WriteRandom(uint32_t vertex, int32_t attribute, const float* values, COLOR c, uint8_t code);
  void CopySeamElement(int32_t attribute, uint32_t seam);
  [[gnu::always_inline]] float ReadWeight(uint32_t vertex, int32_t attribute) {
    uint8_t* at;
    return FindAttribute(vertex, attribute, at) ? DecodeWeight(at, m_accessQuantised[attribute]) : 0.0f;
  }
  [[gnu::always_inline]] bool ReadColour(COLOR& out, uint32_t vertex, int32_t attribute) {
    uint8_t* at;
    if (!FindAttribute(vertex, attribute, at)) return false;
    out = DecodeColour(at);
    return true;
  }
  int32_t OffsetToVertex(int32_t attribute, int32_t size, int32_t offset) const;
  // The stored element at a byte offset from vertex 0's attribute a, when
  // width bytes there lie inside one array element of the attribute.
  uint8_t* AtStep(int32_t attribute, int64_t offset, int32_t width, bool rest = false);
  bool UseRest() const { return (GetFlags() & 4u) != 0 && !m_rest.empty(); }
  int32_t Transform(const MATRIX& matrix, int32_t count, const uint32_t* steps, bool normals);
  template <typename STEP>
  void BlendColours(uint32_t from, uint32_t to, int32_t count, const STEP* steps, const uint8_t* weights);
  void ComputePaddings();

  int32_t m_version = 0;
  int32_t m_primitiveKind = 3;
  int32_t m_baseValues[2] = {0, 0};
  int32_t m_consoleType = 4;
  uint32_t m_mask = 1;
  uint32_t m_currentPacket = 0;
  uint32_t m_writeIndex = 0;
  uint32_t m_lastVertex = 0;
  uint32_t m_lastIndex = 0;
  uint32_t m_lastPacket = 0;
  uint32_t m_packetCount = 0;
  uint32_t m_vertexCount = 0;
  uint32_t m_quadwords = 0;
  uint32_t m_vpp = 0;
  uint32_t m_lastVertices = 0;
  uint32_t m_overlap = 0;
  uint32_t m_middleQw = 0;
  uint32_t m_firstQw = 0;
  uint32_t m_lastQw = 0;
  uint8_t m_modified = 1;
  uint8_t m_writeComplete = 0;
  uint8_t m_quantisation = 0;
  bool m_keepCollision = true;
  int32_t m_firstEndCodes = 0;
  uint32_t m_cursorStart = 0;  // read cursor: the packet it is aimed at
  uint32_t m_restCursorStart = 0;  // second cursor: the same packet of the rest copy
  SAVED_VERTEX m_savedA;
  SAVED_VERTEX m_savedB;
  uint8_t m_records[ATTRIBUTE_COUNT][RECORD_SIZE];
  VECTOR m_posMin{0, 0, 0}, m_posMax{0, 0, 0}, m_posExtent{0, 0, 0};
  float m_uvMin[2] = {0, 0}, m_uvMax[2] = {0, 0}, m_uvExtent[2] = {0, 0};
  std::vector<uint8_t> m_block;
  std::vector<uint32_t> m_packetStarts;
  std::vector<VECTOR> m_collision;
  std::vector<uint8_t> m_rest;
  std::vector<uint32_t> m_restStarts;  // the rest copy's packet table
  std::vector<std::vector<uint8_t>> m_saved;
  // Run-time only (never stored): the element places the accessors read.
  bool m_accessStale = true;
  uint32_t m_accessVertices = 0;
  bool m_accessQuantised[ATTRIBUTE_COUNT] = {};
  uint32_t m_seekKind = KIND_NONE;
  uint32_t m_seekStart = 0;
  ACCESS m_access[ATTRIBUTE_COUNT][KINDS];

  uint32_t m_exchangeVertexSize = 0;
  uint32_t m_exchangeCapacity = 0;
  bool m_exchangeSingle = true;
  std::vector<BLOCK> m_exchangeBlocks;
};

}  // namespace VYN::KCORE
