/*
 * Serves test objects from memory. AddObject appends the bytes to one growing file and keeps an
 * index record of their offset and size; LocateObject hands out that record, and GetPartFile the
 * file it points into.
 */
#include "TestKit/Sources/FakeDatabase.h"

#include "KernelCom/Sources/DataBank/IdxId.h"

namespace VYN::TEST {

FAKE_DATABASE::FAKE_DATABASE(const char* name, bool makeMain)
    : DATABASE(VYN_STRING(name), KIND_FILE), m_file(std::make_unique<FAKE_FILE>()) {
  Register(this);
  if (makeMain) {
    SetMainDatabase(this);
    m_wasMain = true;
  }
}

FAKE_DATABASE::~FAKE_DATABASE() {
  // Another database made main in the meantime stays main.
  if (m_wasMain && GetMainDatabase() == this) SetMainDatabase(nullptr);
}

FAKE_DATABASE::OBJECT* FAKE_DATABASE::Find(int32_t classId, int32_t objectId) {
  for (OBJECT& object : m_objects)
    if (object.classId == classId && object.objectId == objectId) return &object;
  return nullptr;
}

IDX_ID* FAKE_DATABASE::AddObject(int32_t classId, int32_t objectId, const std::vector<uint8_t>& data,
                                 const char* name) {
  std::vector<uint8_t>& content = m_file->Content();
  // Bytes are only appended: after objects of 10 and 4 bytes, replacing the first puts its new
  // data at offset 14 and leaves the old bytes in place.
  const auto offset = static_cast<int32_t>(content.size());
  content.insert(content.end(), data.begin(), data.end());
  // The file's size follows its content.
  m_file->Open("", KCORE::FILE_MODE_READ, false);

  OBJECT* object = Find(classId, objectId);
  if (object == nullptr) {
    m_objects.push_back(OBJECT{classId, objectId, nullptr, VYN_STRING()});
    object = &m_objects.back();
  }
  // A replaced entry stays alive: handles may still point at it.
  if (object->record != nullptr) {
    *object->record = IDX_ID(objectId, offset, static_cast<int32_t>(data.size()), 0);
  } else {
    object->record = std::make_unique<IDX_ID>(objectId, offset, static_cast<int32_t>(data.size()), 0);
  }
  object->name = name;
  return object->record.get();
}

void FAKE_DATABASE::RemoveObject(int32_t classId, int32_t objectId) {
  if (OBJECT* object = Find(classId, objectId)) {
    // The entry is blanked, not erased, so its record stays alive for handles that still point at
    // it.
    object->classId = 0;
    object->objectId = 0;
  }
}

bool FAKE_DATABASE::LocateObject(int32_t classId, int32_t objectId, OBJECT_LOCATION& location) {
  ++m_locates;
  OBJECT* object = Find(classId, objectId);
  // Class id 0 marks removed entries, which Find would otherwise match for the ids 0 and 0.
  if (object == nullptr || classId == 0) return false;
  location.name = object->name;
  location.database = this;
  location.record = object->record.get();
  location.wordA = 0;
  location.wordB = 0;
  return true;
}

KCORE::FILE_ABC* FAKE_DATABASE::GetPartFile(int32_t part) {
  return part == 0 && m_partAvailable ? m_file.get() : nullptr;
}

}  // namespace VYN::TEST
