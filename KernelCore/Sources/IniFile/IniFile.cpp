/*
 * Turns ini text into a list of sections with their entries, answers lookups from it and writes it
 * back as text. Open loads through LoadFile and Parse, which builds the list with AddSection and
 * AddEntry; the typed getters and setters convert to and from text around GetValue and SetValue.
 * They share a section cursor, which a successful lookup moves and from which the next FindSection
 * starts. Setters mark the object modified, and Save needs that mark, a path and at least one
 * section before it writes; the destructor calls it a last time.
 */
#include "KernelCore/Sources/IniFile/IniFile.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "KernelCore/Sources/File/FilesManagerAbc.h"
#include "KernelCore/Sources/File/HostFiles.h"
#include "KernelCore/Sources/File/PathMapping.h"
#include "KernelCore/Sources/Stream/FileTextStream.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

namespace {
// Engine message-box flags: OK button, error icon.
constexpr uint32_t BOX_OK = 1u << 1;
constexpr uint32_t INI_BOX_ICONERROR = 1u << 12;

// After a line that filled the buffer: true when its end follows at once
// (the end of the stream, or the delimiter, which is then consumed).
bool LineEndsHere(IO_STREAM& stream) {
  if (stream.IsEndOfStream()) return true;
  // Room for one character and the terminator. An empty result means the delimiter came next;
  // another character is used up here, which is acceptable because the caller then discards the
  // rest of that line.
  char next[2];
  const int32_t at = stream.GetPos();
  stream.ReadLineUntil(next, sizeof next, '\n');
  const int32_t read = stream.GetPos() - at;
  return read <= 0 || next[0] == 0;
}

VYN_STRING Trimmed(const char* text, int32_t length) {
  VYN_STRING out(text, length);
  out.TrimLeft();
  out.TrimRight();
  return out;
}
}  // namespace

INI_FILE::INI_FILE(const char* path) { Open(path); }

INI_FILE::~INI_FILE() {
  // Save has to come first, because Clear drops the sections and the modified mark it depends on.
  // An override of Save in a derived class is no longer reached from here.
  Save();
  Clear();
}

// ---------------------------------------------------------------- loading

bool INI_FILE::LoadFromStream(IO_STREAM& stream) {
  Parse(stream);
  m_valid = true;
  return true;
}

// Appends to what the object already holds and leaves m_modified alone, so loading by itself
// causes no write back. Filing starts at the current section, so text loaded into a filled object
// may begin with entries.
void INI_FILE::Parse(IO_STREAM& stream) {
  std::unique_ptr<char[]> line(new char[LINE_BUFFER_SIZE]);
  int32_t number = 0;
  // The section entries go to; -1 before the first header and after a
  // refused one.
  int32_t section = m_currentSection;
  bool underRefusedHeader = false;
  while (!stream.IsEndOfStream()) {
    const int32_t before = stream.GetPos();
    stream.ReadLineUntil(line.get(), LINE_BUFFER_SIZE, '\n');
    const int32_t consumed = stream.GetPos() - before;
    if (consumed <= 0) break;  // the stream delivers nothing more
    ++number;
    const int32_t stored = static_cast<int32_t>(std::strlen(line.get()));
    // A finished line consumes one character more than it stores, the delimiter. Equal counts with
    // a full buffer leave two cases: a line of exactly 65535 characters, accepted once
    // LineEndsHere has taken its LF, and a longer one.
    if (stored == consumed && stored == LINE_BUFFER_SIZE - 1 && !LineEndsHere(stream)) {
      // The buffer filled before the line ended: the whole line is refused,
      // never cut into pieces that would read as other lines.
      const std::string start(line.get(), 40);
      while (!stream.IsEndOfStream()) {
        const int32_t at = stream.GetPos();
        stream.ReadLineUntil(line.get(), LINE_BUFFER_SIZE, '\n');
        const int32_t read = stream.GetPos() - at;
        // A piece that consumed more than it stored included the delimiter, so the long line is
        // over and the next read starts on a fresh one.
        if (read <= 0 || read > static_cast<int32_t>(std::strlen(line.get()))) break;
      }
      WarnLine(number, "is longer than 65535 characters", (start + "...").c_str());
      continue;
    }
    VYN_STRING text = Trimmed(line.get(), stored);
    if (text.IsEmpty()) continue;
    if (text[0] == '[') {
      // A header that lost its ']' names the section written after its '['
      // (dropping its last character would read "[INI" as "IN").
      const bool closed = text.GetSize() >= 2 && text[text.GetSize() - 1] == ']';
      // Both forms give the same name: "[INI]" has 5 characters and keeps 5 - 2 = 3, "[INI" has 4
      // and keeps 4 - 1 = 3.
      VYN_STRING name = Trimmed(text.GetBuffer() + 1, text.GetSize() - (closed ? 2 : 1));
      if (!closed && !name.IsEmpty()) {
        LogWarning("%s, line %d has no ']' at the end of its section header; the section is read as \"%s\": \"%.200s\"",
                   GetSourceName(), number, name.GetBuffer(), text.GetBuffer());
      }
      if (name.IsEmpty()) {
        WarnLine(number, "has an empty section name", text.GetBuffer());
        // Without this the entries below would be filed under the previous section.
        section = -1;
        underRefusedHeader = true;
        continue;
      }
      section = AddSection(name.GetBuffer());
      underRefusedHeader = false;
      continue;
    }
    const char* equals = std::strchr(text.GetBuffer(), '=');
    if (equals == nullptr) {
      WarnLine(number, "has no '='", text.GetBuffer());
    } else if (equals == text.GetBuffer()) {
      WarnLine(number, "has an empty key", text.GetBuffer());
    } else if (section < 0) {
      WarnLine(number, underRefusedHeader ? "belongs to a refused section header" : "comes before any section",
               text.GetBuffer());
    } else {
      const int32_t entry = AddEntry(section, text.GetBuffer());
      if (entry >= 0) m_sections[section].entries[entry].line = number;
    }
  }
}

