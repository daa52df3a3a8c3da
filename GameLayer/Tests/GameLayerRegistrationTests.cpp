// The game layer's class descriptors as one table checked against the
// registry after start-up: each exists once, with its id, kind, parent,
// allocation from the engine heap and access right 1; parents resolve at
// InitAllClassDescriptors whatever order the descriptors were built in;
// method numbers continue the parent's (the script entities from 118, the
// collision notifier from 16 under the engine's notifier); every stored-image
// layout has the size of its class's 32-bit instance (two named exceptions).
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "3DEngine/Sources/Collision/CollisionNotifier.h"
#include "GameLayer/Sources/Area/Area.h"
#include "GameLayer/Sources/Area/ScriptEntityContainer.h"
#include "GameLayer/Sources/Camera/CameraIcon.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Collision/ScriptCollisionNotifier.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/Event/EventProcessor.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Interface3D/ScriptInterface3D.h"
#include "GameLayer/Sources/Light/ScriptLight.h"
#include "GameLayer/Sources/LoadingScreen/BasicLoadingScreenUi.h"
#include "GameLayer/Sources/LoadingScreen/ScriptLoadingScreen.h"
#include "GameLayer/Sources/LoadingScreen/ScriptableLoadingScreenUi.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Motion/AnimAbc.h"
#include "GameLayer/Sources/Movie/ActionAbc.h"
#include "GameLayer/Sources/Movie/MoviePlayableAbc.h"
#include "GameLayer/Sources/Plane/ScriptPlane.h"
#include "GameLayer/Sources/Primitive/ScriptPolyNode.h"
#include "GameLayer/Sources/Primitive/ScriptPrimitiveSet.h"
#include "GameLayer/Sources/Scene/Scene.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "GameLayer/Sources/Shell/Shell.h"
#include "GameLayer/Sources/Spline/Spline.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Sources/Viewport/ScriptViewportList.h"
#include "GameLayer/Sources/Viewport/ViewportLayout.h"
#include "GameLayer/Sources/WayPoint/ScriptWayPoint.h"
#include "GameLayer/Sources/WayPoint/WayPointGraph.h"
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

