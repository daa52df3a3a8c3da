// The interfaces an entity answers for itself (mesh, light, skeleton, ...):
// every entity class answers exactly the interfaces its class implements,
// the same as a search of its run-time type would find, so that the
// per-frame paths that ask an entity for them see every kind as before.
#include <gtest/gtest.h>

#include <string>

#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/SceneGraph/Entities/BlendShape/BlendShape.h"
#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Entities/Glow/Glow.h"
#include "3DEngine/Sources/SceneGraph/Entities/Joint/Joint.h"
#include "3DEngine/Sources/SceneGraph/Entities/Light/Lights.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/Mesh.h"
#include "3DEngine/Sources/SceneGraph/Entities/MeshGroup/MeshGroup.h"
#include "3DEngine/Sources/SceneGraph/Entities/Particles/ParticleEmitter.h"
#include "3DEngine/Sources/SceneGraph/Entities/Portal/MirrorPortal.h"
#include "3DEngine/Sources/SceneGraph/Entities/Portal/TwinPortal.h"
#include "3DEngine/Sources/SceneGraph/Entities/Trigger/Trigger.h"
#include "3DEngine/Sources/SceneGraph/Entities/WayPoint/WayPoint.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Tests/RealEntityTestSupport.h"

namespace VYN::TEST {
namespace {

using M3D::EntityInterface;

// Each interface the entity answers against the run-time type's answer;
// the failures name the class id and the interface.
void ExpectInterfacesOfItsClass(M3D::ENTITY_ABC* entity, int32_t classId) {
  // Stops this helper, not the calling test, so the remaining classes are still checked. A null
  // entity has to be refused here: the search of its type gives null and so does EntityInterface,
  // and every comparison below would pass without testing anything.
  ASSERT_NE(entity, nullptr) << classId;
  const std::string where = "class " + std::to_string(classId) + ": ";
  // dynamic_cast is the reference answer, and the pointers themselves are compared, not just
  // whether they are null. A class without the interface must therefore answer null, and a class
  // with it must answer the address of that very base inside the object, which may differ from the
  // address of the entity.
  EXPECT_EQ(EntityInterface<M3D::MESH_ENTITY>(entity), dynamic_cast<M3D::MESH_ENTITY*>(entity)) << where << "mesh";
  EXPECT_EQ(EntityInterface<M3D::LIGHT_ENTITY>(entity), dynamic_cast<M3D::LIGHT_ENTITY*>(entity)) << where << "light";
  EXPECT_EQ(EntityInterface<M3D::BLEND_SHAPE_ENTITY>(entity), dynamic_cast<M3D::BLEND_SHAPE_ENTITY*>(entity))
      << where << "blend shape";
  EXPECT_EQ(EntityInterface<M3D::SKELETON_ENTITY>(entity), dynamic_cast<M3D::SKELETON_ENTITY*>(entity))
      << where << "skeleton";
  EXPECT_EQ(EntityInterface<M3D::EMITTER_ENTITY>(entity), dynamic_cast<M3D::EMITTER_ENTITY*>(entity))
      << where << "emitter";
  EXPECT_EQ(EntityInterface<M3D::PORTAL_ENTITY>(entity), dynamic_cast<M3D::PORTAL_ENTITY*>(entity))
      << where << "portal";
  EXPECT_EQ(EntityInterface<M3D::TWIN_PORTAL_CROSSING>(entity), dynamic_cast<M3D::TWIN_PORTAL_CROSSING*>(entity))
      << where << "twin portal crossing";
  EXPECT_EQ(EntityInterface<M3D::MESH_GROUP_ENTITY>(entity), dynamic_cast<M3D::MESH_GROUP_ENTITY*>(entity))
      << where << "mesh group";
  EXPECT_EQ(EntityInterface<M3D::CAMERA_ENTITY>(entity), dynamic_cast<M3D::CAMERA_ENTITY*>(entity))
      << where << "camera";
  // Asked of the object as a communicator, the same answers.
  KCOM::COMMUNICATOR* object = entity;
  // The form that takes a communicator is compared with the entity form, whose answers were
  // checked against dynamic_cast above, so agreement here carries that result over. Mesh and
  // skeleton stand for the other interfaces.
  EXPECT_EQ(EntityInterface<M3D::MESH_ENTITY>(object), EntityInterface<M3D::MESH_ENTITY>(entity)) << where;
  EXPECT_EQ(EntityInterface<M3D::SKELETON_ENTITY>(object), EntityInterface<M3D::SKELETON_ENTITY>(entity)) << where;
}

using EntityInterfaceTest =
    REAL_ENTITY_TEST<&M3D::MESH::GetClassDescriptor, &M3D::BLEND_SHAPE::GetClassDescriptor,
                     &M3D::MESH_GROUP::GetClassDescriptor, &M3D::SKELETON::GetClassDescriptor,
                     &M3D::PARTICLE_EMITTER::GetClassDescriptor, &M3D::CAMERA::GetClassDescriptor,
                     &M3D::SPOT_LIGHT::GetClassDescriptor, &M3D::POINT_LIGHT::GetClassDescriptor,
                     &M3D::DIRECTIONAL_LIGHT::GetClassDescriptor, &M3D::TWIN_PORTAL::GetClassDescriptor,
                     &M3D::MIRROR_PORTAL::GetClassDescriptor, &M3D::GLOW::GetClassDescriptor,
                     &M3D::JOINT::GetClassDescriptor, &M3D::TRIGGER::GetClassDescriptor,
                     &M3D::WAY_POINT::GetClassDescriptor>;

// Each line makes one real object and passes it to the helper. The id goes into the failure text
// and nowhere else, so a wrong id would mislabel a failure but not cause one. A class added here
// through NewReal should also join the descriptor list of the fixture above.
TEST_F(EntityInterfaceTest, EachEntityClassAnswersTheInterfacesItsClassImplements) {
  ExpectInterfacesOfItsClass(NewReal<M3D::MESH>(), M3D::CLASS_ID_MESH);
  ExpectInterfacesOfItsClass(NewReal<M3D::BLEND_SHAPE>(), M3D::CLASS_ID_BLEND_SHAPE);
  ExpectInterfacesOfItsClass(NewReal<M3D::MESH_GROUP>(), M3D::CLASS_ID_MESH_GROUP);
  ExpectInterfacesOfItsClass(NewReal<M3D::SKELETON>(), M3D::CLASS_ID_SKELETON);
  ExpectInterfacesOfItsClass(NewReal<M3D::PARTICLE_EMITTER>(), M3D::CLASS_ID_PARTICLE_EMITTER);
  ExpectInterfacesOfItsClass(NewReal<M3D::CAMERA>(), M3D::CLASS_ID_CAMERA);
  ExpectInterfacesOfItsClass(NewReal<M3D::SPOT_LIGHT>(), M3D::CLASS_ID_SPOT_LIGHT);
  ExpectInterfacesOfItsClass(NewReal<M3D::POINT_LIGHT>(), M3D::CLASS_ID_POINT_LIGHT);
  ExpectInterfacesOfItsClass(NewReal<M3D::DIRECTIONAL_LIGHT>(), M3D::CLASS_ID_DIRECTIONAL_LIGHT);
  ExpectInterfacesOfItsClass(NewReal<M3D::TWIN_PORTAL>(), M3D::CLASS_ID_TWIN_PORTAL);
  ExpectInterfacesOfItsClass(NewReal<M3D::MIRROR_PORTAL>(), M3D::CLASS_ID_MIRROR_PORTAL);
  ExpectInterfacesOfItsClass(NewReal<M3D::GLOW>(), M3D::CLASS_ID_GLOW);
  ExpectInterfacesOfItsClass(NewReal<M3D::JOINT>(), M3D::JOINT::CLASS_ID);
  ExpectInterfacesOfItsClass(NewReal<M3D::TRIGGER>(), M3D::CLASS_ID_TRIGGER);
  ExpectInterfacesOfItsClass(NewReal<M3D::WAY_POINT>(), M3D::CLASS_ID_WAY_POINT);
  // The scene fixture's zones are of the engine's own class.
  const COM_INSTANCE zone = New(M3D::ZONE::GetClassDescriptor());
  // The zone is made with New from its own descriptor because ZONE is not in the fixture's list.
  // If OfClass yields null, the helper's first check reports it under the zone's class id.
  ExpectInterfacesOfItsClass(KCOM::OfClass<M3D::ZONE>(zone.GetCommunicator(0)), M3D::CLASS_ID_ZONE);
}

// Covers the two ways of having no interface to give: a null pointer, and an object of a kind that
// has none.
TEST_F(EntityInterfaceTest, NoEntityAnswersNoInterface) {
  // The casts give the null pointer a type: a bare nullptr would not say whether the entity form
  // or the communicator form is asked. This line asks the first and the next line the second.
  EXPECT_EQ(EntityInterface<M3D::MESH_ENTITY>(static_cast<M3D::ENTITY_ABC*>(nullptr)), nullptr);
  EXPECT_EQ(EntityInterface<M3D::CAMERA_ENTITY>(static_cast<KCOM::COMMUNICATOR*>(nullptr)), nullptr);
  // A communicator that is not an entity (a node) implements none.
  NODE* node = NewNode();
  // The cast to the base picks the communicator form for a node, which is not an entity. The
  // answer must come from what the object is, so null is expected although the pointer refers to a
  // NODE.
  EXPECT_EQ(EntityInterface<M3D::MESH_ENTITY>(static_cast<KCOM::COMMUNICATOR*>(node)), nullptr);
  EXPECT_EQ(EntityInterface<M3D::PORTAL_ENTITY>(static_cast<KCOM::COMMUNICATOR*>(node)), nullptr);
}

}  // namespace
}  // namespace VYN::TEST
