/*
 * Collects the sprites and segments queued during a frame, groups them into batches by shader and
 * kind, then draws and recycles them. Queue calls take a record from the pool, fill it and link it
 * into a matching batch; DrawFrameBatches returns the records to the free list and the batches to
 * the spare list. Records are owned by m_records alone, while batches and the free list merely
 * link them. A record therefore has to leave its batch before it is freed or deleted.
 */
#include "3DEngine/Sources/SceneGraph/Entities/Particles/ParticleSystem.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/SortedPortalZone.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Display/Particle.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/SpriteTableDx.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Point2D.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

// The header states the capacity as its own constant; this stops the build if it drifts from the
// batch's quad count.
static_assert(PARTICLE_SYSTEM::FRAME_BATCH_CAPACITY == KCORE::SPRITE_TABLE_ABC::LIST_BATCH_QUADS);

// A record of the pool, with room for the texture corners of a sprite that
// arrives by value (the glows' queue).
struct PARTICLE_SYSTEM::FRAME_RECORD : KCORE::PARTICLE_SPRITE {
  // Holds a copy of the corners, so they outlast the queued sprite or quad they came from.
  POINT2D corners[4];
};

namespace {

// The shader a queued sprite's source draws with: its material's, none for
// a source that is not a material.
KCORE::SHADER_ABC* FrameSpriteKey(const COM_INSTANCE* source) {
  if (source == nullptr || source->IsNull()) return nullptr;
  auto* material = dynamic_cast<MATERIAL_ABC*>(source->GetCommunicator(0));
  return material != nullptr ? material->GetShader() : nullptr;
}

// The view matrix the frame sprites leave behind: the one of the view being
// drawn, else the inverse of the current camera node's matrix.
void RestoreFrameSpriteView(RENDER_CONTEXT& context) {
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer();
  if (display == nullptr) return;
  // The view being drawn wins over the camera node. Without a display, or with neither of the two,
  // the context's view matrix is left as it is.
  if (const SORTED_PORTAL_ZONE* record = display->GetCurrentRecord()) {
    context.SetViewMatrix(&record->GetViewMatrix());
    return;
  }
  if (NODE* camera = display->GetCurrentCameraNode()) {
    MATRIX view;
    // The node's matrix places the camera in the world, and the view matrix goes the other way,
    // hence the inverse.
    view.SetInverseAffine(camera->GetGlobalMatrix());
    context.SetViewMatrix(&view);
  }
}

}  // namespace

// Answers null when memory runs out instead of throwing; FrameBatch tests for it.
KCORE::SPRITE_TABLE_ABC* CreateSpriteBatch() { return new (std::nothrow) KCORE::SPRITE_TABLE_DX(); }

PARTICLE_SYSTEM::PARTICLE_SYSTEM() = default;

PARTICLE_SYSTEM::~PARTICLE_SYSTEM() { ReleaseAll(); }

ZONE_PARTICLES* PARTICLE_SYSTEM::Make() { return new PARTICLE_SYSTEM(); }

// Removes from the head until the batch is empty, so that no batch is destroyed with records still
// linked. The records are not put on the free list here, so a caller that keeps the pool must do
// that first, as CreateBatchLists does.
void PARTICLE_SYSTEM::DeleteBatches(std::vector<KCORE::SPRITE_TABLE_ABC*>& batches) {
  for (KCORE::SPRITE_TABLE_ABC* batch : batches) {
    // The records stay the pool's: the batch only forgets them.
    while (batch->GetHead() != nullptr) batch->RemoveSprite(batch->GetHead());
    delete batch;
  }
  batches.clear();
}

void PARTICLE_SYSTEM::CreateBatchLists() {
  // Records of a batch dropped here go back to the free list.
  for (std::vector<KCORE::SPRITE_TABLE_ABC*>* list : {&m_frameBatches, &m_spareBatches})
    for (KCORE::SPRITE_TABLE_ABC* batch : *list)
      while (KCORE::PARTICLE_SPRITE* record = batch->GetHead()) {
        // Unlinked before it is pushed, because PushFree overwrites the links that the batch needs
        // for the removal.
        batch->RemoveSprite(record);
        PushFree(record);
      }
  DeleteBatches(m_frameBatches);
  DeleteBatches(m_spareBatches);
}

void PARTICLE_SYSTEM::Update(float) {}

