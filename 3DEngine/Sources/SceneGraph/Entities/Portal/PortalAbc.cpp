/*
 * Holds what portals share: reading them from a chunk, owning their surfaces, volume, outline and
 * record pool, culling them, and drawing and ray-testing their surfaces. ReadBody builds the whole
 * state or clears it again; InstanciateReferences then resolves the material references and gives
 * the surfaces their shaders. Surfaces, materials and depth copies are parallel arrays joined by
 * index. The visibility test places the bounding volume with the node's matrix and checks it
 * against the culling volumes of the current view. Geometry is drawn through PORTAL_DRAWS, which
 * can be replaced as a whole.
 */
#include "3DEngine/Sources/SceneGraph/Entities/Portal/PortalAbc.h"

#include <algorithm>
#include <cmath>

#include "3DEngine/Sources/Collision/AabbTreeAbc.h"
#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/Display/SortedPortalZone.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/BvFactory.h"
#include "KernelCore/Sources/Math/Frustrum.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Math/Obr.h"
#include "KernelCore/Sources/Math/Ray.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

KCOM::COMMUNICATOR_DESCRIPTOR s_portalDescriptor(VYN_STRING(""), PORTAL_ABC::CLASS_ID, nullptr,
                                                 static_cast<int32_t>(sizeof(void*)), nullptr, VYN_STRING(""),
                                                 ENTITY_ABC::GetClassDescriptor());

PORTAL_DRAWS* s_installedDraws = nullptr;

// The least a surface's stream form takes: the header's four words and the
// two counts.
constexpr int64_t PORTAL_SURFACE_MIN_BYTES = 24;
// The material class that versions 7 to 9 name by id.
constexpr int32_t PORTAL_MATERIAL_CLASS = 2003;

}  // namespace

// ---- the triangle tree passed over (no tree factory installed) ----

namespace {

// Moves the stream past a triangle tree without building it, so that the fields after the tree are
// read from the right place. False means the data ends too early.
bool SkipPortalTree(KCORE::IO_STREAM& stream) {
  if (StreamBytesLeft(stream) < 4) return false;
  uint32_t count = 0;
  stream.GetUInt(count);
  // The product is taken in 64 bits: a count of 400000000 needs 4800000000 bytes, which would wrap
  // in 32 bits and could pass the check.
  if (int64_t(count) * 12 > StreamBytesLeft(stream)) return false;
  stream.SeekForward(int32_t(count) * 12);
  if (count == 0) return true;
  if (StreamBytesLeft(stream) < 4) return false;
  int32_t compressed = 0;
  stream.GetInt(compressed);
  const int64_t indexBytes = compressed != 0 ? 2 : 4;
  // Cells in pre-order; each cell with children adds two more to read.
  for (int64_t pending = 1; pending > 0; --pending) {
    if (StreamBytesLeft(stream) < 28) return false;
    stream.SeekForward(24);
    uint32_t k = 0;
    stream.GetUInt(k);
    // The extra byte is the children flag that follows the indices: 6 two-byte indices need 13
    // bytes.
    if (int64_t(k) * indexBytes + 1 > StreamBytesLeft(stream)) return false;
    stream.SeekForward(int32_t(int64_t(k) * indexBytes));
    uint8_t children = 0;
    stream.GetUChar(children);
    // A root with two leaves takes pending from 1 to 2 after the root, then to 1 and 0, which ends
    // the loop; a leaf adds nothing.
    if (children == 1) pending += 2;
  }
  return true;
}

}  // namespace

// ---- the draws ----

PORTAL_DRAWS& PORTAL_DRAWS::Get() {
  static PORTAL_DRAWS s_default;
  return s_installedDraws != nullptr ? *s_installedDraws : s_default;
}

// The pointer is kept, not owned: the object must outlive its time as the installed one. Null
// brings back the default.
void PORTAL_DRAWS::Install(PORTAL_DRAWS* draws) { s_installedDraws = draws; }

