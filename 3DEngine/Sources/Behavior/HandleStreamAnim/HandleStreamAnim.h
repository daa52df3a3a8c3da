#pragma once
// M3D::HANDLE_STREAM_ANIM: the stream handle of one player of a streamed
// skeletal animation. Update maps a frame time to its partition (frames /
// 30 seconds; negative times to partition 0) and keeps that partition's
// block current, so that a whole pose comes from one block; on every change
// of block it has its owner clear the track cursors.
//
// A time-driven handle loads the partition when it is absent (and requests
// the following ones); a slaved handle, whose time its master sets, only
// takes a block that is already resident and otherwise keeps the block it
// has. Either way the handle holds one reference to its current block and
// gives it back when it moves on, changes animation or goes, so a block it
// evaluates can never be deleted under it. Main thread only.

#include <cstdint>

#include "3DEngine/Sources/Behavior/Datas/StreamedAnimation/StreamAnimation.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Streaming/StreamHandle.h"

namespace VYN {

namespace M3D {

class STREAM_ANIM_WRAPPER;

class HANDLE_STREAM_ANIM : public KCORE::STREAM_HANDLE {
 public:
  HANDLE_STREAM_ANIM() = default;
  // Gives back the current block, then the reference.
  ~HANDLE_STREAM_ANIM() override;

  void Play() override {}
  void Stop() override {}
  void Pause() override {}
  void Resume() override {}
  bool IsPlaying() override { return false; }

  // A new animation: the block of the old one is given back first.
  void SetAnimation(const COM_INSTANCE& animation);
  const COM_INSTANCE& GetAnimation() const { return m_animation; }
  // Moves the handle to the block of frame time f (owner may be null).
  void Update(float frame, STREAM_ANIM_WRAPPER* owner);
  // Track i of the current block, null without a block or outside it. In
  // line, with the check of the block found last: asked for every track of
  // every frame.
  const STREAM_TRACK* GetTrack(int32_t i) const {
    const ANIM_BLOCK* block = GetAnimBlock();
    return block != nullptr ? block->GetTrack(i) : nullptr;
  }
  ANIM_BLOCK* GetAnimBlock() const {
    KCORE::STREAM_BLOCK* block = GetBlock();
    if (block == nullptr) return nullptr;
    // The streamable may have dropped every block (an unload): only a block
    // it still holds for that partition is used. The owner is a streamed
    // animation (Update made sure), so the loaded object has to be that one;
    // a resident block found once stays found while no block list changes.
    const COM_HANDLE* handle = m_animation.GetHandle();
    if (handle == nullptr || !handle->IsLoaded() || m_blockOwner == nullptr ||
        handle->GetInstance() != static_cast<KCOM::COMMUNICATOR*>(m_blockOwner))
      return nullptr;
    if (block == m_foundBlock && GetPartitionIndex() == m_foundPartition &&
        KCOM::STREAMABLE::GetBlockListGeneration() == m_foundGeneration)
      return static_cast<ANIM_BLOCK*>(block);
    return FindAnimBlock();
  }

 private:
  // GetAnimBlock's search when the block is not the one found last: the
  // block, found again among the streamable's, or null.
  ANIM_BLOCK* FindAnimBlock() const;
  void ReleaseBlock();

  COM_INSTANCE m_animation;
  // The animation the held block belongs to (it is given back there).
  STREAM_ANIMATION* m_blockOwner = nullptr;
  // The block last found resident under its partition, and the streamables'
  // block-list generation of that search.
  mutable const KCORE::STREAM_BLOCK* m_foundBlock = nullptr;
  mutable int32_t m_foundPartition = -1;
  mutable uint32_t m_foundGeneration = 0;
};

}  // namespace M3D
}  // namespace VYN
