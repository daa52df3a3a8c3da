#pragma once
// M3D::ZONE (class id 2010, entity kind 9): the entity of a region node. It
// holds, per kind of content, the nodes registered in it (plain pointers,
// never duplicated; a node is listed only while registered), its ambient
// colours and its fog, which it puts on the render context while its content
// is drawn and takes off afterwards, and the particle system of its
// emitters. Read from the "ZONE    " chunk (versions 2 and 3) or from a
// databank image (the containers come back empty). Main thread only.
//
// M3D::SCENE_GRAPH (class id 2005, kind 10): the root zone of a scene, with
// the list of the zone nodes registered below it and the list of the
// scene's block catalogues.

#include <cstdint>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Point2D.h"
#include "KernelCore/Sources/Math/Sphere.h"

namespace VYN {
class DISPLAY_PARAMETERS;
struct MATRIX;
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE

namespace M3D {

class NODE;
class SORTED_PORTAL_ZONE;

// A quad the glows queue into a zone's particle system for the view being
// drawn: a screen-aligned sprite at a view-space centre, or an oriented
// quad placed by a view-space matrix. The texture is that of the source
// object (its texture query); uv holds the texture coordinates of the
// corners (0, 0), (1, 0), (0, 1), (1, 1) of the quad; flags carries the
// glow's pull-towards-the-eye bit (0x2).
struct QUEUED_SPRITE {
  VECTOR centre;
  float sizeX, sizeY;
  POINT2D uv[4];
  float rotation;
  COLOR colour;
  const COM_INSTANCE* source;
  uint32_t flags;
};
struct QUEUED_QUAD {
  MATRIX placement;
  float sizeX, sizeY;
  POINT2D uv[4];
  COLOR colour;
  const COM_INSTANCE* source;
  uint32_t flags;
};

// The zone's particles (the particle subsystem's system, installed through
// a factory at start-up; a zone without one simply has no particles).
class ZONE_PARTICLES {
 public:
  virtual ~ZONE_PARTICLES() = default;
  virtual void Update(float seconds) = 0;
  virtual void ClearEmitters() = 0;
  virtual void ClearAll() = 0;
  // The zone's release of references: everything cleared and its storage
  // freed; and the zone's references made again afterwards.
  virtual void ReleaseAll() { ClearAll(); }
  virtual void CreateBatchLists() {}
  // Draws the particles of the zone's emitters.
  virtual void Display(void* context) {}
  // The quad queue: batched by texture, drawn with the particles.
  virtual void QueueSprite(const QUEUED_SPRITE& sprite) {}
  virtual void QueueOrientedQuad(const QUEUED_QUAD& quad) {}
  static void SetFactory(ZONE_PARTICLES* (*factory)());
  static ZONE_PARTICLES* Create();
};

// The block catalogue's per-frame update (the catalogue's own subsystem).
class BLOC_CATALOG_UPDATE {
 public:
  virtual void UpdateCatalog() = 0;

 protected:
  ~BLOC_CATALOG_UPDATE() = default;
};

class ZONE : public ENTITY_ABC {
 public:
  static constexpr int32_t CLASS_ID = CLASS_ID_ZONE;
  static constexpr uint32_t IMAGE_SIZE = 384;

  ZONE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle, int32_t kind = KIND_ZONE);
  ~ZONE() override;

  // ---- communicator and entity operations ----
  void InstanciateReferences(int32_t value) override { RestoreAfterLoad(); }
  void ReleaseReferences() override { HandOver(); }
  void OnReset();
  void Update() override;
  bool NeedsUpdate() override { return true; }
  bool IsVisible(void*) override { return true; }
  void EnterZone(float fogOffset) override;
  void LeaveZone() override;
  // ---- its own display passes (ZoneDisplay.cpp); the context is the
  // view's DISPLAY_PARAMETERS ----
  // The emitters of the emitter vector, then the particle system.
  virtual void DisplayParticles(void* context);
  // The visibility of the mesh, mesh-group, skeleton and portal nodes.
  virtual void CullNodes(void* context);
  // Mesh groups, meshes, skeletons, visible portals, glows and lights.
  virtual void DisplayNodes(void* context);

  void RestoreAfterLoad();
  void HandOver();
  // The portals through which the view leaves the zone (zoneNode, its node):
  // each node of the portal vector, in order, that is eligible, clipped in,
  // faces the eye and has a free record whose view can be computed gives a
  // record appended to records.
  void GatherVisiblePortals(NODE& zoneNode, const MATRIX& eye, VYN::DISPLAY_PARAMETERS& parameters,
                            std::vector<SORTED_PORTAL_ZONE*>& records, const SORTED_PORTAL_ZONE* root,
                            int32_t mirrorCount, bool noTwins, bool allowSameZone);

