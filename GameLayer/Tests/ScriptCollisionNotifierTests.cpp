// The script collision notifier: the collision manager's contacts reach the
// script methods of a class derived from it (a test class standing in for
// a script class), a collision is reported to both sides, wall contacts
// count their run and mark the node, a point contact places nothing on a
// plain node, methods 19 to 22 attach to and detach from a character's
// collision entity and leave every other object alone,
// a notifier that goes is taken out of every entity that held it, and the
// stored image goes through a databank. Real nodes, zone and manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "3DEngine/Sources/Collision/CollisionEntity.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Collision/ScriptCollisionNotifier.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Cylinder.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "TestKit/Sources/BodyEntityFake.h"

namespace VYN::TEST {
namespace {

using M3D::COLLISION_ENTITY;
using M3D::COLLISION_MANAGER;
using M3D::NODE;
using SINT::SCRIPT_COLLISION_NOTIFIER;

// Class id given to the test class in SetUp. It differs from SCRIPT_COLLISION_NOTIFIER's own
// CLASS_ID, so the derived class and the engine's class keep separate descriptors.
constexpr int32_t kScriptNotifierClass = 6450;

// What the stand-in script class's methods 16 to 18 received.
std::vector<std::string>& Calls() {
  // One log for the whole process, built on first use. The script bodies are plain functions with
  // no access to the fixture, so they write here, and SetUp empties it because it outlives each
  // test.
  static std::vector<std::string> calls;
  return calls;
}

// Turns an argument word back into a handle and gives its object id. A null handle gives 0, so an
// empty reference can be logged without being dereferenced.
int32_t NodeId(uint32_t word) {
  COM_HANDLE* handle = P32<COM_HANDLE>::FromRaw(word).Get();
  return handle != nullptr ? handle->GetObjectId() : 0;
}

// Method 16 records the notifier it ran on too.
int32_t ScriptEntityCollision(void* self, void*, void* arguments) {
  KSERV::ARGUMENT_READER in(arguments);
  // Arguments come off the block in order, so the first node is read in a statement of its own.
  // Two reads inside one chain of + would have no guaranteed order and could swap the ids.
  const int32_t a = NodeId(in.Word());
  // For a method call, self points to a COM_INSTANCE that refers to the notifier, not to the
  // notifier itself. The construct and destruct functions below get the object's own memory
  // instead.
  const int32_t notifier = static_cast<COM_INSTANCE*>(self)->GetHandle()->GetObjectId();
  Calls().push_back("16 " + std::to_string(a) + " " + std::to_string(NodeId(in.Word())) + " on " +
                    std::to_string(notifier));
  return 0;
}
// What method 17 does besides, when set (as a script's body may).
std::function<void()>& PointContactAction() {
  // Empty unless a test sets it. It survives the test that set it, so that test must reset it
  // before its captured locals go out of scope.
  static std::function<void()> action;
  return action;
}
int32_t ScriptPointContact(void*, void*, void* arguments) {
  KSERV::ARGUMENT_READER in(arguments);
  Calls().push_back("17 " + std::to_string(NodeId(in.Word())));
  // Runs after the call is logged, so the node's id is already read if the action deletes the
  // entity. The check is needed because calling an empty std::function throws.
  if (PointContactAction()) PointContactAction()();
  return 0;
}
int32_t ScriptGeometryContact(void*, void*, void* arguments) {
  KSERV::ARGUMENT_READER in(arguments);
  // The node word comes before the run count in the block, hence the separate statement ahead of
  // the read of the count.
  const int32_t node = NodeId(in.Word());
  Calls().push_back("18 " + std::to_string(node) + " " + std::to_string(in.Int()));
  return 0;
}

// Set once by SetUp and kept for the process. The construct function captures nothing, so it finds
// the descriptor through this pointer, which must be set before the first object is made.
KCOM::COMMUNICATOR_DESCRIPTOR* s_scriptNotifiers = nullptr;

void InitScriptNotifierClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(
      [](void* self, void*, void* arguments) -> int32_t {
        // Builds the object in memory the caller supplies. That memory is sized by the
        // sizeof(SCRIPT_COLLISION_NOTIFIER) passed to the descriptor in SetUp, so a derived type
        // with more fields would need that size changed too.
        new (self) SCRIPT_COLLISION_NOTIFIER(s_scriptNotifiers, static_cast<COM_HANDLE*>(arguments));
        return 0;
      },
      [](void* self, void*, void*) -> int32_t {
        // Runs the destructor without freeing memory, the counterpart of placement new. The
        // pointer is taken as a COMMUNICATOR first, so that the cast down to the notifier can
        // adjust for the base's position.
        static_cast<SCRIPT_COLLISION_NOTIFIER*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SCRIPT_COLLISION_NOTIFIER();
        return 0;
      });
  // As a script class gives the events their bodies.
  descriptor->OverrideMethod(16, &ScriptEntityCollision);
  descriptor->OverrideMethod(17, &ScriptPointContact);
  descriptor->OverrideMethod(18, &ScriptGeometryContact);
}

// Gives each test a zone and an empty call log, while the class descriptors are set up once per
// process. Objects made through Held live until TearDown, which lets tests work with bare notifier
// and entity pointers.
class ScriptCollisionNotifierTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    // The static initialiser runs for the first test alone, and later tests reuse the descriptors.
    // The engine's classes come first because the test class names the notifier's descriptor as
    // its parent.
    static const bool initialised = [] {
      InitAllClassDescriptors();
      s_scriptNotifiers = new KCOM::COMMUNICATOR_DESCRIPTOR(
          VYN_STRING("TEST_NOTIFIER"), kScriptNotifierClass, nullptr,
          static_cast<int32_t>(sizeof(SCRIPT_COLLISION_NOTIFIER)), &InitScriptNotifierClass, VYN_STRING(""),
          SCRIPT_COLLISION_NOTIFIER::GetClassDescriptor());
      s_scriptNotifiers->Init();
      BODY_ENTITY_FAKE::GetClassDescriptor();
      return true;
    }();
    (void)initialised;
    Calls().clear();
    m_manager = COLLISION_MANAGER::Instance();
    m_zone = NewNode();
    NODE* zone = NODE::From(m_zone);
    COM_INSTANCE zoneEntity = Held(M3D::ZONE::GetClassDescriptor());
    // The box reaches 5000 from the origin both ways on each axis, so the bodies the tests place
    // at x = 0 and x = 30 lie well inside.
    dynamic_cast<M3D::ZONE*>(zoneEntity.GetCommunicator(0))->SetBox(KCORE::AABB(-5000, -5000, -5000, 5000, 5000, 5000));
    zone->SetEntityReference(zoneEntity);
  }
  void TearDown() override {
    m_entities.clear();
    // The manager goes while m_held still keeps the nodes alive, because its collision entities
    // refer to those nodes. Clearing m_held first would drop the fixture's references too early.
    COLLISION_MANAGER::DestroyInstance();
    m_held.clear();
    DATABANK_TEST::TearDown();
  }

  // Makes an object and keeps a second reference to it in m_held. That is why
  // Notifier(NewScriptNotifier()) yields a usable pointer although the returned reference is a
  // temporary. The function returns a value, so it checks with EXPECT; ASSERT needs a void
  // function.
  COM_INSTANCE Held(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    m_held.push_back(reference);
    return reference;
  }
  COM_INSTANCE NewNode() { return Held(NODE::GetClassDescriptor()); }
  // A node in the zone at (x, 0, z) carrying a body of radius 20, listed
  // with the manager.
  COM_INSTANCE NewBody(float x, float z) {
    // The node gets its body, parent and position before it is registered, so the manager receives
    // it complete.
    COM_INSTANCE node = NewNode();
    COM_INSTANCE body = Held(BODY_ENTITY_FAKE::GetClassDescriptor());
    // The bodies share the fixture's cylinder by pointer, so changing m_cylinder in a test would
    // change every body made here.
    dynamic_cast<BODY_ENTITY_FAKE*>(body.GetCommunicator(0))->volume = &m_cylinder;
    NODE::From(node)->SetEntityReference(body);
    EXPECT_TRUE(NODE::From(m_zone)->AttachChild(node, false));
    NODE::From(node)->SetGlobalPosition(VECTOR(x, 0, z), false);
    EXPECT_EQ(m_manager->RegisterNode(node), 0);
    return node;
  }
  COM_INSTANCE NewScriptNotifier() { return Held(s_scriptNotifiers); }
  // Gives a bare pointer that keeps nothing alive; the object must be held elsewhere, usually by
  // m_held.
  static SCRIPT_COLLISION_NOTIFIER* Notifier(const COM_INSTANCE& reference) {
    return SCRIPT_COLLISION_NOTIFIER::From(reference);
  }
  static std::string Id(const COM_INSTANCE& node) { return std::to_string(node.GetHandle()->GetObjectId()); }

  COLLISION_MANAGER* m_manager = nullptr;
  COM_INSTANCE m_zone;
  std::vector<COM_INSTANCE> m_held;
  std::vector<std::unique_ptr<COLLISION_ENTITY>> m_entities;
  KCORE::CYLINDER m_cylinder{VECTOR(0, 0, 0), VECTOR(0, 1, 0), 20.0f, 100.0f};
};

