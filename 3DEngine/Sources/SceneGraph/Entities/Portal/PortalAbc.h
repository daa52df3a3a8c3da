#pragma once
// M3D::PORTAL_ABC (class 2093): the scene entity that joins zones, a flat
// opening placed by its node: its surface geometries (what is drawn where
// the opening is), a bounding volume for culling (an AABB with flag 0x1,
// else an OBB; with flag 0x2 in the node's space), an oriented rectangle
// fitted to its outline that gives the opening's outline and plane, an
// optional triangle tree for ray tests, and a pool of sorted-portal-zone
// records that the view traversal takes one at a time within a frame.
// The twin portal (kind 4) leads into the zone of another portal; the
// mirror portal (kind 5) shows its own zone reflected.
//
// Both kinds read one chunk body, versions 7 to 12 (ReadBody). Every count
// (surfaces, outline points, record capacity) is checked before anything is
// allocated: a negative count, one the chunk cannot hold, a surface or
// volume the stream does not hold in full are refused with a warning and
// leave the portal empty (no surface, no record: never seen, never
// crossed). A triangle tree is kept only while the collision subsystem has
// installed its factory; without one it is passed over. Version-12 source
// indices outside the source object's geometries are dropped when the
// surfaces are linked. Main thread only.

#include <cstdint>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Plane.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
struct MATRIX;
struct OBR;
struct RAY;
class DISPLAY_PARAMETERS;
class RAY_CAST_PARAMETERS;
namespace KCORE {
class AABB;
class BOUNDING_VOLUME;
class GEOMETRY_ABC;
class IMAGE_LAYOUT;
class IO_STREAM;
class SHADER_ABC;
}  // namespace KCORE

namespace M3D {

class AABB_TREE_ABC;
class MATERIAL_ABC;
class SORTED_PORTAL_ZONE;

// An object whose geometries portal surfaces are linked to (chunk version
// 12), implemented by the kinds that can be a portal's source. The portal's
// description leaves the class of its source object and the meaning of the
// link open, and no class of the engine is described as one: a source object
// that does not implement this interface links nothing.
class PORTAL_SURFACE_SOURCE {
 public:
  virtual int32_t GetSourceGeometryCount() const = 0;
  virtual void LinkSurface(KCORE::GEOMETRY_ABC& surface, int32_t index) = 0;

 protected:
  ~PORTAL_SURFACE_SOURCE() = default;
};

// The render pipeline's draws that portals make. The default draws through
// the render context directly; the pipeline installs its own.
class PORTAL_DRAWS {
 public:
  virtual ~PORTAL_DRAWS() = default;
  // Draws the geometry at once with the world matrix and the shader (or the
  // current one), reference flags as given.
  virtual void DrawNow(KCORE::GEOMETRY_ABC& geometry, const MATRIX& world, KCORE::SHADER_ABC* shader,
                       uint32_t referenceFlags);
  // Culling off, z function always, stencil on with the reference,
  // comparison less or equal, increment on pass; the geometry drawn; the
  // states restored.
  virtual void DrawStencilMask(KCORE::GEOMETRY_ABC& geometry, const MATRIX& world, KCORE::SHADER_ABC* shader,
                               int32_t stencil);
  // The surface's vertices written into the depth copy pushed out along
  // the eye's rays onto the view-space plane at the distance, and the copy
  // drawn with the stencil test equal to the reference.
  virtual void DrawFarDepth(KCORE::GEOMETRY_ABC& surface, KCORE::GEOMETRY_ABC& depthCopy, const MATRIX& world,
                            float distance, int32_t stencil);
  // The geometry drawn at once through the current shader and world
  // matrix.
  virtual void DrawGeometryNow(KCORE::GEOMETRY_ABC& geometry);

