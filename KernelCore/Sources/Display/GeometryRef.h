#pragma once
// GEOMETRY_REF: the record of one draw of a geometry: its shader, world
// matrix, lights, bones, blend-shape weights, ambient colour, fog, alpha test
// and a word of flags. Records are filled each frame by the things that draw,
// chained into display lists through links of a program-wide pool, and read
// back by the drawing passes. The record borrows everything it points at and
// frees nothing.
//
// The record also carries the software vertex pipelines: FillVertexBuffer
// copies the geometry's arrays, interleaved in the target buffer's layout,
// into the locked target, then its indices with an offset. A fill that cannot
// be made whole (target not locked or too small, a source array missing, an
// indexed strip without indices) writes nothing and answers -1.
//
// Main thread only: the link pool and the pipelines' cursors are shared
// program-wide without locks, and one fill ends before the next starts.

#include <cstdint>

#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/ColorFloat.h"

namespace VYN {
struct MATRIX;
struct VERTEX_BUFFER;
}  // namespace VYN

namespace VYN::KCORE {

class GEOMETRY_ABC;
class SHADER_ABC;
class LIGHT_SOURCE;
class BLEND_SHAPE_DATAS;
class BOUNDING_VOLUME;

class GEOMETRY_REF {
 public:
  // Flag bits of _nFlags.
  static constexpr uint32_t WORLD_SPACE = 1u << 0;
  static constexpr uint32_t TWO_SIDED = 1u << 1;
  static constexpr uint32_t SHADER_OPTION = 1u << 5;
  static constexpr uint32_t PIPELINE_PASS = 1u << 10;
  static constexpr uint32_t SHADOW_CASTER = 1u << 11;
  static constexpr uint32_t FOG = 1u << 12;
  static constexpr uint32_t SHADOW_DRAWN = 1u << 13;
  static constexpr uint32_t SHADOW_PASS = 1u << 14;
  static constexpr uint32_t ALPHA_TEST = 1u << 15;
  static constexpr uint32_t DEFAULT_FLAGS = 19972;  // bits 2, 9, 10, 11 and 14

  GEOMETRY_REF();
  ~GEOMETRY_REF() = default;
  // Every field to its default.
  void Reset();
  // Morphs the geometry by the weighted targets, once per geometry and
  // frame (the geometry's blend-shapes-applied bit).
  void ApplyBlendShapes();
  // The ambient colour becomes the render context's current ambient.
  void ApplyAmbient() const;
  // Fog on with start, end and colour when FOG is set; otherwise only off.
  void ApplyFog() const;
  // Fills the locked target through the pipeline of the geometry's vertex
  // format: the last index written for an indexed strip, -1 otherwise or
  // when nothing could be written.
  int32_t FillVertexBuffer(VERTEX_BUFFER* target, int32_t baseVertex, int32_t joinIndex, bool oddJoin,
                           bool flipNormals);

  // The seven pipelines (formats 1, 2, 4 and 9, 5, 6, 7).
  int32_t FillLit(VERTEX_BUFFER* target, int32_t baseVertex, int32_t joinIndex, bool oddJoin);
  int32_t FillUntransformed(VERTEX_BUFFER* target, int32_t baseVertex, int32_t joinIndex, bool oddJoin,
                            bool flipNormals);
  int32_t FillLitWithNormal(VERTEX_BUFFER* target, int32_t baseVertex, int32_t joinIndex, bool oddJoin,
                            bool flipNormals);
  int32_t FillLitBlend(VERTEX_BUFFER* target, int32_t baseVertex, int32_t joinIndex, bool oddJoin);
  int32_t FillBlend(VERTEX_BUFFER* target, int32_t baseVertex, int32_t joinIndex, bool oddJoin, bool flipNormals);
  int32_t FillLitWithNormalBlend(VERTEX_BUFFER* target, int32_t baseVertex, int32_t joinIndex, bool oddJoin,
                                 bool flipNormals);

  bool HasBlendShapes() const { return _nBlendShapeCount > 0; }
  int32_t GetPrimitiveKind() const;
  int32_t GetIndexCount() const;
  int32_t GetVertexCount() const;
  bool IsStaticGeometry() const;
  bool IsTwoSided() const { return (_nFlags & TWO_SIDED) != 0; }
  void SetTwoSided(bool on) { _nFlags = on ? (_nFlags | TWO_SIDED) : (_nFlags & ~TWO_SIDED); }
  bool IsShaderOption() const { return (_nFlags & SHADER_OPTION) != 0; }
  bool IsPipelinePass() const { return (_nFlags & PIPELINE_PASS) != 0; }
  bool IsShadowCaster() const { return (_nFlags & SHADOW_CASTER) != 0; }
  bool IsShadowDrawn() const { return (_nFlags & SHADOW_DRAWN) != 0; }
  bool IsShadowPass() const { return (_nFlags & SHADOW_PASS) != 0; }
  bool IsAlphaTest() const { return (_nFlags & ALPHA_TEST) != 0; }

  // ---- the link pool of the display lists ----
  struct NODE {
    GEOMETRY_REF* ref;
    NODE* next;
  };
  // Creates the pool once (later calls keep the first pool).
  static void CreateLinkPool(int32_t initialCount = 300, int32_t growCount = 300);
  // A link from the pool (the pool is created on first use).
  static NODE* AllocateLink();
  static void FreeLink(NODE* link);
  // Frees a chain from its head; each successor is read before its link goes.
  static void FreeChain(NODE* head);
  static bool HasLinkPool();

  // ---- fields (filled directly by the owners) ----
  GEOMETRY_ABC* _pGeometry;
  GEOMETRY_ABC* _pIndexGeometry;
  SHADER_ABC* _pShader;
  const MATRIX* _pWorldMatrix;
  uint32_t _nFlags;
  const BOUNDING_VOLUME* _pBoundingVolume;
  const BOUNDING_VOLUME* _pCullingVolume;
  MATRIX** _pBindMatrices;
  uint32_t _nBoneCount;
  const MATRIX* _pBones[4];
  int32_t _nLightCount;
  LIGHT_SOURCE* _pLights[8];
  int32_t _nBlendShapeCount;
  int32_t _nGeometryIndex;
  const float* _prBlendShapeWeights;
  const BLEND_SHAPE_DATAS* _pBlendShapeData;
  COLOR_FLOAT _AmbientColor;
  float _rFogStart;
  float _rFogEnd;
  COLOR _FogColor;
  uint8_t _nAlphaRef;
  int32_t _nAlphaFunc;
};

using GEOMETRY_REF_NODE = GEOMETRY_REF::NODE;

}  // namespace VYN::KCORE
