#pragma once
// SHELL (class id 4038): a ready-made game set-up that a script or the
// debug viewer makes with one call. At construction it builds, in this
// order, a world (WORLD) with a free-flying camera icon in it, a pad-driven
// gameplay, a free camera system that the gameplay uses, and two script
// viewports in a viewport list, the main one showing the camera icon with a
// letterbox; then it makes its list the displayed one. It forwards areas
// and entities to its world, makes areas from catalogues, picks the camera
// system from a camera bank and the character the gameplay controls, and
// switches the letterbox of the main viewport.
//
// The cameras, camera systems, gameplays and viewports are reached through
// ShellLinks.h, the areas as AREA and the characters as SCRIPT_ENTITY_ABC. Operations that need the
// world log the bare warning prefix and do nothing when it is unset.
//
// Script methods 16 to 39; method 37 is called on every loaded shell when
// the game pauses (it is empty here: scripts derived from the shell fill
// it). Objects are made at run time only: no chunk and no stored image.
// Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace SINT {

class WORLD;

class SHELL : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4038;
  // The main viewport with the letterbox: from 12.5 % of the screen height,
  // 75 % of it; without: the whole height.
  static constexpr float LETTERBOX_TOP = 12.5f;
  static constexpr float LETTERBOX_HEIGHT = 75.0f;
  static constexpr float FULL_HEIGHT = 100.0f;

  enum METHOD : int32_t {
    METHOD_GET_WORLD = 16,
    METHOD_GET_CAMERA_ICON,
    METHOD_GET_MAIN_VIEWPORT,
    METHOD_GET_GAMEPLAY,
    METHOD_GET_CAMERA_SYSTEM,
    METHOD_ADD_AREA_FROM_CATALOG,
    METHOD_ADD_AREA,
    METHOD_ADD_ENTITY,
    METHOD_ADD_ENTITY_TO_AREA,
    METHOD_REMOVE_AREA_OF_CATALOG,
    METHOD_REMOVE_AREA,
    METHOD_REMOVE_ENTITY,
    METHOD_SET_CAMERA_BANK,
    METHOD_GET_CAMERA,
    METHOD_SET_CHARACTER,
    METHOD_GET_CHARACTER,
    METHOD_SET_UP,
    METHOD_SET_GAMEPLAY,
    METHOD_SET_ACTIVE,
    METHOD_SET_ACTIVE2,
    METHOD_SET_CAMERA_ICON_MODE,
    METHOD_ON_PAUSE,
    METHOD_RESERVED_38,
    METHOD_SET_LETTERBOX,
  };

  SHELL(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~SHELL() override;
  SHELL(const SHELL&) = delete;
  SHELL& operator=(const SHELL&) = delete;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  // The shell a reference names (loaded), else null.
  static SHELL* From(const COM_INSTANCE& reference);
  // A new run-time shell.
  static COM_INSTANCE Create();

  // ---- the world ----
  const COM_INSTANCE& GetWorld() const { return m_world; }
  // Replaces the world; the camera icon, no longer attached, joins the new
  // one.
  void SetWorld(const COM_INSTANCE& world);
  void AddArea(const COM_INSTANCE& area);
  void AddEntity(const COM_INSTANCE& entity);
  void RemoveArea(const COM_INSTANCE& area);
  // From every area of the world that holds it, then from the world.
  void RemoveEntity(const COM_INSTANCE& entity);
  // A new area on the catalogue, added to the world.
  void AddAreaFromCatalog(const COM_INSTANCE& catalog);
  // The first area of the world on that catalogue leaves the world.
  void RemoveAreaOfCatalog(const COM_INSTANCE& catalog);
  // When the area is in the world.
  void AddEntityToArea(const COM_INSTANCE& entity, const COM_INSTANCE& area);

  // ---- camera, gameplay, character ----
  const COM_INSTANCE& GetCameraIcon() const { return m_cameraIcon; }
  const COM_INSTANCE& GetGameplay() const { return m_gameplay; }
  const COM_INSTANCE& GetCameraSystem() const { return m_cameraSystem; }
  // The camera system's camera (empty without a system).
  COM_INSTANCE GetCamera() const;
  // The gameplay's controlled entity (empty without a gameplay).
  COM_INSTANCE GetCharacter() const;
  // Bank kind 0, 1, 2: a new zone, plane or shot system; -1: warned, no
  // change; any other kind keeps the current system.
  void SetCameraBank(const COM_INSTANCE& bank);
  // A script entity that has a motion kit or the data for one (else
  // warned); it triggers zones, the previous one no longer does.
  void SetCharacter(const COM_INSTANCE& entity);
  void SetGameplay(const COM_INSTANCE& gameplay);
  // Stores the gameplay without taking its camera system (method 32).
  void StoreGameplay(const COM_INSTANCE& gameplay) { m_gameplay = gameplay; }
  void SetCameraIconMode(bool on);

  // ---- display ----
  const COM_INSTANCE& GetViewportList() const { return m_viewportList; }
  const COM_INSTANCE& GetMainViewport() const { return m_mainViewport; }
  const COM_INSTANCE& GetSecondViewport() const { return m_secondViewport; }
  bool IsActive() const { return m_active != 0; }
  void SetActive(bool active);
  void SetLetterbox(bool on);

 private:
  // The world, or null with the bare warning.
  WORLD* WorldOrWarn() const;

  COM_INSTANCE m_world;
  COM_INSTANCE m_cameraIcon;
  COM_INSTANCE m_gameplay;
  COM_INSTANCE m_cameraSystem;
  COM_INSTANCE m_viewportList;
  COM_INSTANCE m_mainViewport;
  COM_INSTANCE m_secondViewport;
  uint8_t m_active = 1;
  // Debug toggles the class keeps; nothing reads them.
  [[maybe_unused]] uint8_t m_toggles[2] = {0, 0};
};

}  // namespace SINT
}  // namespace VYN
