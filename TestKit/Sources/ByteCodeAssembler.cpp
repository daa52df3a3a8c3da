/*
 * Turns a line-based description of script classes into the script machine's byte code files.
 * Parse fills m_classes and m_groups, passing instruction lines to a BLOCK_BUILDER that appends
 * bytes to the open block. Assemble builds records in the process-wide CLASS_VM and BYTE_CODE
 * tables, has them written into an OUTPUT and frees the tables again, so it must not run while
 * other code relies on them. Packed lays the same sections out as one file, and WriteFiles and
 * WritePacked assemble and save one form each. TextValueCode and the functions after it produce
 * text in the same instruction form.
 */
#include "TestKit/Sources/ByteCodeAssembler.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "KernelCom/Sources/BaseType/Guid.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "VM/Sources/ByteCode/BufferAllocator.h"
#include "VM/Sources/ByteCode/ByteCode.h"
#include "VM/Sources/ByteCode/PackedFile.h"
#include "VM/Sources/ByteCode/MapFile.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Class/MethodVm.h"

namespace VYN::TEST {

namespace AssemblerText {

// Words are cut at whitespace and there is no quoting, so an operand, str text included, cannot
// hold a blank.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// Base 0 makes strtoll follow the prefix: "0x10" is 16 and "010" is 8. The whole word has to be
// used up, so "08" and "7x" are refused.
bool ToInt(const std::string& text, int64_t& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 0);
  return end && *end == 0;
}

// Low byte first: 0x1234 in 2 bytes gives 34 12. Higher bytes are dropped, so -2 as an i16 leaves
// FE FF.
void Put(std::vector<uint8_t>& code, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) code.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Overwrites four bytes that Put has already reserved; the vector does not grow.
void PutAt(std::vector<uint8_t>& code, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) code[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// Assembles instruction lines into one block; labels are resolved at the
// end of the block.
class BLOCK_BUILDER {
 public:
  // Keeps a reference to the target vector, which must stay in place until Finish has patched it.
  explicit BLOCK_BUILDER(std::vector<uint8_t>& code) : m_code(code) {}

  // One line: a label or an instruction. Empty error text: success.
  std::string Line(const std::vector<std::string>& words) {
    // A label takes the offset of the next byte and adds no code. Repeating a name within a block
    // moves the label for earlier uses too, since they are resolved only in Finish.
    if (words.size() == 1 && words[0].back() == ':') {
      m_labels[words[0].substr(0, words[0].size() - 1)] = static_cast<int32_t>(m_code.size());
      return "";
    }
    const std::string& op = words[0];
    const size_t dot = op.find('.');
    int64_t group = 0, index = 0;
    // Both numbers have to fit a byte. 59.36 becomes 3B 24 and two zero bytes, so operands begin 4
    // bytes after the instruction's start.
    if (dot == std::string::npos || !ToInt(op.substr(0, dot), group) || !ToInt(op.substr(dot + 1), index) ||
        group < 0 || group > 255 || index < 0 || index > 255)
      return "bad instruction '" + op + "'";
    const size_t start = m_code.size();
    Put(m_code, static_cast<uint64_t>(group), 1);
    Put(m_code, static_cast<uint64_t>(index), 1);
    Put(m_code, 0, 2);
    // Operands are pairs of kind and value, emitted back to back without alignment; padding has to
    // be spelled out, as InlineTextCode does.
    for (size_t i = 1; i < words.size(); i += 2) {
      if (i + 1 >= words.size()) return "operand '" + words[i] + "' without a value";
      const std::string& kind = words[i];
      const std::string& text = words[i + 1];
      int64_t value = 0;
      if (kind == "i8" || kind == "i16" || kind == "i32") {
        if (!ToInt(text, value)) return "bad value '" + text + "'";
        Put(m_code, static_cast<uint64_t>(value), kind == "i8" ? 1 : kind == "i16" ? 2 : 4);
      } else if (kind == "f32") {
        const float f = std::strtof(text.c_str(), nullptr);
        uint32_t bits = 0;
        // Takes the float's bit pattern instead of converting its value: 1.0 goes out as 00 00 80
        // 3F.
        std::memcpy(&bits, &f, 4);
        Put(m_code, bits, 4);
      } else if (kind == "hex") {
        if (text.size() % 2) return "odd hex '" + text + "'";
        for (size_t c = 0; c < text.size(); c += 2)
          m_code.push_back(static_cast<uint8_t>(std::strtoul(text.substr(c, 2).c_str(), nullptr, 16)));
      } else if (kind == "str") {
        Put(m_code, text.size(), 4);
        m_code.insert(m_code.end(), text.begin(), text.end());
      } else if (kind == "rel" || kind == "at") {
        // The label may come later in the block, so four zero bytes hold the place until Finish.
        // The instruction's start is kept as well, because rel counts from there and not from the
        // operand.
        m_fixups.push_back({m_code.size(), start, text, kind == "rel"});
        Put(m_code, 0, 4);
      } else {
        return "unknown operand kind '" + kind + "'";
      }
    }
    return "";
  }

  std::string Finish() {
    for (const FIXUP& fixup : m_fixups) {
      auto label = m_labels.find(fixup.label);
      if (label == m_labels.end()) return "unknown label '" + fixup.label + "'";
      // For an instruction at 8 and a label at 20, rel gives 12 and at gives 20. A label at 0
      // gives rel -8, stored as F8 FF FF FF.
      const int32_t value = fixup.relative ? label->second - static_cast<int32_t>(fixup.instruction) : label->second;
      PutAt(m_code, fixup.at, static_cast<uint32_t>(value));
    }
    m_fixups.clear();
    return "";
  }

 private:
  struct FIXUP {
    size_t at;
    size_t instruction;
    std::string label;
    bool relative;
  };
  std::vector<uint8_t>& m_code;
  std::map<std::string, int32_t> m_labels;
  std::vector<FIXUP> m_fixups;
};

// An empty text, or one that FromString refuses, gives the guid derived from the class index
// instead.
void SetGuid(GUID& guid, const std::string& text, int32_t index) {
  guid.Clear();
  if (!text.empty() && guid.FromString(text.c_str())) return;
  guid.FromString(BYTE_CODE_ASSEMBLER::DefaultGuid(index).c_str());
}

std::vector<uint8_t> Bytes(VYN::KCORE::MEM_STREAM& stream) {
  return std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
}

void PutTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + std::strlen(tag)); }

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

}  // namespace AssemblerText


