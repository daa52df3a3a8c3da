#pragma once
// RAY_CASTER (class 2030): the scripts' picking object. It owns one ray-cast
// query, casts a ray from a screen point into the displayed scene (through
// the viewport list, the viewport drawn on top first, or through one given
// viewport) and then answers whether something was hit, which node, where,
// at what distance and with which surface normal. The query is reset before
// every cast; a point outside every viewport, or a viewport without camera,
// leaves it reset (no hit node, distance 3.4028235e38, a zero normal). The
// query stays readable until the next cast. Main thread only.
//
// Script methods (a plain class: 7 onwards): 7 cast (x, y, option), 8 hit?,
// 9 hit point, 10 hit node, 11 distance, 12 normal, 13 cast through a
// viewport (x, y, viewport, option). The option sets bit 1 (value 2) of the
// query's flags, which the entities' hit tests read. Method 10 answers a
// counted reference, declared as a node so that the machine lets go of it.
//
// A script keeps its caster in its own memory, in the one word its layout
// gives the query's pointer: the caster is that word (a 4-byte pointer into
// the engine heap), aligned as a word.

#include <cstdint>
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Tools/VynTypes.h"

namespace VYN {
class RAY_CAST_PARAMETERS;
namespace KCOM {
class CLASS_DESCRIPTOR;
}

namespace M3D {

class RAY_CASTER {
 public:
  static constexpr int32_t CLASS_ID = 2030;
  static constexpr int32_t OPTION_FLAG = 0x2;

  RAY_CASTER();
  ~RAY_CASTER();
  RAY_CASTER(const RAY_CASTER&) = delete;
  RAY_CASTER& operator=(const RAY_CASTER&) = delete;

  void ResetQuery();
  void Pick(int32_t x, int32_t y, bool option);
  void PickInViewport(int32_t x, int32_t y, const COM_INSTANCE& viewport, bool option);

  bool HasHit() const;
  // Origin + distance x direction with a hit node, else (0, 0, 0).
  VECTOR GetHitPointIfHit() const;
  const COM_INSTANCE& GetHitNode() const;
  float GetDistance() const;
  VECTOR GetHitNormal() const;
  RAY_CAST_PARAMETERS& GetQuery() { return *m_query; }
  const RAY_CAST_PARAMETERS& GetQuery() const { return *m_query; }

  // Origin + best distance x direction, hit or not (for direct readers).
  static VECTOR GetHitPoint(const RAY_CAST_PARAMETERS& query);

  static KCOM::CLASS_DESCRIPTOR* GetClassDescriptor();

 private:
  // Owned.
  P32<RAY_CAST_PARAMETERS> m_query;
};

static_assert(sizeof(RAY_CASTER) == 4 && alignof(RAY_CASTER) == 4, "a script keeps a caster in one word");

}  // namespace M3D
}  // namespace VYN
