// The scene tree's structure: attaching, removing, detaching, catalogue
// adoption and release, cloning, collections, ancestor walks and the
// summaries kept per node (descendantKinds, the 0x20000 update marker).
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

const COM_INSTANCE& NullNodeReference() {
  static const COM_INSTANCE s_null;
  return s_null;
}

bool ReferenceLoaded(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.IsNull() ? nullptr : reference.GetHandle();
  return handle != nullptr && handle->IsLoaded();
}

// Nodes let go while a tree is taken apart, held until that ends. Never
// destroyed: a node may be let go at the program's exit.
std::vector<COM_INSTANCE>& NodesLetGoMeanwhile() {
  static auto* nodes = new std::vector<COM_INSTANCE>();
  return *nodes;
}

// The loaded object of a reference, without loading anything.
NODE* LoadedNode(const COM_INSTANCE& reference) {
  if (!ReferenceLoaded(reference)) return nullptr;
  return dynamic_cast<NODE*>(reference.GetHandle()->GetInstance());
}

// The same, null for a node whose object is going now (its release or
// unloading is on the stack).
NODE* LiveLoadedNode(const COM_INSTANCE& reference) {
  NODE* node = LoadedNode(reference);
  const COM_HANDLE* handle = node != nullptr ? reference.GetHandle() : nullptr;
  return handle != nullptr && !handle->IsReleased() && !handle->IsUnloading() ? node : nullptr;
}

// The loaded, live entity a reference names, without loading anything.
ENTITY_ABC* LiveLoadedEntity(const COM_INSTANCE& reference) {
  if (!ReferenceLoaded(reference)) return nullptr;
  const COM_HANDLE* handle = reference.GetHandle();
  if (handle->IsReleased() || handle->IsUnloading()) return nullptr;
  KCOM::COMMUNICATOR* object = handle->GetInstance();
  return KCOM::IsOfClass(object, CLASS_ID_ENTITY_ABC) ? static_cast<ENTITY_ABC*>(object) : nullptr;
}

// The root of the tree a node hangs in, through fathers loaded and not
// going; null past the bound (a cycle from damaged data) or at a father
// not in memory.
NODE* RootOfLoadedTree(NODE& node, size_t maxSteps) {
  NODE* root = &node;
  for (size_t steps = 0; !root->GetFatherReference().IsNull(); ++steps) {
    NODE* father = LiveLoadedNode(root->GetFatherReference());
    if (father == nullptr || steps == maxSteps) return nullptr;
    root = father;
  }
  return root;
}

}  // namespace

bool NODE::IsFatherPresent() const {
  if (m_father.IsNull() || m_father.GetHandle() == nullptr) return false;
  if (!DATABASE_SERVICE::IsDatabankEnabled()) return true;
  return m_father.GetHandle()->IsLoaded();
}

NODE* NODE::GetFatherNode() const {
  if (NODE* father = CurrentFather()) return father;
  return IsFatherPresent() ? From(m_father) : nullptr;
}

NODE* NODE::ProveCurrentFather(uint64_t epoch) const {
  if (m_fatherNode == nullptr) return nullptr;
  COM_HANDLE* handle = m_father.IsNull() ? nullptr : m_father.GetHandle();
  if (handle == nullptr || !handle->IsLoaded() || handle->GetInstance() != m_fatherNode) return nullptr;
  m_fatherSeenAt = epoch;
  return m_fatherNode;
}

void NODE::SetFather(const COM_INSTANCE& father) {
  // Up to date under the old father first: what reached the node through it
  // stays; clearings above the new father made before now do not reach it.
  SyncValidBit();
  ++s_fatherLinks;
  m_father = father;
  SetFatherPointer(LoadedNode(m_father));
  m_linkAt = LinkStamp(m_fatherNode);
  if (m_watch != 0) {
    NoteSubtreeChange();
    NoteFatherLinked();
  }
}

