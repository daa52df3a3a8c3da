// The byte-code files BOOT.BTC and CLSS%04d.BTC: readers, writers, the
// boot-time load.

#include <cstring>

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCore/Sources/File/FileAbc.h"
#include "KernelCore/Sources/File/FilesManagerAbc.h"
#include "KernelCore/Sources/File/PathMapping.h"
#include "KernelCore/Sources/Stream/FileStream.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "VM/Sources/ByteCode/BufferAllocator.h"
#include "VM/Sources/ByteCode/ByteCode.h"
#include "VM/Sources/ByteCode/ByteCodeInput.h"
#include "VM/Sources/ByteCode/MapFile.h"
#include "VM/Sources/ByteCode/PackedFile.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Class/MethodVm.h"
#include "VM/Sources/Interpreter/InstructionTable.h"

namespace VYN::VM {

namespace ByteCodeFiles {
// The marker is 12 characters; the array's closing zero is not written, so the length is given as
// 12 wherever it is used.
constexpr char MARKER[] = "ZORVALEVANTU";
constexpr int32_t MAGIC = 0x31415926;
// The readers accept exactly these versions. Changing a section's layout means raising its number,
// after which files written before are refused instead of misread.
constexpr int32_t BOOT_VERSION = 3;
constexpr int32_t CLASS_VERSION = 2;
// Largest static data a boot section may ask for in all.
constexpr int32_t MAX_STATIC_BYTES = 64 * 1024 * 1024;

// One piece of static code, with its own copy of the bytes. The id is the writer's registry index
// and becomes the block's key in the hash table.
struct CODE_BLOCK {
  int32_t id = -1;
  std::vector<uint8_t> code;
};

// One slot of the class table. An absent class keeps these defaults but still takes its slot,
// since a class is known by its position.
struct BOOT_ENTRY {
  bool present = false;
  GUID guid;
  int32_t instanceSize = -1;
  int32_t staticSize = 0;
  int32_t classIndexOffset = -1;
  int32_t parent = -1;
  std::vector<CODE_BLOCK> constructors;
  std::vector<CODE_BLOCK> destructors;
};

// A boot section as read, before anything is changed. The four static totals come from the header;
// VerifyBoot compares them with the entries, because ApplyBoot sizes the pool and both buffers
// from them.
struct BOOT_IMAGE {
  int32_t headerWord = 0;
  int32_t bootClass = -1;
  int32_t stackSize = 0;
  int32_t staticClasses = 0;
  int32_t staticBytes = 0;
  int32_t staticBlocks = 0;
  int32_t staticCodeBytes = 0;
  std::vector<BOOT_ENTRY> entries;
};

// The code is filled in only for a method with FLAG_INLINE. Other methods carry just the block's
// id, which ApplyClass looks up in the hash table.
struct METHOD_IMAGE {
  int32_t number = -1;
  int32_t blockId = -1;
  int16_t argumentSize = 0;
  uint16_t flags = 0;
  std::vector<uint8_t> code;
};

// The code an event runs is named by id alone, so its block must be in the hash table by the time
// the event is added.
struct EVENT_IMAGE {
  int32_t key;
  int32_t blockId;
};

// A class section as read. Block id -1 means there is no class block and no code for one; the
// engine class id is present in the section only when there are events.
struct CLASS_IMAGE {
  std::vector<METHOD_IMAGE> methods;
  int32_t classBlockId = -1;
  std::vector<uint8_t> classCode;
  std::vector<EVENT_IMAGE> events;
  int32_t engineClassId = -1;
};

bool ReadGuid(BYTE_CODE_INPUT& in, GUID& guid) {
  uint8_t bytes[16];
  if (!in.Bytes(bytes, 16)) return false;
  // The numbers are stored lowest byte first: 78 56 34 12 reads as 0x12345678. The top byte is
  // made unsigned before the shift, since from 0x80 up a shift by 24 would run into the sign bit
  // of an int.
  guid.data1 = static_cast<uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16) | static_cast<uint32_t>(bytes[3]) << 24;
  guid.data2 = static_cast<uint16_t>(bytes[4] | bytes[5] << 8);
  guid.data3 = static_cast<uint16_t>(bytes[6] | bytes[7] << 8);
  std::memcpy(guid.data4, bytes + 8, 8);
  return true;
}

// Byte code runs only once verified: every instruction known and inside the
// block, every jump to an instruction of it.
bool Verify(BYTE_CODE_INPUT& in, const std::vector<uint8_t>& code) {
  const char* why = "";
  if (INSTRUCTION_TABLE::VerifyCode(code.data(), static_cast<int32_t>(code.size()), &why)) return true;
  return in.Fail(why);
}

// Each block is an id, a name, a size and the code. The name is read only to get past it. The
// caller has already checked n against the bytes left, so the resize is bounded.
bool ReadBlocks(BYTE_CODE_INPUT& in, int32_t n, std::vector<CODE_BLOCK>& out) {
  out.resize(static_cast<size_t>(n));
  for (CODE_BLOCK& block : out) {
    VYN_STRING name;
    int32_t size = 0;
    if (!in.Int32(block.id) || !in.String(name) || !in.Int32(size)) return false;
    if (!in.Code(block.code, size) || !Verify(in, block.code)) return false;
  }
  return true;
}

// The whole boot section, checked; nothing is applied here.
bool ParseBoot(BYTE_CODE_INPUT& in, BOOT_IMAGE& image) {
  int32_t magic = 0, version = 0, bodySize = 0, registryCount = 0, count = 0;
  // These three values stand before the marker, at bytes 0, 4 and 8 of the section;
  // SetBootClassInFile and ReadBootHeaderWord rely on those places.
  if (!in.Int32(image.headerWord) || !in.Int32(image.bootClass) || !in.Int32(image.stackSize)) return false;
  if (!in.Tag(12, MARKER) || !in.Int32(magic) || !in.Tag(8, "BYTECODE")) return false;
  if (!in.Tag(8, "BOOT_BTC") || !in.Int32(version)) return false;
  if (version != BOOT_VERSION) return in.Fail("wrong version");
  if (!in.Int32(bodySize) || !in.Int32(registryCount) || !in.Int32(image.staticClasses) ||
      !in.Int32(image.staticBytes) || !in.Int32(image.staticBlocks) || !in.Int32(image.staticCodeBytes))
    return false;
  // Refused here because the totals later become sizes of pools and buffers, and VerifyBoot tests
  // only their upper limits.
  if (image.staticClasses < 0 || image.staticBytes < 0 || image.staticBlocks < 0 || image.staticCodeBytes < 0)
    return in.Fail("negative header total");
  if (image.stackSize <= 0 || image.stackSize > CLASS_VM::MAX_STACK_SIZE) return in.Fail("stack size out of range");
  // An absent class takes a single byte, so the count can be held only to one byte per entry. That
  // is enough to keep a damaged count from asking for a huge table.
  if (!in.Count(count, 1)) return false;
  image.entries.resize(static_cast<size_t>(count));
  for (BOOT_ENTRY& entry : image.entries) {
    entry.guid.Clear();
    uint8_t present = 0;
    if (!in.UInt8(present)) return false;
    // Nothing follows the byte of an absent class; the next byte belongs to the next entry.
    if (present != 1) continue;
    entry.present = true;
    int32_t n = 0;
    // One count serves both lists, so constructors and destructors are equal in number. The 24 is
    // the least a pair takes: 12 bytes for each block, the same minimum VerifyBoot uses.
    if (!ReadGuid(in, entry.guid) || !in.Int32(entry.instanceSize) || !in.Int32(entry.staticSize) ||
        !in.Int32(entry.classIndexOffset) || !in.Int32(entry.parent) || !in.Count(n, 24))
      return false;
    if (!ReadBlocks(in, n, entry.constructors) || !ReadBlocks(in, n, entry.destructors)) return false;
  }
  if (!in.Tag(8, "ENDOFILE")) return false;
  return true;
}

// The checks that need the whole table: parents, sizes against the totals.
bool VerifyBoot(BYTE_CODE_INPUT& in, const BOOT_IMAGE& image, int32_t sectionSize) {
  const int32_t count = static_cast<int32_t>(image.entries.size());
  int64_t staticBytes = 0, codeBytes = 0, blocks = 0, staticClasses = 0;
  // All parents are checked before any chain is walked, because the walk below uses them as
  // indexes without a further test. Absent entries are checked as well, since a chain may pass
  // through them.
  for (const BOOT_ENTRY& entry : image.entries)
    if (entry.parent < -1 || entry.parent >= count) return in.Fail("parent outside the class table");
  for (int32_t i = 0; i < count; ++i) {
    const BOOT_ENTRY& entry = image.entries[static_cast<size_t>(i)];
    if (!entry.present) continue;
    if (entry.instanceSize < -1 || entry.staticSize < 0) return in.Fail("negative size in a class entry");
    // Two tests are needed. Meeting i again finds a cycle through this class; the step count finds
    // one further up, as when class 5 has parent 3 and classes 3 and 4 are each other's parent,
    // where 5 is never met again.
    int32_t steps = 0;
    for (int32_t at = entry.parent; at != -1; at = image.entries[static_cast<size_t>(at)].parent)
      if (at == i || ++steps > count) return in.Fail("parent cycle");
    if (entry.staticSize > 0) {
      ++staticClasses;
      // Sizes are rounded up to a multiple of 4, as the writer does for its totals: 5 bytes count
      // as 8. The sum is 64 bits wide so that many large sizes cannot wrap it below the limit.
      staticBytes += (static_cast<int64_t>(entry.staticSize) + 3) & ~int64_t{3};
    }
    for (const std::vector<CODE_BLOCK>* list : {&entry.constructors, &entry.destructors})
      for (const CODE_BLOCK& block : *list) {
        ++blocks;
        codeBytes += (static_cast<int64_t>(block.code.size()) + 3) & ~int64_t{3};
      }
  }
  // The header's totals size the buffers and pools: they may not exceed
  // what the section itself can hold.
  if (image.staticClasses > count || image.staticBytes > MAX_STATIC_BYTES ||
      static_cast<int64_t>(image.staticBlocks) * 12 > sectionSize || image.staticCodeBytes > sectionSize)
    return in.Fail("header totals beyond the section");
  // The buffers are made from the header's totals, so the real sums have to fit in them. A total
  // larger than needed is accepted.
  if (staticBytes > image.staticBytes || staticClasses > image.staticClasses)
    return in.Fail("static data beyond the header's totals");
  if (codeBytes > image.staticCodeBytes || blocks > image.staticBlocks)
    return in.Fail("static code beyond the header's totals");
  return true;
}

// Frees the hash's blocks that live in the byte-code allocator about to be
// replaced.
void DropAllocatorBlocks() {
  // There is no allocator before the first boot section is applied, and so nothing to free.
  BYTE_CODE_ALLOCATOR* allocator = BYTE_CODE_ALLOCATOR::Get();
  if (!allocator) return;
  // Counts down, so that removing a block does not disturb the ordinals still to be visited.
  for (int32_t n = BYTE_CODE_HTBL::GetCount(); n-- > 0;) {
    BYTE_CODE* block = BYTE_CODE_HTBL::GetByOrdinal(n);
    if (block && allocator->Owns(block)) {
      // Taken out of the hash table before it is freed, so that a lookup cannot return a freed
      // block.
      BYTE_CODE_HTBL::RemoveBlock(block);
      BYTE_CODE::Free(block);
    }
  }
}

// Carries out a verified section; nothing here can refuse it any more. The order matters: old
// records go first, while the pool and static buffer they return their statics to still exist.
// Then come the new pool and buffers, and last the new table and its code.
void ApplyBoot(const BOOT_IMAGE& image) {
  CLASS_VM::SetBootHeaderWord(image.headerWord);
  CLASS_VM::SetBootClassIndex(image.bootClass);
  CLASS_VM::SetDefaultStackSize(image.stackSize);
  CLASS_VM::FreeToolTable();
  CLASS_VM::FreeTable();
  CLASS_VM::CreateStaticsPool(image.staticClasses);
  STATIC_ALLOCATOR::Create(image.staticBytes);
  // The old allocator's blocks must leave the hash table before a new allocator takes its place.
  // The tables that pointed to them are already gone.
  DropAllocatorBlocks();
  BYTE_CODE_ALLOCATOR::Set(new BYTE_CODE_ALLOCATOR(image.staticBlocks, image.staticCodeBytes));
  const int32_t count = static_cast<int32_t>(image.entries.size());
  CLASS_VM::AllocateTable(count);
  for (int32_t i = 0; i < count; ++i) {
    const BOOT_ENTRY& entry = image.entries[static_cast<size_t>(i)];
    // An absent class keeps a blank record, and the classes after it keep their indexes.
    if (!entry.present) continue;
    CLASS_VM* record = CLASS_VM::GetClass(i);
    record->SetClassIndex(i);
    record->GetGuid().Assign(entry.guid);
    record->SetInstanceDataSize(entry.instanceSize);
    record->SetClassIndexOffset(entry.classIndexOffset);
    record->SetParentIndex(entry.parent);
    // Static code without static data still gets its statics record.
    if (entry.staticSize > 0 || !entry.constructors.empty()) {
      CLASS_VM::CreateStatics(record);
      record->GetStatics()->m_staticDataSize = entry.staticSize;
    }
    for (int pass = 0; pass < 2; ++pass) {
      const std::vector<CODE_BLOCK>& blocks = pass == 0 ? entry.constructors : entry.destructors;
      for (const CODE_BLOCK& source : blocks) {
        // The statics record exists whenever this line runs: both lists have the same length, so a
        // class with destructors also has constructors and got its record above.
        std::vector<BYTE_CODE*>& target =
            pass == 0 ? record->GetStatics()->m_constructors : record->GetStatics()->m_destructors;
        const int32_t size = static_cast<int32_t>(source.code.size());
        BYTE_CODE* block = BYTE_CODE::Create(false, source.code.data(), size, 0, true);
        // Registered by id, so that a method or event of a class section loaded later can refer to
        // this block.
        BYTE_CODE_HTBL::Insert(source.id, block);
        target.push_back(block);
      }
    }
  }
}

// The whole class section, checked.
bool ParseClass(BYTE_CODE_INPUT& in, CLASS_IMAGE& image) {
  int32_t magic = 0, version = 0, bodySize = 0, methodCount = 0;
  if (!in.Tag(2) || !in.Tag(12) || !in.Int32(magic) || !in.Tag(8, "BYTECODE")) return false;
  if (!in.Tag(8, "CLASSBTC") || !in.Int32(version)) return false;
  // Checked before anything further is read, since the layout of the rest depends on it.
  if (version != CLASS_VERSION) return in.Fail("wrong version");
  // A method entry takes at least 16 bytes.
  if (!in.Int32(bodySize) || !in.Count(methodCount, 16)) return false;
  image.methods.resize(static_cast<size_t>(methodCount));
  for (METHOD_IMAGE& method : image.methods) {
    int16_t flags = 0;
    // These fields make up the 16 bytes: number 4, opening tag 2, block id 4, argument size 2,
    // flags 2 and closing tag 2. Inline code comes on top.
    if (!in.Int32(method.number) || !in.Tag(2) || !in.Int32(method.blockId) || !in.Int16(method.argumentSize) ||
        !in.Int16(flags))
      return false;
    // Read as a signed 16-bit value and turned back to unsigned, so a set top bit stays a flag and
    // does not make the value negative.
    method.flags = static_cast<uint16_t>(flags);
    if (method.number < 0 || method.number > 0x7FFF) return in.Fail("method number out of range");
    // The flag decides whether a size and code follow, just as in METHOD_VM::Write; the two must
    // stay in step or every later field is read from the wrong place.
    if (method.flags & METHOD_VM::FLAG_INLINE) {
      int32_t size = 0;
      if (!in.Int32(size) || !in.Code(method.code, size) || !Verify(in, method.code)) return false;
    }
    if (!in.Tag(2)) return false;
  }
  if (!in.Int32(image.classBlockId)) return false;
  if (image.classBlockId != -1) {
    int32_t size = 0;
    if (!in.Int32(size) || !in.Code(image.classCode, size) || !Verify(in, image.classCode)) return false;
  }
  int32_t eventCount = 0;
  // An event takes 8 bytes, a 4-byte key and a 4-byte block id, so 3 events need at least 24 bytes
  // to be left.
  if (!in.Count(eventCount, 8)) return false;
  image.events.resize(static_cast<size_t>(eventCount));
  for (EVENT_IMAGE& event : image.events)
    if (!in.Int32(event.key) || !in.Int32(event.blockId)) return false;
  // The writer leaves this field out when there are no events, so it must not be read then.
  if (eventCount > 0 && !in.Int32(image.engineClassId)) return false;
  if (!in.Tag(8, "ENDOFILE") || !in.Tag(2)) return false;
  return true;
}

// Turns a checked section into a loaded class. Any code the record had is dropped first; then come
// the methods, the class block and the events, in that order because events look up blocks that
// the earlier steps register. The loaded flag is set after all of them.
void ApplyClass(CLASS_VM* record, const CLASS_IMAGE& image) {
  CLASS_VM::CreateInfo(record);
  CLASS_VM_INFO* info = record->GetInfo();
  info->AllocateMethods(static_cast<int32_t>(image.methods.size()));
  for (const METHOD_IMAGE& source : image.methods) {
    METHOD_VM* method = info->GetMethod(source.number, true, record->GetClassIndex());
    method->SetBlockId(source.blockId);
    method->SetArgumentSize(source.argumentSize);
    method->SetFlags(source.flags);
    BYTE_CODE* block = nullptr;
    // An inline method brings its code, which becomes a new block registered under its id. Any
    // other method shares a block that is already registered, so the section that brings that
    // block has to be applied first.
    if (source.flags & METHOD_VM::FLAG_INLINE) {
      block = BYTE_CODE::Create(false, source.code.data(), static_cast<int32_t>(source.code.size()), 0, false);
      block->SetPermanent((source.flags & METHOD_VM::FLAG_PERMANENT) != 0);
      BYTE_CODE_HTBL::Insert(source.blockId, block);
    } else {
      block = BYTE_CODE_HTBL::Find(source.blockId);
    }
    method->SetBlock(block);
  }
  info->SetClassBlockId(image.classBlockId);
  if (image.classBlockId != -1) {
    BYTE_CODE* block =
        BYTE_CODE::Create(false, image.classCode.data(), static_cast<int32_t>(image.classCode.size()), 0, false);
    BYTE_CODE_HTBL::Insert(image.classBlockId, block);
    info->SetClassBlock(block);
  }
  // Runs once the methods and the class block are registered, so an event can name code from this
  // very section.
  for (const EVENT_IMAGE& event : image.events) info->AddEvent(event.key, BYTE_CODE_HTBL::Find(event.blockId));
  if (!image.events.empty()) {
    info->SetEngineClassId(image.engineClassId);
    KCOM::CLASS_DESCRIPTOR* engine = FindClassDescriptor(image.engineClassId);
    // A missing engine class does not refuse the section: the class loads with its methods, and
    // the warning says that its events have no effect.
    if (!engine)
      LogWarning("Script class %s extends engine class %d, which does not exist: its events are not used",
                 CLASS_VM::GetName(record).GetBuffer(), image.engineClassId);
    info->CreateVmDescriptor(engine, static_cast<int32_t>(image.events.size()), record);
  }
  record->SetFlag(CLASS_VM::FLAG_LOADED, true);
  // Linking comes last, when the class's blocks are all registered.
  BYTE_CODE::LinkAll();
}

// A file built whole in memory, written in one write.
bool WriteWhole(const char* path, KCORE::MEM_STREAM& memory) {
  int32_t error = 0;
  KCORE::FILE_ABC* file = FILES_MANAGER_ABC::Open(path, KCORE::FILE_MODE_CREATE_READ_WRITE, &error);
  if (!file) return false;
  // The result is kept so that the file is closed whether or not the write succeeded.
  const bool ok = memory.WriteToFile(file, KCORE::FILE_WAIT, 0);
  FILES_MANAGER_ABC::Close(file);
  return ok;
}

bool EnsureFolder() {
  const char* folder = CLASS_VM::GetByteCodeFolder();
  if (FILES_MANAGER_ABC::PathExists(folder) || FILES_MANAGER_ABC::CreateDirectories(folder)) return true;
  LogWarning("Failed creating the %s directory , can't write bytcodes.", folder);
  return false;
}

// Writes the size and then the bytes, the order the readers expect. A missing block becomes size 0
// with nothing after it.
void PutCode(KCORE::MEM_STREAM& stream, const BYTE_CODE* block) {
  stream.PutLong(block ? block->GetSize() : 0);
  if (block && block->GetSize() > 0) stream.PutRaw(block->GetData(), block->GetSize());
}

// Rewrites the body size: the bytes from after the field to the position.
void PatchBodySize(KCORE::MEM_STREAM& stream, int32_t fieldPos) {
  // With the field at 40 and the position at 100, the size written is 100 - 40 - 4 = 56, the bytes
  // from 44 to 99. The position then goes back to 100 so that writing goes on at the end. The
  // closing tags are written afterwards and are not counted.
  const int32_t end = stream.GetPos();
  stream.SeekTo(fieldPos);
  stream.PutLong(end - fieldPos - 4);
  stream.SeekTo(end);
}

// The header both kinds of section share, 36 bytes: marker 12, number 4, two tags of 8 and the
// version 4. A boot section has three more values in front of it, a class section its two-byte
// opening tag.
void PutHeader(KCORE::MEM_STREAM& stream, const char* tag, int32_t version) {
  stream.PutRaw(MARKER, 12);
  stream.PutLong(MAGIC);
  stream.PutRaw("BYTECODE", 8);
  stream.PutRaw(tag, 8);
  stream.PutLong(version);
}
// A byte-code file's path as the file layer finds it, with slashes.
VYN_STRING ShownPath(const VYN_STRING& path) { return VYN_STRING(KCORE::MapHostPath(path.GetBuffer()).c_str()); }
// The file a section is read from, for its messages: the stream's own path
// when it reads a file, else the file the section comes from in the mode
// the machine is in (the packed file, or the boot or class file).
VYN_STRING SourceOf(KCORE::IO_STREAM& stream, const VYN_STRING& fallback) {
  // A stream that is not a file, or a file stream without a path, cannot name its source, so the
  // machine's mode decides.
  if (const auto* file = dynamic_cast<const KCORE::FILE_STREAM*>(&stream))
    if (file->GetPath() && file->GetPath()[0]) return ShownPath(VYN_STRING(file->GetPath()));
  if (BYTE_CODE_PACKED_FILE::IsPackedMode()) return ShownPath(BYTE_CODE_PACKED_FILE::GetPath());
  return ShownPath(fallback);
}
}  // namespace ByteCodeFiles


