#pragma once
// Shared by the tests of node animation, skeleton nodes and the entities of
// skeletons: stand-ins for the animation subsystem (a container whose
// update moves the node by a set root motion and whose animations the test
// scripts, a controller that counts its steps, a behaviour manager that
// keeps its lists) and a fixture that installs them and initialises the
// real classes of joints, groups, transforms, skeletons, skeleton nodes, way
// points and perturbation fields.

#include <algorithm>
#include <memory>
#include <vector>

#include "3DEngine/Sources/Behavior/LodHier.h"
#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/SceneGraph/Entities/Group/Group.h"
#include "3DEngine/Sources/SceneGraph/Entities/Joint/Joint.h"
#include "3DEngine/Sources/SceneGraph/Entities/KzTransform/KzTransform.h"
#include "3DEngine/Sources/SceneGraph/Entities/PerturbationField/PerturbationField.h"
#include "3DEngine/Sources/SceneGraph/Entities/WayPoint/WayPoint.h"
#include "3DEngine/Sources/SceneGraph/Node/NodeAnimation.h"
#include "3DEngine/Sources/SceneGraph/Node/SklNode.h"
#include "3DEngine/Tests/SceneTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"

namespace VYN::TEST {

// A container whose update adds a step to its root motion's translation and
// counts down the animations it holds.
class SCRIPTED_CONTAINER : public M3D::CONTAINER {
 public:
  const MATRIX& RefreshRootMotion() override { return rootMotion; }
  const MATRIX& GetRootMotion() const override { return rootMotion; }
  void ResetRootMotion() override { rootMotion = MATRIX::IDENTITY; }
  void SetOwner(NODE* node) override { owner = node; }
  void AddAnimation(const COM_INSTANCE& animation) override { animations.push_back(animation); }
  void SetSecondaryAnimation(const COM_INSTANCE& animation) override { secondary = animation; }
  bool IsPlaying() const override { return !animations.empty(); }
  COM_INSTANCE GetCurrentAnimation() const override {
    return animations.empty() ? COM_INSTANCE() : animations.back();
  }
  void RemoveAll() override {
    animations.clear();
    ++removals;
  }
  bool HasRootOrOverride() const override { return !animations.empty(); }
  void Update(float seconds) override {
    updates.push_back(seconds);
    rootMotion.m[3][0] += step.x;
    rootMotion.m[3][1] += step.y;
    rootMotion.m[3][2] += step.z;
    if (finishAfterUpdate) animations.clear();
    // The node's placement changed with the root motion.
    if (owner != nullptr) owner->SetFlag(NODE::FLAG_GLOBAL_VALID, false);
  }
  bool HasJumped() const override { return jumped; }
  bool IsPlayingInOverride(const COM_INSTANCE& animation) const override {
    return std::find(animations.begin(), animations.end(), animation) != animations.end();
  }
  const M3D::BONE_POSE* GetPose(int32_t& count) const override {
    count = static_cast<int32_t>(pose.size());
    return pose.empty() ? nullptr : pose.data();
  }
  void SetBoneCount(int32_t count) override { boneCount = count; }

  MATRIX rootMotion = MATRIX::IDENTITY;
  NODE* owner = nullptr;
  std::vector<COM_INSTANCE> animations;
  COM_INSTANCE secondary;
  std::vector<float> updates;
  VECTOR step{0.0f, 0.0f, 0.0f};
  bool finishAfterUpdate = false;
  bool jumped = false;
  int32_t removals = 0;
  int32_t boneCount = -1;
  std::vector<M3D::BONE_POSE> pose;
};

// Counts its steps; its destruction is seen through a shared counter.
class COUNTING_CONTROLLER : public M3D::ENTITY_CONTROLLER {
 public:
  explicit COUNTING_CONTROLLER(int32_t* destroyed = nullptr) : m_destroyed(destroyed) {}
  ~COUNTING_CONTROLLER() override {
    if (m_destroyed != nullptr) ++*m_destroyed;
  }
  void Update(float seconds) override {
    ++updates;
    last = seconds;
  }
  void AfterUpdate() override { ++afterUpdates; }
  int32_t updates = 0;
  int32_t afterUpdates = 0;
  float last = 0.0f;

