/*
 * Computes the reflected eye of a mirror, marks the mirror's region in the stencil and depth
 * buffers and draws its glass surfaces. Reading a chunk fills the base portal and then makes the
 * depth copies that the far-depth pass needs. The stencil mask has to be drawn before the
 * far-depth pass, since that pass tests against the mask. Surfaces are drawn at once through one
 * helper or handed to the record's transparent lists, and the geometry itself goes through the
 * replaceable PORTAL_DRAWS object.
 */
#include "3DEngine/Sources/SceneGraph/Entities/Portal/MirrorPortal.h"

#include <new>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/Display/SortedPortalZone.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCore/Sources/Display/GeometryAbc.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Math/BoundingVolume.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Ray.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/VynString.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

void InitMirrorPortalClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_mirrorPortalDescriptor(VYN_STRING(""), MIRROR_PORTAL::CLASS_ID, nullptr,
                                                       static_cast<int32_t>(sizeof(MIRROR_PORTAL)),
                                                       &InitMirrorPortalClass, VYN_STRING(""),
                                                       PORTAL_ABC::GetClassDescriptor());

int32_t ConstructMirrorPortal(void* self, void*, void* arguments) {
  new (self) MIRROR_PORTAL(&s_mirrorPortalDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructMirrorPortal(void* self, void*, void*) {
  // self is taken as the COMMUNICATOR base first and then cast down, so the compiler can adjust
  // the address; a direct cast from void* would skip that.
  static_cast<MIRROR_PORTAL*>(static_cast<KCOM::COMMUNICATOR*>(self))->~MIRROR_PORTAL();
  return 0;
}

void InitMirrorPortalClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructMirrorPortal, &DestructMirrorPortal);
  // The reader callback receives no version number, so each version gets its own instance of the
  // template that carries it.
  descriptor->AddChunkReader("MIRROR_P", 7, &MIRROR_PORTAL::ReadChunk<7>);
  descriptor->AddChunkReader("MIRROR_P", 8, &MIRROR_PORTAL::ReadChunk<8>);
  descriptor->AddChunkReader("MIRROR_P", 9, &MIRROR_PORTAL::ReadChunk<9>);
  descriptor->AddChunkReader("MIRROR_P", 10, &MIRROR_PORTAL::ReadChunk<10>);
  descriptor->AddChunkReader("MIRROR_P", 11, &MIRROR_PORTAL::ReadChunk<11>);
  descriptor->AddChunkReader("MIRROR_P", 12, &MIRROR_PORTAL::ReadChunk<12>);
}

// The reflection through z = 0 of the portal's space: R x X = diag(1, 1, -1, 1).
const MATRIX MIRROR_REFLECTION{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};

}  // namespace

