#include "Platform/Sources/App/DialogTemplate.h"

#include <map>

namespace VYN::PLATFORM {

namespace {

// Never destroyed: dialogs may be made during static initialisation and
// destroyed during static destruction.
std::map<uint32_t, DIALOG_TEMPLATE>& Templates() {
  static auto* templates = new std::map<uint32_t, DIALOG_TEMPLATE>;
  return *templates;
}

}  // namespace

bool DIALOG_TEMPLATE::Register(const DIALOG_TEMPLATE& dialogTemplate) {
  if (dialogTemplate.id == 0) return false;
  Templates()[dialogTemplate.id] = dialogTemplate;
  return true;
}

const DIALOG_TEMPLATE* DIALOG_TEMPLATE::Find(uint32_t id) {
  const auto found = Templates().find(id);
  return found != Templates().end() ? &found->second : nullptr;
}

}  // namespace VYN::PLATFORM
