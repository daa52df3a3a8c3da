/*
 * Places three- and four-cornered 2D elements, whose points are percentages, on the screen and
 * draws them with an optional material. Setters record new points, or write colours and texture
 * coordinates into the geometry, and leave a mark. Display steps the spin and fade, turns points
 * into pixels if points or viewport changed, uploads what was marked, draws and puts render states
 * back. The pixel position comes from one rule that reads the frame, the screen shape and a table
 * of exceptions keyed by texture name and area. Scripts reach the same methods by number, 40 to 49
 * for the shared part and from 50 for each shape.
 */
#include "3DEngine/Sources/Interface2D3D/IhmPolygons.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/Interface2D3D/InterfaceManager.h"
#include "3DEngine/Sources/Interface2D3D/TextParser.h"
#include "3DEngine/Sources/M3D/EngineLinks.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderStateCache.h"
#include "KernelCore/Sources/Display/ShaderAbc.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Point2D.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "Platform/Sources/Render/GraphicsStates.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// Registers the shared numbers and sets no constructor or destructor, since this descriptor serves
// as the parent of the quad and triangle descriptors.
void InitPolyClass(KCOM::CLASS_DESCRIPTOR* descriptor) { IHM_ELEMENT_ABC::AddMethods(descriptor, 40, 49); }
// Declared ahead because the descriptors below take these addresses, while the bodies need the
// construct functions, which in turn name the descriptors.
void InitQuadClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitTriangleClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// Statics of one source file are constructed in order of definition, so this parent has to stay
// above the two descriptors that point to it.
KCOM::COMMUNICATOR_DESCRIPTOR s_polyDescriptor(VYN_STRING(""), IHM_ELEMENT_POLY_ABC::CLASS_ID, nullptr,
                                               static_cast<int32_t>(sizeof(IHM_ELEMENT_POLY_ABC)), &InitPolyClass,
                                               VYN_STRING(""), IHM_ELEMENT_ABC::GetClassDescriptor());
KCOM::COMMUNICATOR_DESCRIPTOR s_quadDescriptor(VYN_STRING(""), IHM_ELEMENT_QUAD::CLASS_ID, nullptr,
                                               static_cast<int32_t>(sizeof(IHM_ELEMENT_QUAD)), &InitQuadClass,
                                               VYN_STRING(""), &s_polyDescriptor);
KCOM::COMMUNICATOR_DESCRIPTOR s_triangleDescriptor(VYN_STRING(""), IHM_ELEMENT_TRIANGLE::CLASS_ID, nullptr,
                                                   static_cast<int32_t>(sizeof(IHM_ELEMENT_TRIANGLE)),
                                                   &InitTriangleClass, VYN_STRING(""), &s_polyDescriptor);

// Builds the element in storage the caller supplies; the arguments pointer is the element's
// handle.
int32_t ConstructQuad(void* self, void*, void* arguments) {
  new (self) IHM_ELEMENT_QUAD(&s_quadDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}
// Ends the object without freeing its storage, the counterpart of the placement new above. The
// untyped pointer is taken as a COMMUNICATOR first and then cast down, so the compiler applies any
// offset between base and derived class.
int32_t DestructQuad(void* self, void*, void*) {
  static_cast<IHM_ELEMENT_QUAD*>(static_cast<KCOM::COMMUNICATOR*>(self))->~IHM_ELEMENT_QUAD();
  return 0;
}
int32_t ConstructTriangle(void* self, void*, void* arguments) {
  new (self) IHM_ELEMENT_TRIANGLE(&s_triangleDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}
int32_t DestructTriangle(void* self, void*, void*) {
  static_cast<IHM_ELEMENT_TRIANGLE*>(static_cast<KCOM::COMMUNICATOR*>(self))->~IHM_ELEMENT_TRIANGLE();
  return 0;
}

// The quad has one number more than the triangle: 56, which sets a flag of its own.
void InitQuadClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructQuad, &DestructQuad);
  IHM_ELEMENT_ABC::AddMethods(descriptor, 50, 56);
}
void InitTriangleClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructTriangle, &DestructTriangle);
  IHM_ELEMENT_ABC::AddMethods(descriptor, 50, 55);
}

constexpr int32_t kScreenFormat = 3;
constexpr int32_t kCentredFormat = 1;
constexpr uint32_t kDefaultVertexColour = 0xFF7F7F7Fu;
// Vertex order of a quad geometry that is not an indexed list.
constexpr int32_t kSixVertexOrder[6] = {0, 1, 2, 1, 3, 2};

// A geometry freed after the frame that may still draw it.
class DEFERRED_GEOMETRY final : public DISPLAY_MANAGER::DEFERRED_OBJECT {
 public:
  // Takes ownership: the geometry is deleted together with this wrapper.
  explicit DEFERRED_GEOMETRY(KCORE::GEOMETRY_ABC* geometry) : m_geometry(geometry) {}
  ~DEFERRED_GEOMETRY() override { delete m_geometry; }

 private:
  KCORE::GEOMETRY_ABC* m_geometry;
};

// Takes ownership of the geometry; null is accepted. With no display manager there is no frame to
// wait for, so the geometry is deleted at once.
void DeleteGeometryAfterFrame(KCORE::GEOMETRY_ABC* geometry) {
  if (geometry == nullptr) return;
  if (DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer())
    display->DeferDelete(new DEFERRED_GEOMETRY(geometry));
  else
    delete geometry;
}

