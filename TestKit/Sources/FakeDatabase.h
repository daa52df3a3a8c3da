#pragma once
// An in-memory file database for tests: objects' chunk bytes by (class id,
// object id), laid out back to back in one in-memory part file (a FAKE_FILE,
// part 0), each with its catalogue entry and an optional catalogue name.
// It registers itself as a file database and, unless told otherwise,
// becomes the main database; its destructor undoes both.
//
// Reads of its objects go through the ordinary read tasks and the files
// manager, so a test loads objects exactly as the program does.

#include <cstdint>
#include <memory>
#include <vector>

#include "KernelCom/Sources/Database/Database.h"
#include "TestKit/Sources/FakeFile.h"

namespace VYN::TEST {

class FAKE_DATABASE : public DATABASE {
 public:
  explicit FAKE_DATABASE(const char* name = "FakeDatabank", bool makeMain = true);
  ~FAKE_DATABASE() override;

  // Stores the object's data at the end of the part file; answers its
  // catalogue entry. A second call for the same object replaces the entry.
  IDX_ID* AddObject(int32_t classId, int32_t objectId, const std::vector<uint8_t>& data, const char* name = "");
  // The catalogue no longer lists the object (its bytes stay).
  void RemoveObject(int32_t classId, int32_t objectId);
  // The part file (reads can be made asynchronous or failing through it).
  FAKE_FILE& GetFile() { return *m_file; }
  // Part files other than 0 do not exist; with this off, part 0 neither.
  void SetPartFileAvailable(bool on) { m_partAvailable = on; }
  int32_t GetLocateCount() const { return m_locates; }

  bool LocateObject(int32_t classId, int32_t objectId, OBJECT_LOCATION& location) override;
  KCORE::FILE_ABC* GetPartFile(int32_t part) override;

 private:
  struct OBJECT {
    int32_t classId;
    int32_t objectId;
    std::unique_ptr<IDX_ID> record;
    VYN_STRING name;
  };

  OBJECT* Find(int32_t classId, int32_t objectId);

  std::vector<OBJECT> m_objects;
  std::unique_ptr<FAKE_FILE> m_file;
  bool m_partAvailable = true;
  bool m_wasMain = false;
  int32_t m_locates = 0;
};

}  // namespace VYN::TEST
