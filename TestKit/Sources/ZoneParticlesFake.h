#pragma once
// A zone particle system that keeps every quad queued into it (the glows'
// sprites and oriented quads) and draws nothing. Header only: while an
// INSTALLED_ZONE_PARTICLES lives, every zone made gets one.

#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"

namespace VYN::TEST {

class RECORDING_ZONE_PARTICLES : public M3D::ZONE_PARTICLES {
 public:
  void Update(float) override {}
  void ClearEmitters() override {}
  void ClearAll() override {
    sprites.clear();
    quads.clear();
  }
  void QueueSprite(const M3D::QUEUED_SPRITE& sprite) override { sprites.push_back(sprite); }
  void QueueOrientedQuad(const M3D::QUEUED_QUAD& quad) override { quads.push_back(quad); }

  // The recorder of a zone (null for a zone made without one).
  static RECORDING_ZONE_PARTICLES* Of(const M3D::ZONE* zone) {
    return zone != nullptr ? dynamic_cast<RECORDING_ZONE_PARTICLES*>(zone->GetParticles()) : nullptr;
  }

  std::vector<M3D::QUEUED_SPRITE> sprites;
  std::vector<M3D::QUEUED_QUAD> quads;
};

struct INSTALLED_ZONE_PARTICLES {
  INSTALLED_ZONE_PARTICLES() { M3D::ZONE_PARTICLES::SetFactory(&Make); }
  ~INSTALLED_ZONE_PARTICLES() { M3D::ZONE_PARTICLES::SetFactory(nullptr); }
  INSTALLED_ZONE_PARTICLES(const INSTALLED_ZONE_PARTICLES&) = delete;
  INSTALLED_ZONE_PARTICLES& operator=(const INSTALLED_ZONE_PARTICLES&) = delete;
  static M3D::ZONE_PARTICLES* Make() { return new RECORDING_ZONE_PARTICLES; }
};

}  // namespace VYN::TEST
