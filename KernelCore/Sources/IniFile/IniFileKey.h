#pragma once
// Declared settings: keys with a section, a name, a type and a default, read
// from and written to an ini file as a set. The application's settings
// derive from INIFILE_KEY_HOLDER and declare their keys in their constructor.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::KCORE {

class INI_FILE;

class INIFILE_KEY_ABC {
 public:
  enum TYPE : int32_t { TYPE_BOOL = 0, TYPE_INT = 1, TYPE_STRING = 2 };

  INIFILE_KEY_ABC() = default;
  INIFILE_KEY_ABC(const INIFILE_KEY_ABC&) = delete;
  INIFILE_KEY_ABC& operator=(const INIFILE_KEY_ABC&) = delete;
  virtual ~INIFILE_KEY_ABC();

  virtual void SetSection(const VYN_STRING& section) { m_section = section; }
  virtual const VYN_STRING& GetSection() const { return m_section; }
  virtual void SetName(const VYN_STRING& name) { m_name = name; }
  virtual const VYN_STRING& GetName() const { return m_name; }
  virtual int32_t GetType() const = 0;
  // bool "true"/"false", int "%d", string the value.
  virtual void GetValueText(VYN_STRING& out) const = 0;
  // Section and name set, and a value worth writing.
  virtual bool IsValid() const;
  // Reads the value when the file has the key; false (value kept) otherwise.
  virtual bool Read(INI_FILE& ini);
  // Writes the value when IsValid; false otherwise.
  virtual bool Write(INI_FILE& ini);
  virtual bool HasValue() const = 0;
  virtual bool ReadValue(INI_FILE& ini) = 0;
  virtual bool WriteValue(INI_FILE& ini) = 0;

 protected:
  VYN_STRING m_section;
  VYN_STRING m_name;
};

class INIFILE_KEY_BOOL : public INIFILE_KEY_ABC {
 public:
  int32_t GetType() const override { return TYPE_BOOL; }
  void GetValueText(VYN_STRING& out) const override;
  bool HasValue() const override { return true; }
  bool ReadValue(INI_FILE& ini) override;
  bool WriteValue(INI_FILE& ini) override;
  void SetValue(bool value) { m_value = value; }
  bool GetValue() const { return m_value; }

 private:
  bool m_value = false;
};

class INIFILE_KEY_INT : public INIFILE_KEY_ABC {
 public:
  int32_t GetType() const override { return TYPE_INT; }
  void GetValueText(VYN_STRING& out) const override;
  // Negative values are not written.
  bool HasValue() const override { return m_value >= 0; }
  bool ReadValue(INI_FILE& ini) override;
  bool WriteValue(INI_FILE& ini) override;
  void SetValue(int32_t value) { m_value = value; }
  int32_t GetValue() const { return m_value; }

 private:
  int32_t m_value = -1;
};

class INIFILE_KEY_STRING : public INIFILE_KEY_ABC {
 public:
  int32_t GetType() const override { return TYPE_STRING; }
  void GetValueText(VYN_STRING& out) const override { out = m_value; }
  // Empty values are not written.
  bool HasValue() const override { return !m_value.IsEmpty(); }
  bool ReadValue(INI_FILE& ini) override;
  bool WriteValue(INI_FILE& ini) override;
  void SetValue(const VYN_STRING& value) { m_value = value; }
  const VYN_STRING& GetValue() const { return m_value; }

 private:
  VYN_STRING m_value;
};

class INIFILE_KEY_HOLDER {
 public:
  INIFILE_KEY_HOLDER() = default;
  INIFILE_KEY_HOLDER(const INIFILE_KEY_HOLDER& other);
  INIFILE_KEY_HOLDER& operator=(const INIFILE_KEY_HOLDER& other);
  virtual ~INIFILE_KEY_HOLDER();

  // Declares a key (no duplicate check) with its default.
  void AddBoolKey(const char* section, const char* name, bool value);
  void AddIntKey(const char* section, const char* name, int32_t value);
  void AddStringKey(const char* section, const char* name, const VYN_STRING& value);

  // The first key with this section and name (case-sensitive), or null.
  INIFILE_KEY_ABC* FindKey(const char* section, const char* name) const;
  bool HasKey(const char* section, const char* name) const { return FindKey(section, name) != nullptr; }
  bool IsBoolKey(const char* section, const char* name) const;
  bool IsIntKey(const char* section, const char* name) const;
  bool IsStringKey(const char* section, const char* name) const;

  // out = the value when the key exists with that type; false otherwise.
  bool GetBool(const char* section, const char* name, bool& out) const;
  bool GetInt(const char* section, const char* name, int32_t& out) const;
  bool GetString(const char* section, const char* name, VYN_STRING& out) const;
  // Changes the value when the key exists with that type.
  void SetBool(const char* section, const char* name, bool value);
  void SetInt(const char* section, const char* name, int32_t value);
  void SetString(const char* section, const char* name, const VYN_STRING& value);

  int32_t GetKeyCount() const { return static_cast<int32_t>(m_keys.size()); }
  INIFILE_KEY_ABC* GetKey(int32_t i) const;
  // Name / value text of the i-th key; empty out of range.
  const VYN_STRING& GetKeyName(int32_t i) const;
  VYN_STRING GetKeyValueText(int32_t i) const;

  // Reads every key from the file (a missing file with a folder part is
  // created empty); true only when every key was present.
  bool Load(const char* path);
  // Writes every key into the file, keeping what else it holds; false when
  // a key has no value to write or the file can't be written.
  bool Save(const char* path);
  void Clear();

 private:
  INIFILE_KEY_ABC* FindTyped(const char* section, const char* name, int32_t type) const;

  std::vector<INIFILE_KEY_ABC*> m_keys;
};

}  // namespace VYN::KCORE
