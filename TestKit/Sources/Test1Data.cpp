/*
 * Builds the stored bytes of test objects chunk by chunk. The setters keep their values and return
 * the object for chaining, and Get lays them out without changing it, so it may be called again.
 */
#include "TestKit/Sources/Test1Data.h"

#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {

TEST1_DATA& TEST1_DATA::Values(int32_t a, int32_t b, int32_t c) {
  m_values[0] = a;
  m_values[1] = b;
  m_values[2] = c;
  return *this;
}

TEST1_DATA& TEST1_DATA::Text(const std::string& text) {
  m_text = text;
  return *this;
}

TEST1_DATA& TEST1_DATA::Event(const std::string& eventClass) {
  m_event = eventClass;
  // The flag decides, not the text, so Event with an empty name still writes a CHUNK3, with length
  // 0.
  m_hasEvent = true;
  return *this;
}

std::vector<uint8_t> TEST1_DATA::Get() const {
  OBJECT_DATA data;
  data.Chunk("CHUNKONE", 1, BYTES().Int(m_values[0]).Int(m_values[1]).Int(m_values[2]));
  std::vector<uint8_t> line(m_text.begin(), m_text.end());
  line.push_back('\r');
  line.push_back('\n');
  data.Chunk("CHUNKTWO", 1, line);
  if (m_hasEvent) {
    BYTES event;
    event.Int(static_cast<int32_t>(m_event.size()));
    event.Raw(std::vector<uint8_t>(m_event.begin(), m_event.end()));
    data.Chunk("CHUNK3", 1, event);
  }
  return data.Get();
}

std::vector<uint8_t> ContainerData(const std::vector<std::pair<int32_t, int32_t>>& children) {
  OBJECT_DATA data;
  BYTES list;
  list.Int(static_cast<int32_t>(children.size()));
  // Each child takes four integers after the count: class id, object id and two zeros.
  for (const auto& [classId, objectId] : children) list.Int(classId).Int(objectId).Int(0).Int(0);
  data.Chunk("COM_CONT", 1, list);
  data.LoadContainer(1);
  return data.Get();
}

}  // namespace VYN::TEST
