// The sprite shape's counts as a script gives them: byte code calls the
// shape through the machine's engine call with a count in the argument
// block. A count past what a track may hold is warned naming the script,
// the class and the method, and changes nothing; one within it is taken.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "3DEngine/Sources/SceneGraph/Entities/Particles/ParticleShape.h"
#include "3DEngine/Tests/ReferenceArgumentSupport.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCore/Sources/Display/ParticleShapeSpriteData.h"

namespace VYN::TEST {
namespace {

using M3D::PARTICLE_SHAPE_SPRITE;
using SPRITE_DATA = KCORE::PARTICLE_SHAPE_SPRITE_DATA;

class ParticleShapeScript : public REFERENCE_ARGUMENT_TEST {
 protected:
  void TearDown() override {
    REFERENCE_ARGUMENT_TEST::TearDown();
    DATABASE::DeleteDynamicDatabase();
  }
};

TEST_F(ParticleShapeScript, CountsAreBoundedWhereTheScriptGivesThem) {
  struct CASE {
    const char* name;
    int32_t method;
    // The first argument word; the count itself, or the track before it.
    uint32_t first;
    int32_t count;
    bool countAfter;
    int32_t most;
    bool taken;
    int32_t (*keys)(const SPRITE_DATA&);
  } cases[] = {
      {"size keys, 2^31 - 1", 26, 0x7FFFFFFFu, 0x7FFFFFFF, false, SPRITE_DATA::MAX_SCRIPT_KEYS, false,
       [](const SPRITE_DATA& d) { return d.GetSizeTrack().GetKeyCount(); }},
      {"size keys, negative", 26, 0xFFFFFFFBu, -5, false, SPRITE_DATA::MAX_SCRIPT_KEYS, false,
       [](const SPRITE_DATA& d) { return d.GetSizeTrack().GetKeyCount(); }},
      {"size keys, 8", 26, 8u, 8, false, SPRITE_DATA::MAX_SCRIPT_KEYS, true,
       [](const SPRITE_DATA& d) { return d.GetSizeTrack().GetKeyCount(); }},
      {"corner keys, 2^31 - 1", 33, 0x7FFFFFFFu, 0x7FFFFFFF, false, SPRITE_DATA::MAX_SCRIPT_KEYS, false,
       [](const SPRITE_DATA& d) { return d.GetCornerKeyCount(); }},
      {"colour keys of track 0, 2^30", 37, 0u, 0x40000000, true, SPRITE_DATA::MAX_SCRIPT_KEYS, false,
       [](const SPRITE_DATA& d) { return d.GetKeyCount(0); }},
      {"colour tracks, 2^31 - 1", 40, 0x7FFFFFFFu, 0x7FFFFFFF, false, SPRITE_DATA::MAX_SCRIPT_TRACKS - 1, false,
       [](const SPRITE_DATA& d) { return d.GetTrackCount(); }},
      {"colour tracks, 3", 40, 3u, 3, false, SPRITE_DATA::MAX_SCRIPT_TRACKS - 1, true,
       [](const SPRITE_DATA& d) { return d.GetTrackCount() - 1; }},
  };
  PARTICLE_SHAPE_SPRITE::GetClassDescriptor()->Init();
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    COM_INSTANCE shape(PARTICLE_SHAPE_SPRITE::GetClassDescriptor()->CreateInstance());
    const SPRITE_DATA& data = *dynamic_cast<PARTICLE_SHAPE_SPRITE*>(shape.GetCommunicator(0))->GetSpriteData();
    const int32_t before = c.keys(data);
    CALL call;
    call.name = c.name;
    call.descriptor = PARTICLE_SHAPE_SPRITE::GetClassDescriptor();
    call.method = c.method;
    call.self = shape;
    if (c.countAfter) {
      call.after = "    59.38 i32 " + std::to_string(c.count) + "\n";
      call.afterBytes = 4;
    }
    LOG_CAPTURE log;
    Run(call, c.first, log);
    EXPECT_FALSE(m_breaked);
    EXPECT_EQ(c.keys(data), c.taken ? c.count : before);
    const std::string warned = "engine class " + std::to_string(PARTICLE_SHAPE_SPRITE::CLASS_ID) + ", method " +
                               std::to_string(c.method) + " : the count " + std::to_string(c.count) +
                               " is outside 0 to " + std::to_string(c.most) + "; 0 is taken";
    EXPECT_EQ(log.Count(warned), c.taken ? 0 : 1) << warned;
    EXPECT_EQ(log.Warnings(), c.taken ? 0 : 1);
    EXPECT_EQ(log.Failures(), 0);
  }
}

}  // namespace
}  // namespace VYN::TEST