VYN_STRING CLASS_VM::GetBootPath() {
  using namespace ByteCodeFiles;
  VYN_STRING path;
  path.Format("%s\\BOOT.BTC", GetByteCodeFolder());
  return path;
}

VYN_STRING CLASS_VM::GetClassPath(int32_t classIndex) {
  using namespace ByteCodeFiles;
  VYN_STRING path;
  // The index is padded to four digits and grows beyond them when needed: 7 gives CLSS0007.BTC and
  // 12345 gives CLSS12345.BTC.
  path.Format("%s\\CLSS%04d.BTC", GetByteCodeFolder(), classIndex);
  return path;
}

VYN_STRING CLASS_VM::GetCodeFileName(const CLASS_VM* record, bool staticCode) {
  using namespace ByteCodeFiles;
  if (BYTE_CODE_PACKED_FILE::IsPackedMode()) return ShownPath(BYTE_CODE_PACKED_FILE::GetPath());
  // Without a record there is no class index to build a name from, so the boot file is named.
  return ShownPath(staticCode || record == nullptr ? GetBootPath() : GetClassPath(record->GetClassIndex()));
}

bool CLASS_VM::OpenBootFile(KCORE::FILE_STREAM& stream) {
  using namespace ByteCodeFiles;
  return stream.Open(GetBootPath().GetBuffer(), KCORE::FILE_STREAM::MODE_READ, KCORE::FILE_STREAM::WINDOW_SIZE,
                     false, false);
}

