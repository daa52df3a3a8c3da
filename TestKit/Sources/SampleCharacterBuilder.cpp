// The sample character's objects: the figure, its databank form and its
// run-time form.
#include "TestKit/Sources/SampleCharacterBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/Behavior/Skinning/Skin.h"
#include "3DEngine/Sources/Behavior/TrackAnim/TrackData.h"
#include "3DEngine/Sources/SceneGraph/Entities/Joint/Joint.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/Mesh.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/Catalog/Catalog.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/GeometryStreamWriter.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {

namespace {

using CHARACTER = SAMPLE_CHARACTER;
constexpr int32_t BONES = CHARACTER::BONES;

// The figure is drawn as a figure 115 tall and built at this many scene
// units (centimetres, as the game layer counts) a drawing unit: about 180
// tall.
constexpr float FIGURE_SCALE = 1.56f;

// One box of the figure, in the figure's space (y up, the feet at 0), and
// the bone that moves it.
struct FIGURE_BOX {
  VECTOR low, high;
};
constexpr FIGURE_BOX FIGURE[BONES] = {
    {{-18.0f, 0.0f, -12.0f}, {18.0f, 40.0f, 12.0f}},   // hips
    {{-20.0f, 40.0f, -13.0f}, {20.0f, 85.0f, 13.0f}},  // chest
    {{-13.0f, 85.0f, -13.0f}, {13.0f, 115.0f, 13.0f}}, // head
    {{20.0f, 72.0f, -5.0f}, {66.0f, 82.0f, 5.0f}},     // arm, out to the side
};
// Each bone's joint in the figure's space: hips at the pelvis (the root
// bone stands where a character's does, inside the space it walks in, not
// on the floor's plane), chest on the hips, head on the chest, shoulder at
// the chest's side.
constexpr VECTOR JOINT_AT[BONES] = {{0.0f, 30.0f, 0.0f}, {0.0f, 40.0f, 0.0f}, {0.0f, 85.0f, 0.0f},
                                    {20.0f, 77.0f, 0.0f}};
// The special slots of the bones (1: the reference bone; 24: none).
constexpr int32_t SPECIAL_SLOT[BONES] = {1, 5, 3, 24};
// Further bones hang in a chain from the arm, 5 apart along x.
constexpr float CHAIN_STEP = 5.0f;

VECTOR JointAt(int32_t bone) {
  if (bone < BONES) return JOINT_AT[bone];
  return VECTOR(JOINT_AT[BONES - 1].x + CHAIN_STEP * float(bone - BONES + 1), JOINT_AT[BONES - 1].y,
                JOINT_AT[BONES - 1].z);
}
int32_t SpecialSlotOf(int32_t bone) { return bone < BONES ? SPECIAL_SLOT[bone] : 24; }
constexpr int32_t VERTICES_PER_BOX = CHARACTER_VERTICES_PER_BONE;

constexpr float PI = 3.14159265358979323846f;

// The figure: one geometry of vertex format 2 (position, normal, one UV
// set), a list of triangles, four vertices a face.
GEOMETRY_STREAM_DATA FigureGeometry() {
  GEOMETRY_STREAM_DATA g;
  g.primitiveKind = 2;
  g.vertexFormat = 2;
  g.uvSetCount = 1;
  g.isStatic = true;
  for (const FIGURE_BOX& box : FIGURE) {
    const float x[2] = {box.low.x, box.high.x}, y[2] = {box.low.y, box.high.y}, z[2] = {box.low.z, box.high.z};
    // Per face: its normal and four corners, counter-clockwise seen from
    // outside; its triangles take them the other way round.
    struct FACE {
      VECTOR normal;
      int corner[4][3];
    };
    const FACE faces[6] = {
        {{1, 0, 0}, {{1, 0, 1}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}}},
        {{-1, 0, 0}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}},
        {{0, 1, 0}, {{0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0}}},
        {{0, -1, 0}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}},
        {{0, 0, 1}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}},
        {{0, 0, -1}, {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}}},
    };
    for (const FACE& face : faces) {
      const auto first = static_cast<uint16_t>(g.positions.size());
      for (int c = 0; c < 4; ++c) {
        g.positions.emplace_back(FIGURE_SCALE * x[face.corner[c][0]], FIGURE_SCALE * y[face.corner[c][1]],
                                 FIGURE_SCALE * z[face.corner[c][2]]);
        g.normals.push_back(face.normal);
        g.uvs[0].emplace_back(c == 1 || c == 2 ? 1.0f : 0.0f, c >= 2 ? 1.0f : 0.0f);
      }
      // Front faces are clockwise as the camera sees them.
      for (int i : {0, 2, 1, 0, 3, 2}) g.indices.push_back(static_cast<uint16_t>(first + i));
    }
  }
  g.polygonCount = static_cast<int32_t>(g.indices.size() / 3);
  return g;
}

