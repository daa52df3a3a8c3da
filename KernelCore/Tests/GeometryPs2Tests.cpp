// Console geometry: packet building, the write cursor and its seams, the
// stream form of every version with its checks, the rebuild of old versions,
// the accessors, offsets back to vertices and the collision triangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "KernelCore/Sources/Display/GeometryPs2.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Tests/BvTestSupport.h"
#include "TestKit/Sources/ConsoleGeometryWriter.h"

namespace VYN::KCORE {
namespace {

using bvtest::ReadStream;
using G = GEOMETRY_PS2;

// Every vertex has its own x, and y stays between 0 and 3, which lets Fill give simple bounds.
// Vertex 9 lies at (9, 1, -2.25).
VECTOR PositionOf(uint32_t i) { return VECTOR(float(i), float(i % 7) * 0.5f, -float(i) * 0.25f); }
// The alpha is even because it is stored halved: 0xFE becomes 0x7F and doubles back to 0xFE, where
// 0xFF would not survive. The other channels wrap at 256, so vertex 100 has green 300 - 256 = 44.
COLOR ColourOf(uint32_t i) { return COLOR(0xFE, uint8_t(i), uint8_t(i * 3), uint8_t(255 - i)); }

// Builds a geometry of count vertices through the write cursor.
void Fill(G& g, int32_t format, uint32_t count, int32_t uvSets = 0, bool restart = false, int32_t kind = 3,
          bool aligned = false, uint8_t quantised = 0) {
  // Format, quantisation, bounds and alignment are all settled before BeginVertices, which lays
  // out the packets from them.
  g.SetPrimitiveAndFormat(kind, format);
  g.SetQuantisationMode(quantised);
  if (quantised) {
    const float lo[2] = {0, 0}, hi[2] = {1, 1};
    // The bounds enclose every PositionOf below count: x stays under count, y at most 3 and z
    // above -count. Quantised values are stored relative to them.
    g.SetBounds(VECTOR(0, 0, -float(count)), VECTOR(float(count), 3, 0), lo, hi);
  }
  // Alignment is set even when it is false, so a geometry that is filled a second time does not
  // keep the setting of the first.
  g.SetAttributeAligned(G::ATTR_POSITION, aligned);
  g.SetAttributeAligned(G::ATTR_NORMAL, aligned);
  // The answer -1 means success. A failed ASSERT in a helper like this leaves only the helper; the
  // calling test goes on.
  ASSERT_EQ(g.BeginVertices(int32_t(count), 0, uvSets, restart), -1);
  for (uint32_t i = 0; i < count; ++i) {
    // The attributes are set first and AddPosition then finishes the vertex and moves on, so
    // anything set after it would land in the next vertex. Attributes outside the format are set
    // as well.
    g.SetCurrentColour(ColourOf(i));
    g.SetCurrentNormal(VECTOR(0, 1, 0));
    g.SetCurrentUV(0, float(i) / float(count), 0.5f);
    g.SetCurrentUV(1, 0.25f, float(i) / float(count));
    g.SetCurrentWeights(0.5f, 0.25f, 0.25f);
    // Restart code 1 on every fifth vertex, a pattern that later tests look for after streams,
    // images and rebuilds.
    g.SetCurrentRestart(i % 5 == 0 ? 1 : 0);
    g.AddPosition(PositionOf(i));
  }
  ASSERT_TRUE(g.IsWriteComplete());
}

// Compares positions and, if the geometry has them, colours with PositionOf and ColourOf.
// Quantised geometries need a tolerance: a range of 120 in 65535 steps gives a step of about
// 0.0018, well within the 0.01 that the callers pass. Colours are compared exactly in either case.
void ExpectVertices(G& g, uint32_t count, float tolerance = 0.0f) {
  ASSERT_EQ(g.GetVertexCount(), count);
  for (uint32_t i = 0; i < count; ++i) {
    VECTOR p;
    ASSERT_TRUE(g.GetPosition(p, i)) << i;
    const VECTOR want = PositionOf(i);
    EXPECT_NEAR(p.x, want.x, tolerance) << i;
    EXPECT_NEAR(p.y, want.y, tolerance) << i;
    EXPECT_NEAR(p.z, want.z, tolerance) << i;
    COLOR c;
    // Bit 1 of the mask is the colour; without it there is nothing to compare.
    if (g.GetAttributeMask() & 2u) {
      ASSERT_TRUE(g.GetColour(c, i));
      EXPECT_EQ(c.value, ColourOf(i).value) << i;
    }
  }
}

std::vector<uint8_t> Written(const G& g, int32_t version, int32_t flag = 1) {
  MEM_STREAM out;
  // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(TEST::WriteConsoleGeometry(out, g, version, flag));
  return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetPos());
}

TEST(GeometryPs2Packets, VerticesPerPacketAndPacketCounts) {
  // With 48 vertices to a packet 100 splits into 48 + 48 + 4, so three packets with 4 in the last.
  // For 96 the last packet counts as full with 48, not as empty with 0. The two repeated vertices
  // at a seam are not part of these counts.
  struct CASE {
    uint32_t count, packets, last;
  } cases[] = {{100, 3, 4}, {96, 2, 48}, {48, 1, 48}, {1, 1, 1}};
  for (const CASE& c : cases) {
    G g;
    Fill(g, 4, c.count);  // position, colour and normal
    EXPECT_EQ(g.GetVerticesPerPacket(), 48u);
    EXPECT_EQ(g.GetPacketCount(), c.packets) << c.count;
    EXPECT_EQ(g.GetVerticesInLastPacket(), c.last) << c.count;
    EXPECT_EQ(g.GetOverlap(), 2u);
    ExpectVertices(g, c.count);
  }
}

TEST(GeometryPs2Packets, SeamsRepeatTheLastTwoVerticesWithRestartOne) {
  G g;
  Fill(g, 4, 100, 0, true);
  ASSERT_EQ(g.GetVerticesPerPacket(), 48u);
  for (uint32_t seam : {48u, 96u}) {
    const uint32_t packet = seam / 48;
    // At the first seam the copies before vertex 48 are vertices 46 and 47, addressed as elements
    // -2 and -1 of packet 1.
    g.SeekVertex(seam);
    for (int32_t k = 0; k < 2; ++k) {
      // AttributeOffset answers relative to the packet of the cursor, so it depends on the
      // SeekVertex above and has to be added to the start of that same packet.
      const uint8_t* block = g.GetBlock() + g.GetPacketStart(packet);
      float stored[3];
      std::memcpy(stored, block + g.AttributeOffset(G::ATTR_POSITION, k - 2), 12);
      EXPECT_EQ(stored[0], PositionOf(seam - 2 + k).x);
      // The copies carry code 1 whatever the vertex itself has: vertex 46 has 0 of its own, and
      // its copy in the next packet still reads 1.
      EXPECT_EQ(block[g.AttributeOffset(G::ATTR_RESTART, k - 2)], 1);
    }
  }
  // The restart codes of the vertices themselves are kept.
  for (uint32_t i = 0; i < 100; ++i) EXPECT_EQ(g.GetRestart(i), i % 5 == 0 ? 1 : 0) << i;
}

TEST(GeometryPs2Packets, EndCodesCountTheElementsOfEachPacket) {
  G g;
  Fill(g, 4, 100);
  uint32_t words[2];
  std::memcpy(words, g.GetBlock() + g.GetFirstEndCodeOffset(), 8);
  // The count is the full 48 of the first packet, which has no seam copies in front of its
  // vertices.
  EXPECT_EQ(words[0], 0x04000000u + 48);
  EXPECT_EQ(words[1], 0x17000000u);
  uint32_t cycle;
  std::memcpy(&cycle, g.GetBlock(), 4);
  EXPECT_EQ(cycle, 0x01000100u + 3);
}

TEST(GeometryPs2Packets, AlignedArraysStartOn16Bytes) {
  G g;
  Fill(g, 4, 130, 1, true, 3, true);
  for (uint32_t p = 0; p < g.GetPacketCount(); ++p) {
    g.SeekVertex(p * g.GetVerticesPerPacket());
    // Later packets begin with the two seam copies, so their arrays start at element -2. It is
    // this start that has to lie on 16 bytes, not element 0.
    const int32_t first = p > 0 ? -2 : 0;
    for (int32_t a : {G::ATTR_POSITION, G::ATTR_NORMAL})
      EXPECT_EQ((g.GetPacketStart(p) + g.AttributeOffset(a, first)) % 16, 0u) << p << " " << a;
  }
  ExpectVertices(g, 130);
}

TEST(GeometryPs2Packets, QuantisedBoundsAndHalvedAlpha) {
  G g;
  Fill(g, 4, 60, 1, false, 3, false, 1);
  // Three 16-bit values instead of three floats.
  EXPECT_EQ(g.GetAttributeSize(G::ATTR_POSITION), 6);
  ExpectVertices(g, 60, 0.01f);
  ASSERT_TRUE(g.SetPosition(3, VECTOR(0, 0, -60)));  // the minimum: stored 0
  VECTOR p;
  g.GetPosition(p, 3);
  // Compared exactly, without a tolerance: both ends of the bounds have to survive the trip
  // through 16 bits, unlike the values between them.
  EXPECT_EQ(p.x, 0.0f);
  EXPECT_EQ(p.z, -60.0f);
  ASSERT_TRUE(g.SetPosition(4, VECTOR(60, 3, 0)));  // the maximum: stored 65535
  g.GetPosition(p, 4);
  EXPECT_EQ(p.x, 60.0f);
  EXPECT_EQ(p.y, 3.0f);
  ASSERT_TRUE(g.SetColour(5, COLOR(0xFF, 1, 2, 3)));  // stored 0x7F reads 0xFE
  COLOR c;
  g.GetColour(c, 5);
  EXPECT_EQ(c.GetA(), 0xFE);
}

// Every vertex the accessors answer is element (vertex - first) of its
// packet's run, decoding to the same values; every vertex they answer absent
// is in no run; runs of absent attributes and past the last packet are empty.
TEST(GeometryPs2Runs, RunsReadWhatTheAccessorsRead) {
  // For each attribute the runs are first gathered into one pointer per vertex, and the accessors
  // are then asked for every vertex and compared with those pointers. The cases vary the number of
  // packets, quantisation, alignment and the attributes present.
  struct CASE {
    int32_t format;
    uint32_t count;
    int32_t uvSets;
    bool restart;
    bool aligned;
    uint8_t quantised;
  };
  const CASE cases[] = {
      {4, 200, 2, true, false, 0},  // several packets with seams
      {4, 200, 2, true, false, 1},  // quantised positions, normals and UVs
      {4, 90, 1, false, true, 1},   // aligned positions and normals stay floats
      {7, 130, 0, false, false, 0}, // weights
      {1, 3, 0, false, false, 0},   // one short packet
      {2, 50, 1, false, false, 0},  // a first and a last packet, no middle one
  };
  for (const CASE& c : cases) {
    G g;
    Fill(g, c.format, c.count, c.uvSets, c.restart, 3, c.aligned, c.quantised);
    const std::string where = "format " + std::to_string(c.format) + " quantised " + std::to_string(c.quantised);
    for (int32_t a = 0; a < G::ATTRIBUTE_COUNT; ++a) {
      // A null entry that is still there after the walk over the packets means that the vertex is
      // in no run of this attribute.
      std::vector<const uint8_t*> at(c.count, nullptr);
      std::vector<bool> quantised(c.count, false);
      // The walk over all packets finds each packet's run as the one-packet
      // call does.
      const G::ATTRIBUTE_RUNS runs(g, a);
      // Runs one packet too far on purpose, as that packet has to answer an empty run and not read
      // beyond the block.
      for (uint32_t p = 0; p <= g.GetPacketCount(); ++p) {
        const G::ATTRIBUTE_RUN run = g.GetAttributeRun(a, p);
        if (p == g.GetPacketCount() || !(g.GetAttributeMask() & (1u << a))) {
          EXPECT_EQ(run.count, 0u) << where;
        }
        const G::ATTRIBUTE_RUN walked = runs[p];
        EXPECT_EQ(walked.count, run.count) << where << " packet " << p;
        if (run.count > 0) {
          EXPECT_EQ(walked.data, run.data) << where << " packet " << p;
          EXPECT_EQ(walked.stride, run.stride) << where << " packet " << p;
          EXPECT_EQ(walked.first, run.first) << where << " packet " << p;
          EXPECT_EQ(walked.quantised, run.quantised) << where << " packet " << p;
        }
        for (uint32_t i = 0; i < run.count; ++i) {
          ASSERT_LT(run.first + i, c.count) << where;
          // The entry must still be null, which also proves that the copies at the seams are left
          // out: vertex 47 belongs to the first packet's run only.
          EXPECT_EQ(at[run.first + i], nullptr) << where << " vertex " << run.first + i << " in two runs";
          at[run.first + i] = run.At(i);
          quantised[run.first + i] = run.quantised;
        }
      }
      for (uint32_t v = 0; v < c.count; ++v) {
        SCOPED_TRACE(where + " attribute " + std::to_string(a) + " vertex " + std::to_string(v));
        VECTOR want, got;
        COLOR colour;
        float uv[2], runUV[2];
        switch (a) {
          case G::ATTR_POSITION:
            // The accessor's success and the presence of a run must agree before any value is
            // compared; the other attributes follow the same pattern.
            ASSERT_EQ(g.GetPosition(want, v), at[v] != nullptr);
            if (at[v] == nullptr) break;
            EXPECT_EQ(g.GetPositionPointer(v), at[v]);
            // Positions and UVs are decoded through the geometry because quantised ones need its
            // bounds, while normals and colours decode without one.
            got = g.DecodePosition(at[v], quantised[v]);
            EXPECT_EQ(got.x, want.x);
            EXPECT_EQ(got.y, want.y);
            EXPECT_EQ(got.z, want.z);
            break;
          case G::ATTR_NORMAL:
            ASSERT_EQ(g.GetNormal(want, v), at[v] != nullptr);
            if (at[v] == nullptr) break;
            got = G::DecodeNormal(at[v], quantised[v]);
            EXPECT_EQ(got.x, want.x);
            EXPECT_EQ(got.y, want.y);
            EXPECT_EQ(got.z, want.z);
            break;
          case G::ATTR_COLOUR:
          case G::ATTR_COLOUR2:
            ASSERT_EQ(a == G::ATTR_COLOUR ? g.GetColour(colour, v) : g.GetColour2(colour, v), at[v] != nullptr);
            if (at[v] != nullptr) {
              EXPECT_EQ(G::DecodeColour(at[v]).value, colour.value);
            }
            break;
          case G::ATTR_UV0:
          case G::ATTR_UV1:
            ASSERT_EQ(g.GetUV(uv, a == G::ATTR_UV1 ? 1 : 0, v), at[v] != nullptr);
            if (at[v] == nullptr) break;
            g.DecodeUV(runUV, at[v], quantised[v]);
            EXPECT_EQ(runUV[0], uv[0]);
            EXPECT_EQ(runUV[1], uv[1]);
            break;
          case G::ATTR_RESTART:
            // GetRestart gives a bare value with no sign of absence, so presence is checked
            // against the mask here.
            EXPECT_EQ(at[v] != nullptr, (g.GetAttributeMask() & (1u << a)) != 0);
            if (at[v] != nullptr) {
              EXPECT_EQ(*at[v], g.GetRestart(v));
            }
            break;
          default:  // weights: present exactly where the mask says
            EXPECT_EQ(at[v] != nullptr, (g.GetAttributeMask() & (1u << a)) != 0);
            break;
        }
      }
    }
  }
}

// A stored colour (R, G, B, halved A) decodes to A, R, G, B with its alpha
// doubled modulo 256.
TEST(GeometryPs2Runs, AStoredColourDecodesWithItsAlphaDoubled) {
  // Doubling drops the top bit of the alpha, so two stored values can decode alike: 0x7F gives
  // 0xFE, and 0xFF gives 0x1FE, which is cut to 0xFE as well.
  struct CASE {
    uint8_t stored[4];
    uint32_t decoded;
  };
  const CASE cases[] = {
      {{0x11, 0x22, 0x33, 0x40}, 0x80112233u},
      {{0xFF, 0x00, 0x00, 0x7F}, 0xFEFF0000u},
      {{0x00, 0x00, 0xFF, 0x80}, 0x000000FFu},  // 0x80 doubled wraps to 0
      {{0x01, 0x02, 0x03, 0xFF}, 0xFE010203u},
      {{0x00, 0xFF, 0x00, 0x00}, 0x0000FF00u},
  };
  for (const CASE& c : cases) EXPECT_EQ(G::DecodeColour(c.stored).value, c.decoded) << std::hex << c.decoded;
}

// A packet's runs taken together are its runs taken one by one, and its
// shared count is the shortest run of the chosen attributes: 0 when one of
// them is absent, every vertex of the packet when none is chosen.
TEST(GeometryPs2Runs, APacketsRunsTakenTogetherAreItsRunsOneByOne) {
  struct CASE {
    int32_t format;
    uint32_t count;
    int32_t uvSets;
    bool restart;
    bool aligned;
    uint8_t quantised;
    uint32_t chosen;
  };
  // One bit for each attribute, with the same numbering as the geometry's own mask.
  constexpr uint32_t POSITION = 1u << G::ATTR_POSITION, NORMAL = 1u << G::ATTR_NORMAL,
                     COLOUR = 1u << G::ATTR_COLOUR, UV0 = 1u << G::ATTR_UV0, UV1 = 1u << G::ATTR_UV1,
                     WEIGHT1 = 1u << G::ATTR_WEIGHT1, RESTART = 1u << G::ATTR_RESTART;
  const CASE cases[] = {
      {4, 200, 2, true, false, 0, POSITION | NORMAL | COLOUR | UV0 | UV1 | RESTART},  // first, middle, last
      {4, 200, 2, true, false, 1, POSITION | NORMAL | UV0},                          // quantised
      {4, 90, 1, false, true, 1, POSITION | NORMAL},                                 // aligned
      {7, 130, 0, false, false, 0, POSITION | WEIGHT1},                              // weights
      {1, 3, 0, false, false, 0, POSITION | COLOUR},                                 // one short packet
      {2, 50, 1, false, false, 0, 0},                                                // nothing chosen
      {4, 200, 1, false, false, 0, POSITION | UV1},                                  // a chosen one absent
      {4, 200, 2, true, false, 0, 0xFFFFFFFFu},                                      // every bit
  };
  for (const CASE& c : cases) {
    G g;
    Fill(g, c.format, c.count, c.uvSets, c.restart, 3, c.aligned, c.quantised);
    const G::PACKET_RUNS view(g, c.chosen);
    ASSERT_EQ(view.GetPacketCount(), g.GetPacketCount());
    uint32_t covered = 0;
    for (uint32_t p = 0; p <= g.GetPacketCount(); ++p) {
      SCOPED_TRACE("format " + std::to_string(c.format) + " count " + std::to_string(c.count) + " chosen " +
                   std::to_string(c.chosen) + " packet " + std::to_string(p));
      const G::PACKET_RUNS::PACKET packet = view[p];
      if (p == g.GetPacketCount()) {
        EXPECT_EQ(packet.start, nullptr);
        EXPECT_EQ(packet.count, 0u);
      }
      // Starts from all vertices of the packet, so with nothing chosen that count remains. Past
      // the last packet it has to be 0 as well, since the check below expects it to equal the
      // packet's count.
      uint32_t shortest = packet.vertices;
      for (int32_t a = 0; a < G::ATTRIBUTE_COUNT; ++a) {
        const G::ATTRIBUTE_RUN one = g.GetAttributeRun(a, p), together = view.Run(packet, a);
        EXPECT_EQ(together.count, one.count) << "attribute " << a;
        // The minimum is taken before absent attributes are skipped: a chosen attribute with an
        // empty run must pull the count down to 0. With every bit chosen that happens in each
        // packet, because format 4 has no weights.
        if ((c.chosen >> a) & 1u) shortest = std::min(shortest, one.count);
        if (one.count == 0) continue;
        EXPECT_EQ(together.data, one.data) << "attribute " << a;
        EXPECT_EQ(packet.Data(a), one.data) << "attribute " << a;
        // This form of At takes the stride from the caller, so a loop can fetch it once for the
        // whole view.
        EXPECT_EQ(packet.At(a, 1, one.stride), one.At(1)) << "attribute " << a;
        EXPECT_EQ(together.first, one.first) << "attribute " << a;
        EXPECT_EQ(packet.first, one.first) << "attribute " << a;
        EXPECT_EQ(together.stride, one.stride) << "attribute " << a;
        EXPECT_EQ(view.GetStride(a), one.stride) << "attribute " << a;
        EXPECT_EQ(together.quantised, one.quantised) << "attribute " << a;
        EXPECT_EQ(view.IsQuantised(a), one.quantised) << "attribute " << a;
      }
      EXPECT_EQ(packet.count, shortest);
      covered += packet.vertices;
    }
    // The packets' vertices are the geometry's, each once.
    EXPECT_EQ(covered, c.count);
    // Attribute numbers just outside the range on either side answer a stride of 0 and index
    // nothing.
    EXPECT_EQ(view.GetStride(-1), 0u);
    EXPECT_EQ(view.GetStride(G::ATTRIBUTE_COUNT), 0u);
  }
}

TEST(GeometryPs2Packets, WritesPastTheEndAreRefused) {
  G g;
  Fill(g, 4, 50);
  // A copy of the whole block, with seams and codes, so that a stray write anywhere in it is seen
  // and not only one to a vertex.
  const std::vector<uint8_t> before(g.GetBlock(), g.GetBlock() + g.GetQuadwordCount() * 16);
  // After Fill the cursor stands at the end, so this vertex and the colour after it have nowhere
  // to go and are dropped.
  g.AddPosition(VECTOR(9, 9, 9));
  g.SetCurrentColour(COLOR(0u));
  EXPECT_FALSE(g.SetPosition(50, VECTOR(1, 1, 1)));
  EXPECT_FALSE(g.SetColour(70000, COLOR(0u)));
  EXPECT_EQ(std::vector<uint8_t>(g.GetBlock(), g.GetBlock() + g.GetQuadwordCount() * 16), before);
  VECTOR p;
  EXPECT_FALSE(g.GetPosition(p, 50));
}

TEST(GeometryPs2Packets, RandomWritesAtTheSeamReachTheNextPacket) {
  G g;
  Fill(g, 4, 100);
  // Vertex 47 is the last of the first packet and is repeated as element -1 of the next. A write
  // by number has to change both places, or the strip would tear at the seam.
  ASSERT_TRUE(g.SetPosition(47, VECTOR(5, 6, 7)));
  g.SeekVertex(48);
  float stored[3];
  std::memcpy(stored, g.GetBlock() + g.GetPacketStart(1) + g.AttributeOffset(G::ATTR_POSITION, -1), 12);
  EXPECT_EQ(stored[0], 5.0f);
  EXPECT_EQ(stored[2], 7.0f);
}

TEST(GeometryPs2Stream, EveryVersionReadsBack) {
  // Restart codes are used from version 9 on in this table and quantised data in versions 8 and 9.
  struct CASE {
    int32_t version;
    bool restart;
    uint8_t quantised;
  } cases[] = {{5, false, 0}, {6, false, 0}, {7, false, 0}, {8, false, 1}, {9, true, 1}, {10, true, 0}};
  for (const CASE& c : cases) {
    G source;
    Fill(source, 4, 120, 1, c.restart, 3, false, c.quantised);
    G g;
    // The reader is told the version before Read, and it has to be the one that the stream was
    // written with.
    g.SetVersion(c.version);
    ReadStream in(Written(source, c.version));
    ASSERT_TRUE(g.Read(*in)) << c.version;
    EXPECT_EQ(g.GetPrimitiveKind(), 3);
    ExpectVertices(g, 120, c.quantised ? 0.01f : 0.0f);
    float uv[2];
    ASSERT_TRUE(g.GetUV(uv, 0, 60));
    // Vertex 60 of 120 has u = 60 / 120 = 0.5. The tolerance allows for the UVs that went through
    // quantisation.
    EXPECT_NEAR(uv[0], 0.5f, 0.001f);
    if (c.restart) {
      for (uint32_t i = 0; i < 120; ++i) EXPECT_EQ(g.GetRestart(i), i % 5 == 0 ? 1 : 0);
    }
  }
}

TEST(GeometryPs2Stream, EarlyVersionsAndOtherFlagsStayEmpty) {
  G source;
  Fill(source, 4, 10);
  // Reading these versions counts as success and still yields no vertices, so a caller cannot take
  // a true answer as proof of data. The flag 0 below behaves in the same way.
  for (int32_t version : {1, 4}) {
    G g;
    g.SetVersion(version);
    ReadStream in(Written(source, version));
    EXPECT_TRUE(g.Read(*in));
    EXPECT_EQ(g.GetVertexCount(), 0);
  }
  G g;
  g.SetVersion(10);
  ReadStream in(Written(source, 10, 0));
  EXPECT_TRUE(g.Read(*in));
  EXPECT_EQ(g.GetVertexCount(), 0);
  EXPECT_EQ(g.GetCollisionCornerCount(), 0);
}

TEST(GeometryPs2Stream, OldListIsRebuiltAsAStripWithRestartCodes) {
  G source;
  Fill(source, 4, 9, 0, false, 4);  // a list of three triangles
  G g;
  g.SetVersion(6);
  ReadStream in(Written(source, 6));
  ASSERT_TRUE(g.Read(*in));
  // The source was a list of kind 4 and comes back as kind 3. Its vertices keep their number and
  // order; only restart codes are added.
  EXPECT_EQ(g.GetPrimitiveKind(), 3);
  EXPECT_EQ(g.GetAttributeMask() & 0x20Bu, 0x20Bu);
  ExpectVertices(g, 9);
  // Each triangle becomes a strip of its own with the codes 2, 1, 0. Vertex 3 begins the second
  // triangle and gets 2 - 0 = 2, vertex 5 ends it and gets 2 - 2 = 0.
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(g.GetRestart(i), 2 - i % 3) << i;
  // Each list triangle stands alone: one collision triangle per triangle.
  EXPECT_EQ(g.GetCollisionCornerCount(), 9);
}

TEST(GeometryPs2Stream, InconsistentDataLeavesTheGeometryEmpty) {
  G source;
  Fill(source, 4, 100);
  const std::vector<uint8_t> good = Written(source, 10);
  // Offsets in the stream: flag 0, header 4, type 20, mask 21, packets 25,
  // vertices 27, vpp 29, in last 30, overlap 31, quadwords 32, middle 34,
  // first 35, last 36, record sizes 37.
  struct CASE {
    // Each case overwrites one byte, so in wider fields the other bytes stay as written. For the
    // mask, which starts at 21, the 0x10 at byte 22 sets bit 12, outside the ten known attributes.
    // An in-last value of 60 is more than the 48 vertices that a packet holds.
    const char* what;
    size_t offset;
    uint8_t value;
  } cases[] = {{"no vertices per packet", 29, 0},   {"vertex count off", 27, 99},
               {"quadwords off", 32, 1},             {"first packet too small", 35, 3},
               {"in last above vpp", 30, 60},        {"position size too large", 37, 200},
               {"mask beyond ten bits", 22, 0x10},   {"packet count off", 25, 7}};
  for (const CASE& c : cases) {
    std::vector<uint8_t> bytes = good;
    bytes[c.offset] = c.value;
    G g;
    g.SetVersion(10);
    ReadStream in(bytes);
    EXPECT_FALSE(g.Read(*in)) << c.what;
    // A refused stream must not leave half a geometry behind: the count is 0 and the accessors
    // find nothing.
    EXPECT_EQ(g.GetVertexCount(), 0) << c.what;
    VECTOR p;
    EXPECT_FALSE(g.GetPosition(p, 0)) << c.what;
  }
  // The cuts fall before the type, within the record sizes, well inside the packet data and one
  // byte short of the end.
  for (size_t cut : {size_t(20), size_t(40), good.size() - 100, good.size() - 1}) {
    G g;
    g.SetVersion(10);
    ReadStream in(std::vector<uint8_t>(good.begin(), good.begin() + long(cut)));
    EXPECT_FALSE(g.Read(*in)) << cut;
    EXPECT_EQ(g.GetVertexCount(), 0);
  }
}

TEST(GeometryPs2Queries, OffsetsBackToVertices) {
  G one;
  Fill(one, 4, 30);
  // In a single packet the offset is plain arithmetic: byte 28 at 4 bytes a colour is vertex 7,
  // byte 348 at 12 bytes a position is vertex 29, and 360 is already past the end.
  EXPECT_EQ(one.ColourOffsetToVertex(4 * 7), 7);
  EXPECT_EQ(one.PositionOffsetToVertex(12 * 29), 29);
  EXPECT_EQ(one.PositionOffsetToVertex(12 * 30), -1);
  EXPECT_EQ(one.PositionOffsetToVertex(-4), -1);
  G many;
  Fill(many, 4, 100);
  // The vertices on both sides of the seam at 48 and the last one. Offsets count from vertex 0
  // through the block, and no single stride holds across packets, so the way back has to take the
  // packets into account.
  for (uint32_t v : {0u, 47u, 48u, 50u, 99u}) {
    const uint8_t* base = many.GetPositionPointer(0);
    const uint8_t* at = many.GetPositionPointer(v);
    EXPECT_EQ(many.PositionOffsetToVertex(int32_t(at - base)), int32_t(v)) << v;
    EXPECT_EQ(many.NormalOffsetToVertex(int32_t(many.GetNormalPointer(v) - many.GetNormalPointer(0))), int32_t(v));
  }
  EXPECT_EQ(many.PositionOffsetToVertex(int32_t(many.GetQuadwordCount() * 16)), -1);
}

TEST(GeometryPs2Queries, CollisionTrianglesBreakAtRestarts) {
  G g;
  g.SetPrimitiveAndFormat(3, 4);
  g.BeginVertices(6, 0, 0, true);
  const VECTOR points[6] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {5, 0, 0}, {6, 0, 0}, {5, 0, 1}};
  for (int32_t i = 0; i < 6; ++i) {
    // The codes 2 and 1 on vertices 3 and 4 rule out the runs 1, 2, 3 and 2, 3, 4, which would
    // join the two strips. Only 0, 1, 2 and 3, 4, 5 are left.
    g.SetCurrentRestart(i == 3 ? 2 : i == 4 ? 1 : 0);  // a new strip from vertex 3
    g.AddPosition(points[i]);
  }
  g.BuildCollisionTriangles();
  // Two triangles: the restarts repeat vertices 2 and 3, so no run crosses them.
  ASSERT_EQ(g.GetCollisionCornerCount(), 6);
  VECTOR t[3];
  ASSERT_TRUE(g.GetCollisionTriangle(0, t));
  EXPECT_EQ(t[1].x, 1.0f);
  // The argument is the first corner and not the number of the triangle: 3 is the second triangle,
  // and 4 would need corner 6, which does not exist.
  ASSERT_TRUE(g.GetCollisionTriangle(3, t));
  EXPECT_FALSE(g.GetCollisionTriangle(4, t));
  EXPECT_FALSE(g.GetCollisionTriangle(-1, t));
  ASSERT_TRUE(g.GetListTriangle(0, t));
  EXPECT_FALSE(g.GetListTriangle(4, t));
}

