/*
 * Keeps a table of class names, each with its list of numbered method names, and moves it between
 * memory, a binary file and a text listing. A class is known by its position in the table, while a
 * method is found by the number stored with it. Load opens the file and hands it to Read, which
 * builds a separate table and swaps it in at the end. On the writing side AddClass comes first,
 * since the position it returns is what AddMethod needs; both file writers compose everything in
 * memory before they open the target.
 */
#include "VM/Sources/ByteCode/MapFile.h"

#include "KernelCore/Sources/File/FileAbc.h"
#include "KernelCore/Sources/File/FilesManagerAbc.h"
#include "KernelCore/Sources/File/PathMapping.h"
#include "KernelCore/Sources/Stream/FileStream.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "VM/Sources/ByteCode/ByteCodeInput.h"
#include "VM/Sources/Class/ClassVm.h"

namespace VYN::VM {

namespace MapFileState {
bool s_enabled = true;
}

MAP_FILE& MAP_FILE::Instance() {
  // Never deleted, so the map stays usable while other static objects are destroyed at exit.
  static MAP_FILE* map = new MAP_FILE();
  return *map;
}

VYN_STRING MAP_FILE::GetMapPath() {
  VYN_STRING path;
  path.Format("%s\\Bytecode.map", CLASS_VM::GetByteCodeFolder());
  return path;
}

VYN_STRING MAP_FILE::GetTextPath() {
  VYN_STRING path;
  path.Format("%s\\Bytecode_map.txt", CLASS_VM::GetByteCodeFolder());
  return path;
}

void MAP_FILE::SetEnabled(bool on) { MapFileState::s_enabled = on; }
bool MAP_FILE::IsEnabled() { return MapFileState::s_enabled; }

bool MAP_FILE::Load(const char* path) {
  KCORE::FILE_STREAM stream;
  // Said as the file system spells the path, whatever separators it has.
  if (!stream.Open(path, KCORE::FILE_STREAM::MODE_READ, KCORE::FILE_STREAM::WINDOW_SIZE, false, false)) {
    LogWarning("Cant read bytecode map file %s", KCORE::MapHostPath(path).c_str());
    return false;
  }
  // Open and parse failures give the same warning; after a parse failure the stream is still
  // closed first.
  const bool ok = Read(stream);
  stream.Close();
  if (!ok) LogWarning("Cant read bytecode map file %s", KCORE::MapHostPath(path).c_str());
  return ok;
}

bool MAP_FILE::Read(KCORE::IO_STREAM& stream) {
  BYTE_CODE_INPUT in(stream);
  // Filled apart from m_classes, so that each early return below leaves the current map and its
  // loaded flag alone.
  std::vector<CLASS_ENTRY> classes;
  int32_t classCount = 0;
  // A class record is at least a name length and a method count.
  if (!in.Count(classCount, 8)) return false;
  classes.resize(static_cast<size_t>(classCount));
  for (CLASS_ENTRY& entry : classes) {
    int32_t methodCount = 0;
    if (!in.String(entry.name) || !in.Count(methodCount, 8)) return false;
    // The count has been checked at 8 bytes a record (a number and a name length), so the
    // allocation is bounded by the data: with 80 bytes left, at most 10 methods pass.
    entry.methods.resize(static_cast<size_t>(methodCount));
    for (METHOD_ENTRY& method : entry.methods)
      if (!in.Int32(method.number) || !in.String(method.name)) return false;
  }
  m_classes.swap(classes);
  m_loaded = true;
  return true;
}

void MAP_FILE::Clear() {
  m_classes.clear();
  m_loaded = false;
}

VYN_STRING MAP_FILE::GetClassName(int32_t classIndex) const {
  // With 3 classes the valid indices are 0 to 2, so index 3 answers "CLASS_3".
  if (classIndex < 0 || classIndex >= GetClassCount()) {
    VYN_STRING name;
    name.Format("CLASS_%i", classIndex);
    return name;
  }
  return m_classes[static_cast<size_t>(classIndex)].name;
}

// Numbers need be neither dense nor sorted, so the methods are searched in order. The two misses
// differ: an unknown class gives a made-up name, a known class without that number gives an empty
// text.
VYN_STRING MAP_FILE::GetMethodName(int32_t classIndex, int32_t number) const {
  if (classIndex < 0 || classIndex >= GetClassCount()) {
    VYN_STRING name;
    name.Format("Meth_%i", number);
    return name;
  }
  for (const METHOD_ENTRY& method : m_classes[static_cast<size_t>(classIndex)].methods)
    if (method.number == number) return method.name;
  return VYN_STRING();
}

// Linear search; with duplicate names the lowest position wins, and -1 means none.
int32_t MAP_FILE::FindClass(const VYN_STRING& name) const {
  for (size_t i = 0; i < m_classes.size(); ++i)
    if (m_classes[i].name == name) return static_cast<int32_t>(i);
  return -1;
}

// Appends without looking for the name, so a caller that wants unique classes must ask FindClass
// first. Positions handed out stay valid until Clear or a successful Read replaces the table.
int32_t MAP_FILE::AddClass(const VYN_STRING& name) {
  m_classes.push_back({name, {}});
  return GetClassCount() - 1;
}

void MAP_FILE::AddMethod(int32_t classPosition, int32_t number, const VYN_STRING& name) {
  if (classPosition < 0 || classPosition >= GetClassCount()) return;
  m_classes[static_cast<size_t>(classPosition)].methods.push_back({number, name});
}

// Capacity only: GetClassCount does not change, and AddClass is still needed for each class.
void MAP_FILE::ReserveClasses(int32_t n) {
  if (n > 0) m_classes.reserve(static_cast<size_t>(n));
}

void MAP_FILE::ReserveMethods(int32_t classPosition, int32_t n) {
  if (classPosition < 0 || classPosition >= GetClassCount() || n <= 0) return;
  m_classes[static_cast<size_t>(classPosition)].methods.reserve(static_cast<size_t>(n));
}

// The order of fields must match Read: class count, then for each class its name, its method count
// and the number and name of each method. A change here needs the same change there.
void MAP_FILE::Write(KCORE::IO_STREAM& stream) const {
  stream.PutLong(GetClassCount());
  for (const CLASS_ENTRY& entry : m_classes) {
    entry.name.Write(stream);
    stream.PutLong(static_cast<int32_t>(entry.methods.size()));
    for (const METHOD_ENTRY& method : entry.methods) {
      stream.PutLong(method.number);
      method.name.Write(stream);
    }
  }
}

bool MAP_FILE::Write(const char* path) const {
  KCORE::MEM_STREAM memory;
  // Composed in memory first, so the file is written in one go.
  Write(memory);
  int32_t error = 0;
  KCORE::FILE_ABC* file = FILES_MANAGER_ABC::Open(path, KCORE::FILE_MODE_CREATE_READ_WRITE, &error);
  if (!file) {
    ReportFailure("Cannot write the byte-code map %s", path);
    return false;
  }
  const bool ok = memory.WriteToFile(file, KCORE::FILE_WAIT, 0);
  FILES_MANAGER_ABC::Close(file);
  return ok;
}

bool MAP_FILE::WriteText(const char* path) const {
  KCORE::MEM_STREAM text;
  VYN_STRING line;
  // Copies the text out at once, which lets the single line buffer be formatted again for the next
  // call.
  auto put = [&text](const VYN_STRING& value) {
    text.PutRaw(value.GetBuffer(), value.GetSize());
    text.PutRaw("\r\n", 2);
  };
  put(line.Format("Nbr Classes %i", GetClassCount()));
  for (size_t j = 0; j < m_classes.size(); ++j) {
    const CLASS_ENTRY& entry = m_classes[j];
    put(line.Format("Class: %s", entry.name.GetBuffer()));
    put(line.Format("Nbr Methods %i", static_cast<int32_t>(entry.methods.size())));
    // Each method line starts with the class position and the method number: number 7 of the third
    // class is shown as 2::7.
    for (const METHOD_ENTRY& method : entry.methods)
      put(line.Format("\t%i::%i\t%s", static_cast<int32_t>(j), method.number, method.name.GetBuffer()));
  }
  int32_t error = 0;
  KCORE::FILE_ABC* file = FILES_MANAGER_ABC::Open(path, KCORE::FILE_MODE_CREATE_READ_WRITE, &error);
  if (!file) return false;
  const bool ok = text.WriteToFile(file, KCORE::FILE_WAIT, 0);
  FILES_MANAGER_ABC::Close(file);
  return ok;
}

// Counts name lengths only, without length fields or numbers: class "AB" with method "Run" adds 2
// + 3 = 5.
int32_t MAP_FILE::GetNamesSize() const {
  int32_t total = 0;
  for (const CLASS_ENTRY& entry : m_classes) {
    total += entry.name.GetSize();
    for (const METHOD_ENTRY& method : entry.methods) total += method.name.GetSize();
  }
  return total;
}

}  // namespace VYN::VM
