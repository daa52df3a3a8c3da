// Script methods 118 to 210 of CHARACTER.
//
// Each method is a callback registered by number: it resolves the
// character the reference names (nothing for another class), reads its
// arguments from the block in the object model's packing and calls the
// operation. An argument naming an object of another class than the method
// declares (or a word that is no object at all) counts as null and is
// warned about. Methods 125 and 135 are the shared empty method.
#include <new>
#include <utility>

#include "3DEngine/Sources/Behavior/Skinning/Skin.h"
#include "3DEngine/Sources/Collision/CollisionNotifier.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "3DEngine/Sources/SceneGraph/Entities/Particles/ParticleEmitter.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Motion/AnimAbc.h"
#include "KernelCom/Sources/Catalog/Catalog.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// The class that the argument of method 124 must have, given as a number since no header of the
// dialogue class is included here.
constexpr int32_t SCRIPT_DIALOG_CLASS_ID = 4007;

// Arguments and result of methods 118 to 210, in number order (see
// MethodSignature.h for the letters).
constexpr KSERV::SCRIPT_METHOD_SIGNATURE CHARACTER_METHODS[] = {
    {118, "", '-'},     {119, "i", '-'},    {120, "", 'r'},     {121, "", 'r'},     {122, "r", '-'},
    {123, "r", '-'},    {124, "r", '-'},    {125, "", '-'},     {126, "v", '-'},    {127, "ri", '-'},
    {128, "iffff", '-'}, {129, "i", 'r'},   {130, "i", 'i'},    {131, "", 'i'},     {132, "i", 'r'},
    {133, "ri", '-'},   {134, "rr", '-'},   {135, "ff", '-'},   {136, "i", 'v'},    {137, "i", 'v'},
    {138, "i", 'v'},    {139, "i", 'q'},    {140, "i", 'q'},    {141, "i", 'q'},    {142, "vi", '-'},
    {143, "vi", '-'},   {144, "qi", '-'},   {145, "qi", '-'},   {146, "iff", '-'},  {147, "iffi", '-'},
    {148, "bb", '-'},   {149, "v", '-'},    {150, "", '-'},     {151, "riib", '-'}, {152, "riib", '-'},
    {153, "bb", '-'},   {154, "f", '-'},    {155, "ir", '-'},   {156, "ir", '-'},   {157, "vi", '-'},
    {158, "vi", '-'},   {159, "iff", '-'},  {160, "b", '-'},    {161, "b", '-'},    {162, "", 'b'},
    {163, "ir", '-'},   {164, "qi", '-'},   {165, "qi", '-'},   {166, "b", '-'},    {167, "", 'b'},
    {168, "r", '-'},    {169, "", '-'},     {170, "f", '-'},    {171, "", 'f'},     {172, "b", '-'},
    {173, "", 'b'},     {174, "i", '-'},    {175, "", 'i'},     {176, "f", '-'},    {177, "", 'f'},
    {178, "", 'b'},     {179, "", '-'},     {180, "r", '-'},    {181, "", '-'},     {182, "r", '-'},
    {183, "b", '-'},    {184, "", 'b'},     {185, "b", '-'},    {186, "", 'b'},     {187, "r", '-'},
    {188, "f", '-'},    {189, "", 'f'},     {190, "b", '-'},    {191, "", 'b'},     {192, "f", '-'},
    {193, "", 'f'},     {194, "b", '-'},    {195, "", 'b'},     {196, "", '-'},     {197, "i", '-'},
    {198, "b", '-'},    {199, "", 'b'},     {200, "ri", '-'},   {201, "r", '-'},    {202, "i", '-'},
    {203, "ri", '-'},   {204, "r", '-'},    {205, "i", 'v'},    {206, "i", 'q'},    {207, "b", '-'},
    {208, "r", '-'},    {209, "ff", '-'},   {210, "fff", '-'},
};
// Taken from the table itself, so a new row changes the check below and the number of callbacks
// registered together.
constexpr int32_t CHARACTER_METHOD_COUNT =
    static_cast<int32_t>(sizeof(CHARACTER_METHODS) / sizeof(CHARACTER_METHODS[0]));
// 210 - 118 + 1 = 93 rows, one for each number.
static_assert(CHARACTER_METHOD_COUNT == CHARACTER::METHOD_SET_VAPOUR_OFFSET - CHARACTER::METHOD_ACTIVATE_NODE + 1);

