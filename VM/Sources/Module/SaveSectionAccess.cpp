/*
 * Keeps one borrowed pointer to the installed access, null until Install, so callers of Get must
 * test it.
 */
#include "VM/Sources/Module/SaveSectionAccess.h"

namespace VYN::VM {

namespace SaveSectionAccessState {
SAVE_SECTION_ACCESS* s_access = nullptr;
}

void SAVE_SECTION_ACCESS::Install(SAVE_SECTION_ACCESS* access) { SaveSectionAccessState::s_access = access; }
SAVE_SECTION_ACCESS* SAVE_SECTION_ACCESS::Get() { return SaveSectionAccessState::s_access; }

}  // namespace VYN::VM