 private:
  int32_t* m_destroyed;
};

class RECORDING_BEHAVIOR_MANAGER : public M3D::BEHAVIOR_MANAGER_HOOKS {
 public:
  void AddControllerNode(NODE& node) override { controllerAdds.push_back(&node); }
  void RemoveControllerNode(NODE& node) override { controllerRemovals.push_back(&node); }
  void RemoveAnimatedNode(NODE& node) override { animatedRemovals.push_back(&node); }
  void StartBehavior(const COM_INSTANCE& behavior, const COM_INSTANCE& node, bool alternate) override {
    started.push_back({behavior, node, alternate});
  }
  struct START {
    COM_INSTANCE behavior;
    COM_INSTANCE node;
    bool alternate;
  };
  std::vector<NODE*> controllerAdds;
  std::vector<NODE*> controllerRemovals;
  std::vector<NODE*> animatedRemovals;
  std::vector<START> started;
};

class AnimationTest : public SceneTest {
 protected:
  static M3D::CONTAINER* MakeContainer() { return new SCRIPTED_CONTAINER(); }

  void SetUp() override {
    SceneTest::SetUp();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* descriptor :
         {M3D::JOINT::GetClassDescriptor(), M3D::GROUP::GetClassDescriptor(), M3D::KZ_TRANSFORM::GetClassDescriptor(),
          M3D::SKELETON::GetClassDescriptor(), M3D::SKL_NODE::GetClassDescriptor(), M3D::WAY_POINT::GetClassDescriptor(),
          M3D::PERTURBATION_FIELD::GetClassDescriptor()})
    {
      descriptor->Init();
      KCOM::SetClassIdTableEntry(descriptor);
    }
    M3D::CONTAINER::SetFactory(&MakeContainer);
    M3D::BEHAVIOR_MANAGER_HOOKS::Install(&m_manager);
  }
  void TearDown() override {
    M3D::BEHAVIOR_MANAGER_HOOKS::Install(nullptr);
    M3D::CONTAINER::SetFactory(nullptr);
    SetComInstanceReleaseDisabled(true);
    m_held.clear();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* descriptor :
         {M3D::SKL_NODE::GetClassDescriptor(), M3D::SKELETON::GetClassDescriptor(), M3D::JOINT::GetClassDescriptor(),
          M3D::GROUP::GetClassDescriptor(), M3D::KZ_TRANSFORM::GetClassDescriptor(), M3D::WAY_POINT::GetClassDescriptor(),
          M3D::PERTURBATION_FIELD::GetClassDescriptor()})
    {
      DropClassHandles(descriptor);
      KCOM::ClearClassIdTableEntry(descriptor);
    }
    SetComInstanceReleaseDisabled(false);
    SceneTest::TearDown();
  }

  SCRIPTED_CONTAINER* ContainerOf(NODE* node) { return dynamic_cast<SCRIPTED_CONTAINER*>(node->GetContainer()); }
  // A node whose container was made through the factory by an animation.
  NODE* NewAnimatedNode(int32_t entityClassId = 0) {
    NODE* node = NewNode(entityClassId);
    node->AddToAnimationContainer(NewEntity(2009));
    return node;
  }
  M3D::SKL_NODE* NewSkeletonNode() { return dynamic_cast<M3D::SKL_NODE*>(NODE::From(New(M3D::SKL_NODE::GetClassDescriptor()))); }
  // A joint node: a new node carrying a new joint of that bone index.
  NODE* NewJointNode(int32_t boneIndex, const MATRIX& local = MATRIX::IDENTITY, int32_t special = 24) {
    NODE* node = NewNode();
    COM_INSTANCE joint = New(M3D::JOINT::GetClassDescriptor());
    auto* j = dynamic_cast<M3D::JOINT*>(joint.GetCommunicatorConst());
    j->SetBoneIndex(boneIndex);
    j->SetSpecialKind(special);
    node->SetEntityReference(joint);
    node->SetLocalMatrix(local);
    return node;
  }
  static M3D::JOINT* JointOf(NODE* node) { return dynamic_cast<M3D::JOINT*>(node->GetEntity()); }

  RECORDING_BEHAVIOR_MANAGER m_manager;
};

// Reads a chunk body through an entity's ReadBody-like call on a memory
// stream over the bytes.
template <typename READ>
bool ReadFromBytes(const std::vector<uint8_t>& bytes, READ read) {
  std::vector<uint8_t> copy = bytes;
  KCORE::MEM_STREAM stream(copy.empty() ? nullptr : copy.data(), static_cast<int32_t>(copy.size()));
  return read(stream);
}

}  // namespace VYN::TEST