// The index is added to the first field and its low four bits end the last one, so 18 gives
// 0A550012-5C71-4B0C-9D00-0000C1A55E52. The same index gives the same guid on each run.
std::string BYTE_CODE_ASSEMBLER::DefaultGuid(int32_t classIndex) {
  using namespace AssemblerText;
  char text[40];
  std::snprintf(text, sizeof(text), "%08X-5C71-4B0C-9D00-0000C1A55E5%01X", 0x0A550000u + static_cast<uint32_t>(classIndex),
                static_cast<unsigned>(classIndex & 0xF));
  return text;
}

bool BYTE_CODE_ASSEMBLER::Fail(int32_t line, const std::string& why) {
  using namespace AssemblerText;
  m_error = "line " + std::to_string(line) + ": " + why;
  return false;
}

// Assembles instruction lines with no class around them. Bytes are appended to code and labels
// count from the vector's start, so existing content shifts the at operands. On failure code keeps
// what was assembled so far; on success error becomes the empty string.
bool BYTE_CODE_ASSEMBLER::AssembleCode(const std::string& lines, std::vector<uint8_t>& code, std::string* error) {
  using namespace AssemblerText;
  BLOCK_BUILDER builder(code);
  std::istringstream in(lines);
  std::string line;
  while (std::getline(in, line)) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::vector<std::string> words = Split(line);
    if (words.empty()) continue;
    std::string why = builder.Line(words);
    if (!why.empty()) {
      if (error) *error = why;
      return false;
    }
  }
  std::string why = builder.Finish();
  if (error) *error = why;
  return why.empty();
}

