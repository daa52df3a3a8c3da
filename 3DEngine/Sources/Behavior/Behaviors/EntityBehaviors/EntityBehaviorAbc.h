#pragma once
// M3D::ENTITY_BEHAVIOR_ABC: a small timed program run every frame by an
// entity controller. Its clock advances by speed x dt on each step, then its
// own update runs; it then applies itself to the controller (additively, or
// by overwriting for animations). A finished behaviour is unlinked by its
// controller but not destroyed: it goes back to the code that started it.
// A behaviour knows the controller that lists it (null when unlinked), and
// its destruction is reported to the behaviour factory, which keeps the set
// of the behaviours it handed out that are still alive. Main thread only.

#include <cstdint>

namespace VYN::M3D {

class BLEND_SHAPE_CONTROLLER;
class ENTITY_CONTROLLER_ABC;

class ENTITY_BEHAVIOR_ABC {
 public:
  ENTITY_BEHAVIOR_ABC() = default;
  // Tells the behaviour factory that this behaviour is gone.
  virtual ~ENTITY_BEHAVIOR_ABC();
  ENTITY_BEHAVIOR_ABC(const ENTITY_BEHAVIOR_ABC&) = delete;
  ENTITY_BEHAVIOR_ABC& operator=(const ENTITY_BEHAVIOR_ABC&) = delete;

  virtual void Update(float dt) = 0;
  virtual void Apply(BLEND_SHAPE_CONTROLLER* controller) = 0;
  virtual bool IsAnimation() const { return false; }
  virtual bool IsInterpolation() const { return false; }
  virtual bool IsBlink() const { return false; }
  virtual bool IsPeriodicBlink() const { return false; }
  // The morph target a one-target behaviour drives; -1 for the others.
  virtual int32_t GetTarget() const { return -1; }

  // time += speed x dt, then the behaviour's own update.
  void Step(float dt) {
    m_time += m_speed * dt;
    Update(dt);
  }
  void Restart() { m_time = m_startTime; }
  void SetFinished(bool finished) { m_finished = finished; }
  bool IsFinished() const { return m_finished; }
  float GetTime() const { return m_time; }
  void SetSpeed(float speed) { m_speed = speed; }
  float GetSpeed() const { return m_speed; }
  float GetStartTime() const { return m_startTime; }
  float GetEndTime() const { return m_endTime; }
  int32_t GetRepeat() const { return m_repeat; }
  void SetRepeat(int32_t repeat) { m_repeat = repeat; }
  // The controller whose list holds this behaviour; kept by the controller.
  ENTITY_CONTROLLER_ABC* GetController() const { return m_controller; }
  void SetController(ENTITY_CONTROLLER_ABC* controller) { m_controller = controller; }

 protected:
  float m_time = 0.0f;
  bool m_finished = false;
  float m_speed = 1.0f;
  float m_startTime = 0.0f;
  float m_endTime = 0.0f;
  int32_t m_repeat = 1;

 private:
  ENTITY_CONTROLLER_ABC* m_controller = nullptr;
};

}  // namespace VYN::M3D
