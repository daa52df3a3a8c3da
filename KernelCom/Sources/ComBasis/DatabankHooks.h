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
  // Gives a negative object id that a reference of the databank being bound
  // stores (an object of the class) its id in the run: the databank's offset
  // taken off. False, warned with the databank and the object, when it has
  // none (it would pass the smallest int) or when an object made at run
  // time holds it: the reference stays empty.
  bool (*toLocalDynamicId)(int32_t classId, int32_t& objectId) = nullptr;
  // Whether stored objects of a databank bound, or one that may be bound,
  // have or may have ids of that band (>= 1, ClassDescriptor.h).
  bool (*dynamicIdBandTaken)(int32_t band) = nullptr;
  // Number of databank read tasks alive (0 without databank reads).
  int32_t (*liveReadCount)() = nullptr;
};

const DATABANK_HOOKS& GetDatabankHooks();
void SetDatabankHooks(const DATABANK_HOOKS& hooks);

}  // namespace VYN