// Returns a new geometry that the caller owns. A quad has its indices marked as filled as well as
// its vertices, a triangle just its vertices.
KCORE::GEOMETRY_DX* NewScreenGeometry(int32_t kind, int32_t format, bool quad) {
  auto* geometry = new KCORE::GEOMETRY_DX;
  geometry->SetKinds(kind, format);
  if (quad) {
    geometry->BuildQuad();
    geometry->SetFlags(geometry->GetFlags() | KCORE::GEOMETRY_ABC::FLAG_VERTICES_FILLED |
                       KCORE::GEOMETRY_ABC::FLAG_INDICES_FILLED);
  } else {
    geometry->BuildTriangle();
    geometry->SetFlags(geometry->GetFlags() | KCORE::GEOMETRY_ABC::FLAG_VERTICES_FILLED);
  }
  geometry->UploadVertices();
  return geometry;
}

// A null name matches nothing, but the part must not be null. The AREA_RANGE entry of the default
// table has a null texture, and its branch tests the excluded names instead.
bool Contains(const char* name, const char* part) { return name != nullptr && std::strstr(name, part) != nullptr; }

void ScreenSize(float* width, float* height) {
  int32_t w = 0, h = 0;
  INTERFACE_MANAGER::Instance()->GetScreenSize(&w, &h);
  *width = static_cast<float>(w);
  *height = static_cast<float>(h);
}

// Stages 0 and 1 hold no texture, stage 0 gives the vertex colour and alpha,
// and that alpha blends over the frame: what a quad without a shader shows,
// whatever the surface drawn before it left bound.
void UseVertexColourOnly(RENDER_CONTEXT* context) {
  constexpr uint32_t kOpDisable = 0, kOpSelect1 = 1, kArgDiffuse = 1;
  constexpr uint32_t kBlendAdd = 0, kFactorSourceAlpha = 2, kFactorInverseSourceAlpha = 3;
  context->SetTexture(0, nullptr);
  context->SetTexture(1, nullptr);
  RENDER_STATE_CACHE& states = context->GetStateCache();
  states.SetFogEnable(false);
  states.SetColorVertex(true);
  states.SetSpecularEnable(false);
  states.SetAlphaBlendEnable(true);
  states.SetBlendOp(kBlendAdd);
  // The result is the quad's colour times its alpha plus the frame times the rest: alpha 128 gives
  // about 0.502 of the quad and 0.498 of the frame.
  states.SetSourceBlend(kFactorSourceAlpha);
  states.SetDestBlend(kFactorInverseSourceAlpha);
  states.EnableColorWrite(true);
  TEXTURE_STAGE_CACHE& stages = context->GetStageCache();
  stages.SetColorOperation1(0, kOpSelect1, kArgDiffuse);
  stages.SetAlphaOperation1(0, kOpSelect1, kArgDiffuse);
  stages.SetTextureTransformFlags(0, PLATFORM::GFX_TTFF_DISABLE);
  stages.SetColorOp(1, kOpDisable);
  stages.SetAlphaOp(1, kOpDisable);
}

// Answers null for an empty reference or an object of another class, so callers treat both as
// having no material.
MATERIAL_ABC* MaterialOf(const COM_INSTANCE& material) {
  return material.IsNull() ? nullptr : KCOM::OfClass<MATERIAL_ABC>(material.GetCommunicator(0));
}

}  // namespace

// ---------------------------------------------------------------- exceptions

std::vector<SCREEN_POINT_EXCEPTION> DefaultScreenPointExceptions() {
  using E = SCREEN_POINT_EXCEPTION;
  // An entry fills the fields its kind reads and leaves the others at -1, 0 or 1. A second area
  // pair of -1 means there is none, because the rule tests that number for being at least 0 before
  // comparing.
  return {
      {E::HIDE, "W256_H256_F894720068_T_0XD9D571FED804B8FA", -1, -1, -1, -1, 0, 0, 0, 0, 1.0f, {}},
      {E::AREA_RANGE, nullptr, 70, 50, -1, -1, 70, 82, 90, 101, 1.7f,
       {"W128_H64_F894720068_T_0XF9E51DF1436E2B31", "W64_H16_F827611204_T_0X7B310D87978D23BF",
        "W256_H128_F894720068_T_0X90615621A74C133D", "W128_H128_F894720068_T_0XAC962917D5BFBFF4"}},
      {E::AREA_RANGE_OR_NAME, "W512_H512_F827611204_T_0X71988C80B473315D", 50, 49, 74, 73, 62, 65, 0, 0, 1.0f, {}},
      {E::NAME_NARROW, "W512_H512_F894720068_T_0X8DBC9673AFE95D13", -1, -1, -1, -1, 0, 0, 0, 0, 1.0f, {}},
      {E::NAME_FORCE, "W64_H32_F21_T_0XBAC29AE540D9DFA2", -1, -1, -1, -1, 0, 0, 0, 0, 1.0f, {}},
      {E::NAME_FORCE, "W64_H32_F21_T_0XC849048F87DE9A33", -1, -1, -1, -1, 0, 0, 0, 0, 1.0f, {}},
  };
}

// The first call copies the defaults, and later calls return that same table, so a change made
// through the reference affects positions computed afterwards. It is never freed, which keeps it
// usable while other statics are destroyed at exit.
std::vector<SCREEN_POINT_EXCEPTION>& ScreenPointExceptions() {
  static auto* table = new std::vector<SCREEN_POINT_EXCEPTION>(DefaultScreenPointExceptions());
  return *table;
}

// ---------------------------------------------------------------- base

KCOM::COMMUNICATOR_DESCRIPTOR* IHM_ELEMENT_POLY_ABC::GetClassDescriptor() { return &s_polyDescriptor; }
KCOM::COMMUNICATOR_DESCRIPTOR* IHM_ELEMENT_QUAD::GetClassDescriptor() { return &s_quadDescriptor; }
KCOM::COMMUNICATOR_DESCRIPTOR* IHM_ELEMENT_TRIANGLE::GetClassDescriptor() { return &s_triangleDescriptor; }