  // ---- containers ----
  using NODE_LIST = std::vector<NODE*>;
  enum CONTAINER_KIND : int32_t {
    PORTALS,
    EMITTERS,
    DYNAMICS,
    LIGHTS,
    SECOND_LIGHTS,
    MESHES,
    MESH_GROUPS,
    SKELETONS,
    COLLISION_MESHES,
    GLOWS,
    PRIMITIVE_SETS,
    TRIGGERS,
    WAY_POINTS,
    FORCE_FIELDS,
    PORTAL_LIST,
    CONTAINER_COUNT
  };
  // A list is named by its number: the containers', then the scene graph's
  // list of zone nodes. Each node knows the zone whose lists name it and
  // which lists (one zone's at a time: a node joining another zone's list
  // leaves those of the former), so that it leaves them wherever it goes,
  // whatever entity it or its fathers carry by then; a zone that drops a
  // list tells its nodes.
  static constexpr int32_t ZONE_NODE_LIST = CONTAINER_COUNT;
  const NODE_LIST& GetContainer(CONTAINER_KIND kind) const { return m_containers[kind]; }
  bool Contains(CONTAINER_KIND kind, const NODE* node) const;
  void Add(CONTAINER_KIND kind, NODE* node);
  void Remove(CONTAINER_KIND kind, NODE* node);
  void AddPortalNode(NODE* n) { Add(PORTALS, n); }
  void RemovePortalNode(NODE* n) { Remove(PORTALS, n); }
  void AddEmitterNode(NODE* n) { Add(EMITTERS, n); }
  void RemoveEmitterNode(NODE* n) { Remove(EMITTERS, n); }
  void AddDynamicNode(NODE* n) { Add(DYNAMICS, n); }
  void RemoveDynamicNode(NODE* n) { Remove(DYNAMICS, n); }
  void AddLightNode(NODE* n) { Add(LIGHTS, n); }
  void RemoveLightNode(NODE* n) { Remove(LIGHTS, n); }
  void AddSecondLightNode(NODE* n) { Add(SECOND_LIGHTS, n); }
  void RemoveSecondLightNode(NODE* n) { Remove(SECOND_LIGHTS, n); }
  void AddMeshNode(NODE* n) { Add(MESHES, n); }
  void RemoveMeshNode(NODE* n) { Remove(MESHES, n); }
  void AddMeshGroupNode(NODE* n) { Add(MESH_GROUPS, n); }
  void RemoveMeshGroupNode(NODE* n) { Remove(MESH_GROUPS, n); }
  void AddSkeletonNode(NODE* n) { Add(SKELETONS, n); }
  void RemoveSkeletonNode(NODE* n) { Remove(SKELETONS, n); }
  void AddCollisionMeshNode(NODE* n) { Add(COLLISION_MESHES, n); }
  void RemoveCollisionMeshNode(NODE* n) { Remove(COLLISION_MESHES, n); }
  void AddGlowNode(NODE* n) { Add(GLOWS, n); }
  void RemoveGlowNode(NODE* n) { Remove(GLOWS, n); }
  void AddPrimitiveSetNode(NODE* n) { Add(PRIMITIVE_SETS, n); }
  void RemovePrimitiveSetNode(NODE* n) { Remove(PRIMITIVE_SETS, n); }
  void AddTriggerNode(NODE* n) { Add(TRIGGERS, n); }
  void RemoveTriggerNode(NODE* n) { Remove(TRIGGERS, n); }
  void AddWayPointNode(NODE* n) { Add(WAY_POINTS, n); }
  void RemoveWayPointNode(NODE* n) { Remove(WAY_POINTS, n); }
  void AddForceFieldNode(NODE* n) { Add(FORCE_FIELDS, n); }
  void RemoveForceFieldNode(NODE* n) { Remove(FORCE_FIELDS, n); }
  void AddPortalListNode(NODE* n) { Add(PORTAL_LIST, n); }
  void RemovePortalListNode(NODE* n) { Remove(PORTAL_LIST, n); }
  // The node leaves every list of this zone that names it.
  void LeaveEveryList(NODE& node);

  // ---- queries and settings ----
  bool ContainsPosition(const VECTOR& p) const;
  bool SameFogSettings(const ZONE& other) const;
  const KCORE::AABB& GetBox() const { return m_box; }
  void SetBox(const KCORE::AABB& box) { m_box = box; }
  const KCORE::SPHERE& GetSphere() const { return m_sphere; }
  const COLOR_FLOAT& GetDynamicAmbient() const { return m_dynamicAmbient; }
  const COLOR_FLOAT& GetStaticAmbient() const { return m_staticAmbient; }
  void SetDynamicAmbient(const COLOR_FLOAT& c) { m_dynamicAmbient = c; }
  void SetStaticAmbient(const COLOR_FLOAT& c) { m_staticAmbient = c; }
  bool IsFogEnabled() const { return m_fogEnabled != 0; }
  void SetFogEnabled(bool on) { m_fogEnabled = on ? 1 : 0; }
  float GetFogNear() const { return m_fogNear; }
  void SetFogNear(float v) { m_fogNear = v; }
  float GetFogFar() const { return m_fogFar; }
  void SetFogFar(float v) { m_fogFar = v; }
  uint32_t GetFogColor() const { return m_fogColor; }
  void SetFogColor(uint32_t c) { m_fogColor = c; }
  ZONE_PARTICLES* GetParticles() const { return m_particles; }

