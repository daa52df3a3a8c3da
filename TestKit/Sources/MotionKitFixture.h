#pragma once
// Motion-kit fixtures for the game layer's tests and benchmarks: a
// "MOT_KIT" chunk built from a list of records (attitude, heading sector,
// frame count, hold flag, hand-overs), the kit data read from it with each
// record playing a run-time animation of its frame count, and the walking
// kit (STAND, START_WALK, WALK, STOP_WALK, WALK_UPSTAIRS and a
// STAND_ATTITUDE variation, with the hand-overs of a walk). Needs the class
// descriptors initialised. Header only.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Motion/MotionKitData.h"
#include "GameLayer/Sources/Motion/MotionKitHuman.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::TEST {

// One record of a kit fixture.
struct KIT_ANIM_ENTRY {
  int32_t attitude;
  float start, range;
  uint32_t frames;
  bool hold;
  // Hand-overs: target index and its windows (source from, to, target
  // from, to, blend length, and the start flag when a sixth value is 1).
  std::vector<std::pair<int32_t, std::vector<std::vector<float>>>> blenders;
};

inline std::vector<uint8_t> KitFixtureChunk(const std::vector<KIT_ANIM_ENTRY>& specs) {
  using KIT = SINT::HUMAN_MOTION_KIT;
  KCORE::MEM_STREAM out(512);
  out.SetWriteMode(true);
  out.PutInt(int32_t(specs.size()));
  out.PutInt(KIT::ATTITUDE_COUNT);
  for (const char* name : KIT::ATTITUDE_NAMES) {
    out.PutInt(int32_t(std::string(name).size()));
    out.PutBytes(name, int32_t(std::string(name).size()));
  }
  for (const KIT_ANIM_ENTRY& s : specs) {
    out.PutInt(s.attitude);
    out.PutFloat(s.start);
    out.PutFloat(s.range);
    out.PutUChar(0);
    out.PutUChar(0);
    out.PutInt(0);
    out.PutInt(-1);
    out.PutInt(-1);
    for (uint8_t flag : {uint8_t(1), uint8_t(0), uint8_t(0), uint8_t(s.hold ? 1 : 0), uint8_t(0)}) out.PutUChar(flag);
    out.PutInt(1);
    out.PutFloat(1.0f);
    out.PutInt(int32_t(s.blenders.size()));
    for (const auto& [target, windows] : s.blenders) {
      out.PutInt(target);
      out.PutInt(int32_t(windows.size()));
      for (const std::vector<float>& w : windows) {
        for (int32_t i = 0; i < 4; ++i) out.PutFloat(w[size_t(i)]);
        out.PutInt(int32_t(w[4]));
        out.PutUChar(w.size() > 5 && w[5] != 0.0f ? 1 : 0);
      }
    }
  }
  const auto* data = static_cast<const uint8_t*>(out.GetBuffer());
  return std::vector<uint8_t>(data, data + out.GetSize());
}

// Kit data read from the fixture chunk, each record's handle playing a
// run-time animation of its frame count; the data and the clips are added
// to held. Empty when the data cannot be made.
inline COM_INSTANCE KitFixtureData(const std::vector<KIT_ANIM_ENTRY>& specs, std::vector<COM_INSTANCE>& held) {
  held.emplace_back();
  if (!held.back().CreateNew(SINT::MOTION_KIT_DATA::CLASS_ID, VYN_STRING(""))) return COM_INSTANCE();
  const COM_INSTANCE reference = held.back();
  SINT::MOTION_KIT_DATA* data = SINT::MOTION_KIT_DATA::From(reference);
  std::vector<uint8_t> bytes = KitFixtureChunk(specs);
  KCORE::MEM_STREAM stream(bytes.data(), int32_t(bytes.size()));
  data->ReadChunk(stream, 1);
  if (data->GetAnimationCount() != int32_t(specs.size())) return COM_INSTANCE();
  for (size_t i = 0; i < specs.size(); ++i) {
    held.emplace_back();
    if (!held.back().CreateNew(M3D::ANIM_PC::CLASS_ID, VYN_STRING(""))) return COM_INSTANCE();
    dynamic_cast<M3D::ANIM_PC*>(held.back().GetCommunicator(0))->SetNbFrames(specs[i].frames);
    data->GetRecord(int32_t(i))->GetAnim()->SetAnimation(held.back());
  }
  return reference;
}

// The walking fixture: STAND, START_WALK, WALK, STOP_WALK, WALK_UPSTAIRS
// and a STAND_ATTITUDE variation, with the hand-overs of a walk.
inline std::vector<KIT_ANIM_ENTRY> WalkingKit() {
  using KIT = SINT::HUMAN_MOTION_KIT;
  const std::vector<std::vector<float>> open = {{0.0f, 1.0f, 0.0f, 0.0f, 5.0f, 1.0f}};
  return {
      {KIT::STAND, 0.0f, 0.0f, 30, true, {{1, open}, {4, open}, {5, open}}},
      {KIT::START_WALK, -45.0f, 90.0f, 20, false, {{2, open}}},
      {KIT::WALK, -180.0f, 360.0f, 30, true, {{3, open}}},
      {KIT::STOP_WALK, -180.0f, 360.0f, 20, false, {{0, open}}},
      {KIT::WALK_UPSTAIRS, -180.0f, 360.0f, 30, true, {{0, open}}},
      {KIT::STAND_ATTITUDE, 0.0f, 0.0f, 30, false, {{0, open}}},
  };
}

}  // namespace VYN::TEST