IHM_ELEMENT_QUAD* IHM_ELEMENT_QUAD::From(const COM_INSTANCE& reference) {
  return reference.IsNull() ? nullptr : KCOM::OfClass<IHM_ELEMENT_QUAD>(reference.GetCommunicator(0));
}

IHM_ELEMENT_POLY_ABC::IHM_ELEMENT_POLY_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : IHM_ELEMENT_ABC(descriptor, handle) {}

IHM_ELEMENT_POLY_ABC::~IHM_ELEMENT_POLY_ABC() {
  DeleteGeometryAfterFrame(m_geometry);
  m_geometry = nullptr;
}

// The packed mark is cleared before the material is resolved, so a second call does not convert
// the same reference again.
void IHM_ELEMENT_POLY_ABC::InstanciateReferences(int32_t) {
  if ((m_polyFlags & OWNS_GEOMETRY) != 0) EnsureGeometry();
  if (m_materialPacked) {
    m_materialPacked = false;
    m_material.InstanciateFromPackedID();
  }
}

// Frees the buffers but keeps the geometry object, so m_geometry stays non-null. The ownership
// flags decide separately for geometry and material.
void IHM_ELEMENT_POLY_ABC::ReleaseReferences() {
  if (m_geometry != nullptr && (m_polyFlags & OWNS_GEOMETRY) != 0) m_geometry->ReleaseBuffers();
  if ((m_polyFlags & OWNS_MATERIAL) != 0) m_material.Clear();
}

// Maps a point to the one or two vertices that carry it. Indexed quads and triangles have one
// vertex per point. In the six-vertex order 0,1,2,1,3,2 point 1 is at vertices 1 and 3, point 2 at
// 2 and 5, point 0 at 0 and point 3 at 4. The output must have room for two; in the six-vertex
// case a point outside 0 to 3 gives 0.
int32_t IHM_ELEMENT_POLY_ABC::VerticesOfPoint(int32_t i, int32_t out[2]) const {
  if (m_geometry == nullptr || m_geometry->GetPrimitiveKind() == KCORE::GEOMETRY_ABC::KIND_INDEXED_LIST ||
      GetPointCount() != 4) {
    out[0] = i;
    return 1;
  }
  int32_t n = 0;
  for (int32_t v = 0; v < 6 && n < 2; ++v)
    if (kSixVertexOrder[v] == i) out[n++] = v;
  return n;
}

// Stores percentages without touching the geometry; the mark makes the next visible Display
// recompute the positions. The array must hold one pair per point.
void IHM_ELEMENT_POLY_ABC::SetPoints(const float (*points)[2]) {
  for (int32_t i = 0; i < GetPointCount(); ++i) {
    m_points[i][0] = points[i][0];
    m_points[i][1] = points[i][1];
  }
  m_dirty = 1;
}

// Colours live in the geometry and not in the element, so the geometry has to exist first. A
// shared corner is written to both of its vertices, otherwise the two triangles of a quad would
// differ along their common edge.
void IHM_ELEMENT_POLY_ABC::SetVertexColors(const COLOR* colours) {
  EnsureGeometry();
  if (m_geometry == nullptr) return;
  for (int32_t i = 0; i < GetPointCount(); ++i) {
    int32_t vertices[2];
    const int32_t n = VerticesOfPoint(i, vertices);
    for (int32_t k = 0; k < n; ++k) m_geometry->SetColor(static_cast<uint32_t>(vertices[k]), colours[i]);
  }
  // This mark asks for an upload alone; positions do not depend on colours, so m_dirty is left as
  // it is.
  m_polyFlags |= GEOMETRY_DIRTY;
}

void IHM_ELEMENT_POLY_ABC::SetTexCoords(const float (*uvs)[2]) {
  EnsureGeometry();
  if (m_geometry == nullptr) return;
  for (int32_t i = 0; i < GetPointCount(); ++i) {
    int32_t vertices[2];
    const int32_t n = VerticesOfPoint(i, vertices);
    for (int32_t k = 0; k < n; ++k)
      m_geometry->SetUV(0, static_cast<uint32_t>(vertices[k]), POINT2D(uvs[i][0], uvs[i][1]));
  }
  m_polyFlags |= GEOMETRY_DIRTY;
}

// Reading the first vertex is enough, because the setters give both copies of a point the same
// value. Without a geometry the answer is colour 0.
COLOR IHM_ELEMENT_POLY_ABC::GetVertexColor(int32_t i) {
  EnsureGeometry();
  COLOR colour(0u);
  int32_t vertices[2];
  if (m_geometry != nullptr && VerticesOfPoint(i, vertices) > 0)
    m_geometry->GetColor(colour, static_cast<uint32_t>(vertices[0]));
  return colour;
}

void IHM_ELEMENT_POLY_ABC::GetTexCoord(int32_t i, float* u, float* v) {
  EnsureGeometry();
  POINT2D uv(0, 0);
  int32_t vertices[2];
  if (m_geometry != nullptr && VerticesOfPoint(i, vertices) > 0)
    m_geometry->GetUV(uv, 0, static_cast<uint32_t>(vertices[0]));
  *u = uv.x;
  *v = uv.y;
}

// The speed is in radians per second and the centre in percent; a speed of 0 stops the spin.
void IHM_ELEMENT_POLY_ABC::SetSpin(float speed, const float centre[2]) {
  m_spinSpeed = speed;
  m_spinCentre[0] = centre[0];
  m_spinCentre[1] = centre[1];
}

