// Light tracks and separate lightsets: the "LightTrack" chunk kept while the
// lightset is lit and applied at once otherwise, the paced passes (eight work
// units a frame), factors and the end of every track, baked lights taken out
// and put back around a blend, refused and cut chunks, references of another
// class; the lightset's chunk, switches and script method 18, and the
// lightset manager driven by a fake clock.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Light/DatasPseudoDynamicLit/DatasPseudoDynamicLit.h"
#include "3DEngine/Sources/SceneGraph/Entities/Light/Lights.h"
#include "3DEngine/Sources/SceneGraph/Entities/Portal/MirrorPortal.h"
#include "3DEngine/Sources/SceneGraph/Lightsets/LightTrack.h"
#include "3DEngine/Sources/SceneGraph/Lightsets/SeparateLightset.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "3DEngine/Tests/AnimationTestSupport.h"
#include "3DEngine/Tests/ColouredGeometry.h"
#include "3DEngine/Tests/RealEntityTestSupport.h"
#include "KernelServ/Sources/Texture/TextureNew.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/PortalChunkWriter.h"

namespace VYN::TEST {
namespace {

using M3D::LIGHT_TRACK;
using M3D::MATERIAL;
using M3D::SEPARATE_LIGHTSET;

constexpr uint32_t START_COLOUR = COLOURED_GEOMETRY::START_COLOUR;
constexpr uint32_t TARGET_COLOUR = 0xFFF0F0F0u;  // 240 on each channel

// ---- the chunk body ----

struct LIGHT_ENTRY {
  int32_t classId;
  int32_t objectId;
  int32_t record;
  uint8_t packed;
};

struct GEOMETRY_RECORD {
  std::vector<uint32_t> colours;
  std::vector<LIGHT_ENTRY> lights;
};

struct MESH_RECORD {
  int32_t classId;
  int32_t objectId;
  std::vector<GEOMETRY_RECORD> geometries;
};

struct MATERIAL_RECORD {
  int32_t materialClass;
  int32_t materialId;
  int32_t textureClass;
  int32_t textureId;
  int32_t stored = 5;
};

GEOMETRY_RECORD TrackTargets(int32_t vertices, uint32_t colour = TARGET_COLOUR) {
  return GEOMETRY_RECORD{std::vector<uint32_t>(size_t(vertices), colour), {}};
}

std::vector<uint8_t> TrackBody(int32_t lightsetId, const std::vector<MESH_RECORD>& meshes,
                               const std::vector<MATERIAL_RECORD>& materials) {
  BYTES b;
  b.Int(lightsetId).Int(int32_t(meshes.size()));
  for (const MESH_RECORD& mesh : meshes) {
    b.Int(mesh.classId).Int(mesh.objectId).Int(int32_t(mesh.geometries.size()));
    for (const GEOMETRY_RECORD& g : mesh.geometries) {
      b.Int(int32_t(g.colours.size()));
      for (uint32_t c : g.colours) b.Int(int32_t(c));
      b.Int(int32_t(g.lights.size()));
      for (const LIGHT_ENTRY& l : g.lights) b.Int(l.classId).Int(l.objectId).Int(l.record).Byte(l.packed);
    }
  }
  b.Int(int32_t(materials.size()));
  for (const MATERIAL_RECORD& m : materials)
    b.Int(m.materialClass).Int(m.materialId).Int(m.textureClass).Int(m.textureId).Int(m.stored);
  return b;
}

bool TrackLit(int32_t) { return true; }
bool TrackUnlit(int32_t) { return false; }

KCOM::COMMUNICATOR_DESCRIPTOR* LightsetDescriptor() { return SEPARATE_LIGHTSET::GetClassDescriptor(); }
KCOM::COMMUNICATOR_DESCRIPTOR* MaterialBaseDescriptor() { return M3D::MATERIAL_ABC::GetDescriptor(); }

class LightTrackTest
    : public REAL_ENTITY_TEST<&LIGHT_TRACK::GetClassDescriptor, &LightsetDescriptor, &MaterialBaseDescriptor,
                              &MATERIAL::GetClassDescriptor, &KSERV::TEXTURE_NEW::GetDescriptor,
                              &M3D::POINT_LIGHT::GetClassDescriptor, &M3D::MIRROR_PORTAL::GetClassDescriptor> {
 protected:
  void SetUp() override {
    REAL_ENTITY_TEST::SetUp();
    m_manager = M3D::LIGHTSET_MANAGER::Create();
  }
  static int32_t IdOf(const COM_INSTANCE& reference) { return reference.GetHandle()->GetObjectId(); }
  // A loaded object of the class that chunks can name: stored without
  // chunks in the test's database, held by the fixture.
  COM_INSTANCE Stored(int32_t classId) {
    const int32_t id = m_nextId++;
    m_database->AddObject(classId, id, OBJECT_DATA().Get());
    COM_INSTANCE reference(classId, id);
    EXPECT_NE(reference.GetCommunicator(0), nullptr);
    m_held.push_back(reference);
    return reference;
  }

  // A stand-in mesh (class 2009) holding the geometries.
  MESH_RECORD Mesh(std::vector<KCORE::GEOMETRY_ABC*> geometries, std::vector<GEOMETRY_RECORD> records) {
    COM_INSTANCE mesh = Stored(2009);
    Fake(mesh)->geometries = std::move(geometries);
    return MESH_RECORD{2009, IdOf(mesh), std::move(records)};
  }
  // A mesh record of one geometry of four vertices, kept by the fixture.
  MESH_RECORD OneGeometryMesh(COLOURED_GEOMETRY** out = nullptr) {
    m_geometries.push_back(std::make_unique<COLOURED_GEOMETRY>());
    if (out != nullptr) *out = m_geometries.back().get();
    return Mesh({m_geometries.back().get()}, {TrackTargets(4)});
  }
  // A standard material showing texture `from`, its record moving it to `to`.
  MATERIAL_RECORD Material(MATERIAL** out, COM_INSTANCE& from, COM_INSTANCE& to) {
    COM_INSTANCE material = Stored(MATERIAL::CLASS_ID);
    from = Stored(KSERV::TEXTURE_NEW::CLASS_ID);
    to = Stored(KSERV::TEXTURE_NEW::CLASS_ID);
    *out = dynamic_cast<MATERIAL*>(material.GetCommunicator(0));
    (*out)->SetReference(MATERIAL::REF_TEXTURE, from);
    return MATERIAL_RECORD{MATERIAL::CLASS_ID, IdOf(material), KSERV::TEXTURE_NEW::CLASS_ID, IdOf(to)};
  }
  LIGHT_TRACK* NewTrack(COM_INSTANCE* out = nullptr) {
    COM_INSTANCE reference = New(LIGHT_TRACK::GetClassDescriptor());
    if (out != nullptr) *out = reference;
    return dynamic_cast<LIGHT_TRACK*>(reference.GetCommunicator(0));
  }
  // A new track that read the body with the lit flag given.
  LIGHT_TRACK* ReadTrack(const std::vector<uint8_t>& body, bool lit, bool whole = true) {
    LIGHT_TRACK* track = NewTrack();
    EXPECT_EQ(ReadFromBytes(body, [&](KCORE::IO_STREAM& s) { return track->ReadBody(s, lit ? &TrackLit : &TrackUnlit); }),
              whole);
    return track;
  }
  // Updates until done (at most frames updates); the count of updates.
  static int32_t RunToEnd(LIGHT_TRACK& track, float dt, int32_t frames) {
    for (int32_t i = 1; i <= frames; ++i) {
      bool done = false;
      track.Update(dt, done);
      if (done) return i;
    }
    return -1;
  }

  M3D::LIGHTSET_MANAGER* m_manager = nullptr;
  std::vector<std::unique_ptr<COLOURED_GEOMETRY>> m_geometries;
  int32_t m_nextId = 100;
};

// ---- chunk ----

TEST_F(LightTrackTest, LitLoadKeepsTheTargetsAndTheMaterialsStartTexture) {
  COLOURED_GEOMETRY* geometry = nullptr;
  MATERIAL* material = nullptr;
  COM_INSTANCE from, to;
  MESH_RECORD mesh = OneGeometryMesh(&geometry);
  COM_INSTANCE light = Stored(M3D::POINT_LIGHT::CLASS_ID);
  mesh.geometries[0].lights = {{M3D::POINT_LIGHT::CLASS_ID, IdOf(light), 3, 1}};
  LIGHT_TRACK* track = ReadTrack(TrackBody(12, {mesh}, {Material(&material, from, to)}), true);
  EXPECT_TRUE(track->IsLoaded());
  EXPECT_EQ(track->GetLightsetId(), 12);
  ASSERT_EQ(track->GetMeshTracks().size(), 1u);
  const M3D::MESH_LIGHT_TRACK& kept = track->GetMeshTracks()[0];
  EXPECT_EQ(kept.classId, 2009);
  ASSERT_EQ(kept.geometries.size(), 1u);
  EXPECT_EQ(kept.geometries[0].GetColourCount(), 4);
  EXPECT_EQ(kept.geometries[0].targets[3].value, TARGET_COLOUR);
  ASSERT_EQ(kept.geometries[0].lights.size(), 1u);
  EXPECT_EQ(kept.geometries[0].lights[0], light);
  EXPECT_EQ(kept.geometries[0].records[0], 3);
  EXPECT_TRUE(kept.geometries[0].packed[0]);
  ASSERT_EQ(track->GetMaterialTracks().size(), 1u);
  const M3D::MATERIAL_LIGHT_TRACK& m = track->GetMaterialTracks()[0];
  EXPECT_EQ(m.target, to);
  EXPECT_EQ(m.start, from);
  EXPECT_EQ(m.stored, 5);
  // Nothing moved yet.
  EXPECT_EQ(geometry->colours[0].value, START_COLOUR);
  EXPECT_EQ(material->GetReference(MATERIAL::REF_TEXTURE), from);
}

TEST_F(LightTrackTest, UnlitLoadAppliesAtOnceAndKeepsNothing) {
  COLOURED_GEOMETRY* geometry = nullptr;
  MATERIAL* material = nullptr;
  COM_INSTANCE from, to;
  MESH_RECORD first = OneGeometryMesh(&geometry);
  // A record of another count than its geometry's vertices is skipped by its
  // count: the next geometry and the next mesh still get theirs.
  COLOURED_GEOMETRY small(2), second(3);
  MESH_RECORD two = Mesh({&small, &second}, {TrackTargets(4, 0xFF0A0A0Au), TrackTargets(3, 0xFF646464u)});
  LIGHT_TRACK* track = ReadTrack(TrackBody(12, {two, first}, {Material(&material, from, to)}), false);
  EXPECT_TRUE(track->IsLoaded());
  EXPECT_TRUE(track->GetMeshTracks().empty());
  EXPECT_TRUE(track->GetMaterialTracks().empty());
  EXPECT_EQ(small.colours[0].value, START_COLOUR);
  EXPECT_EQ(second.colours[2].value, 0xFF646464u);
  EXPECT_EQ(geometry->colours[3].value, TARGET_COLOUR);
  EXPECT_EQ(material->GetReference(MATERIAL::REF_TEXTURE), to);
  // Started, such a track changes nothing and ends with its first pass.
  track->Start(500.0f, 0);
  EXPECT_EQ(m_manager->GetCount(), 1);
  geometry->colours[0] = COLOR(START_COLOUR);
  EXPECT_EQ(RunToEnd(*track, 100.0f, 100), 5);
  EXPECT_EQ(geometry->colours[0].value, START_COLOUR);
}

TEST_F(LightTrackTest, ReferencesOfAnotherClassAreNull) {
  COLOURED_GEOMETRY* geometry = nullptr;
  MESH_RECORD mesh = OneGeometryMesh(&geometry);
  COM_INSTANCE texture = Stored(KSERV::TEXTURE_NEW::CLASS_ID);
  COM_INSTANCE material = Stored(MATERIAL::CLASS_ID);
  // A light entry naming a texture, a mesh record naming a material, a
  // material record naming a texture and a texture record naming a material.
  mesh.geometries[0].lights = {{KSERV::TEXTURE_NEW::CLASS_ID, IdOf(texture), 0, 0}};
  MESH_RECORD wrong{MATERIAL::CLASS_ID, IdOf(material), {TrackTargets(4)}};
  MATERIAL_RECORD swapped{KSERV::TEXTURE_NEW::CLASS_ID, IdOf(texture), MATERIAL::CLASS_ID, IdOf(material)};
  LIGHT_TRACK* track = ReadTrack(TrackBody(1, {mesh, wrong}, {swapped}), true);
  ASSERT_EQ(track->GetMeshTracks().size(), 2u);
  EXPECT_TRUE(track->GetMeshTracks()[0].geometries[0].lights[0].IsNull());
  EXPECT_TRUE(track->GetMeshTracks()[1].entity.IsNull());
  EXPECT_EQ(track->GetMeshTracks()[1].classId, -1);
  ASSERT_EQ(track->GetMaterialTracks().size(), 1u);
  EXPECT_TRUE(track->GetMaterialTracks()[0].material.IsNull());
  EXPECT_TRUE(track->GetMaterialTracks()[0].target.IsNull());
  // Played, the null records change nothing and the others still play.
  track->Start(0.0f, 0);
  EXPECT_EQ(RunToEnd(*track, 16.0f, 4), 1);
  EXPECT_EQ(geometry->Red(), 240);
}

TEST_F(LightTrackTest, CountsBeyondTheDataAndCutChunksAreRefused) {
  COLOURED_GEOMETRY* geometry = nullptr;
  MESH_RECORD mesh = OneGeometryMesh(&geometry);
  const std::vector<uint8_t> whole = TrackBody(1, {mesh, mesh}, {});
  struct CASE {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t kept;
  };
  std::vector<uint8_t> bigMeshCount = whole, negativeColours = whole, cut = whole;
  bigMeshCount[4] = 0xFF;  // 255 mesh records
  // The first colour count (after id, count, reference, geometry count).
  negativeColours[20] = negativeColours[21] = negativeColours[22] = negativeColours[23] = 0xFF;
  cut.resize(cut.size() - 6);
  for (const CASE& c : {CASE{"mesh count", bigMeshCount, 0}, CASE{"negative colour count", negativeColours, 0},
                        CASE{"cut inside the second record", cut, 1}, CASE{"empty", {}, 0}}) {
    SCOPED_TRACE(c.name);
    for (bool lit : {true, false}) {
      geometry->colours.assign(4, COLOR(START_COLOUR));
      LIGHT_TRACK* track = ReadTrack(c.bytes, lit, false);
      EXPECT_EQ(track->GetMeshTracks().size(), lit ? c.kept : 0u);
      // Unlit, the records read whole were applied.
      EXPECT_EQ(geometry->colours[0].value, !lit && c.kept > 0 ? TARGET_COLOUR : START_COLOUR);
    }
  }
  // Only version 1 is read.
  LIGHT_TRACK* track = NewTrack();
  EXPECT_FALSE(ReadFromBytes(whole, [&](KCORE::IO_STREAM& s) { return track->ReadChunk(s, 2); }));
  EXPECT_FALSE(track->IsLoaded());
}

// ---- play ----

TEST_F(LightTrackTest, ThreeMeshesAndAMaterialAreAllAppliedInTheFirstFrameOfAPass) {
  std::vector<MESH_RECORD> meshes;
  std::vector<COLOURED_GEOMETRY*> geometries(3);
  for (COLOURED_GEOMETRY*& g : geometries) meshes.push_back(OneGeometryMesh(&g));
  MATERIAL* material = nullptr;
  COM_INSTANCE from, to;
  LIGHT_TRACK* track = ReadTrack(TrackBody(1, meshes, {Material(&material, from, to)}), true);
  track->Start(1000.0f, 0);
  EXPECT_EQ(track->GetPassLength(), 2);
  EXPECT_EQ(track->GetBudget(), 8);
  bool done = false;
  track->Update(250.0f, done);
  EXPECT_FALSE(done);
  EXPECT_EQ(track->GetNextMeshTrack(), 3);
  EXPECT_EQ(track->GetNextMaterialTrack(), 1);
  EXPECT_FLOAT_EQ(track->GetMeshFactor(), 0.25f);
  EXPECT_FLOAT_EQ(track->GetMaterialFactor(), 0.75f);
  // a = 63: 40 + 63 x 200 / 255.
  for (COLOURED_GEOMETRY* g : geometries) EXPECT_EQ(g->Red(), 89);
  EXPECT_EQ(geometries[0]->colours[0].GetA(), 0x80);
  EXPECT_EQ(material->GetReference(MATERIAL::REF_TEXTURE), from) << "textures change at the end";
  // The second frame of the pass applies nothing.
  track->Update(250.0f, done);
  EXPECT_EQ(geometries[2]->Red(), 89);
  EXPECT_EQ(track->GetFramesLeft(), 0);
  // The next pass covers the remaining distance by the elapsed part of the
  // remaining time: (500 - 250) / (1000 - 250).
  track->Update(0.0f, done);
  EXPECT_FLOAT_EQ(track->GetMeshFactor(), 1.0f / 3.0f);
  track->Update(500.0f, done);
  EXPECT_FALSE(done);
  // At the end time the pass that starts finishes the track: the targets
  // and the material's texture.
  track->Update(0.0f, done);
  EXPECT_TRUE(track->IsFinished());
  EXPECT_TRUE(done);
  EXPECT_FLOAT_EQ(track->GetMeshFactor(), 1.0f);
  for (COLOURED_GEOMETRY* g : geometries) EXPECT_EQ(g->colours[1].value, (TARGET_COLOUR & 0x00FFFFFFu) | 0x80000000u);
  EXPECT_EQ(material->GetReference(MATERIAL::REF_TEXTURE), to);
}

TEST_F(LightTrackTest, SixteenMeshesTakeEightAFrame) {
  std::vector<MESH_RECORD> meshes;
  for (int i = 0; i < 16; ++i) meshes.push_back(OneGeometryMesh());
  LIGHT_TRACK* track = ReadTrack(TrackBody(1, meshes, {}), true);
  track->Start(10000.0f, 0);
  EXPECT_EQ(track->GetPassLength(), 2);
  bool done = false;
  track->Update(100.0f, done);
  EXPECT_EQ(track->GetNextMeshTrack(), 8);
  // a = 2 (0.01 x 255 truncated): 40 + 2 x 200 / 255.
  EXPECT_EQ(m_geometries[7]->Red(), 41);
  EXPECT_EQ(m_geometries[8]->Red(), 40);
  track->Update(100.0f, done);
  EXPECT_EQ(track->GetNextMeshTrack(), 16);
  // The second half uses the factor of the pass's first frame.
  EXPECT_EQ(m_geometries[15]->Red(), 41);
}

TEST_F(LightTrackTest, EveryTrackEndsOnceItsTimeIsUpWithoutNaN) {
  struct CASE {
    const char* name;
    int32_t meshes;
    int32_t materials;
    float duration;
    float dt;
    int32_t frames;
  };
  for (const CASE& c : {CASE{"meshes only", 3, 0, 100.0f, 40.0f, 3}, CASE{"no record", 0, 0, 100.0f, 40.0f, 3},
                        CASE{"nine meshes, two frames a pass", 9, 0, 100.0f, 40.0f, 4},
                        CASE{"a material", 0, 1, 100.0f, 40.0f, 3}, CASE{"duration 0", 2, 1, 0.0f, 16.0f, 1},
                        CASE{"negative duration", 2, 0, -50.0f, 16.0f, 1}, CASE{"no time passes", 1, 0, 0.0f, 0.0f, 1},
                        CASE{"time larger than the rest", 1, 0, 30.0f, 1000.0f, 1}}) {
    SCOPED_TRACE(c.name);
    m_geometries.clear();
    std::vector<MESH_RECORD> meshes;
    for (int32_t i = 0; i < c.meshes; ++i) meshes.push_back(OneGeometryMesh());
    std::vector<MATERIAL_RECORD> materials;
    MATERIAL* material = nullptr;
    COM_INSTANCE from, to;
    if (c.materials > 0) materials.push_back(Material(&material, from, to));
    LIGHT_TRACK* track = ReadTrack(TrackBody(1, meshes, materials), true);
    track->Start(c.duration, 0);
    EXPECT_EQ(RunToEnd(*track, c.dt, 50), c.frames);
    EXPECT_FALSE(std::isnan(track->GetMeshFactor()));
    EXPECT_FALSE(std::isnan(track->GetMaterialFactor()));
    EXPECT_LE(track->GetTime(), std::max(c.duration, 0.0f));
    for (const auto& g : m_geometries) EXPECT_EQ(g->Red(), 240);
    if (material != nullptr) EXPECT_EQ(material->GetReference(MATERIAL::REF_TEXTURE), to);
  }
}

TEST_F(LightTrackTest, StartNeedsTheChunkAndRestartsThePlayback) {
  COM_INSTANCE reference;
  LIGHT_TRACK* track = NewTrack(&reference);
  track->Start(100.0f, 0);
  EXPECT_EQ(m_manager->GetCount(), 0);
  EXPECT_EQ(track->GetBudget(), 0);
  ASSERT_TRUE(ReadFromBytes(TrackBody(1, {OneGeometryMesh()}, {}),
                            [&](KCORE::IO_STREAM& s) { return track->ReadBody(s, &TrackLit); }));
  track->Start(100.0f, 0);
  EXPECT_EQ(RunToEnd(*track, 60.0f, 5), 2);
  EXPECT_EQ(m_geometries[0]->Red(), 240);
  // Started again: the playback begins anew and the manager lists it once
  // more.
  track->Start(200.0f, 0);
  EXPECT_FALSE(track->IsFinished());
  EXPECT_EQ(track->GetTime(), 0.0f);
  EXPECT_EQ(m_manager->GetCount(), 2);
  // A copy takes the records and the playback state.
  LIGHT_TRACK copy(*track);
  EXPECT_EQ(copy.GetMeshTracks().size(), 1u);
  EXPECT_EQ(copy.GetDuration(), 200.0f);
  EXPECT_TRUE(copy.IsLoaded());
}

TEST_F(LightTrackTest, BakedLightsAreTakenOutAndPutBackAroundTheBlend) {
  // A point light whose baked record lights vertex 0 of the geometry fully.
  COLOURED_GEOMETRY geometry(4);
  struct TARGETS : M3D::PSEUDO_DYNAMIC_LIT_TARGETS {
    KCORE::GEOMETRY_ABC* GetMeshGeometry(const COM_INSTANCE&, int32_t index) override {
      return index == 0 ? geometry : nullptr;
    }
    bool SetLightSlotColour(const COM_INSTANCE&, int32_t, COLOR) override { return false; }
    KCORE::GEOMETRY_ABC* geometry = nullptr;
  } targets;
  targets.geometry = &geometry;
  M3D::PSEUDO_DYNAMIC_LIT_TARGETS* previous = M3D::PSEUDO_DYNAMIC_LIT_TARGETS::Get();
  M3D::PSEUDO_DYNAMIC_LIT_TARGETS::Install(&targets);
  MESH_RECORD mesh = Mesh({&geometry}, {TrackTargets(4, 0xFF000000u)});
  COM_INSTANCE lightReference = Stored(M3D::POINT_LIGHT::CLASS_ID);
  auto* light = dynamic_cast<M3D::POINT_LIGHT*>(lightReference.GetCommunicator(0));
  auto baked = std::make_unique<M3D::DATAS_PSEUDO_DYNAMIC_LIT>();
  // No material record; one plain record on geometry 0: vertex 0, factor 255.
  ASSERT_TRUE(ReadFromBytes(BYTES().Int(0).Int(1).Int(2009).Int(mesh.objectId).Int(0).Int(1).Int(1).Raw({0, 0, 255}),
                            [&](KCORE::IO_STREAM& s) { return baked->Read(s); }));
  light->SetPseudoDynamicLit(std::move(baked));
  light->GetPseudoDynamicLit()->SetColor(COLOR(255, 0, 100, 0));
  // The light's share of green: 100 x 255 >> 8.
  constexpr int32_t SHARE = 99;
  ASSERT_EQ(geometry.colours[0].GetG(), 40 + SHARE);
  mesh.geometries[0].lights = {{M3D::POINT_LIGHT::CLASS_ID, IdOf(lightReference), 0, 0}};
  // The target colours hold no light: the light's share is back on top.
  LIGHT_TRACK* track = ReadTrack(TrackBody(1, {mesh}, {}), true);
  track->Start(0.0f, 0);
  EXPECT_EQ(RunToEnd(*track, 16.0f, 2), 1);
  EXPECT_EQ(geometry.colours[0].GetG(), SHARE);
  EXPECT_EQ(geometry.colours[1].GetG(), 0);
  // Applied at load the same way.
  geometry.colours.assign(4, COLOR(START_COLOUR));
  ReadTrack(TrackBody(1, {mesh}, {}), false);
  EXPECT_EQ(geometry.colours[0].GetG(), SHARE);
  EXPECT_EQ(geometry.colours[1].GetG(), 0);
  M3D::PSEUDO_DYNAMIC_LIT_TARGETS::Install(previous);
}

TEST_F(LightTrackTest, PortalSurfacesTakeTheirTargets) {
  COM_INSTANCE portalReference = Stored(M3D::MIRROR_PORTAL::CLASS_ID);
  auto* portal = dynamic_cast<M3D::MIRROR_PORTAL*>(portalReference.GetCommunicator(0));
  ASSERT_TRUE(ReadFromBytes(PortalBodyBytes(MakeSquarePortal(1.0f), 10, false),
                            [&](KCORE::IO_STREAM& s) { return portal->ReadBody(s, 10); }));
  ASSERT_EQ(portal->GetSurfaceCount(), 1);
  KCORE::GEOMETRY_ABC* surface = portal->GetSurface(0);
  const int32_t vertices = surface->GetVertexCount();
  COLOR before;
  ASSERT_TRUE(surface->GetColor(before, 0)) << "the square's surface carries colours";
  // Geometry 1 does not exist: its record is skipped.
  MESH_RECORD record{M3D::MIRROR_PORTAL::CLASS_ID, IdOf(portalReference),
                     {TrackTargets(vertices, 0xFF123456u), TrackTargets(vertices, 0xFF654321u)}};
  ReadTrack(TrackBody(1, {record}, {}), false);
  COLOR after;
  ASSERT_TRUE(surface->GetColor(after, uint32_t(vertices - 1)));
  EXPECT_EQ(after.value, 0xFF123456u);
}

// ---- lightsets ----

class LightsetTrackTest : public LightTrackTest {
 protected:
  static constexpr int32_t TRACK_ID = 77;
  // A lightset whose stored track (object TRACK_ID of the database) moves
  // one mesh and one material.
  SEPARATE_LIGHTSET* StoredLightset(COM_INSTANCE* out = nullptr) {
    COM_INSTANCE reference = Stored(SEPARATE_LIGHTSET::CLASS_ID);
    auto* lightset = dynamic_cast<SEPARATE_LIGHTSET*>(reference.GetCommunicator(0));
    EXPECT_TRUE(ReadFromBytes(BYTES().Int(TRACK_ID), [&](KCORE::IO_STREAM& s) { return lightset->ReadChunk(s, 1); }));
    m_database->AddObject(LIGHT_TRACK::CLASS_ID, TRACK_ID,
                          OBJECT_DATA().Chunk("LightTrack", 1,
                                              TrackBody(IdOf(reference), {OneGeometryMesh(&m_geometry)},
                                                        {Material(&m_material, m_from, m_to)})));
    if (out != nullptr) *out = reference;
    return lightset;
  }
  LIGHT_TRACK* Track(const SEPARATE_LIGHTSET& lightset) {
    return dynamic_cast<LIGHT_TRACK*>(lightset.GetLightTrack().GetCommunicator(0));
  }
  void Call(SEPARATE_LIGHTSET& lightset, int32_t method, float seconds = 0.0f) {
    BYTES arguments;
    arguments.Float(seconds).Int(3);
    std::vector<uint8_t> block = arguments;
    COM_INSTANCE self(lightset.GetHandle());
    self.CallMethod(method, block.data(), nullptr);
  }
  COLOURED_GEOMETRY* m_geometry = nullptr;
  MATERIAL* m_material = nullptr;
  COM_INSTANCE m_from, m_to;
};

TEST_F(LightsetTrackTest, NewLightsetRefersToAnEmptyDynamicTrack) {
  COM_INSTANCE reference = New(SEPARATE_LIGHTSET::GetClassDescriptor());
  auto* lightset = dynamic_cast<SEPARATE_LIGHTSET*>(reference.GetCommunicator(0));
  EXPECT_FALSE(lightset->IsLit());
  EXPECT_EQ(lightset->GetLightTrackId(), -1);
  LIGHT_TRACK* track = Track(*lightset);
  ASSERT_NE(track, nullptr);
  EXPECT_FALSE(track->IsLoaded());
  // Without a track id the switches do nothing.
  lightset->SwitchOn();
  EXPECT_FALSE(lightset->IsLit());
  EXPECT_FALSE(ReadFromBytes(BYTES().Byte(1), [&](KCORE::IO_STREAM& s) { return lightset->ReadChunk(s, 1); }));
}

TEST_F(LightsetTrackTest, SwitchedOnTheTrackIsKeptAndMethod18PlaysIt) {
  SEPARATE_LIGHTSET* lightset = StoredLightset();
  Call(*lightset, SEPARATE_LIGHTSET::METHOD_START, 2.5f);
  EXPECT_EQ(m_manager->GetCount(), 0) << "unlit: nothing starts";
  Call(*lightset, SEPARATE_LIGHTSET::METHOD_SWITCH_ON);
  EXPECT_TRUE(lightset->IsLit());
  LIGHT_TRACK* track = Track(*lightset);
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->GetMeshTracks().size(), 1u);
  EXPECT_EQ(m_geometry->colours[0].value, START_COLOUR);
  Call(*lightset, SEPARATE_LIGHTSET::METHOD_START, 2.5f);
  EXPECT_FLOAT_EQ(track->GetDuration(), 2500.0f);
  EXPECT_EQ(m_manager->GetCount(), 1);
  // The manager advances it by the main clock's frame time and lets it go
  // when it is done.
  FAKE_TIME* time = FAKE_TIME::Install(0.0f);
  time->UpdateAt(10.0f);
  int32_t frames = 0;
  for (float now = 50.0f; m_manager->GetCount() > 0 && frames < 100; now += 40.0f) {
    time->UpdateAt(now);
    m_manager->Update();
    ++frames;
  }
  KCORE::TIME::Release();
  EXPECT_EQ(m_manager->GetCount(), 0);
  // Passes of two frames; the one starting at the end time (frame 63) ends it.
  EXPECT_EQ(frames, 63);
  EXPECT_EQ(m_geometry->Red(), 240);
  EXPECT_EQ(m_material->GetReference(MATERIAL::REF_TEXTURE), m_to);
}

TEST_F(LightsetTrackTest, SwitchedOffTheTrackAppliesAtOnceUnlessAlreadyLoaded) {
  SEPARATE_LIGHTSET* lightset = StoredLightset();
  lightset->SwitchOff();
  EXPECT_FALSE(lightset->IsLit());
  EXPECT_TRUE(lightset->GetLightTrack().IsNull()) << "the track is let go";
  EXPECT_EQ(m_geometry->colours[0].value, TARGET_COLOUR);
  EXPECT_EQ(m_material->GetReference(MATERIAL::REF_TEXTURE), m_to);
}

TEST_F(LightsetTrackTest, SwitchingOffAHeldTrackDoesNotReadItAgain) {
  SEPARATE_LIGHTSET* lightset = StoredLightset();
  lightset->SwitchOn();
  COM_INSTANCE held = lightset->GetLightTrack();
  lightset->SwitchOff();
  EXPECT_FALSE(lightset->IsLit());
  EXPECT_TRUE(lightset->GetLightTrack().IsNull());
  EXPECT_EQ(m_geometry->colours[0].value, START_COLOUR);
  EXPECT_EQ(m_material->GetReference(MATERIAL::REF_TEXTURE), m_from);
  ASSERT_FALSE(held.IsNull());
  EXPECT_EQ(dynamic_cast<LIGHT_TRACK*>(held.GetCommunicator(0))->GetMeshTracks().size(), 1u);
  // Method 18 on the unlit lightset does nothing.
  Call(*lightset, SEPARATE_LIGHTSET::METHOD_START, 1.0f);
  EXPECT_EQ(m_manager->GetCount(), 0);
}

TEST_F(LightsetTrackTest, ATrackIdNamingNothingLeavesTheSwitchesIdle) {
  COM_INSTANCE reference = New(SEPARATE_LIGHTSET::GetClassDescriptor());
  auto* lightset = dynamic_cast<SEPARATE_LIGHTSET*>(reference.GetCommunicator(0));
  lightset->SetLightTrackId(4242);
  lightset->SwitchOn();
  EXPECT_FALSE(lightset->IsLit());
  lightset->SwitchOff();
  EXPECT_FALSE(lightset->IsLit());
  EXPECT_FALSE(lightset->GetLightTrack().IsNull()) << "the empty dynamic track is kept";
}

}  // namespace
}  // namespace VYN::TEST
