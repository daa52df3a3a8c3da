#pragma once
// The sample character: a small figure of four boxes (hips, chest, head
// and a raised arm) skinned to a four-bone skeleton, with a looping wave
// (the arm swings, the chest sways, the head nods) and a standard material
// lit by the scene's lights. The sample data set (tools/SampleCharacter.h),
// the 3D engine's and the game layer's tests and the benchmarks build it.
//
// AddSampleCharacter builds every object live with the engine's own classes
// (mesh, material, skin, joint entities and joint nodes, the skeleton
// entity on its source node, the keyframe clips) and adds them to a databank
// writer through their registered stored-image layouts; references between
// them are written as the packed ids of the ids it answers. Each joint node
// names its father (the source node or the joint above it), so the tree
// hangs together as the databank binds it, and a catalog (class 3) lists
// the source node and the skin first, then the rest of the figure: what a
// character's skeleton is built from.
//
// Beside the wave, the figure has the clips of a walking character (30
// frames a second; track 0 the root, whose translation carries the
// character forward along its +z): a slow breath standing (idle), the
// first steps, a walk cycle whose legs (the hips' box) twist and whose arm
// swings while the root moves forward, the last steps, a step turn on the
// spot (the root stays: whoever turns the character turns its node), and
// a turn round on the spot (the root turns half a turn about the vertical:
// played with its root's motion, the clip turns the character's node).
//
// BuildLiveSampleCharacter makes the same objects as run-time objects, the
// joint nodes hung under the source node, and a catalog (class 3) listing
// the source node and the skin first, as a character's catalog does. It
// may add bones beyond the four: a chain hanging from the arm, in the wave
// (still) but not skinned.
//
// Main thread only; needs the class descriptors initialised.

#include <cstdint>
#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "TestKit/Sources/GeometryStreamWriter.h"

namespace VYN {
struct MATRIX;
struct QUATERNION;
struct VECTOR;
}

namespace VYN::TEST {

class DATABANK_WRITER;

// The clips of a walking character, in the order AddSampleCharacter
// numbers them.
enum SAMPLE_CLIP : int32_t {
  CLIP_IDLE,
  CLIP_START_WALK,
  CLIP_WALK,
  CLIP_STOP_WALK,
  CLIP_TURN,
  CLIP_TURN_ROUND,
  CLIP_COUNT
};
struct SAMPLE_CLIP_SHAPE {
  const char* name;
  // Frames from the first key to the last (a looping clip's last key is
  // its first pose, moved on by the root's travel).
  int32_t frames;
  // Units (centimetres) the root moves forward (+z) from the first frame
  // to the last.
  float forward;
  // Degrees the root turns about the vertical (+y, towards the left) from
  // the first frame to the last.
  float turn;
};
constexpr SAMPLE_CLIP_SHAPE SAMPLE_CLIPS[CLIP_COUNT] = {
    {"idle", 60, 0.0f, 0.0f},      {"start walk", 10, 18.0f, 0.0f}, {"walk", 30, 130.0f, 0.0f},
    {"stop walk", 10, 18.0f, 0.0f}, {"turn", 20, 0.0f, 0.0f},        {"turn round", 24, 0.0f, 180.0f},
};

struct SAMPLE_CHARACTER {
  static constexpr int32_t BONES = 4;
  // The clip's length in frames (30 a second); its last key is its first.
  static constexpr int32_t CYCLE_FRAMES = 60;