// Row i must carry number 118 + i, so row 7 is method 125. Together with the count above this
// rules out a gap, a duplicate or two swapped rows at compile time, and lets a reader of the table
// index it by number - 118.
constexpr bool CharacterMethodNumbersInOrder() {
  for (int32_t i = 0; i < CHARACTER_METHOD_COUNT; ++i)
    if (CHARACTER_METHODS[i].number != CHARACTER::METHOD_ACTIVATE_NODE + i) return false;
  return true;
}
static_assert(CharacterMethodNumbersInOrder());

// The class a reference result belongs to, so that the machine releases it.
KCOM::CLASS_DESCRIPTOR* CharacterResultClass(int32_t number) {
  // These four are the rows whose result letter is 'r' (120, 121, 129 and 132). A new method that
  // returns a reference needs a case here as well as its row; the others get null.
  switch (number) {
    case CHARACTER::METHOD_GET_LINKED_OBJECT: return KCOM::GetCatalogDescriptor();
    case CHARACTER::METHOD_GET_SKIN: return M3D::SKIN::GetDescriptor();
    case CHARACTER::METHOD_GET_SKELETON_SLOT_NODE: return M3D::NODE::GetClassDescriptor();
    case CHARACTER::METHOD_GET_MATERIAL: return M3D::MATERIAL::GetClassDescriptor();
    default: return nullptr;
  }
}

// The callback signature has no room for the method number, so the number is a template argument
// and each method gets its own instantiation. self points to a COM_INSTANCE, not to the character.
// When it names no character, nothing is called and the result is left untouched, yet the return
// value is 0 all the same.
template <int32_t N>
int32_t CharacterMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  const COM_INSTANCE& reference = *static_cast<COM_INSTANCE*>(self);
  if (CHARACTER* character = CHARACTER::From(reference)) character->CallMethod(N, arguments, result);
  return 0;
}

// N runs from 0 to 92 and is added to 118; the comma fold registers the methods in rising order.
template <int32_t... N>
void AddCharacterMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  constexpr int32_t first = CHARACTER::METHOD_ACTIVATE_NODE;
  const auto add = [descriptor](int32_t number, METHOD_CALLBACK callback) {
    // The two empty numbers stay registered, so that the numbering has no hole, but with the
    // shared placeholder in place of a CharacterMethod callback. They reach CallMethod only when
    // it is called directly.
    if (number == CHARACTER::METHOD_EMPTY_125 || number == CHARACTER::METHOD_EMPTY_135) {
      descriptor->AddMethod(number, KCOM::CLASS_DESCRIPTOR::GetPlaceholderMethod(), &KCOM::CLASS_DESCRIPTOR::Nop);
      return;
    }
    KSERV::AddScriptMethod(descriptor, number, callback, CharacterResultClass(number));
  };
  (add(first + N, &CharacterMethod<first + N>), ...);
}

// What an object argument is declared to be: a class id (the class or one
// derived from it).
class CHARACTER_ARGUMENTS {
 public:
  // The reader moves through the block: each call below takes the next argument, so the order of
  // calls must follow the letters of the method's row.
  explicit CHARACTER_ARGUMENTS(const void* arguments) : m_reader(arguments) {}

  int32_t Int() { return m_reader.Int(); }
  float Float() { return m_reader.Float(); }
  bool Bool() { return m_reader.Bool(); }
  VECTOR Vector() { return m_reader.Vector(); }
  // A point has no letter of its own; it is packed as a vector, 'v' in the table.
  POINT3D Point() {
    const VECTOR v = Vector();
    return POINT3D(v.x, v.y, v.z);
  }
  QUATERNION Quaternion() { return m_reader.Quaternion(); }
  COM_INSTANCE Object(int32_t classId) { return m_reader.ObjectOfClass(classId); }

 private:
  KSERV::ARGUMENT_READER m_reader;
};

}  // namespace

// The count gives the sequence 0 to 92, so table, callbacks and declared result sizes cover the
// same numbers; 125 and 135 are diverted to the placeholder on the way.
void CHARACTER::RegisterScriptMethods(KCOM::CLASS_DESCRIPTOR* descriptor) {
  AddCharacterMethods(descriptor, std::make_integer_sequence<int32_t, CHARACTER_METHOD_COUNT>());  // 118 to 210
  KSERV::DeclareResultSizes(descriptor, CHARACTER_METHODS);
}