uint64_t NODE::LinkStamp(const NODE* father) const {
  // A father's clearings reach the nodes its children list holds: a node
  // whose link names a father that does not list it is out of their reach.
  return father != nullptr && father->HasChild(this) ? s_validityClock : UNREACHED;
}

NODE* NODE::RebindFather() const {
  NODE* father = From(m_father);
  if (father != m_fatherNode) {
    // The matrix held here was made from the object found before, which may
    // have been moved since without this node taking its stamp: it is not
    // read (it may be gone), and this node and those below are made again
    // from what the handle holds now.
    if (m_fatherNode != nullptr) ClearSubtreeStamp();
    SetFatherPointer(father);
    m_linkAt = LinkStamp(father);
    if (m_watch != 0) {
      NoteSubtreeChange();
      NoteFatherLinked();
    }
  }
  return father;
}

const NODE* NODE::WatchedFather() const {
  COM_HANDLE* handle = m_father.IsNull() ? nullptr : m_father.GetHandle();
  if (handle == nullptr) return nullptr;
  if (handle->IsLoaded()) return LoadedFather();
  // Not loaded now: clearings do not pass, but they will through this same
  // father, without a new link, once its handle is loaded again.
  return m_fatherNode != nullptr && handle->GetInstance() == m_fatherNode ? m_fatherNode : nullptr;
}

void NODE::NoteFatherLinked() const {
  if (m_watch == 0) return;
  // Bounded by the number of nodes a tree can hold (a cycle from damaged
  // data ends the walk).
  const NODE* node = this;
  for (int32_t steps = 0; steps < (1 << 24); ++steps) {
    const NODE* father = node->WatchedFather();
    if (father == nullptr) return;
    father->m_watch |= WATCHED_BELOW;
    node = father;
  }
}

void NODE::WatchPlacement() const {
  // Marked once: every link made or bound again later carries the marks on
  // above it (SetFather, RebindFather, ReleaseChildrenPointers).
  if ((m_watch & WATCHED) != 0) return;
  m_watch |= WATCHED;
  NoteFatherLinked();
}

void NODE::ReleaseChildrenPointers(NODE* successor) {
  bool synced = false;
  for (const COM_INSTANCE& child : m_children) {
    NODE* c = LoadedNode(child);
    if (c == nullptr || c->m_fatherNode != this) continue;
    if (!synced) SyncValidBit();
    synced = true;
    c->TakeFatherStamp(this);
    c->SetFatherPointer(successor);
    c->m_linkAt = successor != nullptr ? s_validityClock : UNREACHED;
    // The successor's own link carries the marks on above it once it is
    // made; no father is looked up here (the handle still names this node).
    if (c->m_watch != 0 && successor != nullptr) successor->m_watch |= WATCHED_BELOW;
  }
}

bool NODE::HasChild(const NODE* node) const {
  if (node == nullptr) return false;
  for (const COM_INSTANCE& child : m_children)
    if (!child.IsNull() && child.GetHandle() != nullptr && child.GetHandle()->GetInstance() == node) return true;
  return false;
}

bool NODE::IsSelfOrAncestor(const NODE* node) const {
  // Bounded by the number of nodes a tree can hold: a cycle already present
  // (from damaged data) ends the walk instead of hanging it.
  const NODE* current = this;
  for (int32_t steps = 0; current != nullptr && steps < (1 << 24); ++steps) {
    if (current == node) return true;
    current = current->GetFatherNode();
  }
  return false;
}

