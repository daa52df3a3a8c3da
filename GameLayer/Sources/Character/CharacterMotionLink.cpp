/*
 * Keeps the single shared pointer behind Get(), which starts at a built-in default and returns to
 * it on Install(null), so it is never null.
 */
#include "GameLayer/Sources/Character/CharacterMotionLink.h"

namespace VYN::SINT {

namespace {
CHARACTER_MOTION_LINK s_defaultCharacterMotionLink;
CHARACTER_MOTION_LINK* s_characterMotionLink = &s_defaultCharacterMotionLink;
}  // namespace

CHARACTER_MOTION_LINK& CHARACTER_MOTION_LINK::Get() { return *s_characterMotionLink; }

void CHARACTER_MOTION_LINK::Install(CHARACTER_MOTION_LINK* link) {
  s_characterMotionLink = link != nullptr ? link : &s_defaultCharacterMotionLink;
}

}  // namespace VYN::SINT