void PORTAL_DRAWS::DrawNow(KCORE::GEOMETRY_ABC& geometry, const MATRIX& world, KCORE::SHADER_ABC* shader,
                           uint32_t referenceFlags) {
  RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
  if (context == nullptr) return;
  context->SetWorldMatrix(&world);
  if (shader != nullptr) context->SetShader(shader);
  DrawGeometryNow(geometry);
}

// Leaves the stencil inside the surface's outline one above the reference, which is what
// DrawFarDepth later tests for. Stencilling is switched off again at the end, and the cull mode
// and depth function return to their saved values.
void PORTAL_DRAWS::DrawStencilMask(KCORE::GEOMETRY_ABC& geometry, const MATRIX& world, KCORE::SHADER_ABC* shader,
                                   int32_t stencil) {
  RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
  if (context == nullptr) return;
  const int32_t cull = context->GetCullMode();
  const int32_t zFunc = context->GetZFunc();
  context->SetCullMode(0);
  context->SetZFunc(0);
  context->SetStencilEnable(true);
  context->SetStencilRef(stencil);
  context->SetStencilFunc(7);
  context->SetStencilPass(3);
  DrawNow(geometry, world, shader, 0x26);
  context->SetStencilPass(0);
  context->SetStencilEnable(false);
  context->SetZFunc(zFunc);
  context->SetCullMode(cull);
}

// Moves each vertex along its line from the eye until its view depth is distance, so the copy
// covers the same screen area as the surface but lies at that depth. A view position (2, 1, 4)
// with distance 100 is scaled by 25 to (50, 25, 100).
void PORTAL_DRAWS::DrawFarDepth(KCORE::GEOMETRY_ABC& surface, KCORE::GEOMETRY_ABC& depthCopy, const MATRIX& world,
                                float distance, int32_t stencil) {
  RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
  const MATRIX* view = context != nullptr ? context->GetTransform(4) : nullptr;
  if (view == nullptr) return;
  // Local -> view and back.
  MATRIX toView = MATRIX::IDENTITY, toLocal = MATRIX::IDENTITY;
  toView.SetMulAffine(world, *view);
  toLocal.SetInverseAffine(toView);
  const int32_t count = std::min(surface.GetVertexCount(), depthCopy.GetVertexCount());
  for (int32_t i = 0; i < count; ++i) {
    VECTOR p;
    if (!surface.GetPosition(p, static_cast<uint32_t>(i))) continue;
    VECTOR v;
    toView.TransformPoint(p, v);
    // A vertex level with the eye would need a division by nearly zero; it keeps the position the
    // copy already had.
    if (std::fabs(v.z) < 1e-6f) continue;
    // Dividing by the absolute depth keeps the sign, so a vertex behind the eye stays behind it:
    // with distance 100, z = -4 becomes -100, not 100.
    v = v * (distance / std::fabs(v.z));
    VECTOR local;
    toLocal.TransformPoint(v, local);
    // Stored in local space, because DrawNow applies the world matrix again.
    depthCopy.SetPosition(static_cast<uint32_t>(i), local);
  }
  // The moved positions have to reach the vertex buffer before the draw below.
  depthCopy.UploadVertices();
  // Inside the mask the stencil holds one more than the reference: the
  // test "less" passes there only, and the decrement gives the mask back.
  context->SetStencilEnable(true);
  context->SetStencilRef(stencil);
  context->SetStencilFunc(6);
  context->SetStencilPass(4);
  DrawNow(depthCopy, world, nullptr, 0x26);
  context->SetStencilPass(0);
  context->SetStencilEnable(false);
}

void PORTAL_DRAWS::DrawGeometryNow(KCORE::GEOMETRY_ABC& geometry) {
  if (auto* device = dynamic_cast<KCORE::GEOMETRY_DX*>(&geometry)) device->Draw();
}

// ---- the portal ----

PORTAL_ABC::PORTAL_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle, int32_t kind)
    : ENTITY_ABC(descriptor, handle, kind) {}

