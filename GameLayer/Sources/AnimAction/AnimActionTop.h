#pragma once
// The tops of an anim action: points on its progress scale (0 to 100
// percent) at which something fires while the unroller passes them.
//
// SINT::ANIM_ACTION_TOP (class id 4139, a communicator, abstract): the
// position (percent, -1 at construction). Chunk "AACT_TOP" version 1: float
// position.
//
// SINT::ANIM_ACTION_SOUND (class id 4131): plays a SCRIPT_SOUND, mapped onto
// an entity while it plays when a mapped entity is set and the mapping
// value is above 0. Chunk "AA_SND": v1 the sound embedded (int32 class id,
// 0 for none, then its chunks), int32 mode, float position; v2 the sound,
// int32 mode; v3 as v2, then the mapped entity as int32 class id and int32
// object id (a negative one: none) and float mapping value.
//
// SINT::ANIM_ACTION_SCRIPT_TOP (class id 4140): tells the owning action's
// script (its method 41 with the text and the direction, 1 forward, 0
// backward). The owner is never stored; the unroller sets it. Chunk
// "AASCPTTP" version 1: int32 length, then the characters.
//
// SINT::ANIM_ACTION_SCRIPT_FX (class id 4158): starts a SCRIPT_FX_ABC (mode 2
// at construction). Chunk "AASCPTFX" version 1: the effect embedded, int32
// mode.
//
// Firing (the unroller's passes, once per update from prev to cur): nothing
// while cur equals prev. Sounds and effects by mode: 0 when prev <= P <= cur,
// 1 when cur <= P <= prev, 2 either, any other mode never. A script top
// fires forward (1) when prev <= P <= cur, else backward (0) when cur <= P
// <= prev. Both bounds are inclusive. A top without its target does nothing.
//
// Every chunk is read whole before anything changes: one cut short, one
// with a length that is negative or passes its bytes, or one embedding an
// object of another family than the field's, leaves the top as it was
// (warned).
//
// Stored images (32-bit layout), after the communicator's 20 bytes and the
// position at 20: sound 24, mode 28, mapped entity 32, mapping value 36 (40
// bytes); script top: text 24 (12 bytes), owner 36 (40 bytes); script
// effect: effect 24, mode 28 (32 bytes). Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Tools/VynString.h"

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

class SCRIPT_FX_ABC;
class SCRIPT_SOUND;

class ANIM_ACTION_TOP : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4139;
  static constexpr float DEFAULT_POSITION = -1.0f;
  // The direction modes of sounds and effects.
  static constexpr int32_t MODE_FORWARD = 0;
  static constexpr int32_t MODE_BACKWARD = 1;
  static constexpr int32_t MODE_BOTH = 2;

  static constexpr uint32_t POSITION_OFFSET = 20;
  static constexpr uint32_t IMAGE_SIZE = 24;

  ANIM_ACTION_TOP(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~ANIM_ACTION_TOP() override;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

  void SetPosition(float position) { m_position = position; }
  float GetPosition() const { return m_position; }

  // prev <= position <= cur, with prev != cur.
  static bool PassedForward(float position, float previous, float current);
  // cur <= position <= prev, with prev != cur.
  static bool PassedBackward(float position, float previous, float current);
  // The rule of sounds and effects for a mode.
  static bool FiresInMode(int32_t mode, float position, float previous, float current);

  // "AACT_TOP" version 1.
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  float m_position = DEFAULT_POSITION;
};

class ANIM_ACTION_SOUND : public ANIM_ACTION_TOP {
 public:
  static constexpr int32_t CLASS_ID = 4131;
  static constexpr float DEFAULT_MAPPING_VALUE = 0.1f;

  static constexpr uint32_t SOUND_OFFSET = 24;
  static constexpr uint32_t MODE_OFFSET = 28;
  static constexpr uint32_t MAPPED_ENTITY_OFFSET = 32;
  static constexpr uint32_t MAPPING_VALUE_OFFSET = 36;
  static constexpr uint32_t IMAGE_SIZE = 40;

