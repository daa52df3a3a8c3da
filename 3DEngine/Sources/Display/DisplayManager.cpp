#include "3DEngine/Sources/Display/DisplayManager.h"

#include <algorithm>
#include "KernelCore/Sources/Tools/CompilationInfo.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN {

namespace {
DISPLAY_MANAGER* s_displayManager = nullptr;
}

DISPLAY_MANAGER* DISPLAY_MANAGER::GetInstance() {
  if (s_displayManager == nullptr) s_displayManager = new DISPLAY_MANAGER;
  return s_displayManager;
}

DISPLAY_MANAGER* DISPLAY_MANAGER::GetInstancePointer() { return s_displayManager; }

void DISPLAY_MANAGER::Destroy() {
  delete s_displayManager;
  s_displayManager = nullptr;
}

void DISPLAY_MANAGER::AddBlendShape(void* blendShape) {
  if (blendShape == nullptr) return;
  if (std::find(m_blendShapes.begin(), m_blendShapes.end(), blendShape) == m_blendShapes.end())
    m_blendShapes.push_back(blendShape);
}

void DISPLAY_MANAGER::RemoveBlendShape(void* blendShape) {
  auto it = std::find(m_blendShapes.begin(), m_blendShapes.end(), blendShape);
  if (it != m_blendShapes.end()) m_blendShapes.erase(it);
}

}  // namespace VYN