KCORE::PARTICLE_SPRITE* PARTICLE_SYSTEM::AllocateParticle() {
  if (KCORE::PARTICLE_SPRITE* record = m_freeList) {
    // Taken as it is: its values and its next link stay.
    auto* next = static_cast<KCORE::PARTICLE_SPRITE*>(record->GetNext());
    // The new head of the free list loses its link back to the record being handed out. With A and
    // B free, A is returned and B becomes a head with nothing before it.
    if (next != nullptr) next->SetLinks(nullptr, next->GetNext());
    m_freeList = next;
    return record;
  }
  // Always made as the larger FRAME_RECORD, even though the base type is returned. The downcasts
  // in QueueSprite, QueueOrientedQuad and Clear depend on this.
  auto* record = new FRAME_RECORD();
  m_records.push_back(record);
  return record;
}

void PARTICLE_SYSTEM::PushFree(KCORE::PARTICLE_SPRITE* record) {
  record->SetLinks(nullptr, m_freeList);
  // The old head gains a link back to the new one and keeps its own next link. The record must not
  // be in a batch at this point.
  if (m_freeList != nullptr) m_freeList->SetLinks(record, m_freeList->GetNext());
  m_freeList = record;
}

// Finds the batch open for this shader and kind, a null shader counting as a key like any other.
// Failing that, it reuses the first spare batch, and makes a new one only when there is none.
// Answers null if that fails.
KCORE::SPRITE_TABLE_ABC* PARTICLE_SYSTEM::FrameBatch(KCORE::SHADER_ABC* key, uint8_t kind) {
  for (KCORE::SPRITE_TABLE_ABC* batch : m_frameBatches)
    if (batch->GetShader() == key && batch->GetKind() == kind) return batch;
  KCORE::SPRITE_TABLE_ABC* batch = nullptr;
  if (!m_spareBatches.empty()) {
    batch = m_spareBatches.front();
    m_spareBatches.erase(m_spareBatches.begin());
  } else {
    batch = CreateSpriteBatch();
    if (batch == nullptr) return nullptr;
    // Set on new batches only; a spare one went through here when it was made.
    batch->SetCapacity(FRAME_BATCH_CAPACITY);
  }
  batch->SetKind(kind);
  batch->SetShader(key);
  m_frameBatches.push_back(batch);
  return batch;
}

void PARTICLE_SYSTEM::QueueRecord(KCORE::PARTICLE_SPRITE* record, KCORE::SHADER_ABC* key, uint8_t kind) {
  KCORE::SPRITE_TABLE_ABC* batch = FrameBatch(key, kind);
  if (batch == nullptr) {
    // Without a batch the sprite is dropped, but its record returns to the pool.
    PushFree(record);
    return;
  }
  batch->AddSprite(record);
}

void PARTICLE_SYSTEM::AddFrameSprite(const VECTOR* position, const float* size, const POINT2D* frame, float angle,
                                     const COLOR* colour, KCORE::SHADER_ABC* key, bool flag) {
  KCORE::PARTICLE_SPRITE* record = AllocateParticle();
  // Reset because a recycled record may still carry the extent of a segment in this field.
  record->velocity = VECTOR(0.0f, 0.0f, 0.0f);
  record->position = *position;
  record->SetWidth(size[0]);
  record->SetHeight(size[1]);
  record->SetCorners(frame);
  record->angle = angle;
  record->colour = *colour;
  record->flag = flag ? 1 : 0;
  QueueRecord(record, key, KIND_POINT);
}

void PARTICLE_SYSTEM::AddFrameSegment(const VECTOR* segment, const POINT2D* frame, const COLOR* colour,
                                      KCORE::SHADER_ABC* key, bool flag) {
  KCORE::PARTICLE_SPRITE* record = AllocateParticle();
  record->position = segment[0];
  // For a segment this field holds the vector from start to end, not a speed: from (1, 0, 0) to
  // (4, 0, 0) it is (3, 0, 0).
  record->velocity = segment[1] - segment[0];
  record->SetCorners(frame);
  record->colour = *colour;
  record->flag = flag ? 1 : 0;
  QueueRecord(record, key, KIND_SEGMENT);
}