template <typename READ>
bool ReadBytes(const std::vector<uint8_t>& bytes, READ read) {
  std::vector<uint8_t> copy = bytes;
  KCORE::MEM_STREAM stream(copy.data(), static_cast<int32_t>(copy.size()));
  return read(stream);
}

// The figure's mesh: "MESHINFO" 4 (its box and sphere, no connectivity,
// no cylinder) and "MESHDATA" 9 (the geometry, no material: the material
// is set afterwards).
bool ReadFigureMesh(M3D::MESH& mesh) {
  BYTES info;
  info.Int(int32_t(M3D::MESH::FLAG_CASTS_SHADOWS)).Int(1).Int(0).Int(3).Byte(0);
  // The sphere and the box around the figure (box: centre, axes, half
  // extents).
  const float k = FIGURE_SCALE;
  info.Float(20.0f * k).Float(57.5f * k).Float(0.0f).Float(75.0f * k);
  info.Float(23.0f * k).Float(57.5f * k).Float(0.0f);
  for (float v : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}) info.Float(v);
  info.Float(43.0f * k).Float(57.5f * k).Float(13.0f * k).Int(0);
  if (!ReadBytes(info, [&](KCORE::IO_STREAM& s) { return mesh.ReadInfo(s, 4); })) return false;
  BYTES data;
  data.Raw(GeometryStreamBytes(FigureGeometry(), 9)).Int(-1).Int(-1);
  return ReadBytes(data, [&](KCORE::IO_STREAM& s) { return mesh.ReadData(s, 9); });
}

// The skin: drawn as skinned groups; one first-list item on the mesh with
// one cluster per bone (the box of that bone, weight 1).
bool ReadFigureSkin(M3D::SKIN& skin) {
  if (!ReadBytes(BYTES().Byte(M3D::SKIN::FLAG_DRAWN_AS_GROUPS),
                 [&](KCORE::IO_STREAM& s) { return skin.ReadInfo(s, 1); }))
    return false;
  BYTES clusters;
  clusters.Int(1);
  clusters.Int(5).Int(-1).Int(-1).Int(0).Int(0).Int(BONES);
  for (int32_t bone = 0; bone < BONES; ++bone) {
    clusters.Int(1).Int(bone).Float(1.0f).Byte(1);
    // Vertex lists (type 2): one geometry, one entry per vertex of the box
    // (its position's vertex, then its normal's: the same one here).
    clusters.Int(2).Int(VERTICES_PER_BOX).Int(1).Int(VERTICES_PER_BOX);
    for (int32_t v = bone * VERTICES_PER_BOX; v < (bone + 1) * VERTICES_PER_BOX; ++v) clusters.Int(v).Int(v);
  }
  clusters.Byte(1);
  clusters.Int(0);
  return ReadBytes(clusters, [&](KCORE::IO_STREAM& s) { return skin.ReadClusters(s, 3); });
}

QUATERNION AboutZ(float degrees) { return QUATERNION(VECTOR(0.0f, 0.0f, 1.0f), degrees * PI / 180.0f); }
QUATERNION AboutX(float degrees) { return QUATERNION(VECTOR(1.0f, 0.0f, 0.0f), degrees * PI / 180.0f); }
QUATERNION AboutY(float degrees) { return QUATERNION(VECTOR(0.0f, 1.0f, 0.0f), degrees * PI / 180.0f); }
QUATERNION Then(const QUATERNION& first, const QUATERNION& second) {
  QUATERNION q;
  q.SetMul(first, second);
  return q;
}

