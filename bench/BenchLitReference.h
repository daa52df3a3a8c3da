#pragma once
// What the rendering benchmarks share: the frame around each drawing (a
// black clear, then the present and the read-back of the front buffer), and
// what the hand-written GL program takes from the engine's scene in the
// device's form: the view the render context hands the device (identity
// with z flipped), the context's projection, world matrices, a directional
// sun and a point lamp, and a plain white material.

#include <cstring>
#include <vector>

#include "KernelCore/Sources/Display/LightSource.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "Platform/Sources/Render/GraphicsDevice.h"

namespace VYN::BENCH {

// A scene with a render context, its device and a frame image.
template <typename SCENE>
void BeginFrame(SCENE* scene) {
  scene->context->BeginScene();
  COLOR black(0xFF000000u);
  scene->context->Clear(3, &black, 1.0f, 0);
}

template <typename SCENE>
void EndFrame(SCENE* scene) {
  scene->context->EndScene();
  scene->context->Present();
  scene->device->GetFrontBufferData(scene->image.data());
}

struct LIT_REFERENCE_INPUTS {
  PLATFORM::GFX_MATRIX view{};
  PLATFORM::GFX_MATRIX projection{};
  std::vector<PLATFORM::GFX_MATRIX> worlds;
  PLATFORM::GFX_LIGHT sun{};
  PLATFORM::GFX_LIGHT lamp{};
  PLATFORM::GFX_MATERIAL material{{1, 1, 1, 1}, {1, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0.0f};
};

inline LIT_REFERENCE_INPUTS LitReferenceInputs(const MATRIX& projection, const std::vector<MATRIX>& worlds,
                                               const KCORE::LIGHT_SOURCE& sun, const KCORE::LIGHT_SOURCE& lamp) {
  LIT_REFERENCE_INPUTS in;
  in.view.m[0][0] = in.view.m[1][1] = in.view.m[3][3] = 1.0f;
  in.view.m[2][2] = -1.0f;
  std::memcpy(in.projection.m, projection.m, sizeof(in.projection.m));
  in.worlds.resize(worlds.size());
  for (size_t i = 0; i < worlds.size(); ++i) std::memcpy(in.worlds[i].m, worlds[i].m, sizeof(in.worlds[i].m));
  const VECTOR& direction = sun.GetDirection();
  in.sun.direction[0] = direction.x;
  in.sun.direction[1] = direction.y;
  in.sun.direction[2] = direction.z;
  in.sun.diffuse[0] = sun.GetDiffuse().r;
  in.sun.diffuse[1] = sun.GetDiffuse().g;
  in.sun.diffuse[2] = sun.GetDiffuse().b;
  const VECTOR& position = lamp.GetPosition();
  in.lamp.position[0] = position.x;
  in.lamp.position[1] = position.y;
  in.lamp.position[2] = position.z;
  in.lamp.diffuse[0] = lamp.GetDiffuse().r;
  in.lamp.diffuse[1] = lamp.GetDiffuse().g;
  in.lamp.diffuse[2] = lamp.GetDiffuse().b;
  in.lamp.range = lamp.GetRange();
  lamp.GetAttenuation(in.lamp.attenuation0, in.lamp.attenuation1, in.lamp.attenuation2);
  return in;
}

}  // namespace VYN::BENCH
