/*
 * Drives a character through a first-in, first-out queue of walk, run and play-animation orders
 * that scripts fill. CallMethod decodes a script call and appends to m_orders; Update works on the
 * front order, and CompleteFirstOrder takes it off when it is done. A move order is turned into
 * way points in m_path and steered by heading, while a play order marks itself as started through
 * m_currentAnimation. A move order without a graph or a path stays at the front and is tried again
 * at the next Update. The static objects at the top register the class, its image layout and one
 * handler per script method.
 */
#include "GameLayer/Sources/Gameplay/AiBasedGameplay.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Motion/MotionKit.h"
#include "GameLayer/Sources/Pad/Pad.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/WayPoint/WayPointGraph.h"
#include "GameLayer/Sources/WayPoint/WayPointPathSearch.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Math/QuaternionVector.h"
#include "KernelCore/Sources/Math/VectorImageLayout.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

using AI_GAMEPLAY = COMMON_AIBASED_ARCADE_GAMEPLAY;

// Declared ahead because the descriptor below takes its address, while its body names that
// descriptor as a template argument.
void InitAiBasedGameplayClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_aiBasedDescriptor(VYN_STRING(""), AI_GAMEPLAY::CLASS_ID, nullptr,
                                                  static_cast<int32_t>(sizeof(AI_GAMEPLAY)), &InitAiBasedGameplayClass,
                                                  VYN_STRING(""), GAMEPLAY_ABC::GetClassDescriptor());

// IMAGE_SIZE is given apart from the sizeof above: the field offsets in BuildImageLayout are
// positions in the stored image, not in this C++ object.
const KCORE::REGISTERED_IMAGE_LAYOUT s_aiBasedImage(KCORE::IMAGE_FAMILY_CLASS, AI_GAMEPLAY::CLASS_ID,
                                                    AI_GAMEPLAY::IMAGE_SIZE, "COMMON_AIBASED_ARCADE_GAMEPLAY",
                                                    &AI_GAMEPLAY::BuildImageLayout);

// Arguments and results of methods 54 to 68 ('r' a reference, 'v' a point).
constexpr KSERV::SCRIPT_METHOD_SIGNATURE AI_BASED_METHODS[] = {
    {54, "r", '-'}, {55, "v", '-'}, {56, "r", '-'}, {57, "v", '-'}, {58, "r", '-'},
    {59, "rib", '-'}, {60, "", '-'}, {61, "", '-'}, {62, "", '-'}, {63, "f", '-'},
    {64, "", 'b'}, {65, "", '-'}, {66, "", '-'}, {67, "f", '-'}, {68, "", 'f'},
};
constexpr int32_t AI_BASED_METHOD_COUNT = static_cast<int32_t>(sizeof(AI_BASED_METHODS) / sizeof(AI_BASED_METHODS[0]));
// Handlers are numbered by counting up from the first method, so the table must have one row per
// number without gaps: 68 - 54 + 1 = 15. This checks the count alone; the order of the rows is up
// to whoever edits the table.
static_assert(AI_BASED_METHOD_COUNT == AI_GAMEPLAY::METHOD_GET_SPEED_FACTOR - AI_GAMEPLAY::METHOD_SET_WAY_POINT_GRAPH + 1);

// The handler is not told which method was called, so each number gets its own instance with N
// built in. Mind the order: result comes before arguments here, but after them in CallMethod. An
// object of another class makes From give null, and the call does nothing.
template <int32_t N>
int32_t AiBasedMethod(void* self, void* result, void* arguments) {
  auto* reference = static_cast<COM_INSTANCE*>(self);
  if (reference == nullptr) return 0;
  if (AI_GAMEPLAY* gameplay = AI_GAMEPLAY::From(*reference)) gameplay->CallMethod(N, arguments, result);
  return 0;
}

