#pragma once
// SINT::BASIC_LOADING_SCREEN_UI (class id 4189): the built-in loading screen
// that the script loading screen makes when no other one was chosen. It
// shows four 2D elements over the whole screen: a backdrop, a spinner (a
// rhombus centred on (69.8, 10.6) with half-diagonals 60 and 80 that turns by
// -0.2 radian per second of game time), an overlay and a caption ("{P:R}
// {S:150}", the text of a key in the interface language, "..." : right
// aligned at 150 percent size).
//
// All of its state is class-wide: every instance shows the same elements,
// created on first use and kept (unlisted) after Close for the next Open.
// Pictures, font and caption source stay set until a script changes them.
// Without a text source the caption element is listed without a text.
// The destructor closes the screen.
//
// Script methods 16 to 21 act on the class-wide state (19 takes a string and
// does nothing). Stored image: the communicator's 20 bytes, nothing of its
// own. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/LoadingScreen/LoadingScreenUiAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN {
class VYN_STRING;
namespace KCORE {
class IMAGE_LAYOUT;
}
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
namespace SINT {

class BASIC_LOADING_SCREEN_UI : public LOADING_SCREEN_UI_ABC {
 public:
  static constexpr int32_t CLASS_ID = BASIC_CLASS_ID;
  static constexpr uint32_t IMAGE_SIZE = 20;
  static constexpr float SPINNER_CENTRE_X = 69.8f;
  static constexpr float SPINNER_CENTRE_Y = 10.6f;
  static constexpr float SPINNER_HALF_WIDTH = 60.0f;
  static constexpr float SPINNER_HALF_HEIGHT = 80.0f;

  enum METHOD : int32_t {
    METHOD_SET_BACKDROP_PICTURE = 16,
    METHOD_SET_SPINNER_PICTURE,
    METHOD_SET_OVERLAY_PICTURE,
    METHOD_IGNORED_TEXT,
    METHOD_SET_CAPTION_FONT,
    METHOD_SET_CAPTION_TEXT,
  };

  BASIC_LOADING_SCREEN_UI(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~BASIC_LOADING_SCREEN_UI() override;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static BASIC_LOADING_SCREEN_UI* From(const COM_INSTANCE& reference);

  // Builds and lists the four elements (backdrop, spinner, overlay,
  // caption) as persistent displayables; the spin angle becomes 0.
  void Open() override;
  // Logs the close and unlists the four elements.
  void Close() override;
  // Turns the spinner by the game time step.
  void Update() override;

  // ---- class-wide state ----
  // The material of each quad (the quad created when missing).
  static void SetBackdropPicture(const COM_INSTANCE& material);
  static void SetSpinnerPicture(const COM_INSTANCE& material);
  static void SetOverlayPicture(const COM_INSTANCE& material);
  static void SetCaptionFont(const COM_INSTANCE& font);
  // Where the caption's text is looked up (a LOCALIZATION_CONTAINER, or
  // null for no caption) and its key.
  static void SetCaptionText(const COM_INSTANCE& source, const VYN_STRING& key);
  // The elements, created on demand.
  static const COM_INSTANCE& GetBackdrop();
  static const COM_INSTANCE& GetSpinner();
  static const COM_INSTANCE& GetOverlay();
  static const COM_INSTANCE& GetCaption();
  static const COM_INSTANCE& GetTextSource();
  static const VYN_STRING& GetTextKey();
  static float GetSpinAngle();
  // The spinner's corners for an angle (at 0 those that Open sets).
  static void SpinnerCorners(float angle, float (*corners)[2]);
  // Releases the elements and settings (the engine's end, tests).
  static void ReleaseClassState();

  // ---- script interface ----
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

  // ---- stored data ----
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
};

}  // namespace SINT
}  // namespace VYN