bool CLASS_VM::OpenClassFile(KCORE::FILE_STREAM& stream, int32_t classIndex) {
  using namespace ByteCodeFiles;
  // In packed mode the code comes from the groups of the packed file, and a class file lying in
  // the folder must not be mixed with it.
  if (BYTE_CODE_PACKED_FILE::IsPackedMode()) {
    LogWarning("Script class %d: class files are not used in packed mode", classIndex);
    return false;
  }
  return stream.Open(GetClassPath(classIndex).GetBuffer(), KCORE::FILE_STREAM::MODE_READ,
                     KCORE::FILE_STREAM::WINDOW_SIZE, false, false);
}

bool CLASS_VM::LoadBoot() {
  using namespace ByteCodeFiles;
  const VYN_STRING bootPath = GetBootPath();
  // A separate boot file wins over the packed file unless packed mode is forced. Once it is chosen
  // there is no second try: if it does not open or is refused, the answer is false and the packed
  // file is not consulted. With neither file present the answer is false without a warning.
  if (!BYTE_CODE_PACKED_FILE::IsForcedPackedMode() && FILES_MANAGER_ABC::IsFileExist(bootPath.GetBuffer())) {
    KCORE::FILE_STREAM stream;
    if (!OpenBootFile(stream)) {
      LogWarning("Cannot open the boot file %s", ShownPath(bootPath).GetBuffer());
      return false;
    }
    const bool ok = ReadBootFile(stream);
    stream.Close();
    return ok;
  }
  if (FILES_MANAGER_ABC::IsFileExist(BYTE_CODE_PACKED_FILE::GetPath().GetBuffer()))
    return BYTE_CODE_PACKED_FILE::Instance().Open();
  return false;
}

