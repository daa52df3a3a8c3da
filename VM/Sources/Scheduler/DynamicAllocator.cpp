#include "VM/Sources/Scheduler/DynamicAllocator.h"

#include <cstring>
#include <vector>

#include "VM/Sources/Interpreter/Interpreter.h"

namespace VYN::VM {

namespace DynamicBlocks {
struct RECORD {
  uint8_t* data;
  int32_t size;
  // SCRIPT_MEMORY::s_runsStarted when it was made.
  uint64_t made;
};
// Newest first, as the list puts new records at its head.
std::vector<RECORD>& List() {
  static std::vector<RECORD>* list = new std::vector<RECORD>();
  return *list;
}
}  // namespace DynamicBlocks

uint8_t* DYNAMIC_ALLOCATOR::Allocate(int32_t size) {
  // Blocks freed while a run lasts stay until its instruction is over
  // (SCRIPT_MEMORY::GiveBack): until then they are bytes the scripts hold.
  if (size < 0 ||
      static_cast<int64_t>(GetTotalSize()) + SCRIPT_MEMORY::GetDynamicBytesGivenBack() + size > MAX_TOTAL_SIZE)
    return nullptr;
  uint8_t* data = new uint8_t[static_cast<size_t>(size > 0 ? size : 1)];
  std::memset(data, 0, static_cast<size_t>(size > 0 ? size : 1));
  DynamicBlocks::List().insert(DynamicBlocks::List().begin(), {data, size, SCRIPT_MEMORY::s_runsStarted});
  SCRIPT_MEMORY::AddBlock(data, size > 0 ? size : 1);
  return data;
}

bool DYNAMIC_ALLOCATOR::Free(const void* data) {
  std::vector<DynamicBlocks::RECORD>& list = DynamicBlocks::List();
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].data == data) {
      SCRIPT_MEMORY::RemoveBlock(list[i].data);
      // A block made inside the innermost run, nested in another, is known
      // to no run outside it, nor to the free that gives it back: it goes
      // at once. Older ones may be held by an instruction of a run outside
      // (an argument in the block): they wait for the outermost instruction.
      if (SCRIPT_MEMORY::s_runDepth > 1 && list[i].made >= SCRIPT_MEMORY::s_innermostRun)
        delete[] list[i].data;
      else
        SCRIPT_MEMORY::GiveBack(list[i].data, list[i].size);
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  return false;
}

void DYNAMIC_ALLOCATOR::FreeAll() {
  for (DynamicBlocks::RECORD& record : DynamicBlocks::List()) {
    SCRIPT_MEMORY::RemoveBlock(record.data);
    SCRIPT_MEMORY::GiveBack(record.data, record.size);
  }
  DynamicBlocks::List().clear();
}

int32_t DYNAMIC_ALLOCATOR::GetCount() { return static_cast<int32_t>(DynamicBlocks::List().size()); }

int32_t DYNAMIC_ALLOCATOR::GetTotalSize() {
  int32_t total = 0;
  for (const DynamicBlocks::RECORD& record : DynamicBlocks::List()) total += record.size;
  return total;
}

bool DYNAMIC_ALLOCATOR::Holds(const void* address, int64_t size) {
  const uint8_t* at = static_cast<const uint8_t*>(address);
  for (const DynamicBlocks::RECORD& record : DynamicBlocks::List())
    if (at >= record.data && at + size <= record.data + record.size) return true;
  return false;
}

}  // namespace VYN::VM
