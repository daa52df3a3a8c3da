#pragma once
// PARTICLE_SYSTEM: the particle store that every zone (and a scene graph, the
// root zone) keeps. It owns a pool of particle records, recycled through a
// free list and given back to the heap only by Clear, ReleaseAll or its
// destruction, and it collects the one-frame sprites that entities queue
// while they draw (glow halos and streaks): point sprites (kind 0) and
// segment sprites (kind 1), grouped into sprite batches by key (the shader
// they are drawn with, compared by identity; null for none) and kind, in the
// order the pairs are first used. DrawFrameBatches draws them at the end of
// the zone's particle draw, after the emitters; every record then goes back
// to the free list and every batch to the spare list, so a steady frame
// allocates nothing. A record is always either in the free list or in one
// frame batch; the two batch lists own their batches.
//
// It is the zone's ZONE_PARTICLES: the glows' sprites and oriented quads
// come in through QueueSprite and QueueOrientedQuad, their texture corners
// copied into the record they fill, keyed by the shader of the source when
// the source is a material (no key otherwise). An oriented quad becomes a
// segment sprite through its centre, stretched by its first axis times its
// width across and its second axis times its height up and down.
//
// CreateSpriteBatch makes the platform's sprite batch for the frame sprites
// and for the emitters. Nothing is reported: a sprite whose batch cannot be
// made is not queued (its record goes back to the free list). Main thread
// only.

#include <cstdint>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"

namespace VYN {
struct COLOR;
struct POINT2D;
struct VECTOR;
namespace KCORE {
class PARTICLE_SPRITE;
class SHADER_ABC;
class SPRITE_TABLE_ABC;
}  // namespace KCORE

namespace M3D {

// The platform's sprite batch (a SPRITE_TABLE_DX without buffers), or null
// when it cannot be made.
KCORE::SPRITE_TABLE_ABC* CreateSpriteBatch();

class PARTICLE_SYSTEM : public ZONE_PARTICLES {
 public:
  // Batch kinds.
  static constexpr uint8_t KIND_POINT = 0;
  static constexpr uint8_t KIND_SEGMENT = 1;
  // Quads the buffers of a frame batch hold (the sprite table's list batch).
  static constexpr int32_t FRAME_BATCH_CAPACITY = 95;

  // No records, both batch lists empty, no free record.
  PARTICLE_SYSTEM();
  // As ReleaseAll.
  ~PARTICLE_SYSTEM() override;
  PARTICLE_SYSTEM(const PARTICLE_SYSTEM&) = delete;
  PARTICLE_SYSTEM& operator=(const PARTICLE_SYSTEM&) = delete;

  // Both batch lists empty again (batches still in them are deleted).
  void CreateBatchLists() override;
  // The zone's per-frame update: the pool and the frame batches stay as
  // they are (the emitters run in the zone's particle draw).
  void Update(float seconds) override;
  // Draws the frame batches and recycles their records and batches; with
  // none queued nothing is touched, the render states included.
  void DrawFrameBatches();
  // A point sprite of this frame: position, size {width, height}, the
  // texture-corner record (four POINT2D, kept by pointer), angle, colour,
  // key and the caller's flag.
  void AddFrameSprite(const VECTOR* position, const float* size, const POINT2D* frame, float angle,
                      const COLOR* colour, KCORE::SHADER_ABC* key, bool flag);
  // A segment sprite of this frame: segment {start, end}. Width, height and
  // angle are not written: a recycled record keeps its former ones.
  void AddFrameSegment(const VECTOR* segment, const POINT2D* frame, const COLOR* colour, KCORE::SHADER_ABC* key,
                       bool flag);
  // The head of the free list (its former values kept), else a new record.
  KCORE::PARTICLE_SPRITE* AllocateParticle();
  // Every record and every batch deleted.
  void Clear();
  // Clear, then the storage of the record store and the batch lists freed.
  void ReleaseAll() override;

  // ---- ZONE_PARTICLES ----
  void ClearEmitters() override {}
  void ClearAll() override { Clear(); }
  void Display(void* context) override { DrawFrameBatches(); }
  void QueueSprite(const QUEUED_SPRITE& sprite) override;
  void QueueOrientedQuad(const QUEUED_QUAD& quad) override;
  // The zones' factory.
  static ZONE_PARTICLES* Make();

  // ---- state ----
  size_t GetRecordCount() const { return m_records.size(); }
  const std::vector<KCORE::SPRITE_TABLE_ABC*>& GetFrameBatches() const { return m_frameBatches; }
  uint32_t GetFrameBatchCount() const { return static_cast<uint32_t>(m_frameBatches.size()); }
  const std::vector<KCORE::SPRITE_TABLE_ABC*>& GetSpareBatches() const { return m_spareBatches; }
  uint32_t GetSpareBatchCount() const { return static_cast<uint32_t>(m_spareBatches.size()); }
  KCORE::PARTICLE_SPRITE* GetFreeList() const { return m_freeList; }

 private:
  struct FRAME_RECORD;

  // The frame batch of (key, kind), from the spare list or made; null when
  // none can be made.
  KCORE::SPRITE_TABLE_ABC* FrameBatch(KCORE::SHADER_ABC* key, uint8_t kind);
  // Queues the record into the batch of (key, kind), or frees it again.
  void QueueRecord(KCORE::PARTICLE_SPRITE* record, KCORE::SHADER_ABC* key, uint8_t kind);
  void PushFree(KCORE::PARTICLE_SPRITE* record);
  static void DeleteBatches(std::vector<KCORE::SPRITE_TABLE_ABC*>& batches);

  std::vector<KCORE::PARTICLE_SPRITE*> m_records;
  std::vector<KCORE::SPRITE_TABLE_ABC*> m_frameBatches;
  std::vector<KCORE::SPRITE_TABLE_ABC*> m_spareBatches;
  KCORE::PARTICLE_SPRITE* m_freeList = nullptr;
};

}  // namespace M3D
}  // namespace VYN
