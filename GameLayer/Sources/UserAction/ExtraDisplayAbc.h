#pragma once
// SINT::EXTRA_DISPLAY_ABC (class id 4062, a communicator): the secondary
// on-screen items of an interactive sequence (a background picture, a small
// viewport showing an object in a world of its own, the stick-position
// marker), shown, updated, moved and hidden together with the prompt or the
// track whose extra-display list holds them. Rectangles are in percent of
// the screen.
//
// Abstract: method 0 makes nothing; no script method, no chunk. Stored
// image: the communicator's 20 bytes. Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_CONTAINER;
class COMMUNICATOR_DESCRIPTOR;
}  // namespace KCOM
namespace KCORE {
class IMAGE_LAYOUT;
}
namespace SINT {

class JOYPAD_STATE;
class KEYBOARD_STATE;
class MOUSE_STATE;

class EXTRA_DISPLAY_ABC : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4062;
  static constexpr uint32_t IMAGE_SIZE = 20;

  EXTRA_DISPLAY_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~EXTRA_DISPLAY_ABC() override;

  // ---- virtual operations, in slot order ----
  virtual void Show() = 0;
  // True while the display is busy or shown.
  virtual bool Update(float dtMs, JOYPAD_STATE* joypad, MOUSE_STATE* mouse, KEYBOARD_STATE* keyboard) = 0;
  virtual void Hide() = 0;
  // Screen percent.
  virtual void Move(float dx, float dy) = 0;
  // A new display like this one (may be null).
  virtual COM_INSTANCE Clone() = 0;
  // Adds the display's pictures to the owner as children (so that they load
  // with it); nothing in the base.
  virtual void AttachDisplays(KCOM::COMMUNICATOR_CONTAINER* owner) {}

  // The display behind a reference (loaded on demand); null when none or of
  // another class.
  static EXTRA_DISPLAY_ABC* From(const COM_INSTANCE& reference);

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  // A 2D element listed for drawing with the display manager (under the
  // interfaces when it can be), once; unlisted. The prompts' pictures use
  // them too.
  static void ListElement(const COM_INSTANCE& element);
  static void UnlistElement(const COM_INSTANCE& element);
  static bool IsElementListed(const COM_INSTANCE& element);
};

}  // namespace SINT
}  // namespace VYN