// The wave: per bone, its rotation at a phase of the cycle (0 to 1). The
// arm swings between 15 and 90 degrees above the horizontal, the chest
// sways by 6 degrees, the head nods by 8; the hips stay.
QUATERNION WavePose(int32_t bone, float phase) {
  const float s = std::sin(2.0f * PI * phase);
  switch (bone) {
    case 1: return AboutZ(6.0f * s);
    case 2: return AboutX(8.0f * std::sin(4.0f * PI * phase));
    case 3: return AboutZ(52.5f + 37.5f * s);
    default: return QUATERNION();
  }
}

// Track 0 carries the root (still), track b + 1 bone b: a rotation key
// every 5 frames, the last equal to the first, and a still translation.
std::vector<TRACK_DATA> WaveTracks(int32_t bones) {
  std::vector<TRACK_DATA> tracks(size_t(bones) + 1);
  for (int32_t t = 0; t <= bones; ++t) {
    std::vector<ROTATION_KEY> rotations;
    for (int32_t frame = 0; frame <= CHARACTER::CYCLE_FRAMES; frame += 5) {
      const float phase = float(frame % CHARACTER::CYCLE_FRAMES) / float(CHARACTER::CYCLE_FRAMES);
      rotations.push_back({t == 0 ? QUATERNION() : WavePose(t - 1, phase), float(frame)});
    }
    tracks[size_t(t)].SetRotationKeys(rotations);
    tracks[size_t(t)].SetTranslationKeys({{VECTOR(0.0f, 0.0f, 0.0f), 0.0f}});
  }
  return tracks;
}

// ---- the walking character's clips ----

// The arm hangs 72 degrees below the horizontal while the figure stands
// or walks.
constexpr float ARM_DOWN = -72.0f;

// The standing pose, breathing: `phase` 0 to 1 over the breath.
void IdlePose(float phase, QUATERNION (&bones)[BONES]) {
  const float s = std::sin(2.0f * PI * phase);
  bones[0] = QUATERNION();
  bones[1] = AboutX(1.5f * s);
  bones[2] = AboutX(-1.0f * s);
  bones[3] = AboutZ(ARM_DOWN + 2.0f * s);
}

// The walking pose at `phase` of the stride cycle, `amount` (0 to 1) of the
// full swing: the legs' box twists, the chest twists against it, the arm
// swings forward and back, the head nods with each step.
void WalkPose(float phase, float amount, QUATERNION (&bones)[BONES]) {
  const float s = amount * std::sin(2.0f * PI * phase);
  bones[0] = AboutY(10.0f * s);
  bones[1] = AboutY(-12.0f * s);
  bones[2] = Then(AboutY(5.0f * s), AboutX(amount * 3.0f * std::fabs(std::sin(2.0f * PI * phase))));
  bones[3] = Then(AboutZ(ARM_DOWN), AboutX(30.0f * s));
}

}  // namespace