bool NODE::AttachChild(const COM_INSTANCE& child, bool reparentByPosition) {
  NODE* c = From(child);
  if (c == nullptr) {
    LogWarning("NODE %d : cannot attach a missing node", GetHandle() ? GetHandle()->GetObjectId() : -1);
    return false;
  }
  if (IsSelfOrAncestor(c)) {
    LogWarning("NODE %d : attaching node %d would close a cycle", GetHandle() ? GetHandle()->GetObjectId() : -1,
               c->GetHandle() ? c->GetHandle()->GetObjectId() : -1);
    return false;
  }
  NODE* f = c->GetFatherNode();
  if (f == this) {
    if (reparentByPosition) c->ReparentByPosition(c->GetGlobalPosition());
    c->UnregisterFromZone();
    c->RegisterInZone();
    return true;
  }
  // Held before the child leaves its former tree, which may hold this node
  // too (a move under a sibling): that tree is never taken for one held
  // only by its own links while it moves.
  COM_INSTANCE self = OwnReference();
  if (f != nullptr) f->RemoveChild(child);
  if (std::find(m_children.begin(), m_children.end(), child) != m_children.end()) {
    c->SetFather(self);
    return true;
  }
  AppendChild(child);
  c->SetFather(self);
  if (ENTITY_ABC* entity = c->GetEntity()) {
    MarkKindsUpward(entity->GetEntityType());
    if (entity->NeedsUpdate()) MarkUpdateUpward();
  }
  MarkBoundsDirtyUpward();
  if (c->m_container != nullptr) MarkAncestors();
  c->RegisterInZone();
  if (reparentByPosition) c->ReparentByPosition(c->GetGlobalPosition());
  return true;
}

void NODE::RemoveChild(const COM_INSTANCE& child) {
  NODE* c = From(child);
  if (c == nullptr || c->m_father.IsNull() || c->m_father.GetHandle() == nullptr ||
      c->m_father.GetHandle()->GetInstance() != this)
    return;
  c->UnregisterFromZone();
  c->m_boneIndex = -1;
  auto it = std::find(m_children.begin(), m_children.end(), child);
  // The reference erased may be the caller's argument: keep the child alive.
  COM_INSTANCE keep = child;
  if (it != m_children.end()) EraseChildAt(static_cast<size_t>(it - m_children.begin()));
  // The child's link may hold the last reference to this node (a father
  // whose owner let it go): it is released when this call ends, not before
  // the summaries below are brought up to date. The child may also have been
  // what held this node's tree from outside (an entity holding the child's
  // node): a tree left held only by its own links goes then.
  COM_INSTANCE father = c->m_father;
  c->SetFather(COM_INSTANCE());
  if (c->IsEntityLoaded()) {
    if (ENTITY_ABC* entity = c->GetEntity()) {
      ClearKindsUpward(entity->GetEntityType());
      if (entity->NeedsUpdate()) ClearUpdateUpward();
    }
  }
  ReleaseTreeReference(father);
}

void NODE::DetachFromFather() {
  NODE* father = GetFatherNode();
  if (father == nullptr) return;
  father->RemoveChild(OwnReference());
}

void NODE::DetachChildKeepGlobal(const COM_INSTANCE& child) {
  NODE* c = From(child);
  if (c == nullptr) return;
  c->SetLocalMatrix(c->m_globalMatrix);
  RemoveChild(child);
}

void NODE::AttachChildAtBone(const COM_INSTANCE& child, int32_t boneIndex) {
  NODE* c = From(child);
  if (c == nullptr) return;
  MATRIX a = boneIndex < 0 ? m_globalMatrix : *GetGlobalMatrixPtr(boneIndex);
  MATRIX inverse;
  inverse.SetInverseAffine(a);
  MATRIX l;
  l.SetMul(c->m_globalMatrix, inverse);
  if (c->m_container != nullptr) {
    MATRIX ci;
    ci.SetInverseAffine(c->m_container->GetRootMotion());
    MATRIX withContainer;
    withContainer.SetMul(ci, l);
    c->SetLocalMatrix(withContainer);
    c->m_container->ResetRootMotion();
  } else {
    c->SetLocalMatrix(l);
  }
  AttachChild(child, true);
}

