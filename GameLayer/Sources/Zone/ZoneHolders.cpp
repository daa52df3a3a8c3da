/*
 * Fills and grows the key table. A slot holds only the index of its chain's newest link, so
 * growing moves the slots and leaves the links where they are.
 */
#include "GameLayer/Sources/Zone/ZoneHolders.h"

#include <algorithm>

namespace VYN::SINT {

void ZONE_HOLDERS::Clear() {
  if (m_keys > 0) std::fill(m_slots.begin(), m_slots.end(), SLOT());
  m_links.clear();
  m_keys = 0;
}

void ZONE_HOLDERS::Resize(uint32_t bits) {
  std::vector<SLOT> old(size_t{1} << bits);
  old.swap(m_slots);
  m_mask = (1u << bits) - 1;
  m_shift = 32 - bits;
  for (const SLOT& slot : old)
    if (slot.head >= 0) m_slots[Probe(slot.key)] = slot;
}

void ZONE_HOLDERS::Add(uint32_t key, uint32_t zone, bool once) {
  uint32_t i = Probe(key);
  if (m_slots[i].head < 0) {
    // The ninth key in 16 slots gives 18 > 16 and doubles the table to 32; the key is probed again
    // because mask and shift have changed.
    if (2 * (m_keys + 1) > m_slots.size()) {
      Resize(32 - m_shift + 1);
      i = Probe(key);
    }
    m_slots[i].key = key;
    ++m_keys;
  } else if (once) {
    for (int32_t link = m_slots[i].head; link >= 0; link = m_links[static_cast<size_t>(link)].next)
      if (m_links[static_cast<size_t>(link)].zone == zone) return;
  }
  m_links.push_back(LINK{zone, m_slots[i].head});
  m_slots[i].head = static_cast<int32_t>(m_links.size() - 1);
}

}  // namespace VYN::SINT