void PARTICLE_SYSTEM::QueueSprite(const QUEUED_SPRITE& sprite) {
  // The record keeps the corners: a spare record of the pool is one of ours.
  KCORE::PARTICLE_SPRITE* record = AllocateParticle();
  auto* own = static_cast<FRAME_RECORD*>(record);
  // Puts the record straight back at the head of the free list, so the AllocateParticle call
  // inside AddFrameSprite hands out this same record. Its corners then live in the record that
  // uses them. Nothing may touch the pool in between.
  PushFree(record);
  std::memcpy(own->corners, sprite.uv, sizeof(own->corners));
  const float size[2] = {sprite.sizeX, sprite.sizeY};
  AddFrameSprite(&sprite.centre, size, own->corners, sprite.rotation, &sprite.colour, FrameSpriteKey(sprite.source),
                 sprite.flags != 0);
}

void PARTICLE_SYSTEM::QueueOrientedQuad(const QUEUED_QUAD& quad) {
  KCORE::PARTICLE_SPRITE* record = AllocateParticle();
  auto* own = static_cast<FRAME_RECORD*>(record);
  // The same step as in QueueSprite: AddFrameSegment will take this record again from the head of
  // the list.
  PushFree(record);
  std::memcpy(own->corners, quad.uv, sizeof(own->corners));
  const VECTOR right = quad.placement.GetRow3(0) * quad.sizeX;
  const VECTOR up = quad.placement.GetRow3(1) * quad.sizeY;
  const VECTOR centre = quad.placement.GetRow3(3);
  const VECTOR segment[2] = {centre, centre + VECTOR(right.x, up.y, up.z)};
  AddFrameSegment(segment, own->corners, &quad.colour, FrameSpriteKey(quad.source), quad.flags != 0);
}

// Empties the frame's batches even without a render context; only the drawing and the state
// changes are skipped then, so the queue cannot pile up.
void PARTICLE_SYSTEM::DrawFrameBatches() {
  if (m_frameBatches.empty()) return;
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  int32_t savedCull = 0;
  if (context != nullptr) {
    // The cull mode is the one state saved and put back. Depth writing is simply switched on again
    // at the end, and the view matrix is rebuilt by RestoreFrameSpriteView.
    savedCull = context->GetCullMode();
    context->SetLightingEnable(false);
    context->SetZWriteEnable(false);
    context->GetStateCache().SetAlphaTestEnable(false);
    context->SetCullMode(0);
    context->SetCurrentAmbient(COLOR_FLOAT(1.0f, 0.0f, 0.0f, 0.0f));  // black, alpha 1
    context->SetViewMatrix(nullptr);
    context->SetWorldMatrix(nullptr);
    context->SetVertexBlend(3, false);
  }
  for (KCORE::SPRITE_TABLE_ABC* batch : m_frameBatches) {
    if (context != nullptr) {
      batch->CreateBuffers(false);
      if (batch->GetKind() == KIND_POINT)
        batch->DisplayList();
      else
        batch->DisplayListVariant();
    }
    while (KCORE::PARTICLE_SPRITE* record = batch->GetHead()) {
      batch->RemoveSprite(record);
      PushFree(record);
    }
    // Kept for a later frame, where FrameBatch gives it a new kind and shader.
    m_spareBatches.push_back(batch);
  }
  // The pointers are dropped without deleting, as the spare list now holds the same batches.
  m_frameBatches.clear();
  if (context != nullptr) {
    RestoreFrameSpriteView(*context);
    context->SetZWriteEnable(true);
    context->SetCullMode(savedCull);
  }
}

void PARTICLE_SYSTEM::Clear() {
  // Batches go before records, since emptying a batch works on the links of records that must
  // still exist.
  DeleteBatches(m_frameBatches);
  DeleteBatches(m_spareBatches);
  // Deleted as the type they were created with. This covers the records on the free list too,
  // which is why its head is only reset below.
  for (KCORE::PARTICLE_SPRITE* record : m_records) delete static_cast<FRAME_RECORD*>(record);
  m_records.clear();
  m_freeList = nullptr;
}

void PARTICLE_SYSTEM::ReleaseAll() {
  Clear();
  // Swapping with an empty temporary gives the vector's storage back, which clear() alone does not
  // promise.
  std::vector<KCORE::PARTICLE_SPRITE*>().swap(m_records);
  std::vector<KCORE::SPRITE_TABLE_ABC*>().swap(m_frameBatches);
  std::vector<KCORE::SPRITE_TABLE_ABC*>().swap(m_spareBatches);
}

}  // namespace VYN::M3D