PORTAL_ABC::~PORTAL_ABC() {
  Clear();
  m_sourceObject.Clear();
}

// Runs from the destructor, at the start of ReadBody and on each refusal, so the pointers are set
// to null to make a second call harmless. Flags, far depth, priority and source reference keep
// their values.
void PORTAL_ABC::Clear() {
  delete m_outline;
  m_outline = nullptr;
  delete m_volume;
  m_volume = nullptr;
  delete m_placedVolume;
  m_placedVolume = nullptr;
  delete m_tree;
  m_tree = nullptr;
  m_outlinePoints.clear();
  delete[] m_pool;
  m_pool = nullptr;
  m_recordCapacity = m_usedRecords = 0;
  // Surfaces go before m_materials, because SetMaterial was given the addresses of its elements.
  for (KCORE::GEOMETRY_ABC* surface : m_surfaces) delete surface;
  m_surfaces.clear();
  for (KCORE::GEOMETRY_ABC* copy : m_depthCopies) delete copy;
  m_depthCopies.clear();
  m_materials.clear();
  m_sourceIndices.clear();
}

const KCORE::AABB* PORTAL_ABC::GetVolume() const {
  // The volume told by its kind.
  return m_volume != nullptr && m_volume->GetKind() == KCORE::BOUNDING_VOLUME::KIND_AABB
             ? static_cast<const KCORE::AABB*>(m_volume)
             : nullptr;
}

KCORE::GEOMETRY_ABC* PORTAL_ABC::GetDepthCopy(int32_t i) const {
  return i >= 0 && i < static_cast<int32_t>(m_depthCopies.size()) ? m_depthCopies[static_cast<size_t>(i)] : nullptr;
}

void PORTAL_ABC::SetSurfaceMaterial(int32_t i, const COM_INSTANCE& material) {
  if (i < 0 || i >= GetSurfaceCount()) return;
  // The reference is stored first and its element's address passed on, as the caller's object may
  // not live as long as the surface.
  m_materials[static_cast<size_t>(i)] = material;
  m_surfaces[static_cast<size_t>(i)]->SetMaterial(material.IsNull() ? nullptr : &m_materials[static_cast<size_t>(i)],
                                                  GetSurfaceShader(i));
}

// Shows the next record without taking it: m_usedRecords does not move here. With a capacity of 4,
// 3 used records give the last one and 4 give null.
SORTED_PORTAL_ZONE* PORTAL_ABC::PeekFreeRecord() {
  return m_pool != nullptr && m_usedRecords >= 0 && m_usedRecords < m_recordCapacity ? &m_pool[m_usedRecords]
                                                                                      : nullptr;
}

SORTED_PORTAL_ZONE* PORTAL_ABC::GetRecord(int32_t i) const {
  return m_pool != nullptr && i >= 0 && i < m_recordCapacity ? &m_pool[i] : nullptr;
}

// Takes ownership of volume. The placed copy goes as well, since it may be of the old volume's
// kind and PlacedVolume would reuse it.
void PORTAL_ABC::SetBoundingVolume(KCORE::BOUNDING_VOLUME* volume) {
  delete m_volume;
  m_volume = volume;
  delete m_placedVolume;
  m_placedVolume = nullptr;
}

void PORTAL_ABC::SetOutline(const std::vector<VECTOR>& points) {
  m_outlinePoints = points;
  if (m_outline == nullptr) m_outline = new OBR();
  m_outline->Build(static_cast<int32_t>(points.size()), points.data(), 0.1f);
  // Only the plane's point comes from the outline; its normal is fixed along -z of the portal's
  // space, whatever the points are.
  m_plane.SetPointNormal(m_outline->centre, VECTOR(0.0f, 0.0f, -1.0f));
}

