/*
 * Gives the 3D engine neighbours whose answers are public fields and whose records are public
 * containers: a test fills the fields, runs engine code, then reads the containers. The fakes
 * share no state with each other and do not clear their records, so counts run on for as long as a
 * fake lives. INSTALLED_ENGINE_FAKES owns one of each and registers their addresses, so it has to
 * outlive the engine code that uses them.
 */
#pragma once
// Recording stand-ins for the 3D engine's neighbours (EngineLinks.h) and for
// the display manager's device (DisplayManager.h): each call is appended to
// a list of names, and the answers come from fields the test sets. Header
// only: the 3D engine's tests include it; INSTALLED_ENGINE_FAKES installs
// all of them for its lifetime.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/M3D/EngineLinks.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Matrix.h"

namespace VYN::TEST {

// One list serves the behaviour, interface, physics and collision calls alike, so a test can check
// their order across managers. The two questions, IsCollisionOn and IsLoadingScreenShown, leave no
// entry in it.
class RECORDING_ENGINE_MANAGERS : public M3D::ENGINE_MANAGERS {
 public:
  void CreateBehaviorManager() override { calls.push_back("CreateBehaviorManager"); }
  void DeleteBehaviorManager() override { calls.push_back("DeleteBehaviorManager"); }
  void UpdateBehaviors(float seconds) override {
    calls.push_back("UpdateBehaviors");
    // Grows in step with the "UpdateBehaviors" entries: the second such entry in calls belongs to
    // behaviorSeconds[1].
    behaviorSeconds.push_back(seconds);
  }
  void PrepareBehaviorDisplay() override { calls.push_back("PrepareBehaviorDisplay"); }
  void PurgeBehaviors() override { calls.push_back("PurgeBehaviors"); }
  void CreateInterfaceManager() override { calls.push_back("CreateInterfaceManager"); }
  void DeleteInterfaceManager() override { calls.push_back("DeleteInterfaceManager"); }
  // Unlike UpdateBehaviors, the seconds are not kept, so only the number and place of these calls
  // can be checked.
  void UpdateInterfaces(float seconds) override { calls.push_back("UpdateInterfaces"); }
  void CloseAllInterfaces() override { calls.push_back("CloseAllInterfaces"); }
  void RefreshScreenSize() override { calls.push_back("RefreshScreenSize"); }
  void RegisterTextSymbol(const VYN_STRING& name, const VYN_STRING& text) override {
    calls.push_back("RegisterTextSymbol");
  }
  void ClearTextSymbols() override { calls.push_back("ClearTextSymbols"); }
  void CreatePhysicManager() override { calls.push_back("CreatePhysicManager"); }
  void DeletePhysicManager() override { calls.push_back("DeletePhysicManager"); }
  void UpdatePhysics() override { calls.push_back("UpdatePhysics"); }
  void CreateCollisionManager() override { calls.push_back("CreateCollisionManager"); }
  bool IsCollisionOn() override { return collisionOn; }
  void RunLoadingScreenDisplay() override { calls.push_back("RunLoadingScreenDisplay"); }
  bool IsLoadingScreenShown() override { return loadingScreen; }

  std::vector<std::string> calls;
  std::vector<float> behaviorSeconds;
  bool collisionOn = false;
  bool loadingScreen = false;
};

// Elements are told apart by their handle; priorities default to 0.
class RECORDING_IHM_ELEMENTS : public M3D::IHM_ELEMENTS {
 public:
  // Indexing the map adds an entry of 0 for an unknown handle, so merely asking for a priority
  // makes the map grow.
  float GetPriority(const COM_INSTANCE& element) override { return priorities[element.GetHandle()]; }
  // The presence of the handle decides, not the bool stored with it: overOnly[handle] = false
  // still makes the answer false. IsPersistent reads its map the same way, so erase the key to
  // undo a setting.
  bool CanGoUnderInterfaces(const COM_INSTANCE& element) override { return !overOnly.count(element.GetHandle()); }
  bool IsPersistent(const COM_INSTANCE& element) override { return persistent.count(element.GetHandle()) != 0; }
  // Counts calls whatever the flag: setting an element dirty and then clean leaves 2.
  void SetDirty(const COM_INSTANCE& element, bool dirty) override { ++dirtied[element.GetHandle()]; }
  // The pass is not kept; an element drawn in two passes is listed twice, in drawing order.
  void Display(const COM_INSTANCE& element, int32_t pass) override { displayed.push_back(element.GetHandle()); }
  void CreateTextElement(COM_INSTANCE* out) override { *out = nextText; }
  void PrepareViewportText(const COM_INSTANCE& text) override { ++preparedTexts; }
  M3D::INTERFACE_3D* GetOwner3D(const COM_INSTANCE& element) override {
    // Uses find, so asking for an unknown owner adds no entry. An owner set to null and an element
    // never set both answer null.
    auto it = owners.find(element.GetHandle());
    return it != owners.end() ? it->second : nullptr;
  }
  void SetOwner3D(const COM_INSTANCE& element, M3D::INTERFACE_3D* owner) override {
    owners[element.GetHandle()] = owner;
  }

