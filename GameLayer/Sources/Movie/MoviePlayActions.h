#pragma once
// The movie play actions: what a movie event does to its entity, one class
// per kind of target (ACTION_ABC, ActionAbc.h, gives the operations and the
// order the movie calls them in).
//
//   PLAY_ANIM_ACTION (4026)         an animation on a script entity
//   PLAY_DIALOG_ACTION (4027)       a dialogue line spoken by a character
//   PLAY_SHOT_ACTION (4028)         a camera shot flown on the movie's camera
//   CHANGE_SKIN_ACTION (4030)       a character's skin for the movie's length
//   PLAY_BLEND_SHAPE_ACTION (4178)  a blend-shape animation on a script entity
//
// The animation, its address and the dialogue line are owned: the chunk
// embeds each as an int32 byte count n and n bytes of the object's chunks
// in the stored form, read into a new dynamic object (in the database of
// the action's handle, the address in none). A count that is negative or
// passes the chunk, or a chunk cut short, refuses the chunk whole (warned,
// nothing changed). An embedded animation whose class is no communicator
// class or no ANIM_ABC is passed over (warned) and the animation stays as
// it was; the rest of the chunk is read.
//
// An action without the object it plays (animation, line, skin, shot,
// blend-shape animation) does nothing: it lasts 0 ms (the blend-shape
// action -1), is ready and is finished, so that a movie holding one still
// ends. A target of the wrong kind is left alone the same way. References
// a stored image brings that name another class are dropped (warned) when
// they are bound.
//
// Stored images (32-bit layout): ACTION_ABC's 24 bytes, then the fields in
// declared order at the offsets below. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/Movie/ActionAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN {
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
namespace SINT {

class ADDRESS;
class ANIM_ABC;
class SCRIPT_DIALOG;
class SCRIPT_ENTITY_ABC;
class SHOT;

// Kind 0. "MPAA_CHK" 1: int32 animation class id, the animation embedded;
// 2: the same, then a bool and, when true, the address embedded. Script
// methods 16 SetAnim (reference), 17 GetAnim. Image: animation 24, address
// 28; 32 bytes.
class PLAY_ANIM_ACTION final : public ACTION_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4026;
  static constexpr uint32_t ANIMATION_OFFSET = 24;
  static constexpr uint32_t ADDRESS_OFFSET = 28;
  static constexpr uint32_t IMAGE_SIZE = 32;
  // Frames of the blend into the animation.
  static constexpr int32_t BLEND_LENGTH = 15;

  enum METHOD : int32_t {
    METHOD_SET_ANIM = 16,
    METHOD_GET_ANIM,
  };

  PLAY_ANIM_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~PLAY_ANIM_ACTION() override;

  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;

  // On a script entity: its animations stopped, placed at the address, the
  // animation played from offsetMs x 30 / 1000 frames past its start frame
  // (the animation's own start frame is left as it was), the node updated
  // once by the clock's frame step.
  void Start(MOVIE_PLAYABLE_ABC* entity, const COM_INSTANCE& camera, const COM_INSTANCE& viewport, float offsetMs,
             const COM_INSTANCE& dialogueContext) override;
  void Stop(MOVIE_PLAYABLE_ABC* entity) override;
  void Pause(MOVIE_PLAYABLE_ABC* entity) override;
  void Resume(MOVIE_PLAYABLE_ABC* entity) override;
  void Revert(MOVIE_PLAYABLE_ABC* entity) override {}
  // The animation's play time (absolute); an animation that holds its last
  // frame is warned about.
  float GetDuration(MOVIE_PLAYABLE_ABC* entity) override;
  bool Prepare(int32_t readPriority, const VYN_STRING& textLanguage, const VYN_STRING& voiceLanguage,
               const COM_INSTANCE& dialogueContext, int32_t flag) override;
  void OnMovieUnload() override;
  bool IsReady(const VYN_STRING& textLanguage, const VYN_STRING& voiceLanguage,
               const COM_INSTANCE& dialogueContext) override;
  // The animation has finished, or the entity's node hangs under no scene
  // graph (its animations are then stopped).
  bool IsFinished(MOVIE_PLAYABLE_ABC* entity) override;
  void AddDependencies(KCOM::COMMUNICATOR_CONTAINER* container) override;

  // Null and other classes than ANIM_ABC's leave none.
  void SetAnim(const COM_INSTANCE& animation);
  const COM_INSTANCE& GetAnimReference() const { return m_animation; }
  ANIM_ABC* GetAnim() const;
  void SetAddress(const COM_INSTANCE& address);
  const COM_INSTANCE& GetAddressReference() const { return m_address; }

  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV2(KCORE::IO_STREAM* stream, void* instance);

