// The script-entity base: a new entity's state, node binding and private
// clones, the zone test box, "SENT_CHK" and "MK_INFO" as tables of chunks,
// entering and leaving a world (directly and through the world), zone
// triggering, behaviours and the behaviour-update list walked while its
// entities change it, handing the state over to another instance, and the
// stored image through a databank.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Area/Area.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/ScriptEntity/BehaviourUpdateList.h"
#include "GameLayer/Sources/ScriptEntity/EntityMotionLink.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityBehaviorAbc.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/Sound/ScriptSound.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/EntityMotionFakes.h"

namespace VYN::TEST {
namespace {

using SINT::SCRIPT_ENTITY_ABC;
using SINT::SCRIPT_ENTITY_BEHAVIOR_ABC;
using SINT::WORLD;

// The descriptor, the image layout and the databank records in this file use this same class id.
// They have to agree, since the round-trip test finds its layout and its loaded entity by it.
constexpr int32_t kEntityClass = 9477;

// A concrete script entity that records its notifications.
class PLACED_ENTITY : public SCRIPT_ENTITY_ABC {
 public:
  using SCRIPT_ENTITY_ABC::SCRIPT_ENTITY_ABC;
  // The four overrides append one word each to a single list, so a test can compare which
  // notifications came and also their order, such as "attached" before "enter".
  void OnNodeAttached() override { calls.push_back("attached"); }
  void OnNodeDetached() override { calls.push_back("detached"); }
  void OnEnterWorld() override { calls.push_back("enter"); }
  void OnLeaveWorld() override { calls.push_back("leave"); }
  std::vector<std::string> calls;
};

// The construct lambda captures nothing, so it reaches the descriptor through this pointer. It has
// to be set before an entity is created and must not outlive the descriptor the fixture owns.
KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* s_entityDescriptor = nullptr;

void InitPlacedEntityClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  // The callbacks never allocate or free storage: the first builds an entity in place at the
  // address it is given, with the handle passed as the argument, and the second runs the
  // destructor and leaves the storage alone.
  descriptor->SetConstructDestruct(
      [](void* self, void*, void* arguments) -> int32_t {
        new (self) PLACED_ENTITY(s_entityDescriptor, static_cast<COM_HANDLE*>(arguments));
        return 0;
      },
      [](void* self, void*, void*) -> int32_t {
        // A void pointer carries no type, so it is first taken for the COMMUNICATOR base and from
        // there cast down to the entity. ReadEntityChunk passes its instances by the same
        // convention.
        static_cast<PLACED_ENTITY*>(static_cast<KCOM::COMMUNICATOR*>(self))->~PLACED_ENTITY();
        return 0;
      });
}

// The behaviour-list walks: who was visited, and the entities the steps
// act on.
struct WALK_STATE {
  // Entities in the order their behaviours ran. In the test that frees its entity, an entry may
  // point to a destroyed object, so entries are compared by address and not followed.
  std::vector<SCRIPT_ENTITY_ABC*> visits;
  // RecordKind stores the plain kind here, while UnloadEntity and FreeEntity store kind plus
  // update count. For those two, kind 2 in its first update gives 2 + 1 = 3.
  std::vector<int32_t> kinds;
  SCRIPT_ENTITY_ABC* a = nullptr;
  SCRIPT_ENTITY_ABC* b = nullptr;
  SCRIPT_ENTITY_ABC* late = nullptr;
  COM_INSTANCE lastReference;  // the only one, for a step that lets it go
};
// The steps are plain function pointers and can't capture a test's locals, so they share this one
// object. It lives as long as the program, which is why SetUp puts a fresh WALK_STATE into it for
// each test.
WALK_STATE& Walk() {
  static WALK_STATE state;
  return state;
}
// GetBehaviour makes the behaviour on the first request for a kind, so this helper can raise the
// entity's behaviour count. It gives null when there is no such behaviour or it is not a fake one;
// the callers here use the result unchecked, so they must ask for a kind that the installed link
// supplies.
FAKE_ENTITY_BEHAVIOUR* Behaviour(SCRIPT_ENTITY_ABC& entity, int32_t kind) {
  return dynamic_cast<FAKE_ENTITY_BEHAVIOUR*>(entity.GetBehaviour(kind));
}
void Visit(FAKE_ENTITY_BEHAVIOUR&, SCRIPT_ENTITY_ABC* e) { Walk().visits.push_back(e); }
// The visit is recorded before the switch-off. When this was the entity's last enabled behaviour,
// the entity drops out of the update list in the middle of the walk.
void DisableSelf(FAKE_ENTITY_BEHAVIOUR& self, SCRIPT_ENTITY_ABC* e) {
  Visit(self, e);
  self.SetEnabled(false, e);
}
// Run from c, this takes b out before the walk has reached it, so b must not be visited at all.
void DisableB(FAKE_ENTITY_BEHAVIOUR& self, SCRIPT_ENTITY_ABC* e) {
  Visit(self, e);
  Behaviour(*Walk().b, 1)->SetEnabled(false, Walk().b);
}
// Three changes in one step: the running entity leaves, a is taken out through the list function
// instead of through its behaviour, and a new entity joins while the walk is under way.
void LeaveTakeAAndAddLate(FAKE_ENTITY_BEHAVIOUR& self, SCRIPT_ENTITY_ABC* e) {
  DisableSelf(self, e);
  SINT::RemoveFromBehaviourUpdateList(Walk().a, false);
  Behaviour(*Walk().late, 1)->SetEnabled(true, Walk().late);
}
// The list becomes empty while the walk still stands on one of its entries, so the walk must not
// go on to the entities that were still waiting.
void EmptyTheList(FAKE_ENTITY_BEHAVIOUR& self, SCRIPT_ENTITY_ABC* e) {
  Visit(self, e);
  SINT::ClearBehaviourUpdateList();
}
// Unloads the entity whose behaviour runs.
void UnloadEntity(FAKE_ENTITY_BEHAVIOUR& self, SCRIPT_ENTITY_ABC* e) {
  // The visit has to be recorded first, so that it is noted whatever the unloading does to the
  // entity.
  Visit(self, e);
  e->Unload();
  // Still whole: its kind and count are read after the unloading.
  Walk().kinds.push_back(self.GetKind() + self.updates);
}
// Lets go of the last reference to the entity whose behaviour runs.
void FreeEntity(FAKE_ENTITY_BEHAVIOUR& self, SCRIPT_ENTITY_ABC* e) {
  Visit(self, e);
  // When this was the last reference, the entity is destroyed here and e points to nothing valid.
  // The next line therefore reads from self alone, which the walk has to keep alive until it ends.
  Walk().lastReference.Clear();
  Walk().kinds.push_back(self.GetKind() + self.updates);
}
// Records the kind; the third disables the second before its turn.
void RecordKind(FAKE_ENTITY_BEHAVIOUR& self, SCRIPT_ENTITY_ABC* e) {
  // With kinds 1, 2 and 3 enabled and run from last to first, kind 3 records itself and switches 2
  // off, then 1 records itself: the list reads 3, 1.
  Walk().kinds.push_back(self.GetKind());
  if (self.GetKind() == 3) Behaviour(*e, 2)->SetEnabled(false, e);
}

// Chunk bytes as the data holds them.
class CHUNK_BYTES {
 public:
  // The stream is put into write mode before the first value goes in. Each method returns the
  // object itself, so a chunk can be written as one chain in the order its fields are stored.
  CHUNK_BYTES() { m_out.SetWriteMode(true); }
  // Booleans of a chunk go in as raw bytes, which lets a case store a value such as 2 that is
  // neither 0 nor 1. The readers of the different versions don't treat such a byte alike.
  CHUNK_BYTES& Byte(uint8_t value) {
    m_out.PutUChar(value);
    return *this;
  }
  CHUNK_BYTES& Int(int32_t value) {
    m_out.PutInt(value);
    return *this;
  }
  CHUNK_BYTES& Float(float value) {
    m_out.PutFloat(value);
    return *this;
  }
  CHUNK_BYTES& Matrix(const MATRIX& m) {
    m.Write(m_out);
    return *this;
  }
  // A matrix pair: a local matrix, then the global one at (x, y, z).
  CHUNK_BYTES& Pair(float x, float y, float z) {
    // Just the second matrix carries the position; the local one stays the identity. A node found
    // at x = 5 after Pair(5, 0, 0) was therefore placed by the global matrix.
    MATRIX global = MATRIX::IDENTITY;
    global.SetTranslation(VECTOR(x, y, z));
    return Matrix(MATRIX::IDENTITY).Matrix(global);
  }
  std::vector<uint8_t> Bytes() {
    const uint8_t* data = m_out.GetBuffer();
    // The bytes are copied out because the buffer belongs to the stream, and the stream of a
    // chained temporary is gone at the end of the expression.
    return std::vector<uint8_t>(data, data + m_out.GetSize());
  }

