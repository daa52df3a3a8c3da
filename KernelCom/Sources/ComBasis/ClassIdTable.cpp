/*
 * Finds class descriptors by id in two steps: the id divided by the bucket span picks a bucket,
 * and the remainder picks a position in its table. Setting, reading and clearing share one slot
 * search, so an id outside the installed tables is ignored or answers null. Tables are kept by
 * pointer, not copied, and must outlive their use here. Installing a table or changing an entry
 * advances the lookup generation.
 */
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCOM {

namespace {

struct CLASS_ID_BUCKET {
  int32_t size;
  CLASS_DESCRIPTOR** table;
};

// Constant-initialised: modules install their buckets during static
// initialisation, in any order relative to this file.
CLASS_ID_BUCKET s_buckets[CLASS_ID_TABLE_BUCKETS] = {};

CLASS_DESCRIPTOR* s_objectModelBucket[CLASS_ID_BUCKET_OBJECT_MODEL_SIZE] = {};

CLASS_DESCRIPTOR** FindSlot(int32_t classId) {
  // Id 0 is refused too, so position 0 of bucket 0 is never reached.
  if (classId < 1) return nullptr;
  const int32_t bucket = classId / CLASS_ID_BUCKET_SPAN;
  if (bucket >= CLASS_ID_TABLE_BUCKETS) return nullptr;
  const CLASS_ID_BUCKET& entry = s_buckets[bucket];
  const int32_t position = classId % CLASS_ID_BUCKET_SPAN;
  if (position >= entry.size || entry.table == nullptr) return nullptr;
  return &entry.table[position];
}

}  // namespace

void InstallClassIdTableBucket(int32_t bucket, int32_t size, CLASS_DESCRIPTOR** table) {
  // Size 0 with a null table is accepted and leaves the bucket empty.
  if (bucket < 0 || bucket >= CLASS_ID_TABLE_BUCKETS || size < 0 || size > CLASS_ID_BUCKET_SPAN ||
      (size > 0 && table == nullptr)) {
    ReportFailure("InstallClassIdTableBucket: bucket %d of size %d refused", bucket, size);
    return;
  }
  s_buckets[bucket].size = size;
  s_buckets[bucket].table = table;
  ChangeClassLookupGeneration();
}

int32_t GetClassIdTableBucketSize(int32_t bucket) {
  if (bucket < 0 || bucket >= CLASS_ID_TABLE_BUCKETS) return 0;
  return s_buckets[bucket].size;
}

bool IsInClassIdTable(int32_t classId) { return FindSlot(classId) != nullptr; }

void SetClassIdTableEntry(CLASS_DESCRIPTOR* descriptor) {
  if (descriptor == nullptr) return;
  if (CLASS_DESCRIPTOR** slot = FindSlot(descriptor->GetClassId())) {
    *slot = descriptor;
    ChangeClassLookupGeneration();
  }
}

CLASS_DESCRIPTOR* GetClassIdTableEntry(int32_t classId) {
  CLASS_DESCRIPTOR** slot = FindSlot(classId);
  return slot != nullptr ? *slot : nullptr;
}

void ClearClassIdTableEntry(CLASS_DESCRIPTOR* descriptor) {
  if (descriptor == nullptr) return;
  CLASS_DESCRIPTOR** slot = FindSlot(descriptor->GetClassId());
  // If a second descriptor with the same id has replaced this one, its entry stays.
  if (slot != nullptr && *slot == descriptor) {
    *slot = nullptr;
    ChangeClassLookupGeneration();
  }
}

uint32_t g_classLookupGeneration = 0;

void ChangeClassLookupGeneration() { ++g_classLookupGeneration; }

// Lookups don't see this array until it is passed to InstallClassIdTableBucket; direct writes to
// it leave the generation unchanged.
CLASS_DESCRIPTOR** GetObjectModelClassIdBucket() { return s_objectModelBucket; }

}  // namespace VYN::KCOM