void NODE::DetachRecursive() {
  // A leaving child lets go of its father link, which may be the last
  // reference to this node: the walk holds the node until it ends.
  const COM_INSTANCE self = OwnReference();
  if (!HasFlag(FLAG_KEEP_CHILDREN)) {
    while (!m_children.empty()) {
      COM_INSTANCE first = m_children.front();
      NODE* c = From(first);
      if (c == nullptr || !c->IsFatherPresent() || c->GetFatherNode() != this) {
        EraseChildAt(0);
        continue;
      }
      const size_t before = m_children.size();
      c->DetachRecursive();
      // A child that would not leave (its father link is not this node) is
      // dropped from the list so that the loop ends.
      if (m_children.size() == before && !m_children.empty() && m_children.front() == first)
        EraseChildAt(0);
    }
  }
  DetachFromFather();
}

void NODE::ReleaseTreeReference(COM_INSTANCE& reference) {
  // The release passes the node's release watch (WatchRelease), as every
  // release of a node does.
  reference.Clear();
}

void NODE::WatchHandle() const {
  if (GetHandle() != nullptr) GetHandle()->WatchReleases();
}

void NODE::InstallReleaseWatch() { COM_HANDLE::SetReleaseWatch(&NODE::WatchRelease); }

void NODE::NoteHeldByEntity(const ENTITY_ABC& entity, const COM_INSTANCE& node) {
  NODE* held = From(node);
  if (held == nullptr) return;
  held->m_heldByEntity = true;
  held->WatchHandle();
  if (entity.GetHandle() != nullptr) entity.GetHandle()->WatchReleases();
}

bool NODE::WatchRelease(COM_HANDLE& handle) {
  // While releases are held back (at shutdown, while a database is taken
  // down) nothing is taken apart.
  if (!handle.IsDynamicObject() || !handle.IsLoaded() || IsComInstanceReleaseDisabled() ||
      GetReleaseGuardDepth() != 0)
    return false;
  NODE* const node = KCOM::OfClass<NODE>(handle.GetInstance());
  if (node == nullptr) {
    // An entity that keeps a node (NoteHeldByEntity): once only its
    // carriers hold it, it may be all that holds that node's tree.
    KCOM::COMMUNICATOR* object = handle.GetInstance();
    ENTITY_ABC* entity = KCOM::IsOfClass(object, CLASS_ID_ENTITY_ABC) ? static_cast<ENTITY_ABC*>(object) : nullptr;
    COM_INSTANCE* kept = entity != nullptr && entity->GetHandle() == &handle ? entity->HeldNode() : nullptr;
    NODE* held = kept != nullptr ? LiveLoadedNode(*kept) : nullptr;
    if (held == nullptr) return false;
    if (s_treeTakenApart)
      NodesLetGoMeanwhile().push_back(held->OwnReference());
    else
      TakeApartUnheldTree(*held);
    // The entity may have gone with the tree; its count is not read again.
    return false;
  }
  if (node->GetHandle() != &handle) return false;
  // The common case ends here: a node still held from outside its tree
  // holds more than its father's list and its children's links can (an
  // entity's hold, which may come from inside the tree, is told by the walk).
  if (!node->m_heldByEntity && handle.GetReferenceCount() > node->m_children.size() +
                                                               (node->m_father.IsNull() ? 0 : 1) +
                                                               node->RegistrationHolds())
    return false;
  if (s_treeTakenApart) {
    // A tree is being taken apart (its nodes held): this node is held and
    // let go again once that ends.
    NodesLetGoMeanwhile().push_back(node->OwnReference());
    return false;
  }
  return TakeApartUnheldTree(*node);
}