bool CLASS_VM::ReadBootFile(KCORE::IO_STREAM& stream) {
  using namespace ByteCodeFiles;
  BYTE_CODE_INPUT in(stream);
  BOOT_IMAGE image;
  // The section may start in the middle of a larger file, so its size is the distance read from
  // here and not the stream's position.
  const int32_t start = in.GetPos();
  // VerifyBoot runs only on a section that was read whole. Until both have passed, the current
  // tables and code are untouched, so a refusal leaves the machine as it was.
  if (!ParseBoot(in, image) || !VerifyBoot(in, image, in.GetPos() - start)) {
    LogWarning("Boot section of %s refused (%s at byte %d)", SourceOf(stream, GetBootPath()).GetBuffer(),
               in.GetError(), in.GetPos());
    return false;
  }
  ApplyBoot(image);
  return true;
}

bool CLASS_VM::ReadClassFile(CLASS_VM* record, KCORE::IO_STREAM& stream, int32_t end) {
  using namespace ByteCodeFiles;
  if (!record) return false;
  // In a file that holds many sections the limit matters: a damaged size cannot make the reader
  // run on into the next class.
  BYTE_CODE_INPUT in(stream, end < 0 ? stream.GetSize() : end);
  CLASS_IMAGE image;
  const bool ok = ParseClass(in, image);
  if (!ok) {
    LogWarning("Class section of script class %s in %s refused (%s at byte %d)", GetName(record).GetBuffer(),
               SourceOf(stream, GetClassPath(record->GetClassIndex())).GetBuffer(), in.GetError(), in.GetPos());
    return false;
  }
  // Reached only with a checked image, so a class that was already loaded keeps its old code when
  // a new section is refused.
  ApplyClass(record, image);
  return true;
}

