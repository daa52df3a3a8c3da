#pragma once
// SINT::ANIM_ACTION_UNROLLER (class id 4106, a communicator): turns the
// progress of an anim action's gesture (0 to 100 percent) into poses. It
// holds the entity animations (SINT::ENTITY_ANIM, at most one per entity),
// the camera path (SINT::ANIM_ACTION_SHOT entries in order) with the
// viewport whose camera it drives, and the sound, script and effect tops.
// Each frame its action hands it the gesture's progress (the target) and
// the frame time:
//   Advance: without entity animations progress and camera progress take
//     the target at once. Otherwise the target joins a 200 ms average; the
//     progress moves towards the average by at most speed x rate, where
//     rate = (3000 / M) x dt / 1000 and M is the mean frame count of the
//     animations (their frame ranges, or their whole length); the camera
//     progress moves towards it by the current shot's forward or backward
//     rate x rate. Both stay within [0, 100].
//   Update: Advance; every entity still playing its animation gets the
//     animation time of the progress (over its frame range); the viewport's
//     camera is placed on the shot holding the camera progress; the sound,
//     script and effect tops between the previous and the new progress
//     fire; the progress values become the previous ones.
//   Begin starts every entity on its animation (placed at its address when
//   it has one); Stop pauses those still playing and stops the effects;
//   Clear stops and empties every list.
//
// Refused with a failure report (the unroller unchanged): a second entity
// animation for one entity, a shot that is not a SINT::SHOT, a length,
// speed or smoothing window that is 0 or less or no number. Without a
// viewport the camera is not driven and its progress counts as arrived
// (it follows the progress), so an action with shots but no viewport can
// complete. An entity animation whose end frame lies before its start frame
// counts as 0 frames in the mean.
//
// Chunks: "ANMUNRL" versions 1 to 7, "ANMNRLFX" version 1 (the effect tops),
// "ANMNRLFE" version 1 (a flag asking for a re-export, reported). Counts are
// checked against the bytes left and embedded objects against the family of
// their field before they are made; a chunk that stops early keeps what it
// read before the fault (warned). A stored window or speed that is not a
// number or not above 0 is refused with a report and the current one kept.
//
// Stored image (32-bit layout): the communicator (20 bytes), progress 20,
// speed 24, previous progress 28, entity animations 32 (vector, 12 bytes),
// camera progress 44, previous camera progress 48, shots 52 (vector),
// viewport 64, current shot 68, smoothing window 72 (16 bytes: its sample
// list 72, which is not stored and starts empty, sample count 80, window
// 84), sounds 88, script tops 100, script effects 112 (vectors); 124 bytes.
// Main thread only.

#include <cstdint>
#include <vector>

#include "GameLayer/Sources/Shot/TimeWindowAverage.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN {
class VYN_STRING;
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
class ANIM_ACTION_SCRIPT_FX;
class ANIM_ACTION_SCRIPT_TOP;
class ANIM_ACTION_SHOT;
class ANIM_ACTION_SOUND;
class ENTITY_ANIM;
class SCRIPT_ENTITY_ABC;
class SHOT;