  static PORTAL_DRAWS& Get();
  // Null puts the default back.
  static void Install(PORTAL_DRAWS* draws);
};

class PORTAL_ABC : public ENTITY_ABC, public PORTAL_ENTITY {
 public:
  static constexpr int32_t CLASS_ID = 2093;
  // Portal flags.
  static constexpr uint32_t FLAG_AABB = 0x1;
  static constexpr uint32_t FLAG_LOCAL_VOLUME = 0x2;
  static constexpr uint32_t FLAG_DISABLED = 0x10;
  static constexpr uint32_t FLAG_WHOLLY_INSIDE = 0x4000;
  static constexpr uint32_t FLAG_DYNAMIC_REFLECTION = 0x10000;
  static constexpr int32_t FIRST_VERSION = 7;
  static constexpr int32_t LAST_VERSION = 12;
  // The most records a portal's pool may hold.
  static constexpr int32_t RECORD_CAPACITY_LIMIT = 256;
  // How far in front of a mirror's clip volume a volume's centre may lie.
  static constexpr float MIRROR_FRONT_LIMIT = 1.0f;

  PORTAL_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle, int32_t kind);
  ~PORTAL_ABC() override;
  PORTAL_ENTITY* GetPortalEntity() override { return this; }
  PORTAL_ABC(const PORTAL_ABC&) = delete;
  PORTAL_ABC& operator=(const PORTAL_ABC&) = delete;

  // ---- communicator and entity operations ----
  // After a databank load: the references of the image (materials, source
  // object) resolved from their packed ids, the materials set on the
  // surfaces, the pool's records reset, the tree's state restored.
  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;
  // While the viewport's portal views are off, or for a dynamic-reflection
  // portal, the clip test with testing on; otherwise false (the surface
  // passes draw the portal). The context is the DISPLAY_PARAMETERS.
  bool IsVisible(void* context) override;
  KCORE::BOUNDING_VOLUME* GetBoundingVolume() override { return m_volume; }
  uint32_t GetPortalFlags() const override { return m_flags; }
  const KCORE::AABB* GetVolume() const override;

  // ---- the portal's own operations ----
  // Links each surface to the source object's geometry at its source index.
  virtual void RebindSurfaces();
  // The twin's node; null for a mirror.
  virtual COM_INSTANCE GetTwinNodeReference() const { return COM_INSTANCE(); }
  void DrawFarDepth(const MATRIX& world, const MATRIX& viewer, int32_t mirrorLevel) override {}
  void DrawStencilMask(const MATRIX& world, const MATRIX& viewer, int32_t mirrorLevel) override {}
  // Fills the record's viewer and view matrices from the eye's world matrix
  // and the portal node's global matrix; false when no view exists.
  virtual bool ComputeView(const MATRIX& eye, const MATRIX& portal, SORTED_PORTAL_ZONE* record) = 0;

  // Whether the portal is seen from the current record; the parameters'
  // current node is the portal's node.
  bool Clip(VYN::DISPLAY_PARAMETERS& parameters, bool test);
  // Draws the opening from the viewer's position.
  void DrawSurfaces(const MATRIX& world, const MATRIX& viewer) override;

  // ---- the record pool ----
  int32_t GetRecordCapacity() const { return m_recordCapacity; }
  int32_t GetUsedRecordCount() const { return m_usedRecords; }
  void SetUsedRecordCount(int32_t count) override { m_usedRecords = count; }
  // The record at the used-record count, or null when the pool is used up.
  SORTED_PORTAL_ZONE* PeekFreeRecord();
  SORTED_PORTAL_ZONE* GetRecord(int32_t i) const;