 private:
  KCORE::MEM_STREAM m_out{64};
};

// Turns a vector into a list of floats, so that a failed comparison prints the three values. The
// comparison is exact but takes 0.0 and -0.0 as equal; the box test that needs more compares bits
// instead.
std::vector<float> Xyz(const VECTOR& v) { return {v.x, v.y, v.z}; }

// The bytes come in by value, so the stream works on a buffer of its own that lives until the
// reader returns. Any tag other than "MK_INFO" is handled as "SENT_CHK".
void ReadEntityChunk(SCRIPT_ENTITY_ABC& entity, const char* tag, int32_t version, std::vector<uint8_t> bytes) {
  // An empty vector may give any pointer from data(), so an empty chunk is passed plainly as null
  // with a length of 0.
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  // The readers take a void pointer, so the cast to the COMMUNICATOR base must be made here, while
  // the type is still known; after the conversion to void no adjustment of the address is
  // possible.
  void* instance = static_cast<KCOM::COMMUNICATOR*>(&entity);
  if (std::string(tag) == "MK_INFO") {
    if (version == 1) SCRIPT_ENTITY_ABC::ReadMotionKitInfo1(&stream, instance);
    if (version == 2) SCRIPT_ENTITY_ABC::ReadMotionKitInfo2(&stream, instance);
    return;
  }
  switch (version) {
    case 1: SCRIPT_ENTITY_ABC::ReadEntityChunk1(&stream, instance); break;
    case 2: SCRIPT_ENTITY_ABC::ReadEntityChunk2(&stream, instance); break;
    case 3: SCRIPT_ENTITY_ABC::ReadEntityChunk3(&stream, instance); break;
    case 4: SCRIPT_ENTITY_ABC::ReadEntityChunk4(&stream, instance); break;
    case 5: SCRIPT_ENTITY_ABC::ReadEntityChunk5(&stream, instance); break;
    case 6: SCRIPT_ENTITY_ABC::ReadEntityChunk6(&stream, instance); break;
    // Versions other than 1 to 6 end up here, so a mistyped version number in a case would be read
    // as version 7 and not be reported.
    default: SCRIPT_ENTITY_ABC::ReadEntityChunk7(&stream, instance); break;
  }
}

class ScriptEntityTest : public DATABANK_TEST {
 protected:
  // The order matters: class descriptors come before the entity's own, which names the
  // script-entity descriptor as its parent, and the static pointer is set before anything can
  // construct an entity.
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitAllClassDescriptorsOnce();
    m_entityDescriptor = std::make_unique<KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR>(
        VYN_STRING("PLACED_ENTITY"), kEntityClass, nullptr, static_cast<int32_t>(sizeof(PLACED_ENTITY)),
        &InitPlacedEntityClass, VYN_STRING(), SCRIPT_ENTITY_ABC::GetClassDescriptor());
    s_entityDescriptor = m_entityDescriptor.get();
    m_entityDescriptor->Init();
    // The layout is filled from the base class alone, as PLACED_ENTITY adds nothing to the stored
    // image. It is registered by address, so the member must stay in place until TearDown
    // unregisters it.
    SCRIPT_ENTITY_ABC::BuildImageLayout(m_layout);
    KCORE::IMAGE_LAYOUT::Register(&m_layout, KCORE::IMAGE_FAMILY_CLASS);
    SINT::InstallScriptEntityHooks();
    m_motion = std::make_unique<INSTALLED_MOTION_LINK>();
    Walk() = WALK_STATE();
  }
  void TearDown() override {
    // Cleaning up runs from the users to what they use: the update list first, then the references
    // to the objects, then the motion link and the hooks, and the descriptor after its handles
    // have been dropped.
    SINT::ClearBehaviourUpdateList();
    m_objects.clear();
    m_motion.reset();
    SINT::UninstallScriptEntityHooks();
    UnloadEverything();
    DropHandles(m_entityDescriptor.get());
    DropHandles(FAKE_ENTITY_BEHAVIOUR::GetClassDescriptor());
    // The registry was given the address of a fixture member, so the entry has to go before the
    // fixture is destroyed.
    KCORE::IMAGE_LAYOUT::Unregister(&m_layout);
    s_entityDescriptor = nullptr;
    m_entityDescriptor.reset();
    DATABANK_TEST::TearDown();
  }

  // The returned pointer is plain; the copy pushed into m_objects is what keeps the entity alive
  // until TearDown. A test that needs to control the lifetime asks for a reference as well and
  // takes the fixture's copy out.
  PLACED_ENTITY* NewEntity(COM_INSTANCE* reference = nullptr) {
    COM_INSTANCE entity;
    // EXPECT is used and not ASSERT because ASSERT returns from the function without a value,
    // which GoogleTest allows only in functions returning void.
    EXPECT_TRUE(entity.CreateNewFromDescriptor(m_entityDescriptor.get(), VYN_STRING("")));
    m_objects.push_back(entity);
    if (reference != nullptr) *reference = entity;
    return dynamic_cast<PLACED_ENTITY*>(entity.GetCommunicator(0));
  }
  // An entity with a run-time node at (x, y, z).
  PLACED_ENTITY* PlacedEntity(float x = 0.0f, float y = 0.0f, float z = 0.0f, COM_INSTANCE* reference = nullptr) {
    PLACED_ENTITY* entity = NewEntity(reference);
    // The node has to exist before the position is set. Without one, the position call warns and
    // places nothing.
    entity->CreateNode();
    entity->SetGlobalPositionXYZ(x, y, z);
    return entity;
  }
  WORLD* NewWorld(COM_INSTANCE* reference = nullptr) {
    COM_INSTANCE world;
    EXPECT_TRUE(world.CreateNewFromDescriptor(WORLD::GetClassDescriptor(), VYN_STRING("")));
    m_objects.push_back(world);
    if (reference != nullptr) *reference = world;
    return WORLD::From(world);
  }
  COM_INSTANCE NewNode() {
    COM_INSTANCE node;
    EXPECT_TRUE(node.CreateNewFromDescriptor(M3D::NODE::GetClassDescriptor(), VYN_STRING("")));
    m_objects.push_back(node);
    return node;
  }
  // Counts captured lines and not occurrences, so a line that holds the text twice counts once. An
  // empty text would match each captured line.
  int32_t WarningsNaming(const std::string& text) const {
    int32_t n = 0;
    for (const std::string& line : m_failures.Texts())
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }

