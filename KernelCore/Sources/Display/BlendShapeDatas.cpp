/*
 * Reads morph records from a stream, keeps them per target and geometry, and turns console byte
 * offsets into vertex indices. The geometry count must be set before reading, because the stream
 * stores one record list per target and geometry without naming the geometry count. Console
 * offsets are steps from the previous record, so both conversions keep a running sum for each
 * list, through console geometries at the end of a read or through device geometries afterwards. A
 * failed read or console conversion frees the records and both optional sets.
 */
#include "KernelCore/Sources/Display/BlendShapeDatas.h"

#include <cmath>
#include <cstdint>

#include "KernelCore/Sources/Display/GeometryAbc.h"
#include "KernelCore/Sources/Display/GeometryPs2.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

namespace {

// Shared by the whole process and tested at the end of Read: when set, kind-2 references stay as
// steps, which ResolveSteps can convert later.
bool g_keepConsoleReferences = false;

// Offset, ignored vector, reference.
constexpr int64_t kBlendRecordBytes = 28;

}  // namespace

void BLEND_SHAPE_DATAS::SetKeepConsoleReferences(bool keep) { g_keepConsoleReferences = keep; }
bool BLEND_SHAPE_DATAS::GetKeepConsoleReferences() { return g_keepConsoleReferences; }

// A non-null consoles must hold at least count entries. Call this before loading records: existing
// lists are not resized, while GetRecords checks its geometry index against the new count.
void BLEND_SHAPE_DATAS::SetGeometries(int32_t count, GEOMETRY_PS2* const* consoles) {
  m_geometryCount = count > 0 ? count : 0;
  m_consoles.assign(size_t(m_geometryCount), nullptr);
  if (consoles != nullptr)
    for (int32_t j = 0; j < m_geometryCount; ++j) m_consoles[size_t(j)] = consoles[j];
}

// The reference kind, record format, geometry count and console pointers survive, so Read can call
// this first and still know how to parse.
void BLEND_SHAPE_DATAS::Free() {
  m_records.clear();
  m_thirdSet.clear();
  m_secondReferences.clear();
}

namespace {
// The [target][geometry] slot of a per-target set, made when first used.
template <typename T>
std::vector<T>* BlendSlot(std::vector<std::vector<std::vector<T>>>& set, int32_t targets, int32_t geometries,
                          int32_t target, int32_t geometry) {
  if (target < 0 || target >= targets || geometry < 0 || geometry >= geometries) return nullptr;
  // The first use builds the whole table. With 4 targets and 2 geometries, setting slot [1][0]
  // also creates the other 7 slots, all empty.
  if (set.empty()) set.assign(size_t(targets), std::vector<std::vector<T>>(size_t(geometries)));
  return &set[size_t(target)][size_t(geometry)];
}
template <typename T>
const std::vector<T>* BlendFound(const std::vector<std::vector<std::vector<T>>>& set, int32_t target,
                                 int32_t geometry) {
  if (target < 0 || size_t(target) >= set.size() || geometry < 0 || size_t(geometry) >= set[size_t(target)].size())
    return nullptr;
  const std::vector<T>& slot = set[size_t(target)][size_t(geometry)];
  // An empty slot counts as absent, because the table also holds slots that nobody filled.
  return slot.empty() ? nullptr : &slot;
}
}  // namespace

bool BLEND_SHAPE_DATAS::SetThirdSet(int32_t target, int32_t geometry, std::vector<uint8_t> values) {
  std::vector<uint8_t>* slot = BlendSlot(m_thirdSet, GetTargetCount(), m_geometryCount, target, geometry);
  if (slot == nullptr) return false;
  *slot = std::move(values);
  return true;
}

const std::vector<uint8_t>* BLEND_SHAPE_DATAS::GetThirdSet(int32_t target, int32_t geometry) const {
  return BlendFound(m_thirdSet, target, geometry);
}

