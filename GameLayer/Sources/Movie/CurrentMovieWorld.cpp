/*
 * Keeps one counted world reference in a function-local static, made on first use. Setter, clearer
 * and lookup all go through it, and the lookup resolves the world anew on each call.
 */
#include "GameLayer/Sources/Movie/CurrentMovieWorld.h"

#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN::SINT {

COM_INSTANCE& CurrentMovieWorld() {
  static auto* reference = new COM_INSTANCE;
  return *reference;
}

void SetCurrentMovieWorld(const COM_INSTANCE& world) { CurrentMovieWorld() = world; }

void ClearCurrentMovieWorld() { CurrentMovieWorld().Clear(); }

WORLD* GetCurrentMovieWorld() {
  const COM_INSTANCE& reference = CurrentMovieWorld();
  if (reference.IsNull()) return nullptr;
  return WORLD::From(reference);
}

}  // namespace VYN::SINT