  void CallMethod(int32_t number, const void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  static PLAY_ANIM_ACTION* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

  COM_INSTANCE m_animation;
  COM_INSTANCE m_address;
};

// Kind 4. "MCSA_CHK" 1: the skin as class id and object id (a reference
// when both are 0 or more; a class that is no skin is refused, warned).
// Script methods 16 SetSkin, 17 GetSkin. Image: skin 24, previous skin 28,
// applied 32; 36 bytes.
class CHANGE_SKIN_ACTION final : public ACTION_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4030;
  static constexpr int32_t SKIN_CLASS_ID = 2012;
  static constexpr uint32_t SKIN_OFFSET = 24;
  static constexpr uint32_t PREVIOUS_SKIN_OFFSET = 28;
  static constexpr uint32_t APPLIED_OFFSET = 32;
  static constexpr uint32_t IMAGE_SIZE = 36;

  enum METHOD : int32_t {
    METHOD_SET_SKIN = 16,
    METHOD_GET_SKIN,
  };

  CHANGE_SKIN_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~CHANGE_SKIN_ACTION() override;

  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;

  // On a character: its skin remembered, this skin applied.
  void Start(MOVIE_PLAYABLE_ABC* entity, const COM_INSTANCE& camera, const COM_INSTANCE& viewport, float offsetMs,
             const COM_INSTANCE& dialogueContext) override;
  void Stop(MOVIE_PLAYABLE_ABC* entity) override {}
  void Pause(MOVIE_PLAYABLE_ABC* entity) override {}
  void Resume(MOVIE_PLAYABLE_ABC* entity) override {}
  // On a character, with a skin remembered: that skin applied again.
  void Revert(MOVIE_PLAYABLE_ABC* entity) override;
  float GetDuration(MOVIE_PLAYABLE_ABC* entity) override { return 0.0f; }
  // Loads the skin at the read priority.
  bool Prepare(int32_t readPriority, const VYN_STRING& textLanguage, const VYN_STRING& voiceLanguage,
               const COM_INSTANCE& dialogueContext, int32_t flag) override;
  bool IsReady(const VYN_STRING& textLanguage, const VYN_STRING& voiceLanguage,
               const COM_INSTANCE& dialogueContext) override;
  // The skin is applied (true at once without a skin or a character).
  bool IsFinished(MOVIE_PLAYABLE_ABC* entity) override;
  void AddDependencies(KCOM::COMMUNICATOR_CONTAINER* container) override;

  void SetSkin(const COM_INSTANCE& skin) { m_skin = skin; }
  const COM_INSTANCE& GetSkin() const { return m_skin; }
  const COM_INSTANCE& GetPreviousSkin() const { return m_previousSkin; }
  bool IsApplied() const { return m_applied != 0; }

  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);

  void CallMethod(int32_t number, const void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  static CHANGE_SKIN_ACTION* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  COM_INSTANCE m_skin;
  COM_INSTANCE m_previousSkin;
  uint8_t m_applied = 0;
};

