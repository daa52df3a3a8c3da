#pragma once
// What the three value animations share (TEXTURE_ANIM_DATA, NUMERIC_ANIM_DATA,
// COLOR_ANIM_DATA): their targets, the play state (interpolation mode, loop,
// registered, playing, reversed, time in milliseconds), the play step the
// behaviour manager runs each frame, the script methods, and their place in
// the manager's list of their kind.
//
// A play step moves the time by the frame's delta (backwards when reversed),
// evaluates the curve at the new time, hands the value to every target, and
// at the end (max(end time, 0)) wraps to the other end, stopping unless the
// animation loops; the overshoot is dropped.
//
// An object restored from a stored image resolves its targets, joins the
// manager when it is its handle's main instance and plays forwards. When the
// main instance releases its references, a further copy of it takes its
// place in the manager. Main thread only.

#include <cstdint>
#include <vector>

#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {
namespace KCORE {
class IO_STREAM;
class IMAGE_LAYOUT;
}  // namespace KCORE
namespace M3D {

class VALUE_ANIM_DATA : public KCOM::COMMUNICATOR, public FRAME_ANIMATION {
 public:
  enum KIND : int32_t { TEXTURE, NUMERIC, COLOUR };
  // What a script method does; each kind numbers them its own way.
  enum ACTION : int32_t { PLAY, STOP, PLAY_BACKWARDS, APPLY_START, APPLY_END, SET_LOOP, PAUSE, RESUME, IS_PLAYING };

  ~VALUE_ANIM_DATA() override;

  // ---- play ----
  void Update(float dt);
  void Advance(float milliseconds) override { Update(milliseconds); }
  // Only when not playing: one step of the offset from time 0, then paused.
  void ApplyAt(float offset);
  void Play();
  void Stop();
  void PlayBackwards();
  void Pause() { m_playing = false; }
  void Resume() { m_playing = true; }
  void SetLoop(bool loop) { m_loop = loop; }
  virtual float GetEndTime() const = 0;

  int32_t GetMode() const { return m_mode; }
  void SetMode(int32_t mode) { m_mode = mode; }
  bool IsLooping() const { return m_loop; }
  bool IsRegistered() const { return m_registered; }
  bool IsPlaying() const { return m_playing; }
  bool IsReversed() const { return m_reversed; }
  float GetTime() const { return m_time; }
  void SetTime(float time) { m_time = time; }

  const std::vector<COM_INSTANCE>& GetTargets() const { return m_targets; }
  int32_t GetTargetCount() const { return m_targetCount; }

  // ---- script ----
  void CallAction(ACTION action, const void* arguments, void* result);

  // ---- loading ----
  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;
  // Joins the manager's list of its kind (once) and marks it registered.
  void Register();
  // Leaves the list; unregistered.
  void Unregister();

  static constexpr uint32_t PLAY_STATE_SIZE = 12;

 protected:
  VALUE_ANIM_DATA(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle, KIND kind, bool loop);

  // The value at the current time handed to every target.
  virtual void ApplyCurrent() = 0;
  // The curves' search starts, taken over by a copy that replaces this one.
  virtual void CopySearchStartsTo(VALUE_ANIM_DATA& other) const = 0;

  // The common tail of every chunk: interpolation mode, loop (true only
  // when 1), and playing when asked. False when the bytes are missing.
  static bool ReadPlayTail(KCORE::IO_STREAM& stream, bool withPlaying, int32_t& mode, bool& loop, bool& playing);
  void SetPlayTail(int32_t mode, bool loop, bool playing);
  // A log line for a chunk refused whole.
  void LogRefused(const char* tag, int32_t version) const;

  // Image fields of a derived class's layout (this class's part lies at
  // the start of every derived object): the target vector and its count,
  // and the play state (mode, four bools, time: 12 bytes).
  static void AddTargetFields(KCORE::IMAGE_LAYOUT& layout, uint32_t vectorOffset, uint32_t countOffset);
  static void AddPlayStateFields(KCORE::IMAGE_LAYOUT& layout, uint32_t offset);

  std::vector<COM_INSTANCE> m_targets;
  int32_t m_targetCount = 0;

 private:
  KIND m_kind;
  int32_t m_mode = 0;
  bool m_loop;
  bool m_registered = false;
  bool m_playing = true;
  bool m_reversed = false;
  float m_time = 0.0f;
};

// A numeric or colour animation: each target comes with the name of the
// animated attribute and its index in the target's class. A value reaches
// a target only through an attribute whose index, name and type agree with
// what was stored (else the target is skipped, logged once).
class ATTRIBUTE_ANIM_DATA : public VALUE_ANIM_DATA {
 public:
  // One attribute name per target (a record, so that image vectors can hold
  // it).
  struct ATTRIBUTE_NAME {
    VYN_STRING text;
  };

  // Appends the target and the name, and the index the target's class gives
  // for the name (-1 when none; the target is loaded for this).
  void AddTarget(const COM_INSTANCE& target, const VYN_STRING& attribute);
  const std::vector<ATTRIBUTE_NAME>& GetAttributeNames() const { return m_names; }
  const std::vector<int32_t>& GetAttributeIndices() const { return m_indices; }

 protected:
  ATTRIBUTE_ANIM_DATA(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle, KIND kind);

  struct TARGET_LIST {
    std::vector<COM_INSTANCE> targets;
    std::vector<ATTRIBUTE_NAME> names;
    std::vector<int32_t> indices;
  };
  // The target list of a chunk: count, then (reference, name, index) each;
  // false when cut short or when the count cannot fit the bytes left.
  static bool ReadTargetList(KCORE::IO_STREAM& stream, TARGET_LIST& list);
  void SetTargetList(TARGET_LIST&& list);
  // Hands the value to every target's attribute of the given type; only
  // loaded targets when onlyLoaded.
  void ApplyToAttributes(void* value, KCOM::CLASS_DESCRIPTOR* type, bool onlyLoaded);

  // The name and index vectors (12 bytes each, at offset and offset + 12).
  static void AddAttributeFields(KCORE::IMAGE_LAYOUT& layout, uint32_t offset);

  std::vector<ATTRIBUTE_NAME> m_names;
  std::vector<int32_t> m_indices;

 private:
  bool m_mismatchLogged = false;
};

}  // namespace M3D
}  // namespace VYN