  std::unique_ptr<KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR> m_entityDescriptor;
  KCORE::IMAGE_LAYOUT m_layout{kEntityClass, SCRIPT_ENTITY_ABC::IMAGE_SIZE, "PLACED_ENTITY"};
  std::unique_ptr<INSTALLED_MOTION_LINK> m_motion;
  // Holds one reference to each object the helpers make. The helpers push at the end, so right
  // after NewEntity the last element is that entity.
  std::vector<COM_INSTANCE> m_objects;
};

TEST_F(ScriptEntityTest, ANewEntityHoldsTheInitialStateAndBindsOnlyPositiveNodeIds) {
  PLACED_ENTITY* entity = NewEntity();
  ASSERT_NE(entity, nullptr);
  // 0x18 is bits 3 and 4. Tests further down build on this start value, either as a number or as
  // INITIAL_FLAGS.
  EXPECT_EQ(entity->GetFlags(), 0x18u);
  EXPECT_TRUE(entity->IsAvailable());
  EXPECT_FALSE(entity->IsInWorld());
  EXPECT_EQ(entity->GetNodeObjectId(), -1);
  EXPECT_EQ(entity->GetZoneGroup(), 1);
  EXPECT_EQ(entity->GetLowerCameraHeight(), 100.0f);
  EXPECT_EQ(entity->GetUpperCameraHeight(), 180.0f);
  EXPECT_TRUE(entity->IsScriptEntity());
  // A true answer does not mean that a node is bound: it is true here while the node id is still
  // -1.
  EXPECT_TRUE(entity->HasNode());
  EXPECT_EQ(entity->GetScriptEntityKind(), SINT::SEK_OTHER);

  // Ids of 0 and below are never bound (a run-time node stays held by its
  // reference); a stored id is.
  m_database->AddObject(M3D::NODE::CLASS_ID, 17, std::vector<uint8_t>(16, 0));
  for (int32_t id : {0, -5}) {
    entity->SetNodeObjectId(id);
    EXPECT_TRUE(entity->GetNodeHandle().IsNull()) << id;
    EXPECT_EQ(entity->GetNode(), nullptr) << id;
  }
  // The database got its entry for node 17 beforehand, so this positive id has an object to
  // resolve to.
  entity->SetNodeObjectId(17);
  const COM_INSTANCE& bound = entity->GetNodeHandle();
  // This must be an ASSERT, as the next line follows the handle and would crash on a null one.
  ASSERT_FALSE(bound.IsNull());
  EXPECT_EQ(bound.GetHandle()->GetComId(), COM_ID(M3D::NODE::CLASS_ID, 17));
}

TEST_F(ScriptEntityTest, TheZoneTestBoxSurroundsThePositionByTen) {
  PLACED_ENTITY* entity = PlacedEntity(1.0f, 2.0f, 3.0f);
  KCORE::AABB box;
  entity->GetZoneTestBox(box);
  // The margin of 10 is applied on each axis and on both sides: x = 1 gives 1 - 10 = -9 and 1 + 10
  // = 11.
  EXPECT_EQ(Xyz(box.GetMinimum()), (std::vector<float>{-9.0f, -8.0f, -7.0f}));
  EXPECT_EQ(Xyz(box.GetMaximum()), (std::vector<float>{11.0f, 12.0f, 13.0f}));
}

// The box is made again at every move, however small, and is the box of
// the position where the entity stands, to the bit.
TEST_F(ScriptEntityTest, TheZoneTestBoxFollowsEveryMove) {
  PLACED_ENTITY* entity = PlacedEntity(1.0f, 2.0f, 3.0f);
  // The steps cover a repeated position, a change on one axis, and 0.0 against -0.0, which compare
  // equal but differ in their bits. They also cover -1e-30, which is lost beside a margin of 10.
  // Near 5e8 neighbouring floats lie 32 apart, so adding 10 rounds back to the same value, while
  // the step of 64 does move the position.
  const VECTOR steps[] = {{1.0f, 2.0f, 3.0f},  {1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.5f},      {0.0f, 2.0f, 3.5f},
                          {-0.0f, 2.0f, 3.5f}, {0.1f, 2.0f, 3.5f}, {0.1f, -1e-30f, 3.5f},   {0.1f, 2.0f, 3.5f},
                          {1.0f, 2.0f, 3.0f},  {5e8f, 2.0f, 3.0f}, {5e8f + 64.0f, 2.0f, 3.0f}};
  // Compares the raw words because float equality would let -0.0 pass for 0.0. Centre and size are
  // included along with the corners, so a box with a stale derived value is caught too.
  auto bits = [](const KCORE::AABB& box) {
    std::vector<uint32_t> out;
    for (const VECTOR* v : {&box.GetMinimum(), &box.GetMaximum(), &box.GetCenter(), &box.GetSizeVector()})
      for (float f : {v->x, v->y, v->z}) {
        uint32_t word;
        std::memcpy(&word, &f, sizeof word);
        out.push_back(word);
      }
    return out;
  };
  for (const VECTOR& step : steps) {
    entity->SetGlobalPositionXYZ(step.x, step.y, step.z);
    KCORE::AABB expected;
    // The box is emptied first so that the one added point decides both corners before the margin
    // is applied.
    expected.SetEmpty();
    // The expected box starts from the position the entity reports and not from the step, so any
    // rounding made in placing the node is the same on both sides.
    expected.AddPoint(entity->GetGlobalPosition());
    expected.Inflate(SINT::SCRIPT_ENTITY_ABC::ZONE_TEST_MARGIN);
    KCORE::AABB box;
    entity->GetZoneTestBox(box);
    EXPECT_EQ(bits(box), bits(expected)) << step.x << " " << step.y << " " << step.z;
  }
}