TEST(GeometryPs2Queries, EqualNeighboursDropTheirRuns) {
  G g;
  g.SetPrimitiveAndFormat(3, 4);
  g.BeginVertices(5, 0, 0, false);
  // Points 1 and 2 are equal. The runs 0, 1, 2 and 1, 2, 3 contain both of them and have no area,
  // so one run of three corners remains.
  const VECTOR points[5] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 0, 1}, {2, 0, 1}};
  for (const VECTOR& p : points) g.AddPosition(p);
  g.BuildCollisionTriangles();
  EXPECT_EQ(g.GetCollisionCornerCount(), 3);  // only the run 2, 3, 4
}

}  // namespace
}  // namespace VYN::KCORE

namespace VYN::KCORE {
namespace {

TEST(GeometryPs2Image, AnImageWrittenThroughTheLayoutDecodesToItsStreamsGeometry) {
  GEOMETRY_PS2 source;
  Fill(source, 4, 120, 1, true, 3, false, 1);
  GEOMETRY_PS2 streamed;
  streamed.SetVersion(10);
  bvtest::ReadStream in(Written(source, 10));
  ASSERT_TRUE(streamed.Read(*in));
  // The image is written from the geometry that was read from the stream, so both ways of loading
  // start from the same data and have to agree in mask, corners and restart codes.
  const std::vector<uint8_t> image = TEST::WriteConsoleGeometryImage(streamed);
  TEST::IMAGE_BYTES_CONTEXT context(image);
  GEOMETRY_PS2 raw;
  ASSERT_TRUE(raw.RestoreFromImage(image.data(), uint32_t(image.size()), context));
  EXPECT_EQ(raw.GetPrimitiveKind(), 3);
  EXPECT_EQ(raw.GetAttributeMask(), streamed.GetAttributeMask());
  EXPECT_EQ(raw.GetCollisionCornerCount(), streamed.GetCollisionCornerCount());
  ExpectVertices(raw, 120, 0.01f);
  for (uint32_t i = 0; i < 120; ++i) EXPECT_EQ(raw.GetRestart(i), streamed.GetRestart(i));
  EXPECT_NE(IMAGE_LAYOUT::Find(IMAGE_FAMILY_RENDER_DATA, 1), nullptr);
}

TEST(GeometryPs2Image, BrokenImagesAreRefused) {
  GEOMETRY_PS2 source;
  Fill(source, 4, 100);
  // The collision triangles are built first, so the image holds corners for the cases that damage
  // their place and count.
  source.BuildCollisionTriangles();
  const std::vector<uint8_t> good = TEST::WriteConsoleGeometryImage(source);
  struct CASE {
    const char* what;
    uint32_t offset;
    // A corner count of 4 does not make whole triangles. The count 0x10000002 does divide by 3, so
    // a check for whole triangles lets it pass, and only a size worked out in more than 32 bits
    // shows that it does not fit.
    uint32_t value;
  } cases[] = {{"table outside", 76, 0xFFFFFF00u},     {"no table", 76, 0},
               {"packet off its place", 644, 7},      {"collision outside", 88, 0x7FFFFFF0u},
               {"odd corner count", 92, 4},           {"vertex count off", 126, 101},
               {"quadwords too many", 128, 0xFFFF},
               // 16 bytes a corner of 0x10000002 corners wraps to 32 bytes
               // in 32 bits, which the data holds.
               {"corner bytes past 32 bits", 92, 0x10000002u}};
  for (const CASE& c : cases) {
    std::vector<uint8_t> bytes = good;
    // These two fields are 16 bits wide and lie next to each other. Four bytes written at 126
    // would also change the field at 128, and the case would no longer test one fault alone.
    if (c.offset == 126 || c.offset == 128) {
      const uint16_t v = uint16_t(c.value);
      std::memcpy(bytes.data() + c.offset, &v, 2);
    } else {
      std::memcpy(bytes.data() + c.offset, &c.value, 4);
    }
    TEST::IMAGE_BYTES_CONTEXT context(bytes);
    GEOMETRY_PS2 raw;
    EXPECT_FALSE(raw.RestoreFromImage(bytes.data(), uint32_t(bytes.size()), context)) << c.what;
    EXPECT_EQ(raw.GetVertexCount(), 0) << c.what;
  }
  TEST::IMAGE_BYTES_CONTEXT context(good);
  GEOMETRY_PS2 raw;
  EXPECT_FALSE(raw.RestoreFromImage(good.data(), 600, context));  // shorter than the object
}

}  // namespace
}  // namespace VYN::KCORE