// N runs from 0 to 14 and is added to the first method number, so the fold registers 54, 55 and so
// on up to 68.
template <int32_t... N>
void AddAiBasedMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, AI_GAMEPLAY::METHOD_SET_WAY_POINT_GRAPH + N,
                          &AiBasedMethod<AI_GAMEPLAY::METHOD_SET_WAY_POINT_GRAPH + N>),
   ...);
}

void InitAiBasedGameplayClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<AI_GAMEPLAY, &s_aiBasedDescriptor>(descriptor);
  AddAiBasedMethods(descriptor, std::make_integer_sequence<int32_t, AI_BASED_METHOD_COUNT>());
  // Pausing goes through the base class's pause and resume methods, not through the order methods
  // 61 and 62 of this class.
  descriptor->SetPauseMethods(GAMEPLAY_ABC::METHOD_PAUSE, GAMEPLAY_ABC::METHOD_RESUME,
                              KCOM::CLASS_DESCRIPTOR::NO_METHOD);
  RegisterPausableClass(descriptor);
}

constexpr float AI_DEGREES_PER_RADIAN = 57.29578f;

// The character's name for the log: its object name, else its ids.
VYN_STRING CharacterLogName(const SCRIPT_ENTITY_ABC* entity) {
  // Works for a null entity too, giving "(none)". The buffer is large enough for the longest ids:
  // two int32 of up to 11 characters, the slash and the terminator make 24 bytes.
  const COM_HANDLE* handle = entity != nullptr ? entity->GetHandle() : nullptr;
  if (handle == nullptr) return VYN_STRING("(none)");
  const VYN_STRING& name = handle->GetName();
  if (name.GetSize() > 0) return name;
  char text[32];
  std::snprintf(text, sizeof(text), "%d/%d", handle->GetClassId(), handle->GetObjectId());
  return VYN_STRING(text);
}

}  // namespace

// ---------------------------------------------------------------- life

COMMON_AIBASED_ARCADE_GAMEPLAY::COMMON_AIBASED_ARCADE_GAMEPLAY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : GAMEPLAY_ABC(descriptor, handle) {
  ObservePad();
}

COMMON_AIBASED_ARCADE_GAMEPLAY::~COMMON_AIBASED_ARCADE_GAMEPLAY() {
  m_currentAnimation.Clear();
  m_path.clear();
  m_graph.Clear();
  m_orders.clear();
}

KCOM::COMMUNICATOR_DESCRIPTOR* COMMON_AIBASED_ARCADE_GAMEPLAY::GetClassDescriptor() { return &s_aiBasedDescriptor; }

// Null unless the object is a gameplay and also of this class, so callers must test the result.
COMMON_AIBASED_ARCADE_GAMEPLAY* COMMON_AIBASED_ARCADE_GAMEPLAY::From(const COM_INSTANCE& reference) {
  return KCOM::OfClass<COMMON_AIBASED_ARCADE_GAMEPLAY>(GAMEPLAY_ABC::From(reference));
}

// Makes sure there is a pad and that it reports its input events to this object. It is called from
// the constructor and again after references are resolved, so it has to be repeatable.
void COMMON_AIBASED_ARCADE_GAMEPLAY::ObservePad() {
  PAD* pad = PAD::From(GetPad());
  if (pad == nullptr) {
    const COM_INSTANCE made(PAD::GetClassDescriptor()->CreateInstance());
    pad = PAD::From(made);
    if (pad == nullptr) return;
    SetPad(made);
  }
  // Removing first keeps a single registration when the pad is already observed; adding alone
  // could deliver each event twice.
  pad->RemoveObserverCallback(&GAMEPLAY_ABC::GameplayInputEvent, this);
  pad->AddObserverCallback(&GAMEPLAY_ABC::GameplayInputEvent, this);
}

// The members hold packed ids until they are resolved here. ObservePad comes last because the pad
// may by then be another one than the constructor observed.
void COMMON_AIBASED_ARCADE_GAMEPLAY::InstanciateReferences(int32_t value) {
  GAMEPLAY_ABC::InstanciateReferences(value);
  m_graph.InstanciateFromPackedID();
  m_currentAnimation.InstanciateFromPackedID();
  ObservePad();
}