bool NODE::TakeApartUnheldTree(NODE& node) {
  // Bounded by the number of nodes a tree can hold; a larger tree, a cycle
  // from damaged data or a link to a node not in memory (or going now) is
  // left as it is.
  constexpr size_t MAX_STEPS = size_t{1} << 16;
  NODE* root = RootOfLoadedTree(node, MAX_STEPS);
  // A root held from outside the tree (a world, a scene, an entity outside
  // it) holds more than its children's links.
  if (root == nullptr || root->GetHandle() == nullptr || !root->GetHandle()->IsDynamicObject() ||
      (!root->m_heldByEntity &&
       root->GetHandle()->GetReferenceCount() > root->m_children.size() + root->RegistrationHolds()))
    return false;
  // The trees, each father before its children, and the counts their own
  // links (and their registration in the node manager) hold on each node. A
  // node's count is known once its children are: the walk ends at the first
  // node held from outside (nearest the root, where a tree is most often
  // held). A node an entity keeps is told once every tree is known.
  std::vector<NODE*> tree;
  std::vector<uint32_t> links;
  std::unordered_map<const NODE*, size_t> seen;
  // Where each tree starts in the walk, and its root.
  std::vector<std::pair<size_t, NODE*>> trees;
  bool entityHeld = false;
  // Walks the tree of a root not seen yet; false when it shows a hold from
  // outside (or a node it cannot take apart).
  const auto walk = [&](NODE* top) {
    size_t i = tree.size();
    if (i == MAX_STEPS || top->GetHandle() == nullptr || !top->GetHandle()->IsDynamicObject() ||
        !seen.emplace(top, i).second)
      return false;
    trees.emplace_back(i, top);
    tree.push_back(top);
    links.push_back(top->RegistrationHolds());
    for (; i < tree.size(); ++i) {
      for (const COM_INSTANCE& child : tree[i]->m_children) {
        NODE* c = LiveLoadedNode(child);
        if (c == nullptr || !child.GetHandle()->IsDynamicObject() || tree.size() == MAX_STEPS ||
            !seen.emplace(c, tree.size()).second)
          return false;
        tree.push_back(c);
        links.push_back(1 + c->RegistrationHolds());
        if (!c->m_father.IsNull() && c->m_father.GetHandle() == tree[i]->GetHandle()) ++links[i];
      }
      entityHeld = entityHeld || tree[i]->m_heldByEntity;
      if (tree[i]->GetHandle() == nullptr) return false;
      if (!tree[i]->m_heldByEntity && tree[i]->GetHandle()->GetReferenceCount() != links[i]) return false;
    }
    return true;
  };
  // The entities of the trees that nothing outside them holds (each held by
  // its carriers there alone), and the nodes they keep: those holds are the
  // trees' own links too. A node such an entity keeps in another tree
  // brings that tree in (two trees whose entities keep each other's nodes
  // go together once nothing else holds either); a tree brought in that is
  // held from outside is left out, and the count is made again without it.
  std::vector<COM_INSTANCE*> entityLinks;
  std::unordered_set<const NODE*> heldElsewhere;
  for (;;) {
    tree.clear();
    links.clear();
    seen.clear();
    trees.clear();
    entityHeld = false;
    entityLinks.clear();
    if (!walk(root)) return false;
    std::vector<size_t> entityHolds;
    while (entityHeld) {
      std::unordered_map<ENTITY_ABC*, uint32_t> carriers;
      for (NODE* n : tree)
        if (ENTITY_ABC* entity = LiveLoadedEntity(n->m_entity)) ++carriers[entity];
      entityLinks.clear();
      entityHolds.clear();
      std::vector<NODE*> others;
      for (const auto& [entity, count] : carriers) {
        COM_INSTANCE* held = entity->HeldNode();
        if (held == nullptr || held->IsNull() || !entity->GetHandle()->IsDynamicObject() ||
            entity->GetHandle()->GetReferenceCount() != count)
          continue;
        NODE* heldNode = LiveLoadedNode(*held);
        if (heldNode == nullptr) continue;
        const auto at = seen.find(heldNode);
        if (at == seen.end()) {
          NODE* top = RootOfLoadedTree(*heldNode, MAX_STEPS);
          if (top != nullptr && heldElsewhere.count(top) == 0) others.push_back(top);
          continue;
        }
        entityHolds.push_back(at->second);
        entityLinks.push_back(held);
      }
      if (others.empty()) break;
      for (NODE* top : others) {
        if (seen.count(top) != 0 || heldElsewhere.count(top) != 0) continue;
        const size_t walked = tree.size();
        if (walk(top)) continue;
        // Left out as it was.
        for (size_t i = walked; i < tree.size(); ++i) seen.erase(tree[i]);
        tree.resize(walked);
        links.resize(walked);
        while (!trees.empty() && trees.back().first >= walked) trees.pop_back();
        heldElsewhere.insert(top);
      }
    }
    for (size_t at : entityHolds) ++links[at];
    size_t outside = 0;
    while (outside < tree.size() && tree[outside]->GetHandle()->GetReferenceCount() == links[outside]) ++outside;
    if (outside == tree.size()) break;
    // Held from outside: in the tree of the node let go, nothing goes.
    if (trees.size() < 2 || outside < trees[1].first) return false;
    size_t k = trees.size() - 1;
    while (trees[k].first > outside) --k;
    heldElsewhere.insert(trees[k].second);
  }
  {
    // Each node is held here while the links are undone, children first;
    // the nodes go when these holds are let go, after the mark is cleared.
    std::vector<COM_INSTANCE> held;
    held.reserve(tree.size());
    for (NODE* n : tree) held.push_back(n->OwnReference());
    // Set for the walk below, and cleared however it ends.
    struct TAKING_APART {
      TAKING_APART() { s_treeTakenApart = true; }
      ~TAKING_APART() { s_treeTakenApart = false; }
    } takingApart;
    for (size_t i = tree.size(); i-- > 0;) tree[i]->DetachFromFather();
    for (NODE* n : tree) {
      n->ClearChildren();
      n->SetFather(COM_INSTANCE());
      n->LeaveNodeManager();
    }
    for (COM_INSTANCE* held : entityLinks) held->Clear();
  }
  // Nodes of other trees let go meanwhile (an entity of this tree held a
  // node of another) pass the watch now, one at a time.
  std::vector<COM_INSTANCE>& meanwhile = NodesLetGoMeanwhile();
  while (!s_treeTakenApart && !meanwhile.empty()) {
    COM_INSTANCE next = std::move(meanwhile.back());
    meanwhile.pop_back();
    next.Clear();
  }
  return true;
}

