// Script methods 16 to 117 of SCRIPT_ENTITY_ABC and the operations only they
// reach.
//
// Each method is a callback registered by number: it resolves the entity
// the reference names (nothing for another class), reads its arguments
// from the block in the object model's packing and calls the operation.
// An argument naming an object of another class than the method declares
// (or a word that is no object at all) counts as null and is warned about;
// a text argument whose words are not a sound string counts as empty. A
// method whose condition (a node, a kit, a sound, a given argument) is not
// met leaves its result slot as the machine gave it, unless it names an
// answer.
#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"
#include "3DEngine/Sources/Behavior/Controllers/EntityControllers/EntityControllerAbc.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/Datas/BlendShapeAnim/BlendShapePc.h"
#include "3DEngine/Sources/Behavior/Datas/StreamableBlendShapeAnim/StreamableBlendShapeAnim.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Movie/MovieSoundLists.h"
#include "GameLayer/Sources/ScriptEntity/EntityMotionLink.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/Sound/ScriptSound.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCore/Sources/Math/Angle3D.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/QuaternionVector.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"
#include "KernelServ/Sources/Sound/SoundData.h"

namespace VYN::SINT {

namespace {

// Pi divided by 180 in float precision: 90 degrees times this gives about 1.570796 radians.
constexpr float ENTITY_RADIANS_PER_DEGREE = 0.01745329f;

// Arguments and result of methods 16 to 117, in number order (see
// MethodSignature.h for the letters).
constexpr KSERV::SCRIPT_METHOD_SIGNATURE ENTITY_METHODS[] = {
    {16, "", 'r'},        {17, "fff", '-'},    {18, "", 'v'},      {19, "q", '-'},    {20, "a", '-'},
    {21, "fff", '-'},     {22, "", 'a'},       {23, "a", '-'},     {24, "r", '-'},    {25, "r", '-'},
    {26, "", '-'},        {27, "rf", '-'},     {28, "", '-'},      {29, "", 'r'},     {30, "v", '-'},
    {31, "b", '-'},       {32, "f", '-'},      {33, "f", '-'},     {34, "", 'b'},     {35, "b", '-'},
    {36, "", 'b'},        {37, "ffffff", '-'}, {38, "r", '-'},     {39, "r", '-'},    {40, "", '-'},
    {41, "", '-'},        {42, "f", '-'},      {43, "r", '-'},     {44, "r", '-'},    {45, "rf", '-'},
    {46, "ribbbb", '-'},  {47, "", 'r'},       {48, "r", '-'},     {49, "r", '-'},    {50, "r", '-'},
    {51, "b", '-'},       {52, "r", '-'},      {53, "r", '-'},     {54, "", 'r'},     {55, "sfbb", 'b'},
    {56, "f", '-'},       {57, "f", '-'},      {58, "f", '-'},     {59, "f", '-'},    {60, "f", '-'},
    {61, "b", '-'},       {62, "b", '-'},      {63, "r", '-'},     {64, "", 'r'},     {65, "", 'b'},
    {66, "", '-'},        {67, "", 'b'},       {68, "", 'b'},      {69, "r", '-'},    {70, "r", '-'},
    {71, "r", '-'},       {72, "r", '-'},      {73, "r", '-'},     {74, "r", '-'},    {75, "", 'b'},
    {76, "", 'b'},        {77, "", '-'},       {78, "b", '-'},     {79, "", 'f'},     {80, "", 'q'},
    {81, "r", '-'},       {82, "r", '-'},      {83, "", 'b'},      {84, "", 'b'},     {85, "", 'b'},
    {86, "", 'b'},        {87, "", 'b'},       {88, "", '-'},      {89, "", '-'},     {90, "", '-'},
    {91, "", '-'},        {92, "rf", '-'},     {93, "b", '-'},     {94, "", '-'},     {95, "", 'r'},
    {96, "r", '-'},       {97, "", 'r'},       {98, "", 'b'},      {99, "", '-'},     {100, "i", '-'},
    {101, "", '-'},       {102, "", '-'},      {103, "b", '-'},    {104, "r", '-'},   {105, "r", '-'},
    {106, "", '-'},       {107, "", 'b'},      {108, "", 'b'},     {109, "", '-'},    {110, "", '-'},
    {111, "b", '-'},      {112, "", 'b'},      {113, "", '-'},     {114, "", '-'},    {115, "", 'b'},
    {116, "", 'b'},       {117, "v", '-'},
};
constexpr int32_t ENTITY_METHOD_COUNT = static_cast<int32_t>(sizeof(ENTITY_METHODS) / sizeof(ENTITY_METHODS[0]));
// Both ends of the range count, hence 15 and not 16: 117 - 15 = 102 entries. A method added to the
// enumeration's end without a table row stops the build.
static_assert(ENTITY_METHOD_COUNT == SCRIPT_ENTITY_ABC::METHOD_SET_GLOBAL_POSITION - 15);

// Registration derives each number from its position and not from the table, so entry i has to
// describe method 16 + i. Entry 39, for example, must be method 55. A gap or two swapped rows
// would pair a method with another one's arguments and result.
constexpr bool EntityMethodNumbersInOrder() {
  for (int32_t i = 0; i < ENTITY_METHOD_COUNT; ++i)
    if (ENTITY_METHODS[i].number != 16 + i) return false;
  return true;
}
static_assert(EntityMethodNumbersInOrder());

// The class a reference result belongs to, so that the machine releases it.
KCOM::CLASS_DESCRIPTOR* EntityResultClass(int32_t number) {
  // The methods whose table result is 'r' are the ones that need a case here. A new method
  // returning a reference must be added in both places, or it is registered with no result class.
  switch (number) {
    case SCRIPT_ENTITY_ABC::METHOD_GET_NODE: return M3D::NODE::GetClassDescriptor();
    case SCRIPT_ENTITY_ABC::METHOD_GET_ANIMATION: return ANIM_ABC::GetClassDescriptor();
    case SCRIPT_ENTITY_ABC::METHOD_GET_CURRENT_ANIM_NODE: return M3D::ANIM_NODE::GetClassDescriptor();
    case SCRIPT_ENTITY_ABC::METHOD_GET_SOUND_DATA: return KSERV::SOUND_DATA::GetClassDescriptor();
    // Motion kits and their data are character motion's classes: any
    // communicator class makes the result a counted reference.
    case SCRIPT_ENTITY_ABC::METHOD_GET_MOTION_KIT:
    case SCRIPT_ENTITY_ABC::METHOD_GET_MOTION_KIT_DATA:
    case SCRIPT_ENTITY_ABC::METHOD_GET_HUMAN_MOTION_KIT: return KCOM::COMMUNICATOR::GetClassDescriptor();
    default: return nullptr;
  }
}

// The callback is given no method number, so each number gets its own instance of this function
// with N built in. The answer travels through the result pointer; the returned 0 is the same on
// every path and says nothing about success.
template <int32_t N>
int32_t ScriptEntityMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  const COM_INSTANCE& reference = *static_cast<COM_INSTANCE*>(self);
  // The handle's address is tested before From uses the reference, so a word that is no handle
  // ends the call here.
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return 0;
  if (SCRIPT_ENTITY_ABC* entity = SCRIPT_ENTITY_ABC::From(reference)) entity->CallMethod(N, arguments, result);
  return 0;
}

// The comma fold registers the numbers in rising order, one AddScriptMethod call for each N. N = 0
// registers method 16 and N = 101 registers method 117.
template <int32_t... N>
void AddScriptEntityMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, 16 + N, &ScriptEntityMethod<16 + N>, EntityResultClass(16 + N)), ...);
}

