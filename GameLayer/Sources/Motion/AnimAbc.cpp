/*
 * Registers the abstract animation handle with the object system, routes script calls to it and
 * does the work its subclasses share: copying settings, querying the kept player, editing the
 * chain and computing play times. A script call enters through a callback made for its method
 * number, which resolves the caller's reference and goes on to CallMethod, where a switch reads
 * the arguments and calls a setter or stores a result. Setters only store values, which reach a
 * player when a subclass starts one, so a player already running is not changed by them. The chain
 * counts, GetLast and the loop check in InsertAfter rest on one walk that ends even on a closed
 * loop.
 */
#include "GameLayer/Sources/Motion/AnimAbc.h"

#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/Datas/StreamedAnimation/StreamAnimation.h"
#include "3DEngine/Sources/Behavior/HandleStreamAnim/HandleStreamAnim.h"
#include "3DEngine/Sources/Behavior/HipsAnim/HipsAnim.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor below takes its address before the body appears.
void InitAnimAbcClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// The size passed is that of the object in the running build, not IMAGE_SIZE, which describes the
// stored 32-bit image.
KCOM::COMMUNICATOR_DESCRIPTOR s_animAbcDescriptor(VYN_STRING(""), ANIM_ABC::CLASS_ID, nullptr,
                                                  static_cast<int32_t>(sizeof(ANIM_ABC)), &InitAnimAbcClass,
                                                  VYN_STRING(""));

// Abstract: nothing is made from a reference to the class itself.
int32_t ConstructAnimAbc(void*, void*, void*) { return 0; }

int32_t DestructAnimAbc(void* self, void*, void*) {
  // Self is the address of the COMMUNICATOR part, so the cast passes through that type before
  // going down to ANIM_ABC. The destructor is virtual, so the subclass's runs; the explicit call
  // ends the object without freeing its memory.
  static_cast<ANIM_ABC*>(static_cast<KCOM::COMMUNICATOR*>(self))->~ANIM_ABC();
  return 0;
}

// Self is the address of the caller's reference; nothing happens for a
// reference to no handle or to another class.
template <int32_t N>
int32_t AnimAbcMethod(void* self, void* result, void* arguments) {
  auto* reference = static_cast<COM_INSTANCE*>(self);
  if (reference == nullptr || reference->IsNull()) return 0;
  // The callback receives result before arguments, while CallMethod takes them the other way
  // round. CallMethod is not virtual, so this reaches ANIM_ABC's switch even when the object is of
  // a subclass.
  if (auto* anim = KCOM::OfClass<ANIM_ABC>(reference->GetCommunicator(0))) anim->CallMethod(N, arguments, result);
  return 0;
}

// The callback signature carries no method number, so each number needs its own instantiation of
// AnimAbcMethod; N counts from 0 and FIRST_METHOD shifts it.
template <int32_t... N>
void AddAnimAbcMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, ANIM_ABC::FIRST_METHOD + N, &AnimAbcMethod<ANIM_ABC::FIRST_METHOD + N>), ...);
}

void InitAnimAbcClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructAnimAbc, &DestructAnimAbc);
  descriptor->SetAbstract();
  ANIM_ABC::AddMethods(descriptor);
}

// Gives a bare pointer that holds no count: it stays valid only while some reference keeps the
// handle alive.
ANIM_ABC* AnimOf(const COM_INSTANCE& reference) {
  if (reference.IsNull()) return nullptr;
  return KCOM::OfClass<ANIM_ABC>(reference.GetCommunicator(0));
}

// The handles met along one direction of a chain, stopping at one met
// before (a chain closed into a loop).
template <typename STEP>
std::vector<const ANIM_ABC*> WalkChain(const ANIM_ABC* from, STEP step) {
  // The start is part of the result, so the list is never empty and back() may be called on it;
  // the counts subtract 1 for it.
  std::vector<const ANIM_ABC*> met{from};
  for (const ANIM_ABC* anim = step(from); anim != nullptr; anim = step(anim)) {
    // Compares with every handle met, not just the start, because a loop may close further on: A
    // to B to C and back to B gives A, B, C. The cost grows with the square of the chain's length.
    bool seen = false;
    for (const ANIM_ABC* m : met) seen = seen || m == anim;
    if (seen) break;
    met.push_back(anim);
  }
  return met;
}

