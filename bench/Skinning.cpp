// Skinning 60,000 vertices with 60 bones, per frame: the pose applied to
// the bones, the bones updated, one matrix blended per static cluster (60
// clusters of two weighted bones each, 1,000 vertices each) and the
// clusters' vertices transformed (positions as points, normals by the 3x3
// part) from the rest geometry into the drawn one, as skinned groups do.
// The engine's side is the real thing: a skeleton node built from a joint
// tree, a skin read from its "SKINCLUS" chunk and bound through
// SKELETON::BindSkin, LOD_HIER::ApplyPose, SKL_NODE::RecomputeBones,
// SKELETON::BlendClusters (DYNAMIC_CLUSTER::ComputeMatrix) and
// STATIC_CLUSTER::Transform (which reads the copy of the rest shape that the
// rest geometry packs 12 bytes a vector at the first frame, and writes the
// drawn geometry's 16-byte slots). The peer is a plain GLM loop doing the same
// pose, bone pass, blend and transform over arrays. Vertices per second are
// reported for both; the summary gives the ratio.
#include <benchmark/benchmark.h>

#include "bench/BenchRatio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <new>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "3DEngine/Sources/Behavior/LodHier.h"
#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/Behavior/Skinning/Skin.h"
#include "3DEngine/Sources/SceneGraph/Entities/Joint/Joint.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/SkinMesh.h"
#include "3DEngine/Sources/SceneGraph/Node/SklNode.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCore/Sources/Display/GeometryAbc.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Math/StaticCluster.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "TestKit/Sources/ObjectData.h"

namespace {

using namespace VYN;
using M3D::JOINT;
using M3D::NODE;
using M3D::SKELETON;
using M3D::SKIN;
using M3D::SKL_NODE;

constexpr int kBones = 60;
constexpr int kFanOut = 3;
constexpr int kVerticesPerCluster = 1000;
constexpr int kVertices = kBones * kVerticesPerCluster;

MATRIX RestOf(int i) {
  MATRIX m = MATRIX::IDENTITY;
  m.SetRotationY(0.01f * static_cast<float>(i % 13));
  m.SetTranslation(VECTOR(0.1f * static_cast<float>(i % 3), 1.0f, 0.05f));
  return m;
}

QUATERNION PoseRotation(int bone, float t) {
  return QUATERNION(VECTOR(1.0f, 0.0f, 0.0f), 0.02f * static_cast<float>(bone % 7) + t);
}

// The drawn mesh: one geometry whose rest copy is the source of the
// transform and whose drawn copy receives it.
class BENCH_MESH : public M3D::ENTITY_ABC, public M3D::SKIN_MESH {
 public:
  BENCH_MESH(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : ENTITY_ABC(descriptor, handle, 18) {}
  int32_t GetGeometryCount() const override { return 1; }
  KCORE::GEOMETRY_ABC* GetGeometry(int32_t i) const override { return i == 0 ? rest : nullptr; }
  const COM_INSTANCE* GetMaterialReference(int32_t) const override { return nullptr; }
  bool AnyGeometryHit(RAY_CAST_PARAMETERS&, const RAY&, bool) override { return false; }
  KCORE::GEOMETRY_ABC* rest = nullptr;
};

KCOM::COMMUNICATOR_DESCRIPTOR* MeshClass();

int32_t ConstructBenchMesh(void* self, void*, void* arguments) {
  new (self) BENCH_MESH(MeshClass(), static_cast<COM_HANDLE*>(arguments));
  return 0;
}
int32_t DestructBenchMesh(void* self, void*, void*) {
  static_cast<BENCH_MESH*>(static_cast<KCOM::COMMUNICATOR*>(self))->~BENCH_MESH();
  return 0;
}
void InitBenchMesh(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructBenchMesh, &DestructBenchMesh);
}
KCOM::COMMUNICATOR_DESCRIPTOR* MeshClass() {
  static KCOM::COMMUNICATOR_DESCRIPTOR descriptor(VYN_STRING(""), 2909, nullptr, static_cast<int32_t>(sizeof(BENCH_MESH)),
                                                  &InitBenchMesh, VYN_STRING(""),
                                                  M3D::ENTITY_ABC::GetClassDescriptor());
  return &descriptor;
}

// Cluster c: bones c and its father, weights 0.75 and 0.25, vertices
// c * 1000 to c * 1000 + 999 of geometry 0.
std::vector<uint8_t> SkinChunk(const std::vector<int>& parents) {
  TEST::BYTES b;
  b.Int(1);  // one item
  b.Int(5).Int(-1).Int(-1).Int(0).Int(0).Int(kBones);
  for (int c = 0; c < kBones; ++c) {
    const int father = parents[static_cast<size_t>(c)] >= 0 ? parents[static_cast<size_t>(c)] : c;
    b.Int(2).Int(c).Int(father).Float(0.75f).Float(0.25f).Byte(1);
    b.Int(1).Int(kVerticesPerCluster).Int(1).Int(kVerticesPerCluster);
    for (int v = 0; v < kVerticesPerCluster; ++v) b.Int(c * kVerticesPerCluster + v).Int(c * kVerticesPerCluster + v);
  }
  b.Byte(1);
  b.Int(0);  // no second-list item
  return b;
}

struct ENGINE_SKIN {
  std::vector<COM_INSTANCE> held;
  SKL_NODE* node = nullptr;
  SKELETON* skeleton = nullptr;
  SKIN* skin = nullptr;
  std::vector<VECTOR> positions, normals, outPositions, outNormals;
  KCORE::GEOMETRY_ABC rest, drawn;
  std::vector<MATRIX> matrices;
  std::vector<M3D::BONE_POSE> pose;