// Turns the points in pixels, since percentages of width and height differ in size and would skew
// the shape. On an 800 by 600 screen a point 10 percent right of the centre is 80 pixels away; a
// quarter turn puts it 80 pixels along y, which is 13.33 percent. The result replaces the points,
// so successive turns add up.
void IHM_ELEMENT_POLY_ABC::Rotate(float angle, const float centre[2]) {
  float width = 0, height = 0;
  ScreenSize(&width, &height);
  const float sx = width * 0.01f, sy = height * 0.01f;
  // A screen size of zero would divide by zero below; the points are kept unchanged.
  if (sx == 0.0f || sy == 0.0f) return;
  const float cx = centre[0] * sx, cy = centre[1] * sy;
  for (int32_t i = 0; i < GetPointCount(); ++i) {
    const float dx = m_points[i][0] * sx - cx, dy = m_points[i][1] * sy - cy;
    const float r = std::sqrt(dx * dx + dy * dy);
    const float a = angle + std::atan2(dy, dx);
    m_points[i][0] = (cx + r * std::cos(a)) / sx;
    m_points[i][1] = (cy + r * std::sin(a)) / sy;
  }
  m_dirty = 1;
}

// The duration is in milliseconds. Mode 1 fades in, 2 fades out and 0 means no fade; a new call
// replaces a fade in progress. A duration of 0 jumps to the end at the next step. Display takes
// steps while m_animating is non-zero, which CallMethod sets.
void IHM_ELEMENT_POLY_ABC::StartFade(float duration, bool fadeIn) {
  m_fadeDuration = duration;
  m_fadeLeft = duration;
  m_fadeMode = fadeIn ? 1 : 2;
}

bool IHM_ELEMENT_POLY_ABC::IsMaterialBlended() const {
  const MATERIAL_ABC* material = MaterialOf(m_material);
  return material != nullptr && (material->GetMaterialFlags() & MATERIAL_ABC::FLAG_BLENDED) != 0;
}

// Null when the element has no material or the material no shader; the screen point rule then
// skips the exceptions.
const char* IHM_ELEMENT_POLY_ABC::GetTextureName() const {
  MATERIAL_ABC* material = MaterialOf(m_material);
  const KCORE::SHADER_ABC* shader = material != nullptr ? material->GetShaderConst() : nullptr;
  return shader != nullptr ? shader->GetTextureRecord() : nullptr;
}

// Moves the origin to the middle: with a width of 640, 0 percent gives -320, 50 gives 0 and 100
// gives 320.
SCREEN_POINT IHM_ELEMENT_POLY_ABC::ToCentredPoint(const float point[2], float width, float height, float depth) {
  return {(point[0] - 50.0f) / 100.0f * width, (point[1] - 50.0f) / 100.0f * height, depth};
}

// Computes one pixel position from its input and the exception table. A frame takes precedence and
// ignores the exceptions. Without one, y spans the full height, while x either spans the full
// width or is narrowed to a centred 4:3 area. At 1920 by 1080 that area is 1440 wide and starts at
// 240, so 25 percent lands at 600 when narrowed and at 480 when stretched.
SCREEN_POINT ApplyScreenPointRule(const SCREEN_POINT_INPUT& in) {
  const float width = in.screenWidth, height = in.screenHeight;
  const float px = in.px, py = in.py;
  const char* name = in.texture;
  float x = 0.0f, y = 0.0f;
  if (in.frame != nullptr) {
    const float* f = in.frame;
    // The frame is left, top, width and height in percent. Its size and origin are cut to whole
    // pixels, the point inside it is not. With a width of 1366, a frame at 25 and 33 wide becomes
    // 341 and 450, so a point at 50 percent lands at 566.
    x = std::trunc(f[2] * width / 100.0f) * px / 100.0f + std::trunc(width * f[0] / 100.0f);
    y = std::trunc(f[3] * height / 100.0f) * py / 100.0f + std::trunc(height * f[1] / 100.0f);
  } else {
    const std::vector<SCREEN_POINT_EXCEPTION>& exceptions = ScreenPointExceptions();
    // A hidden texture sends each of its points to the same place, which leaves the polygon
    // without area. This comes before the wide pull, which would otherwise move the point.
    if (name != nullptr)
      for (const SCREEN_POINT_EXCEPTION& e : exceptions)
        if (e.kind == SCREEN_POINT_EXCEPTION::HIDE && Contains(name, e.texture)) return {0.0f, 0.0f, 0.0f};
    y = py * height / 100.0f;
    if (in.stretchToScreen) {
      x = px * width / 100.0f;
    } else {
      // A height of zero gives aspect 0 instead of a division by zero.
      const float aspect = height != 0.0f ? width / height : 0.0f;
      const float w43 = height * 4.0f / 3.0f;
      // Half of the width left over beside the 4:3 area; it is negative on a screen narrower than
      // 4:3.
      float offset = (width - w43) / 2.0f;
      if (aspect >= 1.3f && aspect <= 1.4f) {
        x = px * width / 100.0f + offset;
      } else {
        const float mn = in.mn, mx = in.mx;
        bool narrow = true;
        // Elements wider than 95 percent, or filling exactly the left or right half, keep the full
        // width.
        if (mx - mn > 95.0f || (mn == 50.0f && mx == 100.0f) || (mn == 0.0f && mx == 50.0f)) narrow = false;
        // This test is per point, so one element can mix both mappings. At 1920 by 1080 an element
        // from 0 to 30 percent has its left side at 0 and its right side at 432 + 240 = 672, and
        // stays attached to the screen edge.
        if (px < 0.001f || px > 99.9f) narrow = false;
        bool force = false;
        if (name != nullptr) {
          // Exceptions can turn narrowing on against the tests above, but not off. A break inside
          // the switch leaves the switch and not the loop, so more than one entry can apply to a
          // point.
          for (const SCREEN_POINT_EXCEPTION& e : exceptions) {
            const bool areas = (in.area1 == e.area1 && in.area2 == e.area2) ||
                               (e.area1b >= 0 && in.area1 == e.area1b && in.area2 == e.area2b);
            switch (e.kind) {
              case SCREEN_POINT_EXCEPTION::AREA_RANGE: {
                // The bounds are exclusive: with the default entry a smallest x of 70 fails and 71
                // passes, and a largest x of 100 passes because the limit is 101.
                if (!areas || !(e.minLow < mn && mn < e.minHigh && e.maxLow < mx && mx < e.maxHigh)) break;
                bool excluded = false;
                for (const std::string& part : e.excluded) excluded = excluded || Contains(name, part.c_str());
                if (!excluded) {
                  narrow = true;
                  // Moves the narrowed element sideways: at 1920 by 1080 the factor 1.7 turns the
                  // offset 240 into 408, so 100 percent lands at 1848.
                  offset *= e.offsetFactor;
                }
                break;
              }
              case SCREEN_POINT_EXCEPTION::AREA_RANGE_OR_NAME:
                if (!areas) break;
                // Inside the listed areas either test is enough, the range of the smallest x or
                // the texture name.
                if ((e.minLow < mn && mn < e.minHigh) || Contains(name, e.texture)) narrow = true;
                break;
              case SCREEN_POINT_EXCEPTION::NAME_NARROW:
                if (Contains(name, e.texture)) narrow = true;
                break;
              case SCREEN_POINT_EXCEPTION::NAME_FORCE:
                if (Contains(name, e.texture)) force = true;
                break;
              // Already dealt with before the loop.
              case SCREEN_POINT_EXCEPTION::HIDE: break;
            }
          }
        }
        x = narrow || force ? px * w43 / 100.0f + offset : px * width / 100.0f;
      }
    }
  }
  // Brings x an eighth of the way towards 256: 640 becomes 592, 0 becomes 32 and 256 stays.
  if (in.widePull) x = x - (x - 256.0f) * 0.125f;
  return {x, y, in.depth};
}

