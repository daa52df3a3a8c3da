/*
 * Stands in for the game layer by making plain test objects and writing down what it is asked to
 * do. The create methods remember the handle of what they make, and Name later turns such a handle
 * back into its role, so the recorded lines for these objects do not depend on their object ids.
 * Apart from the create methods and the kept interface pointer, the calls have no effect beyond
 * their line in calls.
 */
#include "TestKit/Sources/ViewerGameFake.h"

#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/NonRegression/Test1.h"

namespace VYN::TEST {

FAKE_VIEWER_GAME::FAKE_VIEWER_GAME() {
  // The descriptor is set up before Make creates instances from it.
  KCOM::TEST_1::GetDescriptor()->Init();
  Install(this);
}

// Installs null whichever link is installed by then, so the lifetimes of two fakes must not
// overlap.
FAKE_VIEWER_GAME::~FAKE_VIEWER_GAME() { Install(nullptr); }

COM_INSTANCE FAKE_VIEWER_GAME::Make() { return COM_INSTANCE(KCOM::TEST_1::GetDescriptor()->CreateInstance()); }

std::string FAKE_VIEWER_GAME::Name(const COM_INSTANCE& object) const {
  const COM_HANDLE* handle = object.GetHandle();
  if (handle == nullptr) return "none";
  // The made objects share one class, so they are told apart by handle address before the class is
  // looked at.
  if (handle == m_shell) return "shell";
  if (handle == m_manipulator) return "manipulator";
  const auto character = m_characters.find(handle);
  if (character != m_characters.end()) return "character " + std::to_string(character->second);
  if (handle->GetClassId() == KCOM::CLASS_ID_CATALOG) return "catalog " + std::to_string(handle->GetObjectId());
  return "object " + std::to_string(handle->GetClassId()) + ":" + std::to_string(handle->GetObjectId());
}

COM_INSTANCE FAKE_VIEWER_GAME::CreateShell() {
  COM_INSTANCE shell = Make();
  // Just the address is kept, which does not hold the object. A second shell takes over the name,
  // and the first then reads as "object" with its class id and object id.
  m_shell = shell.GetHandle();
  Record("CreateShell");
  return shell;
}

COM_INSTANCE FAKE_VIEWER_GAME::CreateMouseManipulator() {
  COM_INSTANCE manipulator = Make();
  m_manipulator = manipulator.GetHandle();
  Record("CreateMouseManipulator");
  return manipulator;
}

COM_INSTANCE FAKE_VIEWER_GAME::CreateCharacter(const COM_INSTANCE& catalog) {
  COM_INSTANCE character = Make();
  // A null catalogue is stored as 0, so the character is named "character 0" while the line
  // recorded below reads "CreateCharacter none".
  m_characters[character.GetHandle()] = catalog.GetHandle() != nullptr ? catalog.GetHandle()->GetObjectId() : 0;
  Record("CreateCharacter " + Name(catalog));
  return character;
}

void FAKE_VIEWER_GAME::DisplayCatalog(const COM_INSTANCE& shell, const COM_INSTANCE& catalog) {
  Record("DisplayCatalog " + Name(shell) + " " + Name(catalog));
}

void FAKE_VIEWER_GAME::HideCatalog(const COM_INSTANCE& shell, const COM_INSTANCE& catalog) {
  Record("HideCatalog " + Name(shell) + " " + Name(catalog));
}

void FAKE_VIEWER_GAME::AddCharacter(const COM_INSTANCE& shell, const COM_INSTANCE& character) {
  Record("AddCharacter " + Name(shell) + " " + Name(character));
}

void FAKE_VIEWER_GAME::RemoveCharacter(const COM_INSTANCE& shell, const COM_INSTANCE& character) {
  Record("RemoveCharacter " + Name(shell) + " " + Name(character));
}

void FAKE_VIEWER_GAME::SetCinemaBars(const COM_INSTANCE& shell, bool on) {
  Record("SetCinemaBars " + Name(shell) + (on ? " on" : " off"));
}

void FAKE_VIEWER_GAME::CenterCamera(const COM_INSTANCE& shell) { Record("CenterCamera " + Name(shell)); }

void FAKE_VIEWER_GAME::ReleaseWorld(const COM_INSTANCE& shell) { Record("ReleaseWorld " + Name(shell)); }

void FAKE_VIEWER_GAME::SetManipulatorActive(const COM_INSTANCE& manipulator, bool active) {
  Record("SetManipulatorActive " + Name(manipulator) + (active ? " on" : " off"));
}

void FAKE_VIEWER_GAME::AttachManipulatorToShell(const COM_INSTANCE& manipulator, const COM_INSTANCE& shell) {
  Record("AttachManipulatorToShell " + Name(manipulator) + " " + Name(shell));
}

void FAKE_VIEWER_GAME::DetachManipulator(const COM_INSTANCE& manipulator) {
  Record("DetachManipulator " + Name(manipulator));
}

void FAKE_VIEWER_GAME::SetManipulatorTarget(const COM_INSTANCE& manipulator, const COM_INSTANCE& target) {
  Record("SetManipulatorTarget " + Name(manipulator) + " " + Name(target));
}

void FAKE_VIEWER_GAME::AddManipulatorModeBits(const COM_INSTANCE& manipulator, uint32_t bits) {
  // The bits are written in decimal: 0x10 reads as 16.
  Record("AddManipulatorModeBits " + Name(manipulator) + " " + std::to_string(bits));
}

void FAKE_VIEWER_GAME::SetManipulatorInterface(const COM_INSTANCE& manipulator,
                                               STOOLS::MOUSE_MANIPULATOR_INTERFACE_ABC* newFace) {
  // Kept so that a test can call the interface itself; null clears it, and the fake does not
  // delete it.
  face = newFace;
  Record("SetManipulatorInterface " + Name(manipulator) + (newFace != nullptr ? " set" : " none"));
}

}  // namespace VYN::TEST