TEST_F(ScriptCollisionNotifierTest, ACollisionIsReportedToBothSidesThroughEachOnesNotifier) {
  const COM_INSTANCE first = NewBody(0, 0);
  // The centres are 30 apart and the radii add up to 20 + 20 = 40, so the bodies overlap by 10 and
  // one Update has a collision to report.
  const COM_INSTANCE second = NewBody(30, 0);
  const COM_INSTANCE notifierA = NewScriptNotifier();
  const COM_INSTANCE notifierB = NewScriptNotifier();
  m_manager->SetEntityNotifier(NODE::From(first), Notifier(notifierA));
  m_manager->SetEntityNotifier(NODE::From(second), Notifier(notifierB));
  m_manager->Update();
  std::vector<std::string> collisions;
  // Keeps the entries that start with "16 ", so that other kinds of contact logged by the same
  // Update do not matter.
  for (const std::string& call : Calls())
    if (call.rfind("16 ", 0) == 0) collisions.push_back(call);
  // Which side is reported first is not part of the test, so both lists are sorted as strings
  // before they are compared.
  std::sort(collisions.begin(), collisions.end());
  std::vector<std::string> expected = {"16 " + Id(first) + " " + Id(second) + " on " + Id(notifierA),
                                       "16 " + Id(second) + " " + Id(first) + " on " + Id(notifierB)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(collisions, expected) << "once per side, each through its own entity's notifier";
}

TEST_F(ScriptCollisionNotifierTest, WallRunsCountFromZeroAndMarkTheNodeAPointContactOnAPlainNodePlacesNothing) {
  const COM_INSTANCE node = NewNode();
  SCRIPT_COLLISION_NOTIFIER* notifier = Notifier(NewScriptNotifier());
  COM_INSTANCE reference = node;
  // The run number reaches the script unchanged, and the closing 0 stands for a new run after one
  // that got to 2.
  for (int32_t run : {0, 1, 2, 0}) notifier->OnWallContact(reference, run);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"18 " + Id(node) + " 0", "18 " + Id(node) + " 1",
                                               "18 " + Id(node) + " 2", "18 " + Id(node) + " 0"}));
  EXPECT_TRUE(NODE::From(node)->HasFlag(SCRIPT_COLLISION_NOTIFIER::NODE_GEOMETRY_CONTACT));
  Calls().clear();
  // Taken after the wall contacts, so the value already includes the geometry mark. The floor
  // contact must leave it exactly as it is.
  const uint32_t flags = NODE::From(node)->GetFlags();
  notifier->OnFloorContact(reference, 0, 3.5f);
  EXPECT_EQ(Calls(), std::vector<std::string>{"17 " + Id(node)});
  EXPECT_EQ(NODE::From(node)->GetFlags(), flags);
  EXPECT_EQ(NODE::From(node)->GetChildCount(), 0);
  // An empty node reference is passed on and touches no node.
  COM_INSTANCE none;
  // There is no check on the log here: these two calls pass by returning without dereferencing a
  // missing node. Whatever they log is cleared before the next part.
  notifier->OnWallContact(none, 0);
  notifier->OnFloorContact(none, 0, 0.0f);

  // The engine's own class has no script body: the call is dropped, the
  // node is marked all the same.
  COM_INSTANCE plain = Held(SCRIPT_COLLISION_NOTIFIER::GetClassDescriptor());
  Calls().clear();
  // The mark is still set from the earlier wall contacts. Without this reset the last check would
  // pass even if the plain notifier did nothing.
  NODE::From(node)->SetFlag(SCRIPT_COLLISION_NOTIFIER::NODE_GEOMETRY_CONTACT, false);
  Notifier(plain)->OnWallContact(reference, 0);
  Notifier(plain)->OnEntityContact(reference, reference);
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(NODE::From(node)->HasFlag(SCRIPT_COLLISION_NOTIFIER::NODE_GEOMETRY_CONTACT));
}

