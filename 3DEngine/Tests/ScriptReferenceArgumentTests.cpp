// Engine methods of the 3D engine called from byte code with a word where an
// object reference belongs: a word that names no object (a script
// variable's address, an engine heap block, a freed handle) is taken as
// none, warned once, nothing written through it; a real handle still works.

#include <gtest/gtest.h>

#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/Display/ViewportList.h"
#include "3DEngine/Sources/Display/Filter.h"
#include "3DEngine/Sources/Interface2D3D/IhmMenus.h"
#include "3DEngine/Sources/SceneGraph/Blocs/BlocCatalog.h"
#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Entities/Particles/ParticleEmitter.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Tests/ReferenceArgumentSupport.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCom/Sources/Database/Database.h"

namespace VYN::TEST {
namespace {

using M3D::COLLISION_MANAGER;
using M3D::NODE;

// Calls engine methods by number from byte code, first with words that name no object and then
// with a real handle. A test fills a CALL with the class descriptor, the method number and the
// instance to run on, and hands it to the base fixture's helpers, which place the reference word
// and run the call. The bad words go first, so a state that has not moved afterwards shows they
// had no effect, and the handle then shows that the same call does work. The call's answer is read
// from m_result. Objects made by New stay counted in m_objects until TearDown.
class EngineReferenceArgument : public REFERENCE_ARGUMENT_TEST {
 protected:
  void SetUp() override {
    REFERENCE_ARGUMENT_TEST::SetUp();
    NODE::GetClassDescriptor()->Init();
    COLLISION_MANAGER::GetDescriptor()->Init();
    m_manager = COLLISION_MANAGER::Instance();
  }
  void TearDown() override {
    // The fixture's references go first, so none of them outlives the manager, the machine or the
    // dynamic database taken down after them.
    m_objects.clear();
    COLLISION_MANAGER::DestroyInstance();
    REFERENCE_ARGUMENT_TEST::TearDown();
    DATABASE::DeleteDynamicDatabase();
  }
  // Init runs here because a row of the family table can bring a class that SetUp did not prepare.
  // The caller gets a copy of the entry, not a reference into the vector, so a later New that
  // makes the vector grow leaves it usable.
  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    descriptor->Init();
    m_objects.emplace_back(descriptor->CreateInstance());
    return m_objects.back();
  }
  CALL NodeCall(int32_t method, const COM_INSTANCE& self) {
    CALL call;
    call.name = "NODE " + std::to_string(method);
    call.descriptor = NODE::GetClassDescriptor();
    call.method = method;
    call.self = self;
    return call;
  }
  // No self is set: the manager is a singleton, and an empty self marks the call as one without an
  // instance.
  static CALL ManagerCall(int32_t method) {
    CALL call;
    call.name = "COLLISION_MANAGER " + std::to_string(method);
    call.descriptor = COLLISION_MANAGER::GetDescriptor();
    call.method = method;
    return call;
  }

