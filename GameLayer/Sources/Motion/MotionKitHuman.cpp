/*
 * Turns walk, run, stop, orient, step and stairs requests into animation changes for a human
 * character. A request reads the current attitude, uses Requested to hold back a change already
 * asked for, then calls Try and, where a follow-on is needed, Chain. A successful Try records the
 * chosen animation, its heading change and a turn ratio, and UpdateTurnBy uses these to turn the
 * owner by what the animation leaves over. The capability flags come from the kit's data, so they
 * mean nothing until SetData has run.
 */
#include "GameLayer/Sources/Motion/MotionKitHuman.h"

#include <cmath>

#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Motion/MotionKitData.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Random.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

void InitHumanMotionKitClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_humanMotionKitDescriptor(VYN_STRING(""), HUMAN_MOTION_KIT::CLASS_ID, nullptr,
                                                         static_cast<int32_t>(sizeof(HUMAN_MOTION_KIT)),
                                                         &InitHumanMotionKitClass, VYN_STRING(""),
                                                         MOTION_KIT::GetClassDescriptor());

// A row holds a method number, its argument letters and its result letter, '-' meaning no result.
// Rows 21 to 25 must agree with what CallHumanMethod reads and stores: 24 takes an int, 25 returns
// one.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE HUMAN_KIT_METHODS[] = {
    {16, "i", '-'}, {17, "r", '-'}, {18, "", 'r'}, {19, "", 'f'}, {20, "f", '-'},
    {21, "b", '-'}, {22, "f", '-'}, {23, "f", '-'}, {24, "i", '-'}, {25, "", 'i'},
};

// The callback receives no method number, so each number gets its own instance with N fixed at
// compile time. For an object of another class nothing is written to result.
template <int32_t N>
int32_t HumanMotionKitMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  if (HUMAN_MOTION_KIT* kit = HUMAN_MOTION_KIT::From(*static_cast<COM_INSTANCE*>(self)))
    kit->CallHumanMethod(N, arguments, result);
  return 0;
}

void InitHumanMotionKitClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<HUMAN_MOTION_KIT, &s_humanMotionKitDescriptor>(descriptor);
  KSERV::AddScriptMethod(descriptor, 21, &HumanMotionKitMethod<21>);
  KSERV::AddScriptMethod(descriptor, 22, &HumanMotionKitMethod<22>);
  KSERV::AddScriptMethod(descriptor, 23, &HumanMotionKitMethod<23>);
  KSERV::AddScriptMethod(descriptor, 24, &HumanMotionKitMethod<24>);
  KSERV::AddScriptMethod(descriptor, 25, &HumanMotionKitMethod<25>);
}

// Folds by one full turn at most, so the result lies within -180 to 180 only for inputs from -540
// to 540. For example, 270 becomes -90.
float WrapHumanDegrees(float degrees) {
  if (degrees < -180.0f) return degrees + 360.0f;
  if (degrees > 180.0f) return degrees - 360.0f;
  return degrees;
}

bool IsStairsWalk(int32_t attitude) {
  return attitude == HUMAN_MOTION_KIT::START_WALK_UPSTAIRS || attitude == HUMAN_MOTION_KIT::WALK_UPSTAIRS ||
         attitude == HUMAN_MOTION_KIT::START_WALK_DOWNSTAIRS || attitude == HUMAN_MOTION_KIT::WALK_DOWNSTAIRS;
}

}  // namespace