SCREEN_POINT IHM_ELEMENT_POLY_ABC::ComputeScreenPoint(const VIEWPORT* viewport, const float point[2],
                                                      float depth) const {
  SCREEN_POINT_INPUT in;
  ScreenSize(&in.screenWidth, &in.screenHeight);
  // An anchored element uses its interface's viewport even when that is null, which means the
  // whole screen; the viewport passed in counts for unanchored elements.
  const VIEWPORT* frame = HasAnchorInterface() ? GetAnchorViewport() : viewport;
  float rect[4] = {};
  if (frame != nullptr) {
    rect[0] = frame->GetLeft(), rect[1] = frame->GetTop(), rect[2] = frame->GetWidth(), rect[3] = frame->GetHeight();
    // The input borrows this local array, which outlives the call to the rule below.
    in.frame = rect;
  } else {
    in.texture = GetTextureName();
    // The area numbers matter just for the exceptions, and those need a texture name.
    if (in.texture != nullptr) {
      GAME_LAYER_STATE& game = GAME_LAYER_STATE::Get();
      in.area1 = game.GetAreaNumber(0);
      in.area2 = game.GetAreaNumber(1);
    }
  }
  in.px = point[0];
  in.py = point[1];
  in.depth = depth;
  in.stretchToScreen = HasFlag(STRETCH_TO_SCREEN) || m_onWholeScreen;
  in.widePull = HasFlag(WIDE_PULL) && !m_onWholeScreen;
  // The first three points suffice for an upright quad: points 0 and 2 are on its left side and
  // point 1 on its right.
  in.mn = in.mx = m_points[0][0];
  for (int32_t i = 1; i < 3; ++i) {
    in.mn = std::min(in.mn, m_points[i][0]);
    in.mx = std::max(in.mx, m_points[i][0]);
  }
  return ApplyScreenPointRule(in);
}

// Limits a step to 3 frames, a tenth of a second, so that the animation does not jump after a long
// pause. Without a clock the step is 0.
void IHM_ELEMENT_POLY_ABC::UpdateAnimation() {
  KCORE::TIME* time = KCORE::TIME::Instance();
  const float frames = time != nullptr ? time->GetMainClock().GetDeltaFrames() : 0.0f;
  UpdateAnimationBy(std::clamp(frames, 0.0f, 3.0f));
}

void IHM_ELEMENT_POLY_ABC::UpdateAnimationBy(float f) {
  if (m_spinSpeed != 0.0f) Rotate(m_spinSpeed * f / 30.0f, m_spinCentre);
  if (m_fadeMode == 0) return;
  // Replaces the alpha of each vertex and keeps its colour: alpha 128 turns 0xFF7F7F7F into
  // 0x807F7F7F.
  auto setAlpha = [this](int32_t value) {
    const uint32_t alpha = static_cast<uint32_t>(std::clamp(value, 0, 255));
    COLOR colours[4];
    for (int32_t i = 0; i < GetPointCount(); ++i)
      colours[i] = COLOR((GetVertexColor(i).value & 0x00FFFFFFu) | (alpha << 24));
    SetVertexColors(colours);
  };
  // Written as a negation so that a value that is not a number also ends the fade.
  if (!(m_fadeLeft > 0.0f)) {
    // The last step lands on the fade's end (full alpha, or the base alpha)
    // rather than where the step before it stopped.
    setAlpha(m_fadeMode == 1 ? 255 : m_fadeBaseAlpha);
    // A fade out to a base alpha above 0 leaves the element visible.
    if (m_fadeMode == 2 && m_fadeBaseAlpha == 0) Hide();
    m_fadeMode = 0;
    return;
  }
  const float span = 255.0f - static_cast<float>(m_fadeBaseAlpha);
  // With base alpha 55, a duration of 1000 and 250 left, the span is 200 and the part 50: a fade
  // in shows 205, a fade out 105.
  const float part = m_fadeDuration != 0.0f ? span * m_fadeLeft / m_fadeDuration : 0.0f;
  setAlpha(m_fadeBaseAlpha + std::clamp(TruncatePixels(m_fadeMode == 1 ? span - part : part), -255, 255));
  // Taken off after the alpha is set, so the first step shows the fade's starting value. One frame
  // is 33.3 milliseconds.
  m_fadeLeft -= f * 1000.0f / 30.0f;
  // A fade in progress makes a hidden element visible.
  Show();
}

