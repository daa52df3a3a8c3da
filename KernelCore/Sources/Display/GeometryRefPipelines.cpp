// The software vertex pipelines: a geometry's attribute arrays copied,
// interleaved, into a locked vertex buffer of its layout, then its indices.
// One loop is instantiated per attribute set and texture-coordinate count, so
// no per-vertex test remains.
#include <cstring>

#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/GeometryRef.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/VertexBuffer.h"

namespace VYN::KCORE {

namespace {

// Sizes the cursor arrays, so no format may ask for a larger maxSets. PipeLoopSets has one case
// per count up to this limit; raising it needs a new case there, because a count without a case
// copies no coordinates.
constexpr int32_t kPipeSetLimit = 5;

// The program-wide cursors of the pipelines, set at the start of each fill.
struct PIPELINE_CURSORS {
  RENDER_CONTEXT* context;
  VERTEX_BUFFER* target;
  // The source cursors advance by fixed steps per vertex: 16 bytes for positions and normals, 4
  // for colours, 8 for each coordinate set, one float for each weight array.
  const uint8_t* position;
  const uint8_t* normal;
  const uint8_t* colour;
  const uint8_t* uv[kPipeSetLimit];
  const float* weights[3];
  // The target cursors start inside vertex 0, each at its own attribute's offset, and all advance
  // by the same stride.
  uint8_t* toPosition;
  uint8_t* toNormal;
  uint8_t* toColour;
  uint8_t* toWeights;
  uint8_t* toUV[kPipeSetLimit];
  int32_t stride;
};
// After a fill these cursors stand past the last vertex of a buffer that may since be unlocked, so
// nothing may read them between fills.
PIPELINE_CURSORS g_pipeCursors;

// What a pipeline writes per vertex.
struct PIPE_FORMAT {
  bool normal;
  bool colour;
  bool weights;
  int32_t maxSets;  // sets are copied when the geometry has 1 to this many
};

// A source position takes 16 bytes but only its first three floats go to the target; the fourth is
// stepped over.
inline void PipeCopyPosition(PIPELINE_CURSORS& c) {
  std::memcpy(c.toPosition, c.position, 12);
  c.position += 16;
  c.toPosition += c.stride;
}

// FLIP negates the normal in a local copy, so the geometry's own array is unchanged and a later
// fill can still ask for either orientation.
template <bool FLIP>
inline void PipeCopyNormal(PIPELINE_CURSORS& c) {
  if constexpr (FLIP) {
    float n[3];
    std::memcpy(n, c.normal, 12);
    n[0] = -n[0], n[1] = -n[1], n[2] = -n[2];
    std::memcpy(c.toNormal, n, 12);
  } else {
    std::memcpy(c.toNormal, c.normal, 12);
  }
  c.normal += 16;
  c.toNormal += c.stride;
}

// With ALPHA the first three bytes come from the geometry and the fourth is the same given value
// for each vertex; without it all four bytes are the geometry's.
template <bool ALPHA>
inline void PipeCopyColour(PIPELINE_CURSORS& c, uint8_t alpha) {
  if constexpr (ALPHA) {
    c.toColour[0] = c.colour[0];
    c.toColour[1] = c.colour[1];
    c.toColour[2] = c.colour[2];
    c.toColour[3] = alpha;
  } else {
    std::memcpy(c.toColour, c.colour, 4);
  }
  c.colour += 4;
  c.toColour += c.stride;
}

inline void PipeCopyTexCoords(PIPELINE_CURSORS& c, int32_t set) {
  std::memcpy(c.toUV[set], c.uv[set], 8);
  c.uv[set] += 8;
  c.toUV[set] += c.stride;
}

// The geometry holds its weights as three parallel arrays, and this gathers one float from each
// into three adjacent floats of the target vertex.
inline void PipeCopyBlendWeights(PIPELINE_CURSORS& c) {
  float w[3] = {*c.weights[0]++, *c.weights[1]++, *c.weights[2]++};
  std::memcpy(c.toWeights, w, 12);
  c.toWeights += c.stride;
}

// Each attribute has its own pair of cursors, so the order of the copies is free, but each copy
// must run exactly once per vertex or its cursors drift away from the others.
template <bool NORMAL, bool COLOUR, bool WEIGHTS, bool FLIP, bool ALPHA, int SETS>
void PipeLoop(PIPELINE_CURSORS& c, int32_t count, uint8_t alpha) {
  for (int32_t i = 0; i < count; ++i) {
    PipeCopyPosition(c);
    if constexpr (NORMAL) PipeCopyNormal<FLIP>(c);
    if constexpr (COLOUR) PipeCopyColour<ALPHA>(c, alpha);
    for (int set = 0; set < SETS; ++set) PipeCopyTexCoords(c, set);
    if constexpr (WEIGHTS) PipeCopyBlendWeights(c);
  }
}

// Turns the run-time set count into a template argument. A count of 0 lands in the default case,
// which copies no coordinates.
template <bool NORMAL, bool COLOUR, bool WEIGHTS, bool FLIP, bool ALPHA>
void PipeLoopSets(PIPELINE_CURSORS& c, int32_t count, int32_t sets, uint8_t alpha) {
  switch (sets) {
    case 1: PipeLoop<NORMAL, COLOUR, WEIGHTS, FLIP, ALPHA, 1>(c, count, alpha); break;
    case 2: PipeLoop<NORMAL, COLOUR, WEIGHTS, FLIP, ALPHA, 2>(c, count, alpha); break;
    case 3: PipeLoop<NORMAL, COLOUR, WEIGHTS, FLIP, ALPHA, 3>(c, count, alpha); break;
    case 4: PipeLoop<NORMAL, COLOUR, WEIGHTS, FLIP, ALPHA, 4>(c, count, alpha); break;
    case 5: PipeLoop<NORMAL, COLOUR, WEIGHTS, FLIP, ALPHA, 5>(c, count, alpha); break;
    default: PipeLoop<NORMAL, COLOUR, WEIGHTS, FLIP, ALPHA, 0>(c, count, alpha); break;
  }
}

// Turns the two run-time switches into template arguments, so that the choice is made once per
// fill and not once per vertex.
template <bool NORMAL, bool COLOUR, bool WEIGHTS>
void PipeRun(PIPELINE_CURSORS& c, int32_t count, int32_t sets, bool flip, bool alphaOverride, uint8_t alpha) {
  if (flip) {
    if (alphaOverride)
      PipeLoopSets<NORMAL, COLOUR, WEIGHTS, true, true>(c, count, sets, alpha);
    else
      PipeLoopSets<NORMAL, COLOUR, WEIGHTS, true, false>(c, count, sets, alpha);
  } else {
    if (alphaOverride)
      PipeLoopSets<NORMAL, COLOUR, WEIGHTS, false, true>(c, count, sets, alpha);
    else
      PipeLoopSets<NORMAL, COLOUR, WEIGHTS, false, false>(c, count, sets, alpha);
  }
}

// Whether an attribute of the given size lies inside one target vertex.
bool PipeFits(const uint8_t* vertex, const void* attribute, int32_t bytes, int32_t stride) {
  if (attribute == nullptr) return false;
  // The attribute must end no later than the vertex does. With a stride of 36, coordinates at
  // offset 28 fit, since 28 + 8 = 36, while at offset 32 they would run into the next vertex.
  const ptrdiff_t offset = static_cast<const uint8_t*>(attribute) - vertex;
  return offset >= 0 && offset + bytes <= stride;
}

// One fill: every check first, so that a fill that cannot be made whole
// writes nothing.
int32_t PipeFill(GEOMETRY_ABC* geometry, const PIPE_FORMAT& format, VERTEX_BUFFER* target, int32_t baseVertex,
                 int32_t joinIndex, bool oddJoin, bool flipNormals) {
  // The cast also gives null for a null geometry, so one test covers both a missing geometry and
  // one of another class.
  auto* dx = dynamic_cast<GEOMETRY_DX*>(geometry);
  if (dx == nullptr || target == nullptr || target->lockedVertices == nullptr) return -1;
  PIPELINE_CURSORS& c = g_pipeCursors;
  // Clearing first leaves the pointers of attributes outside this format null, with nothing
  // carried over from the previous fill.
  c = PIPELINE_CURSORS{};
  c.context = RENDER_MANAGER::CurrentContext();
  c.target = target;
  // Only positions and normals have a second version; colours, coordinates and weights come from
  // the same arrays in both cases.
  const bool second = dx->UsesSecondArrays();
  c.position = reinterpret_cast<const uint8_t*>(second ? dx->GetSecondPositionArray() : dx->GetPositionArray());
  c.normal = format.normal
                 ? reinterpret_cast<const uint8_t*>(second ? dx->GetSecondNormalArray() : dx->GetNormalArray())
                 : nullptr;
  c.stride = RENDER_CONTEXT::GetVertexStride(target);
  auto* vertex0 = static_cast<uint8_t*>(target->lockedVertices);
  c.toPosition = reinterpret_cast<uint8_t*>(RENDER_CONTEXT::GetPositionPointer(target));
  c.toNormal = format.normal ? reinterpret_cast<uint8_t*>(RENDER_CONTEXT::GetNormalPointer(target)) : nullptr;
  c.toColour = format.colour ? reinterpret_cast<uint8_t*>(RENDER_CONTEXT::GetDiffusePointer(target)) : nullptr;
  c.toWeights = format.weights ? reinterpret_cast<uint8_t*>(RENDER_CONTEXT::GetBlendWeightPointer(target)) : nullptr;
  if (format.weights)
    for (int k = 0; k < 3; ++k) c.weights[k] = dx->GetWeightArray(k);
  if (format.colour) c.colour = reinterpret_cast<const uint8_t*>(dx->GetColorArray());
  const int32_t sets = dx->GetUVSetCount();
  const int32_t count = dx->GetVertexCount();
  // A geometry with more sets than the format takes gets none copied, not the first few: with
  // maxSets 4, 3 sets copy 3 and 5 sets copy 0.
  const int32_t copied = sets >= 1 && sets <= format.maxSets ? sets : 0;
  for (int32_t set = 0; set < copied; ++set) {
    c.uv[set] = reinterpret_cast<const uint8_t*>(dx->GetUVArray(set));
    c.toUV[set] = reinterpret_cast<uint8_t*>(RENDER_CONTEXT::GetTexCoordPointer(target, set));
  }

  // Sources.
  if (count <= 0 || c.position == nullptr || (format.normal && c.normal == nullptr) ||
      (format.colour && c.colour == nullptr))
    return -1;
  if (format.weights && (c.weights[0] == nullptr || c.weights[1] == nullptr || c.weights[2] == nullptr)) return -1;
  for (int32_t set = 0; set < copied; ++set)
    if (c.uv[set] == nullptr) return -1;
  // Target: the lock holds every vertex, and each attribute lies inside it.
  if (c.stride <= 0 || uint64_t(target->lockedVertexBytes) < uint64_t(count) * uint64_t(c.stride)) return -1;
  // Checking vertex 0 is enough, because later vertices repeat the same offsets one stride further
  // on and the lock was found to hold all of them.
  if (!PipeFits(vertex0, c.toPosition, 12, c.stride)) return -1;
  if (format.normal && !PipeFits(vertex0, c.toNormal, 12, c.stride)) return -1;
  if (format.colour && !PipeFits(vertex0, c.toColour, 4, c.stride)) return -1;
  if (format.weights && !PipeFits(vertex0, c.toWeights, 12, c.stride)) return -1;
  for (int32_t set = 0; set < copied; ++set)
    if (!PipeFits(vertex0, c.toUV[set], 8, c.stride)) return -1;
  // Indices.
  const int32_t kind = dx->GetPrimitiveKind();
  const bool indexed = kind == GEOMETRY_ABC::KIND_INDEXED_STRIP || kind == GEOMETRY_ABC::KIND_INDEXED_LIST;
  const uint16_t* indices = dx->GetIndexArray();
  // A missing index array counts as no indices. An indexed strip is then refused, while an indexed
  // list still has its vertices written.
  const int32_t indexCount = indices != nullptr ? dx->GetIndexCount() : 0;
  if (kind == GEOMETRY_ABC::KIND_INDEXED_STRIP && indexCount <= 0) return -1;
  // Joining to an earlier strip puts two indices before the geometry's own, or three for an odd
  // join. Ten indices with an odd join thus need room for 13.
  const int32_t extra = joinIndex >= 0 ? (oddJoin ? 3 : 2) : 0;
  if (indexed && indexCount > 0 &&
      (target->lockedIndices == nullptr || uint64_t(indexCount) + extra > target->indexCapacity))
    return -1;

  // Without a render context the geometry's own alpha is kept, and the 255 below is never written.
  const bool alphaOverride = c.context != nullptr && (c.context->GetDisplayOptionBits() & 0x02u) != 0;
  const uint8_t alpha = c.context != nullptr ? c.context->GetVertexAlpha() : 255;
  // Picks the instantiation for the format. The branches without normals pass false for the flip,
  // since there is nothing to negate.
  if (format.normal && format.colour && format.weights)
    PipeRun<true, true, true>(c, count, copied, flipNormals, alphaOverride, alpha);
  else if (format.normal && format.colour)
    PipeRun<true, true, false>(c, count, copied, flipNormals, alphaOverride, alpha);
  else if (format.normal && format.weights)
    PipeRun<true, false, true>(c, count, copied, flipNormals, alphaOverride, alpha);
  else if (format.normal)
    PipeRun<true, false, false>(c, count, copied, flipNormals, alphaOverride, alpha);
  else if (format.colour && format.weights)
    PipeRun<false, true, true>(c, count, copied, false, alphaOverride, alpha);
  else
    PipeRun<false, true, false>(c, count, copied, false, alphaOverride, alpha);
  // Reached only once the vertices are written, so a refused fill leaves the geometry's flags as
  // they were.
  dx->ClearArrayFlags();

  if (!indexed || indexCount <= 0) return -1;
  auto* out = static_cast<uint16_t*>(target->lockedIndices);
  // Target indices are 16 bits wide, so baseVertex plus the largest source index has to stay
  // within 65535.
  const auto base = static_cast<uint16_t>(baseVertex);
  // Repeating the last index of the earlier strip and the first of this one gives triangles
  // without area, which link the strips invisibly. After a strip ending 8, 9, with base 10 and
  // indices 0, 1, 2, the buffer reads 8, 9, 9, 10, 10, 11, 12. The extra index of an odd join
  // shifts the strip by one place, which swaps the winding of the triangles that follow.
  if (joinIndex >= 0) {
    *out++ = static_cast<uint16_t>(joinIndex);
    *out++ = static_cast<uint16_t>(indices[0] + base);
    if (oddJoin) *out++ = static_cast<uint16_t>(indices[0] + base);
  }
  for (int32_t i = 0; i < indexCount; ++i) out[i] = static_cast<uint16_t>(indices[i] + base);
  // The value can serve as joinIndex for the next strip in the same buffer: a last source index of
  // 11 with base 10 returns 21.
  if (kind == GEOMETRY_ABC::KIND_INDEXED_STRIP) return int32_t(indices[indexCount - 1]) + baseVertex;
  return -1;
}

}  // namespace

// This format carries no normals, so there is no flip to pass on.
int32_t GEOMETRY_REF::FillLit(VERTEX_BUFFER* target, int32_t baseVertex, int32_t joinIndex, bool oddJoin) {
  return PipeFill(_pGeometry, PIPE_FORMAT{false, true, false, 4}, target, baseVertex, joinIndex, oddJoin, false);
}

// No colour is written here, so the context's alpha override has no effect on this format.
int32_t GEOMETRY_REF::FillUntransformed(VERTEX_BUFFER* target, int32_t baseVertex, int32_t joinIndex, bool oddJoin,
                                        bool flipNormals) {
  return PipeFill(_pGeometry, PIPE_FORMAT{true, false, false, 2}, target, baseVertex, joinIndex, oddJoin,
                  flipNormals);
}

int32_t GEOMETRY_REF::FillLitWithNormal(VERTEX_BUFFER* target, int32_t baseVertex, int32_t joinIndex, bool oddJoin,
                                        bool flipNormals) {
  return PipeFill(_pGeometry, PIPE_FORMAT{true, true, false, 5}, target, baseVertex, joinIndex, oddJoin,
                  flipNormals);
}

int32_t GEOMETRY_REF::FillLitBlend(VERTEX_BUFFER* target, int32_t baseVertex, int32_t joinIndex, bool oddJoin) {
  return PipeFill(_pGeometry, PIPE_FORMAT{false, true, true, 5}, target, baseVertex, joinIndex, oddJoin, false);
}

// Takes at most two coordinate sets, where the coloured blend formats take four or five.
int32_t GEOMETRY_REF::FillBlend(VERTEX_BUFFER* target, int32_t baseVertex, int32_t joinIndex, bool oddJoin,
                                bool flipNormals) {
  return PipeFill(_pGeometry, PIPE_FORMAT{true, false, true, 2}, target, baseVertex, joinIndex, oddJoin,
                  flipNormals);
}

int32_t GEOMETRY_REF::FillLitWithNormalBlend(VERTEX_BUFFER* target, int32_t baseVertex, int32_t joinIndex,
                                             bool oddJoin, bool flipNormals) {
  return PipeFill(_pGeometry, PIPE_FORMAT{true, true, true, 4}, target, baseVertex, joinIndex, oddJoin,
                  flipNormals);
}

}  // namespace VYN::KCORE