// Searches from the cursor but does not move it, so asking for a line number does not change which
// of several same-named sections later lookups use.
int32_t INI_FILE::GetLineOf(const char* section, const char* key) {
  const int32_t s = FindSection(section);
  if (s < 0) return 0;
  const int32_t k = FindKey(s, key);
  return k >= 0 ? m_sections[s].entries[k].line : 0;
}

const char* INI_FILE::GetSourceName() const { return m_path.IsEmpty() ? "ini text" : m_path.GetBuffer(); }

void INI_FILE::WarnLine(int32_t number, const char* problem, const char* text) const {
  LogWarning("%s, line %d %s; the line is skipped: \"%.200s\"", GetSourceName(), number, problem, text);
}

bool INI_FILE::LoadFile() {
  FILE_TEXT_STREAM stream(m_path.GetBuffer(), FILE_STREAM::MODE_READ);
  if (!stream.IsValid()) return false;
  Parse(stream);
  // Parse stops without saying why, so the stream is asked whether a failed transfer cut the text
  // short.
  return !stream.HasTransferFailed();
}

bool INI_FILE::Open(const char* path) {
  if (!path || !*path) return false;
  if (FILES_MANAGER_ABC::IsFileExist(path)) {
    m_path = path;
    m_valid = LoadFile();
    // A settings file that is there but cannot be read (no permission, too
    // large, not a regular file) leaves every setting at its default: said
    // where the user sees it, not only in the log.
    if (!m_valid) LogWarning("%s cannot be read; none of its settings are used", path);
    return m_valid;
  }
  const char* name = PathFileName(path);
  if (name == path) {
    m_valid = false;  // a missing file named without a folder is not created
    return false;
  }
  // Leaves out the separator: "cfg/a.ini" gives "cfg". For "/a.ini" the folder is empty and the
  // creation step is skipped.
  std::string folder(path, name - 1);
  if (!folder.empty() && !FILES_MANAGER_ABC::PathExists(folder.c_str())) {
    if (::mkdir(MapHostPath(folder.c_str()).c_str(), 0777) != 0) {
      char text[1024];
      std::snprintf(text, sizeof text, "Failed creating the directory '%s', can't create file.", path);
      EngineMessageBox(nullptr, text, "ERROR", BOX_OK | INI_BOX_ICONERROR);
      m_valid = false;
      return false;
    }
  }
  {
    // The inner block destroys the writing stream before LoadFile opens the same path for reading.
    FILE_TEXT_STREAM created(path, FILE_STREAM::MODE_WRITE);
    if (!created.IsValid()) {
      m_valid = false;
      return false;
    }
  }
  m_path = path;
  m_valid = LoadFile();
  return m_valid;
}

// ---------------------------------------------------------------- saving

bool INI_FILE::WriteTo(IO_STREAM& stream) {
  VYN_STRING line;
  for (const SECTION& section : m_sections) {
    stream.PutLine("");
    line = "[";
    line += section.name;
    line += "]";
    stream.PutLine(line.GetBuffer());
    for (const ENTRY& entry : section.entries) {
      line = entry.key;
      line += "=";
      line += entry.value;
      stream.PutLine(line.GetBuffer());
    }
  }
  return true;
}