  ANIM_ACTION_SOUND(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~ANIM_ACTION_SOUND() override;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static ANIM_ACTION_SOUND* From(const COM_INSTANCE& reference);
  // A new dynamic sound top with these values; null reference when the
  // class is not initialised.
  static COM_INSTANCE Create(const COM_INSTANCE& sound, float position, int32_t mode);

  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;

  void SetSound(const COM_INSTANCE& sound) { m_sound = sound; }
  const COM_INSTANCE& GetSoundReference() const { return m_sound; }
  // The sound, loaded on demand; null without one or for another class.
  SCRIPT_SOUND* GetSound() const;
  void SetMode(int32_t mode) { m_mode = mode; }
  int32_t GetMode() const { return m_mode; }
  void SetMapping(const COM_INSTANCE& entity, float value) {
    m_mappedEntity = entity;
    m_mappingValue = value;
  }
  const COM_INSTANCE& GetMappedEntity() const { return m_mappedEntity; }
  float GetMappingValue() const { return m_mappingValue; }

  // Fires when the mode's rule holds; true when it fired.
  bool Pass(float previous, float current);
  // Plays the sound; then maps it onto the entity (mapping value above 0).
  void Fire();
  void StopSound();
  // Stops the sound and unloads its sound data.
  void UnloadSound();
  // Keeps the sound data in memory (Preload(1, 1, 0)); its keep time
  // becomes -1.
  void PreloadSound();
  void ReleaseSound();
  // The sound data, and the object its name finds in the sound data's
  // partition, become children (kind 1) of the container.
  void CollectChildren(KCOM::COMMUNICATOR_CONTAINER& container) const;
  void CopyFrom(const ANIM_ACTION_SOUND& other);

  // "AA_SND" versions 1 to 3.
  void ReadSoundChunk(KCORE::IO_STREAM& stream, int32_t version);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  COM_INSTANCE m_sound;
  int32_t m_mode = MODE_FORWARD;
  COM_INSTANCE m_mappedEntity;
  float m_mappingValue = DEFAULT_MAPPING_VALUE;
};

class ANIM_ACTION_SCRIPT_TOP : public ANIM_ACTION_TOP {
 public:
  static constexpr int32_t CLASS_ID = 4140;
  // The owner's script method a script top calls.
  static constexpr int32_t OWNER_METHOD = 41;
  static constexpr int32_t DIRECTION_FORWARD = 1;
  static constexpr int32_t DIRECTION_BACKWARD = 0;

  static constexpr uint32_t TEXT_OFFSET = 24;
  static constexpr uint32_t OWNER_OFFSET = 36;
  static constexpr uint32_t IMAGE_SIZE = 40;

  ANIM_ACTION_SCRIPT_TOP(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~ANIM_ACTION_SCRIPT_TOP() override;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static ANIM_ACTION_SCRIPT_TOP* From(const COM_INSTANCE& reference);
  static COM_INSTANCE Create(const VYN_STRING& text, float position, const COM_INSTANCE& owner);

  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;

  void SetText(const VYN_STRING& text) { m_text = text; }
  const VYN_STRING& GetText() const { return m_text; }
  // A null reference leaves the owner as it is.
  void SetOwner(const COM_INSTANCE& owner);
  const COM_INSTANCE& GetOwner() const { return m_owner; }

  // Fires forward or backward by the rule above; true when it fired.
  bool Pass(float previous, float current);
  // The owner's method 41 with (text, direction); nothing without an owner.
  void Fire(int32_t direction);
  void CopyFrom(const ANIM_ACTION_SCRIPT_TOP& other);

  // "AASCPTTP" version 1.
  void ReadScriptTopChunk(KCORE::IO_STREAM& stream, int32_t version);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  VYN_STRING m_text;
  COM_INSTANCE m_owner;
};

class ANIM_ACTION_SCRIPT_FX : public ANIM_ACTION_TOP {
 public:
  static constexpr int32_t CLASS_ID = 4158;

  static constexpr uint32_t EFFECT_OFFSET = 24;
  static constexpr uint32_t MODE_OFFSET = 28;
  static constexpr uint32_t IMAGE_SIZE = 32;

  ANIM_ACTION_SCRIPT_FX(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~ANIM_ACTION_SCRIPT_FX() override;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static ANIM_ACTION_SCRIPT_FX* From(const COM_INSTANCE& reference);
  static COM_INSTANCE Create(const COM_INSTANCE& effect, float position, int32_t mode);

  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;

  void SetEffect(const COM_INSTANCE& effect) { m_effect = effect; }
  const COM_INSTANCE& GetEffectReference() const { return m_effect; }
  SCRIPT_FX_ABC* GetEffect() const;
  void SetMode(int32_t mode) { m_mode = mode; }
  int32_t GetMode() const { return m_mode; }

  bool Pass(float previous, float current);
  // The effect's Start.
  void Fire();
  // The effect's Stop.
  void StopEffect();
  // The effect's own CollectChildren.
  void CollectChildren(KCOM::COMMUNICATOR_CONTAINER& container) const;
  void CopyFrom(const ANIM_ACTION_SCRIPT_FX& other);

  // "AASCPTFX" version 1.
  void ReadScriptFxChunk(KCORE::IO_STREAM& stream, int32_t version);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  COM_INSTANCE m_effect;
  int32_t m_mode = MODE_BOTH;
};

}  // namespace SINT
}  // namespace VYN
