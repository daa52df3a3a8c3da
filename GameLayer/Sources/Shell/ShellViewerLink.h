#pragma once
// The game layer's side of the debug viewer's link (STOOLS::VIEWER_GAME_LINK):
// the world's part (WORLD_VIEWER_LINK: centring the camera, releasing the
// world) and the shell's: a new shell, a catalogue shown as an area of the
// shell's world and hidden again, a character added to the world and
// removed from its areas and the world, the letterbox; and the mouse
// manipulator's operations. A reference that names no shell makes the
// shell's calls do nothing. Installed with the
// worlds' links when the script manager is built. Main thread only.

#include "GameLayer/Sources/World/WorldViewerLink.h"

namespace VYN::SINT {

class SHELL_VIEWER_LINK : public WORLD_VIEWER_LINK {
 public:
  COM_INSTANCE CreateShell() override;
  // A run-time character given the catalogue (Character/CharacterViewerLink.cpp).
  COM_INSTANCE CreateCharacter(const COM_INSTANCE& catalog) override;
  void DisplayCatalog(const COM_INSTANCE& shell, const COM_INSTANCE& catalog) override;
  void HideCatalog(const COM_INSTANCE& shell, const COM_INSTANCE& catalog) override;
  void AddCharacter(const COM_INSTANCE& shell, const COM_INSTANCE& character) override;
  void RemoveCharacter(const COM_INSTANCE& shell, const COM_INSTANCE& character) override;
  void SetCinemaBars(const COM_INSTANCE& shell, bool on) override;

  // The mouse manipulator (Manipulator/ManipulatorViewerLink.cpp): a new
  // one; its switch, target, modes and observer; the shell's main viewport
  // as its viewport and the root of the shell's world as its pick root. A
  // reference that names no manipulator makes these calls do nothing.
  COM_INSTANCE CreateMouseManipulator() override;
  void SetManipulatorActive(const COM_INSTANCE& manipulator, bool active) override;
  void AttachManipulatorToShell(const COM_INSTANCE& manipulator, const COM_INSTANCE& shell) override;
  void DetachManipulator(const COM_INSTANCE& manipulator) override;
  void SetManipulatorTarget(const COM_INSTANCE& manipulator, const COM_INSTANCE& target) override;
  void AddManipulatorModeBits(const COM_INSTANCE& manipulator, uint32_t bits) override;
  void SetManipulatorInterface(const COM_INSTANCE& manipulator,
                               STOOLS::MOUSE_MANIPULATOR_INTERFACE_ABC* face) override;
};

}  // namespace VYN::SINT
