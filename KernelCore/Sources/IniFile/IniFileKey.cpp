/*
 * Moves a set of typed settings between memory and an ini file. A holder owns a list of heap-made
 * key objects, each with its section, name, type and current value. Load and Save open the file
 * once and pass it to each key in turn, where the base class makes the common checks and the
 * derived class converts the value. Typed access by section and name goes through FindTyped, whose
 * type check is what makes the downcasts valid. Keys have to be declared before Load, since
 * entries of the file without a declared key are not picked up.
 */
#include "KernelCore/Sources/IniFile/IniFileKey.h"

#include <cstring>

#include "KernelCore/Sources/IniFile/IniFile.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

// ---------------------------------------------------------------- keys

INIFILE_KEY_ABC::~INIFILE_KEY_ABC() = default;

// Decides what Write may store: a negative int or an empty string has no value, so such a key is
// refused even when its section and name are set.
bool INIFILE_KEY_ABC::IsValid() const {
  if (m_section.IsEmpty() || m_name.IsEmpty()) return false;
  return HasValue();
}

// Presence is tested first, so a missing key keeps its declared default instead of taking the
// fallback 0 or empty text that ReadValue passes.
bool INIFILE_KEY_ABC::Read(INI_FILE& ini) {
  if (!ini.HasKey(m_section.GetBuffer(), m_name.GetBuffer())) return false;
  return ReadValue(ini);
}

bool INIFILE_KEY_ABC::Write(INI_FILE& ini) {
  if (!IsValid()) return false;
  return WriteValue(ini);
}

void INIFILE_KEY_BOOL::GetValueText(VYN_STRING& out) const { out = m_value ? "true" : "false"; }

bool INIFILE_KEY_BOOL::ReadValue(INI_FILE& ini) {
  // A value is read as a number, 0 false and any other true. Anything but a
  // plain number (a word such as "true", or "0x1" and "1x", which would read
  // as their leading digits without a word) is warned, with the file, the
  // line and the text, and the key keeps its value. A plain number other
  // than 0 and 1 is read so, and warned the same way.
  const VYN_STRING text = ini.GetString(m_section.GetBuffer(), m_name.GetBuffer(), "");
  // Points into text's buffer, so text has to outlive it.
  const char* digits = text.GetBuffer();
  if (*digits == '+' || *digits == '-') ++digits;
  // strspn gives the length of the leading digit run, and the text is plain when the run ends at
  // the terminator. "-1" passes after its sign is skipped; "1x" stops at the x, and an empty value
  // or a lone "+" has no digit, so these are not plain.
  const bool plain = *digits != 0 && digits[std::strspn(digits, "0123456789")] == 0;
  const char* source = ini.GetSourceName();
  const int32_t line = ini.GetLineOf(m_section.GetBuffer(), m_name.GetBuffer());
  if (!plain) {
    LogWarning("%s, line %d: %s=%s is not a number (1 is true, 0 false); %s stays %s", source, line,
               m_name.GetBuffer(), text.GetBuffer(), m_name.GetBuffer(), m_value ? "1" : "0");
    // True although the value was not taken: the key is present, and Load reports false only for
    // keys the file lacks.
    return true;
  }
  const int32_t number = ini.GetInt(m_section.GetBuffer(), m_name.GetBuffer(), 0);
  m_value = number != 0;
  // Tests the converted number, not the text: 2 and -1 both give true with a warning.
  if (number != 0 && number != 1) {
    LogWarning("%s, line %d: %s=%s is neither 1 (true) nor 0 (false); %s is read as %s", source, line,
               m_name.GetBuffer(), text.GetBuffer(), m_name.GetBuffer(), m_value ? "true" : "false");
  }
  return true;
}

bool INIFILE_KEY_BOOL::WriteValue(INI_FILE& ini) {
  return ini.SetBool(m_section.GetBuffer(), m_name.GetBuffer(), m_value) == 1;
}

void INIFILE_KEY_INT::GetValueText(VYN_STRING& out) const { out.FromInt(m_value); }

// A negative number in the file is taken as it is, and HasValue is then false: after reading -5,
// the next Save skips this key and returns false.
bool INIFILE_KEY_INT::ReadValue(INI_FILE& ini) {
  m_value = ini.GetInt(m_section.GetBuffer(), m_name.GetBuffer(), 0);
  return true;
}

