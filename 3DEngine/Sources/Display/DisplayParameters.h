#pragma once
// DISPLAY_PARAMETERS: the value record that travels with one view through
// the display of a frame: eight header words (word 0 belongs to the record
// and is never copied; words 2 to 7 are per-frame values; the zone and node
// display keep native pointers, the current node and zone among them, in
// these words, which are therefore pointer-wide), the view frustum in world
// space, an extra word and three flags (the second a per-frame value).
// Copied, never shared.

#include <cstdint>

#include "KernelCore/Sources/Math/Frustrum.h"

namespace VYN {

class DISPLAY_PARAMETERS {
 public:
  static constexpr int32_t HEADER_WORDS = 8;
  // Header words the zone and node display keep: the node being drawn (its
  // M3D::NODE*, in the first word, where every entity operation finds it)
  // and the zone entity being displayed (its M3D::ZONE*).
  static constexpr int32_t WORD_CURRENT_NODE = 0;
  static constexpr int32_t WORD_ZONE = 1;
  // What a skeleton lends the meshes of its skin items for the time of a
  // call (its M3D::SKIN_DRAW_LOAN*, null outside one).
  static constexpr int32_t WORD_SKIN_DRAW = 2;

  DISPLAY_PARAMETERS();
  DISPLAY_PARAMETERS(const DISPLAY_PARAMETERS& other);
  DISPLAY_PARAMETERS& operator=(const DISPLAY_PARAMETERS& other) { return Assign(other); }
  ~DISPLAY_PARAMETERS() = default;

  // Everything but header word 0; nothing for the record itself.
  DISPLAY_PARAMETERS& Assign(const DISPLAY_PARAMETERS& other);
  // Header words 2 to 7 and the second flag to 0.
  void ResetCounters();
  // Answers the far distance before the call; a new value moves the far
  // plane.
  float SetFarDistance(float distance);

  uintptr_t GetWord(int32_t i) const { return m_header[i]; }
  void SetWord(int32_t i, uintptr_t value) { m_header[i] = value; }
  template <typename T>
  T* GetPointer(int32_t i) const {
    return reinterpret_cast<T*>(m_header[i]);
  }
  template <typename T>
  void SetPointer(int32_t i, T* pointer) {
    m_header[i] = reinterpret_cast<uintptr_t>(pointer);
  }
  uint32_t GetExtra() const { return m_extra; }
  void SetExtra(uint32_t value) { m_extra = value; }
  bool GetFlag(int32_t i) const { return m_flags[i] != 0; }
  void SetFlag(int32_t i, bool on) { m_flags[i] = on ? 1 : 0; }
  FRUSTRUM& GetFrustum() { return m_frustum; }
  const FRUSTRUM& GetFrustum() const { return m_frustum; }

 private:
  uintptr_t m_header[HEADER_WORDS] = {};
  FRUSTRUM m_frustum;
  uint32_t m_extra = 0;
  uint8_t m_flags[3] = {0, 0, 0};
};

}  // namespace VYN
