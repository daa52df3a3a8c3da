/*
 * Makes the 3D engine's classes known to the object model, all in one constructor. The program
 * holds the module as a namespace-scope static, so this runs during static initialisation. The
 * constructor reserves room, adds 69 descriptors in a fixed order and then hands a static array to
 * the class-id table as the engine's bucket. Handing over a descriptor is separate from building
 * the object it describes: PHYSIC_MANAGER::GetDescriptor, for one, makes just the descriptor, and
 * the manager itself is asked for later through its Instance call.
 */
#include "3DEngine/Sources/M3D/Moteur3DModule.h"

#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeKinds.h"
#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Physic/PhysicManager.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/Datas/BlendShapeAnim/BlendShapePc.h"
#include "3DEngine/Sources/Behavior/Datas/StreamableBlendShapeAnim/StreamableBlendShapeAnim.h"
#include "3DEngine/Sources/Behavior/Datas/StreamedAnimation/StreamAnimation.h"
#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/Collision/CollisionNotifier.h"
#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/Filter.h"
#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/Display/ViewportList.h"
#include "3DEngine/Sources/Interface2D3D/DisplayFont.h"
#include "3DEngine/Sources/Interface2D3D/IhmMenus.h"
#include "3DEngine/Sources/Interface2D3D/IhmPolygons.h"
#include "3DEngine/Sources/Interface2D3D/IhmRectangles.h"
#include "3DEngine/Sources/Interface2D3D/IhmText.h"
#include "3DEngine/Sources/Interface2D3D/InterfaceManager.h"
#include "3DEngine/Sources/Interface2D3D/SpriteBank.h"
#include "3DEngine/Sources/M3D/Moteur3D.h"
#include "3DEngine/Sources/SceneGraph/Entities/ForceFields/ForceFieldAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/ForceFields/ForceFields.h"
#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Entities/CollisionMesh/CollisionMesh.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Group/Group.h"
#include "3DEngine/Sources/SceneGraph/Entities/Joint/Joint.h"
#include "3DEngine/Sources/SceneGraph/Entities/Light/Lights.h"
#include "3DEngine/Sources/SceneGraph/Entities/KzTransform/KzTransform.h"
#include "3DEngine/Sources/SceneGraph/Entities/Particles/ParticleEmitter.h"
#include "3DEngine/Sources/SceneGraph/Entities/Particles/ParticleShape.h"
#include "3DEngine/Sources/SceneGraph/Entities/PerturbationField/PerturbationField.h"
#include "3DEngine/Sources/SceneGraph/Entities/Quadtree/Quadtree.h"
#include "3DEngine/Sources/SceneGraph/Entities/WayPoint/WayPoint.h"
#include "3DEngine/Sources/SceneGraph/RayCaster/RayCaster.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Material/ColorPerVertexMaterial.h"
#include "3DEngine/Sources/SceneGraph/Material/DynamicLitMaterial.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "3DEngine/Sources/SceneGraph/Material/MicroscopicMaterial.h"
#include "3DEngine/Sources/SceneGraph/Material/PrelitMaterial.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/SceneGraph/Node/NodeManager.h"
#include "3DEngine/Sources/SceneGraph/Node/SklNode.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/Streaming/CommunicatorPartition.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {
// The engine's bucket of the class-id table (ids 2000 to 2129).
KCOM::CLASS_DESCRIPTOR* s_engineClassIds[KCOM::CLASS_ID_BUCKET_3D_ENGINE_SIZE] = {};
}  // namespace