void COMMON_AIBASED_ARCADE_GAMEPLAY::SetActive(bool on) {
  GAMEPLAY_ABC::SetActive(on);
  if (!on) return;
  if (SCRIPT_ENTITY_ABC* entity = GetEntityObject()) entity->ResetToStand();
}

// ---------------------------------------------------------------- orders

void COMMON_AIBASED_ARCADE_GAMEPLAY::AddMoveOrder(int32_t kind, const POINT3D& target) {
  ORDER order;
  order.kind = kind;
  order.target = target;
  m_orders.push_back(std::move(order));
}

// Gives the position of the clip's root, from which the animation is meant to begin. On false,
// start is left untouched.
bool COMMON_AIBASED_ARCADE_GAMEPLAY::GetAnimationStart(const COM_INSTANCE& data, POINT3D& start) {
  if (data.IsNull() || !COM_HANDLE::IsHandleAddress(data.GetHandle())) return false;
  const auto* clip = KCOM::OfClass<M3D::ANIM_PC>(data.GetCommunicator(0));
  if (clip == nullptr) return false;
  QUATERNION_VECTOR root;
  root.SetIdentity();
  clip->GetRootTransformAt(root, -1.0f);
  start = POINT3D(root.t.x, root.t.y, root.t.z);
  return true;
}

// The start point is worked out when the order is added and stored as a plain target, so the order
// keeps no tie to the animation data. The method number serves the log alone.
bool COMMON_AIBASED_ARCADE_GAMEPLAY::AddAnimationStartOrder(int32_t kind, const COM_INSTANCE& data, int32_t method) {
  POINT3D start;
  if (!GetAnimationStart(data, start)) {
    LogWarning("COMMON_AIBASED_ARCADE_GAMEPLAY %d, method %d : no animation data to start from; no order is added",
               LogId(), method);
    return false;
  }
  AddMoveOrder(kind, start);
  return true;
}

bool COMMON_AIBASED_ARCADE_GAMEPLAY::WalkToAnimationStart(const COM_INSTANCE& data) {
  return AddAnimationStartOrder(ORDER_WALK, data, METHOD_WALK_TO_ANIMATION_START);
}

bool COMMON_AIBASED_ARCADE_GAMEPLAY::RunToAnimationStart(const COM_INSTANCE& data) {
  return AddAnimationStartOrder(ORDER_RUN, data, METHOD_RUN_TO_ANIMATION_START);
}

bool COMMON_AIBASED_ARCADE_GAMEPLAY::PlayAnimation(const COM_INSTANCE& data, int32_t repeatCount, bool flagA) {
  COM_INSTANCE made(ANIM::GetClassDescriptor()->CreateInstance());
  auto* handle = KCOM::OfClass<ANIM>(made.IsNull() ? nullptr : made.GetCommunicator(0));
  if (handle != nullptr) handle->SetAnimation(data);
  // Reading the animation back catches data that is null or was not taken, before an order that
  // could play nothing enters the queue.
  if (handle == nullptr || handle->GetAnimation().IsNull()) {
    LogWarning("COMMON_AIBASED_ARCADE_GAMEPLAY %d, method %d : no animation data to play; no order is added", LogId(),
               METHOD_PLAY_ANIMATION);
    return false;
  }
  handle->SetFlagB(true);
  handle->SetFlagC(true);
  handle->SetFlagD(true);
  handle->SetFlagA(flagA);
  handle->SetRepeatCount(repeatCount);
  // A repeat count of 0 turns the hold flag on; a count of 3, for example, leaves it off.
  handle->SetHoldFlag(repeatCount == 0);
  ORDER order;
  order.kind = ORDER_PLAY;
  order.animation = made;
  m_orders.push_back(std::move(order));
  return true;
}

