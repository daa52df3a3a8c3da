#pragma once
// Class ids and the class-id table.
//
// Ids 1 and above belong to classes addressable by id; each project owns a
// range (1 to 10 the object model, 1000s kernel services, 2000s the 3D
// engine, 4000 to 4193 the game layer, 9000 the script machine). Value types
// have negative ids. The table indexes ids 1 to 9999 in ten buckets of a
// thousand ids, each installed by the module that owns the range; every other
// id is found by searching the global descriptor list.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComTypes.h"

namespace VYN::KCOM {

// Classes of the object model.
constexpr int32_t CLASS_ID_COMMUNICATOR = 1;
constexpr int32_t CLASS_ID_COMMUNICATOR_CONTAINER = 2;
constexpr int32_t CLASS_ID_CATALOG = 3;
constexpr int32_t CLASS_ID_COMMUNICATOR_PARTITION = 4;
constexpr int32_t CLASS_ID_STREAMABLE = 6;
constexpr int32_t CLASS_ID_DATA_BANK = 7;
constexpr int32_t CLASS_ID_DATA_BANK_IDX = 8;
constexpr int32_t CLASS_ID_NON_REGRESSION = 9;
constexpr int32_t CLASS_ID_CLASS_DESCRIPTOR = 4567;

// Ranges of the projects.
constexpr int32_t CLASS_ID_KERNEL_FIRST = 1000;
constexpr int32_t CLASS_ID_3D_ENGINE_FIRST = 2000;
constexpr int32_t CLASS_ID_GAME_FIRST = 4000;
constexpr int32_t CLASS_ID_GAME_LAST = 4193;
constexpr int32_t CLASS_ID_SCRIPT_MACHINE = 9000;

// Base value types.
constexpr int32_t CLASS_ID_BOOL_TYPE = -101;
constexpr int32_t CLASS_ID_CHAR_TYPE = -102;
constexpr int32_t CLASS_ID_FLOAT_TYPE = -103;
constexpr int32_t CLASS_ID_INT_TYPE = -104;
constexpr int32_t CLASS_ID_SHORT_TYPE = -106;
constexpr int32_t CLASS_ID_STRING_TYPE = -107;
constexpr int32_t CLASS_ID_OBJECT_ID_TYPE = -108;
// Geometric value types.
constexpr int32_t CLASS_ID_ANGLE3D_TYPE = -201;
constexpr int32_t CLASS_ID_COLOR_TYPE = -202;
constexpr int32_t CLASS_ID_POINT2D_TYPE = -204;
constexpr int32_t CLASS_ID_POINT3D_TYPE = -205;
constexpr int32_t CLASS_ID_QUATERNION_TYPE = -206;
constexpr int32_t CLASS_ID_VECTOR_TYPE = -208;

// The table: bucket b covers ids b * 1000 to b * 1000 + 999.
constexpr int32_t CLASS_ID_TABLE_BUCKETS = 10;
constexpr int32_t CLASS_ID_BUCKET_SPAN = 1000;

// Sizes of the buckets the modules install. Buckets 3 and 5 to 8 stay empty.
constexpr int32_t CLASS_ID_BUCKET_OBJECT_MODEL = 0;
constexpr int32_t CLASS_ID_BUCKET_OBJECT_MODEL_SIZE = 11;  // ids 0 to 10
constexpr int32_t CLASS_ID_BUCKET_KERNEL = 1;
constexpr int32_t CLASS_ID_BUCKET_KERNEL_SIZE = 20;  // ids 1000 to 1019
constexpr int32_t CLASS_ID_BUCKET_3D_ENGINE = 2;
constexpr int32_t CLASS_ID_BUCKET_3D_ENGINE_SIZE = 130;  // ids 2000 to 2129
constexpr int32_t CLASS_ID_BUCKET_GAME = 4;
constexpr int32_t CLASS_ID_BUCKET_GAME_SIZE = 194;  // ids 4000 to 4193
constexpr int32_t CLASS_ID_BUCKET_SCRIPT_MACHINE = 9;
constexpr int32_t CLASS_ID_BUCKET_SCRIPT_MACHINE_SIZE = 1;  // id 9000

// Installs bucket `bucket` (0 to 9) over `table`, an array of `size` entries
// that the installing module keeps for the program's life, replacing what the
// bucket held. A bucket number outside 0 to 9 or a negative size is refused
// and reported.
void InstallClassIdTableBucket(int32_t bucket, int32_t size, CLASS_DESCRIPTOR** table);

// Size of a bucket (0 for an empty or unknown bucket).
int32_t GetClassIdTableBucketSize(int32_t bucket);

// True when the id has a slot: id >= 1, its bucket below 10 and its position
// in the bucket below the bucket's size.
bool IsInClassIdTable(int32_t classId);

// Enters the descriptor under its class id when the id has a slot; a later
// descriptor of the same id replaces the earlier one. Others are skipped.
void SetClassIdTableEntry(CLASS_DESCRIPTOR* descriptor);

// The descriptor in the id's slot, or null (no slot, or an empty slot).
CLASS_DESCRIPTOR* GetClassIdTableEntry(int32_t classId);

// Empties the slot of the descriptor's class id when it holds that
// descriptor; a descriptor that goes away leaves no stale entry.
void ClearClassIdTableEntry(CLASS_DESCRIPTOR* descriptor);

// Changes whenever the answer of a class lookup by id may change (a bucket
// installed, an entry set or cleared, a descriptor joining or leaving the
// global list): what a caller resolved stays good while it stays the same.
// Read in line: lookups test it for every object they resolve.
extern uint32_t g_classLookupGeneration;
inline uint32_t GetClassLookupGeneration() { return g_classLookupGeneration; }
void ChangeClassLookupGeneration();

// The fixed array every module installs as bucket 0.
CLASS_DESCRIPTOR** GetObjectModelClassIdBucket();

}  // namespace VYN::KCOM
