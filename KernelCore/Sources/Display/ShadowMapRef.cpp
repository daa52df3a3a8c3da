#include "KernelCore/Sources/Display/ShadowMapRef.h"

#include <cstring>

#include "KernelCore/Sources/Display/RenderManager.h"

namespace VYN::KCORE {

uint32_t ReferenceWordOf(const COM_INSTANCE* reference) {
  uint32_t word = 0;
  // A reference is exactly its 4-byte handle word.
  if (reference != nullptr) std::memcpy(&word, static_cast<const void*>(reference), sizeof word);
  return word;
}

SHADOW_MAP_REF::~SHADOW_MAP_REF() {
  const RENDER_CONTEXT_HOOKS& hooks = RENDER_CONTEXT::GetHooks();
  if (m_key != 0 && hooks.dropReference != nullptr) hooks.dropReference(&m_key);
}

void SHADOW_MAP_REF::SetKey(const COM_INSTANCE* key) {
  const RENDER_CONTEXT_HOOKS& hooks = RENDER_CONTEXT::GetHooks();
  if (hooks.assignReference != nullptr)
    hooks.assignReference(&m_key, key);
  else
    m_key = ReferenceWordOf(key);
}

bool SHADOW_MAP_REF::HasKey(const COM_INSTANCE* key) const {
  const uint32_t word = ReferenceWordOf(key);
  return word != 0 && word == m_key;
}

void SHADOW_MAP_REF::Display() {
  if (IsFree()) return;
}

}  // namespace VYN::KCORE