// ---- arguments ----

// What an argument is declared to be.
enum class DECLARED { ENTITY, NODE, ANIMATION, ANIM_PC, ADDRESS, MOTION_KIT, MOTION_KIT_DATA, SOUND_DATA,
                      BLEND_SHAPE, STREAMED_BLEND_SHAPE };

bool IsEntityArgumentOfClass(const COM_INSTANCE& reference, DECLARED declared) {
  // Addresses, motion kits and their data have no class constant in this switch; the motion link
  // is asked to recognise them instead.
  ENTITY_MOTION_LINK& motion = ENTITY_MOTION_LINK::Get();
  switch (declared) {
    case DECLARED::ENTITY: return IsReferenceOfClass(reference, SCRIPT_ENTITY_ABC::CLASS_ID);
    case DECLARED::NODE: return IsReferenceOfClass(reference, M3D::NODE::CLASS_ID);
    case DECLARED::ANIMATION: return IsReferenceOfClass(reference, ANIM_ABC::CLASS_ID);
    case DECLARED::ANIM_PC: return IsReferenceOfClass(reference, M3D::ANIM_PC::CLASS_ID);
    case DECLARED::ADDRESS: return motion.IsAddress(reference);
    case DECLARED::MOTION_KIT: return motion.IsMotionKit(reference);
    case DECLARED::MOTION_KIT_DATA: return motion.IsMotionKitData(reference);
    case DECLARED::SOUND_DATA: return IsReferenceOfClass(reference, KSERV::SOUND_DATA::CLASS_ID);
    case DECLARED::BLEND_SHAPE: return IsReferenceOfClass(reference, M3D::BLEND_SHAPE_PC::CLASS_ID);
    case DECLARED::STREAMED_BLEND_SHAPE: return IsReferenceOfClass(reference, M3D::STREAMABLE_BLEND_SHAPE_ANIM::CLASS_ID);
  }
  // Reached only for a value outside the enumeration. The switch has no default, which lets a
  // compiler warn when a new DECLARED value is left without a case.
  return false;
}

// Reads the argument block strictly forward. Each call takes the next argument, so CallMethod must
// ask for them once each and in the order of the method's signature letters. The entity and the
// number are held only to word the warnings, and the entity is held by reference, so the object
// must not outlive the call.
class ENTITY_ARGUMENTS {
 public:
  ENTITY_ARGUMENTS(const void* arguments, const SCRIPT_ENTITY_ABC& entity, int32_t number)
      : m_reader(arguments), m_entity(entity), m_number(number) {}

  int32_t Int() { return m_reader.Int(); }
  float Float() { return m_reader.Float(); }
  bool Bool() { return m_reader.Bool(); }
  VECTOR Vector() { return m_reader.Vector(); }
  POINT3D Point() {
    const VECTOR v = Vector();
    return POINT3D(v.x, v.y, v.z);
  }
  // x and y are read in statements of their own so that the three floats are taken in order. With
  // a single read left inside the constructor call, the unspecified evaluation order of arguments
  // no longer matters.
  ANGLE3D Angles() {
    const float x = Float();
    const float y = Float();
    return ANGLE3D(x, y, Float());
  }
  QUATERNION Quaternion() { return m_reader.Quaternion(); }
  // The text, or an empty one when its words are not a sound string.
  VYN_STRING Text() { return m_reader.Text(); }
  // A reference of the declared class, or null (warned when the word names
  // something else).
  COM_INSTANCE Object(DECLARED declared) {
    // The word is taken before anything is tested, so a null or refused object still uses up its
    // place and the arguments after it are read from the right position.
    const uint32_t word = m_reader.Word();
    // Counts object arguments only, starting at 1. A warning's argument number is therefore the
    // place among the references and not among all arguments.
    ++m_objectIndex;
    COM_HANDLE* handle = KSERV::ARGUMENT_READER::HandleOfWord(word);
    // Without a handle the answer is null before any class is asked for.
    if (handle == nullptr) return COM_INSTANCE();
    COM_INSTANCE reference(handle);
    if (IsEntityArgumentOfClass(reference, declared)) return reference;
    LogWarning("SCRIPT_ENTITY_ABC %d, method %d : argument %d is an object of class %d, not of the class the "
               "method takes; it counts as null",
               m_entity.LogId(), m_number, m_objectIndex, handle->GetClassId());
    return COM_INSTANCE();
  }