  ENGINE_SKIN() {
    InitAllClassDescriptors();
    DATABASE_SERVICE::SetDatabankEnabled(false);
    RENDER_MANAGER::Create();
    MeshClass()->Init();
    held.emplace_back(NODE::GetClassDescriptor()->CreateInstance());
    NODE* root = NODE::From(held.back());
    std::vector<NODE*> joints;
    for (int i = 0; i < kBones; ++i) {
      held.emplace_back(NODE::GetClassDescriptor()->CreateInstance());
      NODE* joint = NODE::From(held.back());
      COM_INSTANCE entity(JOINT::GetClassDescriptor()->CreateInstance());
      joint->SetEntityReference(entity);
      joint->SetLocalMatrix(RestOf(i));
      (i == 0 ? root : joints[static_cast<size_t>((i - 1) / kFanOut)])->AttachChild(held.back(), false);
      joints.push_back(joint);
    }
    int32_t next = 0;
    std::vector<NODE*> pending = {joints[0]};
    while (!pending.empty()) {
      NODE* joint = pending.back();
      pending.pop_back();
      dynamic_cast<JOINT*>(joint->GetEntity())->SetBoneIndex(next++);
      for (int32_t c = joint->GetChildCount() - 1; c >= 0; --c) pending.push_back(joint->GetChild(c));
    }
    held.emplace_back(SKL_NODE::GetClassDescriptor()->CreateInstance());
    node = dynamic_cast<SKL_NODE*>(NODE::From(held.back()));
    root->ReplaceEntityWithSkeletonInstance(held.back());
    skeleton = dynamic_cast<SKELETON*>(node->GetEntity());

    positions.resize(kVertices);
    normals.resize(kVertices);
    outPositions.resize(kVertices);
    outNormals.resize(kVertices);
    for (int v = 0; v < kVertices; ++v) {
      positions[static_cast<size_t>(v)] = VECTOR(0.001f * static_cast<float>(v % 97), 1.0f, 0.5f);
      normals[static_cast<size_t>(v)] = VECTOR(0.0f, 1.0f, 0.0f);
    }
    rest.SetVertexArrays(kVertices, positions.data(), normals.data(), nullptr, nullptr, nullptr);
    rest.SetVertexFormat(2);
    drawn.SetVertexArrays(kVertices, outPositions.data(), outNormals.data(), nullptr, nullptr, nullptr);
    drawn.SetVertexFormat(2);

    held.emplace_back(SKIN::GetDescriptor()->CreateInstance());
    skin = dynamic_cast<SKIN*>(held.back().GetCommunicator(0));
    std::vector<int> parents;
    for (int b = 0; b < kBones; ++b) parents.push_back(node->GetBones(0)[b].parent);
    std::vector<uint8_t> chunk = SkinChunk(parents);
    KCORE::MEM_STREAM stream(chunk.data(), static_cast<int32_t>(chunk.size()));
    skin->ReadClusters(stream, 3);
    held.emplace_back(MeshClass()->CreateInstance());
    dynamic_cast<BENCH_MESH*>(held.back().GetCommunicator(0))->rest = &rest;
    skin->GetItem(0)->mesh = held.back();
    skeleton->BindSkin(node, skin);
    pose.resize(kBones);
  }

