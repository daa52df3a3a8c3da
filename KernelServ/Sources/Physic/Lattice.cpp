/*
 * Loads, owns and edits the particles, springs and faces of a soft mesh. Read builds them in
 * dependency order: particles first, because springs and faces refer to them by index, then the
 * group settings, springs and faces. Each count is checked against the bytes left before anything
 * is reserved, and a failed check empties the tables through Clear. The two spring groups share
 * one array, so the group counts and the array order have to change together. Group settings are
 * only stored until an Apply method copies them to the group's springs.
 */
#include "KernelServ/Sources/Physic/Lattice.h"

#include <algorithm>

#include "KernelCore/Sources/Math/ParticleExchanger.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/Physic/Particle.h"
#include "KernelServ/Sources/Physic/Spring.h"

namespace VYN::KSERV {

namespace {

// The subtraction is done in 64 bits, and a position past the end counts as nothing left rather
// than a negative size.
int64_t LatticeBytesLeft(KCORE::IO_STREAM& stream) {
  const int64_t left = int64_t(stream.GetSize()) - stream.GetPos();
  return left > 0 ? left : 0;
}

// A count read from the stream whose records of the given size the bytes
// left can hold; false (logged) otherwise.
bool ReadLatticeCount(KCORE::IO_STREAM& stream, int64_t recordBytes, const char* what, int32_t& count) {
  // Starts at -1 so that the count stays invalid when the data ends too early to read one.
  count = -1;
  if (LatticeBytesLeft(stream) < 4) {
    LogWarning("LATTICE : the data ends before the %s count", what);
    return false;
  }
  stream.GetLong(count);
  // The product is taken in 64 bits: 1,000,000,000 records of 8 bytes would overflow an int32 and
  // could pass the test. Passing it also bounds the reserve calls made with this count.
  if (count < 0 || int64_t(count) * recordBytes > LatticeBytesLeft(stream)) {
    LogWarning("LATTICE : %d %s do not fit in the data left; the lattice is refused", count, what);
    return false;
  }
  return true;
}

}  // namespace

LATTICE::~LATTICE() { Clear(); }

void LATTICE::Clear() {
  // The tables own their entries through raw pointers, so the objects are deleted before the
  // vectors are emptied. The spring counts are zeroed with them because GetSpring and GroupStart
  // rely on them; the group settings keep their values.
  for (PHYSIC_PARTICLE* particle : m_particles) delete particle;
  for (SPRING* spring : m_springs) delete spring;
  for (LATTICE_FACE* face : m_faces) delete face;
  m_particles.clear();
  m_springs.clear();
  m_faces.clear();
  m_springCounts[0] = m_springCounts[1] = 0;
}

bool LATTICE::Read(KCORE::IO_STREAM& stream, KCORE::PARTICLE_EXCHANGER& points) {
  Clear();
  // Clear finds objects only through the tables. Whatever Read allocates must therefore be pushed
  // before a check that can refuse, or it would leak.
  auto refuse = [this]() {
    Clear();
    return false;
  };
  int32_t count = 0;
  if (!ReadLatticeCount(stream, 8, "particles", count)) return refuse();
  const int32_t pointCount = points.GetParticleCount();
  if (count > pointCount) {
    LogWarning("LATTICE : %d particles for %d points; the lattice is refused", count, pointCount);
    return refuse();
  }
  m_particles.reserve(size_t(count));
  float* values = points.GetParticleValues();
  for (int32_t i = 0; i < count; ++i) {
    float value1 = 1.0f, kind = 1.0f;
    stream.GetFloat(value1);
    stream.GetFloat(kind);
    // The particle keeps the addresses of point i's position and second vector, so the point
    // arrays must stay in place for as long as the particle uses them.
    auto* particle = new PHYSIC_PARTICLE(&points.GetPositions()[i], &points.GetSecondVectors()[i]);
    particle->value1 = value1;
    particle->kind = kind;
    particle->pinned = kind == 0.0f || kind == 3.0f;
    m_particles.push_back(particle);
    if (values != nullptr) values[i] = kind;
  }
  // One group record is an int32 and two floats, 12 bytes; both groups are checked at once so the
  // loop below needs no test.
  if (LatticeBytesLeft(stream) < 2 * 12) {
    LogWarning("LATTICE : the data ends before the spring groups; the lattice is refused");
    return refuse();
  }
  // Held locally until all springs are loaded, so the member counts never describe springs that
  // are not there yet.
  int32_t groupCounts[GROUP_COUNT] = {0, 0};
  for (int32_t g = 0; g < GROUP_COUNT; ++g) {
    stream.GetLong(groupCounts[g]);
    stream.GetFloat(m_strength[g]);
    stream.GetFloat(m_secondValue[g]);
  }
  int32_t total = 0;
  if (!ReadLatticeCount(stream, SPRING::RECORD_BYTES, "springs", total)) return refuse();
  // The sum is widened so that two large counts cannot wrap to a small one. It may be below the
  // total: with groups of 4 and 3 and 10 springs, the last three stay in the table but GetSpring
  // cannot reach them.
  if (groupCounts[0] < 0 || groupCounts[1] < 0 || int64_t(groupCounts[0]) + groupCounts[1] > total) {
    LogWarning("LATTICE : spring groups of %d and %d for %d springs; the lattice is refused", groupCounts[0],
               groupCounts[1], total);
    return refuse();
  }
  m_springs.reserve(size_t(total));
  for (int32_t i = 0; i < total; ++i) {
    auto* spring = new SPRING();
    // The spring finds its end particles through this lattice, so the particle table must already
    // be complete. An end left null refuses the whole lattice.
    spring->Read(stream, *this);
    m_springs.push_back(spring);
    if (spring->GetFirst() == nullptr || spring->GetSecond() == nullptr) {
      LogWarning("LATTICE : spring %d names a particle outside 0..%d; the lattice is refused", i, count - 1);
      return refuse();
    }
  }
  m_springCounts[0] = groupCounts[0];
  m_springCounts[1] = groupCounts[1];
  int32_t faces = 0;
  if (!ReadLatticeCount(stream, 12, "faces", faces)) return refuse();
  m_faces.reserve(size_t(faces));
  for (int32_t i = 0; i < faces; ++i) {
    auto* face = new LATTICE_FACE();
    // Pushed before its indices are read, so a refusal in the middle of a face still frees it.
    m_faces.push_back(face);
    for (int32_t& index : face->index) {
      stream.GetLong(index);
      if (index < 0 || index >= count) {
        LogWarning("LATTICE : face %d names a particle outside 0..%d; the lattice is refused", i, count - 1);
        return refuse();
      }
    }
  }
  return true;
}

PHYSIC_PARTICLE* LATTICE::GetParticle(int32_t index) const {
  return index >= 0 && index < GetParticleCount() ? m_particles[size_t(index)] : nullptr;
}

SPRING* LATTICE::GetSpring(int32_t group, int32_t index) const {
  if (!IsGroup(group) || index < 0 || index >= m_springCounts[group]) return nullptr;
  // With group counts of 4 and 3, index 2 of group 1 is entry 4 + 2 = 6.
  const int32_t at = GroupStart(group) + index;
  return at < GetSpringTotal() ? m_springs[size_t(at)] : nullptr;
}

void LATTICE::SetGroupStrength(int32_t group, float value) {
  if (IsGroup(group)) m_strength[group] = value;
}
void LATTICE::SetGroupSecondValue(int32_t group, float value) {
  if (IsGroup(group)) m_secondValue[group] = value;
}
void LATTICE::SetGroupStretchLimit(int32_t group, float percent) {
  if (IsGroup(group)) m_stretchLimit[group] = percent;
}
void LATTICE::SetGroupCompressLimit(int32_t group, float percent) {
  if (IsGroup(group)) m_compressLimit[group] = percent;
}

// Springs hold their own copy of the value, so a changed setting, or a spring added later, needs
// another call. For an invalid group GetSpringCount gives 0, so the settings array is never
// indexed out of range. The three methods after this work the same way.
void LATTICE::ApplyGroupSpringStrength(int32_t group) {
  for (int32_t i = 0; i < GetSpringCount(group); ++i)
    if (SPRING* spring = GetSpring(group, i)) spring->SetStrength(m_strength[group]);
}
void LATTICE::ApplyGroupStretchLimit(int32_t group) {
  for (int32_t i = 0; i < GetSpringCount(group); ++i)
    if (SPRING* spring = GetSpring(group, i)) spring->SetStretchLimit(m_stretchLimit[group]);
}
void LATTICE::ApplyGroupCompressLimit(int32_t group) {
  for (int32_t i = 0; i < GetSpringCount(group); ++i)
    if (SPRING* spring = GetSpring(group, i)) spring->SetCompressLimit(m_compressLimit[group]);
}
void LATTICE::ApplyGroupSecondValue(int32_t group) {
  for (int32_t i = 0; i < GetSpringCount(group); ++i)
    if (SPRING* spring = GetSpring(group, i)) spring->SetSecondValue(m_secondValue[group]);
}

void LATTICE::DrawSprings(const COLOR_FLOAT& colour) const {
  // Walks the whole table, so springs counted in neither group are drawn too.
  for (const SPRING* spring : m_springs) spring->DrawDebug(colour);
}

void LATTICE::ForgetFaceLists() {
  for (PHYSIC_PARTICLE* particle : m_particles) particle->faces.clear();
}

void LATTICE::ReleaseParticleExtras() {
  for (PHYSIC_PARTICLE* particle : m_particles) {
    // Swapping with an empty temporary frees the storage, which clear() would keep. The faces
    // themselves belong to the lattice and are not deleted.
    std::vector<LATTICE_FACE*>().swap(particle->faces);
    particle->DeleteDrivenBox();
  }
}

PHYSIC_PARTICLE* LATTICE::AddParticle(VECTOR* position, VECTOR* normal) {
  if (position == nullptr) return nullptr;
  // The table holds pointers, so its growth does not move particles already handed out.
  m_particles.push_back(new PHYSIC_PARTICLE(position, normal));
  return m_particles.back();
}

// A spring made here is in no table; the caller owns it until it is stored, as AddSpring does.
SPRING* LATTICE::CreateLatticeItem(int32_t itemKind) { return itemKind == ITEM_SPRING ? new SPRING() : nullptr; }

SPRING* LATTICE::AddSpring(int32_t itemKind, int32_t group) {
  if (!IsGroup(group)) return nullptr;
  SPRING* spring = CreateLatticeItem(itemKind);
  if (spring == nullptr) return nullptr;
  // Group 0's springs stay in front of group 1's.
  const size_t at = size_t(GroupStart(group) + m_springCounts[group]);
  // With counts of 2 and 3, a new spring for group 0 goes in at 2 and pushes group 1 along by one.
  // Raising the count then moves group 1's start to 3, so insertion and count must stay together.
  // Spring pointers stay valid, but table positions after the new entry shift.
  m_springs.insert(m_springs.begin() + std::ptrdiff_t(std::min(at, m_springs.size())), spring);
  ++m_springCounts[group];
  return spring;
}

}  // namespace VYN::KSERV
