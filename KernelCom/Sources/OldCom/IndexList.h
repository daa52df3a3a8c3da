#pragma once
// The entries of one type inside an older database: a doubly linked list of
// KCOM::INDEX (newest first) and 16 buckets by |object id| mod 16 through
// which entries are found by id. Type lists of one database are chained
// (newest first) through their next links.
//
// Stored form (Read / Write): int32 type id, int32 count; the entries that
// follow carry nothing of their own here. Entries read from a stream go to
// the head of the list but not into the buckets.

#include <cstdint>
#include <vector>

namespace VYN {
namespace KCORE {
class IO_STREAM;
}
}  // namespace VYN

namespace VYN::KCOM {

class COM_OBJECT;
class INDEX;
class OLD_DATABASE;

class INDEX_BY_TYPE {
 public:
  static constexpr int32_t BUCKET_COUNT = 16;
  // Most entries a stored type list may announce.
  static constexpr int32_t MAX_STORED_COUNT = 65536;

  INDEX_BY_TYPE(int32_t typeId, INDEX_BY_TYPE* next, OLD_DATABASE* owner);
  // A type list read from the stream (Read).
  explicit INDEX_BY_TYPE(KCORE::IO_STREAM& stream);
  INDEX_BY_TYPE(const INDEX_BY_TYPE&) = delete;
  INDEX_BY_TYPE& operator=(const INDEX_BY_TYPE&) = delete;
  // Deletes every entry.
  virtual ~INDEX_BY_TYPE();

  // Replaces the type id and the entries by those of the stream. A count
  // that is negative or above MAX_STORED_COUNT is warned; nothing is read
  // then. False when the stream is cut short.
  bool Read(KCORE::IO_STREAM& stream);
  // The type id and the count.
  void Write(KCORE::IO_STREAM& stream) const;

  // A new entry for a new old object of the list's type. Null, with a
  // warning naming the entity, when the type manager does not know the type.
  INDEX* AddIndex(const char* name, int32_t objectId);
  // Takes the entry of the object id out (and deletes it); false when none.
  bool RemoveIndex(int32_t objectId);
  INDEX* FindById(int32_t objectId) const;
  bool HasIndexOf(const COM_OBJECT* object) const;
  // The entry after this one in the list (null at the end).
  INDEX* NextIndex(const INDEX* entry) const;
  // The entry after the one of the object.
  INDEX* NextOf(const COM_OBJECT* object) const;
  // Sum of the bucket sizes.
  int32_t GetCount() const;
  // Position p with the buckets laid end to end in bucket order; null
  // outside every bucket.
  INDEX* GetAt(int32_t position) const;
  // The bucket of an object id: |id| mod 16.
  static int32_t Bucket(int32_t objectId);
  void AddToBucket(INDEX* entry);
  // True when the buckets hold an entry with the entry's object id.
  bool HasId(const INDEX* entry) const;
  // Puts the entry at the head of the list (not into the buckets).
  void AddEntry(INDEX* entry) { Link(entry); }
  // For each entry, in list order: the held object's release hook.
  void NotifyEntries();
  // The same walk, each entry's own visit hook after its object's hook.
  void VisitEntries();
  bool RemoveFromBucket(INDEX* entry);

  int32_t GetTypeId() const { return m_typeId; }
  // Entries of the list (buckets or not).
  int32_t GetListCount() const { return m_count; }
  INDEX* GetFirst() const { return m_first; }
  INDEX_BY_TYPE* GetNext() const { return m_next; }
  void SetNext(INDEX_BY_TYPE* next) { m_next = next; }
  OLD_DATABASE* GetDatabase() const { return m_owner; }
  OLD_DATABASE* GetOwner() const { return m_owner; }
  void SetDatabase(OLD_DATABASE* owner) { m_owner = owner; }

 private:
  // At the head of the list.
  void Link(INDEX* entry);
  void Unlink(INDEX* entry);
  void DeleteAll();

  OLD_DATABASE* m_owner = nullptr;
  int32_t m_typeId = 0;
  int32_t m_count = 0;
  INDEX* m_first = nullptr;
  INDEX_BY_TYPE* m_next = nullptr;
  std::vector<INDEX*> m_buckets[BUCKET_COUNT];
};

}  // namespace VYN::KCOM
