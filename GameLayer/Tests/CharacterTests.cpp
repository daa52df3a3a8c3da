// CHARACTER in the game core's world, with the sample character's catalog
// (TestKit): the skeleton built on entry from the catalog's skeleton node
// and skin (or a pending skin), the node's matrix kept across a rebuild,
// the resources test, failures that build nothing, world exit and the
// skin's re-application, hand-over to another instance, saved states,
// "CHAR" as a table of chunks, methods as data (and blend-shape frames as
// thirtieths of a second), the world's and the
// viewer's links, and the stored image through a databank.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/Behaviors/EntityBehaviors/EntityBehaviorAbc.h"
#include "3DEngine/Sources/Behavior/Controllers/EntityControllers/BlendShapeController.h"
#include "3DEngine/Sources/Behavior/Controllers/EntityControllers/EntityControllerFactory.h"
#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/Behavior/Skinning/Skin.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/BlendShape/BlendShape.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/SceneGraph/Node/SklNode.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Character/NodeSavedState.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/Shell/ShellViewerLink.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/Catalog/Catalog.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"
#include "TestKit/Sources/CharacterMotionFakes.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/SampleCharacterBuilder.h"

namespace VYN::TEST {
namespace {

using SINT::CHARACTER;
using SINT::WORLD;

// The turn is about the Y axis, so two placements with different headings differ in their rotation
// elements as well as in their translation, and comparing them checks both.
MATRIX PlacedAt(float x, float y, float z, float heading) {
  MATRIX m = MATRIX::IDENTITY;
  m.SetRotation(QUATERNION(VECTOR(0.0f, 1.0f, 0.0f), heading));
  m.SetTranslation(VECTOR(x, y, z));
  return m;
}

// The tolerance is absolute, 1e-5 on each of the 16 elements. It absorbs the rounding of a matrix
// that went through a node or a saved state, yet still tells apart the placements used in these
// tests, which differ by whole units.
bool SameMatrix(const MATRIX& a, const MATRIX& b) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (std::fabs(a.m[r][c] - b.m[r][c]) > 1e-5f) return false;
  return true;
}

// The bytes are counted from the start of the buffer up to the stream's size, so the read or write
// position does not matter, and the copy stays usable after the stream is gone.
std::vector<uint8_t> Bytes(KCORE::MEM_STREAM& stream) {
  return std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
}

// Each test works with raw CHARACTER and WORLD pointers. These stay valid because the helpers put
// a counted reference to the object into m_objects, which is emptied first thing in TearDown. An
// object made without the helpers has to be held by the test itself.
class CharacterTest : public DATABANK_TEST {
 protected:
  // The order matters: the databank support comes first, then the class descriptors that creating
  // objects relies on, then the script entity hooks and the motion link, and last the sample
  // figure, which is itself made of live objects.
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitAllClassDescriptorsOnce();
    SINT::InstallScriptEntityHooks();
    m_motion = std::make_unique<INSTALLED_CHARACTER_MOTION_LINK>();
    std::string why;
    // The figure gets four bones, the number the world entry test expects to find in the skeleton
    // node. When this assertion fails, googletest skips the test body but still runs TearDown.
    ASSERT_TRUE(BuildLiveSampleCharacter(m_figure, 4, &why)) << why;
  }
  void TearDown() override {
    // The characters and worlds go first, while the figures they refer to, the motion link and the
    // hooks are still there. Releasing a figure or removing the hooks earlier would let characters
    // end their lives without what they were built with.
    m_objects.clear();
    ReleaseLiveSampleCharacter(m_figure);
    // Just one test fills the second figure, so for the others this releases a figure that was
    // never built.
    ReleaseLiveSampleCharacter(m_other);
    m_motion.reset();
    SINT::UninstallScriptEntityHooks();
    // The collision manager is a process-wide instance that outlives a single test. Destroying it
    // keeps entities listed by one test from being found by the next; the check covers tests in
    // which none was created.
    if (M3D::COLLISION_MANAGER::GetInstancePointer() != nullptr) M3D::COLLISION_MANAGER::DestroyInstance();
    DATABANK_TEST::TearDown();
  }

  // Creates a character without activating it, so it has no skeleton yet. An empty catalog
  // reference is allowed and gives a character without a catalog. Pass reference when the test
  // needs the object's handle or calls it through its reference.
  CHARACTER* NewCharacter(const COM_INSTANCE& catalog, COM_INSTANCE* reference = nullptr) {
    const COM_INSTANCE character = CHARACTER::Create(catalog);
    m_objects.push_back(character);
    if (reference != nullptr) *reference = character;
    return CHARACTER::From(character);
  }
  // The world is held in m_objects like the characters, so the returned pointer and the one kept
  // in m_world last until TearDown.
  WORLD* NewWorld(COM_INSTANCE* reference = nullptr) {
    COM_INSTANCE world;
    EXPECT_TRUE(world.CreateNewFromDescriptor(WORLD::GetClassDescriptor(), VYN_STRING("")));
    m_objects.push_back(world);
    if (reference != nullptr) *reference = world;
    return WORLD::From(world);
  }
  // A character of the figure's catalog, placed, in a new world.
  CHARACTER* CharacterInWorld(const MATRIX& place, COM_INSTANCE* reference = nullptr) {
    CHARACTER* character = NewCharacter(m_figure.catalog, reference);
    // The placement is written before the entry, so a test that finds it afterwards knows that
    // entering the world and building the skeleton preserved it.
    character->GetNode()->SetGlobalMatrix(place);
    COM_INSTANCE world;
    m_world = NewWorld(&world);
    // OnAddedToWorld takes no argument, so the character can learn which world it enters only from
    // the id set beforehand. Swapping these two calls would have it enter without a world to
    // attach to.
    character->SetWorldId(world.GetHandle()->GetComId());
    character->OnAddedToWorld();
    return character;
  }
  // The texts pile up over the whole test. A test that provokes the same warning more than once
  // therefore takes the count before and after and compares the difference.
  int32_t WarningsNaming(const std::string& text) const {
    int32_t n = 0;
    for (const std::string& line : m_failures.Texts())
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }
  static M3D::SKELETON* SkeletonOf(CHARACTER& character) { return character.GetSkeleton(); }
  // A new object of the class, held until the test ends.
  COM_INSTANCE Held(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    m_objects.push_back(reference);
    return reference;
  }
  // A catalog listing the given objects.
  COM_INSTANCE Catalog(std::initializer_list<COM_INSTANCE> children) {
    COM_INSTANCE catalog;
    EXPECT_TRUE(catalog.CreateNewFromDescriptor(KCOM::GetCatalogDescriptor(), VYN_STRING("")));
    auto* container = dynamic_cast<KCOM::COMMUNICATOR_CONTAINER*>(catalog.GetCommunicator(0));
    // The children are added in the order given, which matters to tests about the first skin or
    // the first node found in a catalog.
    for (const COM_INSTANCE& child : children) container->AddChild(child.GetHandle(), true);
    m_objects.push_back(catalog);
    return catalog;
  }

