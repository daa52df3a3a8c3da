#pragma once
// The button displays: concrete JOYPAD_DISPLAY_ABC prompts that show a
// picture (a material, class 2003 or 2117, drawn by a 2D bitmap element the
// display owns). Rectangles are in percent of the screen (left, right, top,
// bottom). A shown picture is listed for drawing with the display manager
// (once), a hidden one unlisted.
//
//   BASIC_BUTTON_DISPLAY (4044)       one still picture.
//   BASIC_ANIM_BUTTON_DISPLAY (4127)  a row of pictures played as a
//                                     flip-book over the duration: frame
//                                     c = progress x n / 100 (clamped to the
//                                     frames) is listed and frame c - 1
//                                     unlisted. Without frames it is inert.
//   FADING_BUTTON_DISPLAY (4128)      one picture, grey 127 with an alpha
//                                     that fades in over the class-wide
//                                     fade-in time after Show and out over
//                                     the fade-out time before the end of
//                                     the duration (a triangle when the
//                                     duration is too short for both).
//
// Script methods 20 SetPicture (material) and 21 SetRect (four floats) for
// the basic and fading buttons. Chunks "BBD_CHK" v1 and v2, "BABD_CHK" v1,
// "FBD_CHK" v1 (see the .cpp). A basic button's clone has its picture and
// rectangle (and the default duration); animated and fading buttons clone
// their picture(s), rectangle, duration and extra displays (clones of
// them), so that copied tracks keep their prompts.
//
// Stored images (32-bit layout, after the joypad display's 40 bytes):
// basic bitmap 40, shown 44 (48 bytes); animated frames vector 40, shown 52
// (56 bytes); fading bitmap 40, shown 44, alpha 48 (52 bytes). Main thread
// only.

#include <cstdint>
#include <vector>

#include "GameLayer/Sources/UserAction/JoypadDisplayAbc.h"

namespace VYN {
namespace M3D {
class IHM_ELEMENT_BITMAP;
}
namespace SINT {

// What the basic and fading buttons share: one bitmap.
class PICTURE_BUTTON_DISPLAY_ABC : public JOYPAD_DISPLAY_ABC {
 public:
  static constexpr uint32_t BITMAP_OFFSET = 40;
  static constexpr uint32_t SHOWN_OFFSET = 44;

  enum METHOD : int32_t {
    METHOD_SET_PICTURE = 20,  // material object
    METHOD_SET_RECT,          // left, right, top, bottom
  };

  PICTURE_BUTTON_DISPLAY_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Unlists and releases the bitmap.
  ~PICTURE_BUTTON_DISPLAY_ABC() override;

  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;
  void AttachDisplays(KCOM::COMMUNICATOR_CONTAINER* owner) override;
  // The base, then the bitmap's rectangle centred on the point.
  void SetPosition(const POINT2D& centre) override;
  POINT2D GetPosition() override;
  void OnShow() override;
  void OnHide() override;

  void SetPicture(const COM_INSTANCE& material);
  COM_INSTANCE GetPicture() const;
  void SetRect(float left, float right, float top, float bottom);
  float GetLeft() const;
  float GetRight() const;
  float GetTop() const;
  float GetBottom() const;
  void SetTextureRect(float uLeft, float uRight, float vTop, float vBottom);
  M3D::IHM_ELEMENT_BITMAP* GetBitmap() const;
  const COM_INSTANCE& GetBitmapReference() const { return m_bitmap; }
  bool IsShown() const { return m_shown != 0; }

  // Methods 20 and 21.
  void CallMethod(int32_t number, void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  // "BBD_CHK" v1 and v2 ("FBD_CHK" v1 is v2).
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

 protected:
  // The joypad display's fields, then the bitmap and the shown flag.
  static void BuildPictureImageLayout(KCORE::IMAGE_LAYOUT& layout);
  // The picture and the rectangle given to the copy.
  void CopyPictureTo(PICTURE_BUTTON_DISPLAY_ABC& copy);
  const char* ClassName() const;

  COM_INSTANCE m_bitmap;
  uint8_t m_shown = 0;
};

class BASIC_BUTTON_DISPLAY : public PICTURE_BUTTON_DISPLAY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4044;
  static constexpr uint32_t IMAGE_SIZE = 48;

