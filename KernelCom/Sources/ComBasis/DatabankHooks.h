#pragma once
// What the object handles need of the databank class (class id 7), which
// binds whole images of objects and is read by a read task of its own kind.
// The databank code fills these in when its class is set up; until then a
// databank object cannot be read (its read is reported as failed) and the
// dynamic ids of packed references are kept as stored.

#include <cstdint>

namespace VYN {

class COM_HANDLE;
namespace KCOM {
class COMMUNICATOR;
class READ_TASK;
}  // namespace KCOM

struct DATABANK_HOOKS {
  // Builds the read task of a databank object over [offset, offset + size)
  // for the priority, with its buffer from the instance, and links task and
  // databank to each other. The handle queues it. Null when it cannot.
  KCOM::READ_TASK* (*createRead)(COM_HANDLE* handle, int32_t priority, int32_t offset, int32_t size) = nullptr;
  // The read task a databank instance waits for, null when none.
  KCOM::READ_TASK* (*pendingTask)(KCOM::COMMUNICATOR* databank) = nullptr;
  // One step of binding the databank's objects; true when all are bound.
  bool (*processStep)(KCOM::COMMUNICATOR* databank, int32_t argument) = nullptr;
  // Removes the offset of the databank being bound from a negative object id.
  void (*toLocalDynamicId)(int32_t& objectId) = nullptr;
  // Number of databank read tasks alive (0 without databank reads).
  int32_t (*liveReadCount)() = nullptr;
};

const DATABANK_HOOKS& GetDatabankHooks();
void SetDatabankHooks(const DATABANK_HOOKS& hooks);

}  // namespace VYN