namespace {
// The node entries of a loaded catalog (entries whose handle is a node's).
template <typename VISIT>
void VisitCatalogNodes(const COM_INSTANCE& catalog, VISIT visit) {
  if (!ReferenceLoaded(catalog)) return;
  auto* container = dynamic_cast<KCOM::COMMUNICATOR_CONTAINER*>(catalog.GetHandle()->GetInstance());
  if (container == nullptr) return;
  std::vector<COM_INSTANCE> nodes;
  for (int32_t i = 0; i < container->GetChildCount(); ++i) {
    const COM_INSTANCE& entry = container->GetChild(i);
    if (!entry.IsNull() && entry.GetHandle() != nullptr && entry.GetHandle()->GetClassId() == NODE::CLASS_ID)
      nodes.push_back(entry);
  }
  for (const COM_INSTANCE& entry : nodes) visit(entry);
}
}  // namespace

void NODE::AdoptOrphanNodes(const COM_INSTANCE& catalog) {
  VisitCatalogNodes(catalog, [this](const COM_INSTANCE& entry) {
    NODE* node = From(entry);
    if (node == nullptr || node == this) return;
    if (node->GetEntityType() == KIND_SKELETON || !node->m_father.IsNull()) return;
    AttachChild(entry, false);
  });
}

void NODE::ReleaseOwnedNodes(const COM_INSTANCE& catalog) {
  VisitCatalogNodes(catalog, [this](const COM_INSTANCE& entry) {
    NODE* node = LoadedNode(entry);
    if (node == nullptr || node->GetFatherNode() != this) return;
    node->DetachFromFather();
    while (!node->m_children.empty()) {
      NODE* first = From(node->m_children.front());
      const size_t before = node->m_children.size();
      if (first != nullptr) first->DetachFromFather();
      if (node->m_children.size() == before) node->EraseChildAt(0);
    }
  });
}