// A single pass whose state is the current class and the open block. Keywords are tried first, and
// a line reaches the builder only when none of them matches.
bool BYTE_CODE_ASSEMBLER::Parse(const std::string& description) {
  using namespace AssemblerText;
  m_classes.clear();
  m_groups.clear();
  m_error.clear();
  std::istringstream in(description);
  std::string line;
  int32_t number = 0;
  CLASS* current = nullptr;
  std::vector<uint8_t>* block = nullptr;
  std::unique_ptr<BLOCK_BUILDER> builder;
  // Labels are resolved when a block ends, so an unknown one is reported under the line that
  // closed the block, not the line that used it.
  auto endBlock = [&]() -> std::string {
    std::string why = builder ? builder->Finish() : "";
    builder.reset();
    block = nullptr;
    return why;
  };
  // Each block gets a new builder, which makes label names local to the block. The text returned
  // concerns the block just closed.
  auto startBlock = [&](std::vector<uint8_t>& target) -> std::string {
    std::string why = endBlock();
    block = &target;
    builder = std::make_unique<BLOCK_BUILDER>(target);
    return why;
  };
  while (std::getline(in, line)) {
    ++number;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::vector<std::string> w = Split(line);
    if (w.empty()) continue;
    int64_t a = 0, b = 0;
    const std::string& key = w[0];
    std::string why;
    if (key == "boot") {
      if (w.size() < 2 || !ToInt(w[1], a)) return Fail(number, "boot needs a class index");
      m_bootClass = static_cast<int32_t>(a);
      for (size_t i = 2; i + 1 < w.size(); i += 2) {
        if (!ToInt(w[i + 1], b)) return Fail(number, "bad boot value");
        if (w[i] == "stack") m_stackSize = static_cast<int32_t>(b);
        if (w[i] == "word") m_headerWord = static_cast<int32_t>(b);
      }
    } else if (key == "class") {
      // The open block is finished before m_classes grows, because growth can move the classes
      // together with the vector the builder refers to.
      why = endBlock();
      if (w.size() < 3 || !ToInt(w[1], a)) return Fail(number, "class needs an index and a name");
      m_classes.push_back(CLASS());
      current = &m_classes.back();
      current->index = static_cast<int32_t>(a);
      current->name = w[2];
    } else if (key == "group") {
      // This closes the open block but leaves current alone, so class keywords after a group line
      // still apply to the last class.
      why = endBlock();
      if (w.size() < 2 || !ToInt(w[1], a)) return Fail(number, "group needs an id");
      GROUP group;
      group.id = static_cast<int32_t>(a);
      for (size_t i = 2; i < w.size(); ++i) {
        if (w[i] == "resident") {
          group.resident = true;
        } else {
          if (!ToInt(w[i], b)) return Fail(number, "bad class index in group");
          group.classes.push_back(static_cast<int32_t>(b));
        }
      }
      m_groups.push_back(group);
    } else if (!current) {
      return Fail(number, "'" + key + "' outside a class");
    } else if (key == "guid" && w.size() == 2) {
      // With another number of words, this keyword and the five below fall through to the builder,
      // or to the error for lines outside a block.
      current->guid = w[1];
    } else if ((key == "parent" || key == "instance" || key == "offset" || key == "statics" || key == "engine") &&
               w.size() == 2) {
      if (!ToInt(w[1], a)) return Fail(number, "bad value");
      int32_t& field = key == "parent"     ? current->parent
                       : key == "instance" ? current->instance
                       : key == "offset"   ? current->offset
                       : key == "statics"  ? current->statics
                                           : current->engineClass;
      field = static_cast<int32_t>(a);
    } else if (key == "ctor") {
      current->constructors.emplace_back();
      why = startBlock(current->constructors.back());
    } else if (key == "dtor") {
      current->destructors.emplace_back();
      why = startBlock(current->destructors.back());
    } else if (key == "block") {
      current->hasBlock = true;
      why = startBlock(current->block);
    } else if (key == "event") {
      // An event line does not close the open block; instructions after it continue that block.
      if (w.size() != 3 || !ToInt(w[1], a) || !ToInt(w[2], b)) return Fail(number, "event <key> <method>");
      current->events.push_back({static_cast<int32_t>(a), static_cast<int32_t>(b)});
    } else if (key == "method") {
      if (w.size() < 2 || !ToInt(w[1], a)) return Fail(number, "method needs a number");
      // The block has to be closed before the push_back below, which can move the methods and with
      // them the code the builder refers to.
      why = endBlock();
      METHOD method;
      method.number = static_cast<int32_t>(a);
      // args and shared use up the next word too, hence their extra ++i. "method 3 args 8 shared
      // 2.5" makes method 3 with argument size 8, using the block of method 5 in class 2.
      for (size_t i = 2; i < w.size(); ++i) {
        if (w[i] == "entry") {
          method.entry = true;
        } else if (w[i] == "exit") {
          method.exit = true;
        } else if (w[i] == "permanent") {
          method.permanent = true;
        } else if (w[i] == "args" && i + 1 < w.size() && ToInt(w[i + 1], b)) {
          method.arguments = static_cast<int32_t>(b);
          ++i;
        } else if (w[i] == "shared" && i + 1 < w.size()) {
          const size_t dot = w[i + 1].find('.');
          int64_t c = 0, m = 0;
          if (dot == std::string::npos || !ToInt(w[i + 1].substr(0, dot), c) || !ToInt(w[i + 1].substr(dot + 1), m))
            return Fail(number, "shared <class>.<method>");
          method.sharedClass = static_cast<int32_t>(c);
          method.sharedMethod = static_cast<int32_t>(m);
          ++i;
        } else {
          return Fail(number, "unknown method word '" + w[i] + "'");
        }
      }
      current->methods.push_back(method);
      // A shared method opens no block, so an instruction line after it is refused as being
      // outside one.
      if (method.sharedClass < 0) why = startBlock(current->methods.back().code);
    } else if (builder) {
      why = builder->Line(w);
    } else {
      return Fail(number, "'" + key + "' outside a block");
    }
    if (!why.empty()) return Fail(number, why);
  }
  // No keyword follows the last block to close it, so its labels are resolved here.
  std::string why = endBlock();
  if (!why.empty()) return Fail(number, why);
  return true;
}

