// Fuzzes the particle forms, picked by the first byte: 0 the sprite
// shape's "PARTICLE" chunk (versions 0 to 3, the second byte picks), 1 the
// emitter's "PARTICLE" chunk (versions 0 and 1), 2 the force-field stream
// form of the uniform, radial, vortex and life fields (the second byte
// picks the class). Other values are kept for further forms. Whatever the
// bytes, nothing is read outside them, a refused chunk leaves its object as
// it was, no count is taken beyond the bytes that could hold it, an
// emitter's capacity stays within 1..16,384, and every object can be
// queried, run and written again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/ForceFields/ForceFields.h"
#include "3DEngine/Sources/SceneGraph/Entities/Particles/ParticleEmitter.h"
#include "3DEngine/Sources/SceneGraph/Entities/Particles/ParticleShape.h"
#include "FuzzClasses.h"
#include "FuzzImageSupport.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Display/ParticleShapeSpriteData.h"
#include "KernelCore/Sources/Display/ParticleSpriteArray.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using namespace VYN::M3D;
using VYN::FUZZ::ReadChunkBody;

constexpr float SENTINEL = -77.0f;

void ReadShape(std::vector<uint8_t>& bytes, int32_t version) {
  PARTICLE_SHAPE_SPRITE shape(PARTICLE_SHAPE_SPRITE::GetClassDescriptor(), nullptr);
  KCORE::PARTICLE_SHAPE_SPRITE_DATA& data = *shape.GetSpriteData();
  data.SetLifeSpan(SENTINEL);
  const bool read = ReadChunkBody(bytes, [&](KCORE::IO_STREAM& s) { return shape.ReadBody(s, version); });
  if (!read && (data.GetLifeSpan() != SENTINEL || data.GetKeyCount(0) != 1)) __builtin_trap();
  // Each key takes at least eight bytes of the chunk.
  const size_t keys = size_t(data.GetKeyCount(0)) + size_t(data.GetSizeTrack().GetKeyCount()) +
                      size_t(data.GetCornerKeyCount());
  if (read && keys > bytes.size() / 8 + 3) __builtin_trap();
  for (float life : {-1.0f, 0.0f, 0.5f, 1e9f}) {
    COLOR colour;
    data.EvaluateColour(0, life, colour);
    VECTOR size;
    data.EvaluateSize(life, size);
    POINT2D corners[4];
    data.EvaluateCorners(life, corners);
  }
  std::vector<uint8_t> out(bytes.size() * 2 + 256);
  KCORE::MEM_STREAM stream(out.data(), static_cast<int32_t>(out.size()));
  shape.WriteBody(stream);
}

void ReadEmitter(std::vector<uint8_t>& bytes, int32_t version) {
  PARTICLE_EMITTER emitter(PARTICLE_EMITTER::GetClassDescriptor(), nullptr);
  emitter.SetSpawnRate(SENTINEL);
  const bool read = ReadChunkBody(bytes, [&](KCORE::IO_STREAM& s) { return emitter.ReadBody(s, version); });
  if (!read) {
    if (emitter.GetSpawnRate() != SENTINEL || emitter.GetParticles() != nullptr) __builtin_trap();
    return;
  }
  if (emitter.GetFieldNodes().size() * 8 > bytes.size()) __builtin_trap();
  if (emitter.GetEmissionKind() < 0 || emitter.GetEmissionKind() > 7) __builtin_trap();
  if (emitter.GetCapacity() < PARTICLE_EMITTER::MIN_CAPACITY || emitter.GetCapacity() > PARTICLE_EMITTER::MAX_CAPACITY)
    __builtin_trap();
  for (int i = 0; i < 4; ++i) {
    emitter.GetEmissionPoint();
    emitter.GetEmissionVelocity();
  }
  // No shape is bound here: a placed emission makes nothing, and the
  // update only runs the (empty) arrays.
  emitter.EmitOne(&MATRIX::IDENTITY);
  emitter.UpdateParticles(0.05f, nullptr);
  std::vector<uint8_t> out(bytes.size() * 2 + 512);
  KCORE::MEM_STREAM stream(out.data(), static_cast<int32_t>(out.size()));
  emitter.WriteBody(stream);
}

template <typename FIELD>
void ReadField(std::vector<uint8_t>& bytes) {
  FIELD field(FIELD::GetClassDescriptor(), nullptr);
  field.SetMagnitude(SENTINEL);
  const bool read = ReadChunkBody(bytes, [&](KCORE::IO_STREAM& s) { return field.ReadBody(s); });
  if (!read && (field.GetMagnitude() != SENTINEL || field.GetShape() != nullptr)) __builtin_trap();
  field.Place(MATRIX::IDENTITY);
  KCORE::PARTICLE_SHAPE_SPRITE_DATA shape;
  KCORE::PARTICLE_SPRITE_ARRAY particles(2, &shape);
  particles.AddParticle();
  particles.SetPosition(0, VECTOR(1.0f, 2.0f, 3.0f));
  field.ContainsParticle(particles, 0);
  VECTOR force;
  field.ForceOnParticle(particles, 0, force);
  field.ForceAtPoint(VECTOR(-4.0f, 0.5f, 9.0f), force);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::SilenceWithClasses();
  if (size < 2 || size > (1u << 16)) return 0;
  std::vector<uint8_t> bytes(data + 2, data + size);
  // References are never bound here: nothing they hold is released.
  SetComInstanceReleaseDisabled(true);
  switch (data[0]) {
    case 0: ReadShape(bytes, data[1] % 4); break;
    case 1: ReadEmitter(bytes, data[1] % 2); break;
    case 2:
      switch (data[1] % 4) {
        case 0: ReadField<UNIFORM_FIELD>(bytes); break;
        case 1: ReadField<RADIAL_FIELD>(bytes); break;
        case 2: ReadField<VORTEX_FIELD>(bytes); break;
        default: ReadField<LIFE_FIELD>(bytes); break;
      }
      break;
    default: break;
  }
  SetComInstanceReleaseDisabled(false);
  return 0;
}
