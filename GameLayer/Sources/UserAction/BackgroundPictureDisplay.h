#pragma once
// SINT::BACKGRND_PICTURE_DISPLAY (class id 4063, an EXTRA_DISPLAY_ABC): a
// picture (a material shown through a 2D bitmap element it owns) that fades
// in when shown and out when hidden. Rectangles are in percent of the
// screen (left, right, top, bottom). A shown picture is listed with the
// display manager (under the interfaces when it can be), a hidden one
// unlisted.
//
// Fade state machine (T the fade timer, A the fade-in time, B the fade-out
// time, milliseconds; the colour is white with the alpha of the fade):
//   Show: listed and visible; from hidden T = 0 and fading in; from fading
//         out the fade-in continues from the alpha reached.
//   Hide: shown or fading in with B <= 0: HideNow; otherwise fading out
//         from the alpha reached.
//   Update answers true while shown or fading, false once hidden.
// With the default times (-1) the picture is listed at Show and unlisted at
// Hide, and its colour is left alone.
//
// Script method 16 (SetPictureAndRect); chunk "BPD_CHK" versions 1 to 3.
// Stored image (32-bit layout): the extra display's 20 bytes, the bitmap at
// 20, state 24, timer 28, fade-in 32, fade-out 36; 40 bytes. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/UserAction/ExtraDisplayAbc.h"

namespace VYN {
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
namespace M3D {
class IHM_ELEMENT_BITMAP;
}
namespace SINT {

class BACKGRND_PICTURE_DISPLAY : public EXTRA_DISPLAY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4063;
  static constexpr uint32_t BITMAP_OFFSET = 20;
  static constexpr uint32_t STATE_OFFSET = 24;
  static constexpr uint32_t TIMER_OFFSET = 28;
  static constexpr uint32_t FADE_IN_OFFSET = 32;
  static constexpr uint32_t FADE_OUT_OFFSET = 36;
  static constexpr uint32_t IMAGE_SIZE = 40;
  static constexpr int32_t METHOD_SET_PICTURE_AND_RECT = 16;

  enum STATE : int32_t {
    STATE_HIDDEN = 0,
    STATE_SHOWN = 1,
    STATE_FADING_IN = 2,
    STATE_FADING_OUT = 3,
  };

  // With a new bitmap of depth 1.0.
  BACKGRND_PICTURE_DISPLAY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Hides and unlists the bitmap, releases it.
  ~BACKGRND_PICTURE_DISPLAY() override;

  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;

  void Show() override;
  bool Update(float dtMs, JOYPAD_STATE* joypad, MOUSE_STATE* mouse, KEYBOARD_STATE* keyboard) override;
  void Hide() override;
  void Move(float dx, float dy) override;
  // Same picture, rectangle, fade-in and fade-out times.
  COM_INSTANCE Clone() override;
  // The picture, when set, joins the owner's children (kind 0).
  void AttachDisplays(KCOM::COMMUNICATOR_CONTAINER* owner) override;

  void SetRect(float left, float right, float top, float bottom);
  float GetLeft() const;
  float GetRight() const;
  float GetTop() const;
  float GetBottom() const;
  void SetPicture(const COM_INSTANCE& material);
  COM_INSTANCE GetPicture() const;
  void SetPictureAndRect(const COM_INSTANCE& material, float left, float right, float top, float bottom);
  void SetTextureRect(float uLeft, float uRight, float vTop, float vBottom);
  // The bitmap's quad flags 0x4 and 0x8.
  void SetQuadFlag4(bool on);
  void SetQuadFlag8(bool on);
  bool HasQuadFlag4() const;
  bool HasQuadFlag8() const;
  // Timer -1, hidden, the bitmap invisible and unlisted.
  void HideNow();

  int32_t GetState() const { return m_state; }
  float GetFadeTimer() const { return m_fadeTimer; }
  float GetFadeInTime() const { return m_fadeIn; }
  float GetFadeOutTime() const { return m_fadeOut; }
  void SetFadeTimes(float fadeInMs, float fadeOutMs) {
    m_fadeIn = fadeInMs;
    m_fadeOut = fadeOutMs;
  }
  M3D::IHM_ELEMENT_BITMAP* GetBitmap() const;
  const COM_INSTANCE& GetBitmapReference() const { return m_bitmap; }

  static BACKGRND_PICTURE_DISPLAY* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

  // "BPD_CHK" versions 1 to 3.
  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV2(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV3(KCORE::IO_STREAM* stream, void* instance);

 private:
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);
  void List();
  void Unlist();
  void SetAlpha(float alpha);

  COM_INSTANCE m_bitmap;
  int32_t m_state = STATE_HIDDEN;
  float m_fadeTimer = -1.0f;
  float m_fadeIn = -1.0f;
  float m_fadeOut = -1.0f;
};

}  // namespace SINT
}  // namespace VYN
