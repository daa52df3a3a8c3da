#pragma once
// SINT::CSSHOT (class id 4095, derived from SHOT; a plain communicator
// descriptor): a shot whose path also serves as a rail that the camera
// systems query: where a line of sight or a plane crosses the path, and at
// which normalised time of the shot (the argument SHOT::EvaluatePosition
// takes). The answers of the last ray query and of the last plane query are
// kept as lists of crossings for the caller to read and filter; the
// play-as-shot flag tells the shot camera system whether to play the CSSHOT
// as a shot or to place its camera on the path itself. A new CSSHOT's path
// is piecewise linear (hermite false).
//
// Both queries sample the path at t = 0, 0.1, ..., 0.9 (ten chords from
// E(t) to E(t + 0.1)); a plane scan stops at a chord that no longer moves
// (every component within 0.01 of 0 once normalised). Parallel plane axes
// are refused with a warning naming the shot, and the plane crossings stay
// as they were. Reading or removing a crossing outside its list is refused
// (warned; reads answer (0, 0, 0)).
//
// "CSS_CHK" version 1: one bool, the play-as-shot flag. Stored image: the
// shot (356 bytes), ray crossings 356, plane crossings 368 (vectors of
// {point (three floats), parameter}, 16 bytes each), play as shot 380; 384
// bytes. Script methods 26 to 31. Main thread only.

#include <cstdint>
#include <vector>

#include "GameLayer/Sources/Shot/Shot.h"
#include "KernelCore/Sources/Math/Color.h"

namespace VYN {
namespace SINT {

class SCRIPT_PRIMITIVE_SET;

struct CSSHOT_CROSSING {
  VECTOR point;
  // The normalised time of the shot at the crossing.
  float parameter = 0.0f;

  static const KCORE::IMAGE_LAYOUT& ImageLayout();
};

class CSSHOT : public SHOT {
 public:
  static constexpr int32_t CLASS_ID = 4095;
  static constexpr int32_t CHUNK_VERSION = 1;
  static constexpr float SCAN_STEP = 0.1f;
  static constexpr uint32_t RAY_CROSSINGS_OFFSET = 356;
  static constexpr uint32_t PLANE_CROSSINGS_OFFSET = 368;
  static constexpr uint32_t PLAY_AS_SHOT_OFFSET = 380;
  static constexpr uint32_t IMAGE_SIZE = 384;

  enum METHOD : int32_t {
    METHOD_COMPUTE_RAY_CROSSINGS = 26,
    METHOD_GET_RAY_CROSSING,
    METHOD_COMPUTE_PLANE_CROSSINGS,
    METHOD_GET_PLANE_CROSSING,
    METHOD_SET_PLAY_AS_SHOT,
    METHOD_CLEAR_PLAY_AS_SHOT,
  };
  static_assert(METHOD_CLEAR_PLAY_AS_SHOT == 31);

  CSSHOT();
  CSSHOT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // The SHOT part only (SHOT::Assign).
  CSSHOT(const SHOT& other);
  // The SHOT part, then the crossings and the flag.
  CSSHOT(const CSSHOT& other);
  CSSHOT& operator=(const CSSHOT& other) = delete;
  ~CSSHOT() override;

  // SHOT's, then the crossings and the flag of another CSSHOT.
  void CopyFrom(MOVIE_PLAYABLE_ABC* source) override;
  bool IsCSShot() override { return true; }
  void AssignCSShot(const CSSHOT& other);

  static CSSHOT* From(const COM_INSTANCE& reference);
  static COM_INSTANCE Create();

  // ---- queries ----
  int32_t ComputeRayCrossings(const VECTOR& origin, const VECTOR& direction);
  int32_t ComputePlaneCrossings(const VECTOR& origin, const VECTOR& u, const VECTOR& v);
  int32_t GetRayCrossingCount() const { return static_cast<int32_t>(m_rayCrossings.size()); }
  int32_t GetPlaneCrossingCount() const { return static_cast<int32_t>(m_planeCrossings.size()); }
  // (0, 0, 0) outside the list (warned).
  VECTOR GetRayCrossing(int32_t index) const;
  VECTOR GetPlaneCrossing(int32_t index) const;
  // Null outside the list.
  const CSSHOT_CROSSING* GetPlaneCrossingRecord(int32_t index) const;
  const std::vector<CSSHOT_CROSSING>& GetRayCrossings() const { return m_rayCrossings; }
  const std::vector<CSSHOT_CROSSING>& GetPlaneCrossings() const { return m_planeCrossings; }
  // Erases one plane crossing, the others keeping their order; false
  // outside the list (warned).
  bool RemovePlaneCrossing(int32_t index);
  bool IsPlayAsShot() const { return m_playAsShot; }
  void SetPlayAsShot(bool on) { m_playAsShot = on; }

  // Keys as red, green and blue crosses, the path in blue, spheres at the
  // crossings in the colour.
  void DrawDebug(SCRIPT_PRIMITIVE_SET& set, COLOR colour);

  // ---- chunk, script side ----
  static void ReadChunk(KCORE::IO_STREAM* stream, void* instance);
  void CallMethod(int32_t number, const void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  bool WarnBadCrossing(const char* operation, int32_t index, size_t count) const;

  std::vector<CSSHOT_CROSSING> m_rayCrossings;
  std::vector<CSSHOT_CROSSING> m_planeCrossings;
  bool m_playAsShot = false;
};

}  // namespace SINT
}  // namespace VYN
