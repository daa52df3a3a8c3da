// The global-valid bit cleared over a subtree by a stamp, and the fathers
// kept as pointers: every read gives what clearing each node of the subtree
// at once gave, whatever attaching, detaching, single-node clearings, loads,
// reloads and deletions happened in between.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "3DEngine/Tests/SceneTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"

namespace VYN::TEST {
namespace {

class NodeValidityTest : public SceneTest {
 protected:
  // A father at x = 5 and its child one above it, the child's matrix read.
  struct FATHER_AND_CHILD {
    COM_INSTANCE fatherRef;
    NODE* father = nullptr;
    NODE* child = nullptr;
  };
  void MakeFatherAndChild(FATHER_AND_CHILD& out, const char* name) {
    out.father = NewNode(0, &out.fatherRef);
    out.father->SetLocalMatrix(Translation(5, 0, 0));
    out.child = NewNode();
    out.child->SetLocalMatrix(Translation(0, 1, 0));
    ASSERT_TRUE(out.father->AttachChild(Ref(out.child), false)) << name;
    ExpectMatrixNear(out.child->GetGlobalMatrix(), Translation(5, 1, 0), 1e-4f, name);
  }
};

// The tree as it must read: each clearing walks its subtree at once, a read
// recomputes an invalid node from its father's global matrix.
struct EAGER_TREE {
  struct ENTRY {
    int father = -1;
    std::vector<int> children;
    bool valid = true;
    MATRIX local = MATRIX::IDENTITY;
    MATRIX global = MATRIX::IDENTITY;
  };
  std::vector<ENTRY> nodes;