// The order must follow the ATTITUDE enum, whose codes start at 1: entry i names code i + 1, so
// STAND_ATTITUDE is entry 13 and code 14.
const char* const HUMAN_MOTION_KIT::ATTITUDE_NAMES[ATTITUDE_COUNT] = {
    "STAND",        "START_WALK",    "WALK",           "STOP_WALK",           "START_RUN",     "RUN",
    "STOP_RUN",     "WALK_TO_RUN",   "RUN_TO_WALK",    "WALK_TURN",           "ORIENT",        "STEP",
    "RUN_TURN",     "STAND_ATTITUDE", "WALK_BACKWARD", "START_WALK_UPSTAIRS", "WALK_UPSTAIRS", "STOP_WALK_UPSTAIRS",
    "START_WALK_DOWNSTAIRS", "WALK_DOWNSTAIRS", "STOP_WALK_DOWNSTAIRS", "ORIENT_STAIRS",
};

HUMAN_MOTION_KIT::HUMAN_MOTION_KIT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : MOTION_KIT(descriptor, handle) {
  for (const char* name : ATTITUDE_NAMES) m_attitudeNames.emplace_back(name);
  // m_idleDelay starts at 0; without this draw the first stop request in STAND would play an idle
  // variation at once.
  DrawIdleDelay();
}

HUMAN_MOTION_KIT::~HUMAN_MOTION_KIT() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* HUMAN_MOTION_KIT::GetClassDescriptor() { return &s_humanMotionKitDescriptor; }

const KSERV::SCRIPT_METHOD_SIGNATURE* HUMAN_MOTION_KIT::GetMethodSignatures(int32_t& count) {
  count = static_cast<int32_t>(sizeof(HUMAN_KIT_METHODS) / sizeof(HUMAN_KIT_METHODS[0]));
  return HUMAN_KIT_METHODS;
}

HUMAN_MOTION_KIT* HUMAN_MOTION_KIT::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<HUMAN_MOTION_KIT>(reference.GetCommunicator(0));
}

// ---------------------------------------------------------------- data

bool HUMAN_MOTION_KIT::HasAttitude(int32_t attitude) const {
  const MOTION_KIT_DATA* data = GetDataObject();
  if (data == nullptr) return false;
  for (int32_t i = 0; i < data->GetAnimationCount(); ++i)
    if (data->GetAttitudeCode(i) == attitude) return true;
  return false;
}

// The base call comes first because HasAttitude looks at the kit's current data object. The flags
// are a snapshot: records added to the data later do not change them until SetData runs again.
// Without data they all become 0.
void HUMAN_MOTION_KIT::SetData(const COM_INSTANCE& data) {
  MOTION_KIT::SetData(data);
  m_runCapable = HasAttitude(START_RUN) && HasAttitude(RUN) && HasAttitude(STOP_RUN) ? 1 : 0;
  m_walkTurnCapable = HasAttitude(WALK_TURN) ? 1 : 0;
  m_runTurnCapable = HasAttitude(RUN_TURN) ? 1 : 0;
  m_stairsCapable = HasAttitude(WALK_UPSTAIRS) && HasAttitude(WALK_DOWNSTAIRS) ? 1 : 0;
}

int32_t HUMAN_MOTION_KIT::GetStandAttitudeCount() const {
  const MOTION_KIT_DATA* data = GetDataObject();
  int32_t count = 0;
  for (int32_t i = 0; data != nullptr && i < data->GetAnimationCount(); ++i)
    if (data->GetAttitudeCode(i) == STAND_ATTITUDE) ++count;
  return count;
}

// -1 means no fixed variant. A variant at or beyond GetStandAttitudeCount is still stored;
// TryTransition then finds no record for it and returns false.
bool HUMAN_MOTION_KIT::SetStandAttitudeVariant(int32_t variant) {
  if (variant < -1) {
    LogWarning("Wrong Attitude Index Specified: %d", variant);
    return false;
  }
  m_standVariant = variant;
  return true;
}

