#include "VM/Sources/Scheduler/DynamicAllocator.h"

#include <cstring>
#include <new>
#include <unordered_map>

#include "VM/Sources/Interpreter/Interpreter.h"

namespace VYN::VM {

namespace DynamicBlocks {
struct RECORD {
  int32_t size;
  // SCRIPT_MEMORY::s_runsStarted when it was made.
  uint64_t made;
};
// By address: a free finds its block in constant time however many a
// script holds.
std::unordered_map<const void*, RECORD>& List() {
  static auto* list = new std::unordered_map<const void*, RECORD>();
  return *list;
}
int64_t s_totalSize = 0;
}  // namespace DynamicBlocks

uint8_t* DYNAMIC_ALLOCATOR::Allocate(int32_t size) {
  // Blocks freed while a run lasts stay until its instruction is over
  // (SCRIPT_MEMORY::GiveBack): until then they are bytes the scripts hold.
  if (size < 0 || DynamicBlocks::s_totalSize + SCRIPT_MEMORY::GetDynamicBytesGivenBack() + size > MAX_TOTAL_SIZE)
    return nullptr;
  const size_t bytes = static_cast<size_t>(size > 0 ? size : 1);
  uint8_t* data = new uint8_t[bytes];
  std::memset(data, 0, bytes);
  try {
    DynamicBlocks::List().emplace(data, DynamicBlocks::RECORD{size, SCRIPT_MEMORY::s_runsStarted});
    try {
      SCRIPT_MEMORY::AddBlock(data, static_cast<int64_t>(bytes));
    } catch (const std::bad_alloc&) {
      DynamicBlocks::List().erase(data);
      throw;
    }
  } catch (const std::bad_alloc&) {
    // Not listed: the instruction's request is refused as a whole.
    delete[] data;
    throw;
  }
  DynamicBlocks::s_totalSize += size;
  return data;
}

bool DYNAMIC_ALLOCATOR::Free(const void* data) {
  auto& list = DynamicBlocks::List();
  const auto at = list.find(data);
  if (at == list.end()) return false;
  const DynamicBlocks::RECORD record = at->second;
  list.erase(at);
  DynamicBlocks::s_totalSize -= record.size;
  auto* block = static_cast<uint8_t*>(const_cast<void*>(data));
  SCRIPT_MEMORY::RemoveBlock(block);
  // A block made inside the innermost run, nested in another, is known to
  // no run outside it, nor to the free that gives it back: it goes at once.
  // Older ones may be held by an instruction of a run outside (an argument
  // in the block): they wait for the outermost instruction.
  if (SCRIPT_MEMORY::s_runDepth > 1 && record.made >= SCRIPT_MEMORY::s_innermostRun)
    delete[] block;
  else
    SCRIPT_MEMORY::GiveBack(block, record.size);
  return true;
}

void DYNAMIC_ALLOCATOR::FreeAll() {
  for (auto& [data, record] : DynamicBlocks::List()) {
    auto* block = static_cast<uint8_t*>(const_cast<void*>(data));
    SCRIPT_MEMORY::RemoveBlock(block);
    SCRIPT_MEMORY::GiveBack(block, record.size);
  }
  DynamicBlocks::List().clear();
  DynamicBlocks::s_totalSize = 0;
}

int32_t DYNAMIC_ALLOCATOR::GetCount() { return static_cast<int32_t>(DynamicBlocks::List().size()); }

int32_t DYNAMIC_ALLOCATOR::GetTotalSize() { return static_cast<int32_t>(DynamicBlocks::s_totalSize); }

bool DYNAMIC_ALLOCATOR::Holds(const void* address, int64_t size) {
  const uint8_t* at = static_cast<const uint8_t*>(address);
  for (const auto& [data, record] : DynamicBlocks::List()) {
    const auto* first = static_cast<const uint8_t*>(data);
    if (at >= first && at + size <= first + record.size) return true;
  }
  return false;
}

}  // namespace VYN::VM
