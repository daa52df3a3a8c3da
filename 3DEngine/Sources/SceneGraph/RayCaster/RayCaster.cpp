/*
 * Keeps the ray-cast queries in one table for the whole program and hands out 32-bit handles to
 * them instead of addresses. The C++ class and the script entry points both turn a handle into its
 * query through LiveSlot and then share the same free functions, so either side gets the same
 * answer. A cast resets the query, sets the option flag and passes the query to the display
 * manager; the questions then read what was left there. The table has no lock.
 */
#include "3DEngine/Sources/SceneGraph/RayCaster/RayCaster.h"

#include <cstring>
#include <new>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "KernelCom/Sources/ComplexType/ComplexTypes.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynTypes.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

namespace VYN::M3D {

namespace {

void InitRayCasterClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// The queries of the live casters, by slot; a freed slot's generation moves
// on, so that a handle kept past the free names nothing. A slot whose
// generation has reached its last value is retired when freed, never
// handed out again: a handle a script keeps names one query for the life
// of the run, however many casters are made and deleted.
struct CASTER_SLOT {
  RAY_CAST_PARAMETERS* query = nullptr;
  uint16_t generation = 1;
};
struct CASTER_TABLE {
  // Only grows, so a slot's index stays good; a pointer to a slot may not outlast the next
  // emplace_back.
  std::vector<CASTER_SLOT> slots;
  // Freed slots that may be used again, last freed first. Sixteen bits are enough: MAX_CASTERS
  // keeps the highest index at 65534.
  std::vector<uint16_t> free;
  int32_t live = 0;
};
CASTER_TABLE& Table() {
  static CASTER_TABLE table;
  return table;
}

uint32_t HandleOf(size_t slot, uint16_t generation) {
  // Slot 0 at generation 1 gives 0x00010001. The + 1 keeps 0 free to mean no query, and
  // MAX_CASTERS keeps slot + 1 from spilling into the generation's bits.
  return (static_cast<uint32_t>(generation) << 16) | static_cast<uint32_t>(slot + 1);
}

// The slot a handle names while its query lives; null otherwise.
CASTER_SLOT* LiveSlot(uint32_t handle) {
  CASTER_TABLE& table = Table();
  const uint32_t index = handle & 0xFFFFu;
  // Index 0 has to go before the subtraction below, which would wrap round.
  if (index == 0 || index > table.slots.size()) return nullptr;
  CASTER_SLOT& slot = table.slots[index - 1];
  // Once slot 0 has been freed and used again its generation is 2: 0x00020001 passes and an old
  // 0x00010001 fails.
  return slot.query != nullptr && slot.generation == (handle >> 16) ? &slot : nullptr;
}

// Takes a freed slot before growing the table, and returns 0 when neither can be done. Both
// callers reset the new query themselves.
uint32_t NewQuery() {
  CASTER_TABLE& table = Table();
  size_t index;
  if (!table.free.empty()) {
    index = table.free.back();
    table.free.pop_back();
  } else if (table.slots.size() < static_cast<size_t>(RAY_CASTER::MAX_CASTERS)) {
    index = table.slots.size();
    table.slots.emplace_back();
  } else {
    LogWarning("%s : the %d ray caster slots are all live or retired; the new one holds no query",
               SCRIPT_WORDS::DescribeCall().GetBuffer(), RAY_CASTER::MAX_CASTERS);
    return 0;
  }
  CASTER_SLOT& slot = table.slots[index];
  slot.query = new RAY_CAST_PARAMETERS();
  ++table.live;
  return HandleOf(index, slot.generation);
}

void FreeQuery(uint32_t handle) {
  CASTER_SLOT* slot = LiveSlot(handle);
  if (slot == nullptr) {
    // 0 is what a caster without a query holds, so deleting one is ordinary and not warned.
    if (handle != 0)
      LogWarning("%s : the ray caster being deleted holds 0x%08X, which names no live caster; nothing is freed",
                 SCRIPT_WORDS::DescribeCall().GetBuffer(), handle);
    return;
  }
  CASTER_TABLE& table = Table();
  delete slot->query;
  // For a retired slot this null is all that refuses the old handle, since its generation stays
  // the same.
  slot->query = nullptr;
  --table.live;
  // One more step would wrap 65535 to 0 and in time let old handles match again, so the slot stays
  // off the free list and the table has room for one caster fewer from then on.
  if (slot->generation == UINT16_MAX) return;
  ++slot->generation;
  table.free.push_back(static_cast<uint16_t>(slot - table.slots.data()));
}

// What a caster that holds no query answers: a reset query.
const RAY_CAST_PARAMETERS& ResetRecord() {
  static const RAY_CAST_PARAMETERS record;
  return record;
}

void Reset(RAY_CAST_PARAMETERS& q) {
  q.mode = 0;
  q.hitObject.Clear();
  q.reference1.Clear();
  q.reference2.Clear();
  q.bestDistance = RAY_CAST_PARAMETERS::NO_HIT;
  q.hitIndex1 = -1;
  q.hitIndex2 = -1;
  q.hitNormal = VECTOR(0.0f, 0.0f, 0.0f);
}

void Pick(RAY_CAST_PARAMETERS& query, int32_t x, int32_t y, bool option) {
  // The reset clears mode, so the flag has to be set after it. Without a display manager the query
  // stays reset, which reads as no hit.
  Reset(query);
  if (option) query.mode |= RAY_CASTER::OPTION_FLAG;
  if (DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstancePointer()) manager->Pick(x, y, &query);
}

void PickInViewport(RAY_CAST_PARAMETERS& query, int32_t x, int32_t y, const COM_INSTANCE& viewport, bool option) {
  Reset(query);
  if (option) query.mode |= RAY_CASTER::OPTION_FLAG;
  if (DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstancePointer())
    manager->PickInViewport(viewport, x, y, &query);
}

bool HasHit(const RAY_CAST_PARAMETERS& query) { return !query.hitObject.IsNull(); }
VECTOR HitPointIfHit(const RAY_CAST_PARAMETERS& query) {
  // Without the check, a miss would multiply the direction by NO_HIT and give a huge, meaningless
  // point.
  return HasHit(query) ? RAY_CASTER::GetHitPoint(query) : VECTOR(0.0f, 0.0f, 0.0f);
}
VECTOR HitNormal(const RAY_CAST_PARAMETERS& query) {
  return HasHit(query) ? query.hitNormal : VECTOR(0.0f, 0.0f, 0.0f);
}
const RAY_CAST_PARAMETERS& Answers(const RAY_CAST_PARAMETERS* query) {
  return query != nullptr ? *query : ResetRecord();
}

// Methods 0 and 1 write and read the script's word as bytes: it may lie at
// any address.
int32_t ConstructRayCaster(void* self, void*, void*) {
  if (self == nullptr) return 0;
  const uint32_t handle = NewQuery();
  if (RAY_CAST_PARAMETERS* query = RAY_CASTER::QueryOfHandle(handle)) Reset(*query);
  // Written even when it is 0, so that the word does not keep what the memory held before.
  std::memcpy(self, &handle, sizeof(handle));
  return 0;
}

int32_t DestructRayCaster(void* self, void*, void*) {
  if (self == nullptr) return 0;
  uint32_t handle;
  std::memcpy(&handle, self, sizeof(handle));
  FreeQuery(handle);
  // With 0 in the word, a second delete of the same value is silent; a byte copy still carries the
  // old handle and is warned.
  handle = 0;
  std::memcpy(self, &handle, sizeof(handle));
  return 0;
}

// One instance for each method number, because the callback's arguments do not carry the number.
template <int32_t N>
int32_t RayCasterMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  uint32_t handle;
  std::memcpy(&handle, self, sizeof(handle));
  RAY_CAST_PARAMETERS* query = RAY_CASTER::QueryOfHandle(handle);
  if (query == nullptr)
    LogWarning("%s : the ray caster holds 0x%08X, which names no live caster; it answers as a reset query",
               SCRIPT_WORDS::DescribeCall().GetBuffer(), handle);
  const RAY_CAST_PARAMETERS& answers = Answers(query);
  KSERV::ARGUMENT_READER reader(arguments);
  switch (N) {
    case 7: {
      const int32_t x = reader.Int();
      const int32_t y = reader.Int();
      const bool option = reader.Bool();
      if (query != nullptr) Pick(*query, x, y, option);
      break;
    }
    case 8: KSERV::StoreBoolResult(result, HasHit(answers)); break;
    case 9: KSERV::StoreVectorResult(result, HitPointIfHit(answers)); break;
    case 10: KSERV::StoreReferenceResult(result, answers.hitObject); break;
    case 11: KSERV::StoreResult(result, answers.bestDistance); break;
    case 12: KSERV::StoreVectorResult(result, HitNormal(answers)); break;
    case 13: {
      const int32_t x = reader.Int();
      const int32_t y = reader.Int();
      const COM_INSTANCE viewport = reader.Object();
      const bool option = reader.Bool();
      if (query != nullptr) PickInViewport(*query, x, y, viewport, option);
      break;
    }
    default: break;
  }
  return 0;
}

KCOM::CLASS_DESCRIPTOR s_rayCasterDescriptor(VYN_STRING("RAY_CASTER"), RAY_CASTER::CLASS_ID, nullptr,
                                             static_cast<int32_t>(sizeof(RAY_CASTER)), &InitRayCasterClass,
                                             VYN_STRING(""), nullptr);

// Each number has to agree with the template argument beside it and with a case label in
// RayCasterMethod, or the script reaches the wrong branch.
void InitRayCasterClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructRayCaster, &DestructRayCaster);
  KSERV::AddScriptMethod(descriptor, 7, &RayCasterMethod<7>);
  KSERV::AddScriptMethod(descriptor, 8, &RayCasterMethod<8>);
  KSERV::AddScriptMethod(descriptor, 9, &RayCasterMethod<9>, GetVectorType());
  KSERV::AddScriptMethod(descriptor, 10, &RayCasterMethod<10>, NODE::GetClassDescriptor());
  KSERV::AddScriptMethod(descriptor, 11, &RayCasterMethod<11>);
  KSERV::AddScriptMethod(descriptor, 12, &RayCasterMethod<12>, GetVectorType());
  KSERV::AddScriptMethod(descriptor, 13, &RayCasterMethod<13>);
}

}  // namespace

