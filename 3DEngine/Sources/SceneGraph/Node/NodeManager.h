#pragma once
// NODE_MANAGER: the process-wide list of the nodes that carry a particle
// emitter, in insertion order, walked by the 3D engine every frame. Created
// on first use, destroyed by the 3D engine. Main thread only.
//
// NODE_MAPPER (class id 2123): a loadable object that, once read from its
// "NDMAPPER" chunk (version 0), gives each node of its list its entity. Pairs
// without a node are skipped; a node changing entity first leaves its zone's
// containers under the old entity and joins them again under the new one.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}

namespace M3D {

class NODE;

class NODE_MANAGER {
 public:
  static NODE_MANAGER* GetInstance();
  static NODE_MANAGER* GetInstancePointer();
  static void Destroy();

  // Only nodes of particle emitters (class id 2019) are listed, once each.
  void RegisterNode(const COM_INSTANCE& node, int32_t entityClassId);
  void UnregisterNode(const COM_INSTANCE& node, int32_t entityClassId);
  int32_t GetCount() const { return static_cast<int32_t>(m_nodes.size()); }
  // Whether the list names the node of this handle (nothing is counted).
  bool Lists(const COM_HANDLE* node) const;
  const COM_INSTANCE& GetNode(int32_t i) const { return m_nodes[static_cast<size_t>(i)]; }
  // Calls visit on every listed node, in list order.
  template <typename VISIT>
  void Walk(VISIT visit) {
    const std::vector<COM_INSTANCE> nodes = m_nodes;
    for (const COM_INSTANCE& node : nodes) visit(node);
  }

 private:
  std::vector<COM_INSTANCE> m_nodes;
};

class NODE_MAPPER : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 2123;
  static constexpr uint32_t IMAGE_SIZE = 48;

  NODE_MAPPER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~NODE_MAPPER() override;
  // After an image load: the packed ids become references, then the
  // mapping is applied.
  void InstanciateReferences(int32_t value) override;

  int32_t GetPairCount() const { return static_cast<int32_t>(m_nodes.size()); }
  const COM_INSTANCE& GetNode(int32_t i) const { return m_nodes[static_cast<size_t>(i)]; }
  const COM_INSTANCE& GetEntity(int32_t i) const { return m_entities[static_cast<size_t>(i)]; }
  void SetPairs(std::vector<COM_INSTANCE> nodes, std::vector<COM_INSTANCE> entities);
  // Gives node i entity i, for every pair in order.
  void ApplyMapping();

  static void ReadChunkV0(KCORE::IO_STREAM* stream, void* instance);
  void WriteChunkV0(KCORE::IO_STREAM& stream) const;
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  int32_t m_count = 0;
  std::vector<COM_INSTANCE> m_nodes;
  std::vector<COM_INSTANCE> m_entities;
};

}  // namespace M3D
}  // namespace VYN