// Replaces the pool, so record pointers handed out earlier become invalid. A capacity of zero or
// less leaves no pool.
void PORTAL_ABC::SetRecordCapacity(int32_t capacity) {
  delete[] m_pool;
  m_pool = nullptr;
  m_usedRecords = 0;
  m_recordCapacity = capacity > 0 ? capacity : 0;
  if (m_recordCapacity > 0) m_pool = new SORTED_PORTAL_ZONE[static_cast<size_t>(m_recordCapacity)];
}

MATERIAL_ABC* PORTAL_ABC::GetSurfaceMaterialObject(int32_t i) const {
  const COM_INSTANCE& reference = m_materials[static_cast<size_t>(i)];
  COM_HANDLE* handle = reference.GetHandle();
  return handle != nullptr ? dynamic_cast<MATERIAL_ABC*>(handle->GetInstance()) : nullptr;
}

KCORE::SHADER_ABC* PORTAL_ABC::GetSurfaceShader(int32_t i) const {
  MATERIAL_ABC* material = GetSurfaceMaterialObject(i);
  return material != nullptr ? material->GetShader() : nullptr;
}

// ---- the chunk body ----

bool PORTAL_ABC::ReadBody(KCORE::IO_STREAM& stream, int32_t version) {
  Clear();
  const char* name = GetEntityType() == KIND_MIRROR_PORTAL ? "MIRROR_P" : "TWIN_P";
  const int32_t id = GetHandle() != nullptr ? GetHandle()->GetObjectId() : -1;
  // Each failure of the read leaves by this path: it logs the reason and clears what has been
  // built so far, so a refused portal is left empty rather than half read.
  auto refuse = [this, name, id](const char* why, int32_t value) {
    LogWarning("%s %d: chunk refused, %s (%d)", name, id, why, value);
    Clear();
    return false;
  };
  if (version < FIRST_VERSION || version > LAST_VERSION) return refuse("version outside 7 to 12", version);
  const int32_t fixedBytes = version >= 8 ? 20 : 16;
  if (StreamBytesLeft(stream) < fixedBytes) return refuse("the header does not fit in the data", fixedBytes);
  int32_t flags = 0, surfaceCount = 0, capacity = 0, priority = 0;
  float farDepth = 0.0f;
  stream.GetInt(flags).GetInt(surfaceCount).GetFloat(farDepth);
  if (version >= 8) stream.GetInt(priority);
  stream.GetInt(capacity);
  // Bounds the count by the data before anything is allocated for it: with 1000 bytes left, 41
  // surfaces (984 bytes) pass and 42 (1008) are refused.
  if (surfaceCount < 0 || int64_t(surfaceCount) * PORTAL_SURFACE_MIN_BYTES > StreamBytesLeft(stream))
    return refuse("surface count out of range", surfaceCount);
  if (capacity < 0 || capacity > RECORD_CAPACITY_LIMIT) return refuse("record capacity out of range", capacity);
  m_flags = static_cast<uint32_t>(flags);
  m_farDepth = farDepth;
  m_priority = priority;
  if (version >= 11) m_tree = AABB_TREE_ABC::Create();

  const int32_t geometryVersion = GeometryVersionOf(version);
  m_surfaces.reserve(static_cast<size_t>(surfaceCount));
  // Sized once, before the loop: the surfaces are given addresses of these elements, and growing
  // the vector later would move them.
  m_materials.resize(static_cast<size_t>(surfaceCount));
  for (int32_t i = 0; i < surfaceCount; ++i) {
    auto* surface = new KCORE::GEOMETRY_DX();
    // Stored before it is read, so a refusal frees it through Clear.
    m_surfaces.push_back(surface);
    surface->SetVersion(geometryVersion);
    if (!surface->Read(stream)) return refuse("surface unreadable", i);
    COM_INSTANCE& material = m_materials[static_cast<size_t>(i)];
    if (version >= 10) {
      if (StreamBytesLeft(stream) < 8) return refuse("material reference truncated", i);
      ReadComInstance(stream, material);
    } else {
      const int32_t id = static_cast<int32_t>(surface->GetHeaderValue());
      // A negative id means no material, and an id that cannot be set leaves the reference empty.
      if (id >= 0 && !material.SetFromID(PORTAL_MATERIAL_CLASS, id)) material.Clear();
    }
    // No shader yet: InstanciateReferences sets it once the material reference is resolved.
    surface->SetMaterial(material.IsNull() ? nullptr : &material, nullptr);
  }

  if (StreamBytesLeft(stream) < 4) return refuse("outline count truncated", 0);
  int32_t pointCount = 0;
  stream.GetInt(pointCount);
  if (pointCount < 0 || int64_t(pointCount) * 12 > StreamBytesLeft(stream))
    return refuse("outline point count out of range", pointCount);
  std::vector<VECTOR> points(static_cast<size_t>(pointCount));
  for (VECTOR& p : points) stream.GetFloat(p.x).GetFloat(p.y).GetFloat(p.z);
  SetOutline(points);

  const int32_t kind = (m_flags & FLAG_AABB) != 0 ? KCORE::BOUNDING_VOLUME::KIND_AABB : KCORE::BOUNDING_VOLUME::KIND_OBB;
  const int32_t volumeBytes = kind == KCORE::BOUNDING_VOLUME::KIND_AABB ? 24 : 60;
  if (StreamBytesLeft(stream) < volumeBytes) return refuse("bounding volume truncated", volumeBytes);
  m_volume = KCORE::BV_FACTORY::GetInstance().Create(kind);
  if (m_volume == nullptr) return refuse("bounding volume kind", kind);
  m_volume->Read(stream);

  SetRecordCapacity(capacity);

  if (version >= 11) {
    // Both ways must consume the same bytes, because version 12 has more data after the tree.
    const bool read = m_tree != nullptr ? m_tree->Read(stream) : SkipPortalTree(stream);
    if (!read) return refuse("triangle tree unreadable", 0);
  }
  if (version >= 12) {
    if (StreamBytesLeft(stream) < 8 + int64_t(surfaceCount) * 4) return refuse("source indices truncated", 0);
    ReadComInstance(stream, m_sourceObject);
    m_sourceIndices.resize(static_cast<size_t>(surfaceCount));
    for (int32_t& index : m_sourceIndices) stream.GetInt(index);
  }
  return true;
}

