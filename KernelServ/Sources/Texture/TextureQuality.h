#pragma once
// The display's texture-quality setting (0 high, 1, 2 low; 0 at start) and
// what it drives: the loading mode of texture resources and the levels
// skipped when every texture is given to the device again. The display
// manager keeps its own copy in step through Set and learns of a change
// through the hook it installs (it then raises its pending change). Main
// thread only.

#include <cstdint>

namespace VYN::KSERV {

class TEXTURE_QUALITY {
 public:
  static constexpr int32_t DEFAULT = 0;

  static int32_t Get();
  // A value other than the current one is stored and sets the loading mode
  // (TEXTURE_NEW::SetTextureLoadingMode): 2 while HD textures are on, else
  // 2, 1 or 0 for qualities 0, 1 and 2 (another value leaves the mode); the
  // change hook runs and the answer is true. The current value does
  // nothing and answers false.
  static bool Set(int32_t quality);
  // Called after each change (null: none).
  static void SetChangeHook(void (*hook)());
  // Every listed texture given to the device again, reduced by the current
  // quality where its flags allow (after a device re-open).
  static void ReloadTextures();
  // Back to the default, without hook (tests).
  static void Reset();
};

}  // namespace VYN::KSERV