 private:
  KSERV::ARGUMENT_READER m_reader;
  const SCRIPT_ENTITY_ABC& m_entity;
  int32_t m_number;
  int32_t m_objectIndex = 0;
};

// ---- results ----

// A float truncated toward zero; 0 for NaN, the int range's ends beyond it.
int32_t EntityTruncatedInt(float value) {
  // NaN is the one value that differs from itself. It has to be caught first, because it fails
  // both range tests below and converting it to an integer is undefined.
  if (!(value == value)) return 0;
  // 2147483520 is 2^31 - 128, the largest float below 2^31, and it already counts as the top of
  // the range. Everything from there up gives 2147483647. Values in between lose their fraction:
  // 12.9 gives 12 and -12.9 gives -12.
  if (value >= 2147483520.0f) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Gives null both for an empty reference and for an object that is no SCRIPT_SOUND, so the sound
// methods need only one test.
SCRIPT_SOUND* EntitySoundOf(const COM_INSTANCE& reference) {
  if (reference.IsNull()) return nullptr;
  return KCOM::OfClass<SCRIPT_SOUND>(reference.GetCommunicator(0));
}

}  // namespace

// ---------------------------------------------------------------- registration

void SCRIPT_ENTITY_ABC::RegisterScriptMethods(KCOM::CLASS_DESCRIPTOR* descriptor) {
  // The sequence runs from 0 to 101 and AddScriptEntityMethods adds 16 to each value. Its length
  // is the table's, so a longer table registers more methods by itself.
  AddScriptEntityMethods(descriptor, std::make_integer_sequence<int32_t, ENTITY_METHOD_COUNT>());  // 16 to 117
  KSERV::DeclareResultSizes(descriptor, ENTITY_METHODS);
}

// The table has static storage: the pointer stays valid for the whole run and the caller must not
// free it. Entry 0 is method 16.
const KSERV::SCRIPT_METHOD_SIGNATURE* SCRIPT_ENTITY_ABC::GetMethodSignatures(int32_t& count) {
  count = ENTITY_METHOD_COUNT;
  return ENTITY_METHODS;
}

// ---------------------------------------------------------------- the methods

