#pragma once
// What the debug viewer drives of the game layer: the shell (its world and
// camera), characters, and the mouse manipulator that orbits the camera
// around a character. The game layer installs its link at start-up; until
// then the default link creates nothing (empty references) and does
// nothing. Tests install a recording fake (TestKit). Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Point3D.h"

namespace VYN::STOOLS {

// The mouse manipulator's observer: four notifications, in slot order.
class MOUSE_MANIPULATOR_INTERFACE_ABC {
 public:
  virtual ~MOUSE_MANIPULATOR_INTERFACE_ABC() = default;
  // A drag step moved the target to the position.
  virtual void OnMoved(const POINT3D& position) = 0;
  // The move drag ended with the target at the position.
  virtual void OnMoveEnd(const POINT3D& position) = 0;
  // A drag step turned the target.
  virtual void OnRotated() = 0;
  // The manipulator was enabled.
  virtual void OnEnabled() = 0;
};

class VIEWER_GAME_LINK {
 public:
  static constexpr int32_t CLASS_ID_SKELETON = 2013;
  static constexpr int32_t CLASS_ID_CHARACTER = 4006;
  static constexpr int32_t CLASS_ID_SHELL = 4038;
  static constexpr int32_t CLASS_ID_MOUSE_MANIPULATOR = 4086;

  virtual ~VIEWER_GAME_LINK() = default;

  // ---- objects made at run time ----
  virtual COM_INSTANCE CreateShell() { return COM_INSTANCE(); }
  virtual COM_INSTANCE CreateMouseManipulator() { return COM_INSTANCE(); }
  // A new character linked to the catalogue.
  virtual COM_INSTANCE CreateCharacter(const COM_INSTANCE& catalog) { return COM_INSTANCE(); }

  // ---- the shell and its world ----
  virtual void DisplayCatalog(const COM_INSTANCE& shell, const COM_INSTANCE& catalog) {}
  virtual void HideCatalog(const COM_INSTANCE& shell, const COM_INSTANCE& catalog) {}
  virtual void AddCharacter(const COM_INSTANCE& shell, const COM_INSTANCE& character) {}
  virtual void RemoveCharacter(const COM_INSTANCE& shell, const COM_INSTANCE& character) {}
  // Cinema bars: the viewport from 12.5 % of the height with 75 % of it;
  // else the whole screen.
  virtual void SetCinemaBars(const COM_INSTANCE& shell, bool on) {}
  // The world centres the shell's camera on itself.
  virtual void CenterCamera(const COM_INSTANCE& shell) {}
  // The world releases everything it holds.
  virtual void ReleaseWorld(const COM_INSTANCE& shell) {}

  // ---- the mouse manipulator ----
  virtual void SetManipulatorActive(const COM_INSTANCE& manipulator, bool active) {}
  // Gives it the shell's camera and world to drive.
  virtual void AttachManipulatorToShell(const COM_INSTANCE& manipulator, const COM_INSTANCE& shell) {}
  virtual void DetachManipulator(const COM_INSTANCE& manipulator) {}
  virtual void SetManipulatorTarget(const COM_INSTANCE& manipulator, const COM_INSTANCE& target) {}
  virtual void AddManipulatorModeBits(const COM_INSTANCE& manipulator, uint32_t bits) {}
  // Null clears it; the manipulator does not own it.
  virtual void SetManipulatorInterface(const COM_INSTANCE& manipulator, MOUSE_MANIPULATOR_INTERFACE_ABC* face) {}

  static VIEWER_GAME_LINK& Get();
  // Null restores the default link.
  static void Install(VIEWER_GAME_LINK* link);
};

}  // namespace VYN::STOOLS