// The node a floor contact names is the collision entity's own field: a
// script that deletes the entity (script method 8 of the collision
// manager) frees it, and the notifier then places the auxiliary node
// through its own reference to the node.
TEST_F(ScriptCollisionNotifierTest, APointContactWhoseScriptDeletesTheEntityReadsNothingOfItAfterwards) {
  const COM_INSTANCE body = NewBody(0, 0);
  COLLISION_ENTITY* entity = m_manager->FindEntityOfNode(NODE::From(body));
  ASSERT_NE(entity, nullptr);
  SCRIPT_COLLISION_NOTIFIER* notifier = Notifier(NewScriptNotifier());
  // The action captures the local body by reference, so it is reset right after the one call that
  // needs it.
  PointContactAction() = [&] { m_manager->DeleteEntity(body); };
  // Passes the entity's own reference field, not a copy. Once the action deletes the entity, this
  // argument refers to freed memory, which is the case under test.
  notifier->OnFloorContact(entity->GetNodeReference(), 0, 1.0f);
  PointContactAction() = nullptr;
  // Shows that the deletion really took place; otherwise the test could pass without reaching its
  // case.
  EXPECT_EQ(m_manager->FindEntityOfNode(NODE::From(body)), nullptr);
  EXPECT_EQ(Calls(), std::vector<std::string>{"17 " + Id(body)});
  EXPECT_EQ(NODE::From(body)->GetChildCount(), 0) << "a plain node: nothing placed";
}

