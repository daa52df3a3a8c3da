#pragma once
// The hero of the sample game: the skinned figure (TestKit's sample
// character) as a game-layer character (SINT::CHARACTER) built from its
// catalog, with a human motion kit whose data picks the figure's idle,
// walk and turn clips (the turn round's root turns the figure half a
// turn), standing in the room facing the doorway.
//
// Stored in the sample databank (catalogue ids 2000 - 2999): the character
// (HERO_CHARACTER_ID), its motion-kit data (HERO_KIT_DATA_ID), one
// animation handle (SINT::ANIM) per clip from HERO_FIRST_ANIM_ID (in the
// order of HERO_KIT) and one of the wave (HERO_WAVE_ANIM_ID), and the
// figure's objects from HERO_FIGURE_FIRST_ID (AddSampleCharacter).
//
// The boot code (static constructor, once the databank is loaded): the
// character placed and added to the world as its player, triggering zones;
// a keyboard-and-mouse gameplay (turn-and-walk: the up arrow walks, left
// and right turn it on the spot or while it walks, both mouse buttons walk
// it and the mouse steers) and a pad
// gameplay (the left stick walks it the way it points, seen from the
// camera). Only one gameplay steers a character at a time (each
// would stop what the other starts): the boot thread's step hands the
// character to the pad's while a joypad is connected, to the keyboard's
// otherwise. The turn round is the sample's own rather than the
// gameplay's (whose back key turns the figure round again and again while
// it is held): a script keyboard (class content.turnKeyClass) notes each
// press of HERO_TURN_ROUND_KEY, a press let go before the next frame
// included, and the steps after ask the figure to turn half a turn on the
// spot (its Orient) while the keyboard's gameplay steers, until it turns
// (the motion kit takes the request only where the clip playing may blend
// into the turn) or a half second has passed: one turn a press. A press
// while a pad steers or the gameplays are paused (game.heroPaused, set by
// HeroGameplaysPausedCode: the key then answers a question) is dropped.
//
// Main thread only; needs the class descriptors initialised.

#include <cstdint>
#include <string>

#include "TestKit/Sources/SampleCharacterBuilder.h"
#include "tools/SampleScene.h"

namespace VYN::SAMPLE {

struct SAMPLE_CONTENT;
struct SAMPLE_GAME_WORDS;

constexpr int32_t HERO_CHARACTER_ID = 2001;
constexpr int32_t HERO_KIT_DATA_ID = 2002;
constexpr int32_t HERO_FIRST_ANIM_ID = 2010;
// An animation handle of the figure's wave (played once, in place, over
// whatever the figure plays, blended in), for the scenes that want a
// gesture of the hero. Whoever plays it keeps the hero's gameplays paused
// until it is over: their stop of every frame without a key puts the
// figure back to standing.
constexpr int32_t HERO_WAVE_ANIM_ID = 2020;
constexpr int32_t HERO_FIGURE_FIRST_ID = 2100;
// The key (by the keyboard format's number) that turns the figure round:
// the down arrow. Each press turns it half a turn once.
constexpr int32_t HERO_TURN_ROUND_KEY = 208;

// Where the hero stands when the game starts (scene units) and its heading
// (degrees about the vertical; 0 faces +z): in the room, in line with the
// doorway and facing it, two thirds of the room's half depth from it.
struct HERO_PLACE {
  float x, y, z;
  float heading;
};
constexpr HERO_PLACE HERO_START{(DOOR_LEFT_X + DOOR_RIGHT_X) / 2.0f, 0.0f, ROOM_HALF_DEPTH / 3.0f, 0.0f};

// The motion-kit records, one a clip: the clip, its attitude (the human
// kit's codes), its heading sector (degrees) and whether it loops.
struct HERO_KIT_RECORD {
  TEST::SAMPLE_CLIP clip;
  int32_t attitude;
  float headingStart, headingRange;
  bool loops;
};
extern const HERO_KIT_RECORD HERO_KIT[TEST::CLIP_COUNT];

// Adds the hero's objects to the sample databank and its set-up to the
// boot program. False, with the reason, when an object cannot be written.
bool AddGameHero(SAMPLE_CONTENT& content, std::string* why);

// Boot code that pauses the hero's gameplays (or resumes them): paused,
// they steer nothing, so that the keys and the stick they read serve what
// the game asks meanwhile (a movie, a choice). Empty before the gameplays
// are made.
std::string HeroGameplaysPausedCode(const SAMPLE_GAME_WORDS& game, bool paused);
// Boot code that pauses the gameplays and stops the hero where it is (the
// last steps of a walk, then standing), as the game takes the player's
// keys for something else.
std::string HeroHaltedCode(const SAMPLE_GAME_WORDS& game);

}  // namespace VYN::SAMPLE
