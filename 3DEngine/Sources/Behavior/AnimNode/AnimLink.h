#pragma once
// M3D::ANIM_LINK: what ties a run-time anim node to others: the queue
// (previous and next), an ordered child list whose ids the parent gives out
// in increasing order, a partner, a pair of cross references and the
// animation container that evaluates the chain (not counted: the container
// empties every link that names it when it goes, ANIM_CONTAINER_LINK).
//
// Other nodes are held through counted references to their ANIM_NODE
// communicators, so a linked node stays loaded; the link back to the
// previous node of the queue is the exception (ANIM_BACK_LINK, emptied when
// that node goes), so that a queue holds itself only forwards.
// Invariants: children and childIds have the same length and order; when
// next designates N, N's previous designates this link's owner. Copying a
// link gives an empty link and assignment leaves the target as it was.
//
// Empty references and positions outside the child list are ignored.
// Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR;
}
namespace M3D {

class ANIM_NODE;
class ANIM_NODE_STRUCT;
class ANIMATION_CONTAINER;

// A link that does not count: the object it names knows every such link
// (a list through m_watchingLinks, which T declares with this template as
// its friend) and empties them when it goes, so that a link never names an
// object that is gone. Reads as the object's pointer.
template <class T>
class ANIM_WATCHED_LINK {
 public:
  ANIM_WATCHED_LINK() = default;
  ANIM_WATCHED_LINK(const ANIM_WATCHED_LINK&) = delete;
  ANIM_WATCHED_LINK& operator=(const ANIM_WATCHED_LINK& other) {
    Set(other.m_target);
    return *this;
  }
  ANIM_WATCHED_LINK& operator=(T* target) {
    Set(target);
    return *this;
  }
  ~ANIM_WATCHED_LINK() { Set(nullptr); }
  operator T*() const { return m_target; }
  T* operator->() const { return m_target; }
  T* Get() const { return m_target; }
  bool IsNull() const { return m_target == nullptr; }
  void Clear() { Set(nullptr); }
  void Set(T* target);
  // Empties every link that names the object (its destructor).
  static void ForgetTarget(T* target);

 private:
  T* m_target = nullptr;
  // The other links that name the same object.
  ANIM_WATCHED_LINK* m_previous = nullptr;
  ANIM_WATCHED_LINK* m_next = nullptr;
};

// The animation container a link names: a node may outlive its container
// (its scene node released before the animation it plays) and then finds
// none.
using ANIM_CONTAINER_LINK = ANIM_WATCHED_LINK<ANIMATION_CONTAINER>;

// A queued node's link back to the node before it. That node holds this
// one through its counted next link; a counted link back would make the two
// keep each other once every other holder let go, so the link back is
// emptied when the node before goes.
using ANIM_BACK_LINK = ANIM_WATCHED_LINK<ANIM_NODE>;

extern template class ANIM_WATCHED_LINK<ANIMATION_CONTAINER>;
extern template class ANIM_WATCHED_LINK<ANIM_NODE>;

class ANIM_LINK {
 public:
  ANIM_LINK() = default;
  ANIM_LINK(const ANIM_LINK&) {}
  ANIM_LINK& operator=(const ANIM_LINK&) { return *this; }
  virtual ~ANIM_LINK() = default;

  // ---- queue (owner: the ANIM_NODE whose node holds this link) ----
  void SetNext(const COM_INSTANCE& node, ANIM_NODE* owner);
  // The node goes between this node and its next one.
  void InsertNext(const COM_INSTANCE& node, ANIM_NODE* owner);
  // The node is spliced out of the queue that follows this node.
  void RemoveFromQueue(const COM_INSTANCE& node, ANIM_NODE* owner);
  void RestartNext(int32_t arg);
  // Every reference emptied and the container forgotten; the child ids go
  // on from where they were.
  void Clear();

  // ---- children ----
  void AddChild(const COM_INSTANCE& node);
  // -1: first; any other value appends.
  void AddChildAt(const COM_INSTANCE& node, int32_t where);
  // At index when 0 <= index < count, first for a negative index, before
  // the last child otherwise (first in an empty list).
  ANIM_NODE_STRUCT* InsertChild(const COM_INSTANCE& node, int32_t index);
  // The new child gets a new id; the one it replaces is released.
  void ReplaceChild(int32_t index, const COM_INSTANCE& node);
  void RemoveChild(const COM_INSTANCE& node);
  // -1: the last child; any other value the first.
  void RemoveFirstOrLast(int32_t where);
  void RemoveChildAt(int32_t index);
  KCOM::COMMUNICATOR* GetChild(int32_t index) const;
  const COM_INSTANCE* GetChildReference(int32_t index) const;
  int32_t GetChildId(int32_t index) const;
  int32_t GetChildCount() const { return static_cast<int32_t>(m_children.size()); }
  int32_t IndexOfId(int32_t id) const;
  void MoveChild(const COM_INSTANCE& node, int32_t position);
  bool ContainsNode(const COM_INSTANCE& node) const;
  void StopChildren(bool stopQueues);

  ANIM_BACK_LINK previous;
  COM_INSTANCE next;
  COM_INSTANCE partner;
  ANIM_CONTAINER_LINK container;
  COM_INSTANCE spare;
  COM_INSTANCE pairSource;
  COM_INSTANCE pairTarget;

 private:
  int32_t TakeId(const COM_INSTANCE& node);

  std::vector<COM_INSTANCE> m_children;
  int32_t m_lastChildId = -1;
  std::vector<int32_t> m_childIds;
};

}  // namespace M3D
}  // namespace VYN