TEST_F(ScriptCollisionNotifierTest, MethodsNineteenToTwentyTwoLeaveEveryObjectButACharacterAlone) {
  const COM_INSTANCE body = NewBody(0, 0);
  SCRIPT_COLLISION_NOTIFIER* notifier = Notifier(NewScriptNotifier());
  COLLISION_ENTITY* entity = m_manager->FindEntityOfNode(NODE::From(body));
  ASSERT_NE(entity, nullptr);
  SCRIPT_COLLISION_NOTIFIER* other = Notifier(NewScriptNotifier());
  // The entity starts with a different notifier from the one called. A wrong attach would then
  // show as notifier and a wrong detach as null, so one comparison catches both.
  entity->SetNotifier(other);
  COM_INSTANCE self(notifier);
  for (int32_t method = 19; method <= 22; ++method) {
    SCOPED_TRACE(method);
    // A registered node that is no character, an empty reference and a node without an entity.
    // With four methods that makes twelve calls.
    for (const COM_INSTANCE& object : {body, COM_INSTANCE(), NewNode()}) {
      // An object travels as the 32-bit form of its handle, with 0 for an empty reference, which
      // is the form NodeId reads back.
      const uint32_t word = object.IsNull() ? 0u : P32<COM_HANDLE>(object.GetHandle()).Raw();
      static_cast<KCOM::COMMUNICATOR*>(notifier)->GetDescriptor()->CallMethod(method, &self, nullptr, const_cast<uint32_t*>(&word));
      EXPECT_EQ(entity->GetNotifier(), other);
    }
  }
  EXPECT_EQ(SCRIPT_COLLISION_NOTIFIER::CharacterNodeOf(body), nullptr);
}