void SampleClipPose(SAMPLE_CLIP clip, float frame, QUATERNION (&bones)[SAMPLE_CHARACTER::BONES], VECTOR& root) {
  const float frames = float(SAMPLE_CLIPS[clip].frames);
  const float t = std::clamp(frame / frames, 0.0f, 1.0f);
  const float forward = SAMPLE_CLIPS[clip].forward;
  root = VECTOR(0.0f, 0.0f, 0.0f);
  switch (clip) {
    case CLIP_IDLE: IdlePose(t, bones); break;
    case CLIP_START_WALK:
      // From standing into the stride: the swing grows, the speed too.
      WalkPose(0.25f * t, t, bones);
      root = VECTOR(0.0f, 0.0f, forward * t * t);
      break;
    case CLIP_WALK:
      WalkPose(0.25f + t, 1.0f, bones);
      root = VECTOR(0.0f, 0.0f, forward * t);
      break;
    case CLIP_STOP_WALK:
      // Out of the stride into standing: the swing dies, the speed too.
      WalkPose(0.25f + 0.75f * t, 1.0f - t, bones);
      root = VECTOR(0.0f, 0.0f, forward * (1.0f - (1.0f - t) * (1.0f - t)));
      break;
    case CLIP_TURN:
    case CLIP_TURN_ROUND: {
      // Two steps on the spot: the legs twist one way, then the other (the
      // turn round's root turns meanwhile).
      const float s = std::sin(2.0f * PI * t);
      bones[0] = AboutY(15.0f * s);
      bones[1] = AboutY(-8.0f * s);
      bones[2] = AboutY(-4.0f * s);
      bones[3] = Then(AboutZ(ARM_DOWN + 6.0f * std::fabs(s)), AboutX(10.0f * s));
      root = VECTOR(0.0f, 0.0f, 0.0f);
      break;
    }
    default:
      for (QUATERNION& b : bones) b = QUATERNION();
      break;
  }
  if (clip == CLIP_START_WALK || clip == CLIP_STOP_WALK) {
    // The stride's start and end poses meet the standing pose's first one.
    QUATERNION standing[BONES];
    IdlePose(0.0f, standing);
    const float k = clip == CLIP_START_WALK ? 1.0f - t : t;
    for (int32_t b = 0; b < BONES; ++b) {
      QUATERNION blended;
      blended.Slerp(k, bones[b], standing[b]);
      bones[b] = blended;
    }
  }
}

float SampleClipRootTurn(SAMPLE_CLIP clip, float frame) {
  const float t = std::clamp(frame / float(SAMPLE_CLIPS[clip].frames), 0.0f, 1.0f);
  // Slow at either end, as steps are.
  return SAMPLE_CLIPS[clip].turn * t * t * (3.0f - 2.0f * t);
}

namespace {

// The clip's tracks: the root's and each bone's keys every CLIP_KEY_STEP
// frames and on the last; further bones (a chain) stay at rest.
std::vector<TRACK_DATA> ClipTracks(SAMPLE_CLIP clip, int32_t bones) {
  std::vector<TRACK_DATA> tracks(size_t(bones) + 1);
  std::vector<std::vector<ROTATION_KEY>> rotations(size_t(bones) + 1);
  std::vector<TRANSLATION_KEY> root;
  const int32_t frames = SAMPLE_CLIPS[clip].frames;
  for (int32_t frame = 0;; frame = std::min(frame + CLIP_KEY_STEP, frames)) {
    QUATERNION pose[BONES];
    VECTOR at;
    SampleClipPose(clip, float(frame), pose, at);
    rotations[0].push_back({AboutY(SampleClipRootTurn(clip, float(frame))), float(frame)});
    for (int32_t b = 0; b < bones; ++b) rotations[size_t(b) + 1].push_back({b < BONES ? pose[b] : QUATERNION(), float(frame)});
    root.push_back({at, float(frame)});
    if (frame == frames) break;
  }
  for (int32_t t = 0; t <= bones; ++t) {
    tracks[size_t(t)].SetRotationKeys(rotations[size_t(t)]);
    tracks[size_t(t)].SetTranslationKeys(t == 0 ? root : std::vector<TRANSLATION_KEY>{{VECTOR(0.0f, 0.0f, 0.0f), 0.0f}});
  }
  return tracks;
}

MATRIX Translation(const VECTOR& v) {
  MATRIX m = MATRIX::IDENTITY;
  m.SetTranslation(v);
  return m;
}

// Where a node's image keeps its father's packed id.
constexpr uint32_t NODE_IMAGE_FATHER_OFFSET = 160;

bool Add(DATABANK_WRITER& databank, int32_t classId, int32_t objectId, const void* live, std::string* why) {
  if (databank.AddObject(classId, objectId, live) >= 0) return true;
  if (why != nullptr) *why = "no stored-image layout for class " + std::to_string(classId);
  return false;
}

}  // namespace

