#pragma once
// Compilation-info records: every source file of the engine registers one at
// start-up, naming its solution, project and path with the date and time it
// was compiled, so that a build can tell which projects it holds and when each
// was last built. The records form a list whose head is the record registered
// last.
//
// A source file registers with one line at file scope:
//   VYN_COMPILATION_INFO("KernelCore");

#include <cstdint>

namespace VYN {

class COMPILATION_INFO {
 public:
  static constexpr int32_t SYSTEM_SIZE = 4;
  static constexpr int32_t PROJECT_SIZE = 16;
  static constexpr int32_t PATH_SIZE = 256;

  // Tag of the constructor that takes the compiler's file name (__FILE__) and
  // keeps it as MakeCompilationPath writes it.
  struct FROM_FILE_TAG {};
  static constexpr FROM_FILE_TAG FromFile{};

  // dateText: "Mmm d yyyy" (month name, day, year); timeText: "h:m:s".
  // Texts are copied with their fixed widths: a text of exactly the field's
  // width keeps no terminator. The record is linked in front of the list.
  COMPILATION_INFO(const char* system, const char* project, const char* sourcePath,
                   const char* dateText, const char* timeText);
  COMPILATION_INFO(FROM_FILE_TAG, const char* system, const char* project, const char* file,
                   const char* dateText, const char* timeText);
  // Unlinks the record (records normally live to the end of the process).
  ~COMPILATION_INFO();
  COMPILATION_INFO(const COMPILATION_INFO&) = delete;
  COMPILATION_INFO& operator=(const COMPILATION_INFO&) = delete;

  // ---- the list ----
  static int32_t GetCount();
  // Record i from the head, null beyond the end.
  static const COMPILATION_INFO* GetAt(int32_t index);
  static const char* GetSystemAt(int32_t index);
  static const char* GetProjectAt(int32_t index);
  static const char* GetPathAt(int32_t index);
  // "%d %B %Y - %H:%M:%S"; "" when the index lies outside the list.
  static void GetDateTextAt(int32_t index, char* text, int32_t size);
  // 1 when a was built later than b, -1 when earlier, 0 at the same second.
  static int32_t Compare(const COMPILATION_INFO& a, const COMPILATION_INFO& b);
  static void FormatDate(char* text, int32_t size, int32_t yearSince1900, int32_t month, int32_t day,
                         int32_t hour, int32_t minute, int32_t second);

  // ---- projects (distinct names, in the order met from the head) ----
  static int32_t GetProjectCount();
  static const COMPILATION_INFO* GetProjectRecord(int32_t n);
  static const char* GetProjectName(int32_t n);
  // The system code when all records of the project carry the same one, else
  // null.
  static const char* GetProjectSystem(int32_t n);
  // Date of the project's most recently built record.
  static void GetProjectDateText(int32_t n, char* text, int32_t size);

  // ---- fields ----
  const COMPILATION_INFO* GetNext() const { return m_next; }
  // The texts, terminated (a full-width field is read up to its width).
  const char* GetSystem() const { return m_systemText; }
  const char* GetProject() const { return m_projectText; }
  const char* GetPath() const { return m_pathText; }
  int32_t GetYear() const { return static_cast<int32_t>((m_date >> 9) & 0xFF); }  // year - 1900
  int32_t GetMonth() const { return static_cast<int32_t>((m_date >> 5) & 0xF); }  // 0 to 11
  int32_t GetDay() const { return static_cast<int32_t>(m_date & 0x1F); }
  int32_t GetHour() const { return static_cast<int32_t>((m_date >> 17) & 0x1F); }
  int32_t GetMinute() const { return static_cast<int32_t>((m_date >> 22) & 0x3F); }
  int32_t GetSecond() const { return static_cast<int32_t>(m_seconds & 0x3F); }
  uint32_t GetPackedDate() const { return m_date; }
  void GetDateText(char* text, int32_t size) const;

 private:
  COMPILATION_INFO* m_next;
  char m_system[SYSTEM_SIZE];
  char m_project[PROJECT_SIZE];
  char m_path[PATH_SIZE];
  uint32_t m_date;
  uint32_t m_seconds;
  // Terminated copies of the fixed-width fields, for readers.
  char m_systemText[SYSTEM_SIZE + 1];
  char m_projectText[PROJECT_SIZE + 1];
  char m_pathText[PATH_SIZE + 1];
};

// The path of a source file relative to its project, written the way the
// records keep it: "<dir>/KernelCore/Sources/Tools/Log.cpp" gives
// ".\Sources\Tools\Log" (the part from "Sources" on, without extension; the
// file name alone when there is no "Sources" folder).
void MakeCompilationPath(const char* file, char* text, int32_t size);

// Date and time of the build, in the compiler's "Mmm dd yyyy" and "hh:mm:ss"
// forms. One file stamps them, so that the records of every other file stay
// identical from build to build and their objects can be reused by a
// compiler cache.
extern const char g_buildDateText[];
extern const char g_buildTimeText[];

}  // namespace VYN

// The solution code of the engine's records.
#define VYN_COMPILATION_SYSTEM "ARN"

#define VYN_COMPILATION_INFO_NAME2(a, b) a##b
#define VYN_COMPILATION_INFO_NAME(a, b) VYN_COMPILATION_INFO_NAME2(a, b)
// The record's name is unique in its translation unit, which may join several
// source files (unity build).
#define VYN_COMPILATION_INFO(project)                                                       \
  namespace {                                                                              \
  [[maybe_unused]] const ::VYN::COMPILATION_INFO VYN_COMPILATION_INFO_NAME(                 \
      vyn_compilation_info_record, __COUNTER__)(                                           \
      ::VYN::COMPILATION_INFO::FromFile, VYN_COMPILATION_SYSTEM, project, __FILE__,          \
      ::VYN::g_buildDateText, ::VYN::g_buildTimeText);                                     \
  }                                                                                        \
  static_assert(true, "")