  // One frame; answers a value of the result.
  float Frame(float t) {
    for (int b = 0; b < kBones; ++b) {
      pose[static_cast<size_t>(b)].rotation = PoseRotation(b, t);
      pose[static_cast<size_t>(b)].translation = VECTOR(0.0f, 0.0f, 0.0f);
    }
    const_cast<M3D::LOD_HIER&>(node->GetBoneSet()).ApplyPose(pose.data(), kBones);
    node->SetLocalPosition(VECTOR(t, 0.0f, 0.0f));
    node->RecomputeBones();
    skeleton->BlendClusters(matrices);
    KCORE::GEOMETRY_ABC* source = &rest;
    KCORE::GEOMETRY_ABC* destination = &drawn;
    const auto& clusters = skin->GetItem(0)->clusters;
    for (size_t c = 0; c < clusters.size(); ++c) clusters[c]->Transform(matrices[c], &source, &destination, 1);
    return outPositions[kVertices - 1].y;
  }
};

ENGINE_SKIN& Engine() {
  static ENGINE_SKIN engine;
  return engine;
}

glm::mat4 ToGlm(const MATRIX& m) {
  glm::mat4 g;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) g[r][c] = m.m[r][c];
  return g;
}

// The same work over plain arrays: column-vector glm matrices (the engine's
// row-vector products read right to left). The vertices are glm::vec3 (12
// bytes, the headline peer) or glm::vec4 slots (16 bytes, as the engine's
// geometry keeps them, the fourth float left alone): the figure with the
// engine's own slot size tells the arithmetic from the extra bytes.
template <typename SLOT>
struct GLM_SKIN {
  std::vector<int> parents;
  std::vector<glm::mat4> rests, inverseRests, globals;
  std::vector<SLOT> positions, normals, outPositions, outNormals;
  std::vector<glm::mat4> blended;

  static SLOT MakeSlot(const VECTOR& v) {
    SLOT slot{};
    slot.x = v.x, slot.y = v.y, slot.z = v.z;
    return slot;
  }

  explicit GLM_SKIN(const ENGINE_SKIN& engine)
      : parents(kBones), rests(kBones), inverseRests(kBones), globals(kBones), positions(kVertices),
        normals(kVertices), outPositions(kVertices), outNormals(kVertices), blended(kBones) {
    for (int b = 0; b < kBones; ++b) {
      const M3D::SKL_CHILD& bone = engine.node->GetBones(0)[b];
      parents[static_cast<size_t>(b)] = bone.parent;
      rests[static_cast<size_t>(b)] = ToGlm(bone.rest);
      inverseRests[static_cast<size_t>(b)] = ToGlm(engine.skeleton->GetPalette()[static_cast<size_t>(b) + 1]);
    }
    for (int v = 0; v < kVertices; ++v) {
      const VECTOR& p = engine.positions[static_cast<size_t>(v)];
      const VECTOR& n = engine.normals[static_cast<size_t>(v)];
      positions[static_cast<size_t>(v)] = MakeSlot(p);
      normals[static_cast<size_t>(v)] = MakeSlot(n);
    }
  }

