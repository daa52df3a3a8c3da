#pragma once
// A recording game layer for the debug viewer: the shell, the manipulator
// and the characters it makes are dynamic test objects (TEST_1); every call
// is recorded as a line naming the objects ("shell", "manipulator",
// "character 12" for the character of catalogue 12, "catalog 12").
// Installed for its lifetime.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "DebugViewer/Sources/Viewer/ViewerGameLink.h"

namespace VYN::TEST {

class FAKE_VIEWER_GAME : public STOOLS::VIEWER_GAME_LINK {
 public:
  FAKE_VIEWER_GAME();
  ~FAKE_VIEWER_GAME() override;
  FAKE_VIEWER_GAME(const FAKE_VIEWER_GAME&) = delete;
  FAKE_VIEWER_GAME& operator=(const FAKE_VIEWER_GAME&) = delete;

  COM_INSTANCE CreateShell() override;
  COM_INSTANCE CreateMouseManipulator() override;
  COM_INSTANCE CreateCharacter(const COM_INSTANCE& catalog) override;
  void DisplayCatalog(const COM_INSTANCE& shell, const COM_INSTANCE& catalog) override;
  void HideCatalog(const COM_INSTANCE& shell, const COM_INSTANCE& catalog) override;
  void AddCharacter(const COM_INSTANCE& shell, const COM_INSTANCE& character) override;
  void RemoveCharacter(const COM_INSTANCE& shell, const COM_INSTANCE& character) override;
  void SetCinemaBars(const COM_INSTANCE& shell, bool on) override;
  void CenterCamera(const COM_INSTANCE& shell) override;
  void ReleaseWorld(const COM_INSTANCE& shell) override;
  void SetManipulatorActive(const COM_INSTANCE& manipulator, bool active) override;
  void AttachManipulatorToShell(const COM_INSTANCE& manipulator, const COM_INSTANCE& shell) override;
  void DetachManipulator(const COM_INSTANCE& manipulator) override;
  void SetManipulatorTarget(const COM_INSTANCE& manipulator, const COM_INSTANCE& target) override;
  void AddManipulatorModeBits(const COM_INSTANCE& manipulator, uint32_t bits) override;
  void SetManipulatorInterface(const COM_INSTANCE& manipulator,
                               STOOLS::MOUSE_MANIPULATOR_INTERFACE_ABC* face) override;

  // The recorded calls, oldest first.
  std::vector<std::string> calls;
  STOOLS::MOUSE_MANIPULATOR_INTERFACE_ABC* face = nullptr;

 private:
  COM_INSTANCE Make();
  std::string Name(const COM_INSTANCE& object) const;
  void Record(const std::string& call) { calls.push_back(call); }

  const void* m_shell = nullptr;
  const void* m_manipulator = nullptr;
  std::map<const void*, int32_t> m_characters;
};

}  // namespace VYN::TEST
