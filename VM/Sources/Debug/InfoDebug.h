#pragma once
// Script debug information: the record of one method (its source file, the
// byte-code offsets that begin source lines, its variables), the class table
// of script attributes, and the two file kinds that carry them: "Boot.dbi"
// (the class table) and "CLSS%04d.dbi" (one class's methods).
//
// Images are read through bounds-checked cursors: a name or type name over
// 255 bytes, a count that the bytes left cannot hold, a wrong marker, tag,
// version or method count refuses the whole file (a warning naming the file;
// nothing of it is kept). A wrong final tag keeps what was read. Writers refuse
// names over 255 bytes, so that every file they write reads back.
//
// Byte-code blocks keep no debug records in this program, so the searches over
// the loaded blocks find nothing; the same searches run over records given to
// them. Records handed to blocks come from one pool (Create, Destroy); a
// record that no block keeps goes back to it at once.
//
// The process keeps one class table (the attributes of every script class,
// filled from "Boot.dbi" or by the editing functions) and the GUID of the last
// file read. Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VYN {
class MEM_POOL_HEADER;
}

namespace VYN::VM {

struct LINE_ENTRY {
  int32_t offset = 0;  // from the start of the block's byte code
  int32_t line = 0;
  bool operator==(const LINE_ENTRY&) const = default;
};

struct TYPE_INFO {
  std::string name;
  int32_t wordA = 0;
  int32_t wordB = 0;
  std::vector<int32_t> dimensions;
  bool operator==(const TYPE_INFO&) const = default;
};

struct VARIABLE_INFO {
  int32_t word0 = 0;
  int32_t word1 = 0;
  int32_t word2 = 0;
  std::string name;
  TYPE_INFO type;
  uint8_t flag = 0;
  bool operator==(const VARIABLE_INFO&) const = default;
};

struct ATTRIBUTE_INFO {
  int32_t word0 = 0;
  int32_t word1 = 0;
  std::string name;
  TYPE_INFO type;
  uint8_t flag = 0;
  bool operator==(const ATTRIBUTE_INFO&) const = default;
};

struct CLASS_DEBUG_INFO {
  std::string name;
  std::vector<ATTRIBUTE_INFO> attributes;
  bool operator==(const CLASS_DEBUG_INFO&) const = default;
};

using DEBUG_GUID = std::array<uint8_t, 16>;

class INFO_DEBUG {
 public:
  static constexpr int32_t MAX_NAME_LENGTH = 255;
  static constexpr uint32_t MAGIC_WORD = 0x31415926;

  std::string sourceName;
  std::vector<LINE_ENTRY> lines;
  std::vector<VARIABLE_INFO> variables;
  bool operator==(const INFO_DEBUG&) const = default;

  // A block's code start and its record, for the searches.
  struct CODE_BLOCK {
    const uint8_t* codeStart = nullptr;
    const INFO_DEBUG* record = nullptr;
  };

  // The index of the entry covering `offset`; -1 before the first entry or
  // without a record.
  static int32_t FindLineIndex(const INFO_DEBUG* record, int32_t offset);
  // True when an entry begins exactly at `offset`.
  static bool IsLineStart(const INFO_DEBUG* record, int32_t offset);
  // The address of `*line` of source `name` over the blocks in order; when no
  // entry has that line, the smallest line after it (and `*line` becomes it);
  // null, line unchanged, when there is none.
  static const uint8_t* FindCodeAddress(const std::vector<CODE_BLOCK>& blocks, const char* name, int32_t* line);
  // Over the loaded byte-code blocks: they keep no records, so always null.
  static const uint8_t* FindCodeAddress(const char* name, int32_t* line);

  // ---- files ----
  // One record per method of the class in table order (null: none). Empty
  // when a name is over 255 bytes.
  static std::vector<uint8_t> WriteClassImage(const DEBUG_GUID& guid, const std::vector<const INFO_DEBUG*>& methods);
  // Replaces `methods` with one record per method; false (and `methods`
  // empty) when the image is refused. `source` names it in warnings.
  static bool ReadClassImage(const uint8_t* data, size_t size, int32_t methodCount, std::vector<INFO_DEBUG>* methods,
                             DEBUG_GUID* guid, const char* source = "");
  static std::vector<uint8_t> WriteBootImage(const DEBUG_GUID& guid, const std::vector<CLASS_DEBUG_INFO>& classes);
  static bool ReadBootImage(const uint8_t* data, size_t size, std::vector<CLASS_DEBUG_INFO>* classes, DEBUG_GUID* guid,
                            const char* source = "");

  // The byte-code folder's "\Boot.dbi" and "\CLSS%04d.dbi".
  static std::string GetBootPath();
  static std::string GetClassPath(int32_t classIndex);
  // Whole files through the file layer. Reading a missing class file answers
  // false without a warning.
  static bool WriteClassFile(const char* path, const DEBUG_GUID& guid, const std::vector<const INFO_DEBUG*>& methods);
  static bool ReadClassFile(const char* path, int32_t methodCount, std::vector<INFO_DEBUG>* methods, DEBUG_GUID* guid);
  static bool WriteBootFile(const char* path, const DEBUG_GUID& guid, const std::vector<CLASS_DEBUG_INFO>& classes);
  static bool ReadBootFile(const char* path, std::vector<CLASS_DEBUG_INFO>* classes, DEBUG_GUID* guid);

  // ---- pooled records ----
  // The pool of records, made on first use (128 elements, growing by 128).
  static MEM_POOL_HEADER* GetPool();
  // An empty record from the pool; Destroy frees its arrays and name and
  // gives the element back (null: nothing).
  static INFO_DEBUG* Create();
  static void Destroy(INFO_DEBUG* record);

  // ---- the loaded program ----
  // Reads the class file of a loaded class (its method count must match)
  // and hands each method's record to the method's block, then lets the
  // break points resolve again. False when the class is not loaded, the
  // file is missing (silently) or refused.
  static bool ReadClassFile(int32_t classIndex);
  // Clears the class table and reads "Boot.dbi" into it.
  static bool ReadBootFile();
  // The class file of a loaded class from its blocks' records (empty
  // chunks, blocks keeping none), and the boot file from the class table.
  static bool WriteClassFile(const DEBUG_GUID& guid, int32_t classIndex);
  static bool WriteBootFile(const DEBUG_GUID& guid);
  // The GUID of the last debug file read (zero before any).
  static const DEBUG_GUID& GetDebugGuid();

  // ---- the class table ----
  static void ClearClasses();
  static int32_t GetClassCount();
  // Null for an index outside the table.
  static const CLASS_DEBUG_INFO* GetClass(int32_t index);
  // The index of the class of that name (exact), -1 when none.
  static int32_t FindClass(const char* name);
  static int32_t FindOrAddClass(const char* name);
  // Appends an attribute to the named class, adding the class when missing;
  // answers the class index.
  static int32_t AddAttribute(const char* attributeName, const TYPE_INFO& type, const char* className, int32_t word0,
                              int32_t word1, uint8_t flag);
  // The index of the attribute of that name in the class, -1 when none (or
  // for a class index outside the table).
  static int32_t FindAttribute(int32_t classIndex, const char* name);
};

}  // namespace VYN::VM
