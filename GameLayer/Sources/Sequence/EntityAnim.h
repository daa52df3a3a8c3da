#pragma once
// SINT::ENTITY_ANIM (class id 4117, a communicator): a script entity (a
// character or a script object) paired with the script animation it plays
// during an anim action, the frame range, what becomes of the entity when
// the action's input ends (end mode 0 nothing, 1 play the end animation, 2
// only release the entity from its motion request) and an optional address
// placing it. Anim actions keep them in their unroller; tracks keep one as
// their entity animation. Data with a few operations: no per-frame work, no
// script methods.
//
// Chunk "JP_ENT_AN" (little-endian, a bool one byte that counts when it is
// 1). A reference is int32 class id and int32 object id (versions 1 and 2
// follow them with two unused int32; class id 0 is no reference); an
// embedded object is an int32 class id (0: none) followed by the new
// object's own chunks.
//   1  animation data reference; the play settings of a new script
//      animation (ANIM::ReadSettings); byte embedded flag; the entity,
//      embedded when the flag is 1 (a script entity), else a reference;
//      both frames become -1
//   2  as 1, then float start frame, float end frame, embedded address
//   3  as 2 with two-int references
//   4  as 3, then int32 end mode; for end mode 1 a reference to the end
//      animation's data
//   5  as 4, then byte disconnect portals
// A chunk is read whole before anything is set: one cut short, or one that
// embeds an object of another family than the field's (checked on the
// class id before the object is made), stops with a warning and leaves the
// pair as it was.
//
// Stored image (32-bit layout): the communicator (20 bytes), animation 20,
// entity 24, end mode 28, end animation 32, start frame 36, end frame 40,
// address 44 (packed ids), disconnect portals 48; 52 bytes. Main thread
// only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KCOM {
class COMMUNICATOR_CONTAINER;
class COMMUNICATOR_DESCRIPTOR;
}  // namespace KCOM

namespace SINT {

class ANIM;
class SCRIPT_ENTITY_ABC;

class ENTITY_ANIM : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4117;
  static constexpr int32_t ADDRESS_CLASS_ID = 4072;
  static constexpr int32_t END_MODE_NONE = 0;
  static constexpr int32_t END_MODE_PLAY_END_ANIMATION = 1;
  static constexpr int32_t END_MODE_RELEASE = 2;
  // The blend of the end animation.
  static constexpr int32_t END_ANIMATION_BLEND = 10;

  static constexpr uint32_t ANIMATION_OFFSET = 20;
  static constexpr uint32_t ENTITY_OFFSET = 24;
  static constexpr uint32_t END_MODE_OFFSET = 28;
  static constexpr uint32_t END_ANIMATION_OFFSET = 32;
  static constexpr uint32_t START_FRAME_OFFSET = 36;
  static constexpr uint32_t END_FRAME_OFFSET = 40;
  static constexpr uint32_t ADDRESS_OFFSET = 44;
  static constexpr uint32_t DISCONNECT_PORTALS_OFFSET = 48;
  static constexpr uint32_t IMAGE_SIZE = 52;

  ENTITY_ANIM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~ENTITY_ANIM() override;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  // The pair a reference names (loaded on demand); null for a null
  // reference or another class.
  static ENTITY_ANIM* From(const COM_INSTANCE& reference);

  // ---- communicator ----
  // The packed ids an image left in the four references become references.
  void InstanciateReferences(int32_t value) override;
  // The four references become null.
  void ReleaseReferences() override;

  // ---- the pair ----
  const COM_INSTANCE& GetAnimationReference() const { return m_animation; }
  const COM_INSTANCE& GetEntityReference() const { return m_entity; }
  const COM_INSTANCE& GetEndAnimationReference() const { return m_endAnimation; }
  const COM_INSTANCE& GetAddress() const { return m_address; }
  // The script animation; null without one or for another class.
  ANIM* GetAnimation() const;
  ANIM* GetEndAnimation() const;
  // The entity, loaded on demand; null without one or for another class.
  SCRIPT_ENTITY_ABC* GetEntity() const;
  void SetAnimation(const COM_INSTANCE& animation) { m_animation = animation; }
  void SetEntity(const COM_INSTANCE& entity) { m_entity = entity; }
  void SetAddress(const COM_INSTANCE& address) { m_address = address; }
  int32_t GetEndMode() const { return m_endMode; }
  void SetEndMode(int32_t mode) { m_endMode = mode; }
  float GetStartFrame() const { return m_startFrame; }
  float GetEndFrame() const { return m_endFrame; }
  void SetRange(float start, float end) {
    m_startFrame = start;
    m_endFrame = end;
  }
  bool GetDisconnectPortals() const { return m_disconnectPortals != 0; }
  void SetDisconnectPortals(bool on) { m_disconnectPortals = on ? 1 : 0; }

  // A new dynamic script animation given that data, with its play flags A
  // to D set to 0, 1, 1, 1, becomes the end animation. True.
  bool SetEndAnimation(const COM_INSTANCE& animationData);
  // The end-reached flag of the entity's current animation node; false
  // without an entity or a node.
  bool IsCurrentAnimFinished() const;
  // End mode 1: the entity's motion-request flag is cleared and it plays
  // the end animation (blend 10); 2: the flag only; 0 (and any other):
  // nothing.
  void ApplyEndMode();
  // A character's blend shapes of key 0 are reset.
  void ResetCharacterBlendShapes();
  // Animation and entity set, the entity has a node, the animation is a
  // script animation and the entity a character or a script object; end
  // mode 0 to 2 and the range not inverted (only when both frames are 0 or
  // more does start >= end make it invalid).
  bool IsValid() const;
  // The animation's and the end animation's data objects, and the entity
  // when it comes from a databank, become owned children of the owner.
  void CollectChildren(KCOM::COMMUNICATOR_CONTAINER& owner) const;
  // Animation, entity, end mode, end animation and both frames.
  void CopyFrom(const ENTITY_ANIM& other);

  // ---- chunks ----
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:

  COM_INSTANCE m_animation;
  COM_INSTANCE m_entity;
  int32_t m_endMode = END_MODE_NONE;
  COM_INSTANCE m_endAnimation;
  float m_startFrame = -1.0f;
  float m_endFrame = -1.0f;
  COM_INSTANCE m_address;
  uint8_t m_disconnectPortals = 1;
};

}  // namespace SINT
}  // namespace VYN