namespace VYN::KCORE {
namespace {

TEST(GeometryPs2Deform, StepsMoveTheRightVerticesAndStopAtTheEnd) {
  GEOMETRY_PS2 g;
  Fill(g, 4, 100);
  // The deforming calls address vertices by byte offset from the first position. Vertex 50 lies in
  // the second packet, so its offset is measured here and not worked out as 50 * 12.
  const int32_t to50 = int32_t(g.GetPositionPointer(50) - g.GetPositionPointer(0));
  // Deltas at vertex 1 (12 bytes) and vertex 50 (the packet walk).
  float records[8] = {1, 2, 3, 0, 10, 0, 0, 0};
  // Each record holds three floats and a step in bytes from the place before it. The first step
  // leads to vertex 1, and the second counts on from there, so the 12 bytes already taken are
  // subtracted.
  int32_t steps[2] = {12, to50 - 12};
  // The steps are integers in float slots and are copied as bytes; an assignment would convert the
  // number and change its bits.
  std::memcpy(&records[3], &steps[0], 4);
  std::memcpy(&records[7], &steps[1], 4);
  ASSERT_TRUE(g.AddPositionDeltas(2.0f, 2, records));
  VECTOR p;
  g.GetPosition(p, 1);
  // A weight of 2 doubles the deltas: vertex 1 moves by 2 in x and 6 in z, vertex 50 by 20 in x.
  EXPECT_FLOAT_EQ(p.x, PositionOf(1).x + 2);
  EXPECT_FLOAT_EQ(p.z, PositionOf(1).z + 6);
  g.GetPosition(p, 50);
  EXPECT_FLOAT_EQ(p.x, PositionOf(50).x + 20);
  // A step of 1048576 bytes leads far outside a block for 100 vertices, and the call has to refuse
  // it.
  int32_t past[1] = {1 << 20};
  float bad[4] = {1, 1, 1, 0};
  std::memcpy(&bad[3], &past[0], 4);
  EXPECT_FALSE(g.AddPositionDeltas(1.0f, 1, bad));
  // Unlike the steps above, these offsets all count from the first position and do not add up.
  const uint32_t gather[2] = {0, uint32_t(to50)};
  VECTOR out[2];
  ASSERT_TRUE(g.GatherPositions(2, gather, out));
  EXPECT_FLOAT_EQ(out[1].x, PositionOf(50).x + 20);
  // Transforms from the rest copy when flag bit 2 is set.
  g.MakeRestCopy();
  g.SetFlags(4);
  MATRIX m;
  m.SetIdentity();
  m.SetTranslation(VECTOR(0, 100, 0));
  const uint32_t once[1] = {uint32_t(to50)};
  EXPECT_EQ(g.TransformPositions(m, 1, once), 1);
  EXPECT_EQ(g.TransformPositions(m, 1, once), 1);  // again from the rest: not twice
  g.GetPosition(p, 50);
  // Two calls raise y by 100 and not by 200, as each starts from the rest position, which itself
  // stays where it was.
  EXPECT_FLOAT_EQ(p.y, PositionOf(50).y + 100);
  VECTOR rest;
  ASSERT_TRUE(g.GetRestPosition(rest, 50));
  EXPECT_FLOAT_EQ(rest.y, PositionOf(50).y);
}

TEST(GeometryPs2Deform, CopiesAndSavedPackets) {
  GEOMETRY_PS2 g;
  Fill(g, 4, 100);
  GEOMETRY_PS2 copy;
  copy.CopyFrom(g);
  ExpectVertices(copy, 100);
  EXPECT_NE(copy.GetBlock(), g.GetBlock());
  // The first call makes the copy and answers -1, and a later call brings that copy back. The same
  // function therefore both saves and restores, depending on whether a copy exists.
  EXPECT_EQ(g.SavePackets(), -1);
  g.SetPosition(60, VECTOR(7, 7, 7));
  g.SavePackets();  // puts the saved packets back
  VECTOR p;
  g.GetPosition(p, 60);
  EXPECT_EQ(p.x, PositionOf(60).x);
}

TEST(GeometryPs2Queries, VerticalRayStopsAtTheFirstTriangleHit) {
  GEOMETRY_PS2 g;
  g.SetPrimitiveAndFormat(4, 4);
  g.BeginVertices(6, 0, 0, false);
  // Two triangles over x, z in [0, 1] seen from y = -20: the farther one
  // (y = -10) comes first in the list, the nearer one (y = -15) second.
  const VECTOR points[6] = {{0, -10, 0}, {2, -10, 0}, {0, -10, 2}, {0, -15, 0}, {2, -15, 0}, {0, -15, 2}};
  for (const VECTOR& v : points) g.AddPosition(v);
  g.BuildCollisionTriangles();
  ASSERT_GE(g.GetCollisionCornerCount(), 6);
  // The distances start far out on either side, so any hit changes them, and the two flags tell
  // whether there was one.
  float down = 1e9f, up = -1e9f;
  bool below = false, above = false;
  // The ray at x = z = 0.25 passes through both triangles. The farther one lies 10 from the start
  // at -20 and the answer is 11, one more than the plain difference; the nearer one, 5 away, is
  // not reported because the first hit in list order ends the search.
  g.VerticalRayTest(VECTOR(0.25f, -20, 0.25f), down, up, below, above);
  EXPECT_TRUE(below);
  EXPECT_FALSE(above);
  EXPECT_FLOAT_EQ(down, 11.0f);  // the first triangle's distance, not the nearer one's
}

TEST(GeometryPs2Queries, FixedShapes) {
  GEOMETRY_PS2 t;
  // The fixed shapes bring their own format, vertices and colours, so no setup comes before these
  // calls.
  t.MakePlaceholderTriangle();
  ASSERT_EQ(t.GetVertexCount(), 3);
  COLOR c;
  ASSERT_TRUE(t.GetColour(c, 2));
  EXPECT_EQ(c.GetR(), 127);
  EXPECT_EQ(c.GetA(), 254);  // alpha is stored halved
  GEOMETRY_PS2 marker;
  marker.MakeMarkerShape();
  EXPECT_EQ(marker.GetVertexCount(), 6);
  EXPECT_TRUE(marker.IsWriteComplete());
}

TEST(GeometryPs2Deform, TheRestCopyIsReadThroughItsOwnCursor) {
  GEOMETRY_PS2 g;
  Fill(g, 4, 130);
  // 130 vertices split into 48 + 48 + 34, so there is a middle packet besides the first and the
  // last.
  ASSERT_GE(g.GetPacketCount(), 3u);
  EXPECT_EQ(g.GetRestPositionPointer(5), nullptr) << "no copy yet";
  g.MakeRestCopy();
  ASSERT_TRUE(g.HasRestCopy());
  // Move the main block away from the copy, then read both in an order that
  // takes the seek's cached path and its jumps between packets.
  for (uint32_t v = 0; v < 130; ++v) g.SetPosition(v, VECTOR(-1, -1, -1));
  // The order takes neighbours, steps over the seam from 47 to 48, jumps two packets back from 100
  // to 3 and goes down from 129 to 128. A cursor shared with the main block, or one left standing
  // in the wrong packet, would answer -1 or another vertex.
  for (uint32_t v : {0u, 1u, 2u, 47u, 48u, 49u, 100u, 3u, 129u, 128u, 50u}) {
    VECTOR rest;
    ASSERT_TRUE(g.GetRestPosition(rest, v)) << v;
    EXPECT_FLOAT_EQ(rest.x, PositionOf(v).x) << v;
    EXPECT_FLOAT_EQ(rest.z, PositionOf(v).z) << v;
    EXPECT_NE(g.GetRestPositionPointer(v), g.GetPositionPointer(v)) << v;
  }
  EXPECT_EQ(g.GetRestPositionPointer(130), nullptr);
  // A new block drops the copy made of the old one.
  Fill(g, 4, 20);
  EXPECT_FALSE(g.HasRestCopy());
  VECTOR rest;
  // Vertex 5 exists in the new block, so the refusal comes from the dropped copy and not from the
  // range.
  EXPECT_FALSE(g.GetRestPosition(rest, 5));
}

TEST(GeometryPs2Deform, MemorySizeCountsTheCopies) {
  GEOMETRY_PS2 g;
  Fill(g, 4, 130);
  const int32_t quadwords = int32_t(g.GetQuadwordCount());
  // The block itself plus a fixed 40 quadwords, which is 640 bytes.
  EXPECT_EQ(g.GetMemorySize(), (quadwords + 40) * 16);
  g.MakeRestCopy();
  // The rest copy is as large as the block, so each quadword now counts 32 bytes.
  EXPECT_EQ(g.GetMemorySize(), quadwords * 32 + 640);
  g.SavePackets();
  // Sixteen bytes for each saved position. All three packets are counted as full and the last
  // one's vertices are added: (34 + 48 * 3) * 16 = 2848.
  const int32_t saved = int32_t(g.GetVerticesInLastPacket() + g.GetVerticesPerPacket() * g.GetPacketCount()) * 16;
  EXPECT_EQ(g.GetMemorySize(), quadwords * 32 + 640 + saved);
}

}  // namespace
}  // namespace VYN::KCORE