// The path has to go with the orders: FollowPath keeps using a path that is not empty without
// looking at the target, so a leftover one would lead the next move order to the old place.
void COMMON_AIBASED_ARCADE_GAMEPLAY::ClearOrders() {
  m_orders.clear();
  m_path.clear();
  m_failureLogged = FAILURE_NONE;
}

void COMMON_AIBASED_ARCADE_GAMEPLAY::StopCharacter(float value) {
  if (SCRIPT_ENTITY_ABC* entity = GetEntityObject()) entity->StopMoving(value);
}

void COMMON_AIBASED_ARCADE_GAMEPLAY::Enable() {
  m_enabled = true;
  if (SCRIPT_ENTITY_ABC* entity = GetEntityObject()) entity->ResetToStand();
}

// The queue is dropped, not kept for a later Enable. Pausing differs: Update then leaves the
// orders and the path in place.
void COMMON_AIBASED_ARCADE_GAMEPLAY::Disable() {
  ClearOrders();
  m_enabled = false;
}

void COMMON_AIBASED_ARCADE_GAMEPLAY::CompleteFirstOrder() {
  // A request made during the order may have let scripts clear the queue.
  if (!m_orders.empty()) m_orders.pop_front();
  // Forgetting the last failure lets the next order report its own, even one of the same kind.
  m_failureLogged = FAILURE_NONE;
  if (SCRIPT_ENTITY_ABC* entity = GetEntityObject()) entity->StopMoving(0.0f);
}

// A waiting order fails again at every Update, so a failure is logged when its kind differs from
// the last one logged. The memory is reset by CompleteFirstOrder and ClearOrders.
void COMMON_AIBASED_ARCADE_GAMEPLAY::ReportOrderFailure(int32_t failure) {
  if (m_failureLogged == failure) return;
  m_failureLogged = failure;
  const VYN_STRING name = CharacterLogName(GetEntityObject());
  if (failure == FAILURE_NO_GRAPH) {
    LogWarning("COMMON_AIBASED_ARCADE_GAMEPLAY %d : a move order of character %s waits for a way-point graph", LogId(),
               name.GetBuffer());
  } else {
    LogMessage("Go to fail! Can't find a path for character %s", name.GetBuffer());
  }
}

// ---------------------------------------------------------------- update

float COMMON_AIBASED_ARCADE_GAMEPLAY::GetFacingDegrees(const QUATERNION& rotation) {
  VECTOR forward;
  rotation.TransformVector(forward, VECTOR(0.0f, 0.0f, 1.0f));
  // Looking straight up or down the heading is that of no turn.
  if (forward.x == 0.0f && forward.z == 0.0f) return 0.0f;
  // Heading 0 is along +z and grows towards +x: a forward of (0, 0, 1) gives 0, (1, 0, 0) gives 90
  // and (-1, 0, 0) gives -90.
  return std::atan2(forward.x, forward.z) * AI_DEGREES_PER_RADIAN;
}

void COMMON_AIBASED_ARCADE_GAMEPLAY::Update() {
  if (!m_enabled) return;
  SCRIPT_ENTITY_ABC* entity = GetEntityObject();
  if (entity == nullptr) return;
  // StopMoving is repeated at each update while paused or idle, so the character stands still
  // without any order saying so.
  if (m_ordersPaused || m_orders.empty()) {
    entity->StopMoving(0.0f);
  } else {
    // A copy: the calls below may change the queue.
    const ORDER first = m_orders.front();
    switch (first.kind) {
      case ORDER_WALK: FollowPath(first.target, false); break;
      case ORDER_RUN: FollowPath(first.target, true); break;
      case ORDER_PLAY: PlayOrder(first.animation); break;
      default: break;
    }
  }
  // Fetched again rather than reusing the pointer from above, since the order's calls may have run
  // scripts. This part is also reached when paused or idle, so a new speed factor takes effect
  // then too: a kit scale of 1.2 and a factor of 0.5 give 0.6.
  entity = GetEntityObject();
  if (entity == nullptr || entity->GetMotionKit().IsNull()) return;
  if (const MOTION_KIT* kit = MOTION_KIT::From(entity->GetMotionKit()))
    entity->SetAnimationSpeedFactor(kit->GetSpeedScale() * m_speedFactor);
}