// ---- writers ----

bool METHOD_VM::Write(KCORE::IO_STREAM& stream) const {
  using namespace ByteCodeFiles;
  // Writes one method entry after its number, which WriteClassSection has already put in the
  // stream. The fields and their order mirror the loop in ParseClass.
  stream.PutBytes("MS", 2);
  stream.PutLong(BYTE_CODE::GetRegistryIndex(m_block));
  stream.PutShort(m_argumentSize);
  stream.PutShort(static_cast<int16_t>(m_flags));
  if (m_flags & FLAG_INLINE) {
    // An inline method must have code. At this point part of the entry is already in the stream,
    // so false means that the section cannot be used.
    if (!m_block) return false;
    stream.PutLong(m_block->GetSize());
    if (m_block->GetSize() > 0) stream.PutBytes(m_block->GetData(), m_block->GetSize());
  }
  stream.PutBytes("ME", 2);
  return true;
}

bool CLASS_VM::WriteBootSection(KCORE::MEM_STREAM& stream, int32_t headerWord, int32_t stackSize) {
  using namespace ByteCodeFiles;
  // Goes through the tool table twice. The totals stand before the entries and VerifyBoot refuses
  // a section whose entries exceed them, so they are added up first and the entries are written in
  // the second pass.
  const int32_t count = GetToolClassCount();
  int32_t staticClasses = 0, staticBytes = 0, staticBlocks = 0, staticCodeBytes = 0;
  for (int32_t i = 0; i < count; ++i) {
    const CLASS_VM_STATICS* statics = GetToolClass(i, false)->GetStatics();
    if (!statics) continue;
    if (statics->m_staticDataSize > 0) {
      ++staticClasses;
      staticBytes += BUFFER_ALLOCATOR::RoundUp(statics->m_staticDataSize);
    }
    // The section stores one count for both lists, so lists of different length could not be read
    // back.
    if (statics->m_constructors.size() != statics->m_destructors.size()) {
      LogWarning("Script class %d: static constructors and destructors differ in number", i);
      return false;
    }
    staticBlocks += 2 * static_cast<int32_t>(statics->m_constructors.size());
    // Each block is rounded up by itself, as VerifyBoot counts it: two blocks of 5 bytes add 16,
    // not 12.
    for (const std::vector<BYTE_CODE*>* list : {&statics->m_constructors, &statics->m_destructors})
      for (const BYTE_CODE* block : *list) staticCodeBytes += BUFFER_ALLOCATOR::RoundUp(block ? block->GetSize() : 0);
  }
  stream.PutLong(headerWord);
  stream.PutLong(GetBootClassIndex());
  stream.PutLong(stackSize);
  PutHeader(stream, "BOOT_BTC", BOOT_VERSION);
  const int32_t bodyPos = stream.GetPos();
  // Holds the place of the body size until PatchBodySize overwrites it.
  stream.PutLong(0x12345678);
  stream.PutLong(BYTE_CODE::GetRegistryCount());
  stream.PutLong(staticClasses);
  stream.PutLong(staticBytes);
  stream.PutLong(staticBlocks);
  stream.PutLong(staticCodeBytes);
  stream.PutLong(count);
  for (int32_t i = 0; i < count; ++i) {
    const CLASS_VM* record = GetToolClass(i, false);
    const CLASS_VM_STATICS* statics = record->GetStatics();
    stream.PutUChar(1);
    record->GetGuid().Write(stream);
    stream.PutLong(record->GetInstanceDataSize());
    // A size that was never set is -1; it is written as 0 because VerifyBoot refuses a negative
    // static size.
    stream.PutLong(statics && statics->m_staticDataSize > 0 ? statics->m_staticDataSize : 0);
    stream.PutLong(record->GetClassIndexOffset());
    stream.PutLong(record->GetParentIndex());
    const int32_t n = statics ? static_cast<int32_t>(statics->m_constructors.size()) : 0;
    stream.PutLong(n);
    // The count just written is 0 in this case, so the entry ends here.
    if (!statics) continue;
    for (const std::vector<BYTE_CODE*>* list : {&statics->m_constructors, &statics->m_destructors})
      for (const BYTE_CODE* block : *list) {
        stream.PutLong(BYTE_CODE::GetRegistryIndex(block));
        // An empty name fills the place of the string that ReadBlocks reads between the id and the
        // size.
        VYN_STRING().Write(stream);
        PutCode(stream, block);
      }
  }
  PatchBodySize(stream, bodyPos);
  stream.PutRaw("ENDOFILE", 8);
  return true;
}

