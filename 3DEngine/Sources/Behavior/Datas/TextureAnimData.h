#pragma once
// TEXTURE_ANIM_DATA (class id 2118): turns, scales and shifts the texture
// coordinates of materials over time. Five curves (rotation in degrees,
// scale U and V, offset U and V) give, with a pivot, the texture matrix
// W = T(-pu, pv) Rz(a) S(su, sv) T(pu, -pv) T(ou, -ov) (3 x 3, row vectors,
// translation in row 2; the pivot factors are left out for a pivot of 0)
// that every target material receives with its texture matrix enabled.
// The animation ends at the end of its rotation curve.
//
// Chunk "TEXTUREANIMINFOS" 0 to 2; targets that are not materials read as
// null (logged once). A chunk cut short or whose counts cannot fit is
// refused whole.
//
// Stored image (32-bit layout, 256 bytes): the communicator header (20),
// the five curves 20 (40 bytes each), pivot 220, target vector 228, target
// count 240, play state 244.

#include <cstdint>

#include "3DEngine/Sources/Behavior/Datas/TimedKeys.h"
#include "3DEngine/Sources/Behavior/Datas/ValueAnimData.h"

namespace VYN {
struct MATRIX;
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace M3D {

class TEXTURE_ANIM_DATA final : public VALUE_ANIM_DATA {
 public:
  static constexpr int32_t CLASS_ID = 2118;
  static constexpr uint32_t IMAGE_SIZE = 256;
  static constexpr int32_t CHANNEL_COUNT = 5;
  enum CHANNEL : int32_t { ROTATION, SCALE_U, SCALE_V, OFFSET_U, OFFSET_V };

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

  TEXTURE_ANIM_DATA(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~TEXTURE_ANIM_DATA() override;

  float GetEndTime() const override { return m_channels[ROTATION].endTime; }
  // The channel's value at the time with the animation's mode; another
  // index gives 0.
  float EvaluateChannel(float time, int32_t channel);
  // The texture matrix of the channels' values at the time.
  void ComputeMatrix(float time, MATRIX& out);
  TIMED_KEYS& GetChannel(int32_t channel) { return m_channels[channel]; }
  void SetPivot(float u, float v) {
    m_pivotU = u;
    m_pivotV = v;
  }
  // Appends a target (null unless it is a material) and counts it.
  void AddTarget(const COM_INSTANCE& target);

  void CallMethod(int32_t number, const void* arguments, void* result);
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  void ApplyCurrent() override;
  void CopySearchStartsTo(VALUE_ANIM_DATA& other) const override;
  template <int32_t I>
  static void AddChannelField(KCORE::IMAGE_LAYOUT& layout);
  // A target of another class is dropped (logged once).
  void KeepMaterial(COM_INSTANCE& target);

  TIMED_KEYS m_channels[CHANNEL_COUNT];
  float m_pivotU = 0.0f;
  float m_pivotV = 0.0f;
  bool m_foreignLogged = false;
};

}  // namespace M3D
}  // namespace VYN