namespace VYN::KCORE {
namespace {

// Everything the read accessors answer for each vertex up to two past the
// end: found or not, floats as their bits, pointers as block offsets.
std::vector<int64_t> Answers(G& g) {
  std::vector<int64_t> out;
  const uint8_t* block = g.GetBlock();
  // Offsets from the block and not addresses, so two geometries with blocks in different places
  // can be compared; -1 stands for null.
  auto place = [block](const uint8_t* at) { return at == nullptr ? int64_t(-1) : int64_t(at - block); };
  // Comparing bits makes the check exact and lets even a NaN equal itself.
  auto bits = [](float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return int64_t(b);
  };
  const uint32_t end = uint32_t(std::max(g.GetVertexCount(), 0)) + 2;
  for (uint32_t v = 0; v < end; ++v) {
    // Preset values show whether a failed read leaves its output alone: where nothing is written
    // the 7 and the 0x12345678 stay in the list.
    VECTOR p(7, 7, 7), n(7, 7, 7);
    COLOR c(0x12345678u), c2(0x12345678u);
    float uv0[2] = {7, 7}, uv1[2] = {7, 7};
    // The elements of a braced list are evaluated from left to right, so each Get call has filled
    // its output before the bits next to it are taken. Arguments of a plain function call would
    // not promise that order.
    out.insert(out.end(), {g.GetPosition(p, v), bits(p.x), bits(p.y), bits(p.z), g.GetNormal(n, v), bits(n.x),
                           bits(n.y), bits(n.z), g.GetColour(c, v), c.value, g.GetColour2(c2, v), c2.value,
                           g.GetUV(uv0, 0, v), bits(uv0[0]), bits(uv0[1]), g.GetUV(uv1, 1, v), bits(uv1[0]),
                           bits(uv1[1]), bits(g.GetWeight1(v)), bits(g.GetWeight2(v)), bits(g.GetWeight3(v)),
                           g.GetRestart(v), place(g.GetPositionPointer(v)), place(g.GetColourPointer(v)),
                           place(g.GetNormalPointer(v)), place(g.GetUVPointer(0, v)), place(g.GetUVPointer(1, v)),
                           place(g.GetUVPointerSwapped(0, v))});
  }
  return out;
}

// The accessors keep where each attribute's elements lie from one read to
// the next: whatever changes the layout, a geometry read before the change
// answers after it what the same geometry never read before answers.
TEST(GeometryPs2Access, ReadsAfterALayoutChangeAreThoseOfAGeometryNeverRead) {
  G source, old;
  Fill(source, 7, 150, 2, true);
  Fill(old, 4, 120, 1);
  const std::vector<uint8_t> stream10 = Written(source, 10), stream6 = Written(old, 6);
  const std::vector<uint8_t> image = TEST::WriteConsoleGeometryImage(source);
  const float lo[2] = {0, 0}, hi[2] = {1, 1};
  struct CASE {
    const char* what;
    // The first function sets up the geometry and the second makes the one change under test.
    // Reads between the two are what the test adds for one geometry and leaves out for the other.
    std::function<void(G&)> make, change;
  };
  const auto plain = [](G& g) { Fill(g, 4, 200, 2, true); };
  const auto read = [](const std::vector<uint8_t>& bytes, int32_t version) {
    // The bytes are held by reference, so the streams above have to stay alive as long as the
    // cases do.
    return [&bytes, version](G& g) {
      g.SetVersion(version);
      ReadStream in(bytes);
      ASSERT_TRUE(g.Read(*in));
    };
  };
  const CASE cases[] = {
      {"quantisation switched on", plain,
       [&](G& g) {
         // The data was written as floats and is now read as quantised values. The results need
         // not mean anything; both geometries only have to answer the same.
         g.SetBounds(VECTOR(0, 0, -200), VECTOR(200, 3, 0), lo, hi);
         g.SetQuantisationMode(1);
       }},
      {"snap mode cleared into quantisation",
       [](G& g) {
         Fill(g, 4, 200, 2, true);
         g.SetQuantisationMode(3);
       },
       [](G& g) { g.ClearSnapMode(); }},
      {"positions read aligned", plain, [](G& g) { g.SetAttributeAligned(G::ATTR_POSITION, true); }},
      {"aligned quantised normals read unaligned", [](G& g) { Fill(g, 4, 90, 1, false, 3, true, 1); },
       [](G& g) { g.SetAttributeAligned(G::ATTR_NORMAL, false); }},
      {"colours dropped from the mask", plain,
       [](G& g) { g.SetAttributeMask(g.GetAttributeMask() & ~(1u << G::ATTR_COLOUR)); }},
      {"first UV set dropped from the mask", plain,
       [](G& g) { g.SetAttributeMask(g.GetAttributeMask() & ~(1u << G::ATTR_UV0)); }},
      {"rebuilt smaller with weights", plain, [](G& g) { Fill(g, 7, 40, 1); }},
      {"rebuilt larger", [](G& g) { Fill(g, 4, 30); }, [](G& g) { Fill(g, 4, 400, 2, true); }},
      {"a count that does not fit", plain, [](G& g) { EXPECT_EQ(g.BuildPackets(0x10000), 0); }},
      {"read from a stream", plain, read(stream10, 10)},
      {"an old stream rebuilt", plain, read(stream6, 6)},
      {"restored from an image", plain,
       [&image](G& g) {
         TEST::IMAGE_BYTES_CONTEXT context(image);
         ASSERT_TRUE(g.RestoreFromImage(image.data(), uint32_t(image.size()), context));
       }},
      {"a copy of another geometry", plain, [&source](G& g) { g.CopyFrom(source); }},
      {"the placeholder triangle", plain, [](G& g) { g.MakePlaceholderTriangle(); }},
      {"the cursors reset", plain, [](G& g) { g.ResetCursors(); }},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    G fresh, used;
    // This geometry is changed without a read in between, so it has no kept places that could be
    // out of date.
    c.make(fresh);
    c.change(fresh);
    c.make(used);
    // The reads make the accessors note where each attribute lies, and the seek then leaves the
    // cursor in the middle. A change that fails to drop either of them makes the answers below
    // differ.
    Answers(used);
    used.SeekVertex(uint32_t(used.GetVertexCount() / 2));
    c.change(used);
    EXPECT_EQ(Answers(used), Answers(fresh));
  }
}

// An element read wider than the array holds it (16 bytes from 6-byte
// quantised positions read as aligned) is refused where it would leave its
// packet, and found where it ends inside it.
TEST(GeometryPs2Access, ElementsThatLeaveTheirPacketAreRefused) {
  // Built only to learn how many vertices fit in a packet that holds nothing but positions; the
  // counts tried below follow from it.
  G probe;
  probe.SetAttributeMask(1u << G::ATTR_POSITION);
  ASSERT_EQ(probe.BuildPackets(3), -1);
  const uint32_t vpp = probe.GetVerticesPerPacket();
  ASSERT_GT(vpp, 0u);
  // Every count of vertices for one packet and for two.
  std::vector<uint32_t> counts;
  // Where the last element ends within its packet depends on the count, so every fill level of one
  // packet and of two is tried.
  for (uint32_t count = 1; count <= 2 * vpp; ++count) counts.push_back(count);
  uint32_t refused = 0, found = 0;
  for (uint32_t count : counts) {
    G g;
    g.SetAttributeMask(1u << G::ATTR_POSITION);
    g.SetQuantisationMode(1);
    const float lo[2] = {0, 0}, hi[2] = {1, 1};
    g.SetBounds(VECTOR(0, 0, -float(count)), VECTOR(float(count), 3, 0), lo, hi);
    ASSERT_EQ(g.BuildPackets(int32_t(count)), -1);
    for (uint32_t i = 0; i < count; ++i) g.AddPosition(PositionOf(i));
    ASSERT_TRUE(g.IsWriteComplete());
    VECTOR p;
    ASSERT_TRUE(g.GetPosition(p, count - 1));
    // The switch comes after the positions were written as 6-byte values, so an element is now 16
    // bytes wide and can reach beyond the data that was stored for it.
    g.SetAttributeAligned(G::ATTR_POSITION, true);
    for (uint32_t v = 0; v < count; ++v) {
      // Where the element lies by the packet's own offsets, and the bytes
      // of its packet.
      const uint32_t packet = v / vpp;
      g.SeekVertex(v);
      const uint32_t at = uint32_t(g.AttributeOffset(G::ATTR_POSITION, int32_t(v % vpp)));
      // The first, middle and last packets differ in size. A geometry with one packet uses the
      // first size, so that test has to come before the one for the last.
      const uint32_t quadwords = packet == 0                               ? g.GetFirstQuadwords()
                                 : packet + 1 == g.GetPacketCount() ? g.GetLastQuadwords()
                                                                          : g.GetMiddleQuadwords();
      // An element may end exactly at the end of its packet. With 10 quadwords, or 160 bytes, one
      // at byte 144 is found and one at 146 is refused.
      const bool fits = at + 16 <= quadwords * 16;
      (fits ? found : refused)++;
      const uint8_t* pointer = g.GetPositionPointer(v);
      ASSERT_EQ(pointer, fits ? g.GetBlock() + g.GetPacketStart(packet) + at : nullptr)
          << "count " << count << " vertex " << v;
      ASSERT_EQ(g.GetPosition(p, v), fits) << "count " << count << " vertex " << v;
      if (fits) {
        // Aligned positions are read as plain floats, so the answer has to be the twelve stored
        // bytes unchanged.
        EXPECT_EQ(std::memcmp(&p.x, pointer, 12), 0) << "count " << count << " vertex " << v;
      }
    }
  }
  // Both outcomes must have occurred; otherwise the loop could pass without ever reaching the edge
  // of a packet.
  EXPECT_GT(refused, 0u);
  EXPECT_GT(found, 0u);
}

}  // namespace
}  // namespace VYN::KCORE