bool INIFILE_KEY_INT::WriteValue(INI_FILE& ini) {
  return ini.SetInt(m_section.GetBuffer(), m_name.GetBuffer(), m_value) == 1;
}

// A key present with empty text replaces the default by an empty string, which Write then refuses.
bool INIFILE_KEY_STRING::ReadValue(INI_FILE& ini) {
  m_value = ini.GetString(m_section.GetBuffer(), m_name.GetBuffer(), "");
  return true;
}

bool INIFILE_KEY_STRING::WriteValue(INI_FILE& ini) {
  return ini.SetValue(m_section.GetBuffer(), m_name.GetBuffer(), m_value.GetBuffer()) == 1;
}

// ---------------------------------------------------------------- holder

INIFILE_KEY_HOLDER::INIFILE_KEY_HOLDER(const INIFILE_KEY_HOLDER& other) { *this = other; }

// Deep copy: each key is made anew through the Add functions, so the two holders never share a key
// object that both would delete.
INIFILE_KEY_HOLDER& INIFILE_KEY_HOLDER::operator=(const INIFILE_KEY_HOLDER& other) {
  // Without this test Clear would delete the very keys about to be copied.
  if (&other == this) return *this;
  Clear();
  for (const INIFILE_KEY_ABC* key : other.m_keys) {
    const char* section = key->GetSection().GetBuffer();
    const char* name = key->GetName().GetBuffer();
    switch (key->GetType()) {
      case INIFILE_KEY_ABC::TYPE_BOOL:
        AddBoolKey(section, name, static_cast<const INIFILE_KEY_BOOL*>(key)->GetValue());
        break;
      case INIFILE_KEY_ABC::TYPE_INT:
        AddIntKey(section, name, static_cast<const INIFILE_KEY_INT*>(key)->GetValue());
        break;
      // Takes the string keys. A new key type needs its own case above, or its keys would be cast
      // to the string class.
      default:
        AddStringKey(section, name, static_cast<const INIFILE_KEY_STRING*>(key)->GetValue());
        break;
    }
  }
  return *this;
}

INIFILE_KEY_HOLDER::~INIFILE_KEY_HOLDER() { Clear(); }

// Pointers handed out by FindKey or GetKey are dangling after this, and so after an assignment to
// this holder.
void INIFILE_KEY_HOLDER::Clear() {
  for (INIFILE_KEY_ABC* key : m_keys) delete key;
  m_keys.clear();
}

// The holder owns the new key until Clear. If the same section and name are declared twice,
// lookups reach the first key only, while Load and Save visit both.
void INIFILE_KEY_HOLDER::AddBoolKey(const char* section, const char* name, bool value) {
  INIFILE_KEY_BOOL* key = new INIFILE_KEY_BOOL();
  key->SetSection(VYN_STRING(section));
  key->SetName(VYN_STRING(name));
  key->SetValue(value);
  m_keys.push_back(key);
}

void INIFILE_KEY_HOLDER::AddIntKey(const char* section, const char* name, int32_t value) {
  INIFILE_KEY_INT* key = new INIFILE_KEY_INT();
  key->SetSection(VYN_STRING(section));
  key->SetName(VYN_STRING(name));
  key->SetValue(value);
  m_keys.push_back(key);
}

void INIFILE_KEY_HOLDER::AddStringKey(const char* section, const char* name, const VYN_STRING& value) {
  INIFILE_KEY_STRING* key = new INIFILE_KEY_STRING();
  key->SetSection(VYN_STRING(section));
  key->SetName(VYN_STRING(name));
  key->SetValue(value);
  m_keys.push_back(key);
}

// Linear search in order of declaration. A null section or name is matched as an empty string.
INIFILE_KEY_ABC* INIFILE_KEY_HOLDER::FindKey(const char* section, const char* name) const {
  for (INIFILE_KEY_ABC* key : m_keys)
    if (key->GetSection() == (section ? section : "") && key->GetName() == (name ? name : "")) return key;
  return nullptr;
}

// Checks the type of the first match only; it does not search on for a later key of the same name
// with the wanted type.
INIFILE_KEY_ABC* INIFILE_KEY_HOLDER::FindTyped(const char* section, const char* name, int32_t type) const {
  INIFILE_KEY_ABC* key = FindKey(section, name);
  return key && key->GetType() == type ? key : nullptr;
}