// A reference to one of the character's objects while they are written:
// the object's handle (one of no database, made for the writer, when there
// is none yet), gone with the last reference.
COM_INSTANCE WriterObjectReference(int32_t classId, int32_t objectId) {
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(classId);
  if (descriptor == nullptr) return COM_INSTANCE();
  COM_HANDLE* handle = descriptor->FindHandle(objectId);
  if (handle == nullptr) {
    handle = COM_HANDLE::Create(nullptr, classId, objectId);
    if (handle == nullptr) return COM_INSTANCE();
    descriptor->AddHandle(handle);
  }
  return COM_INSTANCE(handle);
}

bool AddSampleCharacter(DATABANK_WRITER& databank, int32_t firstId, SAMPLE_CHARACTER& ids, std::string* why) {
  int32_t next = firstId;
  ids.mesh = next++;
  ids.material = next++;
  ids.skin = next++;
  ids.skeleton = next++;
  ids.sourceNode = next++;
  for (int32_t b = 0; b < BONES; ++b) ids.joints[b] = next++;
  for (int32_t b = 0; b < BONES; ++b) ids.jointNodes[b] = next++;
  ids.animation = next++;
  ids.catalog = next++;
  for (int32_t c = 0; c < CLIP_COUNT; ++c) ids.clips[c] = next++;

  const auto fail = [why](const char* what) {
    if (why != nullptr) *why = what;
    return false;
  };

  {
    M3D::MATERIAL material(M3D::MATERIAL::GetClassDescriptor(), nullptr);
    material.SetMaterialFlag(M3D::MATERIAL_ABC::FLAG_DYNAMIC_LIT, true);
    material.SetRenderFlags(M3D::MATERIAL::RENDER_SHADOWING, M3D::MATERIAL::RENDER_SHADOWING);
    const COLOR_FLOAT colour(CHARACTER_COLOUR[3], CHARACTER_COLOUR[0], CHARACTER_COLOUR[1], CHARACTER_COLOUR[2]);
    material.SetDiffuseColor(colour);
    material.GetOldShader().GetMaterialColors().ambient = colour;
    if (!Add(databank, M3D::MATERIAL::CLASS_ID, ids.material, &material, why)) return false;
  }
  {
    M3D::MESH mesh(M3D::MESH::GetClassDescriptor(), nullptr);
    if (!ReadFigureMesh(mesh)) return fail("the figure's mesh does not read");
    mesh.SetMaterial(0, WriterObjectReference(M3D::MATERIAL::CLASS_ID, ids.material));
    if (!Add(databank, M3D::MESH::CLASS_ID, ids.mesh, &mesh, why)) return false;
  }
  {
    M3D::SKIN skin(M3D::SKIN::GetDescriptor(), nullptr);
    if (!ReadFigureSkin(skin) || skin.GetItemCount() != 1) return fail("the figure's skin does not read");
    skin.GetItem(0)->mesh = WriterObjectReference(M3D::MESH::CLASS_ID, ids.mesh);
    if (!Add(databank, M3D::SKIN::CLASS_ID, ids.skin, &skin, why)) return false;
  }
  {
    M3D::SKELETON skeleton(M3D::SKELETON::GetClassDescriptor(), nullptr);
    skeleton.SetSkinReference(WriterObjectReference(M3D::SKIN::CLASS_ID, ids.skin));
    if (!Add(databank, M3D::SKELETON::CLASS_ID, ids.skeleton, &skeleton, why)) return false;
    skeleton.SetSkinReference(COM_INSTANCE());
  }
  {
    M3D::NODE source(M3D::NODE::GetClassDescriptor(), nullptr);
    source.SetEntityReference(WriterObjectReference(M3D::SKELETON::CLASS_ID, ids.skeleton));
    if (!Add(databank, M3D::NODE::CLASS_ID, ids.sourceNode, &source, why)) return false;
    source.SetEntityReference(COM_INSTANCE());
  }
  for (int32_t b = 0; b < BONES; ++b) {
    M3D::JOINT joint(M3D::JOINT::GetClassDescriptor(), nullptr);
    joint.SetBoneIndex(b);
    joint.SetSpecialKind(SPECIAL_SLOT[b]);
    if (!Add(databank, M3D::JOINT::CLASS_ID, ids.joints[b], &joint, why)) return false;

    M3D::NODE node(M3D::NODE::GetClassDescriptor(), nullptr);
    const int32_t father = SAMPLE_CHARACTER_FATHERS[b];
    const VECTOR& at = JOINT_AT[b];
    const VECTOR fatherAt = father >= 0 ? JOINT_AT[father] : VECTOR(0.0f, 0.0f, 0.0f);
    node.SetLocalMatrix(Translation(VECTOR(FIGURE_SCALE * (at.x - fatherAt.x), FIGURE_SCALE * (at.y - fatherAt.y),
                                           FIGURE_SCALE * (at.z - fatherAt.z))));
    node.SetEntityReference(WriterObjectReference(M3D::JOINT::CLASS_ID, ids.joints[b]));
    const int32_t object = databank.AddObject(M3D::NODE::CLASS_ID, ids.jointNodes[b], &node);
    node.SetEntityReference(COM_INSTANCE());
    if (object < 0) return Add(databank, M3D::NODE::CLASS_ID, ids.jointNodes[b], &node, why);
    // The father by its packed id: the node joins it as the databank binds.
    databank.SetWord(object, NODE_IMAGE_FATHER_OFFSET,
                     PACKED_COM_ID::Pack(M3D::NODE::CLASS_ID, father >= 0 ? ids.jointNodes[father] : ids.sourceNode)
                         .GetValue());
  }
  {
    M3D::ANIM_PC clip(M3D::ANIM_PC::GetClassDescriptor(), nullptr);
    clip.SetTracks(WaveTracks(BONES));
    clip.SetNbFrames(uint32_t(CHARACTER::CYCLE_FRAMES));
    clip.SetFrameRate(30.0f);
    clip.SetName(VYN_STRING("wave"));
    if (!Add(databank, M3D::ANIM_PC::CLASS_ID, ids.animation, &clip, why)) return false;
  }
  for (int32_t c = 0; c < CLIP_COUNT; ++c) {
    M3D::ANIM_PC clip(M3D::ANIM_PC::GetClassDescriptor(), nullptr);
    clip.SetTracks(ClipTracks(SAMPLE_CLIP(c), BONES));
    clip.SetNbFrames(uint32_t(SAMPLE_CLIPS[c].frames));
    clip.SetFrameRate(30.0f);
    clip.SetName(VYN_STRING(SAMPLE_CLIPS[c].name));
    if (!Add(databank, M3D::ANIM_PC::CLASS_ID, ids.clips[c], &clip, why)) return false;
  }
  {
    // The figure's catalog: the source node and the skin first.
    KCOM::CATALOG catalog;
    catalog.AddChild(WriterObjectReference(M3D::NODE::CLASS_ID, ids.sourceNode).GetHandle(), true);
    catalog.AddChild(WriterObjectReference(M3D::SKIN::CLASS_ID, ids.skin).GetHandle(), true);
    catalog.AddChild(WriterObjectReference(M3D::MESH::CLASS_ID, ids.mesh).GetHandle(), true);
    catalog.AddChild(WriterObjectReference(M3D::MATERIAL::CLASS_ID, ids.material).GetHandle(), true);
    catalog.AddChild(WriterObjectReference(M3D::SKELETON::CLASS_ID, ids.skeleton).GetHandle(), true);
    for (int32_t b = 0; b < BONES; ++b) {
      catalog.AddChild(WriterObjectReference(M3D::JOINT::CLASS_ID, ids.joints[b]).GetHandle(), true);
      catalog.AddChild(WriterObjectReference(M3D::NODE::CLASS_ID, ids.jointNodes[b]).GetHandle(), true);
    }
    const bool added = Add(databank, KCOM::GetCatalogDescriptor()->GetClassId(), ids.catalog, &catalog, why);
    catalog.ClearChildren();
    if (!added) return false;
  }
  return true;
}