void SCRIPT_ENTITY_ABC::CallMethod(int32_t number, const void* arguments, void* result) {
  ENTITY_ARGUMENTS in(arguments, *this, number);
  switch (number) {
    case METHOD_GET_NODE: KSERV::StoreReferenceResult(result, GetNodeHandle()); return;
    case METHOD_SET_GLOBAL_POSITION_XYZ: {
      // Named locals keep x and y ahead of z. Three Float calls in one argument list could be
      // evaluated in any order and mix up the coordinates.
      const float x = in.Float();
      const float y = in.Float();
      SetGlobalPositionXYZ(x, y, in.Float());
      return;
    }
    case METHOD_GET_GLOBAL_POSITION: KSERV::StoreVectorResult(result, GetGlobalPosition()); return;
    case METHOD_SET_GLOBAL_ROTATION: SetGlobalRotation(in.Quaternion()); return;
    case METHOD_SET_GLOBAL_ROTATION_ANGLES: SetGlobalRotationAngles(in.Angles()); return;
    case METHOD_SET_GLOBAL_ROTATION_DEGREES: {
      const float x = in.Float();
      const float y = in.Float();
      SetGlobalRotationDegrees(x, y, in.Float());
      return;
    }
    case METHOD_GET_GLOBAL_ROTATION_ANGLES: {
      // The angles go back to the script in radians, packed as a vector, although one of the
      // setters takes degrees.
      const ANGLE3D angles = GetGlobalRotationAngles();
      KSERV::StoreVectorResult(result, VECTOR(angles.x, angles.y, angles.z));
      return;
    }
    case METHOD_ROTATE_BY_ANGLES: RotateByAngles(in.Angles()); return;
    case METHOD_SET_ANIMATION: SetAnimation(in.Object(DECLARED::ANIMATION)); return;
    case METHOD_PLAY_ANIMATION: PlayAnimation(in.Object(DECLARED::ANIMATION), DEFAULT_BLEND_LENGTH); return;
    case METHOD_REPLAY_ANIMATION: {
      // A copy is passed, not the member, so the argument keeps naming the same animation even if
      // PlayAnimation changes m_scriptAnimation while it runs.
      const COM_INSTANCE animation = m_scriptAnimation;
      PlayAnimation(animation, DEFAULT_BLEND_LENGTH);
      return;
    }
    case METHOD_PLAY_ANIMATION_WITH_BLEND: {
      const COM_INSTANCE animation = in.Object(DECLARED::ANIMATION);
      // The script gives the blend length as a float, but it is used as a whole number: 7.8
      // becomes 7, and NaN becomes 0.
      PlayAnimation(animation, EntityTruncatedInt(in.Float()));
      return;
    }
    case METHOD_STOP_ANIMATION: StopAnimation(); return;
    case METHOD_GET_ANIMATION: KSERV::StoreReferenceResult(result, m_scriptAnimation); return;
    case METHOD_MOVE_LOCAL: MoveLocal(in.Vector()); return;
    case METHOD_SET_SCRIPT_TIMED_ANIMATION: SetFlag(SEF_SCRIPT_TIMED_ANIM, in.Bool()); return;
    case METHOD_SET_ANIMATION_NODE_VALUE: SetAnimationNodeValue(in.Float()); return;
    case METHOD_SET_ANIMATION_TIME: SetAnimationTime(in.Float()); return;
    case METHOD_IS_ANIMATION_PLAYING: KSERV::StoreBoolResult(result, IsAnimationPlaying()); return;
    case METHOD_SET_ZONE_TRIGGERING_FLAG: SetZoneTriggeringFlag(in.Bool()); return;
    case METHOD_IS_TRIGGERING_ZONES: KSERV::StoreBoolResult(result, HasFlag(SEF_TRIGGERS_ZONES)); return;
    case METHOD_SET_PLACEMENT_DEGREES: {
      float v[6];
      // The loop reads in block order: the first three floats are the position, the last three the
      // angles in degrees.
      for (float& f : v) f = in.Float();
      SetPlacementDegrees(v[0], v[1], v[2], v[3], v[4], v[5]);
      return;
    }
    case METHOD_PLACE_AT_ANIMATION_ROOT: PlaceAtAnimationRoot(in.Object(DECLARED::ANIM_PC)); return;
    case METHOD_COPY_PLACEMENT_OF: CopyPlacementOf(in.Object(DECLARED::ENTITY)); return;
    case METHOD_PAUSE_ANIMATION: PauseAnimation(); return;
    case METHOD_RESUME_ANIMATION: ResumeAnimation(); return;
    case METHOD_SET_ANIMATION_SPEED_FACTOR: SetAnimationSpeedFactor(in.Float()); return;
    case METHOD_MOVE_TO_ADDRESS: MoveToAddress(in.Object(DECLARED::ADDRESS)); return;
    // The same operation as the variant with a speed, with that argument fixed at 1.
    case METHOD_GO_TO_ADDRESS: GoToAddress(in.Object(DECLARED::ADDRESS), 1.0f); return;
    case METHOD_GO_TO_ADDRESS_AT_SPEED: {
      const COM_INSTANCE address = in.Object(DECLARED::ADDRESS);
      GoToAddress(address, in.Float());
      return;
    }
    case METHOD_PLAY_ANIMATION_DATA: {
      // Five arguments are read ahead and the sixth inside the call, which matches the signature
      // \"ribbbb\".
      const COM_INSTANCE animation = in.Object(DECLARED::ANIM_PC);
      const int32_t repeat = in.Int();
      const bool a = in.Bool();
      const bool b = in.Bool();
      const bool c = in.Bool();
      PlayAnimationData(animation, repeat, a, b, c, in.Bool());
      return;
    }
    case METHOD_GET_CURRENT_ANIM_NODE: KSERV::StoreReferenceResult(result, GetCurrentAnimNode()); return;
    case METHOD_ATTACH_CHILD_ENTITY: AttachChildEntity(in.Object(DECLARED::ENTITY)); return;
    case METHOD_REMOVE_CHILD_ENTITY: RemoveChildEntity(in.Object(DECLARED::ENTITY)); return;
    case METHOD_DETACH_CHILD_ENTITY_KEEP_GLOBAL: DetachChildEntityKeepGlobal(in.Object(DECLARED::ENTITY)); return;
    case METHOD_SET_DRIVES_CAMERA_ZONES: SetFlag(SEF_DRIVES_CAMERA_ZONES, in.Bool()); return;
    case METHOD_LOOK_AT_ENTITY: LookAtEntity(in.Object(DECLARED::ENTITY)); return;
    case METHOD_SET_MOTION_KIT: SetMotionKit(in.Object(DECLARED::MOTION_KIT)); return;
    case METHOD_GET_MOTION_KIT: KSERV::StoreReferenceResult(result, m_motionKit); return;
    case METHOD_REQUEST_MOTION: {
      const VYN_STRING name = in.Text();
      const float value = in.Float();
      const bool first = in.Bool();
      const bool second = in.Bool();
      // Without a kit the result is not written.
      if (!m_motionKit.IsNull())
        KSERV::StoreBoolResult(result,
                               ENTITY_MOTION_LINK::Get().RequestMotion(m_motionKit, name, value, first, second));
      return;
    }
    case METHOD_STOP_MOVING: StopMoving(in.Float()); return;
    case METHOD_WALK: Walk(in.Float()); return;
    case METHOD_RUN: Run(in.Float()); return;
    case METHOD_ORIENT: Orient(in.Float()); return;
    case METHOD_STEP: Step(in.Float()); return;
    case METHOD_SET_GAMEPLAY_CONTROLLED: SetFlag(SEF_GAMEPLAY_CONTROLLED, in.Bool()); return;
    case METHOD_SET_TRIGGERS_ZONES: SetTriggersZones(in.Bool()); return;
    case METHOD_SET_MOTION_KIT_DATA: SetMotionKitData(in.Object(DECLARED::MOTION_KIT_DATA)); return;
    // The warning does not end the method. The result is stored either way, so the script receives
    // whatever GetMotionKitDataHandle answers and not an untouched slot.
    case METHOD_GET_MOTION_KIT_DATA:
      if (!HasMotionKitData())
        LogWarning("SCRIPT_ENTITY_ABC %d, method %d : the entity has no motion-kit data",
                   LogId(), number);
      KSERV::StoreReferenceResult(result, GetMotionKitDataHandle());
      return;
    case METHOD_HAS_MOTION_KIT_DATA: KSERV::StoreBoolResult(result, HasMotionKitData()); return;
    case METHOD_RELEASE_MOTION_KIT: ReleaseMotionKit(); return;
    case METHOD_DRIVES_CAMERA_ZONES: KSERV::StoreBoolResult(result, HasFlag(SEF_DRIVES_CAMERA_ZONES)); return;
    case METHOD_IS_GAMEPLAY_CONTROLLED: KSERV::StoreBoolResult(result, HasFlag(SEF_GAMEPLAY_CONTROLLED)); return;
    // Two numbers lead to one operation here, and again for TurnToEntity below. Each number needs
    // its own case because it has its own row in the table.
    case METHOD_TURN_TOWARDS_ENTITY:
    case METHOD_TURN_TOWARDS_ENTITY2: TurnTowardsEntity(in.Object(DECLARED::ENTITY)); return;
    case METHOD_TURN_TOWARDS_ADDRESS: TurnTowardsAddress(in.Object(DECLARED::ADDRESS)); return;
    case METHOD_TURN_TO_ENTITY:
    case METHOD_TURN_TO_ENTITY2: TurnToEntity(in.Object(DECLARED::ENTITY)); return;
    case METHOD_TURN_TO_ADDRESS: TurnToAddress(in.Object(DECLARED::ADDRESS)); return;
    case METHOD_IS_TURNING_TO: KSERV::StoreBoolResult(result, IsTurningTo()); return;
    case METHOD_IS_GOING_TO: KSERV::StoreBoolResult(result, IsGoingTo()); return;
    case METHOD_CREATE_NODE: CreateNode(); return;
    case METHOD_ALLOW_MOTION_ATTITUDES: AllowMotionAttitudes(in.Bool()); return;
    case METHOD_GET_ANIMATION_TIME: KSERV::StoreResult(result, GetAnimationTime()); return;
    case METHOD_GET_GLOBAL_ROTATION: KSERV::StoreQuaternionResult(result, GetGlobalRotation()); return;
    case METHOD_CLONE_NODE_OF_ENTITY: CloneNodeOfEntity(in.Object(DECLARED::ENTITY)); return;
    case METHOD_SET_SECOND_MOTION_KIT: SetSecondMotionKit(in.Object(DECLARED::MOTION_KIT)); return;
    case METHOD_IS_STANDING: KSERV::StoreBoolResult(result, IsStanding()); return;
    case METHOD_IS_WALKING: KSERV::StoreBoolResult(result, IsWalking()); return;
    case METHOD_IS_RUNNING: KSERV::StoreBoolResult(result, IsRunning()); return;
    case METHOD_IS_WALKING_BACKWARD: KSERV::StoreBoolResult(result, IsWalkingBackward()); return;
    case METHOD_IS_IN_STAND_ATTITUDE: KSERV::StoreBoolResult(result, IsInStandAttitude()); return;
    case METHOD_REMOVE_FROM_WORLD: OnRemovedFromWorld(); return;
    case METHOD_ADD_TO_WORLD: OnAddedToWorld(); return;
    case METHOD_STOP_GO_TO: StopGoTo(); return;
    case METHOD_STOP_TURN_TO: StopTurnTo(); return;
    case METHOD_SET_SOUND: {
      const COM_INSTANCE data = in.Object(DECLARED::SOUND_DATA);
      SetSound(data, in.Float());
      return;
    }
    case METHOD_PLAY_SOUND: PlaySound(in.Bool()); return;
    case METHOD_STOP_SOUND: StopSound(); return;
    // Answers with the same member as METHOD_GET_MOTION_KIT. The kind of kit is not tested, so a
    // script must not take a non-null answer as proof of a human one.
    case METHOD_GET_HUMAN_MOTION_KIT: KSERV::StoreReferenceResult(result, m_motionKit); return;
    case METHOD_SET_PARENT_NODE: SetParentNode(in.Object(DECLARED::NODE)); return;
    case METHOD_GET_SOUND_DATA: KSERV::StoreReferenceResult(result, GetSoundData()); return;
    case METHOD_IS_SOUND_PLAYING: KSERV::StoreBoolResult(result, IsSoundPlaying()); return;
    case METHOD_RETRIGGER_ZONES: RetriggerZones(); return;
    case METHOD_SET_ZONE_GROUP: SetZoneGroup(in.Int()); return;
    case METHOD_PAUSE_SOUND: PauseSound(); return;
    case METHOD_RESUME_SOUND: ResumeSound(); return;
    case METHOD_SET_AUTO_REZONE: SetAutoRezone(in.Bool()); return;
    // This and the streamed variant pass the same fixed settings. They differ only in the class
    // the argument must have, so a streamed animation given here counts as null.
    case METHOD_PLAY_BLEND_SHAPE:
      PlayBlendShapeAnim(in.Object(DECLARED::BLEND_SHAPE), 1, 10.0f, 1.0f, 0.0f, 0.0f, 0, 0);
      return;
    case METHOD_PLAY_STREAMED_BLEND_SHAPE:
      PlayBlendShapeAnim(in.Object(DECLARED::STREAMED_BLEND_SHAPE), 1, 10.0f, 1.0f, 0.0f, 0.0f, 0, 0);
      return;
    case METHOD_STOP_BLEND_SHAPE_ANIM: StopBlendShapeAnim(0); return;
    case METHOD_IS_BLEND_SHAPE_ANIM_FINISHED: KSERV::StoreBoolResult(result, IsBlendShapeAnimFinished()); return;
    case METHOD_HAS_BLEND_SHAPE_CONTROLLER: KSERV::StoreBoolResult(result, HasBlendShapeController()); return;
    case METHOD_RESET_TO_STAND: ResetToStand(); return;
    case METHOD_FORCE_ANIM_UPDATE:
      LogWarning("%s", "Method SCRIPT_ENTITY_ABC::ForceAnimUpdate has been called.Using this method may provoke some "
                       "unexpected behaviors except in particular cases.");
      ForceAnimUpdate();
      return;
    // Changes the flag alone and makes no node. Unlike the chunk reader, a script can also clear
    // it.
    case METHOD_SET_PRIVATE_NODE: SetFlag(SEF_PRIVATE_NODE, in.Bool()); return;
    case METHOD_HAS_PRIVATE_NODE: KSERV::StoreBoolResult(result, HasFlag(SEF_PRIVATE_NODE)); return;
    case METHOD_RETEST_ZONES: RetestZones(); return;
    case METHOD_CLEAR_MOTION_KIT: ClearMotionKit(); return;
    case METHOD_IS_MOTION_ATTITUDES_ALLOWED: KSERV::StoreBoolResult(result, IsMotionAttitudesAllowed()); return;
    case METHOD_IS_IN_WORLD: KSERV::StoreBoolResult(result, IsInWorld()); return;
    case METHOD_SET_GLOBAL_POSITION: SetGlobalPosition(in.Point()); return;
    // A number without a case does nothing and leaves the result slot alone.
    default: return;
  }
}