bool BYTE_CODE_ASSEMBLER::Assemble(OUTPUT& out) {
  using namespace AssemblerText;
  using namespace VM;
  // Indices may have gaps: classes 0 and 5 give a count of 6.
  int32_t count = 0;
  for (const CLASS& c : m_classes) count = std::max(count, c.index + 1);
  CLASS_VM::AllocateToolTable(count);
  BYTE_CODE::DestroyRegistry();
  // Registered blocks belong to the registry: the tool records' releases
  // must not free them.
  auto registered = [](const std::vector<uint8_t>& code) {
    BYTE_CODE* block = BYTE_CODE::Create(true, code.data(), static_cast<int32_t>(code.size()), 0, false);
    block->SetPermanent(true);
    return block;
  };
  // Holds only methods with code of their own, so sharing a method that is itself shared ends in
  // the error below.
  std::map<std::pair<int32_t, int32_t>, BYTE_CODE*> methodBlocks;
  for (int32_t i = 0; i < count; ++i) CLASS_VM::GetToolClass(i, true);
  bool ok = true;
  for (const CLASS& c : m_classes) {
    CLASS_VM* record = CLASS_VM::CreateToolClass(c.index, VYN_STRING(c.name.c_str()));
    SetGuid(record->GetGuid(), c.guid, c.index);
    record->SetParentIndex(c.parent);
    record->SetInstanceDataSize(c.instance);
    record->SetClassIndexOffset(c.offset);
    CLASS_VM_STATICS* statics = record->GetStatics();
    statics->m_staticDataSize = c.statics;
    for (const std::vector<uint8_t>& code : c.constructors) statics->m_constructors.push_back(registered(code));
    for (const std::vector<uint8_t>& code : c.destructors) statics->m_destructors.push_back(registered(code));
    record->GetInfo()->AllocateMethods(static_cast<int32_t>(c.methods.size()));
    for (const METHOD& m : c.methods) {
      METHOD_VM* method = record->GetInfo()->GetMethod(m.number, true, c.index);
      if (!method) continue;
      uint16_t flags = METHOD_VM::FLAG_DEFAULT;
      if (m.entry) flags |= METHOD_VM::FLAG_ENTRY;
      if (m.exit) flags |= METHOD_VM::FLAG_EXIT;
      method->SetArgumentSize(static_cast<int16_t>(m.arguments));
      // A shared method gets no block in this pass, because its source may belong to a class
      // further down the list. Its permanent word has no effect either.
      if (m.sharedClass < 0) {
        flags |= METHOD_VM::FLAG_INLINE;
        if (m.permanent) flags |= METHOD_VM::FLAG_PERMANENT;
        BYTE_CODE* block = registered(m.code);
        methodBlocks[{c.index, m.number}] = block;
        method->SetBlock(block);
      }
      method->SetFlags(flags);
    }
    if (c.hasBlock) record->GetInfo()->SetClassBlock(registered(c.block));
    record->GetInfo()->SetEngineClassId(c.engineClass);
  }
  // Shared methods and events, once every block exists.
  for (const CLASS& c : m_classes) {
    CLASS_VM* record = CLASS_VM::GetToolClass(c.index, false);
    for (const METHOD& m : c.methods) {
      if (m.sharedClass < 0) continue;
      auto source = methodBlocks.find({m.sharedClass, m.sharedMethod});
      // The loop goes on after a failure, so m_error ends up naming the last method that could not
      // be shared.
      if (source == methodBlocks.end()) {
        m_error = "class " + c.name + ": no method " + std::to_string(m.sharedClass) + "." +
                  std::to_string(m.sharedMethod) + " to share";
        ok = false;
        continue;
      }
      record->GetInfo()->GetMethod(m.number, false, c.index)->SetBlock(source->second);
    }
    for (const auto& [key, methodNumber] : c.events) {
      auto source = methodBlocks.find({c.index, methodNumber});
      // The event is given a block, not a method number. A number without its own code in this
      // class gives null.
      record->GetInfo()->AddEvent(key, source == methodBlocks.end() ? nullptr : source->second);
    }
  }
  // The boot class is not an argument of WriteBootSection, so the process-wide index is set for
  // the call and put back afterwards.
  const int32_t savedBoot = CLASS_VM::GetBootClassIndex();
  CLASS_VM::SetBootClassIndex(m_bootClass);
  KCORE::MEM_STREAM boot;
  // Skipped once sharing has failed, whereas the class sections below are written regardless,
  // because there the call stands before ok.
  ok = ok && CLASS_VM::WriteBootSection(boot, m_headerWord, m_stackSize);
  CLASS_VM::SetBootClassIndex(savedBoot);
  out.boot = Bytes(boot);
  out.classes.clear();
  for (const CLASS& c : m_classes) {
    KCORE::MEM_STREAM section;
    ok = CLASS_VM::WriteClassSection(section, c.index) && ok;
    out.classes[c.index] = Bytes(section);
  }
  MAP_FILE map;
  // Each index below count gets a map entry, with an empty name where no class was described.
  // Method names are built from class and number, such as Hero_m3.
  for (int32_t i = 0; i < count; ++i) {
    const CLASS* described = nullptr;
    for (const CLASS& c : m_classes)
      if (c.index == i) described = &c;
    const int32_t position = map.AddClass(VYN_STRING(described ? described->name.c_str() : ""));
    if (!described) continue;
    for (const METHOD& m : described->methods) {
      const std::string name = described->name + "_m" + std::to_string(m.number);
      map.AddMethod(position, m.number, VYN_STRING(name.c_str()));
    }
  }
  KCORE::MEM_STREAM mapBytes;
  map.Write(mapBytes);
  out.map = Bytes(mapBytes);
  // The sections and the map are copied into out by now, so the tables can go; Packed needs only
  // out and the parsed description.
  CLASS_VM::FreeToolTable();
  BYTE_CODE::DestroyRegistry();
  out.packed = Packed(out);
  return ok;
}

