#pragma once
// Catalogue entries of a big file's index.
//
// IDX_ID is one object's entry: where its data lies (part file, offset) and
// how many bytes it takes. Its 16 bytes are laid out exactly as an entry of
// the index image, whose entries are used in place. The part number is a
// signed byte: a part number stored as a wider integer reads back
// sign-extended from its low byte (200 reads as -56). An entry whose object
// id is 0 was removed; it stays in its list.
//
// IDX_TYPE holds the entries of one class in load order and owns them: the
// object handles keep pointers to the entries, which never move. A class of
// many entries finds an object through a table of each object id's first
// position, made on the first lookup and kept by Add; an entry removed in
// place (its id cleared to 0) sends the lookup on along the list from there.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace VYN {

struct IDX_ID {
  int32_t _nObjectId = 0;
  int32_t _nOffset = 0;
  int32_t _nSize = 0;
  int8_t _nPart = 0;
  uint8_t _pad[3] = {};

  IDX_ID() = default;
  IDX_ID(int32_t objectId, int32_t offset, int32_t size, int32_t part)
      : _nObjectId(objectId), _nOffset(offset), _nSize(size), _nPart(static_cast<int8_t>(part)) {}

  int32_t GetObjectId() const { return _nObjectId; }
  int32_t GetOffset() const { return _nOffset; }
  int32_t GetSize() const { return _nSize; }
  int32_t GetPart() const { return _nPart; }
  bool operator==(int32_t objectId) const { return _nObjectId == objectId; }
  // Object id, offset and size 0; the part is kept.
  void Clear() { _nObjectId = _nOffset = _nSize = 0; }
};

static_assert(sizeof(IDX_ID) == 16, "an index entry is 16 bytes, as in the index image");

class IDX_TYPE {
 public:
  explicit IDX_TYPE(int32_t classId) : _nClassId(classId) {}
  IDX_TYPE(const IDX_TYPE&) = delete;
  IDX_TYPE& operator=(const IDX_TYPE&) = delete;
  ~IDX_TYPE();

  int32_t GetClassId() const { return _nClassId; }
  int32_t GetCount() const { return static_cast<int32_t>(_entries.size()); }
  // A new entry at the end of the class.
  IDX_ID* Add(int32_t objectId, int32_t offset, int32_t size, int32_t part);
  // Position of the first entry with that object id, -1 when none.
  int32_t Find(int32_t objectId) const;
  // Null outside 0 .. count - 1.
  IDX_ID* Get(int32_t position) const;
  IDX_ID* GetFirst() const { return Get(0); }
  int32_t GetOffset(int32_t position) const;
  int32_t GetSize(int32_t position) const;
  int32_t GetPart(int32_t position) const;
  // Object id, offset and size of that entry become 0.
  void Clear(int32_t position);

 private:
  // Classes up to this many entries are searched along the list.
  static constexpr size_t LINEAR_FIND_COUNT = 16;
  int32_t Scan(size_t from, int32_t objectId) const;

  int32_t _nClassId;
  std::vector<IDX_ID*> _entries;
  // Object id -> position of its first entry when added; empty until a
  // lookup in a class of more than LINEAR_FIND_COUNT entries.
  mutable std::unordered_map<int32_t, int32_t> _firstPositions;
};

}  // namespace VYN
