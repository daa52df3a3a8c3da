#pragma once
// SINT::ANIM_MIX (class id 4146): an animation handle that plays on part of
// a skeleton, a range of bones from a first to a last bone index. It is an
// ANIM in every other way (methods, "ANIM_CHK", start); a new one has play
// flags A and B off. The character writes the two bone indices from its
// skeleton's special-bone slots before it applies the mix to the player.
//
// Stored image (32-bit layout): the ANIM (112 bytes), first bone 112, last
// bone 116; 128 bytes. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/Motion/Anim.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
}

namespace SINT {

class ANIM_MIX : public ANIM {
 public:
  static constexpr int32_t CLASS_ID = 4146;
  static constexpr uint32_t FIRST_BONE_OFFSET = 112;
  static constexpr uint32_t LAST_BONE_OFFSET = 116;
  static constexpr uint32_t IMAGE_SIZE = 128;

  ANIM_MIX(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~ANIM_MIX() override;

  int32_t GetFirstBone() const { return m_firstBone; }
  int32_t GetLastBone() const { return m_lastBone; }
  void SetBoneLimits(int32_t first, int32_t last) {
    m_firstBone = first;
    m_lastBone = last;
  }
  // With a player: its bone range becomes the mix's and is resolved against
  // the node's skeleton (both negative: the whole skeleton; a negative last
  // bone: up to the last one). Nothing without a player.
  void ApplyToPlayer(const COM_INSTANCE& node);

  // The mix of a reference, null for another class.
  static ANIM_MIX* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  int32_t m_firstBone = -1;
  int32_t m_lastBone = -1;
};

}  // namespace SINT
}  // namespace VYN
