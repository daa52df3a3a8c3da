#pragma once
// What make-sample's pieces share when they put live objects into a
// databank: live objects built in zero-filled memory (TestKit's ZEROED), and
// the call that adds an image through its class's stored-image layout, with
// the reason when there is none.

#include <cstdint>
#include <string>

#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/ZeroedObject.h"

namespace VYN::SAMPLE {

inline bool Fail(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
  return false;
}

using TEST::ZEROED;

inline bool AddLive(TEST::DATABANK_WRITER& databank, int32_t classId, int32_t objectId, const void* live,
                    std::string* why) {
  if (databank.AddObject(classId, objectId, live) >= 0) return true;
  return Fail(why, "class " + std::to_string(classId) + " has no stored-image layout");
}

}  // namespace VYN::SAMPLE
