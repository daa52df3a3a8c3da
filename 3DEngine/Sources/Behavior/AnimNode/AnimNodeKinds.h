#pragma once
// The anim node kinds: M3D::HIPS_ANIM (2060, skeletal), M3D::TARGET_ANIM
// (2066, look-at) and M3D::CAM_FREE (2037, free camera). Each makes and owns
// its run-time node in its default constructor and answers ANIM_NODE's
// methods 16 to 56 by inheritance, then its own from 57. Each has a label
// beside the inherited name.
//
// CAM_FREE keeps one process-wide current free camera: the one activated
// last, none once it is deactivated or goes. Binding indices outside 0 to
// 18 and references of another class than expected are ignored. Main
// thread only.

#include <cstdint>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"

namespace VYN {
namespace M3D {

class HIPS_ANIM_STRUCT;
class TARGET_ANIM_STRUCT;
class CAM_FREE_STRUCT;

class HIPS_ANIM : public ANIM_NODE {
 public:
  static constexpr int32_t CLASS_ID = 2060;
  // The kind's own run-time node is made here (with or without a
  // descriptor of a derived kind).
  HIPS_ANIM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~HIPS_ANIM() override;
  HIPS_ANIM_STRUCT* GetHips() const;
  const VYN_STRING& GetLabel() const { return m_label; }
  void SetLabel(const VYN_STRING& label) { m_label = label; }
  // Methods 57 to 59.
  void CallKindMethod(int32_t number, const void* arguments, void* result);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  VYN_STRING m_label;
};

class TARGET_ANIM : public ANIM_NODE {
 public:
  static constexpr int32_t CLASS_ID = 2066;
  TARGET_ANIM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~TARGET_ANIM() override;
  TARGET_ANIM_STRUCT* GetTarget() const;
  const VYN_STRING& GetLabel() const { return m_label; }
  void SetLabel(const VYN_STRING& label) { m_label = label; }
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  VYN_STRING m_label;
};

class CAM_FREE : public ANIM_NODE {
 public:
  static constexpr int32_t CLASS_ID = 2037;
  CAM_FREE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~CAM_FREE() override;
  CAM_FREE_STRUCT* GetCamera() const;
  // On: becomes the current free camera; off: none when it was current.
  void SetActive(bool on);
  bool IsActive() const { return m_active; }
  static CAM_FREE* GetCurrent();
  const VYN_STRING& GetLabel() const { return m_label; }
  void SetLabel(const VYN_STRING& label) { m_label = label; }
  // Methods 57 to 59.
  void CallKindMethod(int32_t number, const void* arguments, void* result);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  bool m_active = false;
  VYN_STRING m_label;
};

}  // namespace M3D
}  // namespace VYN
