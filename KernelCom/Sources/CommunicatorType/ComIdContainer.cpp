/*
 * Spreads object identities over static vectors by object id and searches one vector linearly;
 * duplicates are kept and counted.
 */
#include "KernelCom/Sources/CommunicatorType/ComIdContainer.h"

namespace VYN {

namespace {
const COM_ID g_emptyId;
}

std::vector<COM_ID>* COM_ID_CONTAINER::Buckets() {
  static std::vector<COM_ID> buckets[BUCKET_COUNT];
  return buckets;
}

void COM_ID_CONTAINER::Add(const COM_ID& id) {
  // In C++ a negative id gives a negative remainder, an index before the first bucket.
  if (id.GetObjectId() < 0) return;
  Buckets()[id.GetObjectId() % BUCKET_COUNT].push_back(id);
}

const COM_ID& COM_ID_CONTAINER::Find(int32_t classId, int32_t objectId) {
  if (objectId < 0) return g_emptyId;
  for (const COM_ID& id : Buckets()[objectId % BUCKET_COUNT])
    if (id.GetClassId() == classId && id.GetObjectId() == objectId) return id;
  return g_emptyId;
}

bool COM_ID_CONTAINER::Contains(int32_t classId, int32_t objectId) {
  // Compares addresses, not values: a stored pair {0, 0} still counts as contained.
  return &Find(classId, objectId) != &g_emptyId;
}

void COM_ID_CONTAINER::Clear() {
  for (int32_t i = 0; i < BUCKET_COUNT; ++i) Buckets()[i].clear();
}

int32_t COM_ID_CONTAINER::GetCount() {
  int32_t n = 0;
  for (int32_t i = 0; i < BUCKET_COUNT; ++i) n += static_cast<int32_t>(Buckets()[i].size());
  return n;
}

}  // namespace VYN
