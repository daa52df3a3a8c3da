#pragma once
// SINT::EVENT_PROCESSOR (class id 4125): the communicator through which
// engine objects report numbered events to scripts. A script class derived
// from it gives method 16 (OnEvent: int event number, object sender) a
// body; SendEvent calls method 16 through the processor's class, so each
// event starts that script method as a new thread with a copy of the
// argument record, in the order of sending, and never waits for it. The
// engine class's own method 16 does nothing: a processor without a script
// body, or a machine that is not running, drops the events.
//
// The sender in the record is a counted reference: SendEvent holds it for
// the call, and the thread's copy keeps it counted until the thread ends.
//
// No chunks, attributes or per-frame work. Stored image: the communicator's
// 20 bytes. Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace KCORE {
class IMAGE_LAYOUT;
}
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
namespace SINT {

// The argument record of method 16, as scripts receive it.
struct EVENT_ARGS {
  int32_t eventNumber = 0;
  // Empty at construction; released with the record.
  COM_INSTANCE sender;
};
static_assert(sizeof(EVENT_ARGS) == 8);

class EVENT_PROCESSOR : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4125;
  static constexpr int32_t METHOD_ON_EVENT = 16;
  // Where the record's references lie.
  static constexpr int32_t SENDER_OFFSET = 4;
  static constexpr uint32_t IMAGE_SIZE = 20;

  EVENT_PROCESSOR(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~EVENT_PROCESSOR() override;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

  // Method 16 of the processor's class with {event number, sender}; nothing
  // for an empty processor reference, nor for an object of a class not
  // derived from this one (one a stored image named; warned). The sender may
  // be null (an empty reference in the record).
  static void SendEvent(const COM_INSTANCE& processor, int32_t eventNumber, const KCOM::COMMUNICATOR* sender);

  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
};

}  // namespace SINT
}  // namespace VYN