  // The catalog, skeleton source node, skin and mesh most tests share. Tests compare handles
  // against these members to show that a character took the catalog's own objects.
  LIVE_SAMPLE_CHARACTER m_figure;
  // A second figure whose skin has a handle of its own, so a test can tell it from the skin listed
  // in the first figure's catalog.
  LIVE_SAMPLE_CHARACTER m_other;
  // Stands in for the motion system while a test runs and counts the calls made to it by name,
  // which is how a test sees that colliders were attached once and not twice.
  std::unique_ptr<INSTALLED_CHARACTER_MOTION_LINK> m_motion;
  // The references that keep the test's objects alive. Emptying it in the middle of a test
  // invalidates the raw pointers obtained from the helpers.
  std::vector<COM_INSTANCE> m_objects;
  // Set by CharacterInWorld and null in tests that do not use it; m_objects holds the world
  // itself.
  WORLD* m_world = nullptr;
};

// Creation and building are separate steps: a new character already has its skeleton node, but the
// skeleton itself waits for activation or for entry into a world.
TEST_F(CharacterTest, ANewCharacterHasASkeletonNodeWithoutASkeletonAndTheLoadedCollisionValues) {
  CHARACTER* character = NewCharacter(m_figure.catalog);
  ASSERT_NE(character, nullptr);
  EXPECT_EQ(character->GetScriptEntityKind(), SINT::SEK_CHARACTER);
  EXPECT_TRUE(character->IsCharacter());
  ASSERT_NE(character->GetSkeletonNode(), nullptr);
  EXPECT_TRUE(character->GetNode()->HasFlag(SINT::SCRIPT_ENTITY_ABC::NODE_FOLLOWS_ZONES));
  EXPECT_EQ(character->GetSkeleton(), nullptr);
  EXPECT_FALSE(character->IsSkeletonBuilt());
  EXPECT_TRUE(character->IsDynamicLit());
  // The databank test at the end expects the same mask from an instantiated character, so a change
  // to these values has to agree in both places.
  EXPECT_EQ(character->GetCollisionEntity().GetTestMask(), 5);
  EXPECT_EQ(character->GetCollisionEntity().GetPushRank(), 2);
  EXPECT_EQ(character->GetCollisionEntity().GetGravityFlag(), 0);
  // These are the values a character keeps when nothing sets the offset; the chunk test relies on
  // the z of 8 for version 1 chunks and for refused ones.
  EXPECT_EQ(character->GetVapourOffset().y, -2.0f);
  EXPECT_EQ(character->GetVapourOffset().z, 8.0f);
  EXPECT_EQ(character->GetLinkedObjectHandle().GetHandle(), m_figure.catalog.GetHandle());
}