namespace {

// The skin matrices of a pose (each bone's rotation relative to its rest
// place), as the skeleton node composes them: a bone's world is its pose,
// its rest place (the joint's offset from its father's) and its father's
// world; its matrix goes back from the joint's rest place, then to that
// world.
void SkinMatricesOfPose(const QUATERNION (&bones)[BONES], MATRIX (&out)[BONES]) {
  MATRIX world[BONES];
  for (int32_t b = 0; b < BONES; ++b) {
    const int32_t father = SAMPLE_CHARACTER_FATHERS[b];
    const VECTOR fatherAt = father >= 0 ? JOINT_AT[father] : VECTOR(0.0f, 0.0f, 0.0f);
    MATRIX pose = MATRIX::IDENTITY;
    pose.SetRotation(bones[b]);
    MATRIX local;
    local.SetMul(pose, Translation(VECTOR(FIGURE_SCALE * (JOINT_AT[b].x - fatherAt.x),
                                          FIGURE_SCALE * (JOINT_AT[b].y - fatherAt.y),
                                          FIGURE_SCALE * (JOINT_AT[b].z - fatherAt.z))));
    if (father >= 0)
      world[b].SetMul(local, world[father]);
    else
      world[b] = local;
    out[b].SetMul(Translation(VECTOR(-FIGURE_SCALE * JOINT_AT[b].x, -FIGURE_SCALE * JOINT_AT[b].y,
                                     -FIGURE_SCALE * JOINT_AT[b].z)),
                  world[b]);
  }
}

}  // namespace

