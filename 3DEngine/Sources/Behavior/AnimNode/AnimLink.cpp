/*
 * Holds the ties between run-time anim nodes: a forward queue, a numbered child list and links
 * that empty themselves when their target goes. SetNext sets both directions of the queue, the
 * counted next reference here and the uncounted link back in the node that follows. The child
 * methods change m_children and m_childIds in step, with ids from TakeId. A watched link sits in a
 * list that starts in its target, and ForgetTarget empties that list.
 */
#include "3DEngine/Sources/Behavior/AnimNode/AnimLink.h"

#include <algorithm>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "3DEngine/Sources/Behavior/Controllers/Container/AnimationContainer.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN::M3D {

namespace {

// Queues are walked with a bound: a damaged chain never hangs the frame.
constexpr int32_t LINK_WALK_LIMIT = 1 << 16;

ANIM_NODE* LinkedOwnerOf(const COM_INSTANCE& reference) {
  if (reference.IsNull()) return nullptr;
  return KCOM::OfClass<ANIM_NODE>(reference.GetCommunicator(0));
}

}  // namespace

// An empty node simply ends the queue here. A plain anim node is stored as well, but having no
// run-time node it gets no link back.
void ANIM_LINK::SetNext(const COM_INSTANCE& node, ANIM_NODE* owner) {
  next = node;
  ANIM_NODE* nextOwner = LinkedOwnerOf(node);
  ANIM_NODE_STRUCT* n = nextOwner != nullptr ? nextOwner->GetNode() : nullptr;
  if (n != nullptr) n->SetPrevious(owner);
  if (owner != nullptr && owner->GetNode() != nullptr && nextOwner != nullptr)
    owner->GetNode()->OnNextLinked(nextOwner);
}

void ANIM_LINK::InsertNext(const COM_INSTANCE& node, ANIM_NODE* owner) {
  if (node.IsNull()) return;
  if (next.IsNull()) {
    SetNext(node, owner);
    return;
  }
  // The copy keeps the old next node loaded while the queue does not hold it. Inserting B between
  // A and C links A to B first, then B to C.
  const COM_INSTANCE old = next;
  next.Clear();
  SetNext(node, owner);
  ANIM_NODE* inserted = LinkedOwnerOf(node);
  if (inserted != nullptr && inserted->GetNode() != nullptr) inserted->GetNode()->GetLink().SetNext(old, inserted);
}

// Link and owner advance together, so that owner is the node holding link when the gap is closed:
// removing B from A, B, C makes C the next of A.
void ANIM_LINK::RemoveFromQueue(const COM_INSTANCE& node, ANIM_NODE* owner) {
  ANIM_LINK* link = this;
  for (int32_t steps = 0; link != nullptr && steps < LINK_WALK_LIMIT; ++steps) {
    if (link->next.IsNull()) return;
    ANIM_NODE_STRUCT* n = ANIM_NODE::GetAnimNodeStruct(&link->next);
    if (link->next == node) {
      // The rest is copied and the link back emptied before next is cleared, since that reference
      // may be the last one keeping the removed node and its link alive.
      const COM_INSTANCE rest = n != nullptr ? n->GetLink().next : COM_INSTANCE();
      if (n != nullptr) n->ClearPrevious();
      link->next.Clear();
      if (!rest.IsNull()) link->SetNext(rest, owner);
      return;
    }
    owner = LinkedOwnerOf(link->next);
    link = n != nullptr ? &n->GetLink() : nullptr;
  }
}

// ---- links that do not count ----

template <class T>
void ANIM_WATCHED_LINK<T>::Set(T* target) {
  if (target == m_target) return;
  if (m_target != nullptr) {
    // A link with no previous one is the head, so the target's own pointer has to move on.
    if (m_previous != nullptr) m_previous->m_next = m_next;
    else m_target->m_watchingLinks = m_next;
    if (m_next != nullptr) m_next->m_previous = m_previous;
    m_previous = m_next = nullptr;
  }
  m_target = target;
  if (target != nullptr) {
    m_next = target->m_watchingLinks;
    if (m_next != nullptr) m_next->m_previous = this;
    target->m_watchingLinks = this;
  }
}

