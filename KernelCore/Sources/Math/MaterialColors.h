#pragma once
// MATERIAL_COLORS: the lighting colours of a surface, held by every shader:
// diffuse, specular, emissive and ambient (in this order, which is not the
// render device's), then the specular power. No stream form.

#include "KernelCore/Sources/Math/ColorFloat.h"

namespace VYN {

struct MATERIAL_COLORS {
  COLOR_FLOAT diffuse;
  COLOR_FLOAT specular;
  COLOR_FLOAT emissive;
  COLOR_FLOAT ambient;
  float specularPower;

  // White diffuse and ambient, black specular and emissive, power 0.
  MATERIAL_COLORS()
      : diffuse(1.0f, 1.0f, 1.0f, 1.0f),
        specular(0.0f, 0.0f, 0.0f, 0.0f),
        emissive(0.0f, 0.0f, 0.0f, 0.0f),
        ambient(1.0f, 1.0f, 1.0f, 1.0f),
        specularPower(0.0f) {}
  // Ambient is always white.
  MATERIAL_COLORS(const COLOR_FLOAT& diffuseColor, const COLOR_FLOAT& specularColor,
                  const COLOR_FLOAT& emissiveColor, float power)
      : diffuse(diffuseColor),
        specular(specularColor),
        emissive(emissiveColor),
        ambient(1.0f, 1.0f, 1.0f, 1.0f),
        specularPower(power) {}
};

static_assert(sizeof(MATERIAL_COLORS) == 68);

}  // namespace VYN
