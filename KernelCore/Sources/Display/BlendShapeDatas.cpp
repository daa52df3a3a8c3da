#include "KernelCore/Sources/Display/BlendShapeDatas.h"

#include <cmath>
#include <cstdint>

#include "KernelCore/Sources/Display/GeometryPs2.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

namespace {

bool g_keepConsoleReferences = false;

// Offset, ignored vector, reference.
constexpr int64_t kBlendRecordBytes = 28;

}  // namespace

void BLEND_SHAPE_DATAS::SetKeepConsoleReferences(bool keep) { g_keepConsoleReferences = keep; }
bool BLEND_SHAPE_DATAS::GetKeepConsoleReferences() { return g_keepConsoleReferences; }

void BLEND_SHAPE_DATAS::SetGeometries(int32_t count, GEOMETRY_PS2* const* consoles) {
  m_geometryCount = count > 0 ? count : 0;
  m_consoles.assign(size_t(m_geometryCount), nullptr);
  if (consoles != nullptr)
    for (int32_t j = 0; j < m_geometryCount; ++j) m_consoles[size_t(j)] = consoles[j];
}

void BLEND_SHAPE_DATAS::Free() { m_records.clear(); }

int32_t BLEND_SHAPE_DATAS::GetCount(int32_t target, int32_t geometry) const {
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
  if (m_recordFormat != 2 && m_recordFormat != 3) return true;
  stream.GetInt(targets);
  auto left = [&stream] { return int64_t(stream.GetSize()) - stream.GetPos(); };
  auto fail = [this](const char* what) {
    LogWarning("BLEND_SHAPE_DATAS: %s; the blend shapes are dropped", what);
    Free();
    return false;
  };
  if (targets < 0 || int64_t(targets) * (m_geometryCount > 0 ? m_geometryCount : 1) * 4 > left())
    return fail("the target count does not fit");
  m_records.assign(size_t(targets), std::vector<std::vector<RECORD>>(size_t(m_geometryCount)));
  for (auto& target : m_records) {
    for (auto& list : target) {
      int32_t n = 0;
      stream.GetInt(n);
      if (n < 0 || int64_t(n) * kBlendRecordBytes > left()) return fail("a record count does not fit");
      list.reserve(size_t(n));
      int64_t carried = 0;
      for (int32_t k = 0; k < n; ++k) {
        float f[6];
        for (float& x : f) stream.GetFloat(x);
        int32_t reference = 0;
        stream.GetInt(reference);
        if (m_recordFormat == 3 && !(std::fabs(f[0]) > 0.05f || std::fabs(f[1]) > 0.05f || std::fabs(f[2]) > 0.05f)) {
          // Dropped: a delta-coded reference carries into the next kept one.
          if (m_referenceKind == 2) carried += reference;
          continue;
        }
        const int64_t offset = reference + carried;
        if (offset < INT32_MIN || offset > INT32_MAX) return fail("a carried reference does not fit");
        list.push_back(RECORD{VECTOR(f[0], f[1], f[2]), int32_t(offset)});
        carried = 0;
      }
      list.shrink_to_fit();
    }
  }
  if (m_referenceKind == 2 && !g_keepConsoleReferences) return ConvertReferences();
  return true;
}

bool BLEND_SHAPE_DATAS::ConvertReferences() {
  for (auto& target : m_records) {
    for (size_t j = 0; j < target.size(); ++j) {
      GEOMETRY_PS2* console = j < m_consoles.size() ? m_consoles[j] : nullptr;
      int64_t sum = 0;
      for (RECORD& r : target[j]) {
        sum += r.reference;
        const int32_t vertex =
            console != nullptr && sum >= 0 && sum <= 0x7FFFFFFF ? console->PositionOffsetToVertex(int32_t(sum)) : -1;
        if (vertex < 0) {
          LogWarning("BLEND_SHAPE_DATAS: a position offset lies outside console geometry %d; dropped", int32_t(j));
          Free();
          return false;
        }
        r.reference = vertex;
      }
    }
  }
  return true;
}

}  // namespace VYN::KCORE
