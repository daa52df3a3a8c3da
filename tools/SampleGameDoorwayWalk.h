#pragma once
// The walk of the plays that take the figure into the alcove's doorway
// until the dialogue's choice opens, then answer it: ahead from WALK_FROM,
// a little to the left (the left arrow for TURN_FRAMES frames) once within
// TURN_NEAR of the doorway's plane (the doorway is narrow: turned earlier,
// the figure meets the wall beside it and slides along it), on until the
// choice's two answers are pending, then the answer's key (Return for the
// first answer, the down arrow for the second) PRESS_AFTER frames later.
//
//   auto walk = std::make_shared<DOORWAY_WALK>();
//   play.beforeFrame = [walk](SAMPLE_GAME_FRAME& f) { walk->Keys(f); };
//   play.afterFrame = [walk](SAMPLE_GAME_FRAME& f) { walk->Watch(f); ... walk->opened ... };
//
// Runs in a play's child, as its callbacks do.

#include <cstdint>
#include <vector>

#include "GameLayer/Sources/Automat/DialogChoices.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/World/World.h"
#include "tools/SampleGameRun.h"
#include "tools/SampleScene.h"

namespace VYN::SAMPLE {

struct DOORWAY_WALK {
  static constexpr int32_t WALK_FROM = 30;
  static constexpr int32_t TURN_FRAMES = 2;
  static constexpr float TURN_NEAR = 1.2f * METRE;
  static constexpr int32_t PRESS_AFTER = 10;

  // The answer given (1 or 2).
  int32_t answer = 1;
  // The frames after which the turn began and the choice was open; 0
  // before.
  int32_t turned = 0;
  int32_t opened = 0;

  // The frame the answer's key goes down in, 0 before the choice is open.
  int32_t Pressed() const { return opened > 0 ? opened + PRESS_AFTER : 0; }

  // Before a frame: the keys held.
  void Keys(SAMPLE_GAME_FRAME& f) const {
    f.Hold(KEY_LEFT, turned > 0 && f.frame > turned && f.frame <= turned + TURN_FRAMES);
    f.Hold(KEY_UP, f.frame > WALK_FROM && opened == 0);
    f.Hold(answer == 1 ? KEY_RETURN : KEY_DOWN, opened > 0 && f.frame == opened + PRESS_AFTER);
  }

  // After a frame: the turn's and the choice's moments.
  void Watch(const SAMPLE_GAME_FRAME& f) {
    if (turned == 0 && f.frame > WALK_FROM) {
      const std::vector<SINT::WORLD*>& worlds = SINT::WORLD::GetWorlds();
      SINT::SCRIPT_ENTITY_ABC* hero = worlds.empty() ? nullptr : SINT::SCRIPT_ENTITY_ABC::From(worlds.front()->GetPlayer());
      if (hero != nullptr && hero->GetGlobalPosition().z > ROOM_HALF_DEPTH - TURN_NEAR) turned = f.frame;
    }
    if (opened == 0 && SINT::DIALOG_CHOICES::GetPendingChoices().size() == 2) opened = f.frame;
  }
};

}  // namespace VYN::SAMPLE