// ---------------------------------------------------------------- rotations

void SCRIPT_ENTITY_ABC::SetGlobalRotationAngles(const ANGLE3D& angles) {
  QUATERNION rotation;
  rotation.SetAngles(angles);
  SetGlobalRotation(rotation);
}

void SCRIPT_ENTITY_ABC::SetGlobalRotationDegrees(float x, float y, float z) {
  // An x of 180 arrives as about 3.141592 radians. Callers that already have radians must use
  // SetGlobalRotationAngles, or they would be scaled twice.
  SetGlobalRotationAngles(ANGLE3D(x * ENTITY_RADIANS_PER_DEGREE, y * ENTITY_RADIANS_PER_DEGREE, z * ENTITY_RADIANS_PER_DEGREE));
}

ANGLE3D SCRIPT_ENTITY_ABC::GetGlobalRotationAngles() {
  QUATERNION pitch, heading, rest;
  // The three parts start as no turn at all, so that they are defined even when there is no node
  // to take a matrix from.
  pitch.SetIdentity();
  heading.SetIdentity();
  rest.SetIdentity();
  if (M3D::NODE* node = GetNode()) node->GetGlobalMatrix().DecomposeHeadingPitchRoll(pitch, heading, rest);
  VECTOR axis;
  float angle = 0.0f;
  ANGLE3D angles(0.0f, 0.0f, 0.0f);
  pitch.GetAxisAngle(axis, angle);
  // The pitch part is taken as a turn about X, so the axis component carries the sign: angle 0.5
  // about (-1, 0, 0) gives -0.5. Y and Z are treated alike below; using the angle alone would lose
  // the direction.
  angles.x = angle * axis.x;
  heading.GetAxisAngle(axis, angle);
  angles.y = angle * axis.y;
  rest.GetAxisAngle(axis, angle);
  angles.z = angle * axis.z;
  return angles;
}

