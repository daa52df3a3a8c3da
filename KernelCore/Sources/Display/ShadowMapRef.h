#pragma once
// SHADOW_MAP_REF: one shadow map of a frame, as the render pipeline's pools
// keep it. The pipeline relies on two things only: the free flag (a
// reference whose flag is set may be handed out again) and the key, the
// counted reference of the object the map belongs to, by which the keyed
// pool finds the same map frame after frame. References are never deleted
// while the pipeline lives; they return to their pool by having the free
// flag set.
//
// The key is held as the object layer's 4-byte reference word and counted
// through the render context's hooks (without them the word is only
// compared, never counted). Main thread only.

#include <cstdint>

namespace VYN {
class COM_INSTANCE;
}

namespace VYN::KCORE {

class SHADOW_MAP_REF {
 public:
  // Free, without a key.
  SHADOW_MAP_REF() = default;
  // Releases the key.
  ~SHADOW_MAP_REF();
  SHADOW_MAP_REF(const SHADOW_MAP_REF&) = delete;
  SHADOW_MAP_REF& operator=(const SHADOW_MAP_REF&) = delete;

  bool IsFree() const { return m_free != 0; }
  void SetFree(bool free) { m_free = free ? 1 : 0; }
  // Counts the new key (null: none) and releases the old one.
  void SetKey(const COM_INSTANCE* key);
  // True when the key is the same handle (null matches no key).
  bool HasKey(const COM_INSTANCE* key) const;
  uint32_t GetKeyWord() const { return m_key; }

  // Draws the map's casters and receivers when the pipeline shows the
  // frame's shadows; a free reference draws nothing.
  void Display();

 private:
  uint8_t m_free = 1;
  uint32_t m_key = 0;
};

}  // namespace VYN::KCORE