// Hands out the static table itself, which stays valid for the whole run and must not be freed;
// count receives 93.
const KSERV::SCRIPT_METHOD_SIGNATURE* CHARACTER::GetMethodSignatures(int32_t& count) {
  count = CHARACTER_METHOD_COUNT;
  return CHARACTER_METHODS;
}

// Runs one method by number. C++ does not fix the order in which the arguments of a call are
// evaluated, so where a method takes several, all but the last are first read into locals, and
// only the last is read inside the call. Folding two reads into one call could swap them. Methods
// without a result leave the result pointer alone.
void CHARACTER::CallMethod(int32_t number, const void* arguments, void* result) {
  CHARACTER_ARGUMENTS in(arguments);
  constexpr int32_t kEntity = SCRIPT_ENTITY_ABC::CLASS_ID;
  constexpr int32_t kNode = M3D::NODE::CLASS_ID;
  constexpr int32_t kMaterial = M3D::MATERIAL::CLASS_ID;
  constexpr int32_t kEmitter = M3D::PARTICLE_EMITTER::CLASS_ID;
  switch (number) {
    case METHOD_ACTIVATE_NODE: ActivateNode(); return;
    case METHOD_LOAD_RESOURCES:
      in.Int();  // the read context: a script's word is never one
      LoadResources(nullptr, true);
      return;
    // The class of the stored object has to agree with the one CharacterResultClass gives for this
    // number, because the machine releases the result by that class.
    case METHOD_GET_LINKED_OBJECT: KSERV::StoreReferenceResult(result, GetLinkedObjectHandle()); return;
    case METHOD_GET_SKIN: KSERV::StoreReferenceResult(result, GetSkinHandle()); return;
    // An argument of the wrong class arrives as an empty reference and is still passed on, so it
    // acts like a script passing null.
    case METHOD_SET_LINKED_OBJECT: SetLinkedObject(in.Object(CATALOG_CLASS_ID)); return;
    case METHOD_SET_SKIN: SetSkin(in.Object(SKIN_CLASS_ID)); return;
    case METHOD_SET_DIALOG: SetDialog(in.Object(SCRIPT_DIALOG_CLASS_ID)); return;
    case METHOD_EMPTY_125:
    case METHOD_EMPTY_135: return;
    // The vector is read and dropped; the only effect is the warning when the skeleton flag is not
    // set.
    case METHOD_CHECK_SKELETON_BUILT:
      in.Point();
      if (!HasFlag(SEF_SKELETON_BUILT)) WarnCharacter("method 126: the skeleton is not built");
      return;
    case METHOD_SET_WATCH_TARGET: {
      const COM_INSTANCE target = in.Object(kNode);
      SetWatchTarget(target, in.Int());
      return;
    }
    // Row 128 is "iffff": the channel and three floats go into locals, and the fourth float is the
    // single read left for the call.
    case METHOD_SET_BLEND_SHAPE_PERIODIC_BLINK: {
      const int32_t channel = in.Int();
      const float a = in.Float();
      const float b = in.Float();
      const float c = in.Float();
      SetBlendShapePeriodicBlink(channel, a, b, c, in.Float());
      return;
    }
    case METHOD_GET_SKELETON_SLOT_NODE: KSERV::StoreReferenceResult(result, GetSkeletonSlotNode(in.Int())); return;
    // The explicit type fixes the width written to the result, which must match the 'i' in row 130
    // whatever GetSlotBone itself returns.
    case METHOD_GET_SKELETON_SLOT_BONE_INDEX: KSERV::StoreResult<int32_t>(result, GetSlotBone(in.Int())); return;
    case METHOD_GET_MATERIAL_COUNT: KSERV::StoreResult<int32_t>(result, GetMaterialCount()); return;
    case METHOD_GET_MATERIAL: KSERV::StoreReferenceResult(result, GetMaterial(in.Int())); return;
    case METHOD_SET_MATERIAL: {
      const COM_INSTANCE material = in.Object(kMaterial);
      SetMaterial(material, in.Int());
      return;
    }
    // Both arguments are materials, so the class check cannot notice a swap; the one to be
    // replaced comes first.
    case METHOD_REPLACE_MATERIAL: {
      const COM_INSTANCE old = in.Object(kMaterial);
      ReplaceMaterial(old, in.Object(kMaterial));
      return;
    }
    case METHOD_GET_SLOT_BONE_ANIM_POSITION: KSERV::StoreVectorResult(result, GetSlotBoneAnimPosition(in.Int())); return;
    case METHOD_GET_SLOT_BONE_POSITION: KSERV::StoreVectorResult(result, GetSlotBonePosition(in.Int())); return;
    case METHOD_GET_SLOT_BONE_OFFSET_POSITION: KSERV::StoreVectorResult(result, GetSlotBoneOffsetPosition(in.Int())); return;
    case METHOD_GET_SLOT_BONE_ANIM_ROTATION:
      KSERV::StoreQuaternionResult(result, GetSlotBoneAnimRotation(in.Int()));
      return;
    case METHOD_GET_BONE_ROTATION: KSERV::StoreQuaternionResult(result, GetBoneRotation(in.Int())); return;
    case METHOD_GET_SLOT_BONE_OFFSET_ROTATION:
      KSERV::StoreQuaternionResult(result, GetSlotBoneOffsetRotation(in.Int()));
      return;
    // In the setters for bones and slots the value comes before the index in the block ("vi",
    // "qi"), the reverse of the blend shape methods, which start with the channel.
    case METHOD_SET_SLOT_BONE_ANIM_POSITION: {
      const POINT3D p = in.Point();
      SetSlotBoneAnimPosition(p, in.Int());
      return;
    }
    case METHOD_SET_SLOT_BONE_OFFSET_POSITION: {
      const POINT3D p = in.Point();
      SetSlotBoneOffsetPosition(p, in.Int());
      return;
    }
    case METHOD_SET_SLOT_BONE_ANIM_ROTATION: {
      const QUATERNION q = in.Quaternion();
      SetSlotBoneAnimRotation(q, in.Int());
      return;
    }
    case METHOD_SET_SLOT_BONE_OFFSET_ROTATION: {
      const QUATERNION q = in.Quaternion();
      SetSlotBoneOffsetRotation(q, in.Int());
      return;
    }
    case METHOD_SET_BLEND_SHAPE_WEIGHT: {
      const int32_t channel = in.Int();
      const float weight = in.Float();
      ScriptSetBlendShapeWeight(channel, weight, in.Float());
      return;
    }
    // The same three arguments as the method above, followed by one more integer (row 147,
    // "iffi").
    case METHOD_SET_BLEND_SHAPE_WEIGHT_FOR_KEY: {
      const int32_t channel = in.Int();
      const float weight = in.Float();
      const float frames = in.Float();
      ScriptSetBlendShapeWeightForKey(channel, weight, frames, in.Int());
      return;
    }
    case METHOD_SET_WATCH_STATE: {
      const bool state = in.Bool();
      SetWatchState(state, in.Bool());
      return;
    }
    case METHOD_SET_WATCH_TARGET_POSITION: SetWatchTargetPosition(in.Point()); return;
    case METHOD_RESET_WATCH_ANIMATION: ResetWatchAnimation(); return;
    // Both methods share the layout "riib", so they share the reading; the number then decides
    // whether the two integers are taken as slots or as bones.
    case METHOD_PLAY_MIX_ANIMATION_ON_SLOTS:
    case METHOD_PLAY_MIX_ANIMATION_ON_BONES: {
      const COM_INSTANCE animation = in.Object(ANIM_ABC::CLASS_ID);
      const int32_t a = in.Int();
      const int32_t b = in.Int();
      const bool timed = in.Bool();
      if (number == METHOD_PLAY_MIX_ANIMATION_ON_SLOTS)
        PlayMixAnimationOnSlots(animation, a, b, timed);
      else
        PlayMixAnimationOnBones(animation, a, b, timed);
      return;
    }
    case METHOD_SET_ANIMATION_MIXING: {
      const bool enable = in.Bool();
      SetAnimationMixing(enable, in.Bool());
      return;
    }
    case METHOD_SET_MIX_ANIMATION_TIME: SetMixAnimationTime(in.Float()); return;
    // Two numbers for one operation. The bone is read before the entity here, whereas the
    // bone-meshes pair further down has the entity first.
    case METHOD_ATTACH_TO_BONE:
    case METHOD_ATTACH_ENTITY_TO_BONE: {
      const int32_t bone = in.Int();
      AttachToBone(bone, in.Object(kEntity));
      return;
    }
    case METHOD_ATTACH_TO_BONE_RAW: {
      const int32_t bone = in.Int();
      AttachToBoneRaw(bone, in.Object(kEntity));
      return;
    }
    // The block holds the vector first but the operation wants the integer first, so the vector
    // has to be read into a local before the call; the rotation method below does the same.
    case METHOD_SET_WATCH_ANGLES: {
      const VECTOR angles = in.Vector();
      SetWatchAngles(in.Int(), angles);
      return;
    }
    case METHOD_SET_WATCH_ROTATION: {
      const VECTOR rotation = in.Vector();
      SetWatchRotation(in.Int(), rotation);
      return;
    }
    case METHOD_SET_BLEND_SHAPE_BLINK: {
      const int32_t channel = in.Int();
      const float a = in.Float();
      SetBlendShapeBlink(channel, a, in.Float());
      return;
    }
    // This method and the next both end in SetActive on the same collision entity, so whichever is
    // called last decides.
    case METHOD_SET_COLLISION_ACTIVE: ScriptSetCollisionActive(in.Bool()); return;
    case METHOD_SET_COLLISION_ENTITY_ACTIVE: SetCollisionEntityActive(in.Bool()); return;
    case METHOD_IS_REGISTERED_FOR_COLLISION: KSERV::StoreBoolResult(result, IsRegisteredForCollision()); return;
    case METHOD_SET_BONE_ANIM_ROTATION: {
      const QUATERNION q = in.Quaternion();
      SetBoneAnimRotation(q, in.Int());
      return;
    }
    case METHOD_SET_BONE_OFFSET_ROTATION: {
      const QUATERNION q = in.Quaternion();
      SetBoneOffsetRotation(q, in.Int());
      return;
    }
    case METHOD_SET_AUXILIARY_NODE_ENABLED: SetAuxiliaryNodeEnabled(in.Bool()); return;
    case METHOD_IS_AUXILIARY_NODE_ENABLED: KSERV::StoreBoolResult(result, IsAuxiliaryNodeEnabled()); return;
    case METHOD_SET_AUXILIARY_ENTITY: SetAuxiliaryEntity(in.Object(kEmitter)); return;
    case METHOD_CREATE_AUXILIARY_NODE: CreateAuxiliaryNode(); return;
    case METHOD_SET_AUXILIARY_NODE_HEIGHT: SetAuxiliaryNodeHeight(in.Float()); return;
    case METHOD_GET_AUXILIARY_NODE_HEIGHT: KSERV::StoreResult<float>(result, GetAuxiliaryNodeHeight()); return;
    case METHOD_SET_SKELETON_FLAG: SetSkeletonFlag(in.Bool()); return;
    case METHOD_GET_SKELETON_FLAG: KSERV::StoreBoolResult(result, GetSkeletonFlag()); return;
    case METHOD_SET_SKELETON_VALUE: SetSkeletonValue(in.Int()); return;
    case METHOD_GET_SKELETON_VALUE: KSERV::StoreResult<int32_t>(result, GetSkeletonValue()); return;
    case METHOD_SET_SKELETON_FLOAT:
      in.Float();  // not used
      GetSkeleton();
      return;
    case METHOD_GET_SKELETON_FLOAT:
      GetSkeleton();
      KSERV::StoreResult<float>(result, 0.0f);
      return;
    case METHOD_IS_MIX_ANIMATION_ACTIVE: KSERV::StoreBoolResult(result, IsMixAnimationActive()); return;
    case METHOD_CREATE_BONE_CAMERAS: CreateBoneCameras(); return;
    // An empty reference, or an object whose first communicator is not a notifier, gives null,
    // which has the same effect as the clearing method below. Only a raw pointer is handed over,
    // and the reference held here ends with this case.
    case METHOD_SET_COLLISION_NOTIFIER: {
      const COM_INSTANCE notifier = in.Object(M3D::COLLISION_NOTIFIER::CLASS_ID);
      SetCollisionNotifier(notifier.IsNull() ? nullptr
                                             : dynamic_cast<M3D::COLLISION_NOTIFIER*>(notifier.GetCommunicator(0)));
      return;
    }
    case METHOD_CLEAR_COLLISION_NOTIFIER: ClearCollisionNotifier(); return;
    case METHOD_SET_COLLISION_SUB_ENTITY_NODE: SetCollisionSubEntityNode(in.Object(kNode)); return;
    case METHOD_SET_DYNAMIC_LIT: SetDynamicLit(in.Bool()); return;
    case METHOD_IS_DYNAMIC_LIT: KSERV::StoreBoolResult(result, IsDynamicLit()); return;
    case METHOD_SHOW_MARKER: ShowMarker(in.Bool()); return;
    case METHOD_IS_MARKER_SHOWN: KSERV::StoreBoolResult(result, IsMarkerShown()); return;
    case METHOD_SET_MARKER_ENTITY: SetMarkerEntity(in.Object(kEntity)); return;
    case METHOD_SET_MARKER_HEIGHT: SetMarkerHeight(in.Float()); return;
    case METHOD_GET_MARKER_HEIGHT: KSERV::StoreResult<float>(result, GetMarkerHeight()); return;
    case METHOD_SET_LIGHT_SIZE_FADE: SetLightSizeFade(in.Bool()); return;
    case METHOD_IS_LIGHT_SIZE_FADE: KSERV::StoreBoolResult(result, IsLightSizeFade()); return;
    case METHOD_SET_LIGHT_SIZE_THRESHOLD: SetLightSizeThreshold(in.Float()); return;
    case METHOD_GET_LIGHT_SIZE_THRESHOLD: KSERV::StoreResult<float>(result, GetLightSizeThreshold()); return;
    case METHOD_SET_MESH_COLLISION: SetMeshCollision(in.Bool()); return;
    case METHOD_HAS_MESH_COLLISION: KSERV::StoreBoolResult(result, HasMeshCollision()); return;
    // The script passes no argument; the 0 is fixed here.
    case METHOD_RESET_BLEND_SHAPES: ResetBlendShapes(0); return;
    // EnableCollision writes the same field with its own enabled value, as it does for the
    // collision flag and the collision mode, so a value set by script before collision is enabled
    // is overwritten.
    case METHOD_SET_COLLISION_PARAM: SetCollisionParam(in.Int()); return;
    case METHOD_SET_COLLISION_FLAG: SetCollisionFlag(in.Bool()); return;
    case METHOD_GET_COLLISION_FLAG: KSERV::StoreBoolResult(result, GetCollisionFlag()); return;
    // Methods 200 and 203 are one operation under two numbers, and so are the detaching pair 201
    // and 204; a change to one changes its twin.
    case METHOD_ATTACH_ENTITY_TO_BONE_MESHES:
    case METHOD_ATTACH_ENTITY_TO_BONE_MESHES2: {
      const COM_INSTANCE entity = in.Object(kEntity);
      AttachEntityToBoneMeshes(entity, in.Int());
      return;
    }
    case METHOD_DETACH_ENTITY:
    case METHOD_DETACH_ENTITY2: DetachEntity(in.Object(kEntity)); return;
    case METHOD_SET_COLLISION_MODE: SetCollisionMode(in.Int()); return;
    case METHOD_GET_RAW_BONE_POSITION: KSERV::StoreVectorResult(result, GetNodeBonePosition(in.Int())); return;
    case METHOD_GET_RAW_BONE_ROTATION: KSERV::StoreQuaternionResult(result, GetNodeBoneRotation(in.Int())); return;
    case METHOD_ENABLE_VAPOUR: EnableVapour(in.Bool()); return;
    case METHOD_SET_VAPOUR_EMITTER: SetVapourEmitter(in.Object(kEmitter)); return;
    case METHOD_SET_VAPOUR_PARAMETERS: {
      const float a = in.Float();
      SetVapourParameters(a, in.Float());
      return;
    }
    // Reaches the same setter as the offset of a version 2 chunk, with x, y and z as three
    // separate floats ("fff") rather than a vector.
    case METHOD_SET_VAPOUR_OFFSET: {
      const float x = in.Float();
      const float y = in.Float();
      SetVapourOffset(x, y, in.Float());
      return;
    }
    // An unknown number is ignored without a warning, and the result is not written.
    default: return;
  }
}

}  // namespace VYN::SINT
