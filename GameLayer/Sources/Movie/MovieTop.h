#pragma once
// MOVIE_TOP: a named marker on a movie's timeline. When the movie time
// reaches it, Fire marks it fired and calls script method 32 of its target
// (the movie's own identity, bound and loaded on demand) with the name as
// the argument: a script class derived from the movie receives the name
// there. A top fires once per pass; the movie clears the fired byte when it
// rewinds or stops. A target that cannot be bound, or that is no movie, is
// warned and nothing is called.
//
// Stored image (32-bit layout, inside a movie's image): time 0 (float),
// fired 4 (byte), name 8 (engine string, 12 bytes), target 20 (class id,
// object id); 28 bytes. Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
}

namespace SINT {

class MOVIE_TOP {
 public:
  static constexpr uint32_t TIME_OFFSET = 0;
  static constexpr uint32_t FIRED_OFFSET = 4;
  static constexpr uint32_t NAME_OFFSET = 8;
  static constexpr uint32_t TARGET_OFFSET = 20;
  static constexpr uint32_t IMAGE_SIZE = 28;
  // The script method of the target that receives the name.
  static constexpr int32_t TARGET_METHOD = 32;

  MOVIE_TOP();
  MOVIE_TOP(const VYN_STRING& name, float timeMs, const COM_ID& target);
  MOVIE_TOP(const MOVIE_TOP& other);
  MOVIE_TOP& operator=(const MOVIE_TOP& other);
  ~MOVIE_TOP();

  const VYN_STRING& GetName() const { return m_name; }
  void SetName(const VYN_STRING& name) { m_name = name; }
  float GetTime() const { return m_time; }
  void SetTime(float timeMs) { m_time = timeMs; }
  bool IsFired() const { return m_fired != 0; }
  void SetFired(bool on) { m_fired = on ? 1 : 0; }
  const COM_ID& GetTarget() const { return m_target; }
  void SetTarget(const COM_ID& target) { m_target = target; }

  // fired = 1; the target's method 32 with the name.
  void Fire();
  // A negative (run-time) target object id becomes the local dynamic id of
  // the databank being read.
  void InstanciateReferences();

  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static const KCORE::IMAGE_LAYOUT& ImageLayout();

 private:
  float m_time = 0.0f;
  uint8_t m_fired = 0;
  VYN_STRING m_name;
  COM_ID m_target;
};

}  // namespace SINT
}  // namespace VYN
