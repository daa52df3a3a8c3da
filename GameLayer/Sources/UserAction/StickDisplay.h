#pragma once
// The stick prompts of an interactive sequence: joypad displays whose
// cursor picture travels, over the display's duration, along the gesture
// segment that the owning key names (the key value handed to Update, 1 to
// 16), inside an area of the screen that stands for the stick's travel.
//
// SINT::BASIC_STICK_DISPLAY (class id 4047) draws one cursor, listed from
// Show to Hide. SINT::FADING_STICK_DISPLAY (class id 4085) draws a trail of
// ten images, each 5 percent behind the previous one, fading from head to
// tail; after Hide its owner keeps updating it and each Update fades the
// trail until it is gone (Update then answers false).
//
// A stick point (x, y) in [-100, 100] (x right, y down on the screen)
// places an image centred on the area's centre plus half the area's extent
// times x / 100 (y / 100), with the cursor size. Area and cursor size are
// screen percent; both start at 0 and are set by the creator (chunk,
// script or SetArea / SetCursorSize) before the display is shown.
//
// SetCursorSize stores only a finite width and height greater than 0;
// anything else is reported and changes nothing (script, chunk or clone).
// Chunk readers refuse an area with a non-finite value, with a warning.
//
// Script methods after the joypad display's 16 to 19:
//   basic:  20 nothing, 21 SetArea (4 floats), 22 SetCursorSize (2 floats)
//   fading: 20 SetCursorPicture (material), 21 SetArea, 22 SetCursorSize,
//           23 nothing
// Chunks: "BSD_CHK" versions 1 and 2, "FAD_ST_D" versions 1 and 2 (see the
// readers). Stored images (32-bit layout) after the joypad display's 40
// bytes:
//   basic:  shown 40, cursor 44, area 48..60, cursor size 64, 68; 72 bytes
//   fading: trail vector 40 (8-byte elements: image, drawn byte), shown 52,
//           area 56..68, cursor size 72, 76, fade elapsed 80, highlight
//           threshold 84; 88 bytes
// Main thread only.

#include <cstdint>
#include <vector>

#include "GameLayer/Sources/UserAction/JoypadDisplayAbc.h"

namespace VYN {
namespace M3D {
class IHM_ELEMENT_BITMAP;
}
namespace SINT {

// The area and cursor size both stick displays draw in, and the placement
// of an image for a stick point.
struct STICK_DISPLAY_AREA {
  float left = 0.0f;
  float right = 0.0f;
  float top = 0.0f;
  float bottom = 0.0f;
  float cursorWidth = 0.0f;
  float cursorHeight = 0.0f;

  // The image rectangle for the stick point (x, y).
  void Place(float x, float y, float& outLeft, float& outRight, float& outTop, float& outBottom) const;
  POINT2D GetCentre() const { return POINT2D((left + right) * 0.5f, (top + bottom) * 0.5f); }
  void CentreOn(const POINT2D& centre);
  void Move(float dx, float dy);
};

class BASIC_STICK_DISPLAY : public JOYPAD_DISPLAY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4047;
  static constexpr uint32_t SHOWN_OFFSET = 40;
  static constexpr uint32_t CURSOR_OFFSET = 44;
  static constexpr uint32_t AREA_OFFSET = 48;
  static constexpr uint32_t CURSOR_SIZE_OFFSET = 64;
  static constexpr uint32_t IMAGE_SIZE = 72;

  enum METHOD : int32_t {
    METHOD_NOTHING_20 = 20,
    METHOD_SET_AREA,
    METHOD_SET_CURSOR_SIZE,
  };

  // With a new cursor bitmap.
  BASIC_STICK_DISPLAY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Unlists the cursor, releases it.
  ~BASIC_STICK_DISPLAY() override;

  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;

  // The base's, then the cursor's picture joins the owner's children.
  void AttachDisplays(KCOM::COMMUNICATOR_CONTAINER* owner) override;
  // A new display with the duration, clones of the extra displays, the
  // cursor picture, the area and the cursor size.
  COM_INSTANCE Clone() override;
  void SetPosition(const POINT2D& centre) override;
  POINT2D GetPosition() override { return m_area.GetCentre(); }
  // The area moves; the extra displays stay.
  void Move(float dx, float dy) override;
  bool IsValid() override;
  void OnShow() override;
  // Not shown: false. Segment 0: the cursor unlisted, true. Otherwise the
  // cursor listed at the segment's point for the progress, true.
  bool OnUpdate(float progressPercent, int32_t keyValue, float dtMs) override;
  void OnHide() override;

  // Stored as given.
  void SetArea(float left, float right, float top, float bottom);
  // See the header.
  void SetCursorSize(float width, float height);
  void SetCursorPicture(const COM_INSTANCE& material);
  COM_INSTANCE GetCursorPicture() const;
  const STICK_DISPLAY_AREA& GetArea() const { return m_area; }
  M3D::IHM_ELEMENT_BITMAP* GetCursor() const;
  const COM_INSTANCE& GetCursorReference() const { return m_cursor; }
  bool IsShown() const { return m_shown != 0; }

