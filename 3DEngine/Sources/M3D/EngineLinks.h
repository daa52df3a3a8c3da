#pragma once
// The 3D engine's neighbours that are built in later subsystems (the
// behaviour manager of the animation, the 2D interface manager and its
// elements, the physics and collision managers, the loading screen) and the
// game layer's per-frame values the display reads. Each is an interface whose
// default does nothing (or answers a neutral value); the subsystem installs
// its own at start-up, tests install recording fakes. Install(null) restores
// the default. The links are not owned. Main thread only.

#include <cstdint>

namespace VYN {
class COM_INSTANCE;
class VYN_STRING;
struct MATRIX;
}  // namespace VYN

namespace VYN::KCORE {
class TEXTURE_DX;
}

namespace VYN::M3D {

class INTERFACE_3D;

// The managers the engine creates, advances and deletes.
class ENGINE_MANAGERS {
 public:
  virtual ~ENGINE_MANAGERS() = default;
  // Behaviour manager (animation).
  virtual void CreateBehaviorManager() {}
  virtual void DeleteBehaviorManager() {}
  virtual void UpdateBehaviors(float seconds) {}
  virtual void PrepareBehaviorDisplay() {}
  // Everything pending dropped (script method 19 and the script restart).
  virtual void PurgeBehaviors() {}
  // Animated nodes brought up to date while a loading screen hides the scene.
  virtual void RefreshAnimatedNodes() {}
  // 2D interface manager.
  virtual void CreateInterfaceManager() {}
  virtual void DeleteInterfaceManager() {}
  virtual void UpdateInterfaces(float seconds) {}
  // Displays the interfaces opened this frame, then releases them.
  virtual void CloseAllInterfaces() {}
  virtual void RefreshScreenSize() {}
  // The text parser's symbols.
  virtual void RegisterTextSymbol(const VYN_STRING& name, const VYN_STRING& text) {}
  virtual void ClearTextSymbols() {}
  // Physics and collision.
  virtual void CreatePhysicManager() {}
  virtual void DeletePhysicManager() {}
  virtual void UpdatePhysics() {}
  virtual void CreateCollisionManager() {}
  virtual bool IsCollisionOn() { return false; }
  // Loading screen.
  virtual void RunLoadingScreenDisplay() {}
  virtual bool IsLoadingScreenShown() { return false; }

  static ENGINE_MANAGERS& Get();
  static void Install(ENGINE_MANAGERS* link);
};

// A textured screen quad of a viewport filter: corners top-left, top-right,
// bottom-left, bottom-right in screen pixels, their texture coordinates and
// one vertex colour.
struct FILTER_QUAD {
  float x[4], y[4], u[4], v[4];
  uint32_t colour;
};

// What the viewport filters need of their materials: the size of the texture
// a pre-lit or vertex-colour material holds, the shader's texture matrix
// (taken once: the shader's matrix flag is cleared), and the quad drawn with
// the material with culling and depth off, the identity world matrix, and
// the states restored after it.
class FILTER_MATERIALS {
 public:
  virtual ~FILTER_MATERIALS() = default;
  // False when the material holds no texture.
  virtual bool GetTextureSize(const COM_INSTANCE& material, int32_t* width, int32_t* height) { return false; }
  // False when the shader's texture-matrix flag is clear.
  virtual bool TakeTextureMatrix(const COM_INSTANCE& material, MATRIX* matrix) { return false; }
  virtual void DrawQuad(const COM_INSTANCE& material, const FILTER_QUAD& quad) {}

  static FILTER_MATERIALS& Get();
  static void Install(FILTER_MATERIALS* link);
};

// The 2D elements (IHM_ELEMENT_ABC and its kinds) as the display lists use
// them, by reference.
class IHM_ELEMENTS {
 public:
  virtual ~IHM_ELEMENTS() = default;
  virtual float GetPriority(const COM_INSTANCE& element) { return 0.0f; }
  virtual bool CanGoUnderInterfaces(const COM_INSTANCE& element) { return true; }
  virtual bool IsPersistent(const COM_INSTANCE& element) { return false; }
  virtual void SetDirty(const COM_INSTANCE& element, bool dirty) {}
  virtual void Display(const COM_INSTANCE& element, int32_t pass) {}
  // A new dynamic text element (IHM_ELEMENT_TEXT) into out; left null when
  // the 2D interface is absent.
  virtual void CreateTextElement(COM_INSTANCE* out) {}
  // Gives a viewport's text element the default font (class 2094, object 1),
  // the whole rectangle (0, 0, 100, 100) and clears its second visibility
  // byte.
  virtual void PrepareViewportText(const COM_INSTANCE& text) {}
  // The element's owner field: the 3D interface that holds it (null for
  // none); set and read by the 3D interfaces only.
  virtual INTERFACE_3D* GetOwner3D(const COM_INSTANCE& element) { return nullptr; }
  virtual void SetOwner3D(const COM_INSTANCE& element, INTERFACE_3D* owner) {}
  // The display manager's textured screen quads (the image holders, the
  // software cursor, the video): what is missing of the texture object (when
  // texture is not null), the vertex-colour material and the quad
  // (IHM_ELEMENT_QUAD) is created, and a new quad gets the material.
  virtual void CreateScreenQuad(COM_INSTANCE* texture, COM_INSTANCE* material, COM_INSTANCE* quad) {}
  // The texture object shows the device texture (not owned; null takes the
  // previous one back out).
  virtual void SetScreenQuadTexture(const COM_INSTANCE& texture, KCORE::TEXTURE_DX* image) {}
  // The material draws the texture object; with a blend mode other than 0
  // it blends by that mode (material flag 0x10); it is rebuilt.
  virtual void SetScreenQuadMaterial(const COM_INSTANCE& material, const COM_INSTANCE& texture, int32_t blend) {}
  // The quad's vertex colours and points (top-left, top-right, bottom-left,
  // bottom-right, percent of the screen); the quad is made visible.
  virtual void ShowScreenQuad(const COM_INSTANCE& quad, const uint32_t colours[4], const float points[4][2]) {}
  // The quad's points are placed over the whole screen on any aspect ratio,
  // never fitted into the centred 4:3 area of a wide screen: the software
  // cursor, whose points already follow the pointer.
  virtual void PlaceScreenQuadOnWholeScreen(const COM_INSTANCE& quad) {}

  static IHM_ELEMENTS& Get();
  static void Install(IHM_ELEMENTS* link);
};

// What the game layer publishes each frame. The game layer's core (worlds
// and areas) installs it; until then the defaults answer: no area.
class GAME_LAYER_STATE {
 public:
  virtual ~GAME_LAYER_STATE() = default;
  // The two area numbers (index 0 and 1); 0 when none.
  virtual int32_t GetAreaNumber(int32_t index) { return 0; }
  // The keyboard-and-mouse gameplay is the active one.
  virtual bool IsKeyboardMouseGameplayActive() { return false; }

  static GAME_LAYER_STATE& Get();
  static void Install(GAME_LAYER_STATE* link);
};

}  // namespace VYN::M3D