  explicit EAGER_TREE(int count) : nodes(static_cast<size_t>(count)) {}
  ENTRY& operator[](int i) { return nodes[static_cast<size_t>(i)]; }
  bool IsSelfOrAncestor(int node, int of) {
    for (int n = of; n >= 0; n = (*this)[n].father)
      if (n == node) return true;
    return false;
  }
  void Detach(int c) {
    int& father = (*this)[c].father;
    if (father < 0) return;
    std::vector<int>& siblings = (*this)[father].children;
    siblings.erase(std::find(siblings.begin(), siblings.end(), c));
    father = -1;
  }
  bool Attach(int f, int c) {
    if (IsSelfOrAncestor(c, f)) return false;
    if ((*this)[c].father == f) return true;
    Detach(c);
    (*this)[c].father = f;
    (*this)[f].children.push_back(c);
    return true;
  }
  void SetSubtree(int n, bool valid) {
    (*this)[n].valid = valid;
    for (int c : (*this)[n].children) SetSubtree(c, valid);
  }
  void SetUpward(int n, bool valid) {
    for (; n >= 0; n = (*this)[n].father) (*this)[n].valid = valid;
  }
  const MATRIX& Read(int n) {
    ENTRY& e = (*this)[n];
    if (!e.valid) {
      if (e.father >= 0)
        e.global.SetMul(e.local, Read(e.father));
      else
        e.global = e.local;
      e.valid = true;
    }
    return e.global;
  }
};

// A link made or undone on a node, in the scene and in the tree alike.
void AttachInBoth(const std::vector<NODE*>& nodes, EAGER_TREE& expected, int f, int n, int step) {
  NODE* node = nodes[static_cast<size_t>(n)];
  EXPECT_EQ(nodes[static_cast<size_t>(f)]->AttachChild(COM_INSTANCE(node->GetHandle()), false), expected.Attach(f, n))
      << step;
}
void DetachInBoth(const std::vector<NODE*>& nodes, EAGER_TREE& expected, int n) {
  nodes[static_cast<size_t>(n)]->DetachFromFather();
  expected.Detach(n);
}

// Many steps of every kind over a small forest, in an order drawn from a
// fixed seed, with some bits looked at between them (a look brings a bit up
// to date, so most steps are left unlooked at).
TEST_F(NodeValidityTest, EveryStepReadsAsIfEachClearingHadWalkedItsSubtree) {
  constexpr int kNodes = 12;
  std::vector<NODE*> nodes;
  for (int i = 0; i < kNodes; ++i) nodes.push_back(NewNode());
  EAGER_TREE expected(kNodes);
  for (int i = 0; i < kNodes; ++i) {
    ASSERT_TRUE(nodes[static_cast<size_t>(i)]->HasFlag(NODE::FLAG_GLOBAL_VALID));
    ExpectMatrixNear(nodes[static_cast<size_t>(i)]->GetStoredGlobalMatrix(), MATRIX::IDENTITY);
  }

  uint32_t seed = 12345u;
  auto draw = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  auto same = [](const MATRIX& a, const MATRIX& b) { return std::memcmp(a.m, b.m, sizeof(a.m)) == 0; };
  auto checkNode = [&](int i, int step) {
    NODE* node = nodes[static_cast<size_t>(i)];
    EXPECT_EQ(node->HasFlag(NODE::FLAG_GLOBAL_VALID), expected[i].valid) << "node " << i << " at step " << step;
    EXPECT_TRUE(same(node->GetStoredGlobalMatrix(), expected[i].global)) << "node " << i << " at step " << step;
    const int father = expected[i].father;
    EXPECT_EQ(node->GetFatherNode(), father >= 0 ? nodes[static_cast<size_t>(father)] : nullptr)
        << "node " << i << " at step " << step;
  };

  for (int step = 0; step < 4000 && !HasFailure(); ++step) {
    const int n = static_cast<int>(draw(kNodes));
    NODE* node = nodes[static_cast<size_t>(n)];
    switch (draw(9)) {
      case 0:
      case 1:
        AttachInBoth(nodes, expected, static_cast<int>(draw(kNodes)), n, step);
        break;
      case 2:
        DetachInBoth(nodes, expected, n);
        break;
      case 3: {
        MATRIX local = MATRIX::IDENTITY;
        local.SetRotationY(0.1f * static_cast<float>(draw(60)));
        local.SetTranslation(VECTOR(static_cast<float>(draw(9)), 1.0f, -static_cast<float>(draw(7))));
        node->SetLocalMatrix(local);
        expected[n].local = local;
        expected.SetSubtree(n, false);
        break;
      }
      case 4:
        node->SetFlag(NODE::FLAG_GLOBAL_VALID, draw(2) == 0);
        expected[n].valid = node->HasFlag(NODE::FLAG_GLOBAL_VALID);
        break;
      case 5: {
        const bool on = draw(3) == 0;
        node->SetFlagsRecursive(NODE::FLAG_GLOBAL_VALID, on ? NODE::FLAG_GLOBAL_VALID : 0);
        expected.SetSubtree(n, on);
        break;
      }
      case 6:
        node->SetFlagsUpward(NODE::FLAG_GLOBAL_VALID, 0);
        expected.SetUpward(n, false);
        break;
      case 7:
        EXPECT_TRUE(same(node->GetGlobalMatrix(), expected.Read(n))) << "node " << n << " at step " << step;
        break;
      default:
        node->SetFlags(node->GetFlags() | NODE::FLAG_FOG);
        break;
    }
    checkNode(static_cast<int>(draw(kNodes)), step);
    if (step % 97 == 0)
      for (int i = 0; i < kNodes; ++i) checkNode(i, step);
  }
}

// Nodes placed in world space (a whole matrix or a position) among links
// made and undone and local moves: the node keeps what it was given and its
// local matrix is the given one under its father's, every node below it
// takes the move, and a node with no children yet, moved, then given
// children or attached under another node, hands on and takes the moves
// made after the link, never one made before it.
TEST_F(NodeValidityTest, AMoveInWorldSpaceReachesTheNodesBelowWhetherItHadChildrenOrNot) {
  constexpr int kNodes = 10;
  std::vector<NODE*> nodes;
  for (int i = 0; i < kNodes; ++i) nodes.push_back(NewNode());
  EAGER_TREE expected(kNodes);
  uint32_t seed = 777u;
  auto draw = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  auto same = [](const MATRIX& a, const MATRIX& b) { return std::memcmp(a.m, b.m, sizeof(a.m)) == 0; };
  // The local matrix a node placed at global g under its father keeps (the
  // product taken under no father too: a zero's sign goes as it goes there).
  auto localUnder = [&](int n, const MATRIX& g) {
    const int father = expected[n].father;
    MATRIX inverse = MATRIX::IDENTITY;
    if (father >= 0) inverse.SetInverseAffine(expected.Read(father));
    MATRIX local;
    local.SetMul(g, inverse);
    return local;
  };
  for (int step = 0; step < 3000 && !HasFailure(); ++step) {
    const int n = static_cast<int>(draw(kNodes));
    NODE* node = nodes[static_cast<size_t>(n)];
    switch (draw(6)) {
      case 0:
        AttachInBoth(nodes, expected, static_cast<int>(draw(kNodes)), n, step);
        break;
      case 1:
        DetachInBoth(nodes, expected, n);
        break;
      case 2: {
        MATRIX g = MATRIX::IDENTITY;
        g.SetRotationY(0.1f * static_cast<float>(draw(60)));
        g.SetTranslation(VECTOR(static_cast<float>(draw(9)), 2.0f, static_cast<float>(draw(7))));
        node->SetGlobalMatrix(g);
        expected[n].local = localUnder(n, g);
        expected[n].global = g;
        expected.SetSubtree(n, false);
        expected[n].valid = true;
        break;
      }
      case 3: {
        MATRIX g = expected.Read(n);
        const VECTOR p(static_cast<float>(draw(9)) + 0.5f, 1000.0f + static_cast<float>(step), static_cast<float>(draw(5)));
        node->SetGlobalPosition(p, false);
        g.SetTranslation(p);
        expected[n].local = localUnder(n, g);
        expected[n].global = g;
        expected.SetSubtree(n, false);
        expected[n].valid = true;
        break;
      }
      case 4: {
        MATRIX local = MATRIX::IDENTITY;
        local.SetTranslation(VECTOR(1.0f, static_cast<float>(draw(4)), 0.0f));
        node->SetLocalMatrix(local);
        expected[n].local = local;
        expected.SetSubtree(n, false);
        break;
      }
      default:
        EXPECT_TRUE(same(node->GetGlobalMatrix(), expected.Read(n))) << "node " << n << " at step " << step;
        break;
    }
    const int looked = static_cast<int>(draw(kNodes));
    EXPECT_TRUE(same(nodes[static_cast<size_t>(looked)]->GetGlobalMatrix(), expected.Read(looked)))
        << "node " << looked << " at step " << step;
    EXPECT_TRUE(same(nodes[static_cast<size_t>(looked)]->GetLocalMatrix(), expected[looked].local))
        << "node " << looked << " at step " << step;
  }
}

// A stored node's flag word is written as it reads: the global-valid bit of
// a node whose father moved is clear in its chunk.
TEST_F(NodeValidityTest, TheStoredFlagWordIsTheWordAsItReads) {
  NODE* father = NewNode();
  NODE* child = NewNode();
  ASSERT_TRUE(father->AttachChild(Ref(child), false));
  child->GetGlobalMatrix();
  father->SetLocalMatrix(Translation(1, 2, 3));
  KCORE::MEM_STREAM stream;
  child->WriteChunkV1(stream);
  stream.SeekTo(0);
  int32_t flags = 0;
  stream.GetInt(flags);
  EXPECT_EQ(static_cast<uint32_t>(flags) & NODE::FLAG_GLOBAL_VALID, 0u);
  EXPECT_EQ(static_cast<uint32_t>(flags), child->GetFlags());
}

// The father's object goes (destroyed, or read again) while its child keeps
// the reference: the child finds the object the handle holds now, or none,
// never the old one; a clearing made before the father went still holds.
TEST_F(NodeValidityTest, AChildFindsItsFathersObjectAfterTheFatherIsReadAgainOrGone) {
  struct CASE {
    const char* name;
    int32_t id;
    bool readAgain;
  } cases[] = {{"read again", 60, true}, {"destroyed", 61, false}};
  for (const CASE& c : cases) {
    m_database->AddObject(NODE::CLASS_ID, c.id,
                          NodeChunk(0x0, Translation(5, 0, 0), MATRIX::IDENTITY, -1, -1, -1, -1));
    COM_INSTANCE fatherRef(NODE::CLASS_ID, c.id);
    m_held.push_back(fatherRef);
    NODE* father = NODE::From(fatherRef);
    ASSERT_NE(father, nullptr) << c.name;
    COM_INSTANCE childRef;
    NODE* child = NewNode(0, &childRef);
    child->SetLocalMatrix(Translation(0, 1, 0));
    ASSERT_TRUE(father->AttachChild(childRef, false)) << c.name;
    ExpectMatrixNear(child->GetGlobalMatrix(), Translation(5, 1, 0), 1e-4f, c.name);

    father->SetLocalMatrix(Translation(6, 0, 0));
    if (c.readAgain)
      fatherRef.GetHandle()->Reload();
    else
      fatherRef.GetHandle()->DestroyInstance();
    NODE* now = c.readAgain ? NODE::From(fatherRef) : nullptr;
    EXPECT_EQ(child->LoadedFather(), now) << c.name;
    EXPECT_FALSE(child->HasFlag(NODE::FLAG_GLOBAL_VALID)) << c.name << ": the clearing before it went holds";
    // Read again, the father is its stored self (5, 0, 0).
    ExpectMatrixNear(child->GetGlobalMatrix(), c.readAgain ? Translation(5, 1, 0) : Translation(0, 1, 0), 1e-4f,
                     c.name);
    if (!c.readAgain) continue;
    // The father read again does not list the child (its children are not
    // stored): its moves do not reach the child, which keeps its matrix.
    ASSERT_EQ(now->GetChildCount(), 0);
    now->SetLocalMatrix(Translation(7, 0, 0));
    ExpectMatrixNear(now->GetGlobalMatrix(), Translation(7, 0, 0));
    ExpectMatrixNear(child->GetGlobalMatrix(), Translation(5, 1, 0), 1e-4f, "after a move of an unlisting father");
    EXPECT_TRUE(child->HasFlag(NODE::FLAG_GLOBAL_VALID));
  }
}

// Another node object of the handle put at the head of its chain, the one
// it held taken out of it and kept alive; and the chain put back as it was,
// the copy freed.
NODE* PutCopyAtTheHead(COM_HANDLE* handle, NODE* held, const MATRIX& local) {
  KCOM::COMMUNICATOR_DESCRIPTOR* nodes = NODE::GetClassDescriptor();
  NODE* copy = new (nodes->AllocateInstance()) NODE(nodes, handle);
  copy->SetLocalMatrix(local);
  handle->AppendCopy(copy);
  handle->RemoveCopy(held);
  return copy;
}
void PutTheHeadBack(COM_HANDLE* handle, NODE* held, NODE* copy) {
  KCOM::COMMUNICATOR_DESCRIPTOR* nodes = NODE::GetClassDescriptor();
  handle->RemoveCopy(copy);
  handle->SetInstance(held);
  handle->SetFlag(COM_HANDLE::FLAG_LOADED, true);
  SetComInstanceReleaseDisabled(true);
  KCOM::COMMUNICATOR* gone = copy;
  nodes->CallMethod(KCOM::METHOD_DESTRUCT, gone, nullptr, nullptr);
  nodes->FreeInstance(gone);
  SetComInstanceReleaseDisabled(false);
}

// The father the child found moves (its subtree cleared) and then another
// object of the same handle heads its chain before the child reads again:
// the child, and the node below it, are made again from the object the
// handle holds now, and never keep the matrix made from the one before.
TEST_F(NodeValidityTest, AChildWhoseFathersHandleChangedObjectIsMadeAgainFromTheNewOne) {
  for (const bool fatherMovesFirst : {true, false}) {
    const char* name = fatherMovesFirst ? "the father moved before the change" : "nothing moved before the change";
    FATHER_AND_CHILD made;
    ASSERT_NO_FATAL_FAILURE(MakeFatherAndChild(made, name));
    NODE* father = made.father;
    NODE* child = made.child;
    NODE* grandchild = NewNode();
    grandchild->SetLocalMatrix(Translation(0, 0, 1));
    ASSERT_TRUE(child->AttachChild(Ref(grandchild), false)) << name;
    ExpectMatrixNear(grandchild->GetGlobalMatrix(), Translation(5, 1, 1), 1e-4f, name);

    if (fatherMovesFirst) father->SetLocalMatrix(Translation(6, 0, 0));
    COM_HANDLE* handle = made.fatherRef.GetHandle();
    NODE* copy = PutCopyAtTheHead(handle, father, Translation(8, 0, 0));
    ASSERT_EQ(handle->GetInstance(), copy) << name;

    ExpectMatrixNear(child->GetGlobalMatrix(), Translation(8, 1, 0), 1e-4f, name);
    ExpectMatrixNear(grandchild->GetGlobalMatrix(), Translation(8, 1, 1), 1e-4f, name);
    EXPECT_EQ(child->LoadedFather(), copy) << name;
    PutTheHeadBack(handle, father, copy);
  }
}

// The father's handle changes under a child that has found its father and
// read its matrix since: the handle's object marked not loaded, or another
// object of the same handle put at the head of its chain (the first one
// taken out of it, still alive). The next read of the child goes through the
// handle as it is now: no father, or the new object, never the object the
// child found before.
TEST_F(NodeValidityTest, AChildReadsThroughItsFathersHandleAsItIsNowAfterTheHandleChanges) {
  struct CASE {
    const char* name;
    bool copyTakesTheHead;
  } cases[] = {{"marked not loaded", false}, {"another object heads the chain", true}};
  for (const CASE& c : cases) {
    FATHER_AND_CHILD made;
    ASSERT_NO_FATAL_FAILURE(MakeFatherAndChild(made, c.name));
    COM_INSTANCE& fatherRef = made.fatherRef;
    NODE* father = made.father;
    NODE* child = made.child;
    ASSERT_EQ(child->LoadedFather(), father) << c.name;

    COM_HANDLE* handle = fatherRef.GetHandle();
    NODE* copy = nullptr;
    if (c.copyTakesTheHead) {
      copy = PutCopyAtTheHead(handle, father, Translation(8, 0, 0));
      ASSERT_EQ(handle->GetInstance(), copy) << c.name;
    } else {
      handle->SetFlag(COM_HANDLE::FLAG_LOADED, false);
    }
    // The object found before moves, then the child: the child is computed
    // again from what the handle holds now (were the object it found before
    // still read, the child would follow it to 6).
    father->SetLocalMatrix(Translation(6, 0, 0));
    child->SetLocalMatrix(Translation(0, 2, 0));
    ExpectMatrixNear(child->GetGlobalMatrix(), c.copyTakesTheHead ? Translation(8, 2, 0) : Translation(0, 2, 0),
                     1e-4f, c.name);
    EXPECT_EQ(child->LoadedFather(), copy) << c.name;
    // A move of the new head does not reach the child: it does not list it.
    if (copy != nullptr) {
      copy->SetLocalMatrix(Translation(9, 0, 0));
      ExpectMatrixNear(child->GetGlobalMatrix(), Translation(8, 2, 0), 1e-4f, c.name);
    }

    // Put back as it was, so that the objects go as the fixture frees them.
    if (c.copyTakesTheHead) {
      PutTheHeadBack(handle, father, copy);
    } else {
      handle->SetFlag(COM_HANDLE::FLAG_LOADED, true);
    }
  }
}

// Releasing a father's references (as an unload does) lets its children go:
// they hang from nothing, and their matrices are their own.
TEST_F(NodeValidityTest, ChildrenOfAReleasedFatherHangFromNothing) {
  COM_INSTANCE fatherRef;
  NODE* father = NewNode(0, &fatherRef);
  COM_INSTANCE childRef;
  NODE* child = NewNode(0, &childRef);
  ASSERT_TRUE(father->AttachChild(childRef, false));
  father->SetLocalMatrix(Translation(3, 0, 0));
  ExpectMatrixNear(child->GetGlobalMatrix(), Translation(3, 0, 0));
  father->ReleaseReferences();
  EXPECT_EQ(child->GetFatherNode(), nullptr);
  EXPECT_EQ(child->LoadedFather(), nullptr);
  child->SetLocalMatrix(Translation(0, 2, 0));
  ExpectMatrixNear(child->GetGlobalMatrix(), Translation(0, 2, 0));
}

// A cache that read some nodes and marked them (WatchPlacement) may keep
// what it read while the watched epoch stays: over many random steps on a
// small forest (the watched nodes deep in it, fathers above them moved,
// relinked, cleared; entities set; nodes let go and new ones made), every
// time the epoch has stayed, each watched node reads as the cache read it.
// Steps on nodes that never were watched nor above a node that was leave
// the epoch as it is.
TEST_F(NodeValidityTest, AWatchedNodeReadsAsItWasReadWhileTheWatchedEpochStays) {
  constexpr int kNodes = 14;
  constexpr int kWatched = 4;
  // Held here only: a node whose reference is let go is destroyed.
  const auto make = [] { return COM_INSTANCE(NODE::GetClassDescriptor()->CreateInstance()); };
  std::vector<COM_INSTANCE> refs(kNodes);
  for (COM_INSTANCE& ref : refs) ref = make();
  const auto at = [&refs](int i) { return NODE::From(refs[static_cast<size_t>(i)]); };
  const COM_INSTANCE entities[2] = {New(ZONE::GetClassDescriptor()), New(ZONE::GetClassDescriptor())};
  uint32_t seed = 777u;
  auto draw = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  auto same = [](const MATRIX& a, const MATRIX& b) { return std::memcmp(a.m, b.m, sizeof(a.m)) == 0; };
  // Nodes 0 to 3 are read by the cache, under 4 and 5, themselves under 6
  // and 7; the rest make a tree of their own.
  for (int i = 0; i < kWatched; ++i) ASSERT_TRUE(at(4 + i / 2)->AttachChild(refs[static_cast<size_t>(i)], false));
  ASSERT_TRUE(at(6)->AttachChild(refs[4], false));
  ASSERT_TRUE(at(7)->AttachChild(refs[5], false));
  for (int i = 9; i < kNodes; ++i) ASSERT_TRUE(at(8 + (i - 9) / 2)->AttachChild(refs[static_cast<size_t>(i)], false));

  std::vector<MATRIX> read(kWatched);
  std::vector<ENTITY_ABC*> readEntities(kWatched);
  uint64_t readAt = 0;
  auto readAll = [&] {
    for (int i = 0; i < kWatched; ++i) {
      read[static_cast<size_t>(i)] = at(i)->GetGlobalMatrix();
      readEntities[static_cast<size_t>(i)] = at(i)->GetEntity();
      at(i)->WatchPlacement();
    }
    readAt = NODE::GetWatchedPlacementEpoch();
  };
  // Whether a node ever was watched, or above a node that ever was (the
  // marks stay: a father that once held a watched node is still heard).
  std::vector<bool> concerned(kNodes, false);
  auto noteConcerned = [&] {
    for (int i = 0; i < kWatched; ++i) concerned[static_cast<size_t>(i)] = true;
    for (int i = 0; i < kNodes; ++i) {
      if (!concerned[static_cast<size_t>(i)]) continue;
      for (NODE* node = at(i)->GetFatherNode(); node != nullptr; node = node->GetFatherNode())
        for (int n = 0; n < kNodes; ++n)
          if (at(n) == node) concerned[static_cast<size_t>(n)] = true;
    }
  };
  readAll();
  noteConcerned();
  int kept = 0, unrelatedSteps = 0;
  for (int step = 0; step < 6000 && !HasFailure(); ++step) {
    const int n = static_cast<int>(draw(kNodes));
    NODE* node = at(n);
    const bool unrelated = !concerned[static_cast<size_t>(n)];
    const uint64_t before = NODE::GetWatchedPlacementEpoch();
    // A clearing upward reaches the fathers, which may be watched.
    bool upward = false;
    const uint32_t kind = draw(11);
    switch (kind) {
      case 0:
      case 1:
        at(static_cast<int>(draw(kNodes)))->AttachChild(refs[static_cast<size_t>(n)], false);
        break;
      case 2:
        node->DetachFromFather();
        break;
      case 3:
        node->SetLocalMatrix(Translation(static_cast<float>(draw(9)), 1.0f, -static_cast<float>(draw(7))));
        break;
      case 4:
        node->SetFlag(NODE::FLAG_GLOBAL_VALID, draw(2) == 0);
        break;
      case 5:
        node->SetFlagsRecursive(NODE::FLAG_GLOBAL_VALID, draw(3) == 0 ? NODE::FLAG_GLOBAL_VALID : 0);
        break;
      case 6:
        upward = true;
        node->SetFlagsUpward(NODE::FLAG_GLOBAL_VALID, 0);
        break;
      case 7:
        node->SetGlobalPosition(VECTOR(static_cast<float>(draw(5)), 0.0f, static_cast<float>(draw(5))), false);
        break;
      case 8:
        node->SetEntityReference(draw(3) == 0 ? COM_INSTANCE() : entities[draw(2)]);
        break;
      case 9:
        node->GetGlobalMatrix();
        break;
      default:
        // A node that hangs from nothing and holds nothing goes (its last
        // reference let go) and a new one takes its place.
        if (draw(2) != 0 || node->GetFatherNode() != nullptr || node->GetChildCount() != 0) break;
        refs[static_cast<size_t>(n)] = make();
        concerned[static_cast<size_t>(n)] = false;
        break;
    }
    if (unrelated && !upward) {
      ++unrelatedSteps;
      EXPECT_EQ(NODE::GetWatchedPlacementEpoch(), before)
          << "an unrelated step moved the epoch at step " << step << ", kind " << kind << ", node " << n;
    }
    noteConcerned();
    if (draw(3) != 0) continue;
    if (NODE::GetWatchedPlacementEpoch() == readAt) {
      ++kept;
      for (int i = 0; i < kWatched; ++i) {
        EXPECT_TRUE(same(at(i)->GetGlobalMatrix(), read[static_cast<size_t>(i)])) << "node " << i << " step " << step;
        EXPECT_EQ(at(i)->GetEntity(), readEntities[static_cast<size_t>(i)]) << "node " << i << " step " << step;
      }
    }
    readAll();
  }
  // The cache was kept often enough for the test to show something.
  EXPECT_GT(kept, 200);
  EXPECT_GT(unrelatedSteps, 100);
}

}  // namespace
}  // namespace VYN::TEST