std::vector<const ANIM_ABC*> WalkForward(const ANIM_ABC* from) {
  // GetAnimObject is the next link; a reference to another class reads as null there and ends the
  // walk too.
  return WalkChain(from, [](const ANIM_ABC* a) { return a->GetAnimObject(); });
}

std::vector<const ANIM_ABC*> WalkBackward(const ANIM_ABC* from) {
  return WalkChain(from, [](const ANIM_ABC* a) { return a->GetPrevious(); });
}

}  // namespace

// ---------------------------------------------------------------- life

ANIM_ABC::ANIM_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {}

// What CopySettings leaves out starts from the member defaults, so the copy has hold flag 0 and
// weight 1.0 whatever the other holds.
ANIM_ABC::ANIM_ABC(const ANIM_ABC& other) : COMMUNICATOR(other.GetDescriptor(), nullptr) {
  ANIM_ABC::CopySettings(other);
}

// CopyFrom calls the virtual CopySettings, so assigning through an ANIM_ABC reference still runs
// the override of the target's class.
ANIM_ABC& ANIM_ABC::operator=(const ANIM_ABC& other) {
  if (&other != this) CopyFrom(other);
  return *this;
}

// The member references are let go by their own destructors; data is not unloaded here, and
// neighbours are not joined as Unlink does.
ANIM_ABC::~ANIM_ABC() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* ANIM_ABC::GetClassDescriptor() { return &s_animAbcDescriptor; }

void ANIM_ABC::AddMethods(KCOM::CLASS_DESCRIPTOR* descriptor) {
  // 40 - 16 + 1 = 25 entries: N runs from 0 to 24 and gives methods 16 to 40.
  AddAnimAbcMethods(descriptor, std::make_integer_sequence<int32_t, LAST_METHOD - FIRST_METHOD + 1>());
}

// The list is kept by hand: a new setting must be added here to follow copies, and in
// BuildImageLayout to be stored.
void ANIM_ABC::CopySettings(const ANIM_ABC& other) {
  m_flagA = other.m_flagA;
  m_flagB = other.m_flagB;
  m_flagC = other.m_flagC;
  m_flagD = other.m_flagD;
  m_repeatCount = other.m_repeatCount;
  m_speed = other.m_speed;
  m_startFrame = other.m_startFrame;
  m_endFrame = other.m_endFrame;
  m_factors = other.m_factors;
  m_flagF = other.m_flagF;
  m_flagG = other.m_flagG;
  m_flagE = other.m_flagE;
}

// The handle keeps its own descriptor, handle and instance link: taking the
// other's would make it answer for the other.
void ANIM_ABC::CopyFrom(const ANIM_ABC& other) { CopySettings(other); }

// Clears this handle's side only: the player is not told to stop, and neighbours keep their links
// to this handle. Call Stop or Unlink first where that matters.
void ANIM_ABC::ReleaseHandles() {
  m_player.Clear();
  m_previous.Clear();
  m_next.Clear();
}

// ---------------------------------------------------------------- player

M3D::ANIM_NODE_STRUCT* ANIM_ABC::GetPlayerNode() const { return M3D::ANIM_NODE::GetAnimNodeStruct(&m_player); }

KCORE::STREAM_HANDLE* ANIM_ABC::GetStreamCursor() const {
  auto* node = M3D::AnimNodeAsHips(GetPlayerNode());
  return node != nullptr ? node->GetStreamHandle() : nullptr;
}

bool ANIM_ABC::IsFinished() {
  const M3D::ANIM_NODE_STRUCT* node = GetPlayerNode();
  // A handle never started counts as finished, so a caller waiting for the end does not wait on a
  // player that does not exist.
  return node == nullptr || node->IsEnded();
}

void ANIM_ABC::Stop() {
  if (M3D::ANIM_NODE_STRUCT* node = GetPlayerNode()) node->Stop();
}

float ANIM_ABC::GetDurationSeconds() {
  const float rate = m_speed * FRAMES_PER_SECOND;
  // Guards the division. A negative speed gives a negative duration: 60 frames last 1 second at
  // speed 2 and -2 seconds at speed -1.
  if (rate == 0.0f) return 0.0f;
  return static_cast<float>(GetFrameCount()) / rate;
}

// ---------------------------------------------------------------- chain

ANIM_ABC* ANIM_ABC::GetAnimObject() const { return AnimOf(m_next); }

ANIM_ABC* ANIM_ABC::GetPrevious() const { return AnimOf(m_previous); }