void SCRIPT_ENTITY_ABC::RotateByAngles(const ANGLE3D& angles) {
  M3D::NODE* node = GetNode();
  if (node == nullptr) return;
  // A copy: the node keeps its old placement until WriteGlobalMatrix at the end, so no
  // half-finished rotation is seen.
  MATRIX matrix = node->GetGlobalMatrix();
  QUATERNION pitch, heading, rest;
  matrix.DecomposeHeadingPitchRoll(pitch, heading, rest);
  QUATERNION aboutX, aboutY;
  // Each added angle gets a quaternion of its own, so the X turn joins only the pitch part and the
  // Y turn only the heading part.
  aboutX.SetAngles(ANGLE3D(angles.x, 0.0f, 0.0f));
  aboutY.SetAngles(ANGLE3D(0.0f, angles.y, 0.0f));
  QUATERNION newPitch, newHeading;
  newPitch.SetMul(pitch, aboutX);
  newHeading.SetMul(heading, aboutY);
  QUATERNION restHeading, rotation;
  // The parts are put together again as rest, heading, pitch. Quaternion products do not commute,
  // so another order would give another orientation even when the added angles are zero.
  restHeading.SetMul(rest, newHeading);
  rotation.SetMul(restHeading, newPitch);
  // Rounding in the products can move the length away from 1, and a quaternion of another length
  // would not make a pure rotation matrix.
  rotation.Normalize();
  matrix.SetRotation(rotation);
  MATRIX aboutZ = MATRIX::IDENTITY;
  // The Z angle does not join the rest part as X and Y joined theirs. It becomes a matrix of its
  // own, multiplied on the left of the finished one.
  aboutZ.SetRotationZ(angles.z);
  MATRIX turned;
  turned.SetMul(aboutZ, matrix);
  WriteGlobalMatrix(turned);
}

// ---------------------------------------------------------------- placement

void SCRIPT_ENTITY_ABC::MoveLocal(const VECTOR& v) {
  M3D::NODE* node = GetNode();
  if (node == nullptr) return;
  // Zero components skip their call: (0, 2, 0) makes only MoveAlongY(2), and a zero vector leaves
  // the node untouched.
  if (v.z != 0.0f) node->MoveAlongZNeg(v.z);
  if (v.y != 0.0f) node->MoveAlongY(v.y);
  if (v.x != 0.0f) node->MoveAlongXNeg(v.x);
}

bool SCRIPT_ENTITY_ABC::IsAnimationPlaying() {
  M3D::NODE* node = GetNode();
  // A node without a father in the scene graph counts as not playing, whatever animation it
  // carries.
  if (node == nullptr || node->FindSceneGraphFather().IsNull()) return false;
  return node->HasPlayingAnimation();
}

void SCRIPT_ENTITY_ABC::SetPlacementDegrees(float x, float y, float z, float ax, float ay, float az) {
  // Two separate writes, position first. Each follows the rules of its own setter.
  SetGlobalPositionXYZ(x, y, z);
  SetGlobalRotationDegrees(ax, ay, az);
}

