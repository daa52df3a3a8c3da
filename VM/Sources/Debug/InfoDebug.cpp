/*
 * Turns script debug records into two kinds of binary image and back, and ties them to the loaded
 * classes. DBI_WRITER appends fields to a buffer and fills in sizes afterwards; DBI_READER takes
 * the same fields back with checks on lengths and counts. Most fields carry no label, so a change
 * of order in a writing function needs the same change in its reading function. The overloads that
 * take a path wrap the images in whole files, and those without one work on the loaded classes,
 * the shared class table and the shared GUID.
 */
#include "VM/Sources/Debug/InfoDebug.h"

#include <cstdio>
#include <cstring>

#include <new>

#include "KernelCore/Sources/File/FilesManagerAbc.h"
#include "KernelCore/Sources/Memory/MemPoolHeader.h"
#include "KernelCore/Sources/Stream/ByteCursor.h"
#include "KernelCore/Sources/Stream/FileStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "VM/Sources/ByteCode/ByteCode.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Class/MethodVm.h"
#include "VM/Sources/Debug/BreakPoint.h"

namespace VYN::VM {

namespace {

constexpr char kDbiMarker[] = "ZORVALEVANTU";
// Stands in the buffer until Patch overwrites it; a finished image keeps it nowhere as a size or
// count.
constexpr uint32_t kSizePlaceholder = 0x12345678;
// The fewest bytes one element of each list can take, to refuse counts that
// the bytes left cannot hold.
constexpr size_t kMinLineEntry = 8;
// 28 bytes: method index, tag, version, chunk size, length of an empty source name, and element
// count. A new field in the chunk has to be added here too.
constexpr size_t kMinMethodChunk = 4 + 8 + 4 + 4 + 4 + 4;
// 33 bytes: three words, the flag, an empty name's length, then a type with an empty name, two
// words and no dimensions.
constexpr size_t kMinVariable = 3 * 4 + 1 + 4 + 4 + 4 + 4 + 4;
constexpr size_t kMinClass = 4 + 8 + 4 + 4;
// 29 bytes: an empty name's length, 16 for the smallest type, two words and the flag.
constexpr size_t kMinAttribute = 4 + 4 + 4 + 4 + 4 + 4 + 4 + 1;
constexpr size_t kMinDimension = 4;

class DBI_WRITER {
 public:
  void Int(int32_t value) { Bytes(&value, 4); }
  void Byte(uint8_t value) { m_out.push_back(value); }
  // Copies exactly 8 characters without the closing zero, so a tag must have at least that many;
  // "CLASSES " is padded with a space for this reason.
  void Tag(const char* tag) { Bytes(tag, 8); }
  void Text(const std::string& text) {
    // An overlong name is still appended, but the flag stays down for good and Take then gives up
    // the whole image. Callers can write on without testing each name.
    if (text.size() > static_cast<size_t>(INFO_DEBUG::MAX_NAME_LENGTH)) m_ok = false;
    Int(static_cast<int32_t>(text.size()));
    Bytes(text.data(), text.size());
  }
  // A size word written later by Patch.
  size_t Placeholder() {
    const size_t at = m_out.size();
    Int(static_cast<int32_t>(kSizePlaceholder));
    return at;
  }
  void Patch(size_t at, int32_t value) { std::memcpy(m_out.data() + at, &value, 4); }
  // The size leaves out its own 4 bytes: a word at 20 in a buffer that now ends at 60 gets 36. It
  // measures to the end of the buffer, so call it before anything after the section is written.
  void PatchSize(size_t at) { Patch(at, static_cast<int32_t>(m_out.size() - at - 4)); }
  void Type(const TYPE_INFO& type) {
    Text(type.name);
    // wordB goes before wordA, the reverse of their order in TYPE_INFO; the reader follows the
    // same order.
    Int(type.wordB);
    Int(type.wordA);
    Int(static_cast<int32_t>(type.dimensions.size()));
    for (int32_t d : type.dimensions) Int(d);
  }
  // The header takes 40 bytes: 12 of marker, a 4-byte word, 8 of kind tag and 16 of GUID.
  void Header(const char* kind, const DEBUG_GUID& guid) {
    Bytes(kDbiMarker, 12);
    Int(static_cast<int32_t>(INFO_DEBUG::MAGIC_WORD));
    Tag(kind);
    Bytes(guid.data(), guid.size());
  }
  // Moves the buffer out, so the writer is spent after one call. An empty result is the only sign
  // of a refused name.
  std::vector<uint8_t> Take() { return m_ok ? std::move(m_out) : std::vector<uint8_t>(); }