MIRROR_PORTAL::MIRROR_PORTAL(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : PORTAL_ABC(descriptor, handle, KIND_MIRROR_PORTAL) {}

MIRROR_PORTAL::~MIRROR_PORTAL() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* MIRROR_PORTAL::GetClassDescriptor() { return &s_mirrorPortalDescriptor; }

bool MIRROR_PORTAL::ComputeView(const MATRIX& eye, const MATRIX& portal, SORTED_PORTAL_ZONE* record) {
  if (record == nullptr) return false;
  MATRIX reflected = MATRIX::IDENTITY, inverse = MATRIX::IDENTITY, partial = MATRIX::IDENTITY;
  MATRIX viewer = MATRIX::IDENTITY, view = MATRIX::IDENTITY;
  // With row vectors the product reads left to right: viewer = eye x inverse(portal) x reflection
  // x portal, as the reflection is its own inverse. The eye goes into portal space, has z negated
  // and comes back to the world. With an identity portal an eye at (1, 2, 5) gives a viewer at (1,
  // 2, -5).
  reflected.SetMulAffine(MIRROR_REFLECTION, portal);
  inverse.SetInverseAffine(reflected);
  partial.SetMulAffine(eye, inverse);
  viewer.SetMulAffine(partial, portal);
  view.SetInverseAffine(viewer);
  record->SetViewerMatrix(viewer);
  record->SetViewMatrix(view);
  return true;
}

float MIRROR_PORTAL::CameraDepth(NODE* node) {
  NODE* camera = DISPLAY_MANAGER::GetInstance()->GetCurrentCameraNode();
  if (camera == nullptr || m_volume == nullptr) return 0.0f;
  VECTOR centre = m_volume->GetCenter();
  if ((m_flags & FLAG_LOCAL_VOLUME) != 0 && node != nullptr) {
    VECTOR moved;
    node->GetGlobalMatrix().TransformPoint(centre, moved);
    centre = moved;
  }
  // The square root is left out since it does not change an ordering: a centre 5 units away gives
  // 25.
  return SquareDistance(camera->GetGlobalPosition(), centre);
}

// i is not checked here; Display and DrawPrimitivePass1 keep it below the surface count. The cull
// mode alone is saved and put back, so the shader, world matrix and alpha test set here stay in
// the context after the call.
void MIRROR_PORTAL::DrawSurfaceNow(int32_t i, NODE* node, bool lighting, bool alphaTest) {
  RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
  if (context == nullptr) return;
  KCORE::SHADER_ABC* shader = GetSurfaceShader(i);
  if (shader != nullptr) context->SetShader(shader);
  const int32_t cull = context->GetCullMode();
  context->SetCullMode(0);
  context->SetLightingEnable(lighting);
  context->SetWorldMatrix(node != nullptr ? &node->GetGlobalMatrix() : nullptr);
  context->GetStateCache().SetAlphaTestEnable(alphaTest);
  if (alphaTest) {
    context->SetAlphaFunc(2);
    context->SetAlphaRef(255);
  }
  PORTAL_DRAWS::Get().DrawGeometryNow(*m_surfaces[static_cast<size_t>(i)]);
  context->DisableAllLights();
  context->SetCullMode(cull);
}

void MIRROR_PORTAL::Display(void* context) {
  auto* parameters = static_cast<VYN::DISPLAY_PARAMETERS*>(context);
  DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstance();
  if (manager->GetCurrentViewportFlag10() &&
      !(manager->HasFlaggedMirrors() && (m_flags & FLAG_DYNAMIC_REFLECTION) != 0))
    return;
  NODE* node = parameters != nullptr ? parameters->GetPointer<NODE>(VYN::DISPLAY_PARAMETERS::WORD_CURRENT_NODE)
                                     : nullptr;
  SORTED_PORTAL_ZONE* record = manager->GetCurrentRecord();
  for (int32_t i = 0; i < GetSurfaceCount(); ++i) {
    MATERIAL_ABC* material = GetSurfaceMaterialObject(i);
    const bool blended = material != nullptr && (material->GetMaterialFlags() & MATERIAL_ABC::FLAG_BLENDED) != 0;
    // Blending alone defers a surface. One that is also alpha tested is drawn at once with the
    // test on, and one without a material counts as opaque.
    if (blended && !material->IsAlphaTested()) {
      // Deferred surfaces need a record to hold them; without one they are not drawn in this call.
      if (record == nullptr) continue;
      if ((material->GetMaterialFlags() & MATERIAL_ABC::FLAG_DEPTH_SORTED) != 0)
        record->AddSortedTransparent(TRANSPARENT_OBJECT{CameraDepth(node), node, i});
      else
        record->AddTransparent(TRANSPARENT_OBJECT{0.0f, node, i});
      continue;
    }
    DrawSurfaceNow(i, node, false, blended);
  }
}

void MIRROR_PORTAL::DrawPrimitivePass1(NODE& node, int32_t primitive, int32_t value) {
  if (primitive < 0 || primitive >= GetSurfaceCount()) return;
  DrawSurfaceNow(primitive, &node, true, false);
}

void MIRROR_PORTAL::DrawStencilMask(const MATRIX& world, const MATRIX& viewer, int32_t mirrorLevel) {
  RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
  if (context == nullptr) return;
  RENDER_STATE_CACHE& states = context->GetStateCache();
  const bool wireframe = states.IsWireframe();
  context->SetZWriteEnable(false);
  states.EnableColorWrite(false);
  // Filled triangles are needed, as lines would mark only the edges of the region.
  states.SetWireframe(false);
  MATRIX view = MATRIX::IDENTITY;
  view.SetInverseAffine(viewer);
  context->SetViewMatrix(&view);
  context->SetVertexBlend(0, false);
  for (int32_t i = 0; i < GetSurfaceCount(); ++i)
    PORTAL_DRAWS::Get().DrawStencilMask(*m_surfaces[static_cast<size_t>(i)], world, GetSurfaceShader(i), mirrorLevel);
  // Colour and depth writes are switched on here whatever they were on entry; wireframe alone goes
  // back to its saved value.
  states.EnableColorWrite(true);
  states.SetWireframe(wireframe);
  context->SetZWriteEnable(true);
}

void MIRROR_PORTAL::DrawFarDepth(const MATRIX& world, const MATRIX& viewer, int32_t mirrorLevel) {
  RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
  if (context == nullptr) return;
  RENDER_STATE_CACHE& states = context->GetStateCache();
  const bool zWrite = context->IsZWriteEnabled();
  const bool zTest = states.IsZEnabled();
  const bool wireframe = states.IsWireframe();
  context->SetZWriteEnable(true);
  states.SetZEnable(true);
  states.SetColorWriteChannel(6);
  states.SetWireframe(false);
  MATRIX view = MATRIX::IDENTITY;
  view.SetInverseAffine(viewer);
  // Must be set before the loop: PORTAL_DRAWS::DrawFarDepth reads the view matrix back from the
  // context to place the vertices.
  context->SetViewMatrix(&view);
  context->SetVertexBlend(0, false);
  for (int32_t i = 0; i < GetSurfaceCount(); ++i) {
    KCORE::GEOMETRY_ABC* copy = GetDepthCopy(i);
    if (copy != nullptr)
      PORTAL_DRAWS::Get().DrawFarDepth(*m_surfaces[static_cast<size_t>(i)], *copy, world, m_farDepth, mirrorLevel);
  }
  states.SetColorWriteChannel(1);
  states.SetWireframe(wireframe);
  context->SetZWriteEnable(zWrite);
  states.SetZEnable(zTest);
}

bool MIRROR_PORTAL::RayCast(RAY_CAST_PARAMETERS& query, bool* descend) {
  if (descend != nullptr) *descend = true;
  return HitsSurfaces(query, LocalRay(query), (query.mode & 0x2) != 0);
}

bool MIRROR_PORTAL::ReadChunkBody(KCORE::IO_STREAM& stream, int32_t version) {
  // A refused body has already been cleared by ReadBody, so copies are made only from a complete
  // set of surfaces.
  if (!ReadBody(stream, version)) return false;
  MakeDepthCopies();
  return true;
}

template <int32_t VERSION>
void MIRROR_PORTAL::ReadChunk(KCORE::IO_STREAM* stream, void* instance) {
  // An instance of another class casts to null and is ignored. The result of the read is dropped,
  // so a refused chunk shows only as a log warning and an empty portal.
  auto* portal = dynamic_cast<MIRROR_PORTAL*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && portal != nullptr) portal->ReadChunkBody(*stream, VERSION);
}

// The template's body is in this source file, so other sources can link only to the instances
// listed here; a new version also needs its reader registered above.
template void MIRROR_PORTAL::ReadChunk<7>(KCORE::IO_STREAM*, void*);
template void MIRROR_PORTAL::ReadChunk<8>(KCORE::IO_STREAM*, void*);
template void MIRROR_PORTAL::ReadChunk<9>(KCORE::IO_STREAM*, void*);
template void MIRROR_PORTAL::ReadChunk<10>(KCORE::IO_STREAM*, void*);
template void MIRROR_PORTAL::ReadChunk<11>(KCORE::IO_STREAM*, void*);
template void MIRROR_PORTAL::ReadChunk<12>(KCORE::IO_STREAM*, void*);

}  // namespace VYN::M3D
