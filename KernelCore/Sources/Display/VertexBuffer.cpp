/*
 * Describes the vertex layouts as constant tables and answers lookups on them. A VERTEX_FORMAT
 * from 1 to 10 is first mapped to a VERTEXTYPE, which then indexes a row holding a name, an
 * element list and a stride. The other lookups take the type as a plain integer and return 0, an
 * empty string or null when it is out of range. Nothing here changes at run time.
 */
#include "KernelCore/Sources/Display/VertexBuffer.h"

#include "Platform/Sources/Render/GraphicsDevice.h"

namespace VYN {

namespace {

using namespace PLATFORM;

// Offsets are in bytes from the start of the vertex. Three floats take 12 bytes, so the next
// element starts 12 further on.
constexpr GFX_VERTEX_ELEMENT Position(uint16_t offset) { return {0, offset, GFX_DECLTYPE_FLOAT3, 0, GFX_DECLUSAGE_POSITION, 0}; }
constexpr GFX_VERTEX_ELEMENT Normal(uint16_t offset) { return {0, offset, GFX_DECLTYPE_FLOAT3, 0, GFX_DECLUSAGE_NORMAL, 0}; }
// A packed colour takes four bytes, which is why kLit has its colour at 12 and its coordinates at
// 16.
constexpr GFX_VERTEX_ELEMENT Diffuse(uint16_t offset) { return {0, offset, GFX_DECLTYPE_COLOR, 0, GFX_DECLUSAGE_COLOR, 0}; }
constexpr GFX_VERTEX_ELEMENT Weights(uint16_t offset) { return {0, offset, GFX_DECLTYPE_FLOAT3, 0, GFX_DECLUSAGE_BLENDWEIGHT, 0}; }
// The index tells apart several coordinate sets within one vertex.
constexpr GFX_VERTEX_ELEMENT Uv(uint16_t offset, uint8_t type, uint8_t index) {
  return {0, offset, type, 0, GFX_DECLUSAGE_TEXCOORD, index};
}

// A four-float position ends at 16, the colour at 20 and the coordinates at 28, the stride of its
// row.
const GFX_VERTEX_ELEMENT kTransformed[] = {{0, 0, GFX_DECLTYPE_FLOAT4, 0, GFX_DECLUSAGE_POSITIONT, 0}, Diffuse(16),
                                           Uv(20, GFX_DECLTYPE_FLOAT2, 0), GFX_DECL_END};
const GFX_VERTEX_ELEMENT kUntransformed[] = {Position(0), Normal(12), Uv(24, GFX_DECLTYPE_FLOAT2, 0), GFX_DECL_END};
const GFX_VERTEX_ELEMENT kLit[] = {Position(0), Diffuse(12), Uv(16, GFX_DECLTYPE_FLOAT2, 0), GFX_DECL_END};
const GFX_VERTEX_ELEMENT kLitNormal[] = {Position(0), Normal(12), Diffuse(24), Uv(28, GFX_DECLTYPE_FLOAT2, 0),
                                         GFX_DECL_END};
// Same as kLitNormal up to byte 36, with a second coordinate set running to 44.
const GFX_VERTEX_ELEMENT kLitNormalTwoUvs[] = {Position(0), Normal(12), Diffuse(24), Uv(28, GFX_DECLTYPE_FLOAT2, 0),
                                               Uv(36, GFX_DECLTYPE_FLOAT2, 1), GFX_DECL_END};
// Ends at 44 like kLitNormalTwoUvs, so a stride alone does not identify a vertex type.
const GFX_VERTEX_ELEMENT kBlend[] = {Position(0), Weights(12), Normal(24), Uv(36, GFX_DECLTYPE_FLOAT2, 0),
                                     GFX_DECL_END};
const GFX_VERTEX_ELEMENT kLitBlend[] = {Position(0), Weights(12), Diffuse(24), Uv(28, GFX_DECLTYPE_FLOAT2, 0),
                                        GFX_DECL_END};
const GFX_VERTEX_ELEMENT kLitNormalBlend[] = {Position(0), Weights(12), Normal(24), Diffuse(36),
                                              Uv(40, GFX_DECLTYPE_FLOAT2, 0), GFX_DECL_END};
// Sets 0, 1 and 3 hold three floats and set 2 holds two: 56 + 12 gives the stride of 68.
const GFX_VERTEX_ELEMENT kPerPixelLit[] = {Position(0),
                                           Normal(12),
                                           Uv(24, GFX_DECLTYPE_FLOAT3, 0),
                                           Uv(36, GFX_DECLTYPE_FLOAT3, 1),
                                           Uv(48, GFX_DECLTYPE_FLOAT2, 2),
                                           Uv(56, GFX_DECLTYPE_FLOAT3, 3),
                                           GFX_DECL_END};
const GFX_VERTEX_ELEMENT kPointSprite[] = {Position(0), Diffuse(12), GFX_DECL_END};

// No element count is kept; each list ends with GFX_DECL_END, which a reader must stop at.
struct VERTEX_TYPE_INFO {
  const char* name;
  const GFX_VERTEX_ELEMENT* elements;
  // Written by hand: it must equal the offset plus the size of the last element, so a changed list
  // needs its stride changed too.
  uint32_t stride;
};

// Indexed by the VERTEXTYPE value, so the rows must stay in the order of that enumeration.
const VERTEX_TYPE_INFO kVertexTypes[VERTEXTYPE_COUNT] = {
    {"VERTEXTYPE_TRANSFORMED", kTransformed, 28},
    {"VERTEXTYPE_UNTRANSFORMED", kUntransformed, 32},
    {"VERTEXTYPE_UNTRANSFORMED_LIT", kLit, 24},
    {"VERTEXTYPE_UNTRANSFORMED_LIT_WITH_NORMAL", kLitNormal, 36},
    {"VERTEXTYPE_UNTRANSFORMED_LIT_WITH_NORMAL_AND_TWO_UVS", kLitNormalTwoUvs, 44},
    {"VERTEXTYPE_UNTRANSFORMED_BLEND", kBlend, 44},
    {"VERTEXTYPE_UNTRANSFORMED_LIT_BLEND", kLitBlend, 36},
    {"VERTEXTYPE_UNTRANSFORMED_LIT_WITH_NORMAL_BLEND", kLitNormalBlend, 48},
    {"VERTEXTYPE_UNTRANSFORMED_PERPIXELLIT", kPerPixelLit, 68},
    {"VERTEXTYPE_POINT_SPRITE", kPointSprite, 16},
};

// VERTEX_FORMAT 1 to 10 -> VERTEXTYPE.
const VERTEXTYPE kTypeOfFormat[10] = {
    VERTEXTYPE_UNTRANSFORMED_LIT,
    VERTEXTYPE_UNTRANSFORMED,
    VERTEXTYPE_TRANSFORMED,
    VERTEXTYPE_UNTRANSFORMED_LIT_WITH_NORMAL,
    VERTEXTYPE_UNTRANSFORMED_LIT_BLEND,
    VERTEXTYPE_UNTRANSFORMED_BLEND,
    VERTEXTYPE_UNTRANSFORMED_LIT_WITH_NORMAL_BLEND,
    VERTEXTYPE_UNTRANSFORMED_PERPIXELLIT,
    VERTEXTYPE_UNTRANSFORMED_LIT_WITH_NORMAL_AND_TWO_UVS,
    VERTEXTYPE_POINT_SPRITE,
};

}  // namespace

// Format 3 picks entry 2, VERTEXTYPE_TRANSFORMED, with a stride of 28. Either output may be null,
// and both are left untouched when the format is refused.
bool GetVertexFormatLayout(VERTEX_FORMAT format, VERTEXTYPE* type, uint32_t* stride) {
  if (format < 1 || format > 10) return false;
  VERTEXTYPE t = kTypeOfFormat[format - 1];
  if (type != nullptr) *type = t;
  if (stride != nullptr) *stride = kVertexTypes[t].stride;
  return true;
}

uint32_t GetVertexTypeStride(int32_t type) {
  return type >= 0 && type < VERTEXTYPE_COUNT ? kVertexTypes[type].stride : 0;
}

// The text is a constant of the program, so callers may keep the pointer and must not free it.
const char* GetVertexTypeName(int32_t type) {
  return type >= 0 && type < VERTEXTYPE_COUNT ? kVertexTypes[type].name : "";
}

// Points into the constant lists above; the caller does not own it, and must expect null for an
// unknown type.
const PLATFORM::GFX_VERTEX_ELEMENT* GetVertexTypeElements(int32_t type) {
  return type >= 0 && type < VERTEXTYPE_COUNT ? kVertexTypes[type].elements : nullptr;
}

}  // namespace VYN
