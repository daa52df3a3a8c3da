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
// gives it, where the script can write it and copies it byte by byte. That
// word is no address: it is a handle to a query the engine keeps in a table
// of its own (a slot index and the slot's generation). Method 0 makes a
// query and writes its handle; method 1 frees the query its handle names.
// A word that names no live query (a value never made or already deleted,
// a copy of a deleted value, a word the script wrote) reaches no engine
// memory: a method called on it is warned, naming the call, and answers as
// a reset query does (no hit, distance 3.4028235e38, zero vectors, a null
// node); deleting it again is warned and frees nothing. A handle, once
// handed out, never names another query: a slot whose generation would
// come round again is retired instead of reused. At most MAX_CASTERS slots
// exist; a construction when each is live or retired is warned and makes a
// value that holds none. The script's word may lie at any address:
// the methods read it as bytes, never through a RAY_CASTER in place.

#include <cstdint>
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Vector.h"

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
  static constexpr int32_t MAX_CASTERS = 0xFFFF;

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
  // The query the caster's handle names; null when it names none.
  RAY_CAST_PARAMETERS* GetQuery() const { return QueryOfHandle(m_handle); }
  uint32_t GetHandle() const { return m_handle; }

  // The query a handle word names while it lives; null otherwise.
  static RAY_CAST_PARAMETERS* QueryOfHandle(uint32_t handle);
  // Queries alive now.
  static int32_t GetLiveCount();
  // Origin + best distance x direction, hit or not (for direct readers).
  static VECTOR GetHitPoint(const RAY_CAST_PARAMETERS& query);

  static KCOM::CLASS_DESCRIPTOR* GetClassDescriptor();

 private:
  // The handle of the owned query: its slot (1 up) in the low 16 bits, the
  // slot's generation in the high 16; 0 for none.
  uint32_t m_handle;
};

static_assert(sizeof(RAY_CASTER) == 4 && alignof(RAY_CASTER) == 4, "a script keeps a caster in one word");

}  // namespace M3D
}  // namespace VYN
