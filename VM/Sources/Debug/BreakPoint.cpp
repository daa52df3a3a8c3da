/*
 * Holds the debugger's stop places in one shared vector and turns an arrival at one of them into a
 * stop or a pass. Add resolves a file and line through INFO_DEBUG, or takes a ready address;
 * FindByAddress then gives the index that Hit counts down. Indexes are plain positions in the
 * vector, so Add, Remove, Hit and Clear can put an index or a GetData pointer held by a caller out
 * of date.
 */
#include "VM/Sources/Debug/BreakPoint.h"

#include <vector>

#include "VM/Sources/Debug/InfoDebug.h"

namespace VYN::VM {

namespace BreakPointState {
std::vector<BREAK_POINT_DATA>& Table() {
  static std::vector<BREAK_POINT_DATA> table;
  return table;
}
bool Valid(int32_t index) { return index >= 0 && static_cast<size_t>(index) < Table().size(); }
}  // namespace BreakPointState

int32_t BREAK_POINT_MANAGER::Add(const char* name, int32_t* line, int32_t hitCount, int32_t skipCount,
                                 const void* address) {
  BREAK_POINT_DATA record;
  record.sourceName = name != nullptr ? name : "";
  record.line = line != nullptr ? *line : 0;
  record.hitCount = hitCount;
  record.skipCount = skipCount;
  record.initialSkipCount = skipCount;
  std::vector<BREAK_POINT_DATA>& table = BreakPointState::Table();
  if (address != nullptr) {
    record.address = static_cast<const uint8_t*>(address);
    record.explicitAddress = true;
    table.push_back(std::move(record));
    return GetCount() - 1;
  }
  // The lookup may move record.line forward, and the duplicate test below needs the moved line, so
  // this comes first.
  record.address = INFO_DEBUG::FindCodeAddress(record.sourceName.GetBuffer(), &record.line);
  if (line != nullptr) *line = record.line;
  // FindByAddress answers -1 for null, so an unresolved record has to be matched by name and line
  // to toggle at all.
  const int32_t existing = record.address != nullptr ? FindByAddress(record.address)
                                                     : FindByFileAndLine(record.sourceName.GetBuffer(), record.line);
  if (existing >= 0) {
    Remove(existing);
    return -1;
  }
  table.push_back(std::move(record));
  return GetCount() - 1;
}

bool BREAK_POINT_MANAGER::Remove(int32_t index) {
  if (!BreakPointState::Valid(index)) return false;
  std::vector<BREAK_POINT_DATA>& table = BreakPointState::Table();
  table.erase(table.begin() + index);
  return true;
}

// With skipCount 2 and hitCount 3, arrivals one and two pass, three and four stop and leave
// hitCount at 1, and the fifth stops and removes the record.
bool BREAK_POINT_MANAGER::Hit(int32_t index) {
  if (!BreakPointState::Valid(index)) return false;
  BREAK_POINT_DATA& record = BreakPointState::Table()[static_cast<size_t>(index)];
  if (record.skipCount > 0) {
    --record.skipCount;
    return false;
  }
  if (record.hitCount == 1) {
    // The erase ends the life of the referenced record, so it is not touched afterwards; index now
    // means the next record, if there is one.
    Remove(index);
    return true;
  }
  if (record.hitCount > 1) --record.hitCount;
  return true;
}

int32_t BREAK_POINT_MANAGER::FindByAddress(const void* address) {
  const std::vector<BREAK_POINT_DATA>& table = BreakPointState::Table();
  if (address == nullptr) return -1;
  for (size_t i = table.size(); i-- > 0;)
    if (table[i].address == address) return static_cast<int32_t>(i);
  return -1;
}

int32_t BREAK_POINT_MANAGER::FindByFileAndLine(const char* name, int32_t line) {
  const std::vector<BREAK_POINT_DATA>& table = BreakPointState::Table();
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].line == line && table[i].sourceName == (name != nullptr ? name : "")) return static_cast<int32_t>(i);
  return -1;
}

void BREAK_POINT_MANAGER::ResolveAll() {
  // A lookup may also move record.line, and the moved line is then the one looked up next time.
  for (BREAK_POINT_DATA& record : BreakPointState::Table())
    if (!record.explicitAddress) record.address = INFO_DEBUG::FindCodeAddress(record.sourceName.GetBuffer(), &record.line);
}

void BREAK_POINT_MANAGER::Clear() { BreakPointState::Table().clear(); }

int32_t BREAK_POINT_MANAGER::GetCount() { return static_cast<int32_t>(BreakPointState::Table().size()); }

const BREAK_POINT_DATA* BREAK_POINT_MANAGER::GetData(int32_t index) {
  return BreakPointState::Valid(index) ? &BreakPointState::Table()[static_cast<size_t>(index)] : nullptr;
}

const char* BREAK_POINT_MANAGER::GetFileName(int32_t index) {
  const BREAK_POINT_DATA* record = GetData(index);
  return record != nullptr ? record->sourceName.GetBuffer() : "";
}

int32_t BREAK_POINT_MANAGER::GetLine(int32_t index) {
  const BREAK_POINT_DATA* record = GetData(index);
  return record != nullptr ? record->line : -1;
}

bool BREAK_POINT_MANAGER::IsOneShot(int32_t index) {
  const BREAK_POINT_DATA* record = GetData(index);
  return record != nullptr && record->hitCount == 1;
}

}  // namespace VYN::VM