// Moves each limit to the ORIENT sector edge nearest the gap around 0: sectors -180 to -45 and 45
// to 180 give -45 and 45. Without ORIENT records the limits stay -180 and 180.
void HUMAN_MOTION_KIT::GetOrientLimits(float& negative, float& positive) const {
  negative = -180.0f;
  positive = 180.0f;
  const MOTION_KIT_DATA* data = GetDataObject();
  for (int32_t i = 0; data != nullptr && i < data->GetAnimationCount(); ++i) {
    const MOTION_KIT_ANIM* record = data->GetRecord(i);
    if (record->attitudeCode != ORIENT) continue;
    // A range may be negative, so the ends are sorted: start -45 with range -135 gives lo -180, hi
    // -45.
    const float lo = std::min(record->headingStart, record->headingStart + record->headingRange);
    const float hi = std::max(record->headingStart, record->headingStart + record->headingRange);
    if (lo <= 0.0f && hi > negative) negative = hi;
    if (lo > 0.0f && lo < positive) positive = lo;
  }
}

// ---------------------------------------------------------------- transitions

bool HUMAN_MOTION_KIT::TryTransition(int32_t source, int32_t attitude, float angle) {
  if (attitude == STAND_ATTITUDE && m_standVariant != -1) {
    // The variant is the only candidate.
    const MOTION_KIT_DATA* data = GetDataObject();
    // The variant counts STAND_ATTITUDE records from 0. With attitude codes 14, 3, 14 and variant
    // 1, the first match only raises seen to 1 and found becomes 2.
    int32_t found = -1;
    int32_t seen = 0;
    for (int32_t i = 0; data != nullptr && i < data->GetAnimationCount() && found < 0; ++i)
      if (data->GetAttitudeCode(i) == STAND_ATTITUDE && seen++ == m_standVariant) found = i;
    if (found < 0) return false;
    m_candidates.assign(1, found);
  } else {
    SelectAnimations(attitude, angle);
  }
  // Without a window the chosen index, turn ratio, requested attitude and heading change keep
  // their earlier values, so a request can try one attitude after another.
  const int32_t count = CollectBlendWindows(source);
  if (count == 0) return false;
  const int32_t k = VYN::rand() % count;
  const int32_t target = m_windows[static_cast<size_t>(k)].info->GetTargetIndex();
  const float h = StartBlend(k);
  m_chosenIndex = target;
  // Compares the wanted angle with the chosen animation's heading change: 100 degrees wanted from
  // a 90 degree turn gives about 1.11, and UpdateTurnBy adds the missing 0.11 of the yaw. The 0
  // case avoids a division by zero and adds nothing.
  m_turnRatio = h == 0.0f ? 1.0f : std::fabs(angle / h);
  m_requestedAttitude = attitude;
  m_chosenHeadingChange = h;
  return true;
}

// Starts the follow-on from the animation the last transition chose. The turn ratio and chosen
// heading change are left alone, so turning still follows that transition.
bool HUMAN_MOTION_KIT::ChainNext(int32_t source, int32_t attitude, float angle) {
  SelectAnimations(attitude, angle);
  const int32_t count = CollectBlendWindows(source);
  if (count == 0) return false;
  const int32_t target = m_windows[static_cast<size_t>(VYN::rand() % count)].info->GetTargetIndex();
  if (ANIM* anim = AnimAt(target)) {
    // Flag D is off for this one play and then restored; otherwise later plays of the same ANIM
    // would see it cleared.
    const bool d = anim->GetFlagD();
    anim->SetFlagD(false);
    PlayOnOwner(anim, PLAY_BLEND_FRAMES);
    anim->SetFlagD(d);
  }
  m_chosenIndex = target;
  m_requestedAttitude = attitude;
  return true;
}

bool HUMAN_MOTION_KIT::Requested(std::initializer_list<int32_t> codes) const {
  for (int32_t code : codes)
    if (m_requestedAttitude == code) return true;
  return false;
}

bool HUMAN_MOTION_KIT::CurrentHoldFlag() const {
  const ANIM* anim = AnimAt(m_currentIndex);
  return anim != nullptr && anim->GetHoldFlag();
}

// ---------------------------------------------------------------- turning