bool BLEND_SHAPE_DATAS::SetSecondReferences(int32_t target, int32_t geometry, std::vector<int32_t> references) {
  std::vector<int32_t>* slot = BlendSlot(m_secondReferences, GetTargetCount(), m_geometryCount, target, geometry);
  if (slot == nullptr) return false;
  *slot = std::move(references);
  return true;
}

const std::vector<int32_t>* BLEND_SHAPE_DATAS::GetSecondReferences(int32_t target, int32_t geometry) const {
  return BlendFound(m_secondReferences, target, geometry);
}

int32_t BLEND_SHAPE_DATAS::GetCount(int32_t target, int32_t geometry) const {
  // GetRecords does the range check. An empty list may give a null pointer too, and the answer is
  // 0 either way.
  const RECORD* records = GetRecords(target, geometry);
  return records ? int32_t(m_records[size_t(target)][size_t(geometry)].size()) : 0;
}

const BLEND_SHAPE_DATAS::RECORD* BLEND_SHAPE_DATAS::GetRecords(int32_t target, int32_t geometry) const {
  if (target < 0 || target >= GetTargetCount() || geometry < 0 || geometry >= m_geometryCount) return nullptr;
  return m_records[size_t(target)][size_t(geometry)].data();
}

bool BLEND_SHAPE_DATAS::Read(IO_STREAM& stream) {
  Free();
  int32_t targets = 0;
  stream.GetInt(m_referenceKind);
  stream.GetInt(targets);
  // Another record format reads the two words and no records.
  if (m_recordFormat != 2 && m_recordFormat != 3) return true;
  auto left = [&stream] { return int64_t(stream.GetSize()) - stream.GetPos(); };
  auto fail = [this](const char* what) {
    LogWarning("BLEND_SHAPE_DATAS: %s; the blend shapes are dropped", what);
    Free();
    return false;
  };
  // Each list starts with a 4-byte count, so 10 targets with 3 geometries need at least 120 bytes.
  // Without geometries a target is still charged 4 bytes, which keeps the allocation below bounded
  // by the data.
  if (targets < 0 || int64_t(targets) * (m_geometryCount > 0 ? m_geometryCount : 1) * 4 > left())
    return fail("the target count does not fit");
  m_records.assign(size_t(targets), std::vector<std::vector<RECORD>>(size_t(m_geometryCount)));
  for (auto& target : m_records) {
    for (auto& list : target) {
      int32_t n = 0;
      stream.GetInt(n);
      // Seven 4-byte words make 28 bytes, or 32 with the trailing word.
      const int64_t recordBytes = kBlendRecordBytes + (m_trailingWord ? 4 : 0);
      if (n < 0 || int64_t(n) * recordBytes > left()) return fail("a record count does not fit");
      list.reserve(size_t(n));
      int64_t carried = 0;
      for (int32_t k = 0; k < n; ++k) {
        // Six floats must be consumed to stay aligned with the stream, but the last three are not
        // kept.
        float f[6];
        for (float& x : f) stream.GetFloat(x);
        int32_t reference = 0;
        stream.GetInt(reference);
        if (m_trailingWord) {
          int32_t unused = 0;
          stream.GetInt(unused);
        }
        // One coordinate above the limit is enough: (0.04, -0.06, 0) stays, (0.05, 0, 0) goes. The
        // negated test also drops a record whose three coordinates are NaN.
        if (m_recordFormat == 3 && !(std::fabs(f[0]) > 0.05f || std::fabs(f[1]) > 0.05f || std::fabs(f[2]) > 0.05f)) {
          // Dropped: a delta-coded reference carries into the next kept one.
          if (m_referenceKind == 2) carried += reference;
          continue;
        }
        // With kind-2 steps 12, 24 and 12 where the middle record is dropped, the kept steps are
        // 12 and 36, so the running sum still reaches 48. The sum is 64-bit so that overflow is
        // caught before narrowing.
        const int64_t offset = reference + carried;
        if (offset < INT32_MIN || offset > INT32_MAX) return fail("a carried reference does not fit");
        list.push_back(RECORD{VECTOR(f[0], f[1], f[2]), int32_t(offset)});
        // The carried steps now belong to the record just kept, and leaving them would count them
        // twice.
        carried = 0;
      }
      list.shrink_to_fit();
    }
  }
  if (m_referenceKind == 2 && !g_keepConsoleReferences) return ConvertReferences();
  return true;
}

