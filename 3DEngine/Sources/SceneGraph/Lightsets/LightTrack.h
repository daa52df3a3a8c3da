#pragma once
// M3D::LIGHT_TRACK (class 2088): the baked passage of a separate lightset
// from one lighting state to another. For every mesh or portal it names it
// holds the target vertex colours of each geometry (with the lights whose
// baked contribution covers that geometry), for every standard material the
// target texture.
//
// Read from "LightTrack" version 1. When the track's lightset is lit at that
// moment the targets are kept and played later (Start, then one Update a
// frame from the lightset manager); otherwise they are applied while the
// chunk is read and nothing is kept. The play moves the scene towards the
// targets in passes of a bounded amount of work a frame: eight units, a mesh
// record costing one and a material record eight. Every record of a pass
// uses the factors taken at the pass's first frame.
//
// A track reports done once its time has reached its duration and its last
// pass has been applied, whatever records it holds; a duration of 0 or less
// reaches the targets in the first pass. Target colours reach a geometry only
// when their count is its vertex count (other records are skipped by their
// count); entities other than meshes and the two portal kinds, lights that
// are not lights, materials that are not standard materials and textures
// that are not textures are null references. A chunk whose counts do not fit
// in the bytes left, or that is cut short, is refused with a warning: what
// was read whole is kept (or was applied). Main thread only.

#include <cstdint>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Lightsets/LightsetManager.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Math/Color.h"

namespace VYN {
namespace KCORE {
class GEOMETRY_ABC;
class IO_STREAM;
}  // namespace KCORE
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}

namespace M3D {

// The targets of one geometry: a colour per vertex, and the lights (with the
// index of their baked vertex record, in the packed list when packed is set)
// whose contribution is taken out around the colour blend.
struct GEOMETRY_LIGHT_TRACK {
  // Keeps the colours and the light entries.
  bool Read(KCORE::IO_STREAM& stream);
  // The geometry reads the colours itself when their count is its vertex
  // count (skipped otherwise, or without geometry); then every light puts
  // its contribution back on it. Nothing is kept.
  bool ReadAndApply(KCORE::IO_STREAM& stream, KCORE::GEOMETRY_ABC* geometry);
  // Moves the geometry's colours towards the targets by factor (0 to 1).
  void Apply(KCORE::GEOMETRY_ABC* geometry, float factor) const;

  int32_t GetColourCount() const { return static_cast<int32_t>(targets.size()); }

  std::vector<COLOR> targets;
  std::vector<COM_INSTANCE> lights;
  std::vector<int32_t> records;
  std::vector<bool> packed;

 private:
  bool ReadLights(KCORE::IO_STREAM& stream);
  void AddContributions() const;
};

// One mesh or portal: a geometry record per geometry, in geometry order.
struct MESH_LIGHT_TRACK {
  bool Read(KCORE::IO_STREAM& stream);
  bool ReadAndApply(KCORE::IO_STREAM& stream);
  void Apply(float factor) const;
  // Geometry i of the entity: a mesh's geometry or a portal's surface; null
  // when it has none at that index or the entity is of another class.
  KCORE::GEOMETRY_ABC* GetGeometry(int32_t i) const;

  // The class of the entity (from its reference; -1 for none).
  int32_t classId = -1;
  COM_INSTANCE entity;
  std::vector<GEOMETRY_LIGHT_TRACK> geometries;

 private:
  bool ReadEntity(KCORE::IO_STREAM& stream, int32_t& count);
};

// One standard material: the texture it takes at the end of the track.
struct MATERIAL_LIGHT_TRACK {
  // Keeps the references; the start texture becomes the material's texture.
  bool Read(KCORE::IO_STREAM& stream);
  // The material takes the target texture at once.
  bool ReadAndApply(KCORE::IO_STREAM& stream);
  // The start texture becomes the material's current texture.
  void Prepare();
  // When finished the material takes the target texture (its shader
  // refreshed). Before that the device textures cannot be blended from two
  // others, so the material keeps its texture until the end of the track.
  void Apply(float factor, bool finished) const;

  COM_INSTANCE material;
  COM_INSTANCE target;
  COM_INSTANCE start;
  int32_t stored = -1;
};

class LIGHT_TRACK : public KCOM::COMMUNICATOR, public LIGHT_TRACK_UPDATE {
 public:
  static constexpr int32_t CLASS_ID = 2088;
  // Work units a frame; a mesh record costs one, a material record eight.
  static constexpr int32_t FRAME_BUDGET = 8;
  static constexpr int32_t MATERIAL_COST = 8;

  LIGHT_TRACK(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Copies the records, the lightset id, the loaded flag and the playback
  // state; not the pass length nor the pass start time.
  LIGHT_TRACK(const LIGHT_TRACK& other);
  LIGHT_TRACK& operator=(const LIGHT_TRACK& other);
  ~LIGHT_TRACK() override;

  // "LightTrack" version 1: the lightset's lit flag decides whether the
  // targets are kept or applied now.
  bool ReadChunk(KCORE::IO_STREAM& stream, int32_t version);
  // The chunk body with the lit flag given by the caller, which is handed
  // the lightset id read first.
  bool ReadBody(KCORE::IO_STREAM& stream, bool (*isLightsetLit)(int32_t lightsetId));

  // Plays the kept targets over duration milliseconds (the int is not
  // used): nothing unless the chunk was read. Appends the track to the
  // lightset manager's list (once more when it is there already).
  void Start(float duration, int32_t unused);
  // One frame of dt milliseconds; done once the time reached the duration
  // and the last pass has been applied.
  void Update(float dt, bool& done) override;

  const std::vector<MESH_LIGHT_TRACK>& GetMeshTracks() const { return m_meshTracks; }
  const std::vector<MATERIAL_LIGHT_TRACK>& GetMaterialTracks() const { return m_materialTracks; }
  int32_t GetLightsetId() const { return m_lightsetId; }
  bool IsLoaded() const { return m_loaded; }
  bool IsFinished() const { return m_finished; }
  int32_t GetPassLength() const { return m_passLength; }
  int32_t GetFramesLeft() const { return m_framesLeft; }
  int32_t GetBudget() const { return m_budget; }
  float GetDuration() const { return m_duration; }
  float GetTime() const { return m_time; }
  float GetMeshFactor() const { return m_meshFactor; }
  float GetMaterialFactor() const { return m_materialFactor; }
  int32_t GetNextMeshTrack() const { return m_nextMesh; }
  int32_t GetNextMaterialTrack() const { return m_nextMaterial; }

  // Whether the lightset (class 2087) of that id is lit, loading it when
  // needed; false when there is none.
  static bool IsLightsetLit(int32_t lightsetId);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  void CopyFields(const LIGHT_TRACK& other);
  void BeginPass();

  std::vector<MESH_LIGHT_TRACK> m_meshTracks;
  std::vector<MATERIAL_LIGHT_TRACK> m_materialTracks;
  int32_t m_lightsetId = -1;
  bool m_loaded = false;
  int32_t m_passLength = 0;
  float m_duration = 0.0f;
  float m_time = 0.0f;
  int32_t m_framesLeft = 0;
  int32_t m_budget = 0;
  int32_t m_nextMesh = 0;
  int32_t m_nextMaterial = 0;
  float m_meshFactor = 0.0f;
  float m_materialFactor = 0.0f;
  bool m_finished = false;
  float m_passStart = 0.0f;
};

}  // namespace M3D
}  // namespace VYN