void NODE::DetachOwnedHierarchies(const COM_INSTANCE& catalog) {
  VisitCatalogNodes(catalog, [](const COM_INSTANCE& entry) {
    NODE* node = LoadedNode(entry);
    if (node != nullptr && !node->m_father.IsNull()) node->DetachRecursive();
  });
}

void NODE::CloneInto(NODE& other) {
  if (&other == this || IsSelfOrAncestor(&other)) return;
  if (!HasFlag(FLAG_GLOBAL_VALID)) UpdateGlobalMatrix();
  other.SetGlobalMatrix(m_globalMatrix);
  other.SetLocalMatrix(m_localMatrix);
  other.SetEntity(m_entity);
  const std::vector<COM_INSTANCE> children = m_children;
  for (const COM_INSTANCE& child : children) {
    NODE* c = From(child);
    if (c == nullptr) continue;
    COM_HANDLE* handle = GetClassDescriptor()->CreateInstance();
    if (handle == nullptr) continue;
    COM_INSTANCE created(handle);
    NODE* copy = From(created);
    if (copy == nullptr) continue;
    c->CloneInto(*copy);
    other.AttachChild(created, false);
  }
  other.m_flags &= ~FLAG_GLOBAL_VALID;
  other.NotePlacementChange();
  other.m_flags |= FLAG_BOUNDS_DIRTY;
  if (NODE* father = other.GetFatherNode()) {
    if (!father->HasFlag(FLAG_BOUNDS_DIRTY)) father->MarkBoundsDirtyUpward();
  }
}

void NODE::CollectHierarchy(std::vector<COM_INSTANCE>& out) const {
  out.push_back(OwnReference());
  for (const COM_INSTANCE& child : m_children)
    if (NODE* c = From(child)) c->CollectHierarchy(out);
}

void NODE::CollectMeshNodes(std::vector<COM_INSTANCE>& nodes, std::vector<MATRIX>& matrices,
                            std::vector<COM_INSTANCE>& fathers) {
  const int32_t id = GetEntityClassId();
  if (id == CLASS_ID_MESH || id == CLASS_ID_TRANSFORM) {
    nodes.push_back(OwnReference());
    matrices.push_back(GetGlobalMatrix());
    fathers.push_back(m_father);
  }
  for (size_t i = 0; i < m_children.size(); ++i)
    if (NODE* c = From(m_children[i])) c->CollectMeshNodes(nodes, matrices, fathers);
}

void NODE::AddSubtreeToContainer(KCOM::COMMUNICATOR_CONTAINER& container) const {
  if (GetHandle() != nullptr) container.AddChild(GetHandle(), true);
  for (const COM_INSTANCE& child : m_children)
    if (NODE* c = From(child)) c->AddSubtreeToContainer(container);
}

int32_t NODE::CountSubtreeNodes() const {
  int32_t count = 1;
  for (const COM_INSTANCE& child : m_children)
    if (NODE* c = From(child)) count += c->CountSubtreeNodes();
  return count;
}

const COM_INSTANCE& NODE::FindSceneGraphFather() const {
  const NODE* current = this;
  for (int32_t steps = 0; steps < (1 << 24); ++steps) {
    NODE* father = current->GetFatherNode();
    if (father == nullptr) break;
    if (father->GetEntityType() == KIND_SCENE_GRAPH) return current->m_father;
    current = father;
  }
  return NullNodeReference();
}

const COM_INSTANCE& NODE::FindZoneFather() const {
  const NODE* current = this;
  for (int32_t steps = 0; steps < (1 << 24); ++steps) {
    NODE* father = current->GetFatherNode();
    if (father == nullptr) break;
    const int32_t id = father->GetEntityClassId();
    if (id == CLASS_ID_ZONE || id == CLASS_ID_SCENE_GRAPH) return current->m_father;
    current = father;
  }
  return NullNodeReference();
}