template <class T>
void ANIM_WATCHED_LINK<T>::ForgetTarget(T* target) {
  // Takes the head off until none is left. Each link also loses its neighbours, so a later Set on
  // it does not reach into the object that is going.
  while (ANIM_WATCHED_LINK* link = target->m_watchingLinks) {
    target->m_watchingLinks = link->m_next;
    link->m_target = nullptr;
    link->m_previous = link->m_next = nullptr;
  }
}

// Set and ForgetTarget are defined in this file, so a further target class needs its own line
// here, with its full definition included.
template class ANIM_WATCHED_LINK<ANIMATION_CONTAINER>;
template class ANIM_WATCHED_LINK<ANIM_NODE>;

void ANIM_LINK::RestartNext(int32_t arg) {
  ANIM_NODE_STRUCT* n = ANIM_NODE::GetAnimNodeStruct(&next);
  if (n == nullptr) return;
  // Handed on before the restart; with no container here the next node keeps its own.
  if (container != nullptr) n->SetContainer(container);
  n->Restart(arg);
}

void ANIM_LINK::Clear() {
  container = nullptr;
  previous.Clear();
  next.Clear();
  partner.Clear();
  spare.Clear();
  pairSource.Clear();
  pairTarget.Clear();
  m_children.clear();
  m_childIds.clear();
}

// ---- children ----

int32_t ANIM_LINK::TakeId(const COM_INSTANCE& node) {
  // Counting starts from -1, so the first child gets 0. An id is used up even when the node has no
  // run-time node to store it in.
  ++m_lastChildId;
  if (ANIM_NODE_STRUCT* n = ANIM_NODE::GetAnimNodeStruct(&node)) n->SetChildId(m_lastChildId);
  return m_lastChildId;
}

void ANIM_LINK::AddChild(const COM_INSTANCE& node) {
  const int32_t id = TakeId(node);
  m_children.push_back(node);
  m_childIds.push_back(id);
}

void ANIM_LINK::AddChildAt(const COM_INSTANCE& node, int32_t where) {
  if (where != -1) {
    AddChild(node);
    return;
  }
  // Ids do not follow positions: after A (0) and B (1), putting C first gives 2, 0, 1.
  const int32_t id = TakeId(node);
  m_children.insert(m_children.begin(), node);
  m_childIds.insert(m_childIds.begin(), id);
}

// With children A, B, C, index 3 or more is cut to 2 and gives A, B, X, C. The result is null for
// a node without a run-time node, which is inserted all the same.
ANIM_NODE_STRUCT* ANIM_LINK::InsertChild(const COM_INSTANCE& node, int32_t index) {
  const int32_t count = GetChildCount();
  int32_t at = 0;
  if (index < 0)
    at = 0;  // a negative position inserts first
  else if (index < count)
    at = index;
  else
    at = std::max(0, count - 1);
  const int32_t id = TakeId(node);
  m_children.insert(m_children.begin() + at, node);
  m_childIds.insert(m_childIds.begin() + at, id);
  return ANIM_NODE::GetAnimNodeStruct(&node);
}

void ANIM_LINK::ReplaceChild(int32_t index, const COM_INSTANCE& node) {
  if (index < 0 || index >= GetChildCount() || node.IsNull()) return;
  // Holds the replaced child until its Release, which comes after the list already shows the new
  // one.
  const COM_INSTANCE old = m_children[static_cast<size_t>(index)];
  const int32_t id = TakeId(node);
  m_childIds[static_cast<size_t>(index)] = id;
  m_children[static_cast<size_t>(index)] = node;
  if (ANIM_NODE_STRUCT* o = ANIM_NODE::GetAnimNodeStruct(&old)) o->Release();
}

