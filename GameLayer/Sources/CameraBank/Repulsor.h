#pragma once
// Repulsors: correct a point that moves from one position to another so that
// it keeps clear of the obstacles of a repulsor bank (RepulsorBank.h).
//
// SINT::REPULSOR_ABC (class id 4136, abstract): the repulsor bank (set by
// the camera systems when theirs changes), the horizontal offset from the
// obstacle's centre of the last correction and its corrected point.
//
// SINT::ZONE_REPULSOR (class id 4137): CorrectPoint(from, to, reference)
// answers
//   2  the way from -> to crosses an obstacle: the point is placed on the
//      circle of the obstacle's radius + 20 round its centre, in the
//      direction of the crossing (the first of two crossings when it is
//      strictly nearer to from) turned by the angle (10 degrees) to one side;
//   0  from lies inside an obstacle and the way from from to the reference
//      point's horizontal position crosses one: the point goes to radius + 8
//      in the direction of from, turned likewise;
//   1  to lies inside an obstacle: the same in the direction of to;
//   3  none of these (or no bank, or a way that crosses more than two edges
//      of one obstacle): with no obstacle at all, the corrected point is the
//      origin and the side and the angle return to their defaults; without a
//      bank, or through a corner, nothing changes.
// The corrected point keeps from's height. The side (1: +angle, 2: -angle)
// is chosen by the first correction that meets an obstacle, as the
// candidate nearer to the target, and kept until a correction meets none.
//
// The repulsor classes register their construct and destruct methods only;
// they are made at run time (a shot camera system owns one) and not stored.
// Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace SINT {

class REPULSOR_BANK_ABC;

class REPULSOR_ABC : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4136;

  REPULSOR_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~REPULSOR_ABC() override;

  // ---- virtual operation ----
  virtual int32_t CorrectPoint(const VECTOR& from, const VECTOR& to, const VECTOR& reference) = 0;

  void SetRepulsorBank(const COM_INSTANCE& bank) { m_repulsorBank = bank; }
  // The bank (loaded on demand), or null.
  REPULSOR_BANK_ABC* GetRepulsorBank() const;
  const COM_INSTANCE& GetRepulsorBankRef() const { return m_repulsorBank; }
  const VECTOR& GetOffset() const { return m_offset; }
  const POINT3D& GetResult() const { return m_result; }

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 protected:
  COM_INSTANCE m_repulsorBank;
  VECTOR m_offset{0.0f, 0.0f, 0.0f};
  POINT3D m_result{0.0f, 0.0f, 0.0f};
};

class ZONE_REPULSOR : public REPULSOR_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4137;
  static constexpr float DEFAULT_ANGLE = 0.1745329f;
  // How far beyond the obstacle's radius a point is placed.
  static constexpr float CROSSING_MARGIN = 20.0f;
  static constexpr float INSIDE_MARGIN = 8.0f;

  enum SIDE : uint8_t { SIDE_NONE = 0, SIDE_PLUS = 1, SIDE_MINUS = 2 };
  enum RESULT : int32_t {
    RESULT_FROM_INSIDE = 0,
    RESULT_TO_INSIDE = 1,
    RESULT_CROSSING = 2,
    RESULT_NONE = 3,
  };

  ZONE_REPULSOR(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~ZONE_REPULSOR() override;

  int32_t CorrectPoint(const VECTOR& from, const VECTOR& to, const VECTOR& reference) override;
  // The point on the circle of radius + margin round centre in the
  // direction of offset turned by +angle (side 1) or -angle (side 2); with
  // no side yet, the candidate nearer to target chooses it. Offset becomes
  // the chosen turned direction times radius + margin.
  void PlaceAround(const VECTOR& target, const VECTOR& offset, const VECTOR& centre, float radius, float angle,
                   float margin, VECTOR& out);

  uint8_t GetSide() const { return m_side; }
  void SetSide(uint8_t side) { m_side = side; }
  float GetAngle() const { return m_angle; }
  void SetAngle(float angle) { m_angle = angle; }

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static ZONE_REPULSOR* From(const COM_INSTANCE& reference);
  // A new dynamic zone repulsor.
  static COM_INSTANCE Create();

 private:
  uint8_t m_side = SIDE_NONE;
  float m_angle = DEFAULT_ANGLE;
};

}  // namespace SINT
}  // namespace VYN