void COMMON_AIBASED_ARCADE_GAMEPLAY::FollowPath(const POINT3D& target, bool run) {
  SCRIPT_ENTITY_ABC* entity = GetEntityObject();
  if (entity == nullptr) return;
  // The search runs when there is no path yet, and its result is kept over the following updates
  // until the last point is reached. A graph changed meanwhile has no effect on a path already
  // found.
  if (m_path.empty()) {
    WAY_POINT_GRAPH* graph = WAY_POINT_GRAPH::From(m_graph);
    if (graph == nullptr) {
      ReportOrderFailure(FAILURE_NO_GRAPH);
      return;
    }
    FindPath(entity->GetGlobalPosition(), target, *graph, m_path);
    if (m_path.empty()) {
      ReportOrderFailure(FAILURE_NO_PATH);
      return;
    }
  }
  const POINT3D p = entity->GetGlobalPosition();
  // The path is consumed from its end: back() is the next point to walk to, and the front is the
  // last.
  VECTOR t = m_path.back();
  VECTOR d = t - p;
  // Compared as squares to spare the root. With a reach of 0.5, say, offsets of 0.3 in x and z
  // give 0.18 against 0.25, so the point counts as reached.
  const float reach = run ? RUN_REACH : WALK_REACH;
  // On the ground: the character cannot close a difference of height.
  if (d.x * d.x + d.z * d.z < reach * reach) {
    // At most one point is dropped per update; if the following one is also within reach, it is
    // dropped at the next update.
    m_path.pop_back();
    if (m_path.empty()) {
      CompleteFirstOrder();
      return;
    }
    // Towards the next point on the ground: its x and z only.
    t.x = m_path.back().x;
    t.z = m_path.back().z;
    d.x = t.x - p.x;
    d.z = t.z - p.z;
  }
  const float facing = GetFacingDegrees(entity->GetGlobalRotation());
  // Same convention as GetFacingDegrees, x before z, so the two angles can be subtracted.
  const float wanted = std::atan2(d.x, d.z) * AI_DEGREES_PER_RADIAN;
  // Both angles lie within -180 to 180, so one correction is enough to get the shorter turn:
  // wanted 170 and facing -170 give 340, which becomes -20.
  float a = wanted - facing;
  if (a > 180.0f) a -= 360.0f;
  if (a < -180.0f) a += 360.0f;
  if (run)
    entity->Run(a);
  else
    entity->Walk(a);
}

void COMMON_AIBASED_ARCADE_GAMEPLAY::PlayOrder(const COM_INSTANCE& animation) {
  SCRIPT_ENTITY_ABC* entity = GetEntityObject();
  if (entity == nullptr) return;
  // A null m_currentAnimation means the front order has not started yet. The first update starts
  // it and returns; later ones wait for its end.
  if (m_currentAnimation.IsNull()) {
    m_currentAnimation = animation;
    entity->PlayAnimation(animation, PLAY_BLEND_FRAMES);
    return;
  }
  // Without a current animation node there is nothing left to wait for.
  const COM_INSTANCE node = entity->GetCurrentAnimNode();
  const M3D::ANIM_NODE_STRUCT* player =
      node.IsNull() || !COM_HANDLE::IsHandleAddress(node.GetHandle()) ? nullptr : M3D::ANIM_NODE::GetAnimNodeStruct(&node);
  if (player != nullptr && !player->IsEnded()) return;
  CompleteFirstOrder();
  // Without this the next play order would seem already started, and its animation would never be
  // played.
  m_currentAnimation.Clear();
}

// ---------------------------------------------------------------- image and script side