  BASIC_BUTTON_DISPLAY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~BASIC_BUTTON_DISPLAY() override;

  COM_INSTANCE Clone() override;
  // The bitmap's rectangle moves (the extra displays do not).
  void Move(float dx, float dy) override;
  bool OnUpdate(float progressPercent, int32_t keyValue, float dtMs) override;

  static BASIC_BUTTON_DISPLAY* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  // A new button, or a null reference.
  static COM_INSTANCE Create();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
};

class FADING_BUTTON_DISPLAY : public PICTURE_BUTTON_DISPLAY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4128;
  static constexpr uint32_t ALPHA_OFFSET = 48;
  static constexpr uint32_t IMAGE_SIZE = 52;
  static constexpr float DEFAULT_FADE_IN = 80.0f;
  static constexpr float DEFAULT_FADE_OUT = 175.0f;

  FADING_BUTTON_DISPLAY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~FADING_BUTTON_DISPLAY() override;

  COM_INSTANCE Clone() override;
  // Does nothing: the picture stays where it is.
  void Move(float, float) override {}
  // alpha 0, then listed.
  void OnShow() override;
  bool OnUpdate(float progressPercent, int32_t keyValue, float dtMs) override;

  float GetAlpha() const { return m_alpha; }

  // Class-wide, no check made.
  static void SetFadeTimes(float fadeInMs, float fadeOutMs);
  static float GetFadeInTime();
  static float GetFadeOutTime();

  static FADING_BUTTON_DISPLAY* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static COM_INSTANCE Create();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  float m_alpha = 0.0f;
};

class BASIC_ANIM_BUTTON_DISPLAY : public JOYPAD_DISPLAY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4127;
  static constexpr uint32_t FRAMES_OFFSET = 40;
  static constexpr uint32_t SHOWN_OFFSET = 52;
  static constexpr uint32_t IMAGE_SIZE = 56;

  BASIC_ANIM_BUTTON_DISPLAY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Unlists and releases the frames.
  ~BASIC_ANIM_BUTTON_DISPLAY() override;

  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;
  void AttachDisplays(KCOM::COMMUNICATOR_CONTAINER* owner) override;
  // Frames (sharing the pictures), rectangle, duration, extra displays.
  COM_INSTANCE Clone() override;
  // The base, then every frame gets frame 0's rectangle centred on the
  // point; nothing without frames.
  void SetPosition(const POINT2D& centre) override;
  // Centre of frame 0; (0, 0) without frames.
  POINT2D GetPosition() override;
  // Does nothing.
  void Move(float, float) override {}
  // Without frames Show, Update and Hide leave it unshown (inert).
  void OnShow() override;
  bool OnUpdate(float progressPercent, int32_t keyValue, float dtMs) override;
  void OnHide() override;

  // A new bitmap with the picture (null allowed), appended.
  void AddFrame(const COM_INSTANCE& material);
  void SetRect(float left, float right, float top, float bottom);
  int32_t GetFrameCount() const { return static_cast<int32_t>(m_frames.size()); }
  // Null outside the frames.
  M3D::IHM_ELEMENT_BITMAP* GetFrame(int32_t index) const;
  COM_INSTANCE GetFramePicture(int32_t index) const;
  // Of frame 0 (0 without frames).
  float GetLeft() const;
  float GetRight() const;
  float GetTop() const;
  float GetBottom() const;
  bool IsShown() const { return m_shown != 0; }
  // Whether frame i is listed for drawing.
  bool IsFrameListed(int32_t index) const;

  static BASIC_ANIM_BUTTON_DISPLAY* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static COM_INSTANCE Create();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  // "BABD_CHK" version 1.
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

 private:
  std::vector<COM_INSTANCE> m_frames;
  uint8_t m_shown = 0;
};

}  // namespace SINT
}  // namespace VYN