bool CLASS_VM::WriteClassSection(KCORE::MEM_STREAM& stream, int32_t classIndex) {
  using namespace ByteCodeFiles;
  CLASS_VM* record = GetToolClass(classIndex, false);
  if (!record || !record->GetInfo()) return false;
  CLASS_VM_INFO* info = record->GetInfo();
  stream.PutRaw("CS", 2);
  PutHeader(stream, "CLASSBTC", CLASS_VERSION);
  const int32_t bodyPos = stream.GetPos();
  stream.PutLong(0x12345678);
  stream.PutLong(info->GetMethodCount());
  // A method without code does not stop the loop, so one run logs all such methods; the answer is
  // false all the same.
  bool ok = true;
  for (int32_t i = 0; i < info->GetMethodCount(); ++i) {
    const METHOD_VM* method = info->GetMethodAt(i);
    stream.PutLong(method->GetNumber());
    if (!method->Write(stream)) {
      LogWarning("Script class %s: method %s has no code to write", GetName(record).GetBuffer(),
                 method->GetName().GetBuffer());
      ok = false;
    }
  }
  const BYTE_CODE* classBlock = info->GetClassBlock();
  // The reader expects a size and code after any id other than -1, so the id and the code written
  // next must agree on whether there is a class block.
  stream.PutLong(BYTE_CODE::GetRegistryIndex(classBlock));
  if (classBlock) PutCode(stream, classBlock);
  const std::vector<CLASS_EVENT>& events = info->GetEvents();
  stream.PutLong(static_cast<int32_t>(events.size()));
  // The engine class id follows only a list that is not empty, matching the condition in
  // ParseClass.
  if (!events.empty()) {
    for (const CLASS_EVENT& event : events) {
      stream.PutLong(event.key);
      stream.PutLong(BYTE_CODE::GetRegistryIndex(event.block));
    }
    stream.PutLong(info->GetEngineClassId());
  }
  PatchBodySize(stream, bodyPos);
  stream.PutRaw("ENDOFILE", 8);
  stream.PutRaw("CE", 2);
  return ok;
}