TEST_F(ScriptCollisionNotifierTest, ACharactersEntityTakesTheNotifierAndLetsGoOfWhicheverItHolds) {
  COM_INSTANCE character;
  ASSERT_TRUE(character.CreateNewFromDescriptor(SINT::CHARACTER::GetClassDescriptor(), VYN_STRING("")));
  // The character is created outside Held so that a failure ends the test at once, and is
  // therefore added to m_held by hand.
  m_held.push_back(character);
  const COM_INSTANCE node = NewBody(0, 0);
  SINT::CHARACTER::From(character)->BindNode(node, false);
  ASSERT_EQ(SCRIPT_COLLISION_NOTIFIER::CharacterNodeOf(character), NODE::From(node));
  COLLISION_ENTITY* entity = m_manager->FindEntityOfNode(NODE::From(node));
  ASSERT_NE(entity, nullptr);
  SCRIPT_COLLISION_NOTIFIER* first = Notifier(NewScriptNotifier());
  SCRIPT_COLLISION_NOTIFIER* second = Notifier(NewScriptNotifier());
  // Calls a method by number through the descriptor, as a script would, with the character's
  // handle as the single argument word.
  auto call = [&](SCRIPT_COLLISION_NOTIFIER* notifier, int32_t method) {
    COM_INSTANCE self(notifier);
    const uint32_t word = P32<COM_HANDLE>(character.GetHandle()).Raw();
    static_cast<KCOM::COMMUNICATOR*>(notifier)->GetDescriptor()->CallMethod(method, &self, nullptr,
                                                                           const_cast<uint32_t*>(&word));
  };
  call(first, SCRIPT_COLLISION_NOTIFIER::METHOD_ATTACH_TO_CHARACTER);
  EXPECT_EQ(entity->GetNotifier(), first);
  call(second, SCRIPT_COLLISION_NOTIFIER::METHOD_ATTACH_TO_ENTITY);
  EXPECT_EQ(entity->GetNotifier(), second) << "attaching replaces";
  // Called on first while the entity holds second, so the detach cannot depend on which notifier
  // makes the call.
  call(first, SCRIPT_COLLISION_NOTIFIER::METHOD_DETACH_FROM_CHARACTER);
  EXPECT_EQ(entity->GetNotifier(), nullptr) << "detaching removes whichever notifier it holds";
  call(second, SCRIPT_COLLISION_NOTIFIER::METHOD_ATTACH_TO_CHARACTER);
  // Attached through the character method and detached through the entity method: for a character,
  // both pairs act on the same entity.
  call(second, SCRIPT_COLLISION_NOTIFIER::METHOD_DETACH_FROM_ENTITY);
  EXPECT_EQ(entity->GetNotifier(), nullptr);
  // Attached, the character's contacts reach the script.
  call(first, SCRIPT_COLLISION_NOTIFIER::METHOD_ATTACH_TO_CHARACTER);
  entity->SetWallContact(true);
  entity->NotifyWallContact();
  EXPECT_EQ(Calls(), std::vector<std::string>{"18 " + Id(node) + " 0"});
  // Binding an empty reference releases the node from the character before TearDown takes the
  // manager and the nodes apart.
  SINT::CHARACTER::From(character)->BindNode(COM_INSTANCE(), false);
}

