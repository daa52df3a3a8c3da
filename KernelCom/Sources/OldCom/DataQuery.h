#pragma once
// A small list of object queries for the authoring side of the older
// database: per object {type id, object id, word B, word A, result},
// growing by 500 records.

#include <cstdint>
#include <vector>

namespace VYN {

class DATA_QUERY {
 public:
  static constexpr int32_t GROW_STEP = 500;

  // Appends {type id, object id, word B, word A, 0}.
  void Add(int32_t typeId, int32_t objectId, int32_t wordA, int32_t wordB);
  int32_t GetCount() const { return static_cast<int32_t>(m_records.size()); }
  // Outside the list: 0.
  int32_t GetTypeId(int32_t i) const;
  int32_t GetObjectId(int32_t i) const;
  int32_t GetResult(int32_t i) const;
  // Nothing outside the list.
  void SetResult(int32_t i, int32_t value);
  // The word of the first record of that object; -1 when none.
  int32_t FindWordA(int32_t typeId, int32_t objectId) const;
  int32_t FindWordB(int32_t typeId, int32_t objectId) const;
  // Sets the result of the first record of that object; false when none.
  bool SetResultByKey(int32_t typeId, int32_t objectId, int32_t value);
  void Clear() { m_records.clear(); }

 private:
  struct RECORD {
    int32_t typeId;
    int32_t objectId;
    int32_t wordB;
    int32_t wordA;
    int32_t result;
  };
  const RECORD* Find(int32_t typeId, int32_t objectId) const;
  const RECORD* At(int32_t i) const;

  std::vector<RECORD> m_records;
};

}  // namespace VYN