std::vector<uint8_t> BYTE_CODE_ASSEMBLER::Packed(const OUTPUT& out) const {
  using namespace AssemblerText;
  std::vector<GROUP> groups = m_groups;
  // Without group lines each class forms its own non-resident group, with the class index as group
  // id.
  if (groups.empty())
    for (const CLASS& c : m_classes) groups.push_back({c.index, false, {c.index}});
  // The groups are built before the table that precedes them in the file, because the table holds
  // their sizes.
  std::vector<std::vector<uint8_t>> data;
  for (const GROUP& group : groups) {
    std::vector<uint8_t> bytes;
    PutTag(bytes, "BCG_START");
    bytes.push_back(group.resident ? 1 : 0);
    Put(bytes, group.classes.size(), 4);
    for (int32_t index : group.classes) Put(bytes, static_cast<uint32_t>(index), 4);
    PutTag(bytes, "BCG_PACK_CLASSES_START");
    Put(bytes, group.classes.size(), 4);
    for (int32_t index : group.classes) {
      // A listed class without a section is still packed, with length 0, so the class count
      // written above stays right.
      auto section = out.classes.find(index);
      const std::vector<uint8_t> empty;
      const std::vector<uint8_t>& code = section == out.classes.end() ? empty : section->second;
      PutTag(bytes, "BCG_CLASS_BTC_START");
      Put(bytes, code.size(), 4);
      bytes.insert(bytes.end(), code.begin(), code.end());
      PutTag(bytes, "BCG_CLASS_BTC_END");
    }
    PutTag(bytes, "BCG_PACK_CLASSES_END");
    PutTag(bytes, "BCG_END");
    data.push_back(bytes);
  }
  std::vector<uint8_t> packed;
  PutTag(packed, "BCPF_START");
  packed.insert(packed.end(), out.boot.begin(), out.boot.end());
  PutTag(packed, "BCPF_GROUP_INFOS");
  Put(packed, groups.size(), 4);
  // Offsets count from the start of the packed file, and a table row takes 12 bytes: id, offset
  // and size. With 100 bytes written so far and two groups, the first starts at 124; if it is 50
  // bytes long, the second starts at 174.
  size_t offset = packed.size() + 12 * groups.size();
  for (size_t g = 0; g < groups.size(); ++g) {
    Put(packed, static_cast<uint32_t>(groups[g].id), 4);
    Put(packed, offset, 4);
    Put(packed, data[g].size(), 4);
    offset += data[g].size();
  }
  for (const std::vector<uint8_t>& bytes : data) packed.insert(packed.end(), bytes.begin(), bytes.end());
  return packed;
}

