/*
 * Keeps a linked list of build records and answers questions about it: how many there are, what
 * each holds, which distinct projects occur and when each was last built. A constructor cuts its
 * texts to fixed widths, packs the parsed date and time into two words, then puts the record at
 * the shared head pointer; the destructor takes it out again. Index and project queries walk from
 * that head on each call, so an index holds only until a record is added or removed. The list has
 * no lock, so callers must keep changes apart from reads.
 */
#include "KernelCore/Sources/Tools/CompilationInfo.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace VYN {

namespace {

// Head of the list: the record registered last. Constant-initialised, so
// records of any file may register during static initialisation.
COMPILATION_INFO* g_head = nullptr;

constexpr const char* kMonthCodes[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr const char* kMonthNames[12] = {"January", "February", "March",     "April",
                                         "May",     "June",     "July",      "August",
                                         "September", "October", "November", "December"};

// Copies a text into a fixed-width field: a text of the field's width or more
// keeps no terminator; the rest of the field is zero.
void CopyFixed(char* field, int32_t width, const char* text) {
  // Zeroing comes before the null test, so a null text gives an all-zero field that later reads as
  // "".
  std::memset(field, 0, static_cast<size_t>(width));
  if (text == nullptr) return;
  size_t length = strnlen(text, static_cast<size_t>(width));
  std::memcpy(field, text, length);
}

// The field may fill its width without a terminator, so the length search stops at width; text
// must have room for width + 1 bytes.
void TerminatedCopy(char* text, const char* field, int32_t width) {
  size_t length = strnlen(field, static_cast<size_t>(width));
  std::memcpy(text, field, length);
  text[length] = '\0';
}

// Cuts to size - 1 characters so the terminator always fits; source must not be null.
void CopyText(char* text, int32_t size, const char* source) {
  if (text == nullptr || size <= 0) return;
  size_t length = std::strlen(source);
  if (length >= static_cast<size_t>(size)) length = static_cast<size_t>(size) - 1;
  std::memcpy(text, source, length);
  text[length] = '\0';
}

}  // namespace

void MakeCompilationPath(const char* file, char* text, int32_t size) {
  if (text == nullptr || size <= 0) return;
  if (file == nullptr) file = "";
  // The part from the last "Sources" folder on, else the file name.
  const char* start = nullptr;
  // Each search resumes one character after the last match, so the last qualifying folder wins.
  // The name must be a whole path component: "MySources/" fails the test before it and "Sources2/"
  // the one after it. Reading c[7] stays within the text, since at worst it is the terminator.
  for (const char* c = file; (c = std::strstr(c, "Sources")) != nullptr; ++c) {
    bool folderStart = c == file || c[-1] == '/' || c[-1] == '\\';
    bool folderEnd = c[7] == '/' || c[7] == '\\';
    if (folderStart && folderEnd) start = c;
  }
  if (start == nullptr) {
    start = file;
    for (const char* c = file; *c != '\0'; ++c) {
      if (*c == '/' || *c == '\\') start = c + 1;
    }
  }
  // Without the extension of the file name.
  const char* end = start + std::strlen(start);
  // Scans backwards and stops at a separator, so a dot in a folder name such as "v1.2/Log" is not
  // taken for an extension.
  for (const char* c = end; c > start; --c) {
    if (c[-1] == '/' || c[-1] == '\\') break;
    if (c[-1] == '.') {
      end = c - 1;
      break;
    }
  }
  char path[COMPILATION_INFO::PATH_SIZE + 1];
  size_t length = 0;
  path[length++] = '.';
  path[length++] = '\\';
  // Stops at 256 characters, prefix included, and turns forward slashes into backslashes so
  // records look alike whatever the compiler's path style.
  for (const char* c = start; c < end && length < sizeof(path) - 1; ++c) {
    path[length++] = *c == '/' ? '\\' : *c;
  }
  path[length] = '\0';
  CopyText(text, size, path);
}

// The texts are cut first and the terminated copies made from the cut fields, so a 20-character
// project name is kept, and later compared, by its first 16 characters.
COMPILATION_INFO::COMPILATION_INFO(const char* system, const char* project, const char* sourcePath,
                                   const char* dateText, const char* timeText)
    : m_next(g_head), m_date(0), m_seconds(0) {
  CopyFixed(m_system, SYSTEM_SIZE, system);
  CopyFixed(m_project, PROJECT_SIZE, project);
  CopyFixed(m_path, PATH_SIZE, sourcePath);
  TerminatedCopy(m_systemText, m_system, SYSTEM_SIZE);
  TerminatedCopy(m_projectText, m_project, PROJECT_SIZE);
  TerminatedCopy(m_pathText, m_path, PATH_SIZE);

  // Date: month word, day, year.
  uint32_t month = 0, day = 0, year = 0;
  char word[16] = "";
  int day32 = 0, year32 = 0;
  // The width 15 leaves room for the terminator in word. Fields that fail to parse keep their
  // zeros, so a null date reads as day 0 of January 1900.
  int parsed = dateText != nullptr ? std::sscanf(dateText, "%15s %d %d", word, &day32, &year32) : 0;
  if (parsed >= 1) {
    for (uint32_t i = 0; i < 12; ++i) {
      if (strcasecmp(word, kMonthCodes[i]) == 0) month = i;
    }
  }
  if (parsed >= 2) day = static_cast<uint32_t>(day32);
  if (parsed >= 3) year = static_cast<uint32_t>(year32 - 1900);
  int hour = 0, minute = 0, second = 0;
  if (timeText != nullptr) std::sscanf(timeText, "%d:%d:%d", &hour, &minute, &second);
  // Day takes bits 0 to 4, month 5 to 8, year 9 to 16, hour 17 to 21 and minute 22 to 27. For 5
  // March 2024, 14:30, that is 5 + (2 << 5) + (124 << 9) + (14 << 17) + (30 << 22) = 127727685.
  // Seconds need six bits and only four remain, hence the second word.
  m_date = (day & 0x1F) | ((month & 0xF) << 5) | ((year & 0xFF) << 9) |
           ((static_cast<uint32_t>(hour) & 0x1F) << 17) | ((static_cast<uint32_t>(minute) & 0x3F) << 22);
  m_seconds = static_cast<uint32_t>(second) & 0x3F;
  g_head = this;
}

// Delegates with a null path, which links the record with an empty one, then fills both path
// fields from the converted file name.
COMPILATION_INFO::COMPILATION_INFO(FROM_FILE_TAG, const char* system, const char* project,
                                   const char* file, const char* dateText, const char* timeText)
    : COMPILATION_INFO(system, project, nullptr, dateText, timeText) {
  char path[PATH_SIZE + 1];
  MakeCompilationPath(file, path, sizeof(path));
  CopyFixed(m_path, PATH_SIZE, path);
  TerminatedCopy(m_pathText, m_path, PATH_SIZE);
}

COMPILATION_INFO::~COMPILATION_INFO() {
  // Walks the links rather than the records, so removing the head needs no special case.
  for (COMPILATION_INFO** link = &g_head; *link != nullptr; link = &(*link)->m_next) {
    if (*link == this) {
      *link = m_next;
      return;
    }
  }
}

int32_t COMPILATION_INFO::GetCount() {
  int32_t count = 0;
  for (const COMPILATION_INFO* record = g_head; record != nullptr; record = record->m_next) ++count;
  return count;
}

const COMPILATION_INFO* COMPILATION_INFO::GetAt(int32_t index) {
  if (index < 0) return nullptr;
  const COMPILATION_INFO* record = g_head;
  while (record != nullptr && index-- > 0) record = record->m_next;
  return record;
}

const char* COMPILATION_INFO::GetSystemAt(int32_t index) {
  const COMPILATION_INFO* record = GetAt(index);
  return record != nullptr ? record->GetSystem() : nullptr;
}

const char* COMPILATION_INFO::GetProjectAt(int32_t index) {
  const COMPILATION_INFO* record = GetAt(index);
  return record != nullptr ? record->GetProject() : nullptr;
}

const char* COMPILATION_INFO::GetPathAt(int32_t index) {
  const COMPILATION_INFO* record = GetAt(index);
  return record != nullptr ? record->GetPath() : nullptr;
}

void COMPILATION_INFO::FormatDate(char* text, int32_t size, int32_t yearSince1900, int32_t month,
                                  int32_t day, int32_t hour, int32_t minute, int32_t second) {
  if (text == nullptr || size <= 0) return;
  // The range test guards the table, since callers may pass any month directly.
  const char* monthName = month >= 0 && month < 12 ? kMonthNames[month] : "?";
  std::snprintf(text, static_cast<size_t>(size), "%02d %s %04d - %02d:%02d:%02d", day, monthName,
                yearSince1900 + 1900, hour, minute, second);
}

void COMPILATION_INFO::GetDateText(char* text, int32_t size) const {
  FormatDate(text, size, GetYear(), GetMonth(), GetDay(), GetHour(), GetMinute(), GetSecond());
}

void COMPILATION_INFO::GetDateTextAt(int32_t index, char* text, int32_t size) {
  const COMPILATION_INFO* record = GetAt(index);
  if (record == nullptr) {
    CopyText(text, size, "");
    return;
  }
  record->GetDateText(text, size);
}

// Compares from year down to second. The packed words can't be compared directly, because the day
// sits in the lowest bits and the hour above the year.
int32_t COMPILATION_INFO::Compare(const COMPILATION_INFO& a, const COMPILATION_INFO& b) {
  const int32_t left[6] = {a.GetYear(), a.GetMonth(), a.GetDay(), a.GetHour(), a.GetMinute(), a.GetSecond()};
  const int32_t right[6] = {b.GetYear(), b.GetMonth(), b.GetDay(), b.GetHour(), b.GetMinute(), b.GetSecond()};
  for (int i = 0; i < 6; ++i) {
    if (left[i] != right[i]) return left[i] > right[i] ? 1 : -1;
  }
  return 0;
}

namespace {
// True when an earlier record (from the head) than this one has its project.
bool ProjectSeenBefore(const COMPILATION_INFO* record) {
  // The record must be in the list, as reaching it is what ends the loop.
  for (const COMPILATION_INFO* other = g_head; other != record; other = other->GetNext()) {
    if (std::strcmp(other->GetProject(), record->GetProject()) == 0) return true;
  }
  return false;
}
}  // namespace

int32_t COMPILATION_INFO::GetProjectCount() {
  int32_t count = 0;
  for (const COMPILATION_INFO* record = g_head; record != nullptr; record = record->m_next) {
    if (!ProjectSeenBefore(record)) ++count;
  }
  return count;
}

const COMPILATION_INFO* COMPILATION_INFO::GetProjectRecord(int32_t n) {
  if (n < 0) return nullptr;
  for (const COMPILATION_INFO* record = g_head; record != nullptr; record = record->m_next) {
    // The countdown runs only for the first record of a project, so n counts projects, not
    // records.
    if (!ProjectSeenBefore(record) && n-- == 0) return record;
  }
  return nullptr;
}

const char* COMPILATION_INFO::GetProjectName(int32_t n) {
  const COMPILATION_INFO* record = GetProjectRecord(n);
  return record != nullptr ? record->GetProject() : nullptr;
}

const char* COMPILATION_INFO::GetProjectSystem(int32_t n) {
  const COMPILATION_INFO* first = GetProjectRecord(n);
  if (first == nullptr) return nullptr;
  // Starting at the project's first record is enough, since no earlier one carries its name.
  for (const COMPILATION_INFO* record = first; record != nullptr; record = record->m_next) {
    if (std::strcmp(record->GetProject(), first->GetProject()) == 0 &&
        std::strcmp(record->GetSystem(), first->GetSystem()) != 0) {
      return nullptr;
    }
  }
  return first->GetSystem();
}

void COMPILATION_INFO::GetProjectDateText(int32_t n, char* text, int32_t size) {
  const COMPILATION_INFO* first = GetProjectRecord(n);
  if (first == nullptr) {
    CopyText(text, size, "");
    return;
  }
  const COMPILATION_INFO* latest = first;
  for (const COMPILATION_INFO* record = first; record != nullptr; record = record->m_next) {
    // The strict comparison keeps the record nearest the head when dates are equal.
    if (std::strcmp(record->GetProject(), first->GetProject()) == 0 && Compare(*record, *latest) > 0) {
      latest = record;
    }
  }
  latest->GetDateText(text, size);
}

}  // namespace VYN

// Registers this file's own record in the list during static initialisation.
VYN_COMPILATION_INFO("KernelCore");