float HUMAN_MOTION_KIT::GetTurnSpeed(float error) const {
  const float a = std::fabs(error);
  if (a < 5.0f) return m_minTurnSpeed;
  if (a > 90.0f) return m_maxTurnSpeed;
  // Linear between the two ends and continuous with both: at 47.5 degrees the quotient is 42.5 /
  // 85 = 0.5, so the defaults 180 and 315 give 247.5.
  return m_minTurnSpeed + (1.0f - (90.0f - a) / 85.0f) * (m_maxTurnSpeed - m_minTurnSpeed);
}

void HUMAN_MOTION_KIT::UpdateTurn(float x, bool turn, bool lean) { UpdateTurnBy(x, turn, lean, GetFrameStep()); }

void HUMAN_MOTION_KIT::UpdateTurnBy(float x, bool turn, bool lean, float dt) {
  float e = 0.0f;
  // The heading change the animation has still to make is taken off x, so it is not turned twice.
  // With x 100, a chosen change of 90 and no root yaw yet, e is 10.
  if (turn) e = WrapHumanDegrees(x - (m_chosenHeadingChange - m_currentRootYaw * DEGREES_PER_RADIAN));
  const MOTION_KIT_DATA* data = GetDataObject();
  const int32_t attitude = m_currentIndex >= 0 && data != nullptr ? data->GetAttitudeCode(m_currentIndex) : 0;
  const float speed = (IsStairsWalk(attitude) ? 60.0f : GetTurnSpeed(e)) * m_speedScale;
  // dt counts thirtieths of a second: at a speed scale of 1 and dt 1, 180 degrees a second allows
  // 6 degrees and a stairs walk 2.
  const float step = speed * dt / 30.0f;
  if (turn && std::fabs(e) > step) e = e > 0.0f ? step : -step;
  // This part comes after the limit, so step does not cap it; a ratio of 1 adds nothing.
  if (turn && m_currentIndex >= 0 && attitude != STAND_ATTITUDE) e += (m_turnRatio - 1.0f) * m_yawDelta;
  SCRIPT_ENTITY_ABC* entity = GetEntity();
  if (entity == nullptr) return;
  const float half = e / DEGREES_PER_RADIAN * 0.5f;
  const QUATERNION q(std::cos(half), 0.0f, std::sin(half), 0.0f);
  QUATERNION rotation = entity->GetGlobalRotation();
  rotation.Mul(q);
  rotation.Normalize();
  entity->SetGlobalRotation(rotation);
}

// ---------------------------------------------------------------- idling

void HUMAN_MOTION_KIT::DrawIdleDelay() {
  // The draw moves in steps of 0.01 and stays below 1, so a range of 2000 to 6000 gives 4000 for
  // 0.50 and does not reach 6000. SetIdleDelayRange does not redraw; a new range counts from the
  // next call.
  const float draw = static_cast<float>(VYN::rand() % 100) / 100.0f;
  m_idleDelay = static_cast<int32_t>(static_cast<float>(m_idleDelayMaximum - m_idleDelayMinimum) * draw +
                                     static_cast<float>(m_idleDelayMinimum));
}

void HUMAN_MOTION_KIT::PlayIdleVariation() {
  if (m_requestedAttitude != STAND_ATTITUDE && Try(STAND_ATTITUDE, 0.0f)) {
    if (SCRIPT_ENTITY_ABC* entity = GetEntity()) {
      m_storedPosition = entity->GetGlobalPosition();
      m_storedRotation = entity->GetGlobalRotation();
    }
    Chain(STAND);
  }
  // Runs even when no variation could start, so the next attempt waits a full delay instead of
  // coming with the next request.
  DrawIdleDelay();
  m_idleTime = 0;
}

// ---------------------------------------------------------------- requests

