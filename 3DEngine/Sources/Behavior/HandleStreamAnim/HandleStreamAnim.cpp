/*
 * Keeps a stream handle on the animation block that covers the current time. Update picks the
 * partition and swaps blocks, while FindAnimBlock confirms that the held block is still resident
 * and remembers the answer for GetAnimBlock. Block, partition index and owner are set and cleared
 * together.
 */
#include "3DEngine/Sources/Behavior/HandleStreamAnim/HandleStreamAnim.h"

#include "3DEngine/Sources/Behavior/AnimWrapper/AnimWrapper.h"
#include "3DEngine/Sources/Behavior/Datas/StreamedAnimation/StreamAnimation.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"

namespace VYN::M3D {

HANDLE_STREAM_ANIM::~HANDLE_STREAM_ANIM() {
  ReleaseBlock();
  m_animation = COM_INSTANCE();
}

void HANDLE_STREAM_ANIM::SetAnimation(const COM_INSTANCE& animation) {
  // Must precede the assignment: GetAnimBlock compares the owner with the object m_animation
  // refers to, so with the new animation in place the old block would no longer match and would
  // not be unloaded.
  ReleaseBlock();
  m_animation = animation;
}

ANIM_BLOCK* HANDLE_STREAM_ANIM::FindAnimBlock() const {
  KCORE::STREAM_BLOCK* block = GetBlock();
  const uint32_t generation = KCOM::STREAMABLE::GetBlockListGeneration();
  const int32_t k = GetPartitionIndex();
  if (m_blockOwner->FindBlock(k) != block) return nullptr;
  m_foundBlock = block;
  m_foundPartition = k;
  m_foundGeneration = generation;
  return static_cast<ANIM_BLOCK*>(block);
}

void HANDLE_STREAM_ANIM::ReleaseBlock() {
  KCORE::STREAM_BLOCK* block = GetBlock();
  if (block != nullptr && GetAnimBlock() != nullptr) m_blockOwner->UnloadPartition(GetPartitionIndex());
  SetBlock(nullptr);
  SetPartitionIndex(-1);
  m_blockOwner = nullptr;
}

void HANDLE_STREAM_ANIM::Update(float frame, STREAM_ANIM_WRAPPER* owner) {
  float seconds = GetTime();
  if (!IsSlaved()) {
    seconds = frame / STREAM_ANIMATION_FRAME_RATE;
    SetTime(seconds);
  }
  STREAM_ANIMATION* animation = KCOM::ReferencedOfClass<STREAM_ANIMATION>(m_animation);
  if (animation == nullptr) return;
  // A block dropped under the handle is forgotten (not given back).
  if (GetBlock() != nullptr && GetAnimBlock() == nullptr) {
    SetBlock(nullptr);
    SetPartitionIndex(-1);
    m_blockOwner = nullptr;
  }
  const int32_t k = animation->GetPartitionIndexAtTime(seconds);
  if (GetBlock() != nullptr && GetBlock()->GetPartitionIndex() == k) return;
  KCORE::STREAM_BLOCK* block = nullptr;
  if (IsSlaved()) {
    // FindBlock only looks the block up, so the handle's reference is added here.
    block = animation->FindBlock(k);
    if (block != nullptr) block->AddRef();
  } else {
    bool available = false;
    block = animation->GetBlock(k, true, available);
  }
  if (block == nullptr) return;
  // Reached only with a new block in hand; when none is available, the return above keeps the old
  // one.
  ReleaseBlock();
  SetBlock(block);
  SetPartitionIndex(k);
  m_blockOwner = animation;
  if (owner != nullptr) owner->ResetCursors();
}

}  // namespace VYN::M3D