namespace VYN::TEST {
namespace {

using namespace SINT;

// The kinds exclude one another in the checks below: IsSingletonClass must be true exactly for
// SINGLETON and IsContainerClass exactly for CONTAINER, so a COMMUNICATOR row has to answer false
// to both. A container is still a communicator descriptor, which is why the cast check covers the
// last two kinds together.
enum REGISTRATION_KIND { SINGLETON, COMMUNICATOR, CONTAINER };

struct REGISTRATION_ROW {
  const char* name;
  KCOM::CLASS_DESCRIPTOR* descriptor;
  int32_t classId;
  REGISTRATION_KIND kind;
  // The size of one instance in the 32-bit layout.
  int32_t instanceSize;
  // Compared by address with GetParent after start-up. The four singleton rows hold null here, and
  // the method-number test passes over them for that reason; a communicator or container row names
  // its direct parent, not the root of its chain.
  KCOM::CLASS_DESCRIPTOR* parent;
};

// The descriptors of the game layer's classes, in the order the program
// builds them.
std::vector<REGISTRATION_ROW> RegistrationTable() {
  // These three parents are fetched once because many rows share them. The entity descriptor plays
  // both parts: it is the parent of rows such as CHARACTER and the subject of its own row near the
  // end of the table.
  KCOM::CLASS_DESCRIPTOR* communicator = KCOM::COMMUNICATOR::GetClassDescriptor();
  KCOM::CLASS_DESCRIPTOR* container = KCOM::GetCommunicatorContainerDescriptor();
  KCOM::CLASS_DESCRIPTOR* entity = SCRIPT_ENTITY_ABC::GetClassDescriptor();
  // Several children stand before their parents, for instance CHARACTER long before
  // SCRIPT_ENTITY_ABC and SCRIPT_CAMERA_ICO before SCRIPT_CAMERA, so the parent checks also cover
  // late resolution. The sizes are written as numbers because sizeof would give the size in the
  // build that runs the test, not in the 32-bit layout.
  return {
      {"SCRIPT_MANAGER", SCRIPT_MANAGER::GetDescriptor(), 4040, SINGLETON, 1, nullptr},
      {"GAME_CONFIG", GAME_CONFIG::GetDescriptor(), 4096, SINGLETON, 420, nullptr},
      {"SHELL", SHELL::GetClassDescriptor(), 4038, COMMUNICATOR, 52, communicator},
      {"CHARACTER", CHARACTER::GetClassDescriptor(), 4006, CONTAINER, 976, entity},
      {"WORLD", WORLD::GetClassDescriptor(), 4017, COMMUNICATOR, 92, communicator},
      {"DISPLAY", DISPLAY::GetDescriptor(), 4003, SINGLETON, 20, nullptr},
      {"SCRIPT_LOADING_SCREEN", SCRIPT_LOADING_SCREEN::GetDescriptor(), 4186, SINGLETON, 20, nullptr},
      {"SCRIPT_CAMERA_ICO", SCRIPT_CAMERA_ICO::GetClassDescriptor(), 4083, CONTAINER, 336,
       SCRIPT_CAMERA::GetClassDescriptor()},
      {"SCRIPT_POLY_NODE", SCRIPT_POLY_NODE::GetClassDescriptor(), 4090, CONTAINER, 204, entity},
      {"SCRIPT_ENTITY_CONTAINER", SCRIPT_ENTITY_CONTAINER::GetClassDescriptor(), 4089, CONTAINER, 76, container},
      {"AREA", AREA::GetClassDescriptor(), 4000, CONTAINER, 260, SCRIPT_ENTITY_CONTAINER::GetClassDescriptor()},
      {"ANIM", SINT::ANIM::GetClassDescriptor(), 4002, COMMUNICATOR, 112, SINT::ANIM_ABC::GetClassDescriptor()},
      {"MOVIE_PLAYABLE_ABC", MOVIE_PLAYABLE_ABC::GetClassDescriptor(), 4024, CONTAINER, 64, container},
      {"ACTION_ABC", ACTION_ABC::GetClassDescriptor(), 4025, COMMUNICATOR, 24, communicator},
      {"SCRIPT_OBJECT", SCRIPT_OBJECT::GetClassDescriptor(), 4005, CONTAINER, 928, entity},
      {"SCRIPT_CAMERA", SCRIPT_CAMERA::GetClassDescriptor(), 4013, CONTAINER, 256, entity},
      {"SCRIPT_PRIMITIVE_SET", SCRIPT_PRIMITIVE_SET::GetClassDescriptor(), 4033, CONTAINER, 180, entity},
      {"SCENE", SCENE::GetClassDescriptor(), 4011, CONTAINER, 120, SCRIPT_ENTITY_CONTAINER::GetClassDescriptor()},
      {"SCRIPT_VIEWPORT", SCRIPT_VIEWPORT::GetClassDescriptor(), 4014, COMMUNICATOR, 44, communicator},
      {"VIEWPORT_LAYOUT", VIEWPORT_LAYOUT::GetClassDescriptor(), 4074, COMMUNICATOR, 48, communicator},
      {"SCRIPT_VIEWPORT_LIST", SCRIPT_VIEWPORT_LIST::GetClassDescriptor(), 4015, COMMUNICATOR, 40, communicator},
      {"SPLINE", SPLINE::GetClassDescriptor(), 4032, COMMUNICATOR, 92, communicator},
      {"SCRIPT_PLANE", SCRIPT_PLANE::GetClassDescriptor(), 4079, COMMUNICATOR, 128, communicator},
      {"SCRIPT_ZONE", SCRIPT_ZONE::GetClassDescriptor(), 4037, CONTAINER, 280, entity},
      {"EVENT_PROCESSOR", EVENT_PROCESSOR::GetClassDescriptor(), 4125, COMMUNICATOR, 20, communicator},
      {"SCRIPT_COLLISION_NOTIFIER", SCRIPT_COLLISION_NOTIFIER::GetClassDescriptor(), 4157, COMMUNICATOR, 20,
       M3D::COLLISION_NOTIFIER::GetDescriptor()},
      {"SCRIPT_WAY_POINT", SCRIPT_WAY_POINT::GetDescriptor(), 4122, CONTAINER, 184, entity},
      {"WAY_POINT_GRAPH", WAY_POINT_GRAPH::GetClassDescriptor(), 4123, COMMUNICATOR, 44, communicator},
      {"SCRIPT_POINT_LIGHT", SCRIPT_POINT_LIGHT::GetClassDescriptor(), 4088, CONTAINER, 180,
       SCRIPT_LIGHT_ABC::GetClassDescriptor()},
      {"SCRIPT_LIGHT_ABC", SCRIPT_LIGHT_ABC::GetClassDescriptor(), 4087, CONTAINER, 180, entity},
      {"SCRIPT_INTERFACE_3D", SCRIPT_INTERFACE_3D::GetClassDescriptor(), 4004, CONTAINER, 180, entity},
      {"SCRIPT_ENTITY_ABC", entity, 4058, CONTAINER, 180, MOVIE_PLAYABLE_ABC::GetClassDescriptor()},
      {"BASIC_LOADING_SCREEN_UI", BASIC_LOADING_SCREEN_UI::GetClassDescriptor(), 4189, COMMUNICATOR, 20,
       LOADING_SCREEN_UI_ABC::GetDescriptor()},
      {"SCRIPTABLE_LOADING_SCREEN_UI", SCRIPTABLE_LOADING_SCREEN_UI::GetClassDescriptor(), 4188, COMMUNICATOR, 20,
       LOADING_SCREEN_UI_ABC::GetDescriptor()},
  };
}

// Stored-image layouts whose size differs from the class's 32-bit instance,
// each with the reason the class's own layout gives.
struct IMAGE_SIZE_EXCEPTION {
  int32_t classId;
  uint32_t imageSize;
};
// Looked up by class id in the image test, which then demands the size given here exactly, so an
// exception cannot drift unnoticed. Against the table, class 4005 stores 864 bytes for an instance
// of 928, which is 64 fewer, and class 4037 stores 300 for 280, which is 20 more, or five 4-byte
// words.
constexpr IMAGE_SIZE_EXCEPTION kImageSizeExceptions[] = {
    // Its embedded collision entity is decoded through that entity's own
    // 640-byte layout.
    {4005, 864},
    // Its vectors are stored with an allocator word before {begin, end,
    // capacity}.
    {4037, 300},
};

class GameLayerRegistrationTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, since the registry is shared by the whole
  // process. One test below calls InitAllClassDescriptors again after adding descriptors, so the
  // function has to cope with repeated calls and leave the descriptors it has already initialised
  // in order.
  static void SetUpTestSuite() { InitAllClassDescriptors(); }
};

TEST_F(GameLayerRegistrationTest, EveryDescriptorIsInTheRegistryWithItsRow) {
  const std::vector<KCOM::CLASS_DESCRIPTOR*>& list = GetClassDescriptorList();
  for (const REGISTRATION_ROW& row : RegistrationTable()) {
    SCOPED_TRACE(row.name);
    // Ends the test at a null descriptor, because the checks that follow call through the pointer.
    // The later checks are EXPECTs, so one wrong row still lets the remaining rows report.
    ASSERT_NE(row.descriptor, nullptr);
    // A count of exactly one catches both a descriptor missing from the list and one entered
    // twice. The lookup by id on the next line adds a different guarantee: if another descriptor
    // used the same number, the lookup could return that one instead.
    EXPECT_EQ(std::count(list.begin(), list.end(), row.descriptor), 1);
    EXPECT_EQ(FindClassDescriptor(row.classId), row.descriptor);
    EXPECT_EQ(row.descriptor->GetClassId(), row.classId);
    EXPECT_EQ(row.descriptor->IsSingletonClass(), row.kind == SINGLETON);
    EXPECT_EQ(row.descriptor->IsContainerClass(), row.kind == CONTAINER);
    // Singletons are left out here because they are not communicators. For the other two kinds the
    // conversion must succeed, as code that creates instances, like CreateNewFromDescriptor in
    // these tests, is handed a communicator descriptor.
    if (row.kind != SINGLETON) EXPECT_NE(KCOM::AsCommunicatorDescriptor(row.descriptor), nullptr);
    EXPECT_EQ(row.descriptor->GetParent(), row.parent);
    EXPECT_EQ(row.descriptor->GetPoolSetting(), KCOM::CLASS_DESCRIPTOR::POOL_FROM_HEAP);
    EXPECT_EQ(row.descriptor->GetRights(), 1u);
    EXPECT_EQ(row.descriptor->GetDescription(), VYN_STRING(""));
    // Initialised, parents first.
    EXPECT_EQ(row.descriptor->GetState() & KCOM::CLASS_DESCRIPTOR::STATE_INIT_PENDING, 0u);
    // The singletons' lookup names come from their init functions; the
    // others keep none.
    if (row.kind != SINGLETON) EXPECT_EQ(row.descriptor->GetName(), VYN_STRING(""));
  }
  // The four ids are the SINGLETON rows of the table, whose names the loop above did not check.
  // The conditional chain turns an id into its place in the names array, so 4003 gives 2 and is
  // compared with DISPLAY. Wrapping the buffer in std::string makes the comparison one of text,
  // not of pointers.
  for (int32_t id : {4040, 4096, 4003, 4186}) {
    SCOPED_TRACE(id);
    const std::string names[] = {"SCRIPT_MANAGER", "GAME_CONFIG", "DISPLAY", "SCRIPT_LOADING_SCREEN"};
    const int index = id == 4040 ? 0 : id == 4096 ? 1 : id == 4003 ? 2 : 3;
    EXPECT_EQ(std::string(FindClassDescriptor(id)->GetName().GetBuffer()), names[index]);
  }
}

TEST_F(GameLayerRegistrationTest, MethodNumbersContinueTheParentsWhateverTheBuildOrder) {
  KCOM::CLASS_DESCRIPTOR* entity = SCRIPT_ENTITY_ABC::GetClassDescriptor();
  // The entity base registers 16 to 117 under the movie-playable base.
  ASSERT_EQ(entity->GetMethodCount(), 118);
  // The method count is one past the highest number, so methods 16 to 117 give 118. The entity's
  // count is asserted first because many rows inherit from it, and a wrong base would make each of
  // them fail for the same cause.
  for (const REGISTRATION_ROW& row : RegistrationTable()) {
    SCOPED_TRACE(row.name);
    KCOM::CLASS_DESCRIPTOR* parent = row.parent;
    // The singleton rows have no parent to continue from.
    if (parent == nullptr) continue;
    // Every number of the parent is the parent's method under the same
    // number (overrides keep the parent's method record).
    ASSERT_GE(row.descriptor->GetMethodCount(), parent->GetMethodCount());
    // The comparison is by address, so a child must share the parent's record and not hold an
    // equal copy. It starts at SYSTEM_METHOD_COUNT, leaving lower numbers unchecked, and the
    // assertion above keeps the index inside the child's own range.
    for (int32_t n = KCOM::SYSTEM_METHOD_COUNT; n < parent->GetMethodCount(); ++n)
      EXPECT_EQ(row.descriptor->GetMethodDescriptor(n), parent->GetMethodDescriptor(n)) << n;
  }
  // Entity kinds with methods of their own number them from 118.
  for (KCOM::CLASS_DESCRIPTOR* kind : {static_cast<KCOM::CLASS_DESCRIPTOR*>(CHARACTER::GetClassDescriptor()),
                                       static_cast<KCOM::CLASS_DESCRIPTOR*>(SCRIPT_OBJECT::GetClassDescriptor()),
                                       static_cast<KCOM::CLASS_DESCRIPTOR*>(SCRIPT_CAMERA::GetClassDescriptor()),
                                       static_cast<KCOM::CLASS_DESCRIPTOR*>(SCRIPT_ZONE::GetClassDescriptor())}) {
    SCOPED_TRACE(kind->GetClassId());
    // A count above 118 is required first, since otherwise number 118 would lie past the end of
    // the class's methods. The record and the callback are then checked separately, because a
    // method that has a description but no body could not be called.
    ASSERT_GT(kind->GetMethodCount(), 118);
    EXPECT_NE(kind->GetMethodDescriptor(118), nullptr);
    EXPECT_NE(kind->GetMethodCallback(118), nullptr);
  }
  // The collision notifier: the engine's notifier adds nothing to the
  // communicator's 0 to 15, so the script notifier's own begin at 16.
  KCOM::CLASS_DESCRIPTOR* notifier = SCRIPT_COLLISION_NOTIFIER::GetClassDescriptor();
  EXPECT_EQ(notifier->GetParent(), M3D::COLLISION_NOTIFIER::GetDescriptor());
  EXPECT_EQ(notifier->GetParent()->GetClassId(), 2122);
  EXPECT_EQ(notifier->GetParent()->GetMethodCount(), 16);
  ASSERT_GT(notifier->GetMethodCount(), 16);
  EXPECT_NE(notifier->GetMethodDescriptor(16), nullptr);
  // Communicators given no parent inherit the communicator's 0 to 15.
  EXPECT_EQ(KCOM::COMMUNICATOR::GetClassDescriptor()->GetMethodCount(), 16);
  // WORLD stands for the communicators built without an explicit parent. Finding the very same
  // record under METHOD_FIND_BY_ID shows that they share the base's methods and have not
  // registered their own under that number.
  EXPECT_EQ(WORLD::GetClassDescriptor()->GetMethodDescriptor(KCOM::COMMUNICATOR::METHOD_FIND_BY_ID),
            KCOM::COMMUNICATOR::GetClassDescriptor()->GetMethodDescriptor(KCOM::COMMUNICATOR::METHOD_FIND_BY_ID));
}

// Test-only classes: a child whose descriptor is built before its
// parent's, as the script entities are built before their base.
constexpr int32_t kLateParentClass = 6510;
// Neither test id occurs in the registration table, so the lookups by id at the end of the test
// can expect null once both descriptors are gone.
constexpr int32_t kEarlyChildClass = 6511;
// The two bodies return different values, which keeps them distinct functions. The test compares
// their addresses as callbacks and does not call them.
int32_t RegistrationParentMethod(void*, void*, void*) { return 16; }
int32_t RegistrationChildMethod(void*, void*, void*) { return 17; }
// Each init function names its method number outright, 16 for the parent and 17 for the child. The
// child's number is right only if the parent's methods are in place below it, which is what the
// counts 17 and 18 in the test confirm.
void InitRegistrationParent(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KSERV::AddScriptMethod(descriptor, 16, &RegistrationParentMethod);
}
void InitRegistrationChild(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KSERV::AddScriptMethod(descriptor, 17, &RegistrationChildMethod);
}

TEST_F(GameLayerRegistrationTest, ADescriptorBuiltBeforeItsParentResolvesItAtStartUp) {
  // The parent's storage exists (a static object's address is known before
  // its construction); the child only keeps the address.
  alignas(KCOM::COMMUNICATOR_DESCRIPTOR) unsigned char storage[sizeof(KCOM::COMMUNICATOR_DESCRIPTOR)];
  // The address is valid before any object lives there. Nothing may be read through it until the
  // placement new below has run, so the child's constructor may store the pointer but not look at
  // the parent's id or methods.
  auto* parentAddress = reinterpret_cast<KCOM::COMMUNICATOR_DESCRIPTOR*>(storage);
  {
    KCOM::COMMUNICATOR_DESCRIPTOR child(VYN_STRING(""), kEarlyChildClass, nullptr, 8, &InitRegistrationChild,
                                        VYN_STRING(""), parentAddress);
    // Built in the reserved storage, so the address the child already holds now leads to a live
    // descriptor. No parent is passed, and the checks below expect start-up to supply the plain
    // communicator as its parent.
    auto* parent = new (storage) KCOM::COMMUNICATOR_DESCRIPTOR(VYN_STRING(""), kLateParentClass, nullptr, 8,
                                                              &InitRegistrationParent, VYN_STRING(""));
    const std::vector<KCOM::CLASS_DESCRIPTOR*>& list = GetClassDescriptorList();
    const auto childAt = std::find(list.begin(), list.end(), &child);
    const auto parentAt = std::find(list.begin(), list.end(), parent);
    ASSERT_NE(childAt, list.end());
    ASSERT_NE(parentAt, list.end());
    // Confirms that the situation under test really exists: the child precedes the parent in the
    // list, so a single pass in list order would reach the child first. Both iterators are
    // asserted to be valid before they are compared.
    EXPECT_LT(childAt, parentAt);
    InitAllClassDescriptors();
    EXPECT_EQ(child.GetParent(), parent);
    EXPECT_EQ(parent->GetParent(), KCOM::COMMUNICATOR::GetClassDescriptor());
    // One method numbered 16 makes the count 17, and the child's own 17 makes it 18. Had the child
    // been initialised before its parent, the parent's callback under number 16 would not have
    // been there to inherit.
    ASSERT_EQ(parent->GetMethodCount(), 17);
    ASSERT_EQ(child.GetMethodCount(), 18);
    EXPECT_EQ(child.GetMethodCallback(16), &RegistrationParentMethod);
    EXPECT_EQ(child.GetMethodCallback(17), &RegistrationChildMethod);
    EXPECT_EQ(FindClassDescriptor(kEarlyChildClass), &child);
    // An object made by placement new is not destroyed when its storage goes, so the destructor is
    // called by hand. The child follows at the closing brace. Both destructors must take their
    // descriptor out of the registry, or it would keep pointers into this stack frame.
    parent->~COMMUNICATOR_DESCRIPTOR();
  }
  EXPECT_EQ(FindClassDescriptor(kEarlyChildClass), nullptr);
  EXPECT_EQ(FindClassDescriptor(kLateParentClass), nullptr);
}

TEST_F(GameLayerRegistrationTest, StoredImageLayoutsHaveTheInstanceSizeOfTheirClass) {
  for (const REGISTRATION_ROW& row : RegistrationTable()) {
    SCOPED_TRACE(row.name);
    const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, row.classId);
    // A class without a registered layout is passed over here, so this loop alone would accept a
    // layout that had gone missing. The list of ids after it closes that gap for the classes it
    // names.
    if (layout == nullptr) continue;
    const auto exception = std::find_if(std::begin(kImageSizeExceptions), std::end(kImageSizeExceptions),
                                        [&](const IMAGE_SIZE_EXCEPTION& e) { return e.classId == row.classId; });
    if (exception != std::end(kImageSizeExceptions)) {
      // An excepted class is held to its own figure and then skipped, as the instance size would
      // contradict it. The other classes compare directly, for example AREA with 260.
      EXPECT_EQ(layout->GetImageSize(), exception->imageSize);
      continue;
    }
    EXPECT_EQ(layout->GetImageSize(), static_cast<uint32_t>(row.instanceSize));
  }
  // The databank classes among them have layouts.
  for (int32_t id : {4000, 4005, 4006, 4011, 4013, 4037, 4074, 4079, 4083, 4122, 4123, 4125, 4157})
    EXPECT_NE(KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, id), nullptr) << id;
}

}  // namespace
}  // namespace VYN::TEST