ANIM_ABC* ANIM_ABC::GetLast() const {
  // Without this test the walk would answer with this handle itself; InsertAfter relies on the
  // null and puts the head in its place.
  if (m_next.IsNull()) return nullptr;
  return const_cast<ANIM_ABC*>(WalkForward(this).back());
}

int32_t ANIM_ABC::CountBefore() const { return static_cast<int32_t>(WalkBackward(this).size()) - 1; }

int32_t ANIM_ABC::CountAfter() const { return static_cast<int32_t>(WalkForward(this).size()) - 1; }

bool ANIM_ABC::InsertAfter(ANIM_ABC* other) {
  if (other == nullptr || !other->m_previous.IsNull()) {
    LogWarning("ANIM_ABC %d : InsertAfter needs a handle that heads its chain; nothing is linked", LogId());
    return false;
  }
  // The walk begins at other itself, so inserting a handle after itself is refused here as well.
  // Going forward is enough, since other was just found to have no previous handle.
  for (const ANIM_ABC* anim : WalkForward(other)) {
    if (anim == this) {
      LogWarning("ANIM_ABC %d : InsertAfter would close the chain into a loop; nothing is linked", LogId());
      return false;
    }
  }
  // These counted references keep both handles alive while the links are rewritten.
  const COM_INSTANCE self(this);
  const COM_INSTANCE inserted(other);
  ANIM_ABC* last = other->GetLast();
  if (last == nullptr) last = other;
  // Saved before m_next is overwritten, since the tail of the inserted chain must lead on to it.
  // With A, B and an inserted chain C, D the result is A, C, D, B: C's previous is A, B's previous
  // is D, D's next is B and A's next is C.
  const COM_INSTANCE formerNext = m_next;
  other->m_previous = self;
  if (ANIM_ABC* next = AnimOf(formerNext)) next->m_previous = COM_INSTANCE(last);
  last->m_next = formerNext;
  m_next = inserted;
  return true;
}

void ANIM_ABC::Unlink() {
  // Both links move out first: once the neighbours let go of this handle it
  // may be gone, so nothing of it is touched after.
  COM_INSTANCE previous = std::move(m_previous);
  COM_INSTANCE next = std::move(m_next);
  ANIM_ABC* before = AnimOf(previous);
  ANIM_ABC* after = AnimOf(next);
  // Each neighbour takes the link this handle held on its other side: from A, B, C, unlinking B
  // makes A's next C and C's previous A. A null on one side makes the remaining neighbour the new
  // head or tail.
  if (before != nullptr) before->m_next = next;
  if (after != nullptr) after->m_previous = previous;
}

// ---------------------------------------------------------------- script

void ANIM_ABC::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_SET_FLAG_A: SetFlagA(in.Bool()); return;
    case METHOD_SET_FLAG_B: SetFlagB(in.Bool()); return;
    case METHOD_SET_FLAG_C: SetFlagC(in.Bool()); return;
    case METHOD_SET_FLAG_D: SetFlagD(in.Bool()); return;
    case METHOD_SET_REPEAT_COUNT: SetRepeatCount(in.Int()); return;
    case METHOD_SET_SPEED: SetSpeed(in.Float()); return;
    case METHOD_SET_START_FRAME: SetStartFrame(in.Float()); return;
    case METHOD_SET_END_FRAME: SetEndFrame(in.Float()); return;
    case METHOD_GET_FLAG_A: KSERV::StoreBoolResult(result, GetFlagA()); return;
    case METHOD_GET_FLAG_B: KSERV::StoreBoolResult(result, GetFlagB()); return;
    case METHOD_GET_FLAG_C: KSERV::StoreBoolResult(result, GetFlagC()); return;
    case METHOD_GET_FLAG_D: KSERV::StoreBoolResult(result, GetFlagD()); return;
    case METHOD_GET_REPEAT_COUNT: KSERV::StoreResult<int32_t>(result, m_repeatCount); return;
    case METHOD_GET_SPEED: KSERV::StoreResult<float>(result, m_speed); return;
    case METHOD_GET_START_FRAME: KSERV::StoreResult<float>(result, m_startFrame); return;
    case METHOD_GET_END_FRAME: KSERV::StoreResult<float>(result, m_endFrame); return;
    case METHOD_GET_FRAME_COUNT: KSERV::StoreResult<int32_t>(result, GetFrameCount()); return;
    case METHOD_SET_FACTORS: {
      // Read into locals first because C++ does not fix the order in which call arguments are
      // evaluated; three reads inside the call could swap the axes.
      const float x = in.Float();
      const float y = in.Float();
      const float z = in.Float();
      SetFactors(x, y, z);
      return;
    }
    case METHOD_GET_FACTORS: {
      const float values[3] = {m_factors.x, m_factors.y, m_factors.z};
      // The three values go out through pointers taken from the argument block in the order x, y,
      // z, not through result. A null pointer skips its own value only.
      for (float value : values)
        if (auto* out = in.Pointer<float>()) *out = value;
      return;
    }
    case METHOD_GET_DURATION_SECONDS: KSERV::StoreResult<float>(result, GetDurationSeconds()); return;
    case METHOD_GET_HOLD_FLAG: KSERV::StoreBoolResult(result, GetHoldFlag()); return;
    case METHOD_SET_HOLD_FLAG: SetHoldFlag(in.Bool()); return;
    case METHOD_LOAD_DATA: LoadData(in.Int()); return;
    case METHOD_SET_WEIGHT: SetWeight(in.Float()); return;
    case METHOD_SET_FLAG_F: SetFlagF(in.Bool()); return;
    // An unknown number leaves result unwritten.
    default: return;
  }
}

