#pragma once
// ZONE_HOLDERS: for one pass of zone tests, the zones (by index in the
// pass's list) that remember each entity key. A key's zones form a chain,
// the latest added first; the keys sit in an open-addressed table (linear
// probing, power-of-two size, at most half full, never shrunk: twice the
// most keys a pass held). Clear empties it and keeps its storage, so that a
// pass after the first allocates nothing while the keys stay as many. Main
// thread only.

#include <cstdint>
#include <vector>

namespace VYN::SINT {

class ZONE_HOLDERS {
 public:
  void Clear();
  // The zone joins the key's chain; `once`: unless it is there already.
  void Add(uint32_t key, uint32_t zone, bool once);
  // Calls f(zone) for each zone of the key's chain.
  template <typename F>
  void ForEach(uint32_t key, F&& f) const {
    if (m_keys == 0) return;
    for (int32_t link = m_slots[Probe(key)].head; link >= 0; link = m_links[static_cast<size_t>(link)].next)
      f(m_links[static_cast<size_t>(link)].zone);
  }

 private:
  // head < 0: an empty slot.
  struct SLOT {
    uint32_t key = 0;
    int32_t head = -1;
  };
  struct LINK {
    uint32_t zone;
    int32_t next;
  };
  // The key's slot, or the empty slot where it would go.
  uint32_t Probe(uint32_t key) const {
    uint32_t i = (key * 2654435761u) >> m_shift;
    while (m_slots[i].head >= 0 && m_slots[i].key != key) i = (i + 1) & m_mask;
    return i;
  }
  void Resize(uint32_t bits);

  std::vector<SLOT> m_slots = std::vector<SLOT>(16);
  std::vector<LINK> m_links;
  uint32_t m_mask = 15;
  uint32_t m_shift = 28;
  uint32_t m_keys = 0;
};

}  // namespace VYN::SINT
