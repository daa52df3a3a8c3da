#include "KernelCore/Sources/Display/ShadowMapRef.h"

#include "KernelCore/Sources/Display/ShadowVolume.h"

namespace VYN::KCORE {

SHADOW_MAP_REF::~SHADOW_MAP_REF() { SHADOW_VOLUME::ReleaseReference(&m_key); }

void SHADOW_MAP_REF::SetKey(const COM_INSTANCE* key) { SHADOW_VOLUME::HoldReference(&m_key, key); }

bool SHADOW_MAP_REF::HasKey(const COM_INSTANCE* key) const {
  const uint32_t word = SHADOW_VOLUME::ReferenceWord(key);
  return word != 0 && word == m_key;
}

void SHADOW_MAP_REF::Display() {
  if (IsFree()) return;
}

}  // namespace VYN::KCORE