  float Frame(float t) {
    const glm::mat4 root = glm::mat4(1.0f) * glm::mat4(glm::vec4(1, 0, 0, 0), glm::vec4(0, 1, 0, 0),
                                                         glm::vec4(0, 0, 1, 0), glm::vec4(t, 0, 0, 1));
    const glm::mat4 inverseRoot = glm::inverse(root);
    for (int b = 0; b < kBones; ++b) {
      const float angle = 0.02f * static_cast<float>(b % 7) + t;
      const glm::mat4 pose = glm::mat4_cast(glm::angleAxis(angle, glm::vec3(1.0f, 0.0f, 0.0f)));
      const int p = parents[static_cast<size_t>(b)];
      globals[static_cast<size_t>(b)] = (p >= 0 ? globals[static_cast<size_t>(p)] : root) *
                                        rests[static_cast<size_t>(b)] * pose;
    }
    for (int c = 0; c < kBones; ++c) {
      const int p = parents[static_cast<size_t>(c)];
      const int father = p >= 0 ? p : c;
      blended[static_cast<size_t>(c)] =
          0.75f * (inverseRoot * globals[static_cast<size_t>(c)] * inverseRests[static_cast<size_t>(c)]) +
          0.25f * (inverseRoot * globals[static_cast<size_t>(father)] * inverseRests[static_cast<size_t>(father)]);
    }
    for (int c = 0; c < kBones; ++c) {
      const glm::mat4& m = blended[static_cast<size_t>(c)];
      const glm::mat3 r(m);
      const glm::vec3 translation(m[3]);
      for (int v = c * kVerticesPerCluster; v < (c + 1) * kVerticesPerCluster; ++v) {
        if constexpr (sizeof(SLOT) == sizeof(glm::vec3)) {
          outPositions[static_cast<size_t>(v)] = r * positions[static_cast<size_t>(v)] + translation;
          outNormals[static_cast<size_t>(v)] = r * normals[static_cast<size_t>(v)];
        } else {
          const glm::vec3 p = r * glm::vec3(positions[static_cast<size_t>(v)]) + translation;
          const glm::vec3 n = r * glm::vec3(normals[static_cast<size_t>(v)]);
          SLOT& po = outPositions[static_cast<size_t>(v)];
          SLOT& no = outNormals[static_cast<size_t>(v)];
          po.x = p.x, po.y = p.y, po.z = p.z;
          no.x = n.x, no.y = n.y, no.z = n.z;
        }
      }
    }
    return outPositions[kVertices - 1].y;
  }
};

void BM_Engine_Skinning(benchmark::State& state) {
  ENGINE_SKIN& engine = Engine();
  float t = 0.0f;
  for (auto _ : state) {
    t += 0.001f;
    benchmark::DoNotOptimize(engine.Frame(t));
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}

template <typename SLOT>
void GlmSkinning(benchmark::State& state) {
  static GLM_SKIN<SLOT> peer(Engine());
  float t = 0.0f;
  for (auto _ : state) {
    t += 0.001f;
    benchmark::DoNotOptimize(peer.Frame(t));
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
void BM_Glm_Skinning(benchmark::State& state) { GlmSkinning<glm::vec3>(state); }
void BM_Glm_Skinning_Vec4Slots(benchmark::State& state) { GlmSkinning<glm::vec4>(state); }

BENCHMARK(BM_Engine_Skinning);
BENCHMARK(BM_Glm_Skinning);
BENCHMARK(BM_Glm_Skinning_Vec4Slots);

// Both peers skin the vertices the engine skins; false (reported) when a
// position or a normal differs.
template <typename SLOT>
bool SameVertices(const char* name) {
  ENGINE_SKIN& engine = Engine();
  GLM_SKIN<SLOT> peer(engine);
  engine.Frame(0.25f);
  peer.Frame(0.25f);
  float worst = 0.0f;
  for (int v = 0; v < kVertices; ++v) {
    const VECTOR& a = engine.outPositions[static_cast<size_t>(v)];
    const SLOT& b = peer.outPositions[static_cast<size_t>(v)];
    const VECTOR& n = engine.outNormals[static_cast<size_t>(v)];
    const SLOT& m = peer.outNormals[static_cast<size_t>(v)];
    worst = std::max({worst, std::abs(a.x - b.x), std::abs(a.y - b.y), std::abs(a.z - b.z), std::abs(n.x - m.x),
                      std::abs(n.y - m.y), std::abs(n.z - m.z)});
  }
  std::printf("largest position or normal difference engine / %s: %g\n", name, static_cast<double>(worst));
  return worst <= 1e-4f;
}

}  // namespace

int main(int argc, char** argv) {
  // The sides skin the same vertices: checked once before measuring.
  if (!SameVertices<glm::vec3>("glm") || !SameVertices<glm::vec4>("glm with 16-byte slots")) {
    std::fprintf(stderr, "the sides skin different vertices: nothing measured\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  VYN::BENCH::RATIO_REPORTER reporter("BM_Engine_Skinning", "BM_Glm_Skinning", "engine / glm skinning loop");
  reporter.AddRatio("BM_Engine_Skinning", "BM_Glm_Skinning_Vec4Slots",
                    "engine / glm skinning loop over 16-byte slots");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