void HUMAN_MOTION_KIT::Walk(float x) {
  m_idleTime = 0;
  int32_t index = -1;
  const int32_t attitude = GetCurrentAttitude(&index);
  bool turn = true;
  bool lean = true;
  if (attitude == 0) {
    ResetToStand();
  } else {
    switch (attitude) {
      case STAND:
      case STAND_ATTITUDE:
        if (!Requested({START_WALK, ORIENT, WALK_BACKWARD})) {
          if (Try(WALK_BACKWARD, x)) {
            // Walking backward counts as a half turn already made: with x 170 and no root yaw the
            // error is -10, so the owner's back, not its face, is brought to the heading.
            m_chosenHeadingChange = 180.0f;
          } else if (Try(START_WALK, x)) {
            Chain(WALK);
          } else if (Try(ORIENT, x)) {
            const ANIM* chosen = AnimAt(m_chosenIndex);
            if (chosen == nullptr || !chosen->GetHoldFlag())
              Chain(STAND);
            else
              turn = false;
          }
        }
        break;
      case WALK: {
        m_chosenHeadingChange = 0.0f;
        const bool turned = !Requested({WALK_TURN}) && Try(WALK_TURN, x);
        if (turned) {
          Chain(WALK);
        } else if (std::fabs(x) > 135.0f) {
          // A near reversal for which no WALK_TURN was started. If the data offers WALK_BACKWARD
          // for this angle the character stops first, since Walk tries that attitude from
          // standing. Kits with WALK_TURN then skip the turning step at the end; others go on to
          // it.
          if (SelectAnimations(WALK_BACKWARD, x) > 0) StopMoving(x);
          if (IsWalkTurnCapable()) return;
        }
        break;
      }
      case STOP_WALK:
        turn = false;
        lean = false;
        if (!Requested({WALK, START_WALK, WALK_TURN, ORIENT})) {
          if (Try(WALK, x)) {
          } else if (Try(WALK_TURN, x)) {
            Chain(WALK);
          } else if (Try(START_WALK, x)) {
            Chain(WALK);
          } else if (Try(ORIENT, x)) {
            Chain(STAND);
          }
        }
        break;
      case START_RUN:
      case RUN:
      case RUN_TURN:
        if (!Requested({RUN_TO_WALK}) && Try(RUN_TO_WALK, x)) Chain(WALK);
        break;
      case STOP_RUN:
        turn = false;
        lean = false;
        break;
      case WALK_TURN: lean = false; break;
      case ORIENT:
        if (!Requested({START_WALK, WALK})) {
          float a = 0.0f;
          // With the hold flag set, START_WALK is selected for the full angle and no turning is
          // added; otherwise it is selected for 0 and UpdateTurn handles x.
          if (CurrentHoldFlag()) {
            a = x;
            turn = false;
          }
          if (Try(START_WALK, a))
            Chain(WALK);
          else
            Try(WALK, x);
        }
        break;
      case WALK_BACKWARD:
        if (!Requested({STAND}) && std::fabs(x) < 45.0f) {
          StopMoving(x);
          return;
        }
        break;
      case START_WALK_UPSTAIRS:
      case WALK_UPSTAIRS:
      case START_WALK_DOWNSTAIRS:
      case WALK_DOWNSTAIRS:
        if (!Requested({WALK})) Try(WALK, std::fabs(x) > 135.0f ? 0.0f : x);
        break;
      default: break;
    }
  }
  UpdateTurn(x, turn, lean);
}