  void CallMethod(int32_t number, const void* arguments, void* result);
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

  static BASIC_STICK_DISPLAY* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

 private:
  uint8_t m_shown = 0;
  COM_INSTANCE m_cursor;
  STICK_DISPLAY_AREA m_area;
};

// One image of the fading trail.
struct STICK_TRAIL_ENTRY {
  COM_INSTANCE image;
  uint8_t drawn = 0;
};

class FADING_STICK_DISPLAY : public JOYPAD_DISPLAY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4085;
  static constexpr int32_t TRAIL_LENGTH = 10;
  static constexpr uint32_t TRAIL_OFFSET = 40;
  static constexpr uint32_t SHOWN_OFFSET = 52;
  static constexpr uint32_t AREA_OFFSET = 56;
  static constexpr uint32_t CURSOR_SIZE_OFFSET = 72;
  static constexpr uint32_t FADE_ELAPSED_OFFSET = 80;
  static constexpr uint32_t HIGHLIGHT_OFFSET = 84;
  static constexpr uint32_t IMAGE_SIZE = 88;
  static constexpr uint32_t TRAIL_ENTRY_IMAGE_SIZE = 8;

  enum METHOD : int32_t {
    METHOD_SET_CURSOR_PICTURE = 20,
    METHOD_SET_AREA,
    METHOD_SET_CURSOR_SIZE,
    METHOD_NOTHING_23,
  };

  enum COLOUR_MODE : int32_t {
    COLOUR_RED = 0,
    COLOUR_WHITE = 1,
    COLOUR_KEEP = 2,
  };

  // With ten new images: rectangle (-1, -1, -1, -1), depth 0.5 + i x 0.05,
  // visible, quad flags 0x4 and 0x8 cleared, none drawn.
  FADING_STICK_DISPLAY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // HideTrail, the images released.
  ~FADING_STICK_DISPLAY() override;

  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;

  // The base's, then the trail's picture joins the owner's children.
  void AttachDisplays(KCOM::COMMUNICATOR_CONTAINER* owner) override;
  // A new display on which CopyFrom(this) is called.
  COM_INSTANCE Clone() override;
  // Nothing for this display; otherwise the base's, then the picture, the
  // area and the cursor size (a fading stick display's only).
  void CopyFrom(JOYPAD_DISPLAY_ABC* other) override;
  void SetPosition(const POINT2D& centre) override;
  POINT2D GetPosition() override { return m_area.GetCentre(); }
  // The extra displays and the area move.
  void Move(float dx, float dy) override;
  void OnShow() override;
  // Segment 0: false, nothing changes. Not shown: FadeOut. Otherwise
  // DrawTrail, true.
  bool OnUpdate(float progressPercent, int32_t keyValue, float dtMs) override;
  // When shown: not shown, fade elapsed 0.
  void OnHide() override;

  void SetArea(float left, float right, float top, float bottom);
  void SetCursorSize(float width, float height);
  // Every trail image gets the picture.
  void SetCursorPicture(const COM_INSTANCE& material);
  // The head's picture.
  COM_INSTANCE GetCursorPicture() const;
  // Entry i at phase progress - 5 i: reached entries are listed, visible
  // and marked drawn; an entry behind the start that was drawn before
  // wraps onto the end of the segment; the others stay unlisted.
  void DrawTrail(float progressPercent, int32_t segment);
  // Fades from the trail's alphas to 0 over about 0.45 x duration ms;
  // false (and HideTrail) once every alpha is 0.
  bool FadeOut(float dtMs);
  // Every image invisible and unlisted; the drawn marks stay.
  void HideTrail();
  // Mode 0 red, 1 white, 2 the current colour; the alpha replaced. An
  // index outside the trail changes nothing.
  void SetTrailColour(int32_t index, int32_t alpha, int32_t mode);
  // Clamped to [0, 100]; a non-finite value is refused.
  void SetHighlightThreshold(float percent);
  float GetHighlightThreshold() const { return m_highlight; }
  float GetFadeElapsed() const { return m_fadeElapsed; }
  const STICK_DISPLAY_AREA& GetArea() const { return m_area; }
  bool IsShown() const { return m_shown != 0; }
  int32_t GetTrailCount() const { return static_cast<int32_t>(m_trail.size()); }
  const STICK_TRAIL_ENTRY& GetTrailEntry(int32_t index) const { return m_trail[static_cast<size_t>(index)]; }
  M3D::IHM_ELEMENT_BITMAP* GetTrailImage(int32_t index) const;

  void CallMethod(int32_t number, const void* arguments, void* result);
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

  static FADING_STICK_DISPLAY* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static const KCORE::IMAGE_LAYOUT& TrailEntryImageLayout();
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

 private:
  std::vector<STICK_TRAIL_ENTRY> m_trail;
  uint8_t m_shown = 0;
  STICK_DISPLAY_AREA m_area;
  float m_fadeElapsed = 0.0f;
  float m_highlight = 0.0f;
};

}  // namespace SINT
}  // namespace VYN