void SCRIPT_ENTITY_ABC::PlaceAtAnimationRoot(const COM_INSTANCE& animation) {
  if (animation.IsNull()) return;
  auto* data = KCOM::OfClass<M3D::ANIM_PC>(animation.GetCommunicator(0));
  if (data == nullptr) return;
  QUATERNION_VECTOR root;
  // Gives the root a defined value before the animation data is asked to fill it.
  root.SetIdentity();
  data->GetRootTransformAt(root, -1.0f);
  SetGlobalPosition(POINT3D(root.t.x, root.t.y, root.t.z));
  SetGlobalRotation(root.q);
}

void SCRIPT_ENTITY_ABC::CopyPlacementOf(const COM_INSTANCE& entity) {
  SCRIPT_ENTITY_ABC* other = From(entity);
  if (other == nullptr) return;
  // Both values are read before either is written. If the other entity hangs below this one,
  // moving this one first could change the rotation still to be read.
  const POINT3D position = other->GetGlobalPosition();
  const QUATERNION rotation = other->GetGlobalRotation();
  SetGlobalPosition(position);
  SetGlobalRotation(rotation);
}

void SCRIPT_ENTITY_ABC::PlayAnimationData(const COM_INSTANCE& animation, int32_t repeatCount, bool a, bool b, bool c,
                                          bool d) {
  // Every call makes a fresh ANIM around the data, so repeat count and flags set here do not carry
  // over to an animation started earlier.
  COM_INSTANCE made(ANIM::GetClassDescriptor()->CreateInstance());
  auto* handle = KCOM::OfClass<ANIM>(made.GetCommunicator(0));
  if (handle == nullptr) return;
  handle->SetAnimation(animation);
  handle->SetRepeatCount(repeatCount);
  // A repeat count of 0 turns the hold flag on; any other count, such as 3, turns it off.
  handle->SetHoldFlag(repeatCount == 0);
  // Node flags 0x1, 0x10, 0x2 and 0x80 in that order.
  handle->SetFlagA(a);
  // The setters do not follow the argument letters: b goes to SetFlagC and c to SetFlagB. Matching
  // them by letter would exchange node flags 0x10 and 0x2.
  handle->SetFlagC(b);
  handle->SetFlagB(c);
  handle->SetFlagD(d);
  PlayAnimation(made, DEFAULT_BLEND_LENGTH);
}

// ---------------------------------------------------------------- children

void SCRIPT_ENTITY_ABC::AttachChildEntity(const COM_INSTANCE& entity) {
  SCRIPT_ENTITY_ABC* other = From(entity);
  M3D::NODE* node = GetNode();
  if (other == nullptr || node == nullptr) return;
  const COM_INSTANCE child = other->GetNodeHandle();
  // A refused attachment returns before the flag is touched, so a child that was not attached goes
  // on following zones for itself.
  if (child.IsNull() || !node->AttachChild(child, false)) return;
  if (M3D::NODE* childNode = other->GetNode()) childNode->SetFlag(NODE_FOLLOWS_ZONES, false);
}

void SCRIPT_ENTITY_ABC::RemoveChildEntity(const COM_INSTANCE& entity) {
  SCRIPT_ENTITY_ABC* other = From(entity);
  M3D::NODE* node = GetNode();
  if (other == nullptr || node == nullptr) return;
  const COM_INSTANCE child = other->GetNodeHandle();
  if (child.IsNull()) return;
  node->RemoveChild(child);
  // Restores what AttachChildEntity switched off: out of this node's care, the child follows zones
  // by itself again.
  if (M3D::NODE* childNode = other->GetNode()) childNode->SetFlag(NODE_FOLLOWS_ZONES, true);
}

void SCRIPT_ENTITY_ABC::DetachChildEntityKeepGlobal(const COM_INSTANCE& entity) {
  SCRIPT_ENTITY_ABC* other = From(entity);
  M3D::NODE* node = GetNode();
  if (other == nullptr || node == nullptr) return;
  const COM_INSTANCE child = other->GetNodeHandle();
  if (child.IsNull()) return;
  // The one difference from RemoveChildEntity is this call; the tests before it and the flag after
  // it are the same.
  node->DetachChildKeepGlobal(child);
  if (M3D::NODE* childNode = other->GetNode()) childNode->SetFlag(NODE_FOLLOWS_ZONES, true);
}

void SCRIPT_ENTITY_ABC::CloneNodeOfEntity(const COM_INSTANCE& entity) {
  SCRIPT_ENTITY_ABC* other = From(entity);
  if (other == nullptr) return;
  const COM_INSTANCE source = other->GetNodeHandle();
  if (source.IsNull()) return;
  // The clone comes first and OnNodeCloned is told afterwards. It receives the source entity, not
  // the source node.
  CloneNodeFrom(source);
  OnNodeCloned(entity);
}

// ---------------------------------------------------------------- facing

void SCRIPT_ENTITY_ABC::LookAtEntity(const COM_INSTANCE& entity) {
  SCRIPT_ENTITY_ABC* other = From(entity);
  M3D::NODE* node = GetNode();
  if (other == nullptr || node == nullptr) return;
  // Uses the look-at rotation as it is. The TurnTowards methods add a half turn to it, so the two
  // leave the entity facing opposite ways.
  node->LookAt(other->GetGlobalPosition());
}