// Kind 1. "MPDA_CHK" 1: the line embedded; 2: the three option bytes, then
// the line; 3: the option bytes, the voice level (int32), then the line.
// Script methods 16 SetDialog, 17 GetDialog. Image: line 24, options 28 to
// 30, voice level 32; 36 bytes.
class PLAY_DIALOG_ACTION final : public ACTION_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4027;
  static constexpr uint32_t LINE_OFFSET = 24;
  static constexpr uint32_t OPTION_1_OFFSET = 28;
  static constexpr uint32_t OPTION_2_OFFSET = 29;
  static constexpr uint32_t OPTION_3_OFFSET = 30;
  static constexpr uint32_t VOICE_LEVEL_OFFSET = 32;
  static constexpr uint32_t IMAGE_SIZE = 36;
  static constexpr int32_t MAX_VOICE_LEVEL = 127;

  enum METHOD : int32_t {
    METHOD_SET_DIALOG = 16,
    METHOD_GET_DIALOG,
  };

  PLAY_DIALOG_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~PLAY_DIALOG_ACTION() override;

  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;

  // Only at offset 0 (an event joined late stays silent), on a character:
  // its dialogue stopped, the line becomes its dialogue and is played in
  // the viewport's engine viewport with the text and voice languages, the
  // dialogue context as its texts, the options and the voice level.
  void Start(MOVIE_PLAYABLE_ABC* entity, const COM_INSTANCE& camera, const COM_INSTANCE& viewport, float offsetMs,
             const COM_INSTANCE& dialogueContext) override;
  // When the character still speaks this line: stopped, its dialogue
  // emptied.
  void Stop(MOVIE_PLAYABLE_ABC* entity) override;
  void Pause(MOVIE_PLAYABLE_ABC* entity) override;
  void Resume(MOVIE_PLAYABLE_ABC* entity) override;
  void Revert(MOVIE_PLAYABLE_ABC* entity) override {}
  // The line's subtitle duration.
  float GetDuration(MOVIE_PLAYABLE_ABC* entity) override;
  bool Prepare(int32_t readPriority, const VYN_STRING& textLanguage, const VYN_STRING& voiceLanguage,
               const COM_INSTANCE& dialogueContext, int32_t flag) override;
  void ReleasePrepared(const VYN_STRING& textLanguage, const VYN_STRING& voiceLanguage,
                       const COM_INSTANCE& dialogueContext) override;
  bool IsReady(const VYN_STRING& textLanguage, const VYN_STRING& voiceLanguage,
               const COM_INSTANCE& dialogueContext) override;
  // Neither the voice plays nor the subtitle shows.
  bool IsFinished(MOVIE_PLAYABLE_ABC* entity) override;

  // Null and other classes than SCRIPT_DIALOG leave none.
  void SetDialog(const COM_INSTANCE& line);
  const COM_INSTANCE& GetDialogReference() const { return m_line; }
  SCRIPT_DIALOG* GetDialog() const;
  void SetOptions(bool option1, bool option2, bool option3);
  uint8_t GetOption(int32_t index) const;
  void SetVoiceLevel(int32_t level) { m_voiceLevel = level; }
  int32_t GetVoiceLevel() const { return m_voiceLevel; }

  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV2(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV3(KCORE::IO_STREAM* stream, void* instance);

  void CallMethod(int32_t number, const void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  static PLAY_DIALOG_ACTION* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

  COM_INSTANCE m_line;
  uint8_t m_option1 = 0;
  uint8_t m_option2 = 0;
  uint8_t m_option3 = 1;
  int32_t m_voiceLevel = MAX_VOICE_LEVEL;
};

// Kind 2; the entity is a SHOT. "MSHA_CHK" 1: setting byte (bool), setting
// 1, setting 2 (floats; kept, not used); 2: then the target as class id and
// object id (a reference only when both are non-zero); 3: then the target
// byte (bool). No script methods. Image: setting byte 24, settings 28 and
// 32, target 36, target byte 40; 44 bytes.
class PLAY_SHOT_ACTION final : public ACTION_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4028;
  static constexpr uint32_t SETTING_BYTE_OFFSET = 24;
  static constexpr uint32_t SETTING_1_OFFSET = 28;
  static constexpr uint32_t SETTING_2_OFFSET = 32;
  static constexpr uint32_t TARGET_OFFSET = 36;
  static constexpr uint32_t TARGET_BYTE_OFFSET = 40;
  static constexpr uint32_t IMAGE_SIZE = 44;

  PLAY_SHOT_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~PLAY_SHOT_ACTION() override;

  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;

  // A target-following shot takes the action's target and target byte (as
  // its snap-on-start byte); then the shot starts on the movie's camera in
  // its own mode at offsetMs.
  void Start(MOVIE_PLAYABLE_ABC* entity, const COM_INSTANCE& camera, const COM_INSTANCE& viewport, float offsetMs,
             const COM_INSTANCE& dialogueContext) override;
  void Stop(MOVIE_PLAYABLE_ABC* entity) override;
  void Pause(MOVIE_PLAYABLE_ABC* entity) override;
  void Resume(MOVIE_PLAYABLE_ABC* entity) override;
  void Revert(MOVIE_PLAYABLE_ABC* entity) override {}
  float GetDuration(MOVIE_PLAYABLE_ABC* entity) override;
  bool Prepare(int32_t readPriority, const VYN_STRING& textLanguage, const VYN_STRING& voiceLanguage,
               const COM_INSTANCE& dialogueContext, int32_t flag) override {
    return true;
  }
  bool IsReady(const VYN_STRING& textLanguage, const VYN_STRING& voiceLanguage,
               const COM_INSTANCE& dialogueContext) override {
    return true;
  }
  bool IsFinished(MOVIE_PLAYABLE_ABC* entity) override;

  bool GetSettingByte() const { return m_settingByte != 0; }
  float GetSetting1() const { return m_setting1; }
  float GetSetting2() const { return m_setting2; }
  void SetTarget(const COM_INSTANCE& target) { m_target = target; }
  const COM_INSTANCE& GetTarget() const { return m_target; }
  void SetTargetByte(bool on) { m_targetByte = on ? 1 : 0; }
  bool GetTargetByte() const { return m_targetByte != 0; }

  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV2(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV3(KCORE::IO_STREAM* stream, void* instance);

  static PLAY_SHOT_ACTION* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

  uint8_t m_settingByte = 1;
  float m_setting1 = 0.0f;
  float m_setting2 = 1.0f;
  COM_INSTANCE m_target;
  uint8_t m_targetByte = 1;
};

// Kind 0. "PBS_ACTN" 1: animation class id and object id (a reference only
// when both are above 0), blend in (bool), blend-in length (int32, frames);
// 2: then start frame, end frame, speed (floats) and play count (int32).
// The blend-shape key is not read and stays 0. No script methods. Image:
// animation 24, blend in 28, blend-in length 32, start 36, end 40, play
// count 44, speed 48, key 52; 56 bytes.
class PLAY_BLEND_SHAPE_ACTION final : public ACTION_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4178;
  // The two animation classes it plays.
  static constexpr int32_t BLEND_SHAPE_CLASS_ID = 2031;
  static constexpr int32_t STREAMED_BLEND_SHAPE_CLASS_ID = 2099;
  static constexpr uint32_t ANIMATION_OFFSET = 24;
  static constexpr uint32_t BLEND_IN_OFFSET = 28;
  static constexpr uint32_t BLEND_IN_LENGTH_OFFSET = 32;
  static constexpr uint32_t START_FRAME_OFFSET = 36;
  static constexpr uint32_t END_FRAME_OFFSET = 40;
  static constexpr uint32_t PLAY_COUNT_OFFSET = 44;
  static constexpr uint32_t SPEED_OFFSET = 48;
  static constexpr uint32_t KEY_OFFSET = 52;
  static constexpr uint32_t IMAGE_SIZE = 56;

  PLAY_BLEND_SHAPE_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~PLAY_BLEND_SHAPE_ACTION() override;

  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;

  // On a script entity, with an animation of one of the two classes: the
  // entity plays it with the action's settings.
  void Start(MOVIE_PLAYABLE_ABC* entity, const COM_INSTANCE& camera, const COM_INSTANCE& viewport, float offsetMs,
             const COM_INSTANCE& dialogueContext) override;
  void Stop(MOVIE_PLAYABLE_ABC* entity) override;
  void Pause(MOVIE_PLAYABLE_ABC* entity) override {}
  void Resume(MOVIE_PLAYABLE_ABC* entity) override {}
  void Revert(MOVIE_PLAYABLE_ABC* entity) override {}
  // Frame count x 1000 / frame rate; -1 without an animation of the two
  // classes; 0 for a rate that is not above 0 (warned).
  float GetDuration(MOVIE_PLAYABLE_ABC* entity) override;
  bool Prepare(int32_t readPriority, const VYN_STRING& textLanguage, const VYN_STRING& voiceLanguage,
               const COM_INSTANCE& dialogueContext, int32_t flag) override;
  bool IsReady(const VYN_STRING& textLanguage, const VYN_STRING& voiceLanguage,
               const COM_INSTANCE& dialogueContext) override;
  bool IsFinished(MOVIE_PLAYABLE_ABC* entity) override;
  void AddDependencies(KCOM::COMMUNICATOR_CONTAINER* container) override;

  void SetAnimation(const COM_INSTANCE& animation) { m_animation = animation; }
  const COM_INSTANCE& GetAnimation() const { return m_animation; }
  bool GetBlendIn() const { return m_blendIn != 0; }
  int32_t GetBlendInLength() const { return m_blendInLength; }
  float GetStartFrame() const { return m_startFrame; }
  float GetEndFrame() const { return m_endFrame; }
  int32_t GetPlayCount() const { return m_playCount; }
  float GetSpeed() const { return m_speed; }
  int32_t GetKey() const { return m_key; }
  void SetFrames(float start, float end) {
    m_startFrame = start;
    m_endFrame = end;
  }
  void SetBlendIn(bool on, int32_t length) {
    m_blendIn = on ? 1 : 0;
    m_blendInLength = length;
  }
  void SetPlayCount(int32_t count) { m_playCount = count; }
  void SetSpeed(float speed) { m_speed = speed; }

  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV2(KCORE::IO_STREAM* stream, void* instance);

  static PLAY_BLEND_SHAPE_ACTION* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);
  // The animation's class when it is one of the two, else 0.
  int32_t PlayableClass() const;

  COM_INSTANCE m_animation;
  uint8_t m_blendIn = 1;
  int32_t m_blendInLength = 10;
  float m_startFrame = 0.0f;
  float m_endFrame = 0.0f;
  int32_t m_playCount = 1;
  float m_speed = 1.0f;
  int32_t m_key = 0;
};

}  // namespace SINT
}  // namespace VYN
