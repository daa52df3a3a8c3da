/*
 * Carries the script machine's reads and writes of save values to the named section of the
 * save-game manager. Each call looks the section up again and keeps no pointer to it, and its
 * result tells whether a section was found, not whether the key was.
 */
#include "KernelServ/Sources/SaveGame/ScriptSaveSections.h"

#include "KernelServ/Sources/SaveGame/SaveGameManager.h"
#include "KernelServ/Sources/SaveGame/SaveSection.h"

namespace VYN::KSERV {

namespace ScriptSaveSectionsData {
SAVE_SECTION* Section(const VYN_STRING& name, bool create) {
  return SAVE_GAME_MANAGER::Instance()->GetSection(name, create);
}
}  // namespace ScriptSaveSectionsData

using ScriptSaveSectionsData::Section;

// Goes through SetInt, so a second call with the same key replaces the first value instead of
// adding another entry. The float, bool and data forms do the same.
bool SCRIPT_SAVE_SECTIONS::AddInt(const VYN_STRING& section, int32_t key, int32_t value) {
  SAVE_SECTION* s = Section(section, true);
  if (s) s->SetInt(key, value);
  return s != nullptr;
}
bool SCRIPT_SAVE_SECTIONS::AddFloat(const VYN_STRING& section, int32_t key, float value) {
  SAVE_SECTION* s = Section(section, true);
  if (s) s->SetFloat(key, value);
  return s != nullptr;
}
bool SCRIPT_SAVE_SECTIONS::AddBool(const VYN_STRING& section, int32_t key, bool value) {
  SAVE_SECTION* s = Section(section, true);
  if (s) s->SetBool(key, value);
  return s != nullptr;
}
bool SCRIPT_SAVE_SECTIONS::AddData(const VYN_STRING& section, int32_t key, KCORE::MEM_STREAM& data) {
  SAVE_SECTION* s = Section(section, true);
  if (s) s->SetData(key, data);
  return s != nullptr;
}
// Without a section the caller's value is left untouched; with a section but no such key it
// becomes 0.
bool SCRIPT_SAVE_SECTIONS::GetInt(const VYN_STRING& section, int32_t key, int32_t& value) {
  SAVE_SECTION* s = Section(section, false);
  if (s) value = s->GetInt(key);
  return s != nullptr;
}
bool SCRIPT_SAVE_SECTIONS::GetFloat(const VYN_STRING& section, int32_t key, float& value) {
  SAVE_SECTION* s = Section(section, false);
  if (s) value = s->GetFloat(key);
  return s != nullptr;
}
bool SCRIPT_SAVE_SECTIONS::GetBool(const VYN_STRING& section, int32_t key, bool& value) {
  SAVE_SECTION* s = Section(section, false);
  if (s) value = s->GetBool(key);
  return s != nullptr;
}
KCORE::MEM_STREAM* SCRIPT_SAVE_SECTIONS::GetData(const VYN_STRING& section, int32_t key) {
  SAVE_SECTION* s = Section(section, false);
  // Null means no section. A missing key in an existing section gives the shared empty stream
  // instead, which the next lookup that misses empties again.
  return s ? &s->GetData(key) : nullptr;
}

void SCRIPT_SAVE_SECTIONS::ScanEntries(RETIRED_HANDLE_SWEEP& sweep) { SAVE_SECTION::ScanLiveEntries(sweep); }

SCRIPT_SAVE_SECTIONS& SCRIPT_SAVE_SECTIONS::Instance() {
  static SCRIPT_SAVE_SECTIONS instance;
  return instance;
}

}  // namespace VYN::KSERV