bool INIFILE_KEY_HOLDER::IsBoolKey(const char* section, const char* name) const {
  return FindTyped(section, name, INIFILE_KEY_ABC::TYPE_BOOL) != nullptr;
}

bool INIFILE_KEY_HOLDER::IsIntKey(const char* section, const char* name) const {
  return FindTyped(section, name, INIFILE_KEY_ABC::TYPE_INT) != nullptr;
}

bool INIFILE_KEY_HOLDER::IsStringKey(const char* section, const char* name) const {
  return FindTyped(section, name, INIFILE_KEY_ABC::TYPE_STRING) != nullptr;
}

// On false, out is left untouched, so a caller can preset its fallback there.
bool INIFILE_KEY_HOLDER::GetBool(const char* section, const char* name, bool& out) const {
  auto* key = static_cast<INIFILE_KEY_BOOL*>(FindTyped(section, name, INIFILE_KEY_ABC::TYPE_BOOL));
  if (!key) return false;
  out = key->GetValue();
  return true;
}

bool INIFILE_KEY_HOLDER::GetInt(const char* section, const char* name, int32_t& out) const {
  auto* key = static_cast<INIFILE_KEY_INT*>(FindTyped(section, name, INIFILE_KEY_ABC::TYPE_INT));
  if (!key) return false;
  out = key->GetValue();
  return true;
}

bool INIFILE_KEY_HOLDER::GetString(const char* section, const char* name, VYN_STRING& out) const {
  auto* key = static_cast<INIFILE_KEY_STRING*>(FindTyped(section, name, INIFILE_KEY_ABC::TYPE_STRING));
  if (!key) return false;
  out = key->GetValue();
  return true;
}

// Does nothing when the key is absent or has another type; a setter never declares a key.
void INIFILE_KEY_HOLDER::SetBool(const char* section, const char* name, bool value) {
  if (auto* key = static_cast<INIFILE_KEY_BOOL*>(FindTyped(section, name, INIFILE_KEY_ABC::TYPE_BOOL)))
    key->SetValue(value);
}

void INIFILE_KEY_HOLDER::SetInt(const char* section, const char* name, int32_t value) {
  if (auto* key = static_cast<INIFILE_KEY_INT*>(FindTyped(section, name, INIFILE_KEY_ABC::TYPE_INT)))
    key->SetValue(value);
}

void INIFILE_KEY_HOLDER::SetString(const char* section, const char* name, const VYN_STRING& value) {
  if (auto* key = static_cast<INIFILE_KEY_STRING*>(FindTyped(section, name, INIFILE_KEY_ABC::TYPE_STRING)))
    key->SetValue(value);
}

INIFILE_KEY_ABC* INIFILE_KEY_HOLDER::GetKey(int32_t i) const {
  return i >= 0 && i < GetKeyCount() ? m_keys[i] : nullptr;
}

// Returns a reference, so an index out of range needs a string that outlives the call, here the
// shared empty one.
const VYN_STRING& INIFILE_KEY_HOLDER::GetKeyName(int32_t i) const {
  INIFILE_KEY_ABC* key = GetKey(i);
  return key ? key->GetName() : VYN_STRING::EMPTY_STRING;
}

VYN_STRING INIFILE_KEY_HOLDER::GetKeyValueText(int32_t i) const {
  VYN_STRING text;
  if (INIFILE_KEY_ABC* key = GetKey(i)) key->GetValueText(text);
  return text;
}

// A missing key does not stop the loop: with three keys and the second absent, the first and third
// are read, the second keeps its value and the result is false.
bool INIFILE_KEY_HOLDER::Load(const char* path) {
  INI_FILE ini;
  if (!ini.Open(path)) return false;
  bool all = true;
  for (INIFILE_KEY_ABC* key : m_keys)
    if (!key->Read(ini)) all = false;
  return all;
}

// A refused key does not stop the others from being saved, and its entry in the file, if there is
// one, is left as it was.
bool INIFILE_KEY_HOLDER::Save(const char* path) {
  INI_FILE ini;
  if (!ini.Open(path)) return false;
  bool all = true;
  for (INIFILE_KEY_ABC* key : m_keys)
    if (!key->Write(ini)) all = false;
  // Testing IsModified first avoids rewriting a file in which nothing changed.
  if (ini.IsModified() && !ini.Save()) {
    ini.SetModified(false);  // already reported: no second attempt on destruction
    all = false;
  }
  return all;
}

}  // namespace VYN::KCORE
