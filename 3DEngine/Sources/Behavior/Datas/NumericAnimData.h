#pragma once
// NUMERIC_ANIM_DATA (class id 2116): drives one float property of any number
// of objects along a curve, and COLOR_ANIM_DATA (class id 2115) one colour
// property along a colour curve (colours reach only targets already in
// memory). Chunks "NUMERICANIMINFOS" 0, 1 and "COLORANIMINFOS" 0, 1; a
// chunk cut short or whose counts cannot fit is refused whole. A colour
// animation without keys stays out of the behaviour manager.
//
// Stored images (32-bit layout, 112 bytes each): the communicator header
// (20), the curve 20 (40), target vector 60, attribute names 72, attribute
// indices 84, target count 96, play state 100.

#include <cstdint>

#include "3DEngine/Sources/Behavior/Datas/TimedKeys.h"
#include "3DEngine/Sources/Behavior/Datas/ValueAnimData.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace M3D {

class NUMERIC_ANIM_DATA final : public ATTRIBUTE_ANIM_DATA {
 public:
  static constexpr int32_t CLASS_ID = 2116;
  static constexpr uint32_t IMAGE_SIZE = 112;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

  NUMERIC_ANIM_DATA(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~NUMERIC_ANIM_DATA() override;

  float GetEndTime() const override { return m_curve.endTime; }
  float Evaluate(float time) { return TimedKeysEvaluateMode(m_curve, time, GetMode()); }
  TIMED_KEYS& GetCurve() { return m_curve; }

  void CallMethod(int32_t number, const void* arguments, void* result);
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  void ApplyCurrent() override;
  void CopySearchStartsTo(VALUE_ANIM_DATA& other) const override;

  TIMED_KEYS m_curve;
};

class COLOR_ANIM_DATA final : public ATTRIBUTE_ANIM_DATA {
 public:
  static constexpr int32_t CLASS_ID = 2115;
  static constexpr uint32_t IMAGE_SIZE = 112;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

  COLOR_ANIM_DATA(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~COLOR_ANIM_DATA() override;

  float GetEndTime() const override { return m_curve.endTime; }
  void Evaluate(COLOR& out, float time) { out = ColorKeysEvaluateMode(m_curve, time, GetMode()); }
  COLOR_KEYS& GetCurve() { return m_curve; }

  void CallMethod(int32_t number, const void* arguments, void* result);
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  void ApplyCurrent() override;
  void CopySearchStartsTo(VALUE_ANIM_DATA& other) const override;

  COLOR_KEYS m_curve;
};

}  // namespace M3D
}  // namespace VYN
