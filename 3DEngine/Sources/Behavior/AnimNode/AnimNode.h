#pragma once
// M3D::ANIM_NODE (class id 2046): the communicator through which scripts,
// the game layer and the animation containers hold a run-time anim node. Its
// script methods 16 to 56 set the node's time line, flags, weights and
// scale, chain nodes and query them. Anim nodes are made at run time only:
// no chunk reader, nothing of them in data files.
//
// A plain ANIM_NODE has no run-time node: every method on it does nothing
// (queries answer neutral values). The kinds (HIPS_ANIM, CAM_FREE,
// TARGET_ANIM) make theirs in their default constructor and own it.
// References of another class than an anim node are treated as empty.
// Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {
class COM_INSTANCE;
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace M3D {

class ANIM_NODE_STRUCT;
template <class>
class ANIM_WATCHED_LINK;

class ANIM_NODE : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 2046;
  static constexpr int32_t FIRST_METHOD = 16;
  static constexpr int32_t LAST_METHOD = 56;

  ANIM_NODE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Leaves the per-frame module list and empties the queue links back to
  // it (ANIM_BACK_LINK); the run-time node is the kind's to delete.
  ~ANIM_NODE() override;

  ANIM_NODE_STRUCT* GetNode() const { return m_node; }
  const VYN_STRING& GetName() const { return m_name; }
  void SetName(const VYN_STRING& name) { m_name = name; }

  // Null for an empty reference and for an object of another class.
  static ANIM_NODE_STRUCT* GetAnimNodeStruct(const COM_INSTANCE* reference);
  static KCOM::COMMUNICATOR* GetCommunicatorOf(const COM_INSTANCE* reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

  // Method `number` (16 to 56) on the run-time node; arguments and result
  // as the script machine packs them.
  void CallMethod(int32_t number, const void* arguments, void* result);

  // The run-time node, owned from here on (the kinds; tools and tests give
  // a plain node one); its owner becomes this object and it is reset.
  void AdoptNode(ANIM_NODE_STRUCT* node);
  void DeleteNode();

 private:
  template <class>
  friend class ANIM_WATCHED_LINK;

  ANIM_NODE_STRUCT* m_node = nullptr;
  // The queue links back to this node (ANIM_BACK_LINK), which do not count.
  ANIM_WATCHED_LINK<ANIM_NODE>* m_watchingLinks = nullptr;
  bool m_ownsNode = false;
  VYN_STRING m_name;
};

// Registers methods 16 to 56 on a descriptor (the kinds' own descriptors
// take them too, so that every kind answers them by number).
void AddAnimNodeMethods(KCOM::CLASS_DESCRIPTOR* descriptor);

}  // namespace M3D
}  // namespace VYN