// One character is followed through entry, a repeated activation and removal. The skeleton pointer
// and the collider count are noted after the entry, so the repeated activation can be shown to
// leave both alone.
TEST_F(CharacterTest, EnteringAWorldBuildsTheSkeletonFromTheCatalogKeepingTheNodesMatrix) {
  const MATRIX place = PlacedAt(3.0f, 0.5f, -4.0f, 0.7f);
  COM_INSTANCE reference;
  CHARACTER* character = CharacterInWorld(place, &reference);
  EXPECT_TRUE(character->IsInWorld());
  ASSERT_TRUE(character->IsSkeletonBuilt());
  M3D::SKELETON* skeleton = SkeletonOf(*character);
  ASSERT_NE(skeleton, nullptr);
  EXPECT_EQ(character->GetSkeletonSource().GetHandle(), m_figure.sourceNode.GetHandle());
  EXPECT_EQ(skeleton->GetSkin().GetHandle(), m_figure.skin.GetHandle()) << "the catalog's first skin";
  // GetSkin gives the skin the skeleton refers to, GetBoundSkin the one actually applied to it.
  // Both are checked, since a reference can be there without the skin being applied.
  EXPECT_NE(skeleton->GetBoundSkin(), nullptr);
  EXPECT_EQ(character->GetSkeletonNode()->GetBoneCount(0), 4);
  EXPECT_TRUE(SameMatrix(character->GetNode()->GetGlobalMatrix(), place));
  // The node hangs directly under the world's root, and the matrix compared just before is the
  // global one, so attaching the node must not have moved it.
  EXPECT_EQ(character->GetNode()->GetFatherNode(), M3D::NODE::From(m_world->GetRootNode()));
  // Resources loaded: the catalog, and the skin and skeleton source each
  // empty or loaded; loading once more is not needed.
  EXPECT_TRUE(character->AreResourcesLoaded());
  // The collision entity is listed, bound to the node.
  M3D::COLLISION_MANAGER* collisions = M3D::COLLISION_MANAGER::GetInstancePointer();
  ASSERT_NE(collisions, nullptr);
  // The lookup goes by the node's reference and must give the address of the entity inside this
  // very character. After a hand-over the same node leads to another instance's entity.
  EXPECT_EQ(collisions->FindEntityByReference(character->GetNodeHandle()), &character->GetCollisionEntity());
  EXPECT_EQ(m_motion->link.Count("AttachCharacterColliders"), 1);
  // A second activation builds nothing new.
  character->ActivateNode();
  EXPECT_EQ(SkeletonOf(*character), skeleton);
  EXPECT_EQ(m_motion->link.Count("AttachCharacterColliders"), 1);

  // Leaving: the collision entity goes, the skin's application is
  // forgotten; coming back applies it again.
  character->OnRemovedFromWorld();
  EXPECT_EQ(collisions->FindEntityByReference(character->GetNodeHandle()), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
}

// OnLeaveWorld and OnEnterWorld are called directly on a character that was activated without a
// world, which isolates the skin's application from attaching the node and listing the collision
// entity.
TEST_F(CharacterTest, LeavingForgetsTheAppliedSkinAndTheNextEntryAppliesItAgain) {
  CHARACTER* character = NewCharacter(m_figure.catalog);
  ASSERT_NE(character, nullptr);
  character->ActivateNode();
  M3D::SKELETON* skeleton = SkeletonOf(*character);
  ASSERT_NE(skeleton, nullptr);
  ASSERT_NE(skeleton->GetBoundSkin(), nullptr);
  // The skeleton object survives leaving: the pointer taken earlier is used again below, and only
  // the skin bound to it is gone in between.
  character->OnLeaveWorld();
  EXPECT_EQ(skeleton->GetBoundSkin(), nullptr);
  character->OnEnterWorld();
  EXPECT_NE(skeleton->GetBoundSkin(), nullptr);
}

// Both figures have four bones and the character's catalog lists the first figure's skin, so
// finding the second figure's skin on the skeleton shows that the pending one won.
TEST_F(CharacterTest, APendingSkinDressesTheNextSkeletonAndABuiltOneAtOnce) {
  std::string why;
  ASSERT_TRUE(BuildLiveSampleCharacter(m_other, 4, &why)) << why;
  CHARACTER* character = NewCharacter(m_figure.catalog);
  // There is no skeleton to dress yet, so the call just records the skin and marks it pending; the
  // activation below picks it up.
  character->SetSkin(m_other.skin);
  EXPECT_TRUE(character->IsSkinPending());
  EXPECT_EQ(SkeletonOf(*character), nullptr);
  character->ActivateNode();
  ASSERT_NE(SkeletonOf(*character), nullptr);
  EXPECT_EQ(SkeletonOf(*character)->GetSkin().GetHandle(), m_other.skin.GetHandle()) << "the pending skin, not the "
                                                                                          "catalog's";
  // On a built skeleton the skin applies at once; pending is left as it is.
  character->SetSkin(m_figure.skin);
  EXPECT_EQ(SkeletonOf(*character)->GetSkin().GetHandle(), m_figure.skin.GetHandle());
  // Comparing the bound skin with the skin object itself shows that the change took effect on the
  // skeleton and did not merely replace the reference.
  EXPECT_EQ(SkeletonOf(*character)->GetBoundSkin(), m_figure.skin.GetCommunicator(0));
  EXPECT_TRUE(character->IsSkinPending());
  EXPECT_EQ(m_failures.Failures(), 0);
}

// Deactivation undoes the build but keeps the node, and the node carries the matrix. That is why
// the rebuilt character stands where it was last moved and not where it first entered.
TEST_F(CharacterTest, DeactivatingTearsTheSkeletonDownAndTheRebuildKeepsTheMovedMatrix) {
  COM_INSTANCE reference;
  CHARACTER* character = CharacterInWorld(PlacedAt(1.0f, 0.0f, 1.0f, 0.0f), &reference);
  ASSERT_TRUE(character->IsSkeletonBuilt());
  const MATRIX moved = PlacedAt(-2.0f, 1.0f, 6.0f, 1.2f);
  // The character is moved after its entry, so a rebuild that fell back on the entry placement
  // would fail the comparison at the end.
  character->WriteGlobalMatrix(moved);
  character->DeactivateNode();
  EXPECT_FALSE(character->IsSkeletonBuilt());
  EXPECT_EQ(SkeletonOf(*character), nullptr);
  // The node is taken off the world's root but still exists, which lets it keep its global matrix
  // while it hangs nowhere.
  EXPECT_EQ(character->GetNode()->GetFatherNode(), nullptr);
  EXPECT_TRUE(character->GetSkeletonSource().IsNull());
  EXPECT_TRUE(character->GetSkinHandle().IsNull());
  // The loaded catalog was let go; the world's reload gives it back, as
  // WORLD::LoadState does, and the next activation builds again in place.
  EXPECT_TRUE(character->GetLinkedObjectHandle().IsNull());
  // Without this line the activation would stop at the missing catalog, as the "no catalog" case
  // of the next test shows.
  character->SetLinkedObject(m_figure.catalog);
  character->ActivateNode();
  ASSERT_TRUE(character->IsSkeletonBuilt());
  ASSERT_NE(SkeletonOf(*character), nullptr);
  EXPECT_TRUE(SameMatrix(character->GetNode()->GetGlobalMatrix(), moved));
  EXPECT_EQ(m_failures.Failures(), 0);
}

// Each case leaves out one thing the build needs. The problem is reported as a warning and the
// activation returns with no skeleton, while the failure count stays at zero, so such a character
// is an expected condition and not an error.
TEST_F(CharacterTest, WhatCannotBeBuiltIsReportedAndNothingIsBuilt) {
  struct CASE {
    const char* name;
    std::vector<COM_INSTANCE> children;
    bool catalog;
    const char* warning;
  };
  // Each catalog holds other objects of the figure, so the search has to pass over objects of the
  // wrong kind and not just cope with an empty list.
  const std::vector<CASE> cases = {
      {"no catalog", {}, false, "has no catalog"},
      {"no skeleton node", {m_figure.skin, m_figure.mesh}, true, "holds no node with a skeleton"},
      {"no skin", {m_figure.sourceNode, m_figure.mesh}, true, "has no skin"},
  };
  for (const CASE& c : cases) {
    COM_INSTANCE catalog;
    if (c.catalog) {
      // The children sit in a vector, which the helper's initializer list cannot take, so an empty
      // catalog is made first and filled by the loop.
      catalog = Catalog({});
      auto* container = dynamic_cast<KCOM::COMMUNICATOR_CONTAINER*>(catalog.GetCommunicator(0));
      for (const COM_INSTANCE& child : c.children) container->AddChild(child.GetHandle(), true);
    }
    CHARACTER* character = NewCharacter(catalog);
    // Exactly one more warning with this text is expected, so a build that reports the same
    // problem twice fails the case as well.
    const int32_t before = WarningsNaming(c.warning);
    character->ActivateNode();
    EXPECT_FALSE(character->IsSkeletonBuilt()) << c.name;
    EXPECT_EQ(SkeletonOf(*character), nullptr) << c.name;
    EXPECT_EQ(WarningsNaming(c.warning), before + 1) << c.name;
    // The zone box without a skeleton is the base's: the position inflated.
    KCORE::AABB box;
    character->GetZoneTestBox(box);
    // Just the width of the box is checked: 20 units along x around a bare position. Without a
    // skeleton there is nothing else from which to take a size.
    EXPECT_EQ(box.GetMaximum().x - box.GetMinimum().x, 20.0f) << c.name;
  }
  EXPECT_EQ(m_failures.Failures(), 0);
}

// No case activates the character, so the skeleton source stays empty and the answer depends on
// the catalog and the skin alone.
TEST_F(CharacterTest, ResourcesAreLoadedWhenTheCatalogIsAndTheSkinAndSourceAreEmptyOrLoaded) {
  // An entry without bytes under id 77 gives the last case a skin reference that names a known
  // object from which nothing has been instantiated.
  m_database->AddObject(M3D::SKIN::CLASS_ID, 77, std::vector<uint8_t>());
  struct CASE {
    const char* name;
    COM_INSTANCE catalog;
    COM_INSTANCE skin;
    bool loaded;
  };
  const std::vector<CASE> cases = {
      {"no catalog", COM_INSTANCE(), COM_INSTANCE(), false},
      {"a loaded catalog alone", m_figure.catalog, COM_INSTANCE(), true},
      {"a loaded catalog and a loaded skin", m_figure.catalog, m_figure.skin, true},
      {"a skin not loaded yet", m_figure.catalog, COM_INSTANCE(M3D::SKIN::CLASS_ID, 77), false},
  };
  for (const CASE& c : cases) {
    CHARACTER* character = NewCharacter(c.catalog);
    character->SetSkinReference(c.skin);
    EXPECT_EQ(character->AreResourcesLoaded(), c.loaded) << c.name;
    // Both questions must have the same answer in each case, so a change to one rule has to be
    // made to the other too.
    EXPECT_EQ(character->AreMovieResourcesLoaded(), c.loaded) << c.name;
  }
}

// One handle serves two instances here, and the second takes over what the first one owns: the
// node, the built skeleton, the references and the place in the collision manager's list.
TEST_F(CharacterTest, TheCopyTakesTheNodeSkeletonAndCollisionEntityWithoutALeakWarning) {
  COM_INSTANCE reference;
  CHARACTER* primary = CharacterInWorld(PlacedAt(2.0f, 0.0f, 0.0f, 0.0f), &reference);
  ASSERT_TRUE(primary->IsSkeletonBuilt());
  COM_HANDLE* handle = reference.GetHandle();
  // This reference keeps the node alive and identifiable whichever instance owns it, so it can be
  // compared after the primary has let go.
  const COM_INSTANCE node = primary->GetNodeHandle();
  {
    CHARACTER copy(CHARACTER::GetClassDescriptor(), handle);
    handle->AppendCopy(&copy);
    ASSERT_EQ(handle->GetFirstCopy(), &copy);
    // The checks follow this call because from here on the primary must own nothing. Whatever the
    // copy still answers, it holds itself.
    primary->ReleaseReferences();
    EXPECT_EQ(copy.GetNodeHandle().GetHandle(), node.GetHandle());
    EXPECT_TRUE(copy.IsSkeletonBuilt());
    EXPECT_EQ(copy.GetLinkedObjectHandle().GetHandle(), m_figure.catalog.GetHandle());
    EXPECT_EQ(copy.GetSkeletonSource().GetHandle(), m_figure.sourceNode.GetHandle());
    M3D::COLLISION_MANAGER* collisions = M3D::COLLISION_MANAGER::GetInstancePointer();
    // The manager must now list the copy's own collision entity. An entry still pointing into the
    // primary would tie the node to an instance that no longer owns it.
    EXPECT_EQ(collisions->FindEntityByReference(node), &copy.GetCollisionEntity());
    EXPECT_TRUE(primary->GetNodeHandle().IsNull());
    EXPECT_EQ(WarningsNaming("may be a memory leak"), 0);
    // The copy lives on the stack, so its collision entity has to leave the manager and the copy
    // has to leave the handle before the block ends; otherwise both would keep pointers to a
    // destroyed object.
    copy.OnRemovedFromWorld();
    handle->RemoveCopy(&copy);
  }
  EXPECT_EQ(m_failures.Failures(), 0);
}

// A saved state is one byte that tells whether a matrix follows, then the matrix as 16 floats.
// Each damaged variant is read into a fresh character whose matrix must come out untouched.
TEST_F(CharacterTest, SavedStatesAreOneOrSixtyFiveBytesAndDamagedOnesChangeNothing) {
  // Without a node: the single byte 0, which reads back as nothing.
  CHARACTER bare;
  KCORE::MEM_STREAM empty(16);
  empty.SetWriteMode(true);
  bare.WriteState(empty);
  EXPECT_EQ(Bytes(empty), (std::vector<uint8_t>{0}));

  CHARACTER* source = NewCharacter(m_figure.catalog);
  const MATRIX place = PlacedAt(5.0f, 2.0f, -1.0f, 0.4f);
  source->WriteGlobalMatrix(place);
  KCORE::MEM_STREAM state(16);
  state.SetWriteMode(true);
  source->WriteState(state);
  const std::vector<uint8_t> whole = Bytes(state);
  // The size is 1 + 16 * 4 = 65 bytes: the leading byte and sixteen four-byte floats.
  ASSERT_EQ(whole.size(), 65u);
  EXPECT_EQ(whole[0], 1);

  struct CASE {
    const char* name;
    std::vector<uint8_t> bytes;
    bool moves;
    bool warns;
  };
  // 40 bytes leave the leading 1 and 39 of the 64 matrix bytes, that is nine whole floats and part
  // of a tenth. The nine readable ones must not be applied.
  std::vector<uint8_t> cut(whole.begin(), whole.begin() + 40);
  std::vector<uint8_t> nan = whole;
  const float notANumber = std::numeric_limits<float>::quiet_NaN();
  // The matrix starts at byte 1, so this overwrites the fourth float, bytes 13 to 16. The length
  // stays right, and only a look at the values can reveal the damage.
  std::memcpy(&nan[1 + 4 * 3], &notANumber, 4);
  std::vector<uint8_t> infinite = whole;
  const float inf = std::numeric_limits<float>::infinity();
  // This is the thirteenth float, bytes 49 to 52, so the reader has to check values late in the
  // matrix too before it applies the earlier ones.
  std::memcpy(&infinite[1 + 4 * 12], &inf, 4);
  std::vector<uint8_t> zero = whole;
  // With a leading 0 the 64 bytes behind it are ignored without a warning: having no matrix is a
  // valid state, not a damaged one.
  zero[0] = 0;
  const std::vector<CASE> cases = {
      {"whole", whole, true, false},         {"the single byte 0", {0}, false, false},
      {"a 0 before a matrix", zero, false, false}, {"cut short", cut, false, true},
      {"just the byte 1", {1}, false, true}, {"NaN", nan, false, true},
      {"infinite", infinite, false, true},   {"empty", {}, false, true},
  };
  for (const CASE& c : cases) {
    CHARACTER* target = NewCharacter(m_figure.catalog);
    // This placement differs from the saved one in position and heading, so a state that was
    // applied and one that was refused give clearly different matrices.
    const MATRIX before = PlacedAt(-7.0f, 0.0f, 3.0f, 2.0f);
    target->WriteGlobalMatrix(before);
    std::vector<uint8_t> bytes = c.bytes;
    KCORE::MEM_STREAM in(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
    const int32_t warningsBefore = WarningsNaming("saved state");
    target->ReadState(in);
    EXPECT_TRUE(SameMatrix(target->GetNode()->GetGlobalMatrix(), c.moves ? place : before)) << c.name;
    // A refused state gives a single warning, and a valid one, the lone 0 included, gives none.
    EXPECT_EQ(WarningsNaming("saved state") - warningsBefore, c.warns ? 1 : 0) << c.name;
  }
  EXPECT_EQ(m_failures.Failures(), 0);
}

// A load puts the character where it was saved: when its node follows
// zones, into the zone of that place, as a walk there would (left in the
// zone it stood in before, it would be lit and drawn as part of that
// zone). A node that does not follow zones stays where it hangs.
TEST_F(CharacterTest, ALoadedStateTakesTheCharacterIntoTheZoneOfItsSavedPlace) {
  // A room (x below 0) and an alcove beside it, their zone nodes under one
  // holder.
  const COM_INSTANCE holder = Held(M3D::NODE::GetClassDescriptor());
  COM_INSTANCE zones[2];
  // The boxes meet at x = 0. The room spans -1000 to 0 and the alcove 0 to 1000, so x = -300 lies
  // in the first and x = 300 in the second, both far from the shared face.
  const KCORE::AABB boxes[2] = {KCORE::AABB(-1000, -50, -1000, 0, 300, 1000), KCORE::AABB(0, -50, -1000, 1000, 300, 1000)};
  for (int32_t i = 0; i < 2; ++i) {
    zones[i] = Held(M3D::NODE::GetClassDescriptor());
    const COM_INSTANCE entity = Held(M3D::ZONE::GetClassDescriptor());
    dynamic_cast<M3D::ZONE*>(entity.GetCommunicator(0))->SetBox(boxes[i]);
    // A zone is an ordinary node whose entity is a ZONE with a box. Hanging both zone nodes under
    // one holder makes them neighbours in the tree, so one can be reached from the other.
    M3D::NODE::From(zones[i])->SetEntityReference(entity);
    ASSERT_TRUE(M3D::NODE::From(holder)->AttachChild(zones[i], false));
  }
  CHARACTER* source = NewCharacter(m_figure.catalog);
  // The saved place lies at x = 300, inside the alcove's box. The state holds just the matrix and
  // no zone, so the zone must be worked out when the state is loaded.
  source->WriteGlobalMatrix(PlacedAt(300.0f, 0.0f, 50.0f, 0.4f));
  KCORE::MEM_STREAM state(16);
  state.SetWriteMode(true);
  source->WriteState(state);
  const std::vector<uint8_t> saved = Bytes(state);

  for (bool follows : {true, false}) {
    SCOPED_TRACE(follows ? "following zones" : "not following zones");
    CHARACTER* character = NewCharacter(m_figure.catalog);
    character->ActivateNode();
    ASSERT_TRUE(character->IsSkeletonBuilt());
    M3D::NODE* node = character->GetNode();
    // The flag is set in both passes, since a new character's node already follows zones and the
    // second pass needs it off.
    node->SetFlag(M3D::NODE::FLAG_FOLLOWS_ZONES, follows);
    ASSERT_TRUE(M3D::NODE::From(zones[0])->AttachChild(character->GetNodeHandle(), false));
    character->WriteGlobalMatrix(PlacedAt(-300.0f, 0.0f, 0.0f, 0.0f));
    // This pins down the start: the character hangs in the room and stands in it. A different
    // father after the load can then come only from ReadState.
    ASSERT_EQ(node->GetFatherNode(), M3D::NODE::From(zones[0]));
    std::vector<uint8_t> bytes = saved;
    KCORE::MEM_STREAM in(bytes.data(), static_cast<int32_t>(bytes.size()));
    character->ReadState(in);
    EXPECT_NEAR(node->GetGlobalPosition().x, 300.0f, 1e-3f);
    // Index 1 is the alcove and index 0 the room. The matrix is loaded in both passes; the flag
    // decides just whether the node changes its father.
    EXPECT_EQ(node->GetFatherNode(), M3D::NODE::From(zones[follows ? 1 : 0]));
    EXPECT_NEAR(node->GetGlobalPosition().z, 50.0f, 1e-3f) << "the place is kept across the change of zone";
    // Deactivating takes the node off its zone, so the next pass starts without the previous
    // character in the tree.
    character->DeactivateNode();
  }
  EXPECT_EQ(m_failures.Failures(), 0);
}

// The chunk is two references, each a class word and an id word, and in version 2 three floats for
// the vapour offset. The cases also show which parts of a faulty chunk still count.
TEST_F(CharacterTest, ChunkCharReadsTheReferencesAndVersionTwoTheVapourOffset) {
  // Ids 21 and 22 exist as entries without bytes, so a reference read from a chunk can name a
  // known object although nothing has been loaded.
  m_database->AddObject(KCOM::GetCatalogDescriptor()->GetClassId(), 21, std::vector<uint8_t>());
  m_database->AddObject(M3D::SKIN::CLASS_ID, 22, std::vector<uint8_t>());
  struct CASE {
    const char* name;
    int32_t version;
    std::vector<int32_t> words;  // catalog class, id, skin class, id
    bool vapour;                 // three floats follow
    int32_t catalogId;           // 0: none
    int32_t skinId;
    float vapourZ;
    bool warns;
  };
  // A negative id drops that one reference with a warning, and the skin and offset after it are
  // still read. The chunk cut after three words yields no catalog either, although its first pair
  // is complete, so a short chunk is refused as a whole.
  const std::vector<CASE> cases = {
      {"version 1", 1, {3, 21, 2012, 22}, false, 21, 22, 8.0f, false},
      {"version 2", 2, {3, 21, 2012, 22}, true, 21, 22, 1.5f, false},
      {"a negative id is no reference", 2, {3, -1, 2012, 22}, true, 0, 22, 1.5f, true},
      {"another class is no catalog", 1, {2012, 22, 3, 21}, false, 0, 0, 8.0f, true},
      {"cut short", 2, {3, 21, 2012}, false, 0, 0, 8.0f, true},
  };
  for (const CASE& c : cases) {
    // The character starts without a catalog, so a reference found afterwards must have come from
    // the chunk.
    CHARACTER* character = NewCharacter(COM_INSTANCE());
    KCORE::MEM_STREAM chunk(64);
    chunk.SetWriteMode(true);
    for (int32_t w : c.words) chunk.PutInt(w);
    if (c.vapour) {
      chunk.PutFloat(0.5f);
      chunk.PutFloat(-1.0f);
      chunk.PutFloat(1.5f);
    }
    // The stream is switched to reading and put back to its start, since writing left the position
    // behind the last word.
    chunk.SetModeRead();
    chunk.Rewind();
    const size_t before = m_failures.Texts().size();
    if (c.version == 1)
      CHARACTER::ReadCharacterChunk1(&chunk, character);
    else
      CHARACTER::ReadCharacterChunk2(&chunk, character);
    const COM_INSTANCE& catalog = character->GetLinkedObjectHandle();
    EXPECT_EQ(catalog.IsNull() ? 0 : catalog.GetHandle()->GetObjectId(), c.catalogId) << c.name;
    // The stored id has to follow the reference: 21 for a catalog that was accepted, 0 when the
    // reference is empty.
    EXPECT_EQ(character->GetLinkedObjectId(), c.catalogId) << c.name;
    const COM_INSTANCE& skin = character->GetSkinHandle();
    EXPECT_EQ(skin.IsNull() ? 0 : skin.GetHandle()->GetObjectId(), c.skinId) << c.name;
    EXPECT_EQ(character->GetVapourOffset().z, c.vapourZ) << c.name;
    EXPECT_EQ(m_failures.Texts().size() > before, c.warns) << c.name;
  }
  EXPECT_EQ(m_failures.Failures(), 0);
}

// ---------------------------------------------------------------- methods

// Calls method n through the class's registered method, with the argument
// words given and a result slot.
int32_t CallRegistered(const COM_INSTANCE& character, int32_t number, std::vector<uint8_t> arguments, void* result) {
  // -1 stands for a number that is not registered, which callers expecting 0 see as a failed check
  // and not as a crash on a null descriptor.
  if (CHARACTER::GetClassDescriptor()->GetMethodDescriptor(number) == nullptr) return -1;
  COM_INSTANCE self = character;
  // The block is padded with zeros to 64 bytes, more than the largest size of 20 checked in the
  // table test, so a call given few or no argument bytes still reads defined memory.
  arguments.resize(64, 0);
  return CHARACTER::GetClassDescriptor()->CallMethod(number, &self, result, arguments.data());
}

// The signature table starts at method 118, so method n sits at index n - 118. Inserting an entry
// in the middle shifts the ones after it and breaks the sizes checked here.
TEST_F(CharacterTest, TheMethodTableDeclaresTheArgumentSizesAndEveryNumberIsRegistered) {
  int32_t count = 0;
  const KSERV::SCRIPT_METHOD_SIGNATURE* table = CHARACTER::GetMethodSignatures(count);
  // Methods 118 to 210 inclusive make 210 - 118 + 1 = 93 entries.
  ASSERT_EQ(count, 93);
  struct SIZE_CASE {
    int32_t number;
    int32_t bytes;
  };
  // Argument blocks are packed: method 148 takes 2 bytes and method 151 takes 13, so sizes are not
  // rounded up to whole words.
  for (const SIZE_CASE& c : {SIZE_CASE{119, 4}, {126, 16}, {127, 8}, {128, 20}, {135, 8}, {142, 20}, {144, 20},
                             {147, 16}, {148, 2}, {151, 13}, {155, 8}, {157, 20}, {200, 8}, {210, 12}})
    EXPECT_EQ(KSERV::ArgumentBlockSize(table[c.number - 118].arguments), c.bytes) << c.number;
  for (int32_t n = 118; n <= 210; ++n) EXPECT_NE(CHARACTER::GetClassDescriptor()->GetMethodDescriptor(n), nullptr) << n;
  // The equal pairs take the same arguments.
  for (auto [a, b] : {std::pair{160, 161}, {155, 163}, {200, 203}, {201, 204}})
    EXPECT_STREQ(table[a - 118].arguments, table[b - 118].arguments) << a << " " << b;
}

// Methods are called by number with raw argument bytes, as a script's data would give them, and
// judged by what they leave behind: flags, matrix, references, the result slot and the warnings.
TEST_F(CharacterTest, MethodsAsData) {
  COM_INSTANCE reference;
  CHARACTER* character = NewCharacter(m_figure.catalog, &reference);
  character->ActivateNode();
  ASSERT_TRUE(character->IsSkeletonBuilt());
  const MATRIX place = character->GetNode()->GetGlobalMatrix();
  const uint32_t flags = character->GetFlags();

  // 125 and 135 take their arguments and do nothing.
  float twoFloats[2] = {3.0f, 4.0f};
  std::vector<uint8_t> floats(8);
  std::memcpy(floats.data(), twoFloats, 8);
  // The first byte is a marker. It is still 0xEE after both calls, so neither method wrote a
  // result.
  uint8_t slot[16] = {0xEE};
  EXPECT_EQ(CallRegistered(reference, 125, {}, slot), 0);
  EXPECT_EQ(CallRegistered(reference, 135, floats, slot), 0);
  EXPECT_EQ(slot[0], 0xEE);
  EXPECT_EQ(character->GetFlags(), flags);

  // 176 changes nothing; 177 answers 0.0 even with a skeleton.
  EXPECT_EQ(CallRegistered(reference, 176, floats, nullptr), 0);
  // The start value differs from the expected answer, so reading 0.0 afterwards shows that the
  // method really wrote it.
  float answer = 9.0f;
  EXPECT_EQ(CallRegistered(reference, 177, {}, &answer), 0);
  EXPECT_EQ(answer, 0.0f);
  EXPECT_TRUE(SameMatrix(character->GetNode()->GetGlobalMatrix(), place));
  EXPECT_EQ(character->GetFlags(), flags);

  // 126: nothing with a skeleton, a warning without one; its point never
  // matters.
  EXPECT_EQ(CallRegistered(reference, 126, std::vector<uint8_t>(16, 0xFF), nullptr), 0);
  EXPECT_EQ(WarningsNaming("method 126"), 0);
  // This character has no catalog and is never activated, so it has no skeleton, the condition
  // under which method 126 warns.
  CHARACTER* unbuilt = NewCharacter(COM_INSTANCE());
  unbuilt->CallMethod(126, std::vector<uint8_t>(16, 0).data(), nullptr);
  EXPECT_EQ(WarningsNaming("method 126"), 1);

  // The equal pairs leave equal characters behind.
  const auto snapshot = [](CHARACTER& c) {
    const M3D::COLLISION_ENTITY& e = c.GetCollisionEntity();
    M3D::NODE* node = c.GetNode();
    return std::vector<int64_t>{e.IsActive() ? 1 : 0, node != nullptr ? node->GetChildCount() : -1,
                                static_cast<int64_t>(c.GetFlags())};
  };
  struct PAIR_CASE {
    int32_t a, b;
    std::vector<uint8_t> arguments;
  };
  // These blocks go straight to CallMethod without padding, so each has to be as long as its
  // method's arguments: 8 bytes for 155 and 200, as in the table test.
  const std::vector<PAIR_CASE> pairs = {{160, 161, {0}}, {155, 163, {1, 0, 0, 0, 0, 0, 0, 0}},
                                        {200, 203, {0, 0, 0, 0, 1, 0, 0, 0}}, {201, 204, {0, 0, 0, 0}}};
  for (const PAIR_CASE& p : pairs) {
    COM_INSTANCE ra, rb;
    // Both characters are new and share a catalog, so they start out equal, and a difference in
    // the snapshots can come only from the two methods.
    CHARACTER* a = NewCharacter(m_figure.catalog, &ra);
    CHARACTER* b = NewCharacter(m_figure.catalog, &rb);
    a->CallMethod(p.a, p.arguments.data(), nullptr);
    b->CallMethod(p.b, p.arguments.data(), nullptr);
    EXPECT_EQ(snapshot(*a), snapshot(*b)) << p.a << " " << p.b;
  }

  // 120 and 121 answer counted references; 122 sets the catalog and lets the
  // skeleton source go; a catalog argument of another class counts as null.
  COM_INSTANCE got;
  CallRegistered(reference, 120, {}, &got);
  EXPECT_EQ(got.GetHandle(), m_figure.catalog.GetHandle());
  got.Clear();
  std::vector<uint8_t> skinWord(4);
  // A script passes an object as a single four-byte word, so the reference is turned into its word
  // and copied into the argument block.
  const uint32_t word = m_figure.skin.GetWord();
  std::memcpy(skinWord.data(), &word, 4);
  // The argument is a skin where a catalog is expected. The method still runs to its end: it
  // clears the catalog and the source and adds one warning.
  CallRegistered(reference, 122, skinWord, nullptr);
  EXPECT_TRUE(character->GetLinkedObjectHandle().IsNull());
  EXPECT_TRUE(character->GetSkeletonSource().IsNull());
  EXPECT_EQ(WarningsNaming("is not of class"), 1);
  // 210 sets the vapour offset.
  float offset[3] = {1.0f, 2.0f, 3.0f};
  std::vector<uint8_t> three(12);
  std::memcpy(three.data(), offset, 12);
  CallRegistered(reference, 210, three, nullptr);
  EXPECT_EQ(character->GetVapourOffset().y, 2.0f);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(CharacterTest, BlendShapeWeightsTakeFramesAsThirtiethsOfASecondInWorldOnly) {
  COM_INSTANCE reference;
  CHARACTER* character = NewCharacter(m_figure.catalog, &reference);
  // A blend shape on a node under the character's node: the first one the
  // behaviours find.
  COM_INSTANCE shapeNode(M3D::NODE::GetClassDescriptor()->CreateInstance());
  m_objects.push_back(shapeNode);
  M3D::NODE::From(shapeNode)->SetEntityReference(
      COM_INSTANCE(M3D::BLEND_SHAPE::GetClassDescriptor()->CreateInstance()));
  // The controller is looked up from this shape node, and the character's methods can find the
  // node only because it hangs below the character's own.
  ASSERT_TRUE(character->GetNode()->AttachChild(shapeNode, false));
  // Gives -1 when the shape has no controller or the controller has no interpolation, a value that
  // no end time expected below can be confused with.
  const auto endTime = [&]() -> float {
    M3D::BLEND_SHAPE_CONTROLLER* controller =
        M3D::ENTITY_CONTROLLER_FACTORY::FindBlendShapeController(M3D::NODE::From(shapeNode), 0);
    M3D::ENTITY_BEHAVIOR_ABC* interpolation = controller != nullptr ? controller->FindInterpolation(0) : nullptr;
    return interpolation != nullptr ? interpolation->GetEndTime() : -1.0f;
  };
  // The block is four words: the weight goes into the second and the frame count into the third,
  // while the first and fourth stay 0. Both methods called here can read the same block.
  const auto call = [&](int32_t number, float frames) {
    std::vector<uint8_t> block(16, 0);
    const float weight = 1.0f;
    std::memcpy(block.data() + 4, &weight, 4);
    std::memcpy(block.data() + 8, &frames, 4);
    character->CallMethod(number, block.data(), nullptr);
  };
  call(146, 15.0f);
  EXPECT_EQ(endTime(), -1.0f) << "outside a world nothing happens";
  COM_INSTANCE world;
  NewWorld(&world);
  character->SetWorldId(world.GetHandle()->GetComId());
  character->OnAddedToWorld();
  ASSERT_TRUE(character->IsInWorld());
  call(146, 15.0f);
  // 15 frames at a thirtieth of a second each give 15 / 30 = 0.5 seconds.
  EXPECT_FLOAT_EQ(endTime(), 0.5f);
  call(147, 30.0f);  // key 0 (the block's fourth word)
  // 30 frames give 1.0 second and not 1.5, so the second call's end is not added to that of the
  // first.
  EXPECT_FLOAT_EQ(endTime(), 1.0f);
  // The shape node is taken off the character before the character leaves the world; m_objects
  // still holds it until TearDown.
  character->GetNode()->RemoveChild(shapeNode);
  character->OnRemovedFromWorld();
}

// ---------------------------------------------------------------- links

TEST_F(CharacterTest, TheWorldsAndTheViewersLinksReachTheCharacter) {
  // The link's calls take an object reference, not a CHARACTER, so each has to find out for itself
  // whether the object is a character.
  SINT::SCRIPT_ENTITY_WORLD_LINK link;
  COM_INSTANCE reference;
  CHARACTER* character = NewCharacter(COM_INSTANCE(), &reference);
  // A default id is the answer for "nothing there", whether the character has no catalog, as here,
  // or the object is of another class, as below.
  EXPECT_EQ(link.GetLinkedObjectId(reference), COM_ID());
  link.SetLinkedObject(reference, m_figure.catalog);
  EXPECT_EQ(link.GetLinkedObjectId(reference), m_figure.catalog.GetHandle()->GetComId());
  link.SetSkin(reference, m_figure.skin);
  EXPECT_EQ(link.GetSkinId(reference), m_figure.skin.GetHandle()->GetComId());
  // The skin was set before there was a skeleton, so it waits as pending until the activation that
  // follows.
  EXPECT_TRUE(character->IsSkinPending());
  link.ActivateNode(reference);
  EXPECT_TRUE(character->IsSkeletonBuilt());
  // An object of another class answers nothing.
  EXPECT_EQ(link.GetSkinId(m_figure.catalog), COM_ID());

  SINT::SHELL_VIEWER_LINK viewer;
  const COM_INSTANCE made = viewer.CreateCharacter(m_figure.catalog);
  m_objects.push_back(made);
  CHARACTER* run = CHARACTER::From(made);
  ASSERT_NE(run, nullptr);
  // The viewer's character is a dynamic object made at run time, with the catalog already linked.
  EXPECT_TRUE(made.GetHandle()->IsDynamicObject());
  EXPECT_EQ(run->GetLinkedObjectHandle().GetHandle(), m_figure.catalog.GetHandle());
}

// Handle counts are compared before and after whole life cycles, so a reference forgotten in a
// build, an entry or an exit shows up as a surplus in one class.
TEST_F(CharacterTest, ACharacterAndItsFigureLetGoLeaveNoObjectBehind) {
  const auto live = [] {
    std::vector<int32_t> counts;
    // The elements of the braced list must share one type for the loop to compile, which is why
    // some descriptors are cast to the common base.
    for (KCOM::COMMUNICATOR_DESCRIPTOR* d :
         {static_cast<KCOM::COMMUNICATOR_DESCRIPTOR*>(CHARACTER::GetClassDescriptor()),
          M3D::SKL_NODE::GetClassDescriptor(), M3D::NODE::GetClassDescriptor(), M3D::SKELETON::GetClassDescriptor(),
          static_cast<KCOM::COMMUNICATOR_DESCRIPTOR*>(M3D::SKIN::GetDescriptor()),
          static_cast<KCOM::COMMUNICATOR_DESCRIPTOR*>(KCOM::GetCatalogDescriptor())})
      counts.push_back(d->GetHandleCount());
    return counts;
  };
  // The shared figure is let go before the baseline is taken, so the counts do not include its
  // catalog, skin and nodes.
  ReleaseLiveSampleCharacter(m_figure);
  const std::vector<int32_t> before = live();
  // Building by a plain activation and building by entering a world are tested separately, since
  // the second also involves the world's root node and the way out again.
  for (bool inWorld : {false, true}) {
    LIVE_SAMPLE_CHARACTER figure;
    ASSERT_TRUE(BuildLiveSampleCharacter(figure, 6));
    // The character is created directly and not through NewCharacter, so the local reference is
    // the one that has to be cleared to end it.
    COM_INSTANCE reference = CHARACTER::Create(figure.catalog);
    CHARACTER* character = CHARACTER::From(reference);
    COM_INSTANCE world;
    if (inWorld) {
      NewWorld(&world);
      character->SetWorldId(world.GetHandle()->GetComId());
      character->OnAddedToWorld();
    } else {
      character->ActivateNode();
    }
    ASSERT_TRUE(character->IsSkeletonBuilt()) << inWorld;
    // The character leaves its world while it is still alive, so the world and the collision
    // manager do not keep its node or entity.
    if (inWorld) character->OnRemovedFromWorld();
    reference.Clear();
    // This drops the fixture's reference to the world. The local one goes at the end of the pass,
    // before the counts are compared.
    m_objects.clear();
    ReleaseLiveSampleCharacter(figure);
  }
  // The vectors are compared class by class, so a surplus in one class cannot be hidden by a
  // shortage in another.
  EXPECT_EQ(live(), before);
}

// ---------------------------------------------------------------- image

TEST_F(CharacterTest, TheStoredImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, CHARACTER::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  // The image size is part of the stored format. Changing the class's layout without changing the
  // registered image makes this check fail first.
  EXPECT_EQ(layout->GetImageSize(), 976u);
  constexpr int32_t kCharacterId = 41;
  DATABANK_WRITER writer;
  {
    // The source character is destroyed at the end of this block, so the values checked after
    // loading can come only from the stored image.
    CHARACTER character;
    // Ids are stored and no objects: 21 and 22 need not exist for the image to be written.
    character.SetLinkedObjectId(21);
    character.SetSkinId(22);
    character.SetVapourOffset(0.25f, -3.0f, 9.5f);
    character.SetZoneGroup(2);
    const int32_t object = writer.AddObject(CHARACTER::CLASS_ID, kCharacterId, &character);
    ASSERT_GE(object, 0);
    const std::vector<uint8_t>& image = writer.Image(object);
    // The image may be longer than the fixed 976 bytes, so the check sets a lower bound and does
    // not ask for an exact size.
    ASSERT_GE(image.size(), 976u);
    int32_t word = 0;
    std::memcpy(&word, &image[CHARACTER::LINKED_OBJECT_ID_OFFSET], 4);
    EXPECT_EQ(word, 21);
    std::memcpy(&word, &image[CHARACTER::SKIN_ID_OFFSET], 4);
    EXPECT_EQ(word, 22);
    float z = 0.0f;
    // The offset is three consecutive floats, x, y and z, so z lies 2 * 4 = 8 bytes after its
    // start.
    std::memcpy(&z, &image[CHARACTER::VAPOUR_OFFSET_OFFSET + 8], 4);
    EXPECT_EQ(z, 9.5f);
  }
  // This makes object 41 known to the database. Its 16 zero bytes hold none of the values checked
  // below, so finding them shows that the databank's image was used.
  m_database->AddObject(CHARACTER::CLASS_ID, kCharacterId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  // Asking for the communicator loads the bank, which has to happen before the character's handle
  // can give an instance.
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  COM_HANDLE* handle = FindHandle(kCharacterId, CHARACTER::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* character = dynamic_cast<CHARACTER*>(handle->GetInstance());
  ASSERT_NE(character, nullptr);
  EXPECT_EQ(character->GetLinkedObjectId(), 21);
  EXPECT_EQ(character->GetSkinId(), 22);
  EXPECT_EQ(character->GetVapourOffset().x, 0.25f);
  EXPECT_EQ(character->GetVapourOffset().z, 9.5f);
  EXPECT_EQ(character->GetZoneGroup(), 2);
  // Instantiated: a fresh skeleton node and the loaded collision values.
  EXPECT_NE(character->GetSkeletonNode(), nullptr);
  EXPECT_EQ(character->GetCollisionEntity().GetTestMask(), 5);
  EXPECT_TRUE(character->IsDynamicLit());
  // Loading restores the stored values but does not build; the skeleton still waits for an
  // activation, as with a newly created character.
  EXPECT_FALSE(character->IsSkeletonBuilt());
}

}  // namespace
}  // namespace VYN::TEST