// A new engine class needs its header included above, one AddDescriptor line here and a class id
// from 2000 to 2129, the 130 ids the bucket covers.
MOTEUR_3D_MODULE::MOTEUR_3D_MODULE() {
  // Comes before the first AddDescriptor because it sets the room they use. The 69 calls below
  // take 69 of the 86 places, so 17 more classes fit before DESCRIPTOR_ROOM has to be raised.
  Init(DESCRIPTOR_ROOM);
  // In the engine's registration order.
  AddDescriptor(MOTEUR_3D::GetDescriptor());
  AddDescriptor(DISPLAY_MANAGER::GetDescriptor());
  // The descriptor is a function-local static, created by whichever call comes first and the same
  // pointer afterwards, so this line works whatever order the program's statics are initialised
  // in. Its id, 2068, lies 68 past the first id of the bucket.
  AddDescriptor(PHYSIC_MANAGER::GetDescriptor());
  // Two accessor names are in use: eight of the entries go through GetDescriptor, the other 61
  // through GetClassDescriptor. Check which one a class declares before copying a neighbouring
  // line.
  AddDescriptor(NODE::GetClassDescriptor());
  AddDescriptor(ENTITY_ABC::GetClassDescriptor());
  // An _ABC descriptor goes in ahead of the kinds listed with it: this one before the four fields,
  // LIGHT_ABC before the three lights, IHM_ELEMENT_ABC before IHM_ELEMENT_POLY_ABC and the
  // elements after it.
  AddDescriptor(FORCE_FIELD_ABC::GetClassDescriptor());
  AddDescriptor(UNIFORM_FIELD::GetClassDescriptor());
  AddDescriptor(RADIAL_FIELD::GetClassDescriptor());
  AddDescriptor(VORTEX_FIELD::GetClassDescriptor());
  AddDescriptor(LIFE_FIELD::GetClassDescriptor());
  AddDescriptor(GROUP::GetClassDescriptor());
  AddDescriptor(JOINT::GetClassDescriptor());
  AddDescriptor(SKELETON::GetClassDescriptor());
  AddDescriptor(ZONE::GetClassDescriptor());
  AddDescriptor(KZ_TRANSFORM::GetClassDescriptor());
  // SCENE_GRAPH has no header of its own name in the include list, and neither have NODE_MAPPER
  // and CARTOON_MATERIAL. Their declarations arrive through the other headers, so an include that
  // seems to serve one class may be carrying several.
  AddDescriptor(SCENE_GRAPH::GetClassDescriptor());
  AddDescriptor(WAY_POINT::GetClassDescriptor());
  AddDescriptor(QUADTREE::GetClassDescriptor());
  AddDescriptor(RAY_CASTER::GetClassDescriptor());
  AddDescriptor(COLLISION_MESH::GetClassDescriptor());
  AddDescriptor(COLLISION_MANAGER::GetDescriptor());
  AddDescriptor(COLLISION_NOTIFIER::GetDescriptor());
  AddDescriptor(ANIM_PC::GetClassDescriptor());
  AddDescriptor(BLEND_SHAPE_PC::GetClassDescriptor());
  AddDescriptor(STREAM_ANIMATION::GetClassDescriptor());
  AddDescriptor(STREAM_ANIMATION_OFFSET::GetClassDescriptor());
  AddDescriptor(STREAMABLE_BLEND_SHAPE_ANIM::GetClassDescriptor());
  AddDescriptor(STREAMABLE_BLEND_SHAPE_ANIM_OFFSET::GetClassDescriptor());
  // The sequence does not follow subject: SKL_NODE stands here, 25 lines after NODE and well after
  // SKELETON. Regrouping or sorting the calls would change the registration order.
  AddDescriptor(SKL_NODE::GetClassDescriptor());
  AddDescriptor(PERTURBATION_FIELD::GetClassDescriptor());
  AddDescriptor(PARTICLE_SHAPE::GetClassDescriptor());
  AddDescriptor(PARTICLE_SHAPE_SPRITE::GetClassDescriptor());
  AddDescriptor(PARTICLE_EMITTER::GetClassDescriptor());
  AddDescriptor(NODE_MAPPER::GetClassDescriptor());
  AddDescriptor(CAMERA::GetClassDescriptor());
  AddDescriptor(LIGHT_ABC::GetClassDescriptor());
  AddDescriptor(SPOT_LIGHT::GetClassDescriptor());
  AddDescriptor(POINT_LIGHT::GetClassDescriptor());
  AddDescriptor(DIRECTIONAL_LIGHT::GetClassDescriptor());
  AddDescriptor(VIEWPORT::GetClassDescriptor());
  AddDescriptor(VIEWPORT_LIST::GetClassDescriptor());
  AddDescriptor(SPRITE_BANK::GetClassDescriptor());
  AddDescriptor(INTERFACE_MANAGER::GetDescriptor());
  AddDescriptor(DISPLAY_FONT::GetClassDescriptor());
  AddDescriptor(IHM_ELEMENT_ABC::GetClassDescriptor());
  AddDescriptor(IHM_ELEMENT_POLY_ABC::GetClassDescriptor());
  AddDescriptor(IHM_ELEMENT_QUAD::GetClassDescriptor());
  AddDescriptor(IHM_ELEMENT_TRIANGLE::GetClassDescriptor());
  AddDescriptor(IHM_ELEMENT_RECT::GetClassDescriptor());
  AddDescriptor(IHM_ELEMENT_BITMAP::GetClassDescriptor());
  AddDescriptor(IHM_ELEMENT_TEXT::GetClassDescriptor());
  AddDescriptor(IHM_INTERFACE::GetClassDescriptor());
  AddDescriptor(IHM_PAGE::GetClassDescriptor());
  AddDescriptor(IHM_ELEMENTS_LIST::GetClassDescriptor());
  AddDescriptor(FILTER::GetClassDescriptor());
  AddDescriptor(FILTER_LAYER::GetClassDescriptor());
  AddDescriptor(FILTER_SCRATCH::GetClassDescriptor());
  AddDescriptor(BEHAVIOR_MANAGER::GetDescriptor());
  AddDescriptor(ANIM_NODE::GetClassDescriptor());
  AddDescriptor(CAM_FREE::GetClassDescriptor());
  AddDescriptor(TARGET_ANIM::GetClassDescriptor());
  AddDescriptor(HIPS_ANIM::GetClassDescriptor());
  // The one material entry that goes through GetDescriptor; the six after it use
  // GetClassDescriptor.
  AddDescriptor(MATERIAL_ABC::GetDescriptor());
  AddDescriptor(MATERIAL::GetClassDescriptor());
  AddDescriptor(DYNAMIC_LIT_MATERIAL::GetClassDescriptor());
  AddDescriptor(MICROSCOPIC_MATERIAL::GetClassDescriptor());
  AddDescriptor(PRELIT_MATERIAL::GetClassDescriptor());
  AddDescriptor(COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor());
  AddDescriptor(CARTOON_MATERIAL::GetClassDescriptor());
  // The table receives the array itself, which has static storage and starts out all null, so it
  // is valid before this constructor runs and stays so until the program ends. Descriptors enter
  // themselves when they initialise, as PHYSIC_MANAGER::Instance makes its own do, so the bucket
  // has to be in place before the first such call.
  KCOM::InstallClassIdTableBucket(KCOM::CLASS_ID_BUCKET_3D_ENGINE, KCOM::CLASS_ID_BUCKET_3D_ENGINE_SIZE,
                                  s_engineClassIds);
}

}  // namespace VYN::M3D