void PORTAL_ABC::MakeDepthCopies() {
  for (KCORE::GEOMETRY_ABC* copy : m_depthCopies) delete copy;
  m_depthCopies.clear();
  for (KCORE::GEOMETRY_ABC* surface : m_surfaces) {
    auto* copy = new KCORE::GEOMETRY_DX();
    copy->CopyFrom(*surface, 0, true, true);
    copy->ClearMaterial();
    // Only the indices are uploaded now; the vertices follow in DrawFarDepth, which moves them to
    // their far places before each draw.
    copy->CreateBuffers(copy->GetVertexFormat(), copy->GetVertexCount(), copy->GetIndexCount(),
                        copy->GetUVSetCount(), false, false);
    copy->UploadIndices();
    copy->SetFlags(copy->GetFlags() | 0x20);
    m_depthCopies.push_back(copy);
  }
}

// ---- references ----

void PORTAL_ABC::InstanciateReferences(int32_t value) {
  m_sourceObject.InstanciateFromPackedID();
  for (size_t i = 0; i < m_surfaces.size(); ++i) {
    COM_INSTANCE& material = m_materials[i];
    // Must come before GetSurfaceShader, which finds the shader through the resolved material.
    material.InstanciateFromPackedID();
    m_surfaces[i]->SetMaterial(material.IsNull() ? nullptr : &material, GetSurfaceShader(static_cast<int32_t>(i)));
  }
  for (int32_t i = 0; i < m_recordCapacity; ++i) m_pool[i].ResetForLoad();
  if (m_tree != nullptr) m_tree->RestoreCellTables();
}