bool INI_FILE::Save() {
  if (m_sections.empty() || !m_modified || m_path.IsEmpty()) return false;
  if (HostIsReadOnly(m_path.GetBuffer())) {
    LogWarning("INI_FILE::Save : \"%s\" is read-only; the changes stay in memory", m_path.GetBuffer());
    return false;
  }
  MEM_STREAM text;
  WriteTo(text);
  if (!HostReplaceFile(m_path.GetBuffer(), text.GetBuffer(), static_cast<size_t>(text.GetSize()))) {
    LogWarning("INI_FILE::Save : can't write \"%s\" : %s; the changes stay in memory", m_path.GetBuffer(),
               HostErrorText());
    return false;
  }
  // Cleared after the replacement succeeded: a failed save keeps the mark, so it can be tried
  // again, and the destructor makes one more attempt.
  m_modified = false;
  return true;
}

bool INI_FILE::CreateFile() {
  if (m_path.IsEmpty()) return false;
  Clear();
  m_modified = false;
  FILE_TEXT_STREAM stream(m_path.GetBuffer(), FILE_STREAM::MODE_WRITE);
  m_valid = stream.IsValid();
  return m_valid;
}

bool INI_FILE::MakeBackup() {
  if (m_path.IsEmpty()) return false;
  VYN_STRING backup(m_path);
  backup += ".bak";
  // A read-only backup from an earlier call is made writable first, so that it can be overwritten.
  // What gets copied is the file on disk, without changes still in memory.
  if (HostExists(backup.GetBuffer())) HostSetWritable(backup.GetBuffer());
  return FILES_MANAGER_ABC::CopyFile(m_path.GetBuffer(), backup.GetBuffer(), false);
}

void INI_FILE::Clear() {
  m_sections.clear();
  m_currentSection = -1;
  m_currentEntry = -1;
  m_currentName.Clear();
  m_modified = false;
}

void INI_FILE::Reset() {
  m_path.Clear();
  m_valid = false;
  m_modified = false;
  Clear();
}

void INI_FILE::ResetValid() {
  Reset();
  m_valid = true;
}

bool INI_FILE::IsReadOnly() const {
  if (m_path.IsEmpty()) return false;
  return FILES_MANAGER_ABC::IsReadOnlyAttribute(m_path.GetBuffer());
}

// ---------------------------------------------------------------- structure

int32_t INI_FILE::AddSection(const char* name) {
  if (!name || !*name) {
    ReportFailure("INI_FILE::AddSection : a section needs a name");
    return -1;
  }
  SECTION section;
  section.name = name;
  m_sections.push_back(std::move(section));
  MakeCurrent(GetSectionCount() - 1);
  m_currentEntry = -1;
  return m_currentSection;
}

int32_t INI_FILE::AddEntry(int32_t section, const char* line) {
  const char* equals = line ? std::strchr(line, '=') : nullptr;
  if (!equals) {
    LogWarning("INI_FILE::AddEntry : \"%.200s\" has no '='; it is skipped", line ? line : "");
    return -1;
  }
  // The first '=' decides: "size = 4=5" has it at index 5, which gives the key "size" and the
  // value "4=5".
  VYN_STRING key = Trimmed(line, static_cast<int32_t>(equals - line));
  if (key.IsEmpty() || !IsSection(section)) {
    ReportFailure("INI_FILE::AddEntry : \"%.200s\" %s", line,
                  key.IsEmpty() ? "has an empty key" : "names no section");
    return -1;
  }
  ENTRY entry;
  entry.key = std::move(key);
  entry.value = Trimmed(equals + 1, static_cast<int32_t>(std::strlen(equals + 1)));
  std::vector<ENTRY>& entries = m_sections[section].entries;
  // Duplicate keys are kept side by side. FindKey answers the first, so later ones are written
  // back but not found by name.
  entries.push_back(std::move(entry));
  m_currentEntry = static_cast<int32_t>(entries.size()) - 1;
  return m_currentEntry;
}

void INI_FILE::MakeCurrent(int32_t section) {
  m_currentSection = section;
  m_currentName = m_sections[section].name;
}

int32_t INI_FILE::FindSection(const char* name) {
  if (!name) return -1;
  // IsSection lets the neighbour probes run past either end: with the cursor at -1 they are -1, 0
  // and -2, and just 0 can match.
  auto matches = [&](int32_t i) { return IsSection(i) && m_sections[i].name.EqualsNoCaseText(name); };
  if (matches(m_currentSection)) return m_currentSection;
  if (matches(m_currentSection + 1)) return m_currentSection + 1;
  if (matches(m_currentSection - 1)) return m_currentSection - 1;
  for (int32_t i = 0; i < GetSectionCount(); ++i)
    if (matches(i)) return i;
  return -1;
}

int32_t INI_FILE::FindKey(int32_t section, const char* key) const {
  if (!IsSection(section) || !key) return -1;
  const std::vector<ENTRY>& entries = m_sections[section].entries;
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].key.EqualsNoCaseText(key)) return static_cast<int32_t>(i);
  return -1;
}

// ---------------------------------------------------------------- lookups