  // ---- fields ----
  uint32_t GetFlags() const { return m_flags; }
  void SetFlags(uint32_t flags) { m_flags = flags; }
  int32_t GetPriority() const { return m_priority; }
  void SetPriority(int32_t priority) { m_priority = priority; }
  float GetFarDepth() const { return m_farDepth; }
  int32_t GetSurfaceCount() const { return static_cast<int32_t>(m_surfaces.size()); }
  KCORE::GEOMETRY_ABC* GetSurface(int32_t i) const { return m_surfaces[static_cast<size_t>(i)]; }
  const COM_INSTANCE& GetSurfaceMaterial(int32_t i) const { return m_materials[static_cast<size_t>(i)]; }
  KCORE::GEOMETRY_ABC* GetDepthCopy(int32_t i) const;
  // The material of surface i (null: none), set on the surface too.
  void SetSurfaceMaterial(int32_t i, const COM_INSTANCE& material);
  const std::vector<int32_t>& GetSourceIndices() const { return m_sourceIndices; }
  const COM_INSTANCE& GetSourceObject() const { return m_sourceObject; }
  const std::vector<VECTOR>& GetOutlinePoints() const { return m_outlinePoints; }
  const OBR* GetOutline() const { return m_outline; }
  const PLANE& GetPortalPlane() const { return m_plane; }
  AABB_TREE_ABC* GetTriangleTree() const { return m_tree; }
  // Takes ownership of a new volume (a previous one goes).
  void SetBoundingVolume(KCORE::BOUNDING_VOLUME* volume);
  // The outline fitted to the points; the plane through its centre facing
  // -Z.
  void SetOutline(const std::vector<VECTOR>& points);
  // Deletes the pool and makes one of that many records.
  void SetRecordCapacity(int32_t capacity);

  // ---- the chunk body shared by both kinds ----
  // Geometry version 8 for chunk versions 7 and 8, 9 above.
  static int32_t GeometryVersionOf(int32_t version) { return version <= 8 ? 8 : 9; }
  // False (logged, the portal left empty) for a version outside 7 to 12 or
  // data that does not hold what the counts ask.
  bool ReadBody(KCORE::IO_STREAM& stream, int32_t version);

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  // The stored image of the portal base (the kinds add theirs).
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 protected:
  // Whether any surface is hit by the local ray (back faces culled unless
  // the surface's shader cancels it when cull is set).
  bool HitsSurfaces(RAY_CAST_PARAMETERS& query, const RAY& localRay, bool cull);
  // The ray of the query in the portal node's space (the query's matrix
  // inverted).
  static RAY LocalRay(const RAY_CAST_PARAMETERS& query);
  // Deletes and forgets everything the chunk gave.
  void Clear();
  // The depth copies (mirror portals), one per surface.
  void MakeDepthCopies();
  // Surface i's material when it is loaded (nothing is loaded here), and
  // its shader; null otherwise.
  MATERIAL_ABC* GetSurfaceMaterialObject(int32_t i) const;
  KCORE::SHADER_ABC* GetSurfaceShader(int32_t i) const;
  // The volume placed for a test: the bounding volume itself, or with flag
  // 0x2 a copy moved by the node's global matrix (kept between tests; a box
  // is placed as an oriented box, since an axis-aligned one cannot turn).
  const KCORE::BOUNDING_VOLUME* PlacedVolume(NODE* node);

  std::vector<KCORE::GEOMETRY_ABC*> m_surfaces;
  std::vector<COM_INSTANCE> m_materials;
  std::vector<KCORE::GEOMETRY_ABC*> m_depthCopies;
  std::vector<int32_t> m_sourceIndices;
  COM_INSTANCE m_sourceObject;
  float m_farDepth = 10000.0f;
  KCORE::BOUNDING_VOLUME* m_volume = nullptr;
  OBR* m_outline = nullptr;
  AABB_TREE_ABC* m_tree = nullptr;
  uint32_t m_flags = 0;
  std::vector<VECTOR> m_outlinePoints;
  PLANE m_plane{0.0f, 0.0f, -1.0f, 0.0f};
  int32_t m_recordCapacity = 0;
  int32_t m_usedRecords = 0;
  int32_t m_priority = 0;
  SORTED_PORTAL_ZONE* m_pool = nullptr;
  // The moved copy of the volume (flag 0x2).
  KCORE::BOUNDING_VOLUME* m_placedVolume = nullptr;
};

}  // namespace M3D
}  // namespace VYN
