#pragma once
// Recording stand-ins for what the game shell (SINT::SHELL) drives
// (GameLayer/Sources/Shell/ShellLinks.h): camera icons are the world fakes'
// test entities (WorldFakes.h), so that they can join a world; camera
// systems, camera banks, gameplays, viewports and viewport lists are one
// test communicator class (TEST_SHELL_PART) whose fields the links read and
// write. Every call is appended to the world fakes' event list
// ("<operation> <object id>[ <argument>]"), creations as "Create<what> <id>".
// The gameplay link serves TEST_SHELL_PART: a shell's script methods take
// only that class as its gameplay.
// Header only: used by the game layer's tests. INSTALLED_SHELL_FAKES
// installs the three links (and the world and area fakes) for its lifetime.

#include <cstdint>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "GameLayer/Sources/Shell/ShellLinks.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "TestKit/Sources/AreaFakes.h"
#include "TestKit/Sources/WorldFakes.h"

namespace VYN::TEST {

class TEST_SHELL_PART : public TEST_WORLD_CLASS<TEST_SHELL_PART, 9481> {
 public:
  using TEST_WORLD_CLASS::TEST_WORLD_CLASS;
  std::string what;
  int32_t classId = 0;
  // As a viewport.
  float top = -1.0f, height = -1.0f;
  COM_INSTANCE camera;
  // As a viewport list.
  std::vector<COM_INSTANCE> viewports;
  // As a camera system (camera above).
  COM_INSTANCE bank;
  // As a camera bank.
  int32_t bankKind = -1;
  // As a gameplay.
  COM_INSTANCE system, controlled;
  bool active = false;
  bool iconMode = false;
};

// As a viewport list, method 20 answers its engine viewport list (none), as
// the display asks when a display manager exists; 16 to 19 do nothing.
inline void AddViewportListMethods() {
  static const bool added = [] {
    KCOM::CLASS_DESCRIPTOR* d = TEST_SHELL_PART::Descriptor();
    for (int32_t n = d->GetMethodCount(); n < 20; ++n)
      KSERV::AddScriptMethod(d, n, [](void*, void*, void*) -> int32_t { return 0; });
    KSERV::AddScriptMethod(d, 20, [](void*, void* result, void*) -> int32_t {
      if (result != nullptr) new (result) COM_INSTANCE();
      return 0;
    });
    return true;
  }();
  (void)added;
}

inline COM_INSTANCE NewShellPart(const char* what, int32_t classId = 0) {
  COM_INSTANCE part = TEST_SHELL_PART::Create();
  TEST_SHELL_PART::Of(part)->what = what;
  TEST_SHELL_PART::Of(part)->classId = classId;
  RECORDING_WORLD_ENTITY_LINK::Record((std::string("Create") + what).c_str(), part,
                                      classId != 0 ? std::to_string(classId) : "");
  return part;
}

class RECORDING_SHELL_CAMERA_LINK : public SINT::SHELL_CAMERA_LINK {
 public:
  using P = TEST_SHELL_PART;
  COM_INSTANCE CreateCameraIcon() override {
    COM_INSTANCE icon = TEST_SCRIPT_ENTITY::Create();
    RECORDING_WORLD_ENTITY_LINK::Record("CreateCameraIcon", icon);
    return icon;
  }
  COM_INSTANCE CreateCameraSystem(int32_t classId) override { return NewShellPart("CameraSystem", classId); }
  void AttachFreeCamBehaviour(const COM_INSTANCE& camera) override {
    RECORDING_WORLD_ENTITY_LINK::Record("AttachFreeCamBehaviour", camera);
  }
  bool HasCamera(const COM_INSTANCE& system) override { return P::Of(system) && !P::Of(system)->camera.IsNull(); }
  COM_INSTANCE GetCameraHandle(const COM_INSTANCE& system) override {
    return P::Of(system) ? P::Of(system)->camera : COM_INSTANCE();
  }
  void SetCamera(const COM_INSTANCE& system, const COM_INSTANCE& camera) override {
    if (P::Of(system)) P::Of(system)->camera = camera;
    RECORDING_WORLD_ENTITY_LINK::Record("SetCamera", system, WorldEventOf("to", camera));
  }
  void SetBank(const COM_INSTANCE& system, const COM_INSTANCE& bank) override {
    if (P::Of(system)) P::Of(system)->bank = bank;
    RECORDING_WORLD_ENTITY_LINK::Record("SetBank", system, WorldEventOf("to", bank));
  }
  int32_t GetBankKind(const COM_INSTANCE& bank) override { return P::Of(bank) ? P::Of(bank)->bankKind : BANK_NONE; }
};

class RECORDING_SHELL_GAMEPLAY_LINK : public SINT::SHELL_GAMEPLAY_LINK {
 public:
  using P = TEST_SHELL_PART;
  int32_t GetGameplayClassId() const override { return P::CLASS_ID; }
  COM_INSTANCE CreatePadGameplay() override { return NewShellPart("Gameplay", PAD_GAMEPLAY_CLASS_ID); }
  void SetActive(const COM_INSTANCE& gameplay, bool active) override {
    if (P::Of(gameplay)) P::Of(gameplay)->active = active;
    RECORDING_WORLD_ENTITY_LINK::Record("SetActive", gameplay, active ? "1" : "0");
  }
  COM_INSTANCE GetCameraSystem(const COM_INSTANCE& gameplay) override {
    return P::Of(gameplay) ? P::Of(gameplay)->system : COM_INSTANCE();
  }
  void SetCameraSystem(const COM_INSTANCE& gameplay, const COM_INSTANCE& system) override {
    if (P::Of(gameplay)) P::Of(gameplay)->system = system;
    RECORDING_WORLD_ENTITY_LINK::Record("SetCameraSystem", gameplay, WorldEventOf("to", system));
  }
  COM_INSTANCE GetControlledEntity(const COM_INSTANCE& gameplay) override {
    return P::Of(gameplay) ? P::Of(gameplay)->controlled : COM_INSTANCE();
  }
  void SetControlledEntity(const COM_INSTANCE& gameplay, const COM_INSTANCE& entity) override {
    if (P::Of(gameplay)) P::Of(gameplay)->controlled = entity;
    RECORDING_WORLD_ENTITY_LINK::Record("SetControlledEntity", gameplay, WorldEventOf("to", entity));
  }
  void SetCameraIconMode(const COM_INSTANCE& gameplay, bool on) override {
    if (P::Of(gameplay)) P::Of(gameplay)->iconMode = on;
    RECORDING_WORLD_ENTITY_LINK::Record("SetCameraIconMode", gameplay, on ? "1" : "0");
  }
};

class RECORDING_SHELL_VIEWPORT_LINK : public SINT::SHELL_VIEWPORT_LINK {
 public:
  using P = TEST_SHELL_PART;
  COM_INSTANCE CreateViewport() override { return NewShellPart("Viewport"); }
  COM_INSTANCE CreateViewportList() override { return NewShellPart("ViewportList"); }
  void SetCamera(const COM_INSTANCE& viewport, const COM_INSTANCE& camera) override {
    if (P::Of(viewport)) P::Of(viewport)->camera = camera;
    RECORDING_WORLD_ENTITY_LINK::Record("SetViewportCamera", viewport, WorldEventOf("to", camera));
  }
  void SetTop(const COM_INSTANCE& viewport, float percent) override {
    if (P::Of(viewport)) P::Of(viewport)->top = percent;
    RECORDING_WORLD_ENTITY_LINK::Record("SetTop", viewport, std::to_string(percent));
  }
  void SetHeight(const COM_INSTANCE& viewport, float percent) override {
    if (P::Of(viewport)) P::Of(viewport)->height = percent;
    RECORDING_WORLD_ENTITY_LINK::Record("SetHeight", viewport, std::to_string(percent));
  }
  void AddViewport(const COM_INSTANCE& list, const COM_INSTANCE& viewport) override {
    if (P::Of(list)) P::Of(list)->viewports.push_back(viewport);
    RECORDING_WORLD_ENTITY_LINK::Record("AddViewport", list, WorldEventOf("with", viewport));
  }
};

struct INSTALLED_SHELL_FAKES {
  INSTALLED_SHELL_FAKES() {
    AddViewportListMethods();
    SINT::SHELL_CAMERA_LINK::Install(&cameras);
    SINT::SHELL_GAMEPLAY_LINK::Install(&gameplays);
    SINT::SHELL_VIEWPORT_LINK::Install(&viewports);
  }
  ~INSTALLED_SHELL_FAKES() {
    SINT::SHELL_CAMERA_LINK::Install(nullptr);
    SINT::SHELL_GAMEPLAY_LINK::Install(nullptr);
    SINT::SHELL_VIEWPORT_LINK::Install(nullptr);
  }
  INSTALLED_SHELL_FAKES(const INSTALLED_SHELL_FAKES&) = delete;
  INSTALLED_SHELL_FAKES& operator=(const INSTALLED_SHELL_FAKES&) = delete;
  INSTALLED_AREA_FAKES world;
  RECORDING_SHELL_CAMERA_LINK cameras;
  RECORDING_SHELL_GAMEPLAY_LINK gameplays;
  RECORDING_SHELL_VIEWPORT_LINK viewports;
};

}  // namespace VYN::TEST
