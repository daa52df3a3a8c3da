#pragma once
// Where the draw records of a frame come from: the display-reference
// factory of a render pipeline hands out GEOMETRY_REF records one after
// another, each reset to its defaults, until the viewport ends and Reset
// starts again from the first. Records come in blocks of 300; a viewport
// that needs more gets further blocks, and a record handed out never moves,
// so a frame of drawing allocates nothing once the blocks have grown to the
// scene.
//
// Also here: the program-wide pool of shadow-map links with which scene
// objects keep the shadow maps they are drawn into.
//
// Main thread only; nothing is locked.

#include <cstdint>
#include <memory>
#include <vector>

namespace VYN {
class MEM_POOL_HEADER;
}

namespace VYN::KCORE {

class GEOMETRY_REF;
class SHADOW_MAP_REF;

class GEOMETRY_REF_ARRAY {
 public:
  static constexpr int32_t BLOCK = 300;

  GEOMETRY_REF_ARRAY();
  ~GEOMETRY_REF_ARRAY();
  GEOMETRY_REF_ARRAY(const GEOMETRY_REF_ARRAY&) = delete;
  GEOMETRY_REF_ARRAY& operator=(const GEOMETRY_REF_ARRAY&) = delete;

  // The next record, reset to its defaults (a further block when the
  // blocks are used up; null only after ReleaseRecords).
  GEOMETRY_REF* Add();
  void Reset() { m_used = 0; }
  // Destroys every record; Add answers null afterwards.
  void ReleaseRecords();
  int32_t GetCapacity() const { return m_capacity; }
  int32_t GetUsed() const { return m_used; }
  // Record i of those handed out since the reset (null beyond).
  GEOMETRY_REF* GetRecord(int32_t index) const;

 private:
  std::vector<std::unique_ptr<GEOMETRY_REF[]>> m_blocks;
  int32_t m_capacity = 0;
  int32_t m_used = 0;
  bool m_released = false;
};

// A link of a shadow-map list: lists are pushed at their head.
struct SHADOW_MAP_LINK {
  SHADOW_MAP_REF* map;
  SHADOW_MAP_LINK* next;
};

class DISPLAY_REFERENCE_FACTORY {
 public:
  // One block of records; the display lists' link pool (300, growing by
  // 300) when it does not exist yet.
  DISPLAY_REFERENCE_FACTORY();

  GEOMETRY_REF_ARRAY& GetArray() { return m_array; }
  GEOMETRY_REF* Add() { return m_array.Add(); }
  // The render context's end of viewport: the next Add starts again at
  // the first record.
  void Reset() { m_array.Reset(); }
  void ReleaseRecords() { m_array.ReleaseRecords(); }
  // Gives a whole shadow-map list back to its pool (null: nothing).
  static void FreeChain(SHADOW_MAP_LINK* head);

 private:
  GEOMETRY_REF_ARRAY m_array;
};

// The shadow-map link pool: made once with count links and count more per
// growth (later calls keep the first pool and its links).
void CreateShadowMapLinkPool(int32_t count);
// A cleared link (the pool is made with 512 on first use).
SHADOW_MAP_LINK* AllocateShadowMapLink();
void FreeShadowMapLink(SHADOW_MAP_LINK* link);
MEM_POOL_HEADER* GetShadowMapLinkPool();

}  // namespace VYN::KCORE