void IHM_ELEMENT_POLY_ABC::Display(const VIEWPORT* viewport) {
  // Must precede the visibility test, because a fade step can show or hide the element.
  if (m_animating != 0) UpdateAnimation();
  if (!IsVisible()) return;
  EnsureGeometry();
  if (m_geometry == nullptr) return;
  RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
  bool alphaTest = false, wireframe = false;
  int32_t cull = 0;
  // Reads the states that are restored after the draw. The quad is then drawn from both sides,
  // without depth writes, alpha test or wireframe.
  if (context != nullptr) {
    alphaTest = context->GetStateCache().IsAlphaTestEnabled();
    wireframe = context->GetStateCache().IsWireframe();
    cull = context->GetCullMode();
    context->SetCullMode(0);
    context->SetZWriteEnable(false);
    context->GetStateCache().SetAlphaTestEnable(false);
    context->GetStateCache().SetWireframe(false);
    // The pull follows the display's aspect, for stretched elements alone. Positions depend on it,
    // so a change forces a rebuild.
    if (HasFlag(STRETCH_TO_SCREEN)) {
      const bool pull = context->GetDisplayAspect() > 1.5f;
      if (pull != HasFlag(WIDE_PULL)) {
        SetFlag(WIDE_PULL, pull);
        m_dirty = 1;
      }
    }
  }
  // The rebuild raises GEOMETRY_DIRTY, so it has to come before the upload below. A change of
  // colour or texture coordinates skips this block and needs the upload alone.
  if (m_dirty != 0 || viewport != m_lastViewport) {
    BuildVertices(viewport);
    m_dirty = 0;
    m_lastViewport = viewport;
  }
  if ((m_polyFlags & GEOMETRY_DIRTY) != 0) {
    m_geometry->UploadVertices();
    m_polyFlags &= ~uint32_t{GEOMETRY_DIRTY};
  }
  MATERIAL_ABC* material = MaterialOf(m_material);
  KCORE::SHADER_ABC* shader = material != nullptr ? material->GetShader() : nullptr;
  m_geometry->SetMaterial(&m_material, shader);
  if (context != nullptr) {
    // The cast relies on m_geometry being the GEOMETRY_DX that NewScreenGeometry makes.
    auto* geometry = static_cast<KCORE::GEOMETRY_DX*>(m_geometry);
    // Without a shader nothing would set the stages: the quad would show the
    // texture and blending the last surface drawn left behind.
    if (shader == nullptr) UseVertexColourOnly(context);
    context->SetLightingEnable(false);
    // The vertices are already in screen positions, so no world transform may move them.
    context->SetWorldMatrix(&MATRIX::IDENTITY);
    geometry->SetDrawFirstVertex(0);
    geometry->SetDrawVertexCount(geometry->GetVertexCount());
    geometry->SetDrawFirstIndex(0);
    geometry->SetDrawElementCount(static_cast<uint32_t>(geometry->GetIndexCount()));
    geometry->Draw();
    // Culling, alpha test and wireframe return to the values read above. Depth writing is turned
    // on whatever it was before, and m_leaveSolid keeps wireframe off after the draw.
    context->SetCullMode(cull);
    context->GetStateCache().SetAlphaTestEnable(alphaTest);
    context->SetZWriteEnable(true);
    if (m_leaveSolid == 0) context->GetStateCache().SetWireframe(wireframe);
  }
}

// Handles 40 to 49 and hands other numbers to the parent class.
void IHM_ELEMENT_POLY_ABC::CallMethod(int32_t number, const void* arguments, void* result) {
  if (number < 40 || number > 49) {
    IHM_ELEMENT_ABC::CallMethod(number, arguments, result);
    return;
  }
  // Any number of this range, even a query, makes Display step the animation from then on.
  m_animating = 1;
  KSERV::ARGUMENT_READER reader(arguments);
  // Takes the element off the display and adds it again so that the new priority or layer is taken
  // up; an element that was not on display is not added.
  auto readd = [this] {
    DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer();
    if (display == nullptr || GetHandle() == nullptr) return;
    // Holds a reference across the removal, which could otherwise drop the last one while the
    // element is still running this method.
    const COM_INSTANCE self(GetHandle());
    if (display->RemoveDisplayable(self)) display->AddDisplayable(self, true);
  };
  switch (number) {
    case 40:
      SetPriority(reader.Float());
      readd();
      return;
    case 41: {
      const bool below = reader.Bool();
      if (below != IsBelowInterfaces()) {
        SetBelowInterfaces(below);
        readd();
      }
      return;
    }
    case 42: {
      // A material: any other object (the element itself) is refused,
      // warned, and the element keeps its material.
      bool refused = false;
      const COM_INSTANCE material = reader.ObjectOfClass(MATERIAL_ABC::CLASS_ID, &refused);
      if (!refused) SetMaterial(material);
      return;
    }
    case 43:
    case 44: {
      const float value = reader.Float();
      // Braces fix the order of evaluation from left to right, so x is read before y.
      const float centre[2] = {reader.Float(), reader.Float()};
      if (number == 43)
        Rotate(value, centre);
      else
        SetSpin(value, centre);
      return;
    }
    // Stops the spin; the points stay where it has turned them.
    case 45: m_spinSpeed = 0.0f; return;
    case 46: {
      // Read into a local first, because the order in which function arguments are evaluated is
      // not fixed.
      const float duration = reader.Float();
      StartFade(duration, reader.Bool());
      return;
    }
    case 47: KSERV::StoreBoolResult(result, IsMaterialBlended()); return;
    // Keeps the low byte, so 256 becomes 0 and the base alpha stays within 0 to 255.
    case 48: m_fadeBaseAlpha = static_cast<uint8_t>(reader.Int() & 0xFF); return;
    case 49: KSERV::StoreBoolResult(result, IsFading()); return;
    default: return;
  }
}