int32_t INI_FILE::GetValue(const char* section, const char* key, const char* defaultText, VYN_STRING& out) {
  int32_t s = FindSection(section);
  int32_t e = -1;
  if (s >= 0) {
    // The cursor moves even when the key turns out to be missing. Just this one section is
    // searched: with two sections of the same name, a key held by the other yields the default.
    MakeCurrent(s);
    e = FindKey(s, key);
  }
  if (e >= 0) out = m_sections[s].entries[e].value;
  else out = defaultText;
  return out.GetSize();
}

VYN_STRING INI_FILE::GetString(const char* section, const char* key, const char* defaultText) {
  VYN_STRING out;
  GetValue(section, key, defaultText, out);
  return out;
}

int32_t INI_FILE::GetInt(const char* section, const char* key, int32_t defaultValue) {
  VYN_STRING defaultText;
  defaultText.FromInt(defaultValue);
  VYN_STRING value;
  GetValue(section, key, defaultText.GetBuffer(), value);
  return value.ToInt();
}

float INI_FILE::GetFloat(const char* section, const char* key, float defaultValue) {
  // A missing key answers its default as its "%g" text reads back.
  VYN_STRING fallback;
  // "%g" keeps six significant digits, so a default of 0.1234567 answers 0.123457, as if SetFloat
  // had written it and it had been read back.
  fallback.FromFloat(defaultValue);
  if (!HasKey(section, key)) return fallback.ToFloat();
  // HasKey left the cursor on the section it found, so this lookup starts there and reaches the
  // same entry.
  return GetString(section, key, "").ToFloat();
}

bool INI_FILE::GetBool(const char* section, const char* key, bool defaultValue) {
  return GetInt(section, key, defaultValue ? 1 : 0) != 0;
}

bool INI_FILE::HasKey(const char* section, const char* key) {
  int32_t s = FindSection(section);
  if (s < 0) return false;
  MakeCurrent(s);
  return FindKey(s, key) >= 0;
}

bool INI_FILE::HasSection(const char* section) {
  int32_t s = FindSection(section);
  if (s < 0) return false;
  MakeCurrent(s);
  return true;
}

const VYN_STRING& INI_FILE::GetSectionName(int32_t section) const {
  // The reference points into the section list, so adding a section or clearing the object can
  // invalidate it.
  return IsSection(section) ? m_sections[section].name : VYN_STRING::EMPTY_STRING;
}

int32_t INI_FILE::GetEntryCount(int32_t section) const {
  return IsSection(section) ? static_cast<int32_t>(m_sections[section].entries.size()) : 0;
}

const VYN_STRING& INI_FILE::GetEntryKey(int32_t section, int32_t entry) const {
  // GetEntryCount answers 0 for a bad section, so this one test covers both indices.
  if (entry < 0 || entry >= GetEntryCount(section)) return VYN_STRING::EMPTY_STRING;
  return m_sections[section].entries[entry].key;
}

const VYN_STRING& INI_FILE::GetEntryValue(int32_t section, int32_t entry) const {
  if (entry < 0 || entry >= GetEntryCount(section)) return VYN_STRING::EMPTY_STRING;
  return m_sections[section].entries[entry].value;
}

void INI_FILE::SetEntryValue(int32_t section, int32_t entry, const char* value) {
  if (entry < 0 || entry >= GetEntryCount(section)) return;
  // Does not set m_modified: for Save to write the new value, SetModified(true) or one of the
  // setters has to mark the object.
  m_sections[section].entries[entry].value = value;
}

// ---------------------------------------------------------------- updates

int32_t INI_FILE::SetValue(const char* section, const char* key, const char* value) {
  // Set before anything is looked up, so storing the value already present also leads to a write.
  m_modified = true;
  int32_t s = FindSection(section);
  if (s < 0) {
    s = AddSection(section);
    if (s < 0) return 1;
  } else {
    MakeCurrent(s);
    int32_t e = FindKey(s, key);
    if (e >= 0) {
      m_sections[s].entries[e].value = value;
      return 1;
    }
  }
  VYN_STRING line(key);
  line += "=";
  line += value;
  // AddEntry trims, so a new value " 5 " is stored as "5", while the replacement above keeps the
  // blanks.
  AddEntry(s, line.GetBuffer());
  return 1;
}

int32_t INI_FILE::SetInt(const char* section, const char* key, int32_t value) {
  VYN_STRING text;
  text.FromInt(value);
  return SetValue(section, key, text.GetBuffer());
}

int32_t INI_FILE::SetFloat(const char* section, const char* key, float value) {
  VYN_STRING text;
  // Six significant digits survive: 1234567 is stored as 1.23457e+06.
  text.FromFloat(value);
  return SetValue(section, key, text.GetBuffer());
}

int32_t INI_FILE::SetBool(const char* section, const char* key, bool value) {
  return SetInt(section, key, value ? 1 : 0);
}

}  // namespace VYN::KCORE