  std::map<const void*, float> priorities;
  std::map<const void*, bool> overOnly;
  std::map<const void*, bool> persistent;
  std::map<const void*, int32_t> dirtied;
  std::vector<const void*> displayed;
  std::map<const void*, M3D::INTERFACE_3D*> owners;
  // What the next viewport gets as its text element.
  COM_INSTANCE nextText;
  int32_t preparedTexts = 0;
};

// Filter materials told apart by their handle: texture sizes and texture
// matrices come from the maps; every quad drawn is kept.
class RECORDING_FILTER_MATERIALS : public M3D::FILTER_MATERIALS {
 public:
  struct SIZE {
    int32_t width, height;
  };
  bool GetTextureSize(const COM_INSTANCE& material, int32_t* width, int32_t* height) override {
    auto it = sizes.find(material.GetHandle());
    // On failure the outputs are left untouched, so the caller must look at the result before
    // using the size.
    if (it == sizes.end()) return false;
    *width = it->second.width;
    *height = it->second.height;
    return true;
  }
  bool TakeTextureMatrix(const COM_INSTANCE& material, MATRIX* matrix) override {
    auto it = matrices.find(material.GetHandle());
    if (it == matrices.end()) return false;
    *matrix = it->second;
    // Each matrix is handed out once: a second call for the same material returns false until the
    // test stores another.
    matrices.erase(it);
    return true;
  }
  void DrawQuad(const COM_INSTANCE& material, const M3D::FILTER_QUAD& quad) override {
    // Both lists grow together, so drawnMaterials[i] is the material of quads[i].
    drawnMaterials.push_back(material.GetHandle());
    quads.push_back(quad);
  }
  std::map<const void*, SIZE> sizes;
  std::map<const void*, MATRIX> matrices;
  std::vector<const void*> drawnMaterials;
  std::vector<M3D::FILTER_QUAD> quads;
};

class FAKE_GAME_LAYER_STATE : public M3D::GAME_LAYER_STATE {
 public:
  // Any index other than 0 answers area1, including negative ones.
  int32_t GetAreaNumber(int32_t index) override { return index == 0 ? area0 : area1; }
  bool IsKeyboardMouseGameplayActive() override { return keyboardMouse; }
  int32_t area0 = 0;
  int32_t area1 = 0;
  bool keyboardMouse = false;
};

// A render target is a heap record of its size, and the opaque pointer given to the engine is that
// record's address. No pixels exist: drawing and reload calls are only counted, and clearing
// leaves no trace.
class RECORDING_DISPLAY_DEVICE : public DISPLAY_DEVICE {
 public:
  struct TARGET {
    uint32_t width, height;
  };
  // The format is ignored. A request for 640 by 360 adds "640x360" to created, which keeps the
  // size readable after the target is destroyed.
  void* CreateRenderTarget(uint32_t width, uint32_t height, int32_t engineFormat) override {
    targets.push_back(new TARGET{width, height});
    created.push_back(std::to_string(width) + "x" + std::to_string(height));
    return targets.back();
  }
  void DestroyRenderTarget(void* target) override {
    ++destroyed;
    // The record is freed but its pointer stays in targets, so a test must not read through an
    // entry once its target has been destroyed; created and destroyed hold what can still be
    // checked.
    delete static_cast<TARGET*>(target);
  }
  // The pointer is cast without a check: it must come from CreateRenderTarget and not have been
  // destroyed yet.
  void GetRenderTargetSize(void* target, uint32_t* width, uint32_t* height) override {
    *width = static_cast<TARGET*>(target)->width;
    *height = static_cast<TARGET*>(target)->height;
  }
  void StretchToBackBuffer(void* target, uint32_t width, uint32_t height) override { ++stretches; }
  void ClearRenderTarget(void* target) override {}
  // The recorded targets have no surface: the screen effects do not run.
  RENDER_SURFACE* GetSurface(void* target) override { return nullptr; }
  KCORE::TEXTURE_DX* LoadTexture(const char* path, bool dds) override {
    // The path must not be null, as a std::string is built from it. Loading "sky" with dds set
    // records "sky (dds)"; the null result means that no test gets a real texture.
    loads.push_back(std::string(path) + (dds ? " (dds)" : ""));
    return nullptr;
  }
  bool AreHdTexturesOn() override { return hd; }
  void ReloadAllTextures(int32_t quality) override { ++reloads; }
  void ReleaseDeviceTextures() override {}
  void SetTextureStreamingMode(int32_t mode) override { streamingModes.push_back(mode); }

  std::vector<TARGET*> targets;
  std::vector<std::string> created;
  int32_t destroyed = 0;
  int32_t stretches = 0;
  std::vector<std::string> loads;
  int32_t reloads = 0;
  std::vector<int32_t> streamingModes;
  bool hd = false;
};

struct INSTALLED_ENGINE_FAKES {
  INSTALLED_ENGINE_FAKES() {
    M3D::ENGINE_MANAGERS::Install(&managers);
    M3D::IHM_ELEMENTS::Install(&elements);
    M3D::GAME_LAYER_STATE::Install(&game);
    DISPLAY_DEVICE::Install(&device);
    M3D::FILTER_MATERIALS::Install(&filterMaterials);
  }
  ~INSTALLED_ENGINE_FAKES() {
    // The destructor's body runs before the members are destroyed, so the links are reset while
    // the fakes still exist. Of two installers alive at once, the first to end also resets the
    // links of the other.
    M3D::ENGINE_MANAGERS::Install(nullptr);
    M3D::IHM_ELEMENTS::Install(nullptr);
    M3D::GAME_LAYER_STATE::Install(nullptr);
    DISPLAY_DEVICE::Install(nullptr);
    M3D::FILTER_MATERIALS::Install(nullptr);
  }
  RECORDING_ENGINE_MANAGERS managers;
  RECORDING_IHM_ELEMENTS elements;
  FAKE_GAME_LAYER_STATE game;
  RECORDING_DISPLAY_DEVICE device;
  RECORDING_FILTER_MATERIALS filterMaterials;
};

}  // namespace VYN::TEST