// ---------------------------------------------------------------- image

void ANIM_ABC::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<ANIM_ABC>;
  // The offsets are positions in the stored image, independent of where this build places the
  // members. Moving a member in the class is therefore harmless to stored data, while changing an
  // offset constant is not.
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(FIELDS::Value<&ANIM_ABC::m_flagA>(FLAG_A_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_ABC::m_flagB>(FLAG_B_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_ABC::m_flagC>(FLAG_C_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_ABC::m_flagD>(FLAG_D_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_ABC::m_hold>(HOLD_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_ABC::m_flagE>(FLAG_E_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_ABC::m_repeatCount>(REPEAT_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_ABC::m_speed>(SPEED_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_ABC::m_startFrame>(START_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_ABC::m_endFrame>(END_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_ABC::m_weight>(WEIGHT_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_ABC::m_factors>(FACTORS_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_ABC::m_flagF>(FLAG_F_OFFSET));
  layout.AddField(FIELDS::Value<&ANIM_ABC::m_flagG>(FLAG_G_OFFSET));
}

// ---------------------------------------------------------------- play times

float ComputeAnimPlayTimeMs(int32_t n, int32_t r, float s, float a, float b) {
  // Widened to 64 bits before negating, because the lowest int32 has no positive counterpart in 32
  // bits.
  const float repeats = static_cast<float>(r < 0 ? -static_cast<int64_t>(r) : r);
  if (s > 0.0f) {
    // The default window, start 0 and end -1, has a > b and so means the whole animation: n = 60,
    // r = 2, s = 1 gives 2 x 60 / 30 = 4 seconds, 4000 ms. An equal start and end give 0.
    const float frames = a > b ? static_cast<float>(n) : b - a;
    const float seconds = repeats * frames / ANIM_ABC::FRAMES_PER_SECOND;
    return seconds / s * 1000.0f;
  }
  if (s < 0.0f) {
    // Backwards the window usually runs from a high start to a lower end, so its size is taken
    // without sign, and n plays no part. With a = 40, b = 10, r = 1, s = -1 it is 30 frames, 1000
    // ms; the minus below cancels the sign of s.
    const float seconds = repeats * std::fabs(b - a) / ANIM_ABC::FRAMES_PER_SECOND;
    return -seconds / s * 1000.0f;
  }
  return 0.0f;
}

int32_t GetAnimFrameCount(const COM_INSTANCE& data) {
  if (data.IsNull()) return 0;
  KCOM::COMMUNICATOR* object = data.GetCommunicator(0);
  // The loaded and the streamed class are tested one after the other, each being asked through its
  // own accessor; a further animation class needs its own test here, or its length reads as 0.
  if (const auto* clip = KCOM::OfClass<M3D::ANIM_PC>(object)) return static_cast<int32_t>(clip->GetNbFrames());
  if (const auto* streamed = KCOM::OfClass<M3D::STREAM_ANIMATION>(object)) return streamed->GetNbFrames();
  return 0;
}

float GetAnimLengthMs(const COM_INSTANCE& data) {
  // Natural length, without speed, repeats or window: 45 frames give 1500 ms.
  return static_cast<float>(GetAnimFrameCount(data)) / ANIM_ABC::FRAMES_PER_SECOND * 1000.0f;
}

}  // namespace VYN::SINT