// Methods 50 to 56 of the quad and 50 to 55 of the triangle.
static void CallPolygonPointMethod(IHM_ELEMENT_POLY_ABC& element, int32_t number, const void* arguments) {
  KSERV::ARGUMENT_READER reader(arguments);
  const int32_t n = element.GetPointCount();
  // Four entries cover both shapes; a triangle fills and uses three.
  float values[4][2] = {};
  COLOR colours[4];
  switch (number) {
    case 50:
    case 52:
      // The comma operator fixes the order, x before y, for each point in turn.
      for (int32_t i = 0; i < n; ++i) values[i][0] = reader.Float(), values[i][1] = reader.Float();
      if (number == 50)
        element.SetPoints(values);
      else
        element.SetTexCoords(values);
      return;
    case 51:
      for (int32_t i = 0; i < n; ++i) colours[i] = COLOR(static_cast<uint32_t>(reader.Int()));
      element.SetVertexColors(colours);
      return;
    case 53:
    case 55:
      for (int32_t i = 0; i < n; ++i) {
        // Two floats: x and y, or u and v.
        auto* out = reader.Pointer<float>(2);
        // A null target skips that point, and the remaining ones are still answered.
        if (out == nullptr) continue;
        if (number == 53) {
          out[0] = element.GetPointAddress(i)[0];
          out[1] = element.GetPointAddress(i)[1];
        } else {
          float u = 0.0f, v = 0.0f;
          element.GetTexCoord(i, &u, &v);
          out[0] = u;
          out[1] = v;
        }
      }
      return;
    case 54:
      for (int32_t i = 0; i < n; ++i)
        if (auto* out = reader.Pointer<uint32_t>()) *out = element.GetVertexColor(i).value;
      return;
    default: return;
  }
}

// ---------------------------------------------------------------- quad