TEST_F(ScriptEntityTest, PositionsWithoutANodeWarnAndAnswerZero) {
  PLACED_ENTITY* entity = NewEntity();
  entity->SetGlobalPositionXYZ(1.0f, 2.0f, 3.0f);
  EXPECT_EQ(Xyz(entity->GetGlobalPosition()), (std::vector<float>{0.0f, 0.0f, 0.0f}));
  // One warning comes from setting the position and one from asking for it. Both are warnings and
  // not failures, as the next line checks.
  EXPECT_EQ(WarningsNaming("has no node"), 2);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(ScriptEntityTest, APrivateNodeIsClonedOnTheFirstActivationOnly) {
  PLACED_ENTITY* entity = PlacedEntity(4.0f, 0.0f, 0.0f);
  // GetNodeHandle gives a reference to the entity's own member, so a copy is taken here. A plain
  // reference would show the clone after the activation, and the comparison would be with itself.
  const COM_INSTANCE original = entity->GetNodeHandle();
  entity->SetFlag(SINT::SEF_PRIVATE_NODE, true);
  // Setting the flag clones nothing yet; the template appears with the activation.
  EXPECT_FALSE(entity->HasTemplateNode());
  entity->ActivateNode();
  const COM_INSTANCE clone = entity->GetNodeHandle();
  ASSERT_FALSE(clone.IsNull());
  EXPECT_NE(clone.GetHandle(), original.GetHandle());
  EXPECT_TRUE(entity->HasTemplateNode());
  // The template id goes on naming the node that was cloned, while the entity's own node id now
  // names the clone.
  EXPECT_EQ(entity->GetTemplateNodeId(), original.GetHandle()->GetComId());
  EXPECT_EQ(entity->GetNodeObjectId(), clone.GetHandle()->GetObjectId());
  EXPECT_EQ(entity->GetGlobalPosition().x, 4.0f);
  EXPECT_TRUE(entity->GetNode()->HasFlag(SCRIPT_ENTITY_ABC::NODE_KEEP_CHILDREN));
  EXPECT_TRUE(entity->GetNode()->HasFlag(SCRIPT_ENTITY_ABC::NODE_FOLLOWS_ZONES));
  // The entity already has its template, so a second activation must keep the same node; a clone
  // of the clone would show up as another handle.
  entity->ActivateNode();
  EXPECT_EQ(entity->GetNodeHandle().GetHandle(), clone.GetHandle());
}

TEST_F(ScriptEntityTest, EntityChunksApplyOnlyWhenReadWhole) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  MATRIX bad = MATRIX::IDENTITY;
  bad.m[3][1] = nan;
  // In the "v6 private node set" row the bytes read 1 for present, 1 for private, 1 for matrices,
  // then the pair at x = 9 and a 0 for not timed. Flags go from 0 to 0x4 and the node moves to 9.
  // Rows that start with 0x2 can tell a flag that was cleared from one that was never touched.
  const struct CASE {
    const char* name;
    int32_t version;
    std::vector<uint8_t> bytes;
    // Without a node the matrices have nothing to place, so that row expects a warning and
    // unchanged flags.
    bool withNode;
    uint32_t flagsBefore;     // set before reading
    uint32_t flagsAfter;      // the flags read back (of 0x2 | 0x4)
    float x;                  // the node's x afterwards (when it has one)
    int32_t refused;          // warnings naming the tag
    int32_t reexport;         // "Must be reexported" warnings
    uint8_t mask;
  } cases[] = {
      {"v1 pair, timed", 1, CHUNK_BYTES().Pair(5, 0, 0).Byte(1).Bytes(), true, 0, 0x2, 5, 0, 0, 0},
      {"v1 a boolean of 2 is false", 1, CHUNK_BYTES().Pair(5, 0, 0).Byte(2).Bytes(), true, 0x2, 0, 5, 0, 0, 0},
      {"v1 with no node", 1, CHUNK_BYTES().Pair(5, 0, 0).Byte(1).Bytes(), false, 0, 0, 0, 1, 0, 0},
      {"v1 cut short", 1, CHUNK_BYTES().Pair(5, 0, 0).Bytes(), true, 0x2, 0x2, 0, 1, 0, 0},
      {"v1 not finite", 1, CHUNK_BYTES().Matrix(MATRIX::IDENTITY).Matrix(bad).Byte(1).Bytes(), true, 0, 0, 0, 1, 0, 0},
      {"v2 matrices, no entity", 2, CHUNK_BYTES().Byte(0).Byte(1).Pair(6, 0, 0).Byte(1).Bytes(), true, 0, 0x2, 6, 0,
       0, 0},
      {"v2 an entity of no engine class", 2,
       CHUNK_BYTES().Byte(1).Int(SINT::SCRIPT_SOUND::CLASS_ID).Int(3).Byte(0).Byte(1).Bytes(), true, 0, 0, 0, 1, 0, 0},
      {"v3 empty", 3, {}, true, 0x2, 0x2, 0, 0, 1, 0},
      {"v4 empty", 4, {}, true, 0x2, 0x2, 0, 0, 1, 0},
      {"v4 absent", 4, CHUNK_BYTES().Byte(0).Byte(1).Bytes(), true, 0x2, 0x2, 0, 0, 0, 0},
      {"v4 any non-zero byte is present", 4, CHUNK_BYTES().Byte(2).Byte(0).Byte(1).Pair(7, 0, 0).Byte(0).Bytes(),
       true, 0x2, 0, 7, 0, 0, 0},
      {"v5 a byte of 2 is absent", 5, CHUNK_BYTES().Byte(2).Byte(0).Byte(1).Pair(7, 0, 0).Byte(1).Bytes(), true, 0,
       0, 0, 0, 0, 0},
      {"v5 present", 5, CHUNK_BYTES().Byte(1).Byte(0).Byte(1).Pair(8, 0, 0).Byte(1).Bytes(), true, 0, 0x2, 8, 0, 0,
       0},
      {"v6 private node set", 6, CHUNK_BYTES().Byte(1).Byte(1).Byte(1).Pair(9, 0, 0).Byte(0).Bytes(), true, 0, 0x4, 9,
       0, 0, 0},
      {"v6 keeps a private node", 6, CHUNK_BYTES().Byte(1).Byte(0).Byte(1).Pair(9, 0, 0).Byte(0).Bytes(), true, 0x4,
       0x4, 9, 0, 0, 0},
      {"v7 mask", 7, CHUNK_BYTES().Byte(1).Byte(0).Byte(1).Pair(3, 0, 0).Byte(1).Byte(0x05).Bytes(), true, 0, 0x2, 3,
       0, 0, 0x05},
      {"v7 without its mask", 7, CHUNK_BYTES().Byte(1).Byte(0).Byte(1).Pair(3, 0, 0).Byte(1).Bytes(), true, 0, 0, 0, 1,
       0, 0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one recorder, so it is emptied for each row; otherwise warnings of an earlier
    // row would be counted again.
    m_failures.Clear();
    PLACED_ENTITY* entity = c.withNode ? PlacedEntity() : NewEntity();
    entity->SetFlags(SCRIPT_ENTITY_ABC::INITIAL_FLAGS | c.flagsBefore);
    // A refused chunk must change nothing, even where its first part was good. "v1 cut short"
    // holds both matrices and lacks just the last byte, yet x stays 0 and the flag stays 0x2.
    ReadEntityChunk(*entity, "SENT_CHK", c.version, c.bytes);
    EXPECT_EQ(entity->GetFlags() & 0x6u, c.flagsAfter);
    // The reader may touch the bits 0x2 and 0x4 alone; the rest must still be the initial flags.
    EXPECT_EQ(entity->GetFlags() & ~0x6u, SCRIPT_ENTITY_ABC::INITIAL_FLAGS);
    // A fresh node stands at x = 0, so a 0 in the table means that the chunk did not move it.
    if (c.withNode) EXPECT_EQ(entity->GetNode()->GetGlobalPosition().x, c.x);
    EXPECT_EQ(WarningsNaming("SENT_CHK version " + std::to_string(c.version)), c.refused);
    EXPECT_EQ(WarningsNaming("Must be reexported"), c.reexport);
    EXPECT_EQ(entity->GetExclusionMask(), c.mask);
    EXPECT_EQ(m_failures.Failures(), 0);
  }
}

TEST_F(ScriptEntityTest, AVersionSevenMaskExcludesItsPlatforms) {
  PLACED_ENTITY* entity = PlacedEntity();
  ReadEntityChunk(*entity, "SENT_CHK", 7, CHUNK_BYTES().Byte(1).Byte(0).Byte(1).Pair(0, 0, 0).Byte(0).Byte(5).Bytes());
  // The mask 5 is binary 101: bit 0 and bit 2 are set, which excludes platforms 0 and 2 and leaves
  // platform 1 in.
  EXPECT_TRUE(entity->IsExcludedOnPlatform(0));
  EXPECT_FALSE(entity->IsExcludedOnPlatform(1));
  EXPECT_TRUE(entity->IsExcludedOnPlatform(2));
}

TEST_F(ScriptEntityTest, NodeIdsAndEngineEntitiesOfTheChunk) {
  // Versions 3 and 4 name a node of class 2002 after an unused word;
  // versions 5 to 7 give its class too.
  m_database->AddObject(M3D::NODE::CLASS_ID, 21, std::vector<uint8_t>(16, 0));
  PLACED_ENTITY* entity = NewEntity();
  // No matrices are stored here, so the two words follow: 99 is skipped and 21 becomes the node
  // id. The closing 1 sets the timed flag.
  ReadEntityChunk(*entity, "SENT_CHK", 3, CHUNK_BYTES().Byte(0).Byte(0).Int(99).Int(21).Byte(1).Bytes());
  EXPECT_EQ(entity->GetNodeObjectId(), 21);
  ASSERT_FALSE(entity->GetNodeHandle().IsNull());
  EXPECT_EQ(entity->GetNodeHandle().GetHandle()->GetComId(), COM_ID(M3D::NODE::CLASS_ID, 21));
  EXPECT_TRUE(entity->HasFlag(SINT::SEF_SCRIPT_TIMED_ANIM));

  // An engine entity: a run-time node carries it and the entity gets its
  // private clone, the template naming the first node.
  COM_INSTANCE camera;
  ASSERT_TRUE(camera.CreateNewFromDescriptor(M3D::CAMERA::GetClassDescriptor(), VYN_STRING("")));
  m_objects.push_back(camera);
  PLACED_ENTITY* carrier = NewEntity();
  // The bytes say that an entity is present, give its class and object id, then a 1 for matrices,
  // the pair at (2, 3, 4) and a 0 for not timed. The carrier starts without a node, so the one it
  // ends up with was made by the reader.
  ReadEntityChunk(*carrier, "SENT_CHK", 2,
                  CHUNK_BYTES()
                      .Byte(1)
                      .Int(camera.GetHandle()->GetClassId())
                      .Int(camera.GetHandle()->GetObjectId())
                      .Byte(1)
                      .Pair(2, 3, 4)
                      .Byte(0)
                      .Bytes());
  ASSERT_NE(carrier->GetNode(), nullptr);
  EXPECT_TRUE(carrier->HasTemplateNode());
  EXPECT_EQ(carrier->GetEntityHandle().GetHandle(), camera.GetHandle());
  EXPECT_EQ(Xyz(carrier->GetGlobalPosition()), (std::vector<float>{2.0f, 3.0f, 4.0f}));
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(ScriptEntityTest, MotionKitInfoChunks) {
  // Where a chunk has no data or is refused, the table expects the empty id, and where it brings
  // no heights, the initial 100 and 180. "v2 without heights" holds a complete data id but lacks
  // the two floats, so the id must not be taken either.
  const struct CASE {
    const char* name;
    int32_t version;
    std::vector<uint8_t> bytes;
    COM_ID data;
    float lower, upper;
    int32_t refused;
  } cases[] = {
      {"v1 with data", 1, CHUNK_BYTES().Byte(1).Int(4120).Int(8).Bytes(), COM_ID(4120, 8), 100, 180, 0},
      {"v1 a byte of 2 has none", 1, CHUNK_BYTES().Byte(2).Bytes(), COM_ID(), 100, 180, 0},
      {"v1 cut short", 1, CHUNK_BYTES().Byte(1).Int(4120).Bytes(), COM_ID(), 100, 180, 1},
      {"v2 heights", 2, CHUNK_BYTES().Byte(0).Float(50).Float(160).Bytes(), COM_ID(), 50, 160, 0},
      {"v2 both", 2, CHUNK_BYTES().Byte(1).Int(4120).Int(9).Float(1).Float(2).Bytes(), COM_ID(4120, 9), 1, 2, 0},
      {"v2 without heights", 2, CHUNK_BYTES().Byte(1).Int(4120).Int(9).Bytes(), COM_ID(), 100, 180, 1},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    m_failures.Clear();
    PLACED_ENTITY* entity = NewEntity();
    ReadEntityChunk(*entity, "MK_INFO", c.version, c.bytes);
    EXPECT_EQ(entity->GetMotionKitDataId(), c.data);
    // The entity counts as having motion kit data exactly when its id differs from the default
    // one.
    EXPECT_EQ(entity->HasMotionKitData(), !(c.data == COM_ID()));
    EXPECT_EQ(entity->GetLowerCameraHeight(), c.lower);
    EXPECT_EQ(entity->GetUpperCameraHeight(), c.upper);
    EXPECT_EQ(WarningsNaming("MK_INFO version " + std::to_string(c.version)), c.refused);
  }
}

TEST_F(ScriptEntityTest, AddingTwiceAttachesOnceAndRemovingOutsideAWorldDoesNothing) {
  COM_INSTANCE worldReference;
  WORLD* world = NewWorld(&worldReference);
  PLACED_ENTITY* entity = PlacedEntity();
  // The entity has not entered a world yet, so this removal must send no notification.
  entity->OnRemovedFromWorld();
  EXPECT_TRUE(entity->calls.empty());
  // The entity finds its world through this id, so it has to be set before the entity is told that
  // it was added.
  entity->SetWorldId(worldReference.GetHandle()->GetComId());
  entity->OnAddedToWorld();
  entity->OnAddedToWorld();
  EXPECT_TRUE(entity->IsInWorld());
  M3D::NODE* root = M3D::NODE::From(world->GetRootNode());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetChildCount(), 1);
  EXPECT_EQ(entity->GetNode()->GetFatherNode(), root);
  EXPECT_TRUE(entity->GetNode()->HasFlag(SCRIPT_ENTITY_ABC::NODE_REZONE_AT_UPDATE));
  // The node is attached before the entity hears that it entered. Leaving keeps the same sequence,
  // first "detached" and then "leave", and the second call of each pair adds nothing.
  EXPECT_EQ(entity->calls, (std::vector<std::string>{"attached", "enter"}));
  entity->OnRemovedFromWorld();
  entity->OnRemovedFromWorld();
  EXPECT_FALSE(entity->IsInWorld());
  EXPECT_EQ(root->GetChildCount(), 0);
  EXPECT_EQ(entity->calls, (std::vector<std::string>{"attached", "enter", "detached", "leave"}));
}

TEST_F(ScriptEntityTest, AParentNodeTakesTheEntityInsteadOfTheRoot) {
  COM_INSTANCE worldReference;
  WORLD* world = NewWorld(&worldReference);
  const COM_INSTANCE parent = NewNode();
  PLACED_ENTITY* entity = PlacedEntity();
  // The parent has to be known before the entity is added, because that is when the choice between
  // it and the world's root is made.
  entity->SetParentNode(parent);
  entity->SetWorldId(worldReference.GetHandle()->GetComId());
  entity->OnAddedToWorld();
  EXPECT_EQ(entity->GetNode()->GetFatherNode(), M3D::NODE::From(parent));
  // Under a parent, the entity's node gets neither of the two zone flags, whereas a node placed
  // under the root is marked for rezoning.
  EXPECT_FALSE(entity->GetNode()->HasFlag(SCRIPT_ENTITY_ABC::NODE_FOLLOWS_ZONES));
  EXPECT_FALSE(entity->GetNode()->HasFlag(SCRIPT_ENTITY_ABC::NODE_REZONE_AT_UPDATE));
  EXPECT_EQ(M3D::NODE::From(world->GetRootNode())->GetChildCount(), 0);
}

TEST_F(ScriptEntityTest, AddingWithNeitherWorldNorAreaWarnsAndLeavesTheEntityOut) {
  PLACED_ENTITY* entity = PlacedEntity();
  // Neither a world id nor an area id was set, so no world can be found. One warning is given, and
  // the entity stays out without a notification.
  entity->OnAddedToWorld();
  EXPECT_FALSE(entity->IsInWorld());
  EXPECT_EQ(entity->GetNode()->GetFatherNode(), nullptr);
  EXPECT_TRUE(entity->calls.empty());
  EXPECT_EQ(m_failures.Warnings(), 1);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(ScriptEntityTest, AnEntityOfAnInactiveAreaIsInItsWorldWithoutItsNode) {
  COM_INSTANCE worldReference;
  WORLD* world = NewWorld(&worldReference);
  COM_INSTANCE areaReference;
  ASSERT_TRUE(areaReference.CreateNewFromDescriptor(SINT::AREA::GetClassDescriptor(), VYN_STRING("")));
  m_objects.push_back(areaReference);
  SINT::AREA* area = SINT::AREA::From(areaReference);
  ASSERT_NE(area, nullptr);
  // The area gets its world pointer by hand and is not activated, which is the state this test
  // needs: a known world but no place for the node yet.
  area->SetWorldPointer(world);
  PLACED_ENTITY* entity = PlacedEntity();
  entity->SetAreaId(areaReference.GetHandle()->GetComId());
  EXPECT_EQ(entity->GetServingWorld(), world) << "the area's world";
  // The entity has no world id of its own, so it can be registered only through the area's world.
  entity->SetZoneTriggeringFlag(true);
  EXPECT_EQ(world->GetTriggeringEntityCount(), 1);
  entity->SetZoneTriggeringFlag(false);
  entity->OnAddedToWorld();
  EXPECT_TRUE(entity->IsInWorld());
  EXPECT_EQ(entity->GetNode()->GetFatherNode(), nullptr);
  // "enter" comes without "attached", so code that reacts to entering can't take it for granted
  // that the node hangs in the world.
  EXPECT_EQ(entity->calls, (std::vector<std::string>{"enter"}));
  // The area's pointer to the world is taken back before teardown releases both, so it can't be
  // left pointing to a destroyed world.
  area->SetWorldPointer(nullptr);
}

TEST_F(ScriptEntityTest, TheWorldPlacesAndRemovesARealEntity) {
  COM_INSTANCE entityReference;
  WORLD* world = NewWorld();
  PLACED_ENTITY* entity = PlacedEntity(0.0f, 0.0f, 0.0f, &entityReference);
  // The flag is set while the entity has no world, so there is nowhere to register yet; the count
  // of 1 appears once the world has taken the entity.
  entity->SetZoneTriggeringFlag(true);
  world->AddEntity(entityReference);
  EXPECT_TRUE(entity->IsInWorld());
  EXPECT_EQ(entity->GetWorld(), world);
  EXPECT_EQ(world->GetTriggeringEntityCount(), 1);
  EXPECT_EQ(entity->GetNode()->GetFatherNode(), M3D::NODE::From(world->GetRootNode()));
  world->RemoveEntity(entityReference);
  EXPECT_FALSE(entity->IsInWorld());
  // Removal through the world also clears the entity's link to it, besides taking it out of the
  // triggering list and detaching its node.
  EXPECT_FALSE(entity->HasWorld());
  EXPECT_EQ(world->GetTriggeringEntityCount(), 0);
  EXPECT_EQ(entity->GetNode()->GetFatherNode(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(ScriptEntityTest, ZoneTriggeringFollowsTheFlag) {
  COM_INSTANCE worldReference;
  WORLD* world = NewWorld(&worldReference);
  PLACED_ENTITY* entity = PlacedEntity();
  entity->SetWorldId(worldReference.GetHandle()->GetComId());
  // A known world id is enough to register; the entity has not been added to the world at this
  // point.
  entity->SetTriggersZones(true);
  EXPECT_TRUE(entity->HasFlag(SINT::SEF_TRIGGERS_ZONES));
  EXPECT_EQ(world->GetTriggeringEntityCount(), 1);
  entity->SetTriggersZones(false);
  // 0x58 is bits 3, 4 and 6. Switching the triggering off clears the three together, so the 0x18 a
  // new entity starts with is gone afterwards as well.
  EXPECT_EQ(entity->GetFlags() & 0x58u, 0u);
  EXPECT_EQ(world->GetTriggeringEntityCount(), 0);
  // Leaving the world unregisters but keeps the bit.
  entity->SetTriggersZones(true);
  entity->OnAddedToWorld();
  entity->OnRemovedFromWorld();
  EXPECT_TRUE(entity->HasFlag(SINT::SEF_TRIGGERS_ZONES));
  EXPECT_EQ(world->GetTriggeringEntityCount(), 0);
}

TEST_F(ScriptEntityTest, OneBehaviourPerKindAndTheListFollowsTheEnabledOnes) {
  PLACED_ENTITY* entity = NewEntity();
  SCRIPT_ENTITY_BEHAVIOR_ABC* goTo = entity->GetBehaviour(3);
  ASSERT_NE(goTo, nullptr);
  EXPECT_EQ(entity->GetBehaviour(3), goTo);
  EXPECT_EQ(entity->GetBehaviourCount(), 1);
  // An unsupported kind gives null and leaves no empty entry behind, as the unchanged count shows.
  EXPECT_EQ(entity->GetBehaviour(5), nullptr);
  EXPECT_EQ(entity->GetBehaviourCount(), 1);
  // A mere question, yet it makes the turn-to behaviour, which is why the count rises from 1 to 2.
  EXPECT_FALSE(entity->IsTurningTo());
  EXPECT_EQ(entity->GetBehaviourCount(), 2);

  SCRIPT_ENTITY_BEHAVIOR_ABC* speed = entity->GetBehaviour(1);
  goTo->SetEnabled(true, entity);
  speed->SetEnabled(true, entity);
  // The list holds entities and not behaviours, so two enabled behaviours of one entity make one
  // entry. The entry goes when the last of them is switched off.
  EXPECT_EQ(SINT::GetBehaviourUpdateListCount(), 1);
  goTo->SetEnabled(false, entity);
  EXPECT_TRUE(SINT::IsInBehaviourUpdateList(entity));
  speed->SetEnabled(false, entity);
  EXPECT_FALSE(SINT::IsInBehaviourUpdateList(entity));

  // Without a human motion kit the turn-to behaviour stays off.
  entity->TurnToEntity(COM_INSTANCE());
  EXPECT_FALSE(entity->IsTurningTo());
  EXPECT_EQ(Xyz(entity->GetComputedVelocity()), (std::vector<float>{0.0f, 0.0f, 0.0f}));

  // Unloading takes the entity out whatever its behaviours.
  speed->SetEnabled(true, entity);
  entity->Unload();
  EXPECT_FALSE(SINT::IsInBehaviourUpdateList(entity));
  EXPECT_EQ(entity->GetBehaviourCount(), 0);
}

TEST_F(ScriptEntityTest, TheWalkSurvivesEntitiesLeavingAndJoiningIt) {
  // List order a, b, c; the walk goes c, b, a.
  PLACED_ENTITY* a = NewEntity();
  PLACED_ENTITY* b = NewEntity();
  PLACED_ENTITY* c = NewEntity();
  PLACED_ENTITY* late = NewEntity();
  Walk().a = a;
  Walk().b = b;
  Walk().late = late;
  using STEP = void (*)(FAKE_ENTITY_BEHAVIOUR&, SCRIPT_ENTITY_ABC*);
  // In the third case c runs, leaves, takes a out and adds late; the walk then goes on to b and
  // ends. The visits are c, b: a is gone, and late, which joined during the walk, has to wait for
  // the next one. Afterwards b and late are listed.
  const struct CASE {
    const char* name;
    STEP b, c;
    std::vector<SCRIPT_ENTITY_ABC*> visits;
    std::vector<SCRIPT_ENTITY_ABC*> listed;
  } cases[] = {
      {"b disables itself", &DisableSelf, &Visit, {c, b, a}, {a, c}},
      {"c removes b", &Visit, &DisableB, {c, a}, {a, c}},
      {"c leaves, takes a out and adds late", &Visit, &LeaveTakeAAndAddLate, {c, b}, {b, late}},
      {"b empties the list", &EmptyTheList, &Visit, {c, b}, {}},
  };
  for (const CASE& k : cases) {
    SCOPED_TRACE(k.name);
    SINT::ClearBehaviourUpdateList();
    // Entities join the list in the order they are enabled, and the expected visits depend on this
    // order.
    for (PLACED_ENTITY* e : {a, b, c}) Behaviour(*e, 1)->SetEnabled(true, e);
    // The third case leaves late enabled, so it is switched off before each case.
    Behaviour(*late, 1)->SetEnabled(false, late);
    Behaviour(*a, 1)->onUpdate = &Visit;
    Behaviour(*b, 1)->onUpdate = k.b;
    Behaviour(*c, 1)->onUpdate = k.c;
    Behaviour(*late, 1)->onUpdate = &Visit;
    // Just the visits are cleared; resetting the whole WALK_STATE would lose the pointers a, b and
    // late that the steps need.
    Walk().visits.clear();
    SINT::ENTITY_BEHAVIOUR_UPDATES::Get()->UpdateEntityBehaviours();
    EXPECT_EQ(Walk().visits, k.visits);
    std::vector<SCRIPT_ENTITY_ABC*> listed;
    // Collects in the fixed order a, b, c, late, so this checks membership and not the list's own
    // order. The count below catches an entry that belongs to none of the four.
    for (PLACED_ENTITY* e : {a, b, c, late})
      if (SINT::IsInBehaviourUpdateList(e)) listed.push_back(e);
    EXPECT_EQ(listed, k.listed);
    EXPECT_EQ(SINT::GetBehaviourUpdateListCount(), static_cast<int32_t>(k.listed.size()));
  }
}

TEST_F(ScriptEntityTest, AnEntitysBehavioursRunLastToFirstWhileEnabled) {
  PLACED_ENTITY* entity = NewEntity();
  for (int32_t kind : {1, 2, 3}) {
    FAKE_ENTITY_BEHAVIOUR* behaviour = Behaviour(*entity, kind);
    behaviour->onUpdate = &RecordKind;
    behaviour->SetEnabled(true, entity);
  }
  SINT::UpdateEntityBehaviours();
  // The behaviours were made in the order 1, 2, 3 and run in reverse. Kind 2 is missing because it
  // was switched off during the same walk, before its turn.
  EXPECT_EQ(Walk().kinds, (std::vector<int32_t>{3, 1}));
}

// A behaviour whose update unloads its entity, or lets go of the entity's
// last reference so that it is destroyed, finishes that update whole; the
// walk runs nothing more of that entity and lets its behaviours go when it
// ends.
TEST_F(ScriptEntityTest, ABehaviourThatUnloadsOrFreesItsEntityFinishesItsUpdate) {
  using STEP = void (*)(FAKE_ENTITY_BEHAVIOUR&, SCRIPT_ENTITY_ABC*);
  const struct CASE {
    const char* name;
    STEP step;
    bool destroyed;
  } cases[] = {
      {"it unloads the entity", &UnloadEntity, false},
      {"it lets go of the entity's last reference", &FreeEntity, true},
  };
  for (const CASE& k : cases) {
    SCOPED_TRACE(k.name);
    Walk() = WALK_STATE();
    PLACED_ENTITY* entity = NewEntity(&Walk().lastReference);
    // Takes away the fixture's copy, so Walk().lastReference really is the last one. With the copy
    // left in place, clearing that reference would destroy nothing.
    if (k.destroyed) m_objects.pop_back();
    Behaviour(*entity, 1)->onUpdate = &Visit;
    Behaviour(*entity, 1)->SetEnabled(true, entity);
    // Kind 2 is made after kind 1 and so runs first; kind 1 is then the one that must not run
    // after the entity was unloaded or freed.
    Behaviour(*entity, 2)->onUpdate = k.step;
    Behaviour(*entity, 2)->SetEnabled(true, entity);
    // Both counts are taken with the two behaviours and the entity in existence, so the
    // differences after the walk show exactly what it let go.
    const int32_t behaviours = FAKE_ENTITY_BEHAVIOUR::GetClassDescriptor()->GetHandleCount();
    const int32_t entities = m_entityDescriptor->GetHandleCount();
    SINT::UpdateEntityBehaviours();
    EXPECT_EQ(Walk().visits, (std::vector<SCRIPT_ENTITY_ABC*>{entity})) << "the first is not visited after";
    EXPECT_EQ(Walk().kinds, (std::vector<int32_t>{3}));
    // In the second case the entity is already destroyed. Its pointer serves here as a value to
    // look up, and the call on the entity further down is kept to the case where it still exists.
    EXPECT_FALSE(SINT::IsInBehaviourUpdateList(entity));
    EXPECT_EQ(FAKE_ENTITY_BEHAVIOUR::GetClassDescriptor()->GetHandleCount(), behaviours - 2)
        << "both let go after the walk";
    EXPECT_EQ(m_entityDescriptor->GetHandleCount(), entities - (k.destroyed ? 1 : 0));
    if (!k.destroyed) EXPECT_EQ(entity->GetBehaviourCount(), 0);
    Walk().lastReference.Clear();
  }
}

TEST_F(ScriptEntityTest, CopyToHandsTheStateAndTheRegistrationsOver) {
  COM_INSTANCE worldReference;
  WORLD* world = NewWorld(&worldReference);
  PLACED_ENTITY* source = PlacedEntity(1.0f, 0.0f, 0.0f);
  PLACED_ENTITY* target = NewEntity();
  source->SetWorldId(worldReference.GetHandle()->GetComId());
  source->SetTriggersZones(true);
  source->SetZoneGroup(4);
  source->SetMovieIdentity(COM_ID(-1, 3));
  Behaviour(*source, 1)->SetEnabled(true, source);
  source->CopyTo(*target);
  // The target shares the source's node instead of getting a clone of it.
  EXPECT_EQ(target->GetNodeHandle().GetHandle(), source->GetNodeHandle().GetHandle());
  EXPECT_EQ(target->GetZoneGroup(), 4);
  EXPECT_EQ(target->GetMovieIdentity(), COM_ID(-1, 3));
  EXPECT_EQ(target->GetBehaviourCount(), 1);
  // The enabled behaviour goes over with the state, so the list entry has to change owner; two
  // entries would update the same work twice.
  EXPECT_FALSE(SINT::IsInBehaviourUpdateList(source));
  EXPECT_TRUE(SINT::IsInBehaviourUpdateList(target));
  // The world's triggering list now names the target (one entry).
  EXPECT_EQ(world->GetTriggeringEntityCount(), 1);
}

TEST_F(ScriptEntityTest, CopyFromTakesPlacementTimingAndItsOwnAnimation) {
  // A run-time node: its global matrix is written into the own node.
  PLACED_ENTITY* source = PlacedEntity(3.0f, 1.0f, 0.0f);
  source->SetFlag(SINT::SEF_SCRIPT_TIMED_ANIM, true);
  COM_INSTANCE animation;
  ASSERT_TRUE(animation.CreateNewFromDescriptor(SINT::ANIM::GetClassDescriptor(), VYN_STRING("")));
  m_objects.push_back(animation);
  auto* played = dynamic_cast<SINT::ANIM*>(animation.GetCommunicator(0));
  ASSERT_NE(played, nullptr);
  played->SetRepeatCount(4);
  played->SetSpeed(2.0f);
  source->SetScriptAnimation(animation);
  PLACED_ENTITY* copy = PlacedEntity();
  // The handle is noted before the copy, so the test can tell that the own node was moved and not
  // exchanged for the source's.
  const COM_HANDLE* ownNode = copy->GetNodeHandle().GetHandle();
  copy->CopyFrom(source);
  EXPECT_EQ(copy->GetNodeHandle().GetHandle(), ownNode);
  EXPECT_EQ(Xyz(copy->GetGlobalPosition()), (std::vector<float>{3.0f, 1.0f, 0.0f}));
  EXPECT_TRUE(copy->HasFlag(SINT::SEF_SCRIPT_TIMED_ANIM));
  ASSERT_FALSE(copy->GetScriptAnimation().IsNull());
  // The copy plays an animation object of its own with the same repeat count and speed, so
  // changing one does not change the other.
  EXPECT_NE(copy->GetScriptAnimation().GetHandle(), animation.GetHandle());
  auto* own = dynamic_cast<SINT::ANIM*>(copy->GetScriptAnimation().GetCommunicator(0));
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->GetHandle(), copy->GetScriptAnimation().GetHandle()) << "the copy keeps its own handle";
  EXPECT_EQ(own->GetRepeatCount(), 4);
  EXPECT_EQ(own->GetSpeed(), 2.0f);

  // A node that is not a run-time one is shared and follows the zones.
  PLACED_ENTITY* stored = PlacedEntity();
  COM_HANDLE* storedNode = stored->GetNodeHandle().GetHandle();
  // Clearing this flag makes the run-time node pass for a stored one, which sends CopyFrom down
  // the sharing path. The flag is put back at the end, before teardown releases the node.
  storedNode->SetFlag(COM_HANDLE::FLAG_DYNAMIC_OBJECT, false);
  // Switched off first, so that finding it on afterwards shows that CopyFrom set it.
  stored->GetNode()->SetFlag(SCRIPT_ENTITY_ABC::NODE_FOLLOWS_ZONES, false);
  PLACED_ENTITY* sharer = NewEntity();
  sharer->CopyFrom(stored);
  EXPECT_EQ(sharer->GetNodeHandle().GetHandle(), storedNode);
  EXPECT_EQ(sharer->GetNodeObjectId(), storedNode->GetObjectId());
  EXPECT_TRUE(sharer->GetNode()->HasFlag(SCRIPT_ENTITY_ABC::NODE_FOLLOWS_ZONES));
  EXPECT_FALSE(sharer->HasFlag(SINT::SEF_SCRIPT_TIMED_ANIM));
  storedNode->SetFlag(COM_HANDLE::FLAG_DYNAMIC_OBJECT, true);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(ScriptEntityTest, TheStoredImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, kEntityClass);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), 180u);
  constexpr int32_t kEntityId = 31;
  m_database->AddObject(M3D::NODE::CLASS_ID, 44, std::vector<uint8_t>(16, 0));
  DATABANK_WRITER writer;
  {
    // This entity lives on the stack, without a handle, and is gone at the end of the block. The
    // values checked after loading can therefore come from the stored image alone.
    PLACED_ENTITY entity(m_entityDescriptor.get(), nullptr);
    entity.SetNodeReference(COM_INSTANCE(m_database->CreateObjectHandle(M3D::NODE::CLASS_ID, 44, EmptyVynString(),
                                                                        M3D::NODE::GetClassDescriptor())));
    entity.SetAreaId(COM_ID(4000, 5));
    entity.SetWorldId(COM_ID(4017, 6));
    entity.SetFlags(0x18 | SINT::SEF_PRIVATE_NODE);
    entity.SetMotionKitDataId(COM_ID(4120, 7));
    entity.SetZoneGroup(3);
    entity.SetCameraHeights(90.0f, 170.0f);
    entity.SetExclusionMask(0x05);
    entity.SetMovieIdentity(COM_ID(-1, 12));
    const int32_t object = writer.AddObject(kEntityClass, kEntityId, &entity);
    ASSERT_GE(object, 0);
    const std::vector<uint8_t>& image = writer.Image(object);
    // The size is checked before the bytes are read at fixed offsets, as a shorter image would be
    // read past its end.
    ASSERT_GE(image.size(), 180u);
    int32_t word = 0;
    // The word is copied out bytewise, which needs no particular alignment of the offset in the
    // image.
    std::memcpy(&word, &image[SCRIPT_ENTITY_ABC::NODE_OBJECT_ID_OFFSET], 4);
    EXPECT_EQ(word, 44);
    std::memcpy(&word, &image[SCRIPT_ENTITY_ABC::ZONE_GROUP_OFFSET], 4);
    EXPECT_EQ(word, 3);
    EXPECT_EQ(image[SCRIPT_ENTITY_ABC::EXCLUSION_MASK_OFFSET], 0x05);
    // The node reference is given up before the entity's destructor runs at the end of the block.
    entity.SetNodeReference(COM_INSTANCE());
  }
  m_database->AddObject(kEntityClass, kEntityId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  // FindHandle takes the object id first and then the class, the reverse of COM_ID and AddObject.
  // Both are integers, so the compiler won't notice a swap.
  COM_HANDLE* handle = FindHandle(kEntityId, kEntityClass);
  ASSERT_NE(handle, nullptr);
  auto* entity = dynamic_cast<PLACED_ENTITY*>(handle->GetInstance());
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(entity->GetNodeObjectId(), 44);
  // The image holds the node as a number; loading must have bound it again, so the handle is
  // checked as well as the id.
  ASSERT_FALSE(entity->GetNodeHandle().IsNull());
  EXPECT_EQ(entity->GetNodeHandle().GetHandle()->GetObjectId(), 44);
  EXPECT_EQ(entity->GetAreaId(), COM_ID(4000, 5));
  EXPECT_EQ(entity->GetWorldId(), COM_ID(4017, 6));
  EXPECT_EQ(entity->GetFlags(), 0x18u | SINT::SEF_PRIVATE_NODE);
  EXPECT_EQ(entity->GetMotionKitDataId(), COM_ID(4120, 7));
  EXPECT_EQ(entity->GetZoneGroup(), 3);
  EXPECT_EQ(entity->GetLowerCameraHeight(), 90.0f);
  EXPECT_EQ(entity->GetUpperCameraHeight(), 170.0f);
  EXPECT_EQ(entity->GetExclusionMask(), 0x05);
  EXPECT_EQ(entity->GetMovieIdentity(), COM_ID(-1, 12));
  EXPECT_EQ(entity->GetBehaviourCount(), 0);
}

}  // namespace
}  // namespace VYN::TEST