void PORTAL_ABC::ReleaseReferences() {
  COM_HANDLE* handle = GetHandle();
  // When this portal is the handle's current instance and has a copy, the copy is linked to the
  // source geometry again before this one gives up its references.
  if (handle != nullptr && handle->GetInstance() == this)
    if (auto* copy = dynamic_cast<PORTAL_ABC*>(handle->GetFirstCopy())) copy->RebindSurfaces();
  for (size_t i = 0; i < m_surfaces.size(); ++i) {
    m_surfaces[i]->ClearMaterial();
    m_materials[i].Clear();
  }
  m_sourceObject.Clear();
  for (int32_t i = 0; i < m_recordCapacity; ++i) m_pool[i].ReleaseOwned();
}

void PORTAL_ABC::RebindSurfaces() {
  if (m_sourceIndices.empty() || m_sourceObject.IsNull()) return;
  auto* source = dynamic_cast<PORTAL_SURFACE_SOURCE*>(m_sourceObject.GetCommunicator(0));
  if (source == nullptr) return;
  const int32_t count = source->GetSourceGeometryCount();
  for (size_t i = 0; i < m_surfaces.size() && i < m_sourceIndices.size(); ++i) {
    const int32_t index = m_sourceIndices[i];
    if (index < 0 || index >= count) {
      LogWarning("PORTAL: surface %d names source geometry %d of %d, not linked", static_cast<int32_t>(i), index,
                 count);
      continue;
    }
    source->LinkSurface(*m_surfaces[i], index);
  }
}

// ---- clipping ----

const KCORE::BOUNDING_VOLUME* PORTAL_ABC::PlacedVolume(NODE* node) {
  // The result belongs to the portal and a placed one is overwritten by the next call. Without
  // FLAG_LOCAL_VOLUME or a node it is the stored volume itself.
  if (m_volume == nullptr) return nullptr;
  if ((m_flags & FLAG_LOCAL_VOLUME) == 0 || node == nullptr) return m_volume;
  // A box does not turn: it is placed as an oriented box.
  if (const KCORE::AABB* box = GetVolume()) {
    if (m_placedVolume == nullptr) m_placedVolume = new KCORE::OBB();
    static_cast<KCORE::OBB*>(m_placedVolume)->SetFromAABB(*box);
  } else if (m_placedVolume == nullptr) {
    m_placedVolume = KCORE::BV_FACTORY::GetInstance().CreateCopy(*m_volume);
  } else {
    // Starts again from the stored volume, so that the node's transform does not pile up from call
    // to call.
    m_placedVolume->Assign(*m_volume);
  }
  m_placedVolume->Transform(node->GetGlobalMatrix());
  return m_placedVolume;
}

bool PORTAL_ABC::Clip(VYN::DISPLAY_PARAMETERS& parameters, bool test) {
  if ((m_flags & FLAG_DISABLED) != 0) return false;
  // An untested portal counts as visible, but nothing is known about it being inside, so the flag
  // is cleared.
  if (!test) {
    m_flags &= ~FLAG_WHOLLY_INSIDE;
    return true;
  }
  NODE* node = parameters.GetPointer<NODE>(VYN::DISPLAY_PARAMETERS::WORD_CURRENT_NODE);
  const KCORE::BOUNDING_VOLUME* volume = PlacedVolume(node);
  if (volume == nullptr) return false;
  DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstance();
  const SORTED_PORTAL_ZONE* record = manager->GetCurrentRecord();
  const int32_t kind = record != nullptr ? record->GetKind() : SORTED_PORTAL_ZONE::KIND_CAMERA;
  bool inside = false, crosses = false;
  const FRUSTRUM* top = manager->GetTopPortalFrustum();
  // In a mirror view one passing volume of the first active list is enough; in a twin view each
  // culling list has to pass.
  if (kind == SORTED_PORTAL_ZONE::KIND_MIRROR) {
    if (!manager->AnyCullingVolumePasses(manager->GetFirstActiveCullingList(), [&](const void* v) {
          return volume->TestHexahedronFacing(*static_cast<const HEXAHEDRON*>(v), inside, crosses);
        }))
      return false;
  } else if (kind == SORTED_PORTAL_ZONE::KIND_TWIN) {
    if (!manager->EveryCullingListPasses([&](const void* v) {
          return volume->TestHexahedron(*static_cast<const HEXAHEDRON*>(v), inside, crosses);
        }))
      return false;
  }
  // Inside a mirror or twin view the top portal's frustum replaces the camera's, if there is one.
  const HEXAHEDRON& view =
      kind != SORTED_PORTAL_ZONE::KIND_CAMERA && top != nullptr ? top->hexahedron : parameters.GetFrustum().hexahedron;
  if (!volume->TestHexahedron(view, inside, crosses)) return false;
  // Reached only when the tests for this kind of view have passed; a rejected portal keeps its
  // former flag.
  m_flags = inside ? (m_flags | FLAG_WHOLLY_INSIDE) : (m_flags & ~FLAG_WHOLLY_INSIDE);
  return true;
}