class ANIM_ACTION_UNROLLER : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4106;
  static constexpr float DEFAULT_SPEED = 1.0f;
  static constexpr float DEFAULT_WINDOW = 200.0f;
  // The blend with which Begin starts the entities' animations.
  static constexpr int32_t BEGIN_BLEND = 15;
  // Rates of the single shot of the older chunk versions.
  static constexpr float OLD_SHOT_LENGTH = 100.0f;
  static constexpr float OLD_FORWARD_RATE = 1.0f;
  static constexpr float OLD_BACKWARD_RATE = 0.4f;

  static constexpr uint32_t PROGRESS_OFFSET = 20;
  static constexpr uint32_t SPEED_OFFSET = 24;
  static constexpr uint32_t PREVIOUS_PROGRESS_OFFSET = 28;
  static constexpr uint32_t ENTITY_ANIMS_OFFSET = 32;
  static constexpr uint32_t CAMERA_PROGRESS_OFFSET = 44;
  static constexpr uint32_t PREVIOUS_CAMERA_PROGRESS_OFFSET = 48;
  static constexpr uint32_t SHOTS_OFFSET = 52;
  static constexpr uint32_t VIEWPORT_OFFSET = 64;
  static constexpr uint32_t CURRENT_SHOT_OFFSET = 68;
  static constexpr uint32_t WINDOW_COUNT_OFFSET = 80;
  static constexpr uint32_t WINDOW_OFFSET = 84;
  static constexpr uint32_t SOUNDS_OFFSET = 88;
  static constexpr uint32_t SCRIPT_TOPS_OFFSET = 100;
  static constexpr uint32_t SCRIPT_EFFECTS_OFFSET = 112;
  static constexpr uint32_t IMAGE_SIZE = 124;

  ANIM_ACTION_UNROLLER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~ANIM_ACTION_UNROLLER() override;

  // The class descriptor (through which an anim action creates its
  // unroller).
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static ANIM_ACTION_UNROLLER* From(const COM_INSTANCE& reference);
  // A new dynamic unroller; null reference when the class is not
  // initialised.
  static COM_INSTANCE Create();

  // The address placement mode of every unroller (0 at start): with 1 an
  // entity moves to its address with SCRIPT_ENTITY_ABC::MoveToAddress; with
  // any other value its node's re-parent flag is cleared for the move.
  static void SetAddressPlacementMode(int32_t mode);
  static int32_t GetAddressPlacementMode();

  // ---- communicator ----
  // The five lists' references; the smoothing window starts empty.
  void InstanciateReferences(int32_t value) override;
  // Every reference, the viewport and the current shot become null; the
  // window's samples go.
  void ReleaseReferences() override;

  // ---- running ----
  void Begin();
  void Update(float target, float dtMs);
  void Advance(float target, float dtMs);
  void Stop();
  void Clear();

  // ---- content ----
  // Every entity animation has an animation playing an engine ANIM_PC and
  // an entity; true for none.
  bool AreAnimationsValid() const;
  // The new index; -1 (reported) for a second one of the same entity or a
  // reference that is not an entity animation.
  int32_t AddEntityAnim(const COM_INSTANCE& entityAnim);
  int32_t FindEntityAnim(const COM_INSTANCE& entity) const;
  // Ignored out of range.
  void SetEntityAnimEntity(const COM_INSTANCE& entity, int32_t index);
  // False (reported, nothing added) unless shot is a SINT::SHOT and length
  // is above 0; rates of 0 or less keep the entry's defaults.
  bool AddShot(const COM_INSTANCE& shot, float length, float forwardRate, float backwardRate);
  void AddSound(const COM_INSTANCE& sound, float position, int32_t mode);
  void AddMappedSound(const COM_INSTANCE& sound, float position, int32_t mode, const COM_INSTANCE& entity,
                      float value);
  void AddScriptTop(const VYN_STRING& text, float position, const COM_INSTANCE& owner);
  // False (nothing added, nothing reported) unless the effect is set, its
  // duration is above 0 and 0 <= position <= 100.
  bool AddScriptFx(const COM_INSTANCE& effect, float position, int32_t mode);
  // Null or a SINT::SCRIPT_VIEWPORT; anything else is ignored.
  void SetViewport(const COM_INSTANCE& viewport);
  const COM_INSTANCE& GetViewport() const { return m_viewport; }
  // False (reported) for 0 or less or no number.
  bool SetSpeed(float speed);
  float GetSpeed() const { return m_speed; }
  bool SetSmoothingWindow(float ms);
  float GetSmoothingWindow() const { return m_smoothing.GetWindow(); }
  const TIME_WINDOW_AVERAGE& GetSmoothing() const { return m_smoothing; }
  // SetOwner of every script top.
  void SetOwner(const COM_INSTANCE& action);
  // The entity animations' children, the sounds' and the effects'.
  void CollectChildren(KCOM::COMMUNICATOR_CONTAINER& container) const;
  // PreloadSound / ReleaseSound of every sound by ascending position (equal
  // positions in list order).
  void PreloadSounds();
  void ReleaseSounds();
  // The copy assignment: window (samples, count, length), entity
  // animations, progress values, speed, viewport and the other lists; the
  // current shot is not copied. The lists share their entries, but for the
  // script tops: the copy gets tops of its own (text, position, owner), so
  // that SetOwner on the copy does not re-point the original's.
  void CopyFrom(const ANIM_ACTION_UNROLLER& other);

  // ---- state ----
  float GetProgress() const { return m_progress; }
  float GetPreviousProgress() const { return m_previousProgress; }
  float GetCameraProgress() const { return m_cameraProgress; }
  float GetPreviousCameraProgress() const { return m_previousCameraProgress; }
  // The mean frame count M of Advance (0 without entity animations).
  int32_t GetMeanFrameCount() const;
  // The largest progress step of a frame at speed 1: (3000 / M) x dt /
  // 1000 (infinite for M = 0).
  float GetRate(float dtMs) const;

  // ---- lists ----
  int32_t GetEntityAnimCount() const { return static_cast<int32_t>(m_entityAnims.size()); }
  // Null out of range.
  ENTITY_ANIM* GetEntityAnim(int32_t index) const;
  const COM_INSTANCE& GetEntityAnimReference(int32_t index) const;
  SCRIPT_ENTITY_ABC* GetEntityAnimEntity(int32_t index) const;
  ANIM* GetEntityAnimAnimation(int32_t index) const;
  // The first two flag bytes of the entity animation's script animation
  // (false without one).
  bool GetEntityAnimFlagA(int32_t index) const;
  bool GetEntityAnimFlagB(int32_t index) const;
  int32_t GetShotCount() const { return static_cast<int32_t>(m_shots.size()); }
  ANIM_ACTION_SHOT* GetShotEntry(int32_t index) const;
  // The SINT::SHOT of the entry at index; null out of range or without one.
  SHOT* GetShot(int32_t index) const;
  ANIM_ACTION_SHOT* GetCurrentShot() const;
  int32_t GetSoundCount() const { return static_cast<int32_t>(m_sounds.size()); }
  ANIM_ACTION_SOUND* GetSound(int32_t index) const;
  int32_t GetScriptTopCount() const { return static_cast<int32_t>(m_scriptTops.size()); }
  ANIM_ACTION_SCRIPT_TOP* GetScriptTop(int32_t index) const;
  int32_t GetScriptFxCount() const { return static_cast<int32_t>(m_scriptEffects.size()); }
  ANIM_ACTION_SCRIPT_FX* GetScriptFx(int32_t index) const;

  // ---- chunks ----
  // "ANMUNRL" versions 1 to 7.
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);
  // "ANMNRLFX" version 1.
  void ReadEffectsChunk(KCORE::IO_STREAM& stream, int32_t version);
  // "ANMNRLFE" version 1.
  void ReadReexportChunk(KCORE::IO_STREAM& stream, int32_t version);

  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  void UpdateAnimationTimes();
  void UpdateCamera();
  void FireTops();
  // Reads n embedded objects of the class into list; false when the chunk
  // stops early (warned).
  bool ReadEmbeddedList(KCORE::IO_STREAM& stream, const char* tag, int32_t version, int32_t classId,
                        std::vector<COM_INSTANCE>& list);

  float m_progress = 0.0f;
  float m_speed = DEFAULT_SPEED;
  float m_previousProgress = 0.0f;
  std::vector<COM_INSTANCE> m_entityAnims;
  float m_cameraProgress = 0.0f;
  float m_previousCameraProgress = 0.0f;
  std::vector<COM_INSTANCE> m_shots;
  COM_INSTANCE m_viewport;
  COM_INSTANCE m_currentShot;
  TIME_WINDOW_AVERAGE m_smoothing;
  std::vector<COM_INSTANCE> m_sounds;
  std::vector<COM_INSTANCE> m_scriptTops;
  std::vector<COM_INSTANCE> m_scriptEffects;
  // Changes whenever the lists are emptied or replaced, so that a firing
  // pass whose calls did so stops.
  uint32_t m_generation = 0;
};

}  // namespace SINT
}  // namespace VYN
