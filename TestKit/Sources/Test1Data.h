#pragma once
// The stored data of a non-regression test object (KCOM::TEST_1, class 9)
// for tests: "CHUNKONE" with three values, "CHUNKTWO" with a text line and,
// when an event class is given, "CHUNK3" with it.
//
//   writer.AddObject(TEST1_CLASS_ID, 1, TEST1_DATA().Values(1, 2, 3).Text("one").Event("GUID").Get());

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace VYN::TEST {

constexpr int32_t TEST1_CLASS_ID = 9;

class TEST1_DATA {
 public:
  TEST1_DATA& Values(int32_t a, int32_t b, int32_t c);
  // Written as it is, then CR LF (no length limit here).
  TEST1_DATA& Text(const std::string& text);
  TEST1_DATA& Event(const std::string& eventClass);
  // The chunks in the order CHUNKONE, CHUNKTWO, CHUNK3 (the last only with
  // an event class).
  std::vector<uint8_t> Get() const;

 private:
  int32_t m_values[3] = {};
  std::string m_text;
  std::string m_event;
  bool m_hasEvent = false;
};

// The stored data of a container that holds the children (class id,
// object id), in order: "COM_CONT" version 1, then "LOADCONT" version 1.
// Usable beside the table-file writers (which this header does not clash
// with).
std::vector<uint8_t> ContainerData(const std::vector<std::pair<int32_t, int32_t>>& children);

}  // namespace VYN::TEST
