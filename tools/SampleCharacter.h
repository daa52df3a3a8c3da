#pragma once
// The sample's character: a figure of four boxes (hips, chest, head
// and a raised arm) skinned to a four-bone skeleton, with a looping wave
// (the arm swings, the chest sways, the head nods) and a standard material
// lit by the scene's lights.
//
// Its objects are TestKit's (TestKit/Sources/SampleCharacterBuilder.h:
// AddSampleCharacter writes them into a databank writer); the sample game
// makes a character of them (SampleGameHero.h). This file gives the
// figure's triangles to programs that draw it without the engine.
//
// Main thread only; needs the class descriptors initialised.

#include "TestKit/Sources/SampleCharacterBuilder.h"
#include "tools/SampleScene.h"

namespace VYN::SAMPLE {

using TEST::AddSampleCharacter;
using TEST::CHARACTER_COLOUR;
using TEST::CHARACTER_VERTICES_PER_BONE;
using TEST::CharacterSkinMatrices;
using TEST::SAMPLE_CHARACTER;
using TEST::SAMPLE_CHARACTER_FATHERS;

// The figure's triangles in its own space (centimetres, y up, the feet at
// 0), as make-sample builds its geometry; the colour is the material's (for
// programs that draw it without the engine).
SCENE_MESH CharacterMesh();

}  // namespace VYN::SAMPLE
