#pragma once
// Shared by the tests of anim nodes, the animation container and the
// behaviour manager: a run-time node whose root moves along X with the time
// (x = time, scaled by a step) and whose channels carry (time, i, 0), anim
// node communicators made through the real descriptor, and a fixture that
// installs the real container factory.

#include <gtest/gtest.h>

#include <functional>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "3DEngine/Sources/Behavior/Controllers/Container/AnimationContainer.h"
#include "3DEngine/Tests/SceneTestSupport.h"

namespace VYN::TEST {

class RAMP_NODE : public M3D::ANIM_NODE_STRUCT {
 public:
  void GetRootRotationAt(float, QUATERNION* out) override { out->SetIdentity(); }
  void GetRootTranslationAt(float time, VECTOR* out) override { out->Set(time * rootStep, 0.0f, 0.0f); }
  void SampleRootAndChannels(float time) override {
    ANIM_NODE_STRUCT::SampleRootAndChannels(time);
    ++samples;
    if (onSample) onSample();
    for (int32_t i = 0; i < m_channelCount; ++i) {
      m_sampled[i].SetIdentity();
      m_sampled[i].t.Set(time, float(i), marker);
    }
  }
  // A clip of [0, end] played once.
  void Play(float end, int32_t channels) {
    AllocateChannels(channels);
    m_time.SetFreeRunning(false);
    m_time.SetStart(0.0f);
    m_time.SetEnd(end);
    m_time.SetLoops(1);
  }
  using ANIM_NODE_STRUCT::AccumulateLoopMotion;

  float rootStep = 1.0f;
  float marker = 0.0f;
  int32_t samples = 0;
  // Run at each sample (a test's side effect on the engine).
  std::function<void()> onSample;
};

class AnimNodeTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    M3D::ANIM_NODE::GetClassDescriptor()->Init();
    KCOM::SetClassIdTableEntry(M3D::ANIM_NODE::GetClassDescriptor());
    M3D::ANIMATION_CONTAINER::InstallFactory();
  }
  void TearDown() override {
    M3D::CONTAINER::SetFactory(nullptr);
    SetComInstanceReleaseDisabled(true);
    m_held.clear();
    DropClassHandles(M3D::ANIM_NODE::GetClassDescriptor());
    KCOM::ClearClassIdTableEntry(M3D::ANIM_NODE::GetClassDescriptor());
    SetComInstanceReleaseDisabled(false);
    SceneTest::TearDown();
  }

  // An anim node playing a ramp of [0, end] once, with the channels given.
  COM_INSTANCE NewRamp(float end = 30.0f, int32_t channels = 2, RAMP_NODE** out = nullptr) {
    COM_INSTANCE reference = New(M3D::ANIM_NODE::GetClassDescriptor());
    auto* owner = dynamic_cast<M3D::ANIM_NODE*>(reference.GetCommunicatorConst());
    auto* ramp = new RAMP_NODE();
    owner->AdoptNode(ramp);
    ramp->Play(end, channels);
    if (out != nullptr) *out = ramp;
    return reference;
  }
  static RAMP_NODE* Ramp(const COM_INSTANCE& reference) {
    return dynamic_cast<RAMP_NODE*>(M3D::ANIM_NODE::GetAnimNodeStruct(&reference));
  }
  static M3D::ANIM_NODE* Owner(const COM_INSTANCE& reference) {
    return dynamic_cast<M3D::ANIM_NODE*>(reference.GetCommunicatorConst());
  }
  // Makes the anim the running head of a chain (as a container does).
  static void Start(RAMP_NODE* node) {
    node->Restart(0);
    node->CaptureStartPoses(0);
    node->SetActive(true);
  }
  static void Frame(M3D::ANIM_NODE_STRUCT* node, M3D::STR_ANIM& pose, float dt) {
    pose.flags = 0;
    node->Evaluate(&dt, &pose);
  }
};

}  // namespace VYN::TEST
