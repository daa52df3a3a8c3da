#pragma once
// M3D::SKIN (class 2012, a container): how a character's meshes are bound to
// the bones of a skeleton. Two ordered lists of items (SKIN_CLUSTER), each
// naming one mesh and splitting its vertices into static clusters, each
// moved by a fixed weighted set of bones. When a skin is bound to a skeleton
// every static cluster gets a DYNAMIC_CLUSTER that blends its bones into one
// matrix each frame.
//
// Chunks: "SKININFO" 1 (drawn wholly as skinned groups), "SKINCLUS" 1 (the
// first list) and 2, 3 (both lists). A chunk whose counts do not fit in its
// bytes, or whose clusters are damaged, is refused whole (logged): the skin
// keeps what it held. Items are addressed over both lists by one index
// (GetItem). Only the first list is drawn, hit-tested and searched for blend
// shapes. Main thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"

namespace VYN {
struct MATRIX;
struct RAY;
class RAY_CAST_PARAMETERS;
struct COLOR_FLOAT;
namespace KCORE {
class AABB;
class IO_STREAM;
class IMAGE_LAYOUT;
class STATIC_CLUSTER;
}  // namespace KCORE
namespace KCOM {
class COMMUNICATOR_CONTAINER_DESCRIPTOR;
}
namespace M3D {

struct SKL_CHILD;
class SKIN_MESH;

// One skin item: a mesh and its static clusters.
class SKIN_CLUSTER {
 public:
  static constexpr int32_t KIND_BLEND_SHAPE = 1;

  SKIN_CLUSTER() = default;
  // Takes the kind, the mesh and the value; only when other has static
  // clusters also deep copies of them, the integers, both flags and the
  // version.
  SKIN_CLUSTER(const SKIN_CLUSTER& other);
  SKIN_CLUSTER& operator=(const SKIN_CLUSTER&) = delete;
  ~SKIN_CLUSTER();

  // One item of the chunk's version; drawnDefault is the skin's bit 0, taken
  // by versions below 3. False (logged) when the bytes cannot hold it.
  bool Read(KCORE::IO_STREAM& stream, int32_t version, bool drawnDefault);

  // The mesh object when its reference is set and it is a mesh (loaded on
  // demand); null otherwise.
  SKIN_MESH* GetSkinMesh() const;
  // The mesh's flags (MESH_ENTITY), 0 without a mesh.
  uint32_t GetMeshFlags() const;
  // A mesh with flag 0x20 never hits; else any of its geometries, front faces
  // only when the query's flag 0x2 is set and the mesh is not double-sided.
  bool RayTest(RAY_CAST_PARAMETERS& query, const RAY& ray) const;

  // Display of an item that is not drawn as a skinned group: the node of the
  // display record takes the clipping flag and the draw flags 0x80 and
  // 0x2000, the mesh the two ambient colours; then the mesh's skinned draw
  // and shadow volumes (with the record's box).
  void Display(void* context, bool clipping, const COLOR_FLOAT& dynamicAmbient, const COLOR_FLOAT& staticAmbient,
               int32_t item, uint32_t drawFlags, const KCORE::AABB* box) const;
  void DrawPart(void* context, bool clipping, const COLOR_FLOAT& dynamicAmbient, const COLOR_FLOAT& staticAmbient,
                int32_t primitive) const;
  void SubmitShadowCaster(void* context, const KCORE::AABB& box, bool clipping, const COLOR_FLOAT& dynamicAmbient,
                          const COLOR_FLOAT& staticAmbient) const;

  int32_t kind = 5;
  COM_INSTANCE mesh;
  int32_t value = -1;
  std::vector<KCORE::STATIC_CLUSTER*> clusters;  // owned
  std::vector<int32_t> integers;
  bool drawnAsGroup = true;
  bool secondList = false;
  int32_t groupIndex = -1;
  int32_t firstDynamicCluster = 0;
  int32_t version = 0;