bool PORTAL_ABC::IsVisible(void* context) {
  auto* parameters = static_cast<VYN::DISPLAY_PARAMETERS*>(context);
  if (parameters == nullptr) return false;
  // While portal views are on, an ordinary portal reports false here without being clipped; a
  // dynamic-reflection one is clipped in either case.
  const bool portalViews = DISPLAY_MANAGER::GetInstance()->GetCurrentViewportFlag10();
  if (!portalViews || (m_flags & FLAG_DYNAMIC_REFLECTION) != 0) return Clip(*parameters, true);
  return false;
}

// ---- drawing ----

void PORTAL_ABC::DrawSurfaces(const MATRIX& world, const MATRIX& viewer) {
  RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
  if (context == nullptr) return;
  RENDER_STATE_CACHE& states = context->GetStateCache();
  const bool wireframe = states.IsWireframe();
  if (wireframe) {
    states.EnableColorWrite(false);
    states.SetWireframe(false);
  }
  MATRIX view = MATRIX::IDENTITY;
  view.SetInverseAffine(viewer);
  context->SetViewMatrix(&view);
  for (size_t i = 0; i < m_surfaces.size(); ++i) {
    KCORE::SHADER_ABC* shader = GetSurfaceShader(static_cast<int32_t>(i));
    if (!m_materials[i].IsNull()) m_surfaces[i]->SetMaterial(&m_materials[i], shader);
    PORTAL_DRAWS::Get().DrawNow(*m_surfaces[i], world, shader, 0x24);
  }
  states.EnableColorWrite(true);
  states.SetWireframe(wireframe);
}

// ---- rays ----

RAY PORTAL_ABC::LocalRay(const RAY_CAST_PARAMETERS& query) {
  // Takes the ray into the surfaces' space. The direction is not normalised here: under a
  // transform that doubles sizes a unit direction comes out 0.5 long, which keeps distances along
  // the ray in the query's units.
  MATRIX inverse = MATRIX::IDENTITY;
  inverse.SetInverseAffine(query.transform);
  RAY local;
  inverse.TransformPoint(query.ray.origin, local.origin);
  inverse.TransformVector(query.ray.direction, local.direction);
  return local;
}

bool PORTAL_ABC::HitsSurfaces(RAY_CAST_PARAMETERS& query, const RAY& localRay, bool cull) {
  // The loop below does not stop at the first hit, so the query also reaches the surfaces later in
  // the list.
  bool hit = false;
  for (KCORE::GEOMETRY_ABC* surface : m_surfaces)
    if (surface->DispatchByFormat(query, localRay, cull ? 1 : 0)) hit = true;
  return hit;
}

KCOM::COMMUNICATOR_DESCRIPTOR* PORTAL_ABC::GetClassDescriptor() { return &s_portalDescriptor; }

}  // namespace VYN::M3D