// Compares objects, not references, and takes out the first match only. The other children keep
// their ids, so gaps are normal.
void ANIM_LINK::RemoveChild(const COM_INSTANCE& node) {
  const KCOM::COMMUNICATOR* target = ANIM_NODE::GetCommunicatorOf(&node);
  if (target == nullptr) return;
  for (size_t i = 0; i < m_children.size(); ++i) {
    if (ANIM_NODE::GetCommunicatorOf(&m_children[i]) != target) continue;
    m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(i));
    m_childIds.erase(m_childIds.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

void ANIM_LINK::RemoveFirstOrLast(int32_t where) {
  if (m_children.empty()) return;
  const COM_INSTANCE victim = where == -1 ? m_children.back() : m_children.front();
  RemoveChild(victim);
}

void ANIM_LINK::RemoveChildAt(int32_t index) {
  if (index < 0 || index >= GetChildCount()) return;
  const COM_INSTANCE victim = m_children[static_cast<size_t>(index)];
  RemoveChild(victim);
}

KCOM::COMMUNICATOR* ANIM_LINK::GetChild(int32_t index) const {
  if (index < 0 || index >= GetChildCount()) return nullptr;
  return ANIM_NODE::GetCommunicatorOf(&m_children[static_cast<size_t>(index)]);
}

const COM_INSTANCE* ANIM_LINK::GetChildReference(int32_t index) const {
  if (index < 0 || index >= GetChildCount()) return nullptr;
  // Points into the child vector, so it is good only until the list next changes.
  return &m_children[static_cast<size_t>(index)];
}

int32_t ANIM_LINK::GetChildId(int32_t index) const {
  if (index < 0 || index >= GetChildCount()) return -1;
  return m_childIds[static_cast<size_t>(index)];
}

int32_t ANIM_LINK::IndexOfId(int32_t id) const {
  for (size_t i = 0; i < m_childIds.size(); ++i)
    if (m_childIds[i] == id) return static_cast<int32_t>(i);
  return -1;
}

// The position counts in the finished list: moving A to 2 in A, B, C leaves B, C after the erase,
// then B, C, A. The id moves with the child.
void ANIM_LINK::MoveChild(const COM_INSTANCE& node, int32_t position) {
  ANIM_NODE_STRUCT* n = ANIM_NODE::GetAnimNodeStruct(&node);
  if (n == nullptr) return;
  const int32_t i = IndexOfId(n->GetChildId());
  if (i < 0 || i == position || position < 0 || position >= GetChildCount()) return;
  const COM_INSTANCE moved = m_children[static_cast<size_t>(i)];
  const int32_t id = m_childIds[static_cast<size_t>(i)];
  m_children.erase(m_children.begin() + i);
  m_childIds.erase(m_childIds.begin() + i);
  m_children.insert(m_children.begin() + position, moved);
  m_childIds.insert(m_childIds.begin() + position, id);
}

bool ANIM_LINK::ContainsNode(const COM_INSTANCE& node) const {
  for (const COM_INSTANCE& child : m_children) {
    ANIM_NODE_STRUCT* c = ANIM_NODE::GetAnimNodeStruct(&child);
    if (c == nullptr) continue;
    if (c->IsSameNode(node) || c->GetLink().ContainsNode(node)) return true;
  }
  return false;
}

void ANIM_LINK::StopChildren(bool stopQueues) {
  // A copy is walked, so that a child leaving the list while it stops does not upset the loop, and
  // each stays loaded until the end.
  const std::vector<COM_INSTANCE> children = m_children;
  for (const COM_INSTANCE& child : children)
    if (ANIM_NODE_STRUCT* c = ANIM_NODE::GetAnimNodeStruct(&child)) c->StopAndEnd(stopQueues);
}

}  // namespace VYN::M3D