bool HUMAN_MOTION_KIT::Run(float x) {
  m_idleTime = 0;
  const int32_t attitude = GetCurrentAttitude();
  // Becomes true only when this call chains RUN or blends from stairs into RUN. A character that
  // simply keeps running gets false, so false is not a sign of failure.
  bool result = false;
  bool turn = true;
  bool lean = true;
  if (attitude == 0) {
    ResetToStand();
  } else {
    switch (attitude) {
      case STAND:
      case STAND_ATTITUDE:
        if (!Requested({START_RUN}) && Try(START_RUN, x)) result = Chain(RUN);
        break;
      case WALK:
      case WALK_TURN:
        if (!Requested({WALK_TO_RUN}) && Try(WALK_TO_RUN, x)) result = Chain(RUN);
        break;
      case STOP_WALK:
      case STOP_RUN:
        turn = false;
        lean = false;
        if (!Requested({WALK_TO_RUN, START_RUN})) {
          if (Try(WALK_TO_RUN, x))
            result = Chain(RUN);
          else if (Try(START_RUN, x))
            result = Chain(RUN);
        }
        break;
      case RUN:
        m_chosenHeadingChange = 0.0f;
        if (!Requested({RUN_TURN}) && Try(RUN_TURN, x)) {
          result = Chain(RUN);
        } else if (std::fabs(x) > 135.0f && IsWalkTurnCapable()) {
          return false;
        }
        break;
      case WALK_UPSTAIRS:
      case WALK_DOWNSTAIRS:
        if (!Requested({RUN})) result = Try(RUN, x);
        break;
      default: break;
    }
  }
  UpdateTurn(x, turn, lean);
  return result;
}

void HUMAN_MOTION_KIT::StopMoving(float x) {
  const int32_t attitude = GetCurrentAttitude();
  if (attitude == 0) {
    ResetToStand();
    UpdateTurn(x, false, false);
    return;
  }
  switch (attitude) {
    case STAND:
      // Idle time is in milliseconds, cut to a whole number on each call: a frame step of 1 adds
      // 33, so with a delay of 5000 it takes 152 calls to reach 5016, and the next one plays the
      // variation.
      if (m_idleEnabled != 0 && m_idleTime >= m_idleDelay)
        PlayIdleVariation();
      else
        m_idleTime = static_cast<int32_t>(static_cast<float>(m_idleTime) + GetFrameStep() * 1000.0f / 30.0f);
      break;
    case START_WALK:
    case WALK:
    case WALK_TURN:
      if (!Requested({STOP_WALK, STEP})) {
        if (Try(STAND, x)) {
        } else if (Try(STEP, 0.0f)) {
          Chain(STAND);
        } else if (Try(STOP_WALK, x)) {
          Chain(STAND);
        }
      }
      break;
    case START_RUN:
    case RUN:
    case RUN_TURN:
      if (!Requested({STOP_RUN, STAND})) {
        if (Try(STAND, x)) {
        } else if (Try(STOP_RUN, x)) {
          Chain(STAND);
        }
      }
      break;
    case ORIENT:
      if (!Requested({STAND})) Try(STAND, 0.0f);
      break;
    case WALK_BACKWARD:
      if (!Requested({STAND}) && Try(STAND, x)) m_chosenHeadingChange = 0.0f;
      break;
    case START_WALK_UPSTAIRS:
    case WALK_UPSTAIRS:
    case START_WALK_DOWNSTAIRS:
    case WALK_DOWNSTAIRS: {
      bool stood = false;
      const bool up = attitude == START_WALK_UPSTAIRS || attitude == WALK_UPSTAIRS;
      // An upward walk that starts no stop here goes on to the downstairs block below. After a
      // successful stop STAND is the requested attitude, and Requested then keeps that block from
      // running.
      if (up && !Requested({STOP_WALK_UPSTAIRS, STAND})) {
        stood = Try(STAND, 0.0f);
        if (!stood && Try(STOP_WALK_UPSTAIRS, x)) Chain(STAND);
      }
      if (!stood && !Requested({STOP_WALK_DOWNSTAIRS, STAND})) {
        if (Try(STAND, 0.0f)) {
        } else if (Try(STOP_WALK_DOWNSTAIRS, x)) {
          Chain(STAND);
        }
      }
      break;
    }
    default: break;
  }
  // Idle time grows only over stop requests made in STAND itself; STAND_ATTITUDE also sets it back
  // to 0.
  if (attitude != STAND) m_idleTime = 0;
  UpdateTurn(x, false, false);
}

