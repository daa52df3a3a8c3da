#include "tools/SampleCharacter.h"

#include "tools/SampleBoot.h"

#include <cmath>
#include <cstdint>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeKinds.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/Skinning/Skin.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/SceneGraph/Node/SklNode.h"
#include "TestKit/Sources/GeometryStreamWriter.h"

namespace VYN::SAMPLE {

using TEST::GEOMETRY_STREAM_DATA;

SCENE_MESH CharacterMesh() {
  const GEOMETRY_STREAM_DATA g = TEST::SampleCharacterGeometry();
  const auto channel = [](float c) { return static_cast<uint32_t>(std::lround(c * 255.0f)); };
  const uint32_t colour = channel(CHARACTER_COLOUR[3]) << 24 | channel(CHARACTER_COLOUR[0]) << 16 |
                          channel(CHARACTER_COLOUR[1]) << 8 | channel(CHARACTER_COLOUR[2]);
  SCENE_MESH mesh;
  for (size_t v = 0; v < g.positions.size(); ++v)
    mesh.vertices.push_back({{g.positions[v].x, g.positions[v].y, g.positions[v].z},
                             {g.normals[v].x, g.normals[v].y, g.normals[v].z},
                             colour,
                             {g.uvs[0][v].x, g.uvs[0][v].y}});
  mesh.indices = g.indices;
  return mesh;
}

void AddCharacterBootCode(SAMPLE_BOOT& boot, const SAMPLE_CHARACTER& ids, int32_t zoneNodeWord,
                          const SAMPLE_CHARACTER_PLACE& place) {
  using B = SAMPLE_BOOT;
  constexpr int32_t kNode = M3D::NODE::CLASS_ID;
  constexpr int32_t kSkeletonNode = M3D::SKL_NODE::CLASS_ID;
  constexpr int32_t kHips = M3D::HIPS_ANIM::CLASS_ID;
  constexpr int32_t BONES = SAMPLE_CHARACTER::BONES;
  // Node methods: attach a child, set the global position, set the local
  // angles; anim node methods: loop for ever, bind a clip (hips kind).
  constexpr int32_t kAttachChild = 18, kSetGlobalPosition = 29, kSetLocalAngles = 35;
  constexpr int32_t kLoopForever = 25, kBindClip = 57;
  std::string& setUp = boot.Constructor();

  // The joint tree under its source node.
  for (int32_t b = 0; b < BONES; ++b) {
    const int32_t father = SAMPLE_CHARACTER_FATHERS[b];
    setUp += B::Call(B::ObjectAddress(kNode, father >= 0 ? ids.jointNodes[father] : ids.sourceNode), kNode,
                     kAttachChild, B::ObjectValue(kNode, ids.jointNodes[b]), 4);
  }
  // The character's skeleton node at its place, built from the joints and
  // dressed with the skin, then put in the zone (which files it under its
  // entity, the skeleton, only once it has one).
  const int32_t node = boot.AddStatic();
  setUp += B::Create(node, kSkeletonNode);
  setUp += B::Call(B::Slot(node), kNode, kSetGlobalPosition, B::Float(place.x) + B::Float(place.y) + B::Float(place.z),
                   12);
  setUp += B::Call(B::Slot(node), kNode, kSetLocalAngles, B::Float(0.0f) + B::Float(place.heading) + B::Float(0.0f), 12);
  setUp += B::Call(B::Slot(node), kSkeletonNode, M3D::SKL_NODE::METHOD_BUILD_SKELETON,
                   B::ObjectValue(kNode, ids.sourceNode) + B::ObjectValue(M3D::SKIN::CLASS_ID, ids.skin), 8);
  setUp += B::Call(B::Slot(zoneNodeWord), kNode, kAttachChild, B::Value(node), 4);
  // The wave, looping on it.
  const int32_t anim = boot.AddStatic();
  setUp += B::Create(anim, kHips);
  setUp += B::Call(B::Slot(anim), kHips, kBindClip, B::ObjectValue(M3D::ANIM_PC::CLASS_ID, ids.animation), 4);
  setUp += B::Call(B::Slot(anim), kHips, kLoopForever, B::Word(1), 4);
  setUp += B::Call(B::Slot(node), kSkeletonNode, M3D::SKL_NODE::METHOD_PLAY_ANIMATION, B::Value(anim), 4);
}

}  // namespace VYN::SAMPLE