TEST_F(ScriptCollisionNotifierTest, ANotifierThatGoesIsTakenOutOfEveryEntityHoldingIt) {
  const COM_INSTANCE listed = NewBody(0, 0);
  COLLISION_ENTITY* entity = m_manager->FindEntityOfNode(NODE::From(listed));
  ASSERT_NE(entity, nullptr);
  // An embedded entity that is not listed (its character left the world).
  COLLISION_ENTITY unlisted(NewNode());
  COLLISION_ENTITY* sub = unlisted.CreateSubEntity(NewNode());
  COM_INSTANCE kept = NewScriptNotifier();
  {
    COM_INSTANCE going = Held(s_scriptNotifiers);
    // Drops the fixture's reference, which Held has just put last. Making another object between
    // these two lines would remove the wrong entry.
    m_held.pop_back();
    entity->SetNotifier(Notifier(going));
    unlisted.SetNotifier(Notifier(going));
    sub->SetNotifier(Notifier(going));
    EXPECT_EQ(entity->GetNotifier(), Notifier(going));
    // Destroys the notifier while three entities still point to it: one listed with the manager,
    // one standing alone and that one's sub-entity.
    going.GetHandle()->DestroyInstance();
  }
  EXPECT_EQ(entity->GetNotifier(), nullptr);
  EXPECT_EQ(unlisted.GetNotifier(), nullptr);
  EXPECT_EQ(sub->GetNotifier(), nullptr);
  // Another notifier is not touched.
  entity->SetNotifier(Notifier(kept));
  // A pass of the manager after the destruction must leave the new notifier in place.
  m_manager->Update();
  EXPECT_EQ(entity->GetNotifier(), Notifier(kept));
}

TEST_F(ScriptCollisionNotifierTest, TheClassAndItsStoredImage) {
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = SCRIPT_COLLISION_NOTIFIER::GetClassDescriptor();
  EXPECT_EQ(descriptor->GetClassId(), SCRIPT_COLLISION_NOTIFIER::CLASS_ID);
  EXPECT_TRUE(descriptor->IsKindOf(M3D::COLLISION_NOTIFIER::CLASS_ID));
  const KCORE::IMAGE_LAYOUT* layout =
      KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_COLLISION_NOTIFIER::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), SCRIPT_COLLISION_NOTIFIER::IMAGE_SIZE);
  constexpr int32_t kNotifierId = 51;
  DATABANK_WRITER writer;
  {
    // The notifier is gone at the end of this block, before Store runs, so the loaded object
    // cannot depend on the live one.
    SCRIPT_COLLISION_NOTIFIER notifier(descriptor, nullptr);
    const int32_t index = writer.AddObject(SCRIPT_COLLISION_NOTIFIER::CLASS_ID, kNotifierId, &notifier);
    ASSERT_GE(index, 0);
    EXPECT_EQ(writer.Image(index).size(), SCRIPT_COLLISION_NOTIFIER::IMAGE_SIZE);
  }
  // The class id and id 51 must match those given to the writer and to FindHandle below.
  m_database->AddObject(SCRIPT_COLLISION_NOTIFIER::CLASS_ID, kNotifierId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* handle = FindHandle(kNotifierId, SCRIPT_COLLISION_NOTIFIER::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  // The cast checks that loading produced a real notifier object, not merely a handle with the
  // right id.
  auto* loaded = dynamic_cast<SCRIPT_COLLISION_NOTIFIER*>(handle->GetInstance());
  ASSERT_NE(loaded, nullptr);
  // A loaded notifier works: it marks the node of a wall contact.
  COM_INSTANCE node = NewNode();
  loaded->OnWallContact(node, 0);
  EXPECT_TRUE(NODE::From(node)->HasFlag(SCRIPT_COLLISION_NOTIFIER::NODE_GEOMETRY_CONTACT));
}

}  // namespace
}  // namespace VYN::TEST
