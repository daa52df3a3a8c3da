#include "KernelServ/Sources/Sound/SoundService.h"

#include "KernelCore/Sources/Tools/CompilationInfo.h"

namespace VYN {

namespace {
SOUND_SERVICE::FACTORY s_factory = nullptr;
SOUND_SERVICE* s_instance = nullptr;
}  // namespace

SOUND_SERVICE* SOUND_SERVICE::Instance() {
  if (s_instance == nullptr) s_instance = s_factory != nullptr ? s_factory() : new SOUND_SERVICE();
  return s_instance;
}

SOUND_SERVICE* SOUND_SERVICE::GetInstancePointer() { return s_instance; }

void SOUND_SERVICE::Destroy() {
  SOUND_SERVICE* instance = s_instance;
  s_instance = nullptr;
  delete instance;
}

void SOUND_SERVICE::SetFactory(FACTORY factory) { s_factory = factory; }

}  // namespace VYN

VYN_COMPILATION_INFO("KernelServ");