namespace {

// The look-at, then a half turn about Y on the right of the rotation.
void EntityFaceTowards(SCRIPT_ENTITY_ABC& entity, M3D::NODE& node, const VECTOR& target) {
  // This writes the node's rotation, and the product below reads it back through the entity. The
  // call must therefore come first.
  node.LookAt(target);
  // Half of 180 degrees is 90: its cosine gives the scalar part 0 and its sine gives 1 on the
  // turning axis, hence the single 1.
  const QUATERNION halfTurn(0.0f, 0.0f, 1.0f, 0.0f);
  QUATERNION rotation;
  rotation.SetMul(entity.GetGlobalRotation(), halfTurn);
  entity.SetGlobalRotation(rotation);
}

}  // namespace

void SCRIPT_ENTITY_ABC::TurnTowardsEntity(const COM_INSTANCE& entity) {
  SCRIPT_ENTITY_ABC* other = From(entity);
  M3D::NODE* node = GetNode();
  if (other == nullptr || node == nullptr) return;
  EntityFaceTowards(*this, *node, other->GetGlobalPosition());
}

void SCRIPT_ENTITY_ABC::TurnTowardsAddress(const COM_INSTANCE& address) {
  POINT3D position;
  QUATERNION rotation;
  // The call also fills a rotation, which is not used: only the position matters for facing. When
  // no placement is found, the node is left as it is.
  if (!ENTITY_MOTION_LINK::Get().GetAddressPlacement(address, position, rotation)) return;
  M3D::NODE* node = GetNode();
  if (node == nullptr) return;
  EntityFaceTowards(*this, *node, position);
}

// ---------------------------------------------------------------- motion kit data

void SCRIPT_ENTITY_ABC::SetMotionKitData(const COM_INSTANCE& data) {
  // A null argument does not clear the stored id; it leaves the previous one in force.
  if (data.IsNull()) return;
  const COM_HANDLE* handle = data.GetHandle();
  // Stores the class and object numbers and not a reference, so this member does not keep the data
  // object alive.
  m_motionKitDataId = COM_ID(handle->GetClassId(), handle->GetObjectId());
}

// ---------------------------------------------------------------- sound

void SCRIPT_ENTITY_ABC::SetSound(const COM_INSTANCE& soundData, float factor) {
  // A null argument ends the call before anything changes, the factor included.
  if (soundData.IsNull()) return;
  // The entity's mapped sounds are removed before the sound object receives other data.
  RemoveMappedSounds();
  // The sound object is made only when there is none, so later calls give new data to the same
  // one.
  if (m_sound.IsNull()) m_sound = COM_INSTANCE(SCRIPT_SOUND::GetClassDescriptor()->CreateInstance());
  if (SCRIPT_SOUND* sound = EntitySoundOf(m_sound)) sound->SetSoundData(soundData);
  // Never below the smallest factor (a NaN counts as below).
  m_soundFactor = factor >= MIN_SOUND_FACTOR ? factor : MIN_SOUND_FACTOR;
}

void SCRIPT_ENTITY_ABC::PlaySound(bool endless) {
  SCRIPT_SOUND* sound = EntitySoundOf(m_sound);
  if (sound == nullptr) return;
  // A loop count of 0 means endless and 1 means a single play. It is set before either way of
  // starting the sound.
  sound->SetLoopCount(endless ? 0 : 1);
  if (MOVIE_SOUND_LISTS* lists = MOVIE_SOUND_LISTS::Get()) {
    // The list is also given the entity and the factor from SetSound. The unmapped way below uses
    // neither.
    lists->PlayMappedSound(sound, COM_INSTANCE(GetHandle()), m_soundFactor);
  } else if (!sound->IsPlaying()) {
    // No mapped-sound list to start it: it plays unmapped.
    sound->Play();
  }
}

// Stopping goes through the removal that SetSound also begins with, while pausing and resuming act
// on m_sound directly.
void SCRIPT_ENTITY_ABC::StopSound() { RemoveMappedSounds(); }

void SCRIPT_ENTITY_ABC::PauseSound() {
  if (SCRIPT_SOUND* sound = EntitySoundOf(m_sound)) sound->Pause();
}

void SCRIPT_ENTITY_ABC::ResumeSound() {
  if (SCRIPT_SOUND* sound = EntitySoundOf(m_sound)) sound->Resume();
}

bool SCRIPT_ENTITY_ABC::IsSoundPlaying() {
  SCRIPT_SOUND* sound = EntitySoundOf(m_sound);
  // No sound object means false, so the script method has an answer even before SetSound was
  // called.
  return sound != nullptr && sound->IsPlaying();
}

COM_INSTANCE SCRIPT_ENTITY_ABC::GetSoundData() {
  SCRIPT_SOUND* sound = EntitySoundOf(m_sound);
  // With no sound object the script receives a null reference.
  return sound != nullptr ? sound->GetSoundDataReference() : COM_INSTANCE();
}

// ---------------------------------------------------------------- node switches

void SCRIPT_ENTITY_ABC::SetAutoRezone(bool on) {
  M3D::NODE* node = GetNode();
  // Without a node neither flag changes, so a switch made before the node exists is not remembered
  // for it.
  if (node == nullptr) return;
  node->SetFlag(NODE_FOLLOWS_ZONES, on);
  // The entity's flag has the opposite sense of the node's: on = true sets NODE_FOLLOWS_ZONES and
  // clears SEF_NO_REZONE. The two must be changed together to agree.
  SetFlag(SEF_NO_REZONE, !on);
}

bool SCRIPT_ENTITY_ABC::HasBlendShapeController() {
  M3D::NODE* node = GetNode();
  if (node == nullptr) return false;
  // The cast gives null for a missing controller as well as for one of another type, so one test
  // afterwards covers both.
  auto* controller = dynamic_cast<M3D::ENTITY_CONTROLLER_ABC*>(node->GetEntityController(0));
  // A blend-shape controller that has no behaviours counts as none.
  return controller != nullptr && controller->IsBlendShapeController() && !controller->HasNoBehaviours();
}

}  // namespace VYN::SINT