bool CLASS_VM::WriteBootFile(int32_t headerWord, int32_t stackSize) {
  using namespace ByteCodeFiles;
  if (!EnsureFolder()) return false;
  KCORE::MEM_STREAM memory;
  // The section is built in memory first, so when it fails the boot file on disk has not been
  // opened and keeps its content.
  if (!WriteBootSection(memory, headerWord, stackSize)) return false;
  if (!WriteWhole(GetBootPath().GetBuffer(), memory)) {
    LogWarning("Cannot write %s", ShownPath(GetBootPath()).GetBuffer());
    return false;
  }
  return true;
}

bool CLASS_VM::WriteClassFile(int32_t classIndex) {
  using namespace ByteCodeFiles;
  if (!EnsureFolder()) return false;
  KCORE::MEM_STREAM memory;
  const bool ok = WriteClassSection(memory, classIndex);
  if (!WriteWhole(GetClassPath(classIndex).GetBuffer(), memory)) {
    LogWarning("Cannot write the class file of script class %d", classIndex);
    return false;
  }
  // True needs both a complete section and a successful write.
  return ok;
}

bool CLASS_VM::WriteMapFiles() {
  using namespace ByteCodeFiles;
  MAP_FILE map;
  for (int32_t i = 0; i < GetToolClassCount(); ++i) {
    const CLASS_VM* record = GetToolClass(i, false);
    // Each tool class is added, even one without an info, so that the classes after it keep their
    // places in the map.
    const int32_t position = map.AddClass(GetName(record));
    if (!record->GetInfo()) continue;
    for (int32_t m = 0; m < record->GetInfo()->GetMethodCount(); ++m) {
      const METHOD_VM* method = record->GetInfo()->GetMethodAt(m);
      map.AddMethod(position, method->GetNumber(), method->GetName());
    }
  }
  if (!EnsureFolder()) return false;
  // The text form is written only after the first file succeeded.
  return map.Write(MAP_FILE::GetMapPath().GetBuffer()) && map.WriteText(MAP_FILE::GetTextPath().GetBuffer());
}

bool CLASS_VM::SetBootClassInFile(int32_t classIndex) {
  using namespace ByteCodeFiles;
  KCORE::FILE_STREAM stream;
  if (!stream.Open(GetBootPath().GetBuffer(), KCORE::FILE_STREAM::MODE_UPDATE, KCORE::FILE_STREAM::WINDOW_SIZE, false,
                   false))
    return false;
  // Skips the 4-byte header word: the boot class index is the second value WriteBootSection puts
  // out. The rest of the file stays as it is, so the class can be changed without building the
  // section again.
  stream.SeekTo(4);
  stream.PutLong(classIndex);
  stream.Close();
  return true;
}

int32_t CLASS_VM::ReadBootHeaderWord() {
  using namespace ByteCodeFiles;
  KCORE::FILE_STREAM stream;
  // Returns -1 when the file does not open or is too short, which a caller cannot tell from a
  // stored word of -1. The rest of the section is not checked.
  if (!OpenBootFile(stream)) return -1;
  BYTE_CODE_INPUT in(stream);
  int32_t word = -1;
  if (!in.Int32(word)) word = -1;
  stream.Close();
  return word;
}

}  // namespace VYN::VM
