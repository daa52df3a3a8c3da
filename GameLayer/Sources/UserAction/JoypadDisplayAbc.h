#pragma once
// SINT::JOYPAD_DISPLAY_ABC (class id 4064, a communicator): the base of the
// on-screen prompts of an interactive sequence (button and stick pictures).
// Each key of a joypad track owns one; the owner shows it when the key
// becomes current, updates it every frame and hides it when the key is
// over. The display animates over its duration in milliseconds (also its
// key's length): every frame its elapsed time becomes a progress percent
// (clamped to 100) handed to the concrete class (OnUpdate).
//
// A duration of 0 or less makes the display inert: Show, Update and Hide do
// nothing at all (the extra displays are not touched) and Update answers
// false. The default is -1.
//
// The display holds counted references to its extra displays
// (EXTRA_DISPLAY_ABC), shown, updated, moved and hidden with it; an entry
// may be null (skipped by every walk).
//
// Script methods 16 to 19 (METHOD); chunk "JDA_CHK" versions 1 to 3. The
// class is abstract: method 0 makes nothing. Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Math/Point2D.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_CONTAINER;
class COMMUNICATOR_DESCRIPTOR;
}  // namespace KCOM
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
namespace SINT {

class EXTRA_DISPLAY_ABC;
class JOYPAD_STATE;
class KEYBOARD_STATE;
class MOUSE_STATE;

class JOYPAD_DISPLAY_ABC : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4064;
  // Stored image (32-bit layout): the communicator's 20 bytes, then these.
  static constexpr uint32_t EXTRA_DISPLAYS_OFFSET = 20;
  static constexpr uint32_t DURATION_OFFSET = 32;
  static constexpr uint32_t ELAPSED_OFFSET = 36;
  static constexpr uint32_t IMAGE_SIZE = 40;
  static constexpr float DEFAULT_DURATION = -1.0f;

  enum METHOD : int32_t {
    METHOD_ADD_EXTRA_DISPLAY = 16,  // object
    METHOD_SET_POSITION,            // POINT2D
    METHOD_GET_POSITION,            // -> POINT2D
    METHOD_SET_DURATION,            // float ms
  };

  JOYPAD_DISPLAY_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~JOYPAD_DISPLAY_ABC() override;

  // ---- communicator operations ----
  // The extra displays' stored ids become references.
  void InstanciateReferences(int32_t value) override;
  // Every extra-display reference nulled (the entries stay).
  void ReleaseReferences() override;

  // ---- virtual operations, in slot order ----
  // AttachDisplays of every extra display with the same owner; concrete
  // classes then add their pictures.
  virtual void AttachDisplays(KCOM::COMMUNICATOR_CONTAINER* owner);
  // The extra displays shown, elapsed 0, OnShow.
  virtual void Show();
  // The extra displays updated, elapsed advanced, OnUpdate with the
  // progress; true when OnUpdate or any extra display answers true.
  virtual bool Update(float dtMs, int32_t keyValue, JOYPAD_STATE* joypad, MOUSE_STATE* mouse,
                      KEYBOARD_STATE* keyboard);
  // The extra displays hidden, OnHide (elapsed stays).
  virtual void Hide();
  virtual COM_INSTANCE Clone() = 0;
  // The duration (not the elapsed time), and a clone of each of the other's
  // extra displays in place of this one's.
  virtual void CopyFrom(JOYPAD_DISPLAY_ABC* other);
  // Moves every extra display by (centre - GetPosition()); concrete classes
  // then re-centre their own picture.
  virtual void SetPosition(const POINT2D& centre);
  // The centre of the display's picture, screen percent.
  virtual POINT2D GetPosition() = 0;
  virtual void Move(float dx, float dy);
  virtual bool IsValid() { return true; }
  virtual void OnShow() = 0;
  virtual bool OnUpdate(float progressPercent, int32_t keyValue, float dtMs) = 0;
  virtual void OnHide() = 0;

  // ---- extra displays ----
  int32_t GetExtraDisplayCount() const { return static_cast<int32_t>(m_extraDisplays.size()); }
  // Entry index (0 <= index < count, not checked), loaded on demand; null
  // for an empty entry.
  EXTRA_DISPLAY_ABC* GetExtraDisplay(int32_t index) const;
  const COM_INSTANCE& GetExtraDisplayReference(int32_t index) const {
    return m_extraDisplays[static_cast<size_t>(index)];
  }
  // -1 appends, -2 puts it first, 0 <= index < count before that entry; any
  // other index is reported and changes nothing.
  void InsertExtraDisplay(const COM_INSTANCE& display, int32_t index);
  void AddExtraDisplay(const COM_INSTANCE& display) { m_extraDisplays.push_back(display); }
  void ClearExtraDisplays() { m_extraDisplays.clear(); }

  float GetDuration() const { return m_duration; }
  // As given: 0 or less makes the display inert.
  void SetDuration(float durationMs) { m_duration = durationMs; }
  float GetElapsed() const { return m_elapsed; }
  void SetElapsed(float elapsedMs) { m_elapsed = elapsedMs; }

  // The display behind a reference (loaded on demand); null when none or of
  // another class.
  static JOYPAD_DISPLAY_ABC* From(const COM_INSTANCE& reference);

  // "JDA_CHK" versions 1 to 3.
  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV2(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV3(KCORE::IO_STREAM* stream, void* instance);

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  // For the concrete classes' images (which begin with this one).
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

 private:
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

  std::vector<COM_INSTANCE> m_extraDisplays;
  float m_duration = DEFAULT_DURATION;
  float m_elapsed = 0.0f;
};

}  // namespace SINT
}  // namespace VYN
