#pragma once
// M3D::BLEND_SHAPE_CONTROLLER: one weight per morph target of a blend-shape
// mesh, recomputed on every update from the behaviours: all weights go to 0,
// then each behaviour in list order steps and applies itself (additive ones
// add to their target, animations overwrite every target they give a
// positive weight). A fade cross-fades from captured start weights to the
// live ones over its duration: at remaining time r of a fade of length
// L = duration + 1 the blend is d = (L - r) / L, and only targets whose start
// weight is positive are faded. Weight indices outside the target count read
// 0 and write nothing; weights copied in or out stop at the smaller count.
// Main thread only.

#include <cstdint>
#include <vector>

#include "3DEngine/Sources/Behavior/Controllers/EntityControllers/EntityControllerAbc.h"

namespace VYN::M3D {

class BLEND_SHAPE_CONTROLLER : public ENTITY_CONTROLLER_ABC {
 public:
  // A negative count is taken as 0.
  explicit BLEND_SHAPE_CONTROLLER(int32_t targetCount);
  ~BLEND_SHAPE_CONTROLLER() override = default;

  void Update(float dt) override;
  bool IsBlendShapeController() const override { return true; }

  float* GetWeights() { return m_weights.data(); }
  const float* GetWeights() const { return m_weights.data(); }
  int32_t GetTargetCount() const { return m_targetCount; }
  float GetWeight(int32_t index) const;
  // What the behaviours apply: false for a target outside the count.
  bool AddToWeight(int32_t target, float value);
  bool SetWeight(int32_t target, float value);
  // Copies min(count, target count) weights to out; answers how many.
  int32_t CopyWeights(float* out, int32_t count) const;

  // Sets the fade switch; when active, the fade lasts duration and starts
  // from the first min(fromCount, target count) values of from (the others
  // start at 0, as does everything when from is null).
  void StartFade(bool active, float duration, const float* from, int32_t fromCount);
  bool IsFading() const { return m_fadeActive; }
  float GetFadeRemaining() const { return m_fadeRemaining; }

  // The first behaviour in list order of that kind driving target, or null.
  ENTITY_BEHAVIOR_ABC* FindInterpolation(int32_t target) const;
  ENTITY_BEHAVIOR_ABC* FindBlink(int32_t target) const;
  ENTITY_BEHAVIOR_ABC* FindPeriodicBlink(int32_t target) const;

 private:
  ENTITY_BEHAVIOR_ABC* FindOfKind(bool (ENTITY_BEHAVIOR_ABC::*test)() const, int32_t target) const;

  int32_t m_targetCount;
  std::vector<float> m_weights;
  bool m_fadeActive = false;
  float m_fadeRemaining = 0.0f;
  float m_fadeLength = 0.0f;
  // Allocated on the first fade.
  std::vector<float> m_fadeStart;
};

}  // namespace VYN::M3D