int32_t BLEND_SHAPE_DATAS::ResolveSteps(GEOMETRY_ABC* const* geometries, int32_t count) {
  int32_t dropped = 0;
  for (auto& target : m_records) {
    for (size_t j = 0; j < target.size(); ++j) {
      const GEOMETRY_ABC* geometry =
          geometries != nullptr && int64_t(j) < int64_t(count) ? geometries[j] : nullptr;
      const int64_t vertices = geometry != nullptr ? geometry->GetVertexCount() : 0;
      // Steps restart at every target and geometry pair.
      int64_t sum = 0;
      std::vector<RECORD>& list = target[j];
      size_t kept = 0;
      for (const RECORD& r : list) {
        int64_t vertex = r.reference;
        if (m_referenceKind == 2) {
          // The sum advances before the range check, since the next step counts from this record
          // even if it is dropped. Steps 5, 3 and -2 give 5, 8 and 6.
          sum += r.reference;
          vertex = sum >= INT32_MIN && sum <= INT32_MAX && geometry != nullptr
                       ? geometry->ConvertFirstVertex(int32_t(sum))
                       : -1;
        }
        if (vertex < 0 || vertex >= vertices) {
          ++dropped;
          continue;
        }
        // Compacts the list in place. The write index never passes the read index, so no unread
        // record is overwritten.
        list[kept] = RECORD{r.offset, int32_t(vertex)};
        ++kept;
      }
      list.resize(kept);
    }
  }
  // The references are absolute now, and a second call must not sum them again.
  if (m_referenceKind == 2) m_referenceKind = 0;
  if (dropped > 0) LogWarning("BLEND_SHAPE_DATAS: %d records name a vertex outside their geometry; dropped", dropped);
  return dropped;
}

// Treats the references as steps without looking at the reference kind, so the caller must know
// that they are. Values are replaced in place, and one bad offset discards the whole data, unlike
// ResolveSteps, which drops single records.
bool BLEND_SHAPE_DATAS::ConvertReferences() {
  for (size_t t = 0; t < m_records.size(); ++t) {
    auto& target = m_records[t];
    for (size_t j = 0; j < target.size(); ++j) {
      GEOMETRY_PS2* console = j < m_consoles.size() ? m_consoles[j] : nullptr;
      int64_t sum = 0;
      // The vertex of the running sum through an offset-to-vertex lookup;
      // -1 outside the geometry.
      auto convert = [&](int32_t reference, bool normal) {
        sum += reference;
        // A geometry without a console form fails at its first reference, while one with empty
        // lists passes because the lookup is never reached.
        if (console == nullptr || sum < 0 || sum > 0x7FFFFFFF) return -1;
        return normal ? console->NormalOffsetToVertex(int32_t(sum)) : console->PositionOffsetToVertex(int32_t(sum));
      };
      for (RECORD& r : target[j]) {
        const int32_t vertex = convert(r.reference, false);
        if (vertex < 0) {
          LogWarning("BLEND_SHAPE_DATAS: a position offset lies outside console geometry %d; dropped", int32_t(j));
          Free();
          return false;
        }
        r.reference = vertex;
      }
      // The second set may be missing altogether, so its sizes are checked apart from those of the
      // records.
      if (t >= m_secondReferences.size() || j >= m_secondReferences[t].size()) continue;
      for (int32_t& reference : m_secondReferences[t][j]) {
        const int32_t vertex = convert(reference, true);
        if (vertex < 0) {
          LogWarning("BLEND_SHAPE_DATAS: a normal offset lies outside console geometry %d; dropped", int32_t(j));
          Free();
          return false;
        }
        reference = vertex;
      }
    }
  }
  return true;
}

}  // namespace VYN::KCORE