RAY_CASTER::RAY_CASTER() : m_handle(NewQuery()) { ResetQuery(); }

RAY_CASTER::~RAY_CASTER() {
  FreeQuery(m_handle);
  m_handle = 0;
}

KCOM::CLASS_DESCRIPTOR* RAY_CASTER::GetClassDescriptor() { return &s_rayCasterDescriptor; }

// The pointer stays good until the query is freed, even when the table grows: the slots may move,
// the queries do not.
RAY_CAST_PARAMETERS* RAY_CASTER::QueryOfHandle(uint32_t handle) {
  const CASTER_SLOT* slot = LiveSlot(handle);
  return slot != nullptr ? slot->query : nullptr;
}

int32_t RAY_CASTER::GetLiveCount() { return Table().live; }

void RAY_CASTER::ResetQuery() {
  if (RAY_CAST_PARAMETERS* query = GetQuery()) Reset(*query);
}

void RAY_CASTER::Pick(int32_t x, int32_t y, bool option) {
  // The M3D:: is needed, since a plain Pick would find this member first.
  if (RAY_CAST_PARAMETERS* query = GetQuery()) M3D::Pick(*query, x, y, option);
}

void RAY_CASTER::PickInViewport(int32_t x, int32_t y, const COM_INSTANCE& viewport, bool option) {
  if (RAY_CAST_PARAMETERS* query = GetQuery()) M3D::PickInViewport(*query, x, y, viewport, option);
}

bool RAY_CASTER::HasHit() const { return M3D::HasHit(Answers(GetQuery())); }

VECTOR RAY_CASTER::GetHitPoint(const RAY_CAST_PARAMETERS& query) {
  return query.ray.origin + query.ray.direction * query.bestDistance;
}

VECTOR RAY_CASTER::GetHitPointIfHit() const { return HitPointIfHit(Answers(GetQuery())); }

// When the reference is into the live query, the next cast changes it and deleting the caster ends
// it.
const COM_INSTANCE& RAY_CASTER::GetHitNode() const { return Answers(GetQuery()).hitObject; }

float RAY_CASTER::GetDistance() const { return Answers(GetQuery()).bestDistance; }

VECTOR RAY_CASTER::GetHitNormal() const { return HitNormal(Answers(GetQuery())); }

}  // namespace VYN::M3D
