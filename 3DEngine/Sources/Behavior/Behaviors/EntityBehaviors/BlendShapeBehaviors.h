#pragma once
// The entity behaviours that drive blend-shape weights.
//
// BLEND_SHAPE_BLINK raises one target's weight to a peak over the first half
// of its duration and brings it back to 0 over the second; it then stays at
// 0 (listed, never finished) until it is retriggered. BLEND_SHAPE_PERIODIC_
// BLINK repeats such blinks, centred on scheduled times (the first on time
// 0, each next one the minimum interval plus a random share of the random
// interval later, drawn from the engine's rand). BLEND_SHAPE_INTERPOLATION
// moves one target's weight to a value by an end time. These three add their
// value to their target's weight (a target outside the controller's count
// gets nothing). BLEND_SHAPE_ANIMATION plays blend-shape animation data
// (loaded, class 2031, or streamed, class 2099) between a start and an end
// frame, a number of times or for ever, optionally fading in from captured
// weights on its first play; it overwrites every target to which it gives a
// positive weight, and once finished, applying it starts the controller's
// cross-fade from its last weights.
//
// Every approach moves the value by the share of the remaining distance that
// the frame takes of the remaining time, so goals are met exactly whatever
// the frame lengths; a step with no time left jumps to its goal. A fade of
// 0 or less is no fade. Animation data of another class plays nothing (its
// frame count is 0, logged). Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "3DEngine/Sources/Behavior/Behaviors/EntityBehaviors/EntityBehaviorAbc.h"

namespace VYN {
class COM_INSTANCE;
namespace M3D {

class BLEND_SHAPE_ANIM_WRAPPER_ABC;
class STREAM_HANDLE_BLEND_SHAPE_ANIM;

// What the blink, the periodic blink and the interpolation share: one
// target whose weight gets their value added.
class BLEND_SHAPE_ADDITIVE_BEHAVIOR : public ENTITY_BEHAVIOR_ABC {
 public:
  void Apply(BLEND_SHAPE_CONTROLLER* controller) override;
  int32_t GetTarget() const override { return m_target; }
  float GetValue() const { return m_value; }

 protected:
  explicit BLEND_SHAPE_ADDITIVE_BEHAVIOR(int32_t target) : m_target(target) {}

  int32_t m_target;
  float m_value = 0.0f;
};

class BLEND_SHAPE_BLINK : public BLEND_SHAPE_ADDITIVE_BEHAVIOR {
 public:
  BLEND_SHAPE_BLINK(int32_t target, float peak, float duration);

  void Update(float dt) override;
  bool IsBlink() const override { return true; }

  // Retargets the blink (half duration = duration / 2); the caller restarts.
  void Set(int32_t target, float peak, float duration);
  float GetHalfDuration() const { return m_halfDuration; }

 private:
  float m_halfDuration;
  float m_peak;
};

class BLEND_SHAPE_PERIODIC_BLINK : public BLEND_SHAPE_ADDITIVE_BEHAVIOR {
 public:
  BLEND_SHAPE_PERIODIC_BLINK(int32_t target, float peak, float duration, float minInterval, float randomInterval);

  void Update(float dt) override;
  bool IsPeriodicBlink() const override { return true; }

  // Retargets the blinks (half duration = duration / 2); the caller restarts.
  void Set(int32_t target, float peak, float duration, float minInterval, float randomInterval);
  float GetNextBlinkTime() const { return m_nextBlink; }

 private:
  float m_halfDuration;
  float m_peak;
  float m_minInterval;
  float m_randomInterval;
  float m_nextBlink = 0.0f;
};

class BLEND_SHAPE_INTERPOLATION : public BLEND_SHAPE_ADDITIVE_BEHAVIOR {
 public:
  BLEND_SHAPE_INTERPOLATION(int32_t target, float weight, float duration);

  void Update(float dt) override;
  bool IsInterpolation() const override { return true; }

  // A new goal; the value moves on from where it is once restarted.
  void SetTargetValue(float weight) { m_targetValue = weight; }
  void SetEndTime(float duration) { m_endTime = duration; }
  float GetTargetValue() const { return m_targetValue; }

 private:
  float m_targetValue;
};

class BLEND_SHAPE_ANIMATION : public ENTITY_BEHAVIOR_ABC {
 public:
  // Weights for targetCount targets (a negative count is 0), played from the
  // animation through the wrapper of its class; end time = its frame count.
  BLEND_SHAPE_ANIMATION(int32_t targetCount, const COM_INSTANCE& animation);
  ~BLEND_SHAPE_ANIMATION() override;

  void Update(float dt) override;
  void Apply(BLEND_SHAPE_CONTROLLER* controller) override;
  bool IsAnimation() const override { return true; }

  // Fades in from targetCount values of from (missing ones 0) over duration;
  // a duration of 0 or less, or a null from, gives no fade.
  void SetFade(bool fade, float duration, const float* from);
  // Start time = t when 0 < t <= frame count, else 0; the clock goes there.
  void SetStartTime(float t);
  // End time = t when 0 < t <= frame count, else the frame count.
  void SetEndTime(float t);
  void SetUnbounded(bool unbounded) { m_unbounded = unbounded; }
  void SetInterpolate(bool interpolate) { m_interpolate = interpolate; }
  // The streamed data's handle; null for loaded data.
  STREAM_HANDLE_BLEND_SHAPE_ANIM* GetStreamHandle() const;

  int32_t GetFrameCount() const { return m_frameCount; }
  int32_t GetTargetCount() const { return m_targetCount; }
  const float* GetWeights() const { return m_weights.data(); }
  bool IsFadingIn() const { return m_fadeIn; }

 private:
  std::unique_ptr<BLEND_SHAPE_ANIM_WRAPPER_ABC> m_wrapper;
  int32_t m_targetCount;
  std::vector<float> m_weights;
  bool m_unbounded = false;
  bool m_interpolate = true;
  bool m_fadeIn = false;
  bool m_savedFade = false;
  float m_fadeDuration = 0.0f;
  // Allocated on the first fade.
  std::vector<float> m_fadeStart;
  int32_t m_frameCount = 0;
};

}  // namespace M3D
}  // namespace VYN
