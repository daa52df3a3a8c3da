#pragma once
// SINT::HUMAN_MOTION_KIT (class id 4110): the motion kit of a human
// character. Its attitude codes are fixed (1 STAND to 22 ORIENT_STAIRS, the
// order of the data's names); its requests walk, run, stop, turn on the
// spot, step and climb stairs by starting transitions (TryTransition: a
// blend through a random open window into a candidate of the attitude) and
// chaining the follow-on animation (ChainNext), then turn the owner towards
// the requested heading at a speed that grows with the error, from the
// minimum turn speed below 5 degrees to the maximum above 90 (60 degrees a
// second on stairs), times the speed scale. While standing, stop requests
// add up idle time and, after the idle delay, play an idle variation
// (STAND_ATTITUDE) and chain STAND again. A stand-attitude variant, when
// set, is a STAND_ATTITUDE transition's only candidate.
//
// Script methods 21 SetLeanEnabled, 22 SetMinTurnSpeed, 23 SetMaxTurnSpeed,
// 24 SetStandAttitudeVariant (below -1 refused), 25 GetStandAttitudeCount,
// after the motion kit's 16 to 20. The lean routine is not built (it runs
// for no entity class). Random draws use the engine's rand. Main thread
// only.

#include <cstdint>
#include <initializer_list>

#include "GameLayer/Sources/Motion/MotionKit.h"

namespace VYN::SINT {

class HUMAN_MOTION_KIT : public MOTION_KIT {
 public:
  static constexpr int32_t CLASS_ID = 4110;

  enum ATTITUDE : int32_t {
    STAND = 1,
    START_WALK,
    WALK,
    STOP_WALK,
    START_RUN,
    RUN,
    STOP_RUN,
    WALK_TO_RUN,
    RUN_TO_WALK,
    WALK_TURN,
    ORIENT,
    STEP,
    RUN_TURN,
    STAND_ATTITUDE,
    WALK_BACKWARD,
    START_WALK_UPSTAIRS,
    WALK_UPSTAIRS,
    STOP_WALK_UPSTAIRS,
    START_WALK_DOWNSTAIRS,
    WALK_DOWNSTAIRS,
    STOP_WALK_DOWNSTAIRS,
    ORIENT_STAIRS,
  };
  static constexpr int32_t ATTITUDE_COUNT = 22;
  static const char* const ATTITUDE_NAMES[ATTITUDE_COUNT];

  enum HUMAN_METHOD : int32_t {
    METHOD_SET_LEAN_ENABLED = 21,
    METHOD_SET_MIN_TURN_SPEED,
    METHOD_SET_MAX_TURN_SPEED,
    METHOD_SET_STAND_ATTITUDE_VARIANT,
    METHOD_GET_STAND_ATTITUDE_COUNT,
  };

  HUMAN_MOTION_KIT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~HUMAN_MOTION_KIT() override;

  // The base's, then the capabilities from the data's animations.
  void SetData(const COM_INSTANCE& data) override;
  void OnDataChanged(const COM_INSTANCE& data) { SetData(data); }

  // ---- requests (x: the wanted heading relative to the facing) ----
  void Walk(float x);
  void StopMoving(float x);
  bool Run(float x);
  bool WalkUpstairs(float x);
  bool WalkDownstairs(float x);
  bool Orient(float x);
  bool OrientOnStairs(float x);
  bool Step(float x);
  void UpdateTurn(float x, bool turn, bool lean);
  // The turning step with an explicit frame step.
  void UpdateTurnBy(float x, bool turn, bool lean, float dt);
  void GetOrientLimits(float& negative, float& positive) const;

  bool TryTransition(int32_t source, int32_t attitude, float angle);
  bool ChainNext(int32_t source, int32_t attitude, float angle);
  void PlayIdleVariation();
  void DrawIdleDelay();

  // ---- settings ----
  // Degrees per second for a heading error in degrees.
  float GetTurnSpeed(float error) const;
  float GetMinTurnSpeed() const { return m_minTurnSpeed; }
  float GetMaxTurnSpeed() const { return m_maxTurnSpeed; }
  void SetMinTurnSpeed(float speed) { m_minTurnSpeed = speed; }
  void SetMaxTurnSpeed(float speed) { m_maxTurnSpeed = speed; }
  void SetLeanEnabled(bool on) { m_leanEnabled = on ? 1 : 0; }
  // Values below -1 are refused (warned).
  bool SetStandAttitudeVariant(int32_t variant);
  int32_t GetStandAttitudeVariant() const { return m_standVariant; }
  int32_t GetStandAttitudeCount() const;
  bool GetIdleVariationsEnabled() const { return m_idleEnabled != 0; }
  void SetIdleVariationsEnabled(bool on) { m_idleEnabled = on ? 1 : 0; }
  void SetIdleDelayRange(int32_t minimumMs, int32_t maximumMs) {
    m_idleDelayMinimum = minimumMs;
    m_idleDelayMaximum = maximumMs;
  }
  int32_t GetIdleDelay() const { return m_idleDelay; }
  int32_t GetIdleTime() const { return m_idleTime; }
  int32_t GetChosenIndex() const { return m_chosenIndex; }
  float GetTurnRatio() const { return m_turnRatio; }
  bool IsRunCapable() const { return m_runCapable != 0; }
  bool IsWalkTurnCapable() const { return m_walkTurnCapable != 0; }
  bool IsRunTurnCapable() const { return m_runTurnCapable != 0; }

  void CallHumanMethod(int32_t number, const void* arguments, void* result);

  static HUMAN_MOTION_KIT* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

 private:
  bool WalkOnStairs(float x, int32_t start, int32_t walk, bool fromStartWalk);
  bool OrientAs(int32_t attitude, float x);
  // TRY(c, a) and CHAIN(c) of the requests.
  bool Try(int32_t attitude, float angle) { return TryTransition(m_currentIndex, attitude, angle); }
  bool Chain(int32_t attitude) { return ChainNext(m_chosenIndex, attitude, 0.0f); }
  bool Requested(std::initializer_list<int32_t> codes) const;
  bool HasAttitude(int32_t attitude) const;
  bool CurrentHoldFlag() const;

  float m_minTurnSpeed = 180.0f;
  float m_maxTurnSpeed = 315.0f;
  float m_turnRatio = 0.0f;
  [[maybe_unused]] float m_leanAngle = 0.0f;
  [[maybe_unused]] float m_leanLimit = 60.0f;
  uint8_t m_leanEnabled = 1;
  int32_t m_chosenIndex = -1;
  int32_t m_idleDelay = 0;
  int32_t m_idleDelayMinimum = 5000;
  int32_t m_idleDelayMaximum = 5000;
  int32_t m_idleTime = 0;
  uint8_t m_idleEnabled = 1;
  int32_t m_standVariant = -1;
  uint8_t m_runCapable = 0;
  uint8_t m_walkTurnCapable = 0;
  uint8_t m_runTurnCapable = 0;
};

}  // namespace VYN::SINT
