#pragma once
// Assembles script programs for tests, fuzz seeds and benchmarks: from a
// readable description of classes, methods and instructions to the real
// boot, class, map and packed byte-code files. The classes are built in the
// class store's tool table with blocks of the block registry and written by
// the store's own writers (boot and class sections, map); only the packed
// file's framing is laid out here.
//
// Description, one item per line, '#' starts a comment:
//   boot <class index> [stack <bytes>] [word <header value>]
//   class <index> <name>        then, indented or not, until the next class:
//     guid <text>  parent <index>  instance <bytes>  offset <bytes>
//     statics <bytes>           static data size
//     ctor | dtor | block       starts a static constructor, destructor, or
//                               the class block
//     method <number> [entry] [exit] [permanent] [args <bytes>]
//                               starts an inline method
//     method <number> shared <class>.<method> [entry] [exit] [args <bytes>]
//                               reuses another class's method block
//     event <key> <method number>   engine class id: engine <id>
//   group <id> [resident] <class index>...   a byte-code group (packed file;
//                               without any, one group per class)
// Code lines belong to the block started last:
//   <group>.<index> [operand]...     an instruction: group and index bytes,
//                                    two zero bytes, then the operands
//   <label>:                         a label at the current offset
// Operands: i8 <v>, i16 <v>, i32 <v>, f32 <v>, hex <bytes>, str <text>
// (int32 length + characters), rel <label> (int32 distance from the start
// of the instruction to the label), at <label> (int32 offset of the label
// in the block).
//
// Classes without a guid get one made from their index. Main thread only;
// the tool table and the registry are empty again after each call.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace VYN::TEST {

class BYTE_CODE_ASSEMBLER {
 public:
  struct OUTPUT {
    std::vector<uint8_t> boot;
    std::map<int32_t, std::vector<uint8_t>> classes;  // by class index
    std::vector<uint8_t> map;
    std::vector<uint8_t> packed;
  };

  // False, with GetError, when the description does not parse.
  bool Parse(const std::string& description);
  const std::string& GetError() const { return m_error; }

  // Every file in memory.
  bool Assemble(OUTPUT& out);
  // BOOT.BTC, the CLSS%04d.BTC files, Bytecode.map and Bytecode_map.txt
  // into folder (created when missing).
  bool WriteFiles(const std::string& folder);
  // BYTECODE.BTC (and the map files) into folder.
  bool WritePacked(const std::string& folder);

  // The code of one block from instruction lines (no classes needed).
  static bool AssembleCode(const std::string& lines, std::vector<uint8_t>& code, std::string* error = nullptr);
  // The GUID text of the classes made without one.
  static std::string DefaultGuid(int32_t classIndex);

  // ---- the parsed description ----
  struct METHOD {
    int32_t number = -1;
    bool entry = false;
    bool exit = false;
    bool permanent = false;
    int32_t arguments = 0;
    int32_t sharedClass = -1;
    int32_t sharedMethod = -1;
    std::vector<uint8_t> code;
  };
  struct CLASS {
    int32_t index = -1;
    std::string name;
    std::string guid;
    int32_t parent = -1;
    int32_t instance = 0;
    int32_t offset = -1;
    int32_t statics = 0;
    std::vector<std::vector<uint8_t>> constructors;
    std::vector<std::vector<uint8_t>> destructors;
    bool hasBlock = false;
    std::vector<uint8_t> block;
    std::vector<METHOD> methods;
    std::vector<std::pair<int32_t, int32_t>> events;  // key, method number
    int32_t engineClass = -1;
  };
  struct GROUP {
    int32_t id = -1;
    bool resident = false;
    std::vector<int32_t> classes;
  };
  std::vector<CLASS> m_classes;
  std::vector<GROUP> m_groups;
  int32_t m_bootClass = 0;
  int32_t m_stackSize = 16384;
  int32_t m_headerWord = 0;

 private:
  bool Fail(int32_t line, const std::string& why);
  std::vector<uint8_t> Packed(const OUTPUT& out) const;

  std::string m_error;
};

// Frees every store of the script machine, in shutdown order (packed file,
// unload queue, class and tool tables, hash, map, static and byte-code
// allocators, statics pool, block registry); tests and fuzz targets call it
// between cases.
void FreeScriptMachineStores();

// Code lines that push a text value for an engine call (12 bytes: buffer,
// length, capacity), its characters held in the code itself (59.36).
std::string TextValueCode(const std::string& text);
// The same, with a terminator after the characters and a capacity one
// more than the length: a whole string, as the save instructions take
// their section names.
std::string TerminatedTextValueCode(const std::string& text);

// A boot program of one class (index 0, 8 bytes of static data, the class
// name given): its static constructor stores 1 in word 0, its boot thread
// stores word 0 x 10 + 2 in word 1 (12 when the constructor ran first) and
// sleeps for 1,000,000 ms.
std::string MarkingBootProgram(const std::string& className);

}  // namespace VYN::TEST
