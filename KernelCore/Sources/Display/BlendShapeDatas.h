#pragma once
// BLEND_SHAPE_DATAS: the morph targets of a blend-shape mesh. For every
// target and every geometry of the mesh, the vertices the target moves and
// the offset it adds to each. References are vertex indices, or (reference
// kind 2) delta-coded byte offsets into the console geometry's positions,
// converted on reading.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Math/Vector.h"

namespace VYN::KCORE {

class GEOMETRY_ABC;
class GEOMETRY_PS2;
class IMAGE_LAYOUT;
class IO_STREAM;

class BLEND_SHAPE_DATAS {
 public:
  struct RECORD {
    VECTOR offset;
    int32_t reference;
  };

  BLEND_SHAPE_DATAS() = default;

  void SetRecordFormat(int32_t format) { m_recordFormat = format; }
  // The owner's geometry count and the console forms its geometries keep for
  // conversion (entries may be null; not owned).
  void SetGeometries(int32_t count, GEOMETRY_PS2* const* consoles);
  void Free();
  // The stream form (record format 2: every record; 3: only records that move
  // a coordinate by more than 0.05). False (logged, everything freed) when a
  // count does not fit in the data or a reference does not convert.
  bool Read(IO_STREAM& stream);
  // Kind-2 references become absolute vertex indices; false (freed) when an
  // offset lies outside its console geometry.
  bool ConvertReferences();
  bool ConvertIfConsole(int32_t kind) { return kind == 1 ? ConvertReferences() : true; }

  // Records that carry a fourth word after the reference (read, not kept):
  // the blend-shape mesh's kind-3 blocks.
  void SetTrailingWord(bool on) { m_trailingWord = on; }
  // Device geometries: kind-2 references (steps from the previous record)
  // become absolute vertex indices through each geometry's vertex remapping
  // (ConvertFirstVertex of the running sum); every reference is then checked
  // against its geometry's vertices, and records outside it are dropped
  // (logged once). Geometries beyond count, or null, drop their records.
  // Answers the number of records dropped.
  int32_t ResolveSteps(GEOMETRY_ABC* const* geometries, int32_t count);

  // Stored image (36 bytes): reference kind, record format, target count,
  // geometry count, the counts (per target a slot to geometry-count values),
  // the records (per target a slot to geometry-count slots, each to its
  // 16-byte records); the third set, the second references and the
  // geometries are not stored (written as 0, not read). Anything that does
  // not fit in the loader's data leaves the data empty (logged).
  static constexpr uint32_t IMAGE_SIZE = 36;
  static const IMAGE_LAYOUT& GetImageLayout();

  static void SetKeepConsoleReferences(bool keep);
  static bool GetKeepConsoleReferences();

  int32_t GetReferenceKind() const { return m_referenceKind; }
  int32_t GetTargetCount() const { return int32_t(m_records.size()); }
  int32_t GetGeometryCount() const { return m_geometryCount; }
  int32_t GetCount(int32_t target, int32_t geometry) const;
  const RECORD* GetRecords(int32_t target, int32_t geometry) const;

  // A third set of owned arrays per target and geometry, kept and released
  // with the records (nothing reads them). False for a target or geometry
  // out of range.
  bool SetThirdSet(int32_t target, int32_t geometry, std::vector<uint8_t> values);
  const std::vector<uint8_t>* GetThirdSet(int32_t target, int32_t geometry) const;
  // Second references per target and geometry: absent after reading; when
  // given, ConvertReferences turns them into vertex indices through the
  // console geometry's normal offsets, the running sum carried on from the
  // records' references of the same geometry. False out of range.
  bool SetSecondReferences(int32_t target, int32_t geometry, std::vector<int32_t> references);
  // Null when absent.
  const std::vector<int32_t>* GetSecondReferences(int32_t target, int32_t geometry) const;

 private:
  int32_t m_referenceKind = 0;
  int32_t m_recordFormat = 0;
  int32_t m_geometryCount = 0;
  bool m_trailingWord = false;
  std::vector<std::vector<std::vector<RECORD>>> m_records;  // [target][geometry]
  std::vector<std::vector<std::vector<uint8_t>>> m_thirdSet;  // [target][geometry], empty when none
  std::vector<std::vector<std::vector<int32_t>>> m_secondReferences;  // [target][geometry], empty when absent
  std::vector<GEOMETRY_PS2*> m_consoles;
};

}  // namespace VYN::KCORE