void COMMON_AIBASED_ARCADE_GAMEPLAY::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  // The base class lays out its own fields first, then this class adds its own at fixed offsets.
  GAMEPLAY_ABC::BuildImageLayout(layout);
  using FIELDS = KCORE::IMAGE_FIELDS<COMMON_AIBASED_ARCADE_GAMEPLAY>;
  namespace IMAGE = KCOM::DATA_BANK_IMAGE;
  // The order list (ORDERS_OFFSET, ORDER_COUNT_OFFSET) is run-time state:
  // no field reads or writes it.
  layout.AddField(IMAGE::ReferenceField<AI_GAMEPLAY, &AI_GAMEPLAY::m_graph>(GRAPH_OFFSET));
  layout.AddField(FIELDS::Vector<&AI_GAMEPLAY::m_path, &KCORE::VectorElementLayout>(PATH_OFFSET));
  layout.AddField(IMAGE::ReferenceField<AI_GAMEPLAY, &AI_GAMEPLAY::m_currentAnimation>(CURRENT_ANIMATION_OFFSET));
  layout.AddField(FIELDS::Value<&AI_GAMEPLAY::m_speedFactor>(SPEED_FACTOR_OFFSET));
  layout.AddField(FIELDS::Bool<&AI_GAMEPLAY::m_ordersPaused>(PAUSED_ORDERS_OFFSET));
  layout.AddField(FIELDS::Bool<&AI_GAMEPLAY::m_enabled>(ENABLED_OFFSET));
}

const KSERV::SCRIPT_METHOD_SIGNATURE* COMMON_AIBASED_ARCADE_GAMEPLAY::GetMethodSignatures(int32_t& count) {
  count = AI_BASED_METHOD_COUNT;
  return AI_BASED_METHODS;
}

// The reader moves through the block with each call, so values must be read in the order given by
// the method's signature. Numbers not handled here go to the base class with the original block.
void COMMON_AIBASED_ARCADE_GAMEPLAY::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_SET_WAY_POINT_GRAPH:
      SetWayPointGraph(in.ObjectOfClass(WAY_POINT_GRAPH::CLASS_ID));
      return;
    case METHOD_WALK_TO:
    case METHOD_RUN_TO: {
      const VECTOR v = in.Vector();
      AddMoveOrder(number == METHOD_WALK_TO ? ORDER_WALK : ORDER_RUN, POINT3D(v.x, v.y, v.z));
      return;
    }
    case METHOD_WALK_TO_ANIMATION_START:
    case METHOD_RUN_TO_ANIMATION_START: {
      const COM_INSTANCE data = in.Object();
      AddAnimationStartOrder(number == METHOD_WALK_TO_ANIMATION_START ? ORDER_WALK : ORDER_RUN, data, number);
      return;
    }
    case METHOD_PLAY_ANIMATION: {
      // Read into locals one by one: C++ does not fix the order in which function arguments are
      // evaluated, so several reads inside one call could swap the values.
      const COM_INSTANCE data = in.Object();
      const int32_t repeatCount = in.Int();
      PlayAnimation(data, repeatCount, in.Bool());
      return;
    }
    case METHOD_CLEAR_ORDERS: ClearOrders(); return;
    case METHOD_PAUSE_ORDERS: Pause(); return;
    case METHOD_RESUME_ORDERS: Resume(); return;
    case METHOD_STOP_CHARACTER: StopCharacter(in.Float()); return;
    case METHOD_HAS_ORDERS: KSERV::StoreBoolResult(result, HasOrders()); return;
    case METHOD_ENABLE: Enable(); return;
    case METHOD_DISABLE: Disable(); return;
    case METHOD_SET_SPEED_FACTOR: SetSpeedFactor(in.Float()); return;
    case METHOD_GET_SPEED_FACTOR: KSERV::StoreResult(result, m_speedFactor); return;
    default: GAMEPLAY_ABC::CallMethod(number, arguments, result); return;
  }
}

}  // namespace VYN::SINT