  // ---- script interface, methods 16 to 31 in order ----
  static constexpr int32_t FIRST_METHOD = 16;
  void SetDynamicAmbientARGB(int32_t a, int32_t r, int32_t g, int32_t b);
  void SetDynamicAmbientColor(uint32_t colour);
  void SetFogColorARGB(int32_t a, int32_t r, int32_t g, int32_t b);
  void ClearParticles();
  uint32_t GetStaticAmbientColor() const;
  uint32_t GetDynamicAmbientColor() const;
  void SetStaticAmbientARGB(int32_t a, int32_t r, int32_t g, int32_t b);
  void SetStaticAmbientColor(uint32_t colour);
  // Calls method n (16 to 31) with its arguments as 4-byte words; answers
  // false for another number.
  bool CallMethod(int32_t n, const int32_t* arguments, int32_t* result);

  // ---- loading ----
  static void ReadChunkV2(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV3(KCORE::IO_STREAM* stream, void* instance);
  void WriteChunkV3(KCORE::IO_STREAM& stream) const;
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

  // Colour packing: each channel clamped to [0, 1], times 255, truncated.
  static uint32_t PackColor(const COLOR_FLOAT& c);
  static COLOR_FLOAT UnpackColor(uint32_t colour);

 protected:
  // The list of the number; null for a number this zone keeps no list for.
  virtual NODE_LIST* ListOf(int32_t list);
  // What a derived zone hands over besides the lists and settings, when the
  // copy takes this zone's place (HandOver).
  virtual void HandOverRest(ZONE& copy) {}
  // The node joins (once) or leaves the list; the node's record follows.
  void ListNode(int32_t list, NODE* node);
  void UnlistNode(int32_t list, NODE* node);
  // The list is emptied, each node it named told.
  void DropList(int32_t list);
  // The place of this zone's record among the node's, or -1; and the list's
  // bit cleared there, a record with no list left going.
  static int32_t ListingAt(const NODE& node, const ZONE* zone);
  static void ForgetListing(NODE& node, const ZONE* zone, int32_t list);

 private:
  bool ReadBody(KCORE::IO_STREAM& stream, int32_t version);

  COLOR_FLOAT m_dynamicAmbient{0.0f, 0.5f, 0.5f, 0.5f};
  COLOR_FLOAT m_staticAmbient{0.0f, 0.0f, 0.0f, 0.0f};
  COLOR_FLOAT m_savedAmbient{0.0f, 0.0f, 0.0f, 0.0f};
  COLOR_FLOAT m_fourthColor{0.0f, 0.0f, 0.0f, 0.0f};
  KCORE::AABB m_box;
  KCORE::SPHERE m_sphere;
  uint8_t m_fogEnabled = 0;
  uint8_t m_savedFogEnabled = 0;
  float m_fogNear = 0.1f;
  float m_savedFogNear = 0.0f;
  float m_fogFar = 10000.0f;
  float m_savedFogFar = 0.0f;
  uint32_t m_fogColor = 0xFF7F7F7Fu;
  uint32_t m_savedFogColor = 0;
  ZONE_PARTICLES* m_particles = nullptr;
  NODE_LIST m_containers[CONTAINER_COUNT];
};

class SCENE_GRAPH : public ZONE {
 public:
  static constexpr int32_t CLASS_ID = CLASS_ID_SCENE_GRAPH;
  static constexpr uint32_t IMAGE_SIZE = 400;

  SCENE_GRAPH(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~SCENE_GRAPH() override;

  void DisplayParticles(void* context) override;
  void CullNodes(void* context) override;
  void DisplayNodes(void* context) override;

  void AddZoneNode(NODE* node);
  void RemoveZoneNode(NODE* node);
  const std::vector<NODE*>& GetZoneNodes() const { return m_zones; }
  void AddBlocCatalog(const COM_INSTANCE& catalog);
  int32_t GetBlocCatalogCount() const { return static_cast<int32_t>(m_catalogs.size()); }
  // The per-frame update of every catalogue, the one added last first.
  void UpdateBlocCatalogs();

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 protected:
  NODE_LIST* ListOf(int32_t list) override;
  // The catalogues attached to this scene graph go on updating through the
  // copy.
  void HandOverRest(ZONE& copy) override;

 private:
  std::vector<COM_INSTANCE> m_catalogs;
  std::vector<NODE*> m_zones;
};

}  // namespace M3D
}  // namespace VYN