IHM_ELEMENT_QUAD::IHM_ELEMENT_QUAD(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : IHM_ELEMENT_POLY_ABC(descriptor, handle) {
  // Inside a constructor this call binds to the quad's own version, whatever class derives from
  // it.
  EnsureGeometry();
}

// Creates the geometry on first need and does nothing afterwards, so methods can call it freely.
// The indexed kind gives one vertex per point.
void IHM_ELEMENT_QUAD::EnsureGeometry() {
  if (m_geometry == nullptr) m_geometry = NewScreenGeometry(KCORE::GEOMETRY_ABC::KIND_INDEXED_LIST, kScreenFormat, true);
}

// Recomputes positions from the percentages, with the priority as depth, and leaves colours and
// texture coordinates alone.
void IHM_ELEMENT_QUAD::BuildVertices(const VIEWPORT* viewport) {
  EnsureGeometry();
  for (int32_t i = 0; i < 4; ++i) {
    const SCREEN_POINT p = ComputeScreenPoint(viewport, m_points[i], m_priority);
    int32_t vertices[2];
    const int32_t n = VerticesOfPoint(i, vertices);
    for (int32_t k = 0; k < n; ++k) m_geometry->SetPosition(static_cast<uint32_t>(vertices[k]), VECTOR(p.x, p.y, p.z));
  }
  m_polyFlags |= GEOMETRY_DIRTY;
}

// Builds positions cut at the viewport, or at the screen when there is none, and moves the texture
// coordinates by the same share so the picture is cropped and not squeezed. It expects an upright
// quad with points 0 and 1 on top, 2 and 3 below, and 0 and 2 on the left. Texture coordinates are
// read from the geometry, and the cut ones are written back there.
void IHM_ELEMENT_QUAD::BuildClippedVertices(const VIEWPORT* viewport) {
  EnsureGeometry();
  float width = 0, height = 0;
  ScreenSize(&width, &height);
  float frame[4] = {0.0f, 0.0f, width, height};  // left, top, right, bottom
  if (viewport != nullptr) {
    frame[0] = viewport->GetLeft() * width / 100.0f;
    frame[1] = viewport->GetTop() * height / 100.0f;
    frame[2] = (viewport->GetLeft() + viewport->GetWidth()) * width / 100.0f;
    frame[3] = (viewport->GetTop() + viewport->GetHeight()) * height / 100.0f;
  }
  SCREEN_POINT p[4];
  for (int32_t i = 0; i < 4; ++i) p[i] = ComputeScreenPoint(viewport, m_points[i], m_priority);
  // The texture rectangle spanned by the reference coordinates.
  float uv[4][2];
  for (int32_t i = 0; i < 4; ++i) GetTexCoord(i, &uv[i][0], &uv[i][1]);
  const float u0 = uv[0][0], u1 = uv[1][0], v0 = uv[0][1], v1 = uv[2][1];
  // Measured before any cut, so each side's share refers to the full quad and the cuts do not
  // affect one another.
  const float quadWidth = p[1].x - p[0].x, quadHeight = p[2].y - p[0].y;
  auto clipX = [&](int32_t a, int32_t b, float edge, bool left) {
    const float x = p[a].x;
    if (left ? x >= edge : x <= edge) return;
    // The share is signed. For a quad from 50 to 250 a left edge at 100 gives 0.25, so u goes from
    // 0 to 0.25; a right edge at 200 gives -0.25, so u goes from 1 to 0.75. A quad without width
    // keeps its coordinates.
    const float fraction = quadWidth != 0.0f ? (edge - x) / quadWidth : 0.0f;
    for (int32_t i : {a, b}) {
      p[i].x = edge;
      uv[i][0] += fraction * (u1 - u0);
    }
  };
  auto clipY = [&](int32_t a, int32_t b, float edge, bool top) {
    const float y = p[a].y;
    if (top ? y >= edge : y <= edge) return;
    const float fraction = quadHeight != 0.0f ? (edge - y) / quadHeight : 0.0f;
    for (int32_t i : {a, b}) {
      p[i].y = edge;
      uv[i][1] += fraction * (v1 - v0);
    }
  };
  clipX(0, 2, frame[0], true);
  clipX(1, 3, frame[2], false);
  clipY(0, 1, frame[1], true);
  clipY(2, 3, frame[3], false);
  for (int32_t i = 0; i < 4; ++i) {
    int32_t vertices[2];
    const int32_t n = VerticesOfPoint(i, vertices);
    for (int32_t k = 0; k < n; ++k) {
      m_geometry->SetPosition(static_cast<uint32_t>(vertices[k]), VECTOR(p[i].x, p[i].y, p[i].z));
      m_geometry->SetUV(0, static_cast<uint32_t>(vertices[k]), POINT2D(uv[i][0], uv[i][1]));
    }
  }
  m_polyFlags |= GEOMETRY_DIRTY;
}

// Numbers 50 to 56 are handled here and do not start the animation; the rest go to the shared
// class.
void IHM_ELEMENT_QUAD::CallMethod(int32_t number, const void* arguments, void* result) {
  if (number == 56) {
    SetPolyFlag(QUAD_FLAG10, KSERV::ARGUMENT_READER(arguments).Bool());
  } else if (number >= 50 && number <= 55) {
    CallPolygonPointMethod(*this, number, arguments);
  } else {
    IHM_ELEMENT_POLY_ABC::CallMethod(number, arguments, result);
  }
}

// ---------------------------------------------------------------- triangle

IHM_ELEMENT_TRIANGLE::IHM_ELEMENT_TRIANGLE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : IHM_ELEMENT_POLY_ABC(descriptor, handle) {
  // Keeps two geometries for the same three points, the first in screen positions and the second
  // with its origin at the middle. Both are plain lists, so point and vertex numbers agree.
  m_geometry = NewScreenGeometry(KCORE::GEOMETRY_ABC::KIND_LIST, kScreenFormat, false);
  m_secondGeometry = NewScreenGeometry(KCORE::GEOMETRY_ABC::KIND_LIST, kCentredFormat, false);
}

IHM_ELEMENT_TRIANGLE::~IHM_ELEMENT_TRIANGLE() {
  delete m_secondGeometry;
  m_secondGeometry = nullptr;
}

void IHM_ELEMENT_TRIANGLE::BuildVertices(const VIEWPORT* viewport) {
  for (int32_t i = 0; i < 3; ++i) {
    const SCREEN_POINT p = ComputeScreenPoint(viewport, m_points[i], m_priority);
    m_geometry->SetPosition(static_cast<uint32_t>(i), VECTOR(p.x, p.y, p.z));
  }
  m_polyFlags |= GEOMETRY_DIRTY;
}

// Fills the second geometry from percentages, using the width and height passed in and not the
// screen's size. The points are also stored in the element, replacing those set before.
void IHM_ELEMENT_TRIANGLE::BuildCentredVertices(const float (*points)[2], float width, float height) {
  for (int32_t i = 0; i < 3; ++i) {
    m_points[i][0] = points[i][0];
    m_points[i][1] = points[i][1];
    const SCREEN_POINT p = ToCentredPoint(points[i], width, height, m_priority);
    m_secondGeometry->SetPosition(static_cast<uint32_t>(i), VECTOR(p.x, p.y, p.z));
  }
  m_polyFlags |= GEOMETRY_DIRTY;
}

// Replaces the shared version, which writes to m_geometry alone, so that both geometries carry the
// same colours.
void IHM_ELEMENT_TRIANGLE::SetVertexColors(const COLOR* colours) {
  for (int32_t i = 0; i < 3; ++i) {
    m_geometry->SetColor(static_cast<uint32_t>(i), colours[i]);
    m_secondGeometry->SetColor(static_cast<uint32_t>(i), colours[i]);
  }
  m_polyFlags |= GEOMETRY_DIRTY;
}

// Writes both geometries for the same reason as the colours.
void IHM_ELEMENT_TRIANGLE::SetTexCoords(const float (*uvs)[2]) {
  for (int32_t i = 0; i < 3; ++i) {
    m_geometry->SetUV(0, static_cast<uint32_t>(i), POINT2D(uvs[i][0], uvs[i][1]));
    m_secondGeometry->SetUV(0, static_cast<uint32_t>(i), POINT2D(uvs[i][0], uvs[i][1]));
  }
  m_polyFlags |= GEOMETRY_DIRTY;
}

// Number 56 belongs to the quad; here it goes on to the parent classes like any other number
// outside 50 to 55.
void IHM_ELEMENT_TRIANGLE::CallMethod(int32_t number, const void* arguments, void* result) {
  if (number >= 50 && number <= 55)
    CallPolygonPointMethod(*this, number, arguments);
  else
    IHM_ELEMENT_POLY_ABC::CallMethod(number, arguments, result);
}


}  // namespace VYN::M3D
