#pragma once
// A text file of sections and key=value lines held in memory: typed lookups,
// typed updates, and the whole file written back when the object is
// destroyed after a change.
//
// Read format: lines split at LF, each trimmed of blanks, tabs, CR and LF;
// empty lines skipped. A
// line starting with '[' is a header: its first and last characters dropped,
// the rest trimmed is the section name (a header whose last character is not
// ']' keeps that character, with a warning); every header opens a new section,
// also when the name exists already. Any other line is an entry of the
// current section, split at its first '=' into a trimmed key and a trimmed
// value (which may hold further '='). There is no comment syntax. Settings
// are the user's text, so a bad line never stops anything: a line without
// '=', an empty key, an empty section name (and the entries under it), an
// entry before any header and a line longer than 65535 characters are each
// skipped with a warning that names the file, the line number and the line.
//
// Written format: for each section an empty line, "[name]", then "key=value"
// lines, every line ended by CR LF.
//
// Lookups ignore ASCII case and find the first match. Sections are searched
// from a cursor (the section last found or added, then the next, then the
// previous, then from the start), so reading section after section in file
// order is cheap, and among sections of the same name the one at the cursor
// wins.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::KCORE {

class IO_STREAM;

class INI_FILE {
 public:
  static constexpr int32_t LINE_BUFFER_SIZE = 65536;

  INI_FILE() = default;
  explicit INI_FILE(const char* path);
  INI_FILE(const INI_FILE&) = delete;
  INI_FILE& operator=(const INI_FILE&) = delete;
  // Saves when modified (with sections and a path), then clears.
  virtual ~INI_FILE();

  // Parses the stream's text into the object and marks it valid.
  virtual bool LoadFromStream(IO_STREAM& stream);
  // Loads path; a missing file whose path names a folder is created empty
  // (its folder too, one level). False when the file can't be read or made.
  virtual bool Open(const char* path);
  // Writes the whole content to the path when modified, replacing the file
  // in one step (a temporary beside it, flushed, renamed over it); false
  // when nothing was to be written or the file could not be written (a
  // warning; the file is untouched and modified stays).
  virtual bool Save();
  virtual bool WriteTo(IO_STREAM& stream);

  // ---- reading ----
  VYN_STRING GetString(const char* section, const char* key, const char* defaultText);
  // Leading decimal number of the value (0 when none); the default when the
  // key is missing.
  int32_t GetInt(const char* section, const char* key, int32_t defaultValue);
  float GetFloat(const char* section, const char* key, float defaultValue);
  // GetInt != 0: the value 1 is true, the value "true" is false.
  bool GetBool(const char* section, const char* key, bool defaultValue);
  bool HasKey(const char* section, const char* key);
  bool HasSection(const char* section);
  // out = the value, or defaultText when the section or key is missing;
  // returns its length.
  int32_t GetValue(const char* section, const char* key, const char* defaultText, VYN_STRING& out);

  // Access by indices; indices out of range answer 0 or the empty string.
  int32_t GetSectionCount() const { return static_cast<int32_t>(m_sections.size()); }
  const VYN_STRING& GetSectionName(int32_t section) const;
  int32_t GetEntryCount(int32_t section) const;
  const VYN_STRING& GetEntryKey(int32_t section, int32_t entry) const;
  const VYN_STRING& GetEntryValue(int32_t section, int32_t entry) const;
  void SetEntryValue(int32_t section, int32_t entry, const char* value);

  bool IsValid() const { return m_valid; }
  void SetValid(bool valid) { m_valid = valid; }
  bool IsModified() const { return m_modified; }
  void SetModified(bool modified) { m_modified = modified; }
  const VYN_STRING& GetPath() const { return m_path; }
  // False for an empty path; else the read-only attribute of the file (a
  // missing file answers true).
  bool IsReadOnly() const;

  // ---- writing (each answers 1) ----
  // Replaces the value of an existing key as given; a new key is added as a
  // file line would be (split at its first '=', both sides trimmed); a
  // missing section is appended.
  int32_t SetValue(const char* section, const char* key, const char* value);
  int32_t SetInt(const char* section, const char* key, int32_t value);    // "%ld"
  int32_t SetFloat(const char* section, const char* key, float value);    // "%g"
  int32_t SetBool(const char* section, const char* key, bool value);      // 1 or 0
  bool Commit() { return true; }
  // Empties the object and creates or truncates the file at the path.
  bool CreateFile();
  void Clear();
  void Reset();
  void ResetValid();
  // Copies the file over path + ".bak".
  bool MakeBackup();

  // ---- parsing pieces ----
  void Parse(IO_STREAM& stream);
  // The index of the section (cursor rule above), -1 when none.
  int32_t FindSection(const char* name);
  // Appends a section; it becomes current. -1 (a failure report: the caller
  // gave no name) for an empty name.
  int32_t AddSection(const char* name);
  // Files one "key=value" line into a section; the entry index, or -1 when
  // the line is rejected.
  int32_t AddEntry(int32_t section, const char* line);
  int32_t GetCurrentSection() const { return m_currentSection; }
  // The line of the file the key was read from; 0 when it was not read from
  // a file or is missing.
  int32_t GetLineOf(const char* section, const char* key);
  // The file's path, or "ini text" for text not read from a file: how
  // warnings name it.
  const char* GetSourceName() const;
  const VYN_STRING& GetCurrentSectionName() const { return m_currentName; }

 private:
  struct ENTRY {
    VYN_STRING key;
    VYN_STRING value;
    int32_t line = 0;  // in the file read; 0 for an entry set since
  };
  struct SECTION {
    VYN_STRING name;
    std::vector<ENTRY> entries;
  };

  bool LoadFile();
  // A line of the text refused while parsing: a warning naming the file, the
  // line number, the problem and the line.
  void WarnLine(int32_t number, const char* problem, const char* text) const;
  int32_t FindKey(int32_t section, const char* key) const;
  void MakeCurrent(int32_t section);
  bool IsSection(int32_t section) const { return section >= 0 && section < GetSectionCount(); }

  std::vector<SECTION> m_sections;
  VYN_STRING m_currentName;
  int32_t m_currentSection = -1;
  int32_t m_currentEntry = -1;
  VYN_STRING m_path;
  bool m_valid = false;
  bool m_modified = false;
};

}  // namespace VYN::KCORE
