#pragma once
// DATAS_PSEUDO_DYNAMIC_LIT: the baked lighting one light owns. Its material
// records name a slot of a standard material's per-light colour tables; its
// vertex records name a geometry of a mesh and carry the per-vertex factors
// of that light. Setting a colour moves every listed vertex colour from the
// colour last applied to the new one by its factor and writes the colour
// into the listed material slots: no lighting is computed.
//
// The meshes and materials are reached through PSEUDO_DYNAMIC_LIT_TARGETS,
// installed by the mesh and material code at start-up; while none is
// installed nothing is touched. A record is applied only to a standard
// material whose tables hold its slot and to a mesh geometry that holds
// every vertex the record names; another record is skipped with one warning
// for that record. Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Color.h"

namespace VYN {
namespace KCORE {
class GEOMETRY_ABC;
class IMAGE_DECODE_CONTEXT;
class IMAGE_ENCODE_CONTEXT;
class IO_STREAM;
class VERTICES_PSEUDO_DYNAMIC_LIT_ABC;
}  // namespace KCORE
namespace M3D {

// What the baked lighting needs of meshes and standard materials.
class PSEUDO_DYNAMIC_LIT_TARGETS {
 public:
  // The geometry at index of the mesh, null when the reference is no mesh
  // or the mesh holds no geometry at that index.
  virtual KCORE::GEOMETRY_ABC* GetMeshGeometry(const COM_INSTANCE& mesh, int32_t index) = 0;
  // Writes colour into entry slot of both per-light colour tables of a
  // standard material; false (nothing written) when the reference is no
  // standard material or the slot lies outside its tables.
  virtual bool SetLightSlotColour(const COM_INSTANCE& material, int32_t slot, COLOR colour) = 0;
  static void Install(PSEUDO_DYNAMIC_LIT_TARGETS* targets);
  static PSEUDO_DYNAMIC_LIT_TARGETS* Get();

 protected:
  ~PSEUDO_DYNAMIC_LIT_TARGETS() = default;
};

struct MATERIAL_PSEUDO_DYNAMIC_LIT {
  COM_INSTANCE material;
  int32_t slot = 0;
  bool warned = false;
};

struct VERTICES_PSEUDO_DYNAMIC_LIT {
  VERTICES_PSEUDO_DYNAMIC_LIT();
  VERTICES_PSEUDO_DYNAMIC_LIT(const VERTICES_PSEUDO_DYNAMIC_LIT& other);
  VERTICES_PSEUDO_DYNAMIC_LIT& operator=(const VERTICES_PSEUDO_DYNAMIC_LIT& other);
  VERTICES_PSEUDO_DYNAMIC_LIT(VERTICES_PSEUDO_DYNAMIC_LIT&&) noexcept;
  VERTICES_PSEUDO_DYNAMIC_LIT& operator=(VERTICES_PSEUDO_DYNAMIC_LIT&&) noexcept;
  ~VERTICES_PSEUDO_DYNAMIC_LIT();

  // Moves the listed vertex colours of the geometry from one colour to
  // another: nothing for a geometry of format version 8 or below, a record
  // without array, or one whose vertices or geometry do not exist (logged
  // once).
  void Apply(COLOR from, COLOR to);
  // The text dump: mesh reference, geometry index, format, the array.
  void Dump(KCORE::IO_STREAM& stream) const;

  COM_INSTANCE mesh;
  int32_t geometry = 0;
  std::unique_ptr<KCORE::VERTICES_PSEUDO_DYNAMIC_LIT_ABC> array;
  bool warned = false;
};

// The packed records: the same fields (PCPACKED by default).
using VERTICES_PSEUDO_DYNAMIC_LIT_PACKED = VERTICES_PSEUDO_DYNAMIC_LIT;

class DATAS_PSEUDO_DYNAMIC_LIT {
 public:
  DATAS_PSEUDO_DYNAMIC_LIT() = default;
  // Copies the three lists, not the current colour (a copy starts at 0).
  DATAS_PSEUDO_DYNAMIC_LIT(const DATAS_PSEUDO_DYNAMIC_LIT& other);
  // Copies the three lists and keeps this object's current colour.
  DATAS_PSEUDO_DYNAMIC_LIT& operator=(const DATAS_PSEUDO_DYNAMIC_LIT& other);
  ~DATAS_PSEUDO_DYNAMIC_LIT();

  // The stream form inside a light chunk: material records, then vertex
  // records with their format; appended. False (logged) when a count does
  // not fit in the bytes left or a record is cut short; what was read whole
  // is kept.
  bool Read(KCORE::IO_STREAM& stream);
  // The second form: material records, plain records (PC), packed records
  // (PCPACKED), without format kinds.
  bool ReadThreeLists(KCORE::IO_STREAM& stream);
  // Writes what Read reads.
  void Write(KCORE::IO_STREAM& stream) const;

  void SetColor(COLOR colour);
  COLOR GetColor() const { return m_colour; }
  // One record's vertices from the current colour to opaque black, and back;
  // the current colour is kept. An index outside the list does nothing.
  void RemoveContribution(int32_t index, bool packed);
  void AddContribution(int32_t index, bool packed);
  // Destroys every record (the lists end empty).
  void ReleaseReferences();
  // After a restore from an image: the stored ids of the records become
  // references.
  void InstanciateReferences();

  // ---- stored image (DatasPseudoDynamicLitImage.cpp) ----
  // The 32-bit image {colour, material records, plain records, packed
  // records}, each record list a vector; a material record is {id, slot},
  // a vertex record {mesh id, geometry, array pointer}, an array {table
  // word, count, bytes pointer, reference vector} (plain records PC,
  // packed records PCPACKED). Decode fills the lists from the image a
  // relocated slot points at: false (logged, the lists left empty) when a
  // block lies outside the data or counts disagree. Encode places the image
  // and answers the slot value of its first byte.
  static constexpr uint32_t IMAGE_SIZE = 40;
  bool DecodeImage(uint32_t stored, KCORE::IMAGE_DECODE_CONTEXT& context);
  uint32_t EncodeImage(KCORE::IMAGE_ENCODE_CONTEXT& context) const;

  std::vector<MATERIAL_PSEUDO_DYNAMIC_LIT>& GetMaterials() { return m_materials; }
  std::vector<VERTICES_PSEUDO_DYNAMIC_LIT>& GetVertices() { return m_vertices; }
  std::vector<VERTICES_PSEUDO_DYNAMIC_LIT_PACKED>& GetPackedVertices() { return m_packed; }

 private:
  bool ReadMaterials(KCORE::IO_STREAM& stream);
  bool ReadVertices(KCORE::IO_STREAM& stream, std::vector<VERTICES_PSEUDO_DYNAMIC_LIT>& list, int32_t format);
  VERTICES_PSEUDO_DYNAMIC_LIT* Record(int32_t index, bool packed);

  COLOR m_colour{0u};
  std::vector<MATERIAL_PSEUDO_DYNAMIC_LIT> m_materials;
  std::vector<VERTICES_PSEUDO_DYNAMIC_LIT> m_vertices;
  std::vector<VERTICES_PSEUDO_DYNAMIC_LIT_PACKED> m_packed;
};

}  // namespace M3D
}  // namespace VYN