// Serves both directions, with start and walk naming the attitudes of the wanted one.
// fromStartWalk is true for upstairs only, so a downstairs request during START_WALK just turns
// the owner and must be repeated later.
bool HUMAN_MOTION_KIT::WalkOnStairs(float x, int32_t start, int32_t walk, bool fromStartWalk) {
  const int32_t attitude = GetCurrentAttitude();
  bool result = false;
  bool turn = true;
  if (attitude == 0) {
    ResetToStand();
  } else {
    switch (attitude) {
      case STAND:
        if (!Requested({start, walk})) {
          if (Try(walk, 0.0f)) {
          } else if (Try(start, x)) {
            result = Chain(walk);
          }
        }
        break;
      case START_WALK:
        if (fromStartWalk && !Requested({start, walk})) {
          if (Try(start, x)) Chain(walk);
          result = Try(walk, x);
        }
        break;
      case WALK:
        m_chosenHeadingChange = 0.0f;
        if (!Requested({walk})) result = Try(walk, x);
        break;
      case WALK_TURN:
        turn = false;
        if (!Requested({walk})) result = Try(walk, x);
        break;
      case RUN:
        if (!Requested({walk})) Try(walk, x);
        break;
      case ORIENT_STAIRS:
        if (!Requested({start}) && Try(start, 0.0f)) result = Chain(walk);
        break;
      default: break;
    }
  }
  UpdateTurn(x, turn, true);
  return result;
}

bool HUMAN_MOTION_KIT::WalkUpstairs(float x) { return WalkOnStairs(x, START_WALK_UPSTAIRS, WALK_UPSTAIRS, true); }

bool HUMAN_MOTION_KIT::WalkDownstairs(float x) {
  return WalkOnStairs(x, START_WALK_DOWNSTAIRS, WALK_DOWNSTAIRS, false);
}

// Returns false while the current animation already has this attitude, so repeated requests do not
// restart the turn. Once the transition has started the result is true, whether or not STAND could
// be chained.
bool HUMAN_MOTION_KIT::OrientAs(int32_t orient, float x) {
  int32_t index = -1;
  const int32_t attitude = GetCurrentAttitude(&index);
  if (index < 0) {
    ResetToStand();
    return false;
  }
  if (attitude == orient) return false;
  if (!Try(orient, x)) return false;
  Chain(STAND);
  return true;
}

bool HUMAN_MOTION_KIT::Orient(float x) { return OrientAs(ORIENT, x); }

bool HUMAN_MOTION_KIT::OrientOnStairs(float x) { return OrientAs(ORIENT_STAIRS, x); }

bool HUMAN_MOTION_KIT::Step(float x) {
  // Cleared before the checks, so even a refused step restarts the idle wait.
  m_idleTime = 0;
  LogMessage("Step: %f", static_cast<double>(x));
  int32_t index = -1;
  GetCurrentAttitude(&index);
  if (index < 0) return false;
  if (!Try(STEP, x)) return false;
  Chain(STAND);
  return true;
}

// ---------------------------------------------------------------- script

void HUMAN_MOTION_KIT::CallHumanMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_SET_LEAN_ENABLED: SetLeanEnabled(in.Bool()); return;
    case METHOD_SET_MIN_TURN_SPEED: m_minTurnSpeed = in.Float(); return;
    case METHOD_SET_MAX_TURN_SPEED: m_maxTurnSpeed = in.Float(); return;
    case METHOD_SET_STAND_ATTITUDE_VARIANT: SetStandAttitudeVariant(in.Int()); return;
    case METHOD_GET_STAND_ATTITUDE_COUNT: KSERV::StoreResult<int32_t>(result, GetStandAttitudeCount()); return;
    default: CallMethod(number, arguments, result); return;
  }
}

}  // namespace VYN::SINT
