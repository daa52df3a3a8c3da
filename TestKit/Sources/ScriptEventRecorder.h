#pragma once
// Stands in for the script machine in the tests of objects that start script
// events: every event started gets the next thread id (100, 101, ...) and is
// recorded with the object id of its source; every thread killed is
// recorded, then onKill runs (where the thread's exit method would run, at
// once inside the kill). Installed for the recorder's life.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/Services/VmService.h"

namespace VYN::TEST {

class SCRIPT_EVENT_RECORDER {
 public:
  struct EVENT {
    std::string eventClass;
    int32_t objectId;
    int32_t delay;
    int32_t threadId;
  };

  SCRIPT_EVENT_RECORDER() {
    Current() = this;
    VM_SERVICE::RegisterCallbacks(&Start, &Kill, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  ~SCRIPT_EVENT_RECORDER() {
    VM_SERVICE::RegisterCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    Current() = nullptr;
  }
  SCRIPT_EVENT_RECORDER(const SCRIPT_EVENT_RECORDER&) = delete;
  SCRIPT_EVENT_RECORDER& operator=(const SCRIPT_EVENT_RECORDER&) = delete;

  std::vector<EVENT> events;
  std::vector<int32_t> killed;
  std::function<void(int32_t threadId)> onKill;

  // The object ids of the events' sources, in order.
  std::vector<int32_t> SourceIds() const {
    std::vector<int32_t> ids;
    for (const EVENT& event : events) ids.push_back(event.objectId);
    return ids;
  }

 private:
  static SCRIPT_EVENT_RECORDER*& Current() {
    static SCRIPT_EVENT_RECORDER* current = nullptr;
    return current;
  }
  static int32_t Start(void*, void* result, void* arguments) {
    SCRIPT_EVENT_RECORDER* recorder = Current();
    const auto* call = static_cast<const SCRIPT_CALL_ARGS*>(arguments);
    if (recorder == nullptr || call == nullptr) return 0;
    const COM_HANDLE* source = call->_EventSource.GetHandle();
    const int32_t threadId = 100 + static_cast<int32_t>(recorder->events.size());
    recorder->events.push_back(
        {call->_sEventClass.GetBuffer(), source != nullptr ? source->GetObjectId() : 0, call->_nDelay, threadId});
    if (result != nullptr) *static_cast<int32_t*>(result) = threadId;
    return 0;
  }
  static int32_t Kill(void*, void*, void* arguments) {
    SCRIPT_EVENT_RECORDER* recorder = Current();
    if (recorder == nullptr || arguments == nullptr) return 0;
    const int32_t threadId = *static_cast<int32_t*>(arguments);
    recorder->killed.push_back(threadId);
    if (recorder->onKill) recorder->onKill(threadId);
    return 0;
  }
};

}  // namespace VYN::TEST