 private:
  // Where the mesh interface lies in objects of the mesh's class, found once
  // a class (every frame asks): the class descriptor, and the offset of the
  // interface from the object (NO_SKIN_MESH for a class that has none).
  static constexpr ptrdiff_t NO_SKIN_MESH = PTRDIFF_MIN;
  mutable const KCOM::CLASS_DESCRIPTOR* m_meshClass = nullptr;
  mutable ptrdiff_t m_meshOffset = NO_SKIN_MESH;
};

// The run-time companion of one static cluster of one bound item.
class DYNAMIC_CLUSTER {
 public:
  DYNAMIC_CLUSTER(const KCORE::STATIC_CLUSTER* cluster, int32_t item, int32_t binding, SKL_CHILD* bones,
                  int32_t boneCount);

  // out = sum over the cluster's entries of P[j + 1] x (w x T), affine part
  // only (the fourth column stays 0), with B the global matrix of the entry's
  // bone, j that bone's own index and T = B (world-space soft body) or
  // B x inverseNode. Entries naming a bone outside the bones, or whose
  // palette entry is missing, add nothing.
  void ComputeMatrix(const MATRIX& inverseNode, const std::vector<MATRIX>& palette, const SKIN_CLUSTER& item,
                     MATRIX& out, bool worldSpace) const;

  const KCORE::STATIC_CLUSTER* GetStaticCluster() const { return m_cluster; }
  int32_t GetItemIndex() const { return m_item; }
  int32_t GetBindingIndex() const { return m_binding; }
  // The subset record the mesh's skinned draw reads.
  SKL_CHILD* GetBones() const { return m_bones; }
  const int32_t* GetBoneIndices() const;
  int32_t GetCount() const;
  int32_t GetBoneCount() const { return m_boneCount; }

 private:
  const KCORE::STATIC_CLUSTER* m_cluster;
  int32_t m_item;
  int32_t m_binding;
  SKL_CHILD* m_bones;
  int32_t m_boneCount;
};

class SKIN : public KCOM::COMMUNICATOR_CONTAINER {
 public:
  static constexpr int32_t CLASS_ID = 2012;
  static constexpr uint8_t FLAG_DRAWN_AS_GROUPS = 0x1;
  static constexpr uint8_t FLAG_BOUND = 0x2;
  static constexpr uint32_t IMAGE_SIZE = 80;

  SKIN(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~SKIN() override;

  // Every item's stored mesh id becomes a reference.
  void InstanciateReferences(int32_t value) override;
  // Every item drops its mesh reference.
  void ReleaseReferences() override;
  // First-list items: every static cluster's vertex lists are remapped
  // through the item mesh's geometries.
  virtual void RemapClusterVertices();

  bool ReadInfo(KCORE::IO_STREAM& stream, int32_t version);
  bool ReadClusters(KCORE::IO_STREAM& stream, int32_t version);

  // Over both lists; null outside them.
  SKIN_CLUSTER* GetItem(int32_t index) const;
  int32_t GetItemCount() const { return int32_t(m_first.size() + m_second.size()); }
  const std::vector<SKIN_CLUSTER*>& GetFirstList() const { return m_first; }
  const std::vector<SKIN_CLUSTER*>& GetSecondList() const { return m_second; }
  // A first-list item of kind 1.
  bool HasBlendShapeItem() const;
  // True as soon as one first-list item is hit.
  bool RayTest(RAY_CAST_PARAMETERS& query, const RAY& ray) const;

  uint8_t GetFlags() const { return m_flags; }
  bool IsDrawnAsGroups() const { return (m_flags & FLAG_DRAWN_AS_GROUPS) != 0; }
  bool IsBound() const { return (m_flags & FLAG_BOUND) != 0; }
  void SetBound(bool on) { m_flags = on ? uint8_t(m_flags | FLAG_BOUND) : uint8_t(m_flags & ~FLAG_BOUND); }

  // Hands an item to the list it names (taken over).
  void AppendItem(SKIN_CLUSTER* item);

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  void FreeItems();

  std::vector<SKIN_CLUSTER*> m_first;
  std::vector<SKIN_CLUSTER*> m_second;
  uint8_t m_flags = FLAG_DRAWN_AS_GROUPS;
};

}  // namespace M3D
}  // namespace VYN