namespace AssemblerText {
// The text map is made by reading the binary bytes back, so bytes that MAP_FILE cannot read make
// this fail. The const_cast is needed because the stream takes a writable pointer; it is only read
// from here.
bool WriteMaps(const std::string& folder, const BYTE_CODE_ASSEMBLER::OUTPUT& out) {
  if (!WriteBytes(folder + "/Bytecode.map", out.map)) return false;
  VYN::KCORE::MEM_STREAM stream(const_cast<uint8_t*>(out.map.data()), static_cast<int32_t>(out.map.size()));
  VM::MAP_FILE map;
  return map.Read(stream) && map.WriteText((folder + "/Bytecode_map.txt").c_str());
}
}  // namespace AssemblerText

// Parse has to come first. The result of mkdir is ignored, since the folder may already exist; one
// that could not be made shows up as a failed write.
bool BYTE_CODE_ASSEMBLER::WriteFiles(const std::string& folder) {
  using namespace AssemblerText;
  OUTPUT out;
  if (!Assemble(out)) return false;
  ::mkdir(folder.c_str(), 0755);
  bool ok = WriteBytes(folder + "/BOOT.BTC", out.boot);
  for (const auto& [index, bytes] : out.classes) {
    char name[32];
    // Index 7 gives CLSS0007.BTC.
    std::snprintf(name, sizeof(name), "/CLSS%04d.BTC", index);
    // The write stands before ok so that one failed file does not hold back the others.
    ok = WriteBytes(folder + name, bytes) && ok;
  }
  return WriteMaps(folder, out) && ok;
}

