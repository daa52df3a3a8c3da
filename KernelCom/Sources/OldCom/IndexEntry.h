#pragma once
// Entries of the older object database: one KCOM::INDEX per old object
// (an object of the old command-based type system), kept in the type list
// (KCOM::INDEX_BY_TYPE) of its type inside a KCOM::OLD_DATABASE.
//
// An entry owns its old object and a heap copy of the entity name, knows
// where the object's stored data begins and how long it is (both -1 until
// an "HDATA" header was read) and counts the uses of its object. Entries
// come from a pool of 4,096 that grows by 4,096 ("Index"); New and Delete go
// through it.
//
// Stored form of an entry header: an old chunk header {8 tag letters, int32
// version}. "HDATA" version 2 has nothing more, version 3 one more int32;
// version 1 is obsolete.

#include <cstdint>

namespace VYN {
namespace KCORE {
class IO_STREAM;
}
}  // namespace VYN

namespace VYN::KCOM {

class COM_OBJECT;
class INDEX_BY_TYPE;
class OLD_CHUNK;
class OLD_DATABASE;

// What the rest of the engine may ask of an older-database entry.
class INDEX_INT {
 public:
  virtual ~INDEX_INT() = default;

  // True when text equals the name GetName gives.
  virtual bool HasName(const char* text) const = 0;
  virtual int32_t GetUseCount() const = 0;
  // The entry's own name when it has one, else the entity name the database
  // manager knows (none in this program).
  virtual const char* GetName() const = 0;
  virtual int32_t GetObjectId() const = 0;
  // Counts a use when the old object is in use (registered).
  virtual void AddUse() = 0;
  virtual int32_t GetDataPosition() const = 0;
  virtual int32_t GetDataSize() const = 0;
  // The database that owns the entry's type list; null outside one.
  virtual OLD_DATABASE* GetDatabase() const = 0;
  virtual int32_t GetTypeId() const = 0;
  // Objects created at run time have negative ids.
  virtual bool IsDynamic() const = 0;
  virtual void SetByte1(uint8_t value) = 0;
  virtual uint8_t GetByte1() const = 0;
  virtual void SetByte2(uint8_t value) = 0;
  virtual uint8_t GetByte2() const = 0;
  virtual void SetByte3(uint8_t value) = 0;
  virtual uint8_t GetByte3() const = 0;
  virtual void SetDataPosition(int32_t position) = 0;
  virtual void SetDataSize(int32_t size) = 0;
  virtual bool IsInUse() const = 0;
  virtual void SetInUse(bool on) = 0;
  virtual bool GetFlag0() const = 0;
  // Sets flag bit 0; answers 1.
  virtual int32_t SetFlag0() = 0;
};

class INDEX : public INDEX_INT {
 public:
  static constexpr int32_t POOL_FIRST_COUNT = 4096;
  static constexpr int32_t POOL_GROW_COUNT = 4096;
  static constexpr const char* POOL_NAME = "Index";
  static constexpr uint32_t FLAG_0 = 0x1;

  // From the pool: the entry of the old object (its id, type id and name
  // source are set, and the object becomes owned by the entry).
  static INDEX* New(COM_OBJECT* object, const char* name, int32_t objectId, INDEX_BY_TYPE* typeList);
  // An entry read from a stream (which reads nothing itself).
  static INDEX* New(KCORE::IO_STREAM& stream);
  // Destroys the entry (and its old object) and returns it to the pool.
  static void Delete(INDEX* entry);
  // Live entries of the pool.
  static int32_t GetLiveCount();

  INDEX(const INDEX&) = delete;
  INDEX& operator=(const INDEX&) = delete;

  // ---- INDEX_INT ----
  bool HasName(const char* text) const override;
  int32_t GetUseCount() const override { return m_useCount; }
  const char* GetName() const override;
  int32_t GetObjectId() const override { return m_objectId; }
  void AddUse() override;
  int32_t GetDataPosition() const override { return m_dataPosition; }
  int32_t GetDataSize() const override { return m_dataSize; }
  OLD_DATABASE* GetDatabase() const override;
  // Entries do not keep their type: 0.
  int32_t GetTypeId() const override { return 0; }
  bool IsDynamic() const override { return m_objectId < 0; }
  void SetByte1(uint8_t value) override { m_bytes[0] = value; }
  uint8_t GetByte1() const override { return m_bytes[0]; }
  void SetByte2(uint8_t value) override { m_bytes[1] = value; }
  uint8_t GetByte2() const override { return m_bytes[1]; }
  void SetByte3(uint8_t value) override { m_bytes[2] = value; }
  uint8_t GetByte3() const override { return m_bytes[2]; }
  void SetDataPosition(int32_t position) override { m_dataPosition = position; }
  void SetDataSize(int32_t size) override { m_dataSize = size; }
  bool IsInUse() const override { return m_inUse != 0; }
  void SetInUse(bool on) override { m_inUse = on ? 1 : 0; }
  bool GetFlag0() const override { return (m_flags & FLAG_0) != 0; }
  int32_t SetFlag0() override {
    m_flags |= FLAG_0;
    return 1;
  }

  // Reads the entry header at the stream's position: the data position
  // becomes the stream position, then an old chunk header. For "HDATA"
  // versions 2 and 3 (and any other tag) the data size becomes the bytes
  // read since the position and the database manager is told. Version 1 is
  // warned about and, like an unknown version, leaves the size at -1. True
  // when the size was set.
  bool ReadHeader(KCORE::IO_STREAM& stream);

  // ---- list links ----
  INDEX* GetPrevious() const { return m_previous; }
  INDEX* GetNext() const { return m_next; }
  void SetPrevious(INDEX* entry) { m_previous = entry; }
  void SetNext(INDEX* entry) { m_next = entry; }
  INDEX_BY_TYPE* GetTypeList() const { return m_typeList; }
  void SetTypeList(INDEX_BY_TYPE* typeList) { m_typeList = typeList; }
  COM_OBJECT* GetObject() const { return m_object; }
  uint32_t GetFlags() const { return m_flags; }
  // Calls the held object's release hook (nothing without an object).
  void NotifyObject();
  // The entry's own visit hook: nothing to do for an entry.
  void Visit() {}

  // The two process-wide headers: "HDATA" version 2 and "NEXTOBJ" version 1
  // (set by the first full construction).
  static const OLD_CHUNK& GetDataHeader();
  static const OLD_CHUNK& GetNextObjectHeader();

 private:
  INDEX();
  INDEX(COM_OBJECT* object, const char* name, int32_t objectId, INDEX_BY_TYPE* typeList);
  // An entry destroyed while in use is reported.
  ~INDEX() override;

  uint32_t m_flags = 0;
  INDEX* m_previous = nullptr;
  INDEX* m_next = nullptr;
  COM_OBJECT* m_object = nullptr;
  int32_t m_objectId = 0;
  int32_t m_dataPosition = -1;
  int32_t m_dataSize = -1;
  int32_t m_useCount = 0;
  char* m_name = nullptr;
  INDEX_BY_TYPE* m_typeList = nullptr;
  int32_t m_inUse = 0;
  uint8_t m_bytes[3] = {1, 0, 0};
};

// Links the old command-based layer's name lookups (OLD_DATABASE_LINKS) to
// the older database and the database manager. Idempotent.
void InstallOldDatabaseLinks();

}  // namespace VYN::KCOM