  // Object ids of the character's objects (their class ids are the
  // engine's).
  int32_t mesh = -1;
  int32_t material = -1;
  int32_t skin = -1;
  int32_t skeleton = -1;
  int32_t sourceNode = -1;
  int32_t joints[BONES] = {-1, -1, -1, -1};
  int32_t jointNodes[BONES] = {-1, -1, -1, -1};
  int32_t animation = -1;
  // KCOM::CATALOG: the source node, the skin, then the rest of the figure.
  int32_t catalog = -1;
  // M3D::ANIM_PC, by SAMPLE_CLIP.
  int32_t clips[CLIP_COUNT] = {-1, -1, -1, -1, -1, -1};
};

// The bone each joint node hangs from (-1: the source node), in bone order.
constexpr int32_t SAMPLE_CHARACTER_FATHERS[SAMPLE_CHARACTER::BONES] = {-1, 0, 1, 1};
// The vertices of each bone, one after the other, in bone order.
constexpr int32_t CHARACTER_VERTICES_PER_BONE = 24;
// The material's colour (red, green, blue, alpha; 0 to 1), diffuse and
// ambient alike.
constexpr float CHARACTER_COLOUR[4] = {0.45f, 0.65f, 0.95f, 1.0f};

// A reference to an object of a databank being written (class and object
// id): the object's handle, one of no database made for the writer when
// there is none yet; gone with the last reference. Its stored image is the
// object's packed id.
COM_INSTANCE WriterObjectReference(int32_t classId, int32_t objectId);

// Adds the objects, numbered from firstId up, to the writer. False, with
// the reason, when an object has no registered layout.
bool AddSampleCharacter(DATABANK_WRITER& databank, int32_t firstId, SAMPLE_CHARACTER& ids,
                        std::string* why = nullptr);

// The figure's geometry (vertex format 2, a triangle list, four vertices a
// face) in its own space (centimetres, y up, the feet at 0; about 180
// tall).
GEOMETRY_STREAM_DATA SampleCharacterGeometry();

// The matrices that move each bone's vertices from the figure's rest shape
// to its pose `frame` frames into the wave (row vectors, in the figure's
// space). They follow the wave's own curves, of which the clip keeps a key
// every 5 frames.
void CharacterSkinMatrices(float frame, MATRIX (&out)[SAMPLE_CHARACTER::BONES]);

// The clip's pose `frame` frames in: each bone's rotation relative to its
// rest place and the root's translation (centimetres, in the figure's
// space).
// Between keys the engine interpolates; the clips keep a key every
// CLIP_KEY_STEP frames and on the last frame.
constexpr int32_t CLIP_KEY_STEP = 2;
void SampleClipPose(SAMPLE_CLIP clip, float frame, QUATERNION (&bones)[SAMPLE_CHARACTER::BONES], VECTOR& root);
// The degrees the clip's root has turned about the vertical `frame` frames
// in (0 at the first frame, SAMPLE_CLIPS[clip].turn at the last).
float SampleClipRootTurn(SAMPLE_CLIP clip, float frame);
// The skin matrices of the clip's pose `frame` frames in, as for the wave
// above (the root's travel moves the character's node, not its bones).
void CharacterSkinMatrices(SAMPLE_CLIP clip, float frame, MATRIX (&out)[SAMPLE_CHARACTER::BONES]);

// The sample character as run-time objects.
struct LIVE_SAMPLE_CHARACTER {
  COM_INSTANCE catalog;     // KCOM::CATALOG: source node, skin, then the rest
  COM_INSTANCE sourceNode;  // M3D::NODE whose entity is the skeleton
  COM_INSTANCE skeleton;    // M3D::SKELETON
  COM_INSTANCE skin;        // M3D::SKIN
  COM_INSTANCE mesh;
  COM_INSTANCE material;
  COM_INSTANCE animation;   // M3D::ANIM_PC, the wave (bones + 1 tracks)
  std::vector<COM_INSTANCE> joints;      // M3D::JOINT, one a bone
  std::vector<COM_INSTANCE> jointNodes;  // M3D::NODE, one a bone
  int32_t bones = 0;
};

// bones: 4 or more. False, with the reason, when an object cannot be made.
bool BuildLiveSampleCharacter(LIVE_SAMPLE_CHARACTER& out, int32_t bones = SAMPLE_CHARACTER::BONES,
                              std::string* why = nullptr);
// Unhangs the joint tree (joint nodes and their father hold each other) and
// lets every object go; what else still holds them keeps them.
void ReleaseLiveSampleCharacter(LIVE_SAMPLE_CHARACTER& figure);
// The bone a joint hangs from (-1: the source node) and its place (units,
// relative to its father) in a figure of any bone count.
int32_t SampleCharacterFather(int32_t bone);

}  // namespace VYN::TEST