  // Borrowed from the singleton and not owned: it dangles once TearDown has destroyed the
  // instance.
  COLLISION_MANAGER* m_manager = nullptr;
  std::vector<COM_INSTANCE> m_objects;
};

// Method 16 attaches the node passed as a child.
TEST_F(EngineReferenceArgument, NodeAttachChildTakesAWordNamingNoObjectAsNone) {
  const COM_INSTANCE father = New(NODE::GetClassDescriptor());
  const CALL call = NodeCall(16, father);
  ExpectWordsNamingNoObjectTakenAsNone(call);

  const COM_INSTANCE child = New(NODE::GetClassDescriptor());
  // The same call is run again with a handle, and the link is checked from the child's side.
  RunWithHandle(call, child);
  EXPECT_EQ(NODE::From(child)->GetFatherNode(), NODE::From(father));
}

// Method 8 deletes the node's collision entity, method 14 answers its mode
// (-1 for a node without one).
TEST_F(EngineReferenceArgument, CollisionManagerTakesAWordNamingNoObjectAsNone) {
  const COM_INSTANCE node = New(NODE::GetClassDescriptor());
  ASSERT_EQ(m_manager->RegisterNode(node), 0);
  // Mode 3 is chosen to differ from the -1 answered for no node, so the two answers cannot be
  // mistaken for each other.
  m_manager->SetEntityMode(node, 3);
  ASSERT_EQ(m_manager->GetEntityCount(), 1);

  ExpectWordsNamingNoObjectTakenAsNone(ManagerCall(14));
  EXPECT_EQ(m_result, -1) << "no node, no mode";
  RunWithHandle(ManagerCall(14), node);
  EXPECT_EQ(m_result, 3);

  // Deletion comes last, because the mode checks above need the entity. The bad words must leave
  // the count at 1; the handle then takes it to 0.
  ExpectWordsNamingNoObjectTakenAsNone(ManagerCall(8));
  EXPECT_EQ(m_manager->GetEntityCount(), 1);
  RunWithHandle(ManagerCall(8), node);
  EXPECT_EQ(m_manager->GetEntityCount(), 0);
}

// One or more methods of each family of the engine's classes that take an
// object reference from a script.
TEST_F(EngineReferenceArgument, EveryFamilyTakesAWordNamingNoObjectAsNone) {
  struct ROW {
    const char* name;
    KCOM::CLASS_DESCRIPTOR* descriptor;
    int32_t method;
    KCOM::COMMUNICATOR_DESCRIPTOR* self;  // null: a singleton
    // Byte code that pushes the arguments following the reference; afterBytes must match it, so
    // one i32 gives 4 and an empty text gives 0.
    std::string after;
    int32_t afterBytes;
    // Null leaves out the run with a real handle, so such a row checks the bad words only.
    KCOM::COMMUNICATOR_DESCRIPTOR* argument;  // the class of a real argument
  };
  const ROW rows[] = {
      {"NODE 21 (orphans)", NODE::GetClassDescriptor(), 21, NODE::GetClassDescriptor(), "", 0,
       NODE::GetClassDescriptor()},
      {"NODE 38 (entity)", NODE::GetClassDescriptor(), 38, NODE::GetClassDescriptor(), "", 0,
       M3D::MATERIAL::GetClassDescriptor()},
      {"COLLISION_MANAGER 7", COLLISION_MANAGER::GetDescriptor(), 7, nullptr, "", 0, NODE::GetClassDescriptor()},
      {"COLLISION_MANAGER 13", COLLISION_MANAGER::GetDescriptor(), 13, nullptr, "    59.38 i32 2\n", 4,
       NODE::GetClassDescriptor()},
      {"COLLISION_MANAGER 19", COLLISION_MANAGER::GetDescriptor(), 19, nullptr, "    59.38 i32 1\n", 4,
       NODE::GetClassDescriptor()},
      {"VIEWPORT_LIST 16", M3D::VIEWPORT_LIST::GetClassDescriptor(), 16, M3D::VIEWPORT_LIST::GetClassDescriptor(), "",
       0, nullptr},
      {"MATERIAL 18", M3D::MATERIAL::GetClassDescriptor(), 18, M3D::MATERIAL::GetClassDescriptor(), "", 0, nullptr},
      {"BLOC_CAT 17", M3D::BLOC_CAT::GetClassDescriptor(), 17, M3D::BLOC_CAT::GetClassDescriptor(), "", 0,
       NODE::GetClassDescriptor()},
      {"PARTICLE_EMITTER 46", M3D::PARTICLE_EMITTER::GetClassDescriptor(), 46,
       M3D::PARTICLE_EMITTER::GetClassDescriptor(), "", 0, M3D::PARTICLE_EMITTER::GetClassDescriptor()},
      {"FILTER_LAYER 16", M3D::FILTER_LAYER::GetClassDescriptor(), 16, M3D::FILTER_LAYER::GetClassDescriptor(), "", 0,
       M3D::MATERIAL::GetClassDescriptor()},
      {"IHM_ELEMENTS_LIST 22", M3D::IHM_ELEMENTS_LIST::GetClassDescriptor(), 22,
       M3D::IHM_ELEMENTS_LIST::GetClassDescriptor(), "", 0, nullptr},
      {"IHM_INTERFACE 16", M3D::IHM_INTERFACE::GetClassDescriptor(), 16, M3D::IHM_INTERFACE::GetClassDescriptor(), "",
       0, M3D::IHM_PAGE::GetClassDescriptor()},
      {"CAMERA 16", M3D::CAMERA::GetClassDescriptor(), 16, M3D::CAMERA::GetClassDescriptor(), "", 0,
       NODE::GetClassDescriptor()},
  };
  for (const ROW& row : rows) {
    SCOPED_TRACE(row.name);
    row.descriptor->Init();
    // The cast holds because the rows without a self are all COLLISION_MANAGER rows. A new row
    // with a null self must name a singleton class too.
    if (row.self == nullptr) static_cast<KCOM::SINGLETON_DESCRIPTOR*>(row.descriptor)->GetInstance();
    CALL call;
    call.name = row.name;
    call.descriptor = row.descriptor;
    call.method = row.method;
    if (row.self != nullptr) call.self = New(row.self);
    call.after = row.after;
    call.afterBytes = row.afterBytes;
    ExpectWordsNamingNoObjectTakenAsNone(call);
    // The argument is a fresh object of the class the method expects, such as a material for NODE
    // 38. What the method did with it is not compared here, unlike in the tests above.
    if (row.argument != nullptr) RunWithHandle(call, New(row.argument));
  }
}

}  // namespace
}  // namespace VYN::TEST