void CharacterSkinMatrices(float frame, MATRIX (&out)[SAMPLE_CHARACTER::BONES]) {
  const float cycle = float(CHARACTER::CYCLE_FRAMES);
  const float phase = (frame - cycle * std::floor(frame / cycle)) / cycle;
  QUATERNION bones[BONES];
  for (int32_t b = 0; b < BONES; ++b) bones[b] = WavePose(b, phase);
  SkinMatricesOfPose(bones, out);
}

void CharacterSkinMatrices(SAMPLE_CLIP clip, float frame, MATRIX (&out)[SAMPLE_CHARACTER::BONES]) {
  QUATERNION bones[BONES];
  VECTOR root;
  SampleClipPose(clip, frame, bones, root);
  SkinMatricesOfPose(bones, out);
}

int32_t SampleCharacterFather(int32_t bone) {
  if (bone < SAMPLE_CHARACTER::BONES) return SAMPLE_CHARACTER_FATHERS[bone];
  return bone - 1;
}

GEOMETRY_STREAM_DATA SampleCharacterGeometry() { return FigureGeometry(); }

namespace {

// A new run-time object of the class, and the object itself.
template <typename T, typename DESCRIPTOR>
T* NewLiveObject(DESCRIPTOR* descriptor, COM_INSTANCE& out) {
  COM_HANDLE* handle = descriptor != nullptr ? descriptor->CreateInstance() : nullptr;
  out = COM_INSTANCE(handle);
  return out.IsNull() ? nullptr : dynamic_cast<T*>(out.GetCommunicator(0));
}

}  // namespace