bool BYTE_CODE_ASSEMBLER::WritePacked(const std::string& folder) {
  using namespace AssemblerText;
  OUTPUT out;
  if (!Assemble(out)) return false;
  ::mkdir(folder.c_str(), 0755);
  // Unlike in WriteFiles, a failed write here ends the work and the maps are not written.
  return WriteBytes(folder + "/BYTECODE.BTC", out.packed) && WriteMaps(folder, out);
}

// Empties the script machine's process-wide stores. The packed file and class tables go before the
// allocators, the statics pool and the registry, and the retired COM handles are returned last.
void FreeScriptMachineStores() {
  VM::BYTE_CODE_PACKED_FILE::Release();
  VM::CLASS_VM::ClearUnloadQueue();
  VM::CLASS_VM::FreeTable();
  VM::CLASS_VM::FreeToolTable();
  VM::BYTE_CODE_HTBL::Clear();
  VM::MAP_FILE::Instance().Clear();
  VM::STATIC_ALLOCATOR::Destroy();
  VM::BYTE_CODE_ALLOCATOR::Destroy();
  VM::CLASS_VM::DestroyStaticsPool();
  VM::BYTE_CODE::DestroyRegistry();
  ReturnRetiredComHandles();
}

namespace {
// 59.36 with the characters (and padding) of bytes, then the length and
// capacity pushed.
std::string InlineTextCode(const std::string& bytes, size_t length, size_t capacity) {
  // Fills up to a multiple of 4: 5 bytes get 3 of padding, 8 get none. "Hello" thus becomes hex
  // 48656C6C6F000000.
  const size_t pad = (4 - bytes.size() % 4) % 4;
  // Instruction header and these operands take 12 bytes together, so the characters also start on
  // a multiple of 4 within the instruction.
  std::string line = "59.36 i16 " + std::to_string(bytes.size()) + " i16 " + std::to_string(pad) + " i8 0 hex 000000";
  // An empty text leaves out the second hex, because BLOCK_BUILDER refuses a kind without a value.
  if (!bytes.empty() || pad > 0) {
    line += " hex ";
    static const char digits[] = "0123456789ABCDEF";
    // The unsigned type keeps c >> 4 between 0 and 15 for bytes above 127.
    for (unsigned char c : bytes) line += {digits[c >> 4], digits[c & 15]};
    line += std::string(2 * pad, '0');
  }
  return line + "\n59.38 i32 " + std::to_string(length) + "\n59.38 i32 " + std::to_string(capacity) + "\n";
}
}  // namespace

// "abc" pushes 3 as length and 3 as capacity.
std::string TextValueCode(const std::string& text) { return InlineTextCode(text, text.size(), text.size()); }

std::string TerminatedTextValueCode(const std::string& text) {
  // "abc" is stored as 4 bytes with its zero, needs no padding, and pushes length 3 and capacity
  // 4.
  return InlineTextCode(text + '\0', text.size(), text.size() + 1);
}

// Gives a description for Parse in which class 0 is the boot class, with 8 as its static data
// size, a constructor, a destructor and entry method 0. className has to be one word without '#',
// because Parse takes just the third word of the class line.
std::string MarkingBootProgram(const std::string& className) {
  return "boot 0\n"
         "class 0 " + className + "\n"
         "  statics 8\n"
         "  ctor\n"
         "    59.38 i32 1\n"
         "    59.47 i16 0\n"
         "    59.46\n"
         "    4.7\n"
         "  dtor\n"
         "    4.7\n"
         "  method 0 entry\n"
         "    59.47 i16 0\n"
         "    59.10\n"
         "    59.51 i32 10\n"
         "    59.9 i32 2\n"
         "    59.47 i16 0\n"
         "    59.9 i32 4\n"
         "    59.46\n"
         "    59.11\n"
         "    59.12\n"
         "    59.38 i32 1000000\n"
         "    57.0\n"
         "    4.7\n";
}

}  // namespace VYN::TEST