NODE* NODE::FindZoneFatherNode() const {
  const COM_INSTANCE& zone = FindZoneFather();
  return zone.IsNull() ? nullptr : From(zone);
}

void NODE::SetFlagsRecursive(uint32_t mask, uint32_t value) {
  if (mask == FLAG_GLOBAL_VALID && value == 0) {
    InvalidateSubtree();
    return;
  }
  // Other masks walk the whole subtree: an explicit stack, reused from call
  // to call, keeps a deep tree from the data off the machine stack. The walk
  // calls nothing that could come back here.
  static std::vector<NODE*> s_pending;
  const size_t base = s_pending.size();
  s_pending.push_back(this);
  while (s_pending.size() > base) {
    NODE* node = s_pending.back();
    s_pending.pop_back();
    if ((mask & FLAG_GLOBAL_VALID) != 0) {
      node->SyncValidBit();
      node->NotePlacementChange();
    }
    node->m_flags = (node->m_flags & ~mask) | value;
    for (auto it = node->m_children.rbegin(); it != node->m_children.rend(); ++it)
      if (NODE* c = From(*it)) s_pending.push_back(c);
  }
}

void NODE::SetFlagsUpward(uint32_t mask, uint32_t value) {
  for (NODE* node = this; node != nullptr; node = node->GetFatherNode()) {
    if ((mask & FLAG_GLOBAL_VALID) != 0) {
      node->SyncValidBit();
      node->NotePlacementChange();
    }
    node->m_flags = (node->m_flags & ~mask) | value;
  }
}

void NODE::SetDescendantMeshesFlag20000(bool on) {
  for (const COM_INSTANCE& child : m_children) {
    NODE* c = LoadedNode(child);
    if (c == nullptr) continue;
    if (c->IsEntityLoaded() && c->GetEntityType() == KIND_MESH)
      if (auto* mesh = dynamic_cast<MESH_ENTITY*>(c->GetEntity())) mesh->SetMeshFlag20000(on);
    c->SetDescendantMeshesFlag20000(on);
  }
}

void NODE::MarkKindsUpward(int32_t kind) {
  const uint32_t k = static_cast<uint32_t>(kind);
  m_descendantKinds |= k;
  NODE* node = this;
  while (NODE* father = node->GetFatherNode()) {
    if ((father->m_descendantKinds & k) != 0) break;
    father->m_descendantKinds |= k;
    node = father;
  }
}

void NODE::ClearKindsUpward(int32_t kind) {
  const uint32_t k = static_cast<uint32_t>(kind);
  for (NODE* node = this; node != nullptr; node = node->GetFatherNode()) {
    bool kept = false;
    for (const COM_INSTANCE& child : node->m_children) {
      NODE* c = From(child);
      if (c == nullptr || !c->IsEntityLoaded()) continue;
      if (c->GetEntityType() == kind || (c->m_descendantKinds & k) != 0) {
        kept = true;
        break;
      }
    }
    if (!kept) node->m_descendantKinds &= ~k;
  }
}

void NODE::MarkUpdateUpward() {
  for (NODE* node = this; node != nullptr; node = node->GetFatherNode()) {
    if (node->HasFlag(FLAG_UPDATE_BELOW)) break;
    node->m_flags |= FLAG_UPDATE_BELOW;
  }
}

void NODE::ClearUpdateUpward() {
  for (NODE* node = this; node != nullptr; node = node->GetFatherNode()) {
    for (const COM_INSTANCE& child : node->m_children) {
      NODE* c = From(child);
      if (c == nullptr) continue;
      if (c->HasFlag(FLAG_UPDATE_BELOW)) return;
      if (c->IsEntityLoaded()) {
        ENTITY_ABC* entity = c->GetEntity();
        if (entity != nullptr && entity->NeedsUpdate()) return;
      }
    }
    node->m_flags &= ~FLAG_UPDATE_BELOW;
  }
}

}  // namespace VYN::M3D