bool BuildLiveSampleCharacter(LIVE_SAMPLE_CHARACTER& out, int32_t bones, std::string* why) {
  const auto fail = [why](const char* what) {
    if (why != nullptr) *why = what;
    return false;
  };
  if (bones < BONES) return fail("the figure has four bones at least");
  out = LIVE_SAMPLE_CHARACTER();
  out.bones = bones;
  auto* material = NewLiveObject<M3D::MATERIAL>(M3D::MATERIAL::GetClassDescriptor(), out.material);
  auto* mesh = NewLiveObject<M3D::MESH>(M3D::MESH::GetClassDescriptor(), out.mesh);
  auto* skin = NewLiveObject<M3D::SKIN>(M3D::SKIN::GetDescriptor(), out.skin);
  auto* skeleton = NewLiveObject<M3D::SKELETON>(M3D::SKELETON::GetClassDescriptor(), out.skeleton);
  auto* source = NewLiveObject<M3D::NODE>(M3D::NODE::GetClassDescriptor(), out.sourceNode);
  auto* clip = NewLiveObject<M3D::ANIM_PC>(M3D::ANIM_PC::GetClassDescriptor(), out.animation);
  auto* catalog = NewLiveObject<KCOM::COMMUNICATOR_CONTAINER>(KCOM::GetCatalogDescriptor(), out.catalog);
  if (material == nullptr || mesh == nullptr || skin == nullptr || skeleton == nullptr || source == nullptr ||
      clip == nullptr || catalog == nullptr)
    return fail("an object of the figure cannot be made");
  material->SetMaterialFlag(M3D::MATERIAL_ABC::FLAG_DYNAMIC_LIT, true);
  material->SetRenderFlags(M3D::MATERIAL::RENDER_SHADOWING, M3D::MATERIAL::RENDER_SHADOWING);
  const COLOR_FLOAT colour(CHARACTER_COLOUR[3], CHARACTER_COLOUR[0], CHARACTER_COLOUR[1], CHARACTER_COLOUR[2]);
  material->SetDiffuseColor(colour);
  material->GetOldShader().GetMaterialColors().ambient = colour;
  if (!ReadFigureMesh(*mesh)) return fail("the figure's mesh does not read");
  mesh->SetMaterial(0, out.material);
  if (!ReadFigureSkin(*skin) || skin->GetItemCount() != 1) return fail("the figure's skin does not read");
  skin->GetItem(0)->mesh = out.mesh;
  skeleton->SetSkinReference(out.skin);
  source->SetEntityReference(out.skeleton);
  for (int32_t b = 0; b < bones; ++b) {
    COM_INSTANCE jointReference, nodeReference;
    auto* joint = NewLiveObject<M3D::JOINT>(M3D::JOINT::GetClassDescriptor(), jointReference);
    auto* node = NewLiveObject<M3D::NODE>(M3D::NODE::GetClassDescriptor(), nodeReference);
    if (joint == nullptr || node == nullptr) return fail("a joint of the figure cannot be made");
    joint->SetBoneIndex(b);
    joint->SetSpecialKind(SpecialSlotOf(b));
    const int32_t father = SampleCharacterFather(b);
    const VECTOR at = JointAt(b);
    const VECTOR fatherAt = father >= 0 ? JointAt(father) : VECTOR(0.0f, 0.0f, 0.0f);
    node->SetLocalMatrix(Translation(VECTOR(FIGURE_SCALE * (at.x - fatherAt.x), FIGURE_SCALE * (at.y - fatherAt.y),
                                           FIGURE_SCALE * (at.z - fatherAt.z))));
    node->SetEntityReference(jointReference);
    M3D::NODE* fatherNode = father >= 0 ? M3D::NODE::From(out.jointNodes[size_t(father)]) : source;
    if (fatherNode == nullptr || !fatherNode->AttachChild(nodeReference, false))
      return fail("a joint of the figure cannot be hung");
    out.joints.push_back(jointReference);
    out.jointNodes.push_back(nodeReference);
  }
  clip->SetTracks(WaveTracks(bones));
  clip->SetNbFrames(uint32_t(CHARACTER::CYCLE_FRAMES));
  clip->SetFrameRate(30.0f);
  clip->SetName(VYN_STRING("wave"));
  for (const COM_INSTANCE* child : {&out.sourceNode, &out.skin, &out.mesh, &out.material, &out.animation})
    catalog->AddChild(child->GetHandle(), true);
  return true;
}

void ReleaseLiveSampleCharacter(LIVE_SAMPLE_CHARACTER& figure) {
  if (!figure.sourceNode.IsNull() && figure.sourceNode.GetHandle()->IsLoaded())
    if (M3D::NODE* source = M3D::NODE::From(figure.sourceNode)) source->DetachRecursive();
  figure = LIVE_SAMPLE_CHARACTER();
}

}  // namespace VYN::TEST