 private:
  void Bytes(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    m_out.insert(m_out.end(), p, p + n);
  }
  std::vector<uint8_t> m_out;
  bool m_ok = true;
};

// The file's records over the bytes read by the kernel's cursor.
class DBI_READER : public KCORE::BYTE_CURSOR {
 public:
  using BYTE_CURSOR::BYTE_CURSOR;
  // True when the next 8 bytes are `tag` (consumed either way).
  bool Tag(const char* tag) {
    char read[8] = {};
    Bytes(read, 8);
    return Ok() && std::memcmp(read, tag, 8) == 0;
  }
  void Text(std::string* out) {
    const int32_t length = Int();
    // Tested before the resize, so a damaged length neither allocates nor reads past the end. On
    // failure the target string keeps its old content.
    if (length < 0 || length > INFO_DEBUG::MAX_NAME_LENGTH || static_cast<size_t>(length) > Left()) {
      Fail();
      return;
    }
    out->resize(static_cast<size_t>(length));
    Bytes(out->data(), out->size());
  }
  // A count whose elements of at least `minimum` bytes fit in what is left.
  int32_t Count(size_t minimum) {
    const int32_t count = Int();
    // The product is taken in 64 bits so that a large count cannot wrap to a small one. With 100
    // bytes left and a minimum of 8, 12 elements pass (96 bytes) and 13 are refused (104).
    if (count < 0 || static_cast<uint64_t>(count) * minimum > Left()) {
      Fail();
      // Zero lets callers resize and loop as usual and leave the test of Ok for later.
      return 0;
    }
    return count;
  }
  void Type(TYPE_INFO* type) {
    Text(&type->name);
    type->wordB = Int();
    type->wordA = Int();
    const int32_t count = Count(kMinDimension);
    type->dimensions.resize(static_cast<size_t>(count));
    for (int32_t& d : type->dimensions) d = Int();
  }
  bool Header(const char* kind, DEBUG_GUID* guid) {
    char marker[12] = {};
    Bytes(marker, 12);
    Int();  // 0x31415926, not checked
    // Kept in a variable so that the GUID behind the tag is read too, whatever the tag was; the
    // verdict on the whole header follows in one place.
    const bool kindOk = Tag(kind);
    DEBUG_GUID read{};
    Bytes(read.data(), read.size());
    if (!Ok() || std::memcmp(marker, kDbiMarker, 12) != 0 || !kindOk) return false;
    // The caller's GUID changes only once the marker and kind have matched.
    if (guid != nullptr) *guid = read;
    return true;
  }
};

// A method's chunk: tag, version, size, source name; the rest is the caller's.
size_t BeginMethodChunk(DBI_WRITER& w, const INFO_DEBUG* record) {
  // The returned position is still unpatched: the caller writes the body and then calls PatchSize
  // with it. A null record gives an empty source name but a complete chunk.
  w.Tag("ONE_BYTE");
  w.Int(1);
  const size_t size = w.Placeholder();
  w.Text(record != nullptr ? record->sourceName : std::string());
  return size;
}

void WriteLines(DBI_WRITER& w, const INFO_DEBUG* record) {
  const size_t size = BeginMethodChunk(w, record);
  // How many entries survive the collapse is known only after the loop, so the count is patched in
  // as well.
  const size_t countAt = w.Placeholder();
  int32_t written = 0;
  if (record != nullptr) {
    // Consecutive entries of one line collapse into the first.
    int32_t lastLine = 0;
    for (const LINE_ENTRY& entry : record->lines) {
      if (written > 0 && entry.line == lastLine) continue;
      w.Int(entry.offset);
      w.Int(entry.line);
      lastLine = entry.line;
      ++written;
    }
  }
  w.Patch(countAt, written);
  w.PatchSize(size);
}

void WriteVariables(DBI_WRITER& w, const INFO_DEBUG* record) {
  const size_t size = BeginMethodChunk(w, record);
  const std::vector<VARIABLE_INFO> none;
  // Binds to one of two existing vectors without a copy, so the empty one has to live as long as
  // the loop.
  const std::vector<VARIABLE_INFO>& variables = record != nullptr ? record->variables : none;
  w.Int(static_cast<int32_t>(variables.size()));
  for (const VARIABLE_INFO& v : variables) {
    w.Int(v.word0);
    w.Int(v.word1);
    w.Int(v.word2);
    w.Byte(v.flag);
    w.Text(v.name);
    w.Type(v.type);
  }
  w.PatchSize(size);
}

// Reads all four fields before judging them. The chunk size is passed over because the fields
// themselves lead to the next chunk, so a wrong size alone refuses nothing.
bool ReadMethodChunkHead(DBI_READER& r, std::string* sourceName) {
  const bool tagOk = r.Tag("ONE_BYTE");
  const int32_t version = r.Int();
  r.Int();  // chunk size, not used
  r.Text(sourceName);
  return r.Ok() && tagOk && version == 1;
}

bool ReadLines(DBI_READER& r, INFO_DEBUG* record) {
  if (!ReadMethodChunkHead(r, &record->sourceName)) return false;
  // The count is checked against the bytes left before it sizes the vector; a refused count gives
  // an empty list and a false answer at the end.
  const int32_t count = r.Count(kMinLineEntry);
  record->lines.resize(static_cast<size_t>(count));
  for (LINE_ENTRY& entry : record->lines) {
    entry.offset = r.Int();
    entry.line = r.Int();
  }
  return r.Ok();
}

bool ReadVariables(DBI_READER& r, INFO_DEBUG* record) {
  // The variable chunk repeats the source name; it is read only to move the cursor on, and the
  // name from the line chunk stands.
  std::string sourceName;
  if (!ReadMethodChunkHead(r, &sourceName)) return false;
  const int32_t count = r.Count(kMinVariable);
  // Testing Ok on each round ends the loop at the first damaged variable. Variables are appended,
  // so two chunks for one method add up.
  for (int32_t i = 0; i < count && r.Ok(); ++i) {
    VARIABLE_INFO v;
    v.word0 = r.Int();
    v.word1 = r.Int();
    v.word2 = r.Int();
    v.flag = r.Byte();
    r.Text(&v.name);
    r.Type(&v.type);
    record->variables.push_back(std::move(v));
  }
  return r.Ok();
}

// Answers false in each case, so a reader can warn and leave in a single return statement.
bool RefuseDbi(const char* source, const char* what) {
  LogWarning("Debug information %s refused: %s", source != nullptr ? source : "", what);
  return false;
}

bool ReadWholeFile(const char* path, std::vector<uint8_t>* bytes) {
  KCORE::FILE_STREAM stream;
  if (!stream.Open(path, KCORE::FILE_STREAM::MODE_READ, KCORE::FILE_STREAM::WINDOW_SIZE, false, false)) return false;
  const int32_t size = stream.GetSize();
  // An empty or negative size skips the read and gives an empty buffer with true; the image reader
  // then refuses it at the header.
  bytes->resize(size > 0 ? static_cast<size_t>(size) : 0);
  const int32_t got = bytes->empty() ? 0 : stream.ReadAvailable(bytes->data(), size);
  stream.Close();
  if (got < 0) return false;
  // Cuts the buffer to what really arrived, so that the image reader's bounds match real bytes and
  // not the announced size.
  bytes->resize(static_cast<size_t>(got));
  return true;
}

bool WriteWholeFile(const char* path, const std::vector<uint8_t>& bytes) {
  // An empty image means that the writer refused a name; leaving before Open keeps the target file
  // unopened.
  if (bytes.empty()) return false;
  KCORE::FILE_STREAM stream;
  if (!stream.Open(path, KCORE::FILE_STREAM::MODE_WRITE, KCORE::FILE_STREAM::WINDOW_SIZE, false, false)) return false;
  stream.PutBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream.Close();
  return true;
}

}  // namespace

// Expects offsets in rising order, as it stops at the first one beyond the target. With offsets 0,
// 4, 9, offset 5 gives index 1 and offset 20 gives 2; an empty list gives -1.
int32_t INFO_DEBUG::FindLineIndex(const INFO_DEBUG* record, int32_t offset) {
  if (record == nullptr) return -1;
  const int32_t count = static_cast<int32_t>(record->lines.size());
  for (int32_t i = 0; i < count; ++i) {
    if (record->lines[static_cast<size_t>(i)].offset > offset) return i - 1;
  }
  return count - 1;
}

bool INFO_DEBUG::IsLineStart(const INFO_DEBUG* record, int32_t offset) {
  if (record == nullptr) return false;
  for (const LINE_ENTRY& entry : record->lines) {
    if (entry.offset == offset) return true;
  }
  return false;
}

const uint8_t* INFO_DEBUG::FindCodeAddress(const std::vector<CODE_BLOCK>& blocks, const char* name, int32_t* line) {
  if (name == nullptr || line == nullptr) return nullptr;
  // The exact line is sought through all blocks before any later line is considered, otherwise a
  // near line in an early block would win over the exact one in a later block.
  for (const CODE_BLOCK& block : blocks) {
    if (block.record == nullptr || block.record->sourceName != name) continue;
    for (const LINE_ENTRY& entry : block.record->lines) {
      if (entry.line == *line) return block.codeStart + entry.offset;
    }
  }
  const uint8_t* best = nullptr;
  int32_t bestLine = 0;
  for (const CODE_BLOCK& block : blocks) {
    if (block.record == nullptr || block.record->sourceName != name) continue;
    for (const LINE_ENTRY& entry : block.record->lines) {
      if (entry.line >= *line && (best == nullptr || entry.line < bestLine)) {
        best = block.codeStart + entry.offset;
        bestLine = entry.line;
      }
    }
  }
  if (best != nullptr) *line = bestLine;
  return best;
}

const uint8_t* INFO_DEBUG::FindCodeAddress(const char* name, int32_t* line) {
  // The loaded blocks keep no debug records.
  return FindCodeAddress(std::vector<CODE_BLOCK>(), name, line);
}

// The image is a header, a section of line chunks, a section of variable chunks and an end tag.
// Each chunk follows its method index, and null methods get chunks too, so positions match the
// method table when read back.
std::vector<uint8_t> INFO_DEBUG::WriteClassImage(const DEBUG_GUID& guid, const std::vector<const INFO_DEBUG*>& methods) {
  DBI_WRITER w;
  w.Header("CLASS_ID", guid);
  w.Tag("ALLBYTES");
  w.Int(1);
  w.Tag("OPCODE__");
  size_t size = w.Placeholder();
  w.Int(static_cast<int32_t>(methods.size()));
  for (size_t i = 0; i < methods.size(); ++i) {
    w.Int(static_cast<int32_t>(i));
    WriteLines(w, methods[i]);
  }
  // Must come before the next tag is written and before size is reused for the second section, or
  // the first section would get a wrong length.
  w.PatchSize(size);
  w.Tag("VARIABLE");
  size = w.Placeholder();
  w.Int(static_cast<int32_t>(methods.size()));
  for (size_t i = 0; i < methods.size(); ++i) {
    w.Int(static_cast<int32_t>(i));
    WriteVariables(w, methods[i]);
  }
  w.PatchSize(size);
  w.Tag("ENDOFILE");
  return w.Take();
}

// Works on a local list and moves it out at the very end, so a refusal part way leaves methods
// empty and the caller's GUID untouched.
bool INFO_DEBUG::ReadClassImage(const uint8_t* data, size_t size, int32_t methodCount, std::vector<INFO_DEBUG>* methods,
                                DEBUG_GUID* guid, const char* source) {
  methods->clear();
  DBI_READER r(data, size);
  DEBUG_GUID read{};
  if (!r.Header("CLASS_ID", &read)) return RefuseDbi(source, "not a class file");
  const bool allBytes = r.Tag("ALLBYTES");
  const int32_t version = r.Int();
  const bool opcodes = r.Tag("OPCODE__");
  r.Int();  // section size, not used
  // Read as a plain word, not through Count, so that a mismatch with the class gets its own
  // warning; the bound on the bytes left is applied by hand below.
  const int32_t count = r.Int();
  if (!r.Ok() || !allBytes || version != 1 || !opcodes) return RefuseDbi(source, "wrong section or version");
  // Refusing a negative methodCount also keeps the cast that sizes the records valid.
  if (count != methodCount || methodCount < 0) return RefuseDbi(source, "wrong method count");
  if (static_cast<uint64_t>(count) * kMinMethodChunk > r.Left()) return RefuseDbi(source, "truncated");
  std::vector<INFO_DEBUG> records(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const int32_t index = r.Int();
    INFO_DEBUG record;
    if (!ReadLines(r, &record)) return RefuseDbi(source, "damaged line chunk");
    if (index < 0 || index >= count) return RefuseDbi(source, "method index out of range");
    // Chunks are placed by their stored index, not by their order. A repeated index replaces the
    // earlier record, and an index that does not occur leaves an empty one.
    records[static_cast<size_t>(index)] = std::move(record);
  }
  if (!r.Tag("VARIABLE")) return RefuseDbi(source, "no variable section");
  r.Int();
  const int32_t variableMethods = r.Count(4 + kMinMethodChunk - 4);
  if (!r.Ok()) return RefuseDbi(source, "truncated");
  for (int32_t i = 0; i < variableMethods; ++i) {
    const int32_t index = r.Int();
    INFO_DEBUG scratch;
    // A variable chunk for an unknown method is read into scratch, which moves the cursor past it,
    // and is then dropped. The line section is stricter and refuses the file for such an index.
    INFO_DEBUG* target = index >= 0 && index < count ? &records[static_cast<size_t>(index)] : &scratch;
    if (!ReadVariables(r, target)) return RefuseDbi(source, "damaged variable chunk");
  }
  if (!r.Tag("ENDOFILE")) LogWarning("Debug information %s: no end tag", source != nullptr ? source : "");
  *methods = std::move(records);
  if (guid != nullptr) *guid = read;
  return true;
}

// Sizes are nested: the outer one spans all classes with their attribute sections, each of which
// has its own, so inner sizes are patched inside the loop and the outer one last.
std::vector<uint8_t> INFO_DEBUG::WriteBootImage(const DEBUG_GUID& guid, const std::vector<CLASS_DEBUG_INFO>& classes) {
  DBI_WRITER w;
  w.Header("BOOTDBID", guid);
  w.Tag("CLASSES ");
  const size_t size = w.Placeholder();
  w.Int(static_cast<int32_t>(classes.size()));
  for (const CLASS_DEBUG_INFO& c : classes) {
    w.Text(c.name);
    w.Tag("ATTRIBUT");
    const size_t attributeSize = w.Placeholder();
    w.Int(static_cast<int32_t>(c.attributes.size()));
    for (const ATTRIBUTE_INFO& a : c.attributes) {
      w.Text(a.name);
      w.Type(a.type);
      w.Int(a.word0);
      w.Int(a.word1);
      w.Byte(a.flag);
    }
    w.PatchSize(attributeSize);
  }
  w.PatchSize(size);
  w.Tag("ENDOFILE");
  return w.Take();
}

bool INFO_DEBUG::ReadBootImage(const uint8_t* data, size_t size, std::vector<CLASS_DEBUG_INFO>* classes,
                               DEBUG_GUID* guid, const char* source) {
  classes->clear();
  DBI_READER r(data, size);
  DEBUG_GUID read{};
  if (!r.Header("BOOTDBID", &read)) return RefuseDbi(source, "not a boot file");
  const bool tagOk = r.Tag("CLASSES ");
  r.Int();
  const int32_t count = r.Count(kMinClass);
  if (!r.Ok() || !tagOk) return RefuseDbi(source, "wrong class section");
  std::vector<CLASS_DEBUG_INFO> readClasses;
  for (int32_t i = 0; i < count; ++i) {
    CLASS_DEBUG_INFO c;
    r.Text(&c.name);
    const bool attributesOk = r.Tag("ATTRIBUT");
    r.Int();
    const int32_t attributes = r.Count(kMinAttribute);
    if (!r.Ok() || !attributesOk) return RefuseDbi(source, "damaged attribute section");
    // The checked count bounds this allocation. The loop below runs to its end even when the bytes
    // fail, and the single test after it discards the class.
    c.attributes.resize(static_cast<size_t>(attributes));
    for (ATTRIBUTE_INFO& a : c.attributes) {
      r.Text(&a.name);
      r.Type(&a.type);
      a.word0 = r.Int();
      a.word1 = r.Int();
      a.flag = r.Byte();
    }
    if (!r.Ok()) return RefuseDbi(source, "damaged attribute");
    readClasses.push_back(std::move(c));
  }
  if (!r.Tag("ENDOFILE")) LogWarning("Debug information %s: no end tag", source != nullptr ? source : "");
  *classes = std::move(readClasses);
  if (guid != nullptr) *guid = read;
  return true;
}

std::string INFO_DEBUG::GetBootPath() { return std::string(CLASS_VM::GetByteCodeFolder()) + "\\Boot.dbi"; }

std::string INFO_DEBUG::GetClassPath(int32_t classIndex) {
  char name[32];
  // Pads to at least four digits: 7 gives "\CLSS0007.dbi", and 12345 keeps all five. The longest
  // int needs 21 characters with the closing zero, so 32 are enough.
  std::snprintf(name, sizeof(name), "\\CLSS%04d.dbi", classIndex);
  return std::string(CLASS_VM::GetByteCodeFolder()) + name;
}

bool INFO_DEBUG::WriteClassFile(const char* path, const DEBUG_GUID& guid, const std::vector<const INFO_DEBUG*>& methods) {
  return WriteWholeFile(path, WriteClassImage(guid, methods));
}

bool INFO_DEBUG::ReadClassFile(const char* path, int32_t methodCount, std::vector<INFO_DEBUG>* methods,
                               DEBUG_GUID* guid) {
  methods->clear();
  std::vector<uint8_t> bytes;
  // A class without debug information has no file: no word about it.
  if (!FILES_MANAGER_ABC::IsFileExist(path) || !ReadWholeFile(path, &bytes)) return false;
  return ReadClassImage(bytes.data(), bytes.size(), methodCount, methods, guid, path);
}

bool INFO_DEBUG::WriteBootFile(const char* path, const DEBUG_GUID& guid, const std::vector<CLASS_DEBUG_INFO>& classes) {
  return WriteWholeFile(path, WriteBootImage(guid, classes));
}

bool INFO_DEBUG::ReadBootFile(const char* path, std::vector<CLASS_DEBUG_INFO>* classes, DEBUG_GUID* guid) {
  classes->clear();
  std::vector<uint8_t> bytes;
  // Unlike a class file, a boot file that cannot be opened is reported with a warning.
  if (!ReadWholeFile(path, &bytes)) return RefuseDbi(path, "cannot be opened");
  return ReadBootImage(bytes.data(), bytes.size(), classes, guid, path);
}

// ---- pooled records ----

namespace DebugInfoState {
std::vector<CLASS_DEBUG_INFO>& Classes() {
  static std::vector<CLASS_DEBUG_INFO> classes;
  return classes;
}
// One slot serves both file kinds: a successful read of either by the overloads without a path
// overwrites it, and a failed read leaves it alone.
DEBUG_GUID s_guid{};
// The methods of a loaded class in table order; empty when it is not loaded.
std::vector<METHOD_VM*> LoadedMethods(int32_t classIndex) {
  std::vector<METHOD_VM*> methods;
  CLASS_VM* record = CLASS_VM::GetClass(classIndex);
  if (record == nullptr || !record->IsLoaded() || record->GetInfo() == nullptr) return methods;
  CLASS_VM_INFO* info = record->GetInfo();
  for (int32_t i = 0; i < info->GetMethodCount(); ++i) methods.push_back(info->GetMethodAt(i));
  return methods;
}
}  // namespace DebugInfoState

MEM_POOL_HEADER* INFO_DEBUG::GetPool() {
  // Never deleted: records may be given back during static destruction.
  static MEM_POOL_HEADER* pool = new MEM_POOL_HEADER(static_cast<int32_t>(sizeof(INFO_DEBUG)), __FILE__, __LINE__, 128, 128);
  return pool;
}

// Built in place in pool memory, so it must go back through Destroy and not through delete.
INFO_DEBUG* INFO_DEBUG::Create() { return new (GetPool()->Allocate()) INFO_DEBUG(); }

void INFO_DEBUG::Destroy(INFO_DEBUG* record) {
  if (record == nullptr) return;
  // The destructor runs first, as it needs the element's memory to release the strings and
  // vectors; after Free the pool may hand that memory out again.
  record->~INFO_DEBUG();
  GetPool()->Free(record);
}

// ---- the loaded program ----

bool INFO_DEBUG::ReadClassFile(int32_t classIndex) {
  const CLASS_VM* loaded = CLASS_VM::GetClass(classIndex);
  if (loaded == nullptr || !loaded->IsLoaded()) return false;
  const std::vector<METHOD_VM*> methods = DebugInfoState::LoadedMethods(classIndex);
  std::vector<INFO_DEBUG> read;
  DEBUG_GUID guid{};
  // The file is read completely before any block is touched, so a refusal leaves the blocks as
  // they were. The required equal count is what lets read[i] and methods[i] be paired below.
  if (!ReadClassFile(GetClassPath(classIndex).c_str(), static_cast<int32_t>(methods.size()), &read, &guid))
    return false;
  DebugInfoState::s_guid = guid;
  for (size_t i = 0; i < read.size(); ++i) {
    INFO_DEBUG* record = Create();
    *record = std::move(read[i]);
    BYTE_CODE* block = methods[i]->GetBlock();
    if (block != nullptr) block->SetDebugInfo(record);
    // A record that no block keeps goes back to the pool.
    if (block == nullptr || block->GetDebugInfo() != record) Destroy(record);
  }
  // Waits until the loop has offered every record, since break points are looked up across blocks
  // and not per method.
  BREAK_POINT_MANAGER::ResolveAll();
  return true;
}

bool INFO_DEBUG::ReadBootFile() {
  // Clearing first means that a failed read leaves an empty table, not the previous classes.
  ClearClasses();
  DEBUG_GUID guid{};
  if (!ReadBootFile(GetBootPath().c_str(), &DebugInfoState::Classes(), &guid)) return false;
  DebugInfoState::s_guid = guid;
  return true;
}

bool INFO_DEBUG::WriteClassFile(const DEBUG_GUID& guid, int32_t classIndex) {
  CLASS_VM* record = CLASS_VM::GetClass(classIndex);
  if (record == nullptr || !record->IsLoaded()) return false;
  std::vector<const INFO_DEBUG*> records;
  for (METHOD_VM* method : DebugInfoState::LoadedMethods(classIndex)) {
    BYTE_CODE* block = method->GetBlock();
    // A method without a block gets a null entry instead of being skipped, which would shift the
    // indexes of the methods after it.
    records.push_back(block != nullptr ? static_cast<const INFO_DEBUG*>(block->GetDebugInfo()) : nullptr);
  }
  return WriteClassFile(GetClassPath(classIndex).c_str(), guid, records);
}

bool INFO_DEBUG::WriteBootFile(const DEBUG_GUID& guid) {
  return WriteBootFile(GetBootPath().c_str(), guid, DebugInfoState::Classes());
}

// Refers to the shared slot, whose value changes with the next successful read; copy it to keep
// it.
const DEBUG_GUID& INFO_DEBUG::GetDebugGuid() { return DebugInfoState::s_guid; }

// ---- the class table ----

void INFO_DEBUG::ClearClasses() { DebugInfoState::Classes().clear(); }

int32_t INFO_DEBUG::GetClassCount() { return static_cast<int32_t>(DebugInfoState::Classes().size()); }

const CLASS_DEBUG_INFO* INFO_DEBUG::GetClass(int32_t index) {
  if (index < 0 || index >= GetClassCount()) return nullptr;
  // Points into the table's vector: adding a class may move it, and clearing or rereading the
  // table ends it.
  return &DebugInfoState::Classes()[static_cast<size_t>(index)];
}

int32_t INFO_DEBUG::FindClass(const char* name) {
  if (name == nullptr) return -1;
  const std::vector<CLASS_DEBUG_INFO>& classes = DebugInfoState::Classes();
  for (size_t i = 0; i < classes.size(); ++i)
    if (classes[i].name == name) return static_cast<int32_t>(i);
  return -1;
}

int32_t INFO_DEBUG::FindOrAddClass(const char* name) {
  const int32_t found = FindClass(name);
  if (found >= 0) return found;
  CLASS_DEBUG_INFO added;
  added.name = name != nullptr ? name : "";
  DebugInfoState::Classes().push_back(std::move(added));
  return GetClassCount() - 1;
}

int32_t INFO_DEBUG::AddAttribute(const char* attributeName, const TYPE_INFO& type, const char* className,
                                 int32_t word0, int32_t word1, uint8_t flag) {
  // Kept as an index because FindOrAddClass may grow the table and move its elements.
  const int32_t index = FindOrAddClass(className);
  ATTRIBUTE_INFO attribute;
  attribute.name = attributeName != nullptr ? attributeName : "";
  attribute.type = type;
  attribute.word0 = word0;
  attribute.word1 = word1;
  attribute.flag = flag;
  // Appends without a test for duplicates; of two attributes with one name, FindAttribute answers
  // the earlier.
  DebugInfoState::Classes()[static_cast<size_t>(index)].attributes.push_back(std::move(attribute));
  return index;
}

int32_t INFO_DEBUG::FindAttribute(int32_t classIndex, const char* name) {
  const CLASS_DEBUG_INFO* info = GetClass(classIndex);
  if (info == nullptr || name == nullptr) return -1;
  for (size_t i = 0; i < info->attributes.size(); ++i)
    if (info->attributes[i].name == name) return static_cast<int32_t>(i);
  return -1;
}

}  // namespace VYN::VM
