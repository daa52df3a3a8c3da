// Viewport fades: the colour over time for each blend mode and phase
// layout, the material's blend value and texture, the private quad on the
// viewport from start to stop, the shared fade quad handed from a fade-in to
// the next fade-out, the refused shared fade with both fades, the fade kept
// at its end past its phases, the script methods, the "VP_FX" versions and
// the stored image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/Interface2D3D/IhmPolygons.h"
#include "3DEngine/Sources/Interface2D3D/InterfaceLinks.h"
#include "3DEngine/Sources/SceneGraph/Material/ColorPerVertexMaterial.h"
#include "GameLayer/Sources/ScriptFx/ViewportFx.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Tests/ViewportFxTestSupport.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/Texture/TextureNew.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace VIEWPORT_FX_TESTS {

using SINT::SCRIPT_FX_ABC;
using SINT::SCRIPT_VIEWPORT;
using SINT::VIEWPORT_FX;

// Drives viewport fades on a stepped clock and checks what they leave behind: colours, material,
// the viewport's element list and its shared effect item. A test takes an effect from NewFade,
// sets phases and mode, calls Start, then advances it with Frame or with Run, which collects
// colours by elapsed time. QuadColor, MaterialOf and Listed inspect the quad the effect reports. A
// shared start can exchange that quad, so its reference has to be read again after Start. The
// tests from the script methods on start no fade and check method calls, names, chunk readers and
// the stored image.
class ViewportFxTest : public VIEWPORT_EFFECT_TEST {
 protected:
  // The fixture holds the effect, so the raw pointer stays usable until TearDown. The phase times
  // are left at their defaults of 1000 ms each, and a null viewport is accepted for tests that
  // never start the fade.
  VIEWPORT_FX* NewFade(const COM_INSTANCE& viewport, COLOR color) {
    VIEWPORT_FX* effect = NewEffect<VIEWPORT_FX>();
    effect->SetViewport(viewport);
    effect->SetColor(color);
    return effect;
  }
  // Reads corner 0 alone as the colour of the quad. A reference that is not a quad gives 0, which
  // is also a possible colour, so a 0 by itself does not prove that a quad was there.
  static COLOR QuadColor(const COM_INSTANCE& quad) {
    auto* element = M3D::IHM_ELEMENT_QUAD::From(quad);
    return element != nullptr ? element->GetVertexColor(0) : COLOR(0u);
  }
  // Gives null both for a reference that is not a quad and for a first material slot of another
  // class, so callers check the result where it could fail before they read through it.
  static M3D::COLOR_PER_VERTEX_MATERIAL* MaterialOf(const COM_INSTANCE& quad) {
    auto* element = M3D::IHM_ELEMENT_QUAD::From(quad);
    if (element == nullptr) return nullptr;
    return dynamic_cast<M3D::COLOR_PER_VERTEX_MATERIAL*>(element->GetMaterialSlot().GetCommunicator(0));
  }
  // Compares references, not contents: the item must be the very object in the engine viewport's
  // element list. Without an engine viewport the loop body never runs and the answer is false.
  static bool Listed(const SCRIPT_VIEWPORT& viewport, const COM_INSTANCE& item) {
    const M3D::VIEWPORT* engine = viewport.GetViewport();
    for (int32_t i = 0; engine != nullptr && i < engine->GetInterfaceElementCount(); ++i)
      if (engine->GetInterfaceElement(i) == item) return true;
    return false;
  }
  // Runs the effect to its end in 100 ms frames; the quad's colour after
  // each update that did not stop it, by elapsed time.
  std::map<int32_t, uint32_t> Run(VIEWPORT_FX* effect) {
    // Keys are elapsed milliseconds cut to whole numbers. With phases of 1000/1000/1000 they run
    // from 100 to 2900 in steps of 100; 3000 has no entry because that frame stops the effect.
    std::map<int32_t, uint32_t> colours;
    effect->Start();
    // The limit of 200 frames is 20 seconds of test time. An effect that never ends leaves the
    // loop there and fails the check below instead of hanging the test.
    for (int32_t frame = 0; frame < 200 && effect->IsRunning(); ++frame) {
      Frame();
      // Checked again after the frame, since that frame may have been the one that stopped the
      // effect.
      if (effect->IsRunning())
        colours[static_cast<int32_t>(effect->GetElapsed())] = QuadColor(effect->GetFadeElement()).value;
    }
    EXPECT_FALSE(effect->IsRunning());
    return colours;
  }
};

// Each row is one complete run of a new effect, of which a single moment is compared. The rows pin
// down the phase limits, the rounding and which colour channels each blend mode changes.
TEST_F(ViewportFxTest, TheColourRampsByPhaseAndBlendMode) {
  // The elapsed time has to be a multiple of 100 and below the sum of the three phases, or Run has
  // no entry for it.
  struct CASE {
    int32_t mode;
    int32_t fadeIn, hold, fadeOut;
    uint32_t colour;
    int32_t elapsed;
    uint32_t shown;
  };
  // Results are cut, not rounded: alpha 255 at 100 of 1000 ms is 25.5 and shows as 0x19. In the
  // row at 700 ms the fade-out began at 500, so 300 of its 500 ms remain and alpha 200 becomes
  // 120, 0x78. Additive halves on top of the ramp: red 200 gives 100 in the hold and 50 at half
  // strength, while 50 at half strength gives 12.5, stored as 0x0C.
  const CASE cases[] = {
      // AlphaBlend: alpha up for a second (truncated: 127 at half of 255),
      // held, down to 0; red, green and blue as given.
      {0, 1000, 1000, 1000, 0xFF102030u, 100, 0x19102030u},
      {0, 1000, 1000, 1000, 0xFF102030u, 500, 0x7F102030u},
      {0, 1000, 1000, 1000, 0xFF102030u, 1000, 0xFF102030u},
      {0, 1000, 1000, 1000, 0xFF102030u, 1900, 0xFF102030u},
      {0, 1000, 1000, 1000, 0xFF102030u, 2500, 0x7F102030u},
      {0, 1000, 1000, 1000, 0xFF102030u, 2900, 0x19102030u},
      {0, 1000, 1000, 1000, 0x80000000u, 500, 0x40000000u},
      // No fade-in starts in the hold; no hold goes straight to the fade-out.
      {0, 0, 500, 500, 0xC8000000u, 100, 0xC8000000u},
      {0, 0, 500, 500, 0xC8000000u, 700, 0x78000000u},
      {0, 400, 0, 400, 0xC8000000u, 200, 0x64000000u},
      {0, 400, 0, 400, 0xC8000000u, 400, 0xC8000000u},
      {0, 400, 0, 400, 0xC8000000u, 600, 0x64000000u},
      // Additive: half of each colour at full strength, alpha kept.
      {1, 1000, 1000, 1000, 0x40C86432u, 500, 0x4032190Cu},
      {1, 1000, 1000, 1000, 0x40C86432u, 1500, 0x40643219u},
      {1, 1000, 1000, 1000, 0x40C86432u, 2500, 0x4032190Cu},
      // Subtract never ramps.
      {2, 1000, 1000, 1000, 0x40C86432u, 100, 0x40C86432u},
      {2, 1000, 1000, 1000, 0x40C86432u, 2900, 0x40C86432u},
      // RevSubtract: red, green and blue ramp whole, alpha kept.
      {3, 1000, 1000, 1000, 0x40C86432u, 500, 0x40643219u},
      {3, 1000, 1000, 1000, 0x40C86432u, 1000, 0x40C86432u},
      {3, 1000, 1000, 1000, 0x40C86432u, 2900, 0x40140A05u},
      // Any other mode, and none, show the colour unchanged.
      {7, 1000, 1000, 1000, 0x40C86432u, 500, 0x40C86432u},
      {-1, 1000, 1000, 1000, 0x40C86432u, 500, 0x40C86432u},
  };
  // One viewport serves all rows. Run takes each fade to its end before the next begins, so two
  // fades are never on it together.
  COM_INSTANCE viewportReference;
  NewViewport(viewportReference);
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " phases " << c.fadeIn << "/" << c.hold << "/" << c.fadeOut
                                    << " at " << c.elapsed);
    VIEWPORT_FX* effect = NewFade(viewportReference, COLOR(c.colour));
    effect->SetBlendMode(c.mode);
    effect->SetFadeInTime(c.fadeIn);
    effect->SetHoldTime(c.hold);
    effect->SetFadeOutTime(c.fadeOut);
    const std::map<int32_t, uint32_t> colours = Run(effect);
    // Asserted first because at() throws on a missing key; a run that ended early is then reported
    // as a plain failure of its row.
    ASSERT_EQ(colours.count(c.elapsed), 1u);
    EXPECT_EQ(colours.at(c.elapsed), c.shown) << std::hex << colours.at(c.elapsed);
  }
}

// Follows a private fade with default phases through one life: off the viewport before Start,
// listed while it runs, gone once it stops.
TEST_F(ViewportFxTest, ThePrivateQuadIsOnTheViewportFromStartUntilTheDurationIsReached) {
  COM_INSTANCE viewportReference;
  SCRIPT_VIEWPORT* viewport = NewViewport(viewportReference);
  VIEWPORT_FX* effect = NewFade(viewportReference, COLOR(0xFF000000u));
  // Start overrides this for a fade that is not shared, as the check after it shows. The flag
  // therefore has to be read after Start to know what the end will do.
  effect->SetHideAtEnd(false);
  EXPECT_FALSE(Listed(*viewport, effect->GetFadeElement()));
  effect->Start();
  EXPECT_TRUE(effect->IsRunning());
  EXPECT_TRUE(effect->IsHideAtEnd()) << "a private fade always leaves at its end";
  EXPECT_EQ(effect->GetDuration(), 3000);
  EXPECT_TRUE(Listed(*viewport, effect->GetFadeElement()));
  // The viewport's effect item is the place for the shared quad. A private quad is listed among
  // the interface elements without taking that place.
  EXPECT_TRUE(viewport->GetEffectItem().IsNull());
  int32_t frames = 0;
  while (effect->IsRunning() && frames < 100) {
    Frame();
    ++frames;
  }
  // 29 updates below 3000 ms; the thirtieth reaches it and stops.
  EXPECT_EQ(frames, 30);
  EXPECT_FALSE(Listed(*viewport, effect->GetFadeElement()));
}

// Checks what Start writes to the quad's material: the blend value, the blended flag and the
// texture. The same effect can be started again after Stop, and the second start brings the
// material up to date with the texture set in between.
TEST_F(ViewportFxTest, TheMaterialTakesTheBlendValueAndTheTexture) {
  COM_INSTANCE viewportReference;
  NewViewport(viewportReference);
  const COM_INSTANCE texture = Held(COM_INSTANCE(KSERV::TEXTURE_NEW::GetDescriptor()->CreateInstance()));
  // The blend value is the mode plus one: mode 0 gives 1, mode 3 gives 4, and mode -1 gives 0, for
  // which the blended flag is off. The shared row asks for mode 3 and still gets 1.
  struct CASE {
    int32_t mode;
    bool shared;
    int32_t blendValue;
    bool blended;
  };
  const CASE cases[] = {
      {0, false, 1, true}, {1, false, 2, true},   {2, false, 3, true},
      {3, false, 4, true}, {-1, false, 0, false}, {3, true, 1, true},  // a shared fade always blends by alpha
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.shared ? " shared" : ""));
    VIEWPORT_FX* effect = NewFade(viewportReference, COLOR(0xFF000000u));
    // A new quad's material blends by alpha before any start.
    ASSERT_NE(MaterialOf(effect->GetFadeElement()), nullptr);
    EXPECT_EQ(MaterialOf(effect->GetFadeElement())->GetVertexShader().GetBlendMode(), 1);
    effect->SetBlendMode(c.mode);
    effect->SetShared(c.shared);
    // The default phases hold a fade-in and a fade-out, and a shared fade with both does not
    // start. Dropping the fade-in leaves a form that does.
    if (c.shared) effect->SetFadeInTime(0);
    effect->SetTexture(texture);
    effect->Start();
    // Fetched again rather than kept from before Start, because a shared start may have given the
    // effect another quad and with it another material.
    M3D::COLOR_PER_VERTEX_MATERIAL* material = MaterialOf(effect->GetFadeElement());
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetVertexShader().GetBlendMode(), c.blendValue);
    EXPECT_EQ((material->GetMaterialFlags() & M3D::MATERIAL_ABC::FLAG_BLENDED) != 0, c.blended);
    EXPECT_EQ(material->GetReference(M3D::COLOR_PER_VERTEX_MATERIAL::REF_FIRST), texture);
    // A shared start also writes the mode back to 0 in the effect itself, so the mode set earlier
    // is lost and not merely ignored.
    EXPECT_EQ(effect->GetBlendMode(), c.shared ? 0 : c.mode);
    effect->Stop();
  }
  // No texture removes the one the quad had.
  VIEWPORT_FX* effect = NewFade(viewportReference, COLOR(0xFF000000u));
  effect->SetTexture(texture);
  effect->Start();
  effect->Stop();
  effect->SetTexture(COM_INSTANCE());
  effect->Start();
  EXPECT_TRUE(MaterialOf(effect->GetFadeElement())->GetReference(M3D::COLOR_PER_VERTEX_MATERIAL::REF_FIRST).IsNull());
  effect->Stop();
}

// Three shared fades use one viewport in turn, and each depends on what the one before left: a
// fade-in that stays, a fade-out that takes over its quad, and a fade-in that clears up after
// itself.
TEST_F(ViewportFxTest, ASharedFadeInLeavesTheQuadForTheNextSharedFadeOutToHide) {
  COM_INSTANCE viewportReference;
  SCRIPT_VIEWPORT* viewport = NewViewport(viewportReference);
  // To black over 500 ms, kept on screen.
  VIEWPORT_FX* toBlack = NewFade(viewportReference, COLOR(0xFF000000u));
  toBlack->SetShared(true);
  toBlack->SetHideAtEnd(false);
  toBlack->SetFadeInTime(500);
  toBlack->SetHoldTime(0);
  toBlack->SetFadeOutTime(0);
  toBlack->Start();
  ASSERT_TRUE(toBlack->IsRunning());
  // Kept to recognise the quad later: the first fade is finished by the time the second one takes
  // it over, and identity is what the handover is about.
  const COM_INSTANCE quad = toBlack->GetFadeElement();
  EXPECT_EQ(viewport->GetEffectItem(), quad);
  EXPECT_TRUE(viewport->IsEffectItemShown());
  EXPECT_TRUE(Listed(*viewport, quad));
  // Frames at 100 to 400 ms write a colour; the one at 500 reaches the duration and stops without
  // writing. Alpha therefore ends at 255 * 400 / 500 = 204 and not at 255.
  for (int32_t frame = 0; frame < 20 && toBlack->IsRunning(); ++frame) Frame();
  EXPECT_FALSE(toBlack->IsRunning());
  EXPECT_TRUE(viewport->IsEffectItemShown());
  EXPECT_TRUE(Listed(*viewport, quad));
  EXPECT_EQ(QuadColor(quad).GetA(), 204) << "the last update, at 400 of 500 ms";

  // From black: the next shared fade takes the quad on screen and hides it.
  VIEWPORT_FX* fromBlack = NewFade(viewportReference, COLOR(0xFF000000u));
  fromBlack->SetShared(true);
  fromBlack->SetFadeInTime(0);
  fromBlack->SetHoldTime(0);
  fromBlack->SetFadeOutTime(400);
  // Before Start the new effect has a quad of its own. The equality after Start therefore shows an
  // exchange and not a quad that was common from the beginning.
  ASSERT_NE(fromBlack->GetFadeElement(), quad);
  fromBlack->Start();
  EXPECT_EQ(fromBlack->GetFadeElement(), quad);
  Frame();
  // After 100 of 400 ms three quarters of the fade-out remain: 255 * 0.75 = 191.25, cut to 191.
  EXPECT_EQ(QuadColor(quad).GetA(), 191);
  EXPECT_TRUE(Listed(*viewport, quad));
  for (int32_t frame = 0; frame < 20 && fromBlack->IsRunning(); ++frame) Frame();
  EXPECT_FALSE(fromBlack->IsRunning());
  EXPECT_FALSE(viewport->IsEffectItemShown());
  EXPECT_FALSE(Listed(*viewport, quad));

  // With hide at end, a shared fade-in takes the quad away at its end.
  VIEWPORT_FX* flash = NewFade(viewportReference, COLOR(0xFFFFFFFFu));
  flash->SetShared(true);
  flash->SetFadeInTime(200);
  flash->SetHoldTime(0);
  flash->SetFadeOutTime(0);
  flash->Start();
  EXPECT_TRUE(viewport->IsEffectItemShown());
  EXPECT_EQ(viewport->GetEffectItem(), flash->GetFadeElement());
  for (int32_t frame = 0; frame < 20 && flash->IsRunning(); ++frame) Frame();
  EXPECT_FALSE(viewport->IsEffectItemShown());
  EXPECT_FALSE(Listed(*viewport, flash->GetFadeElement()));
}

// The default phases of 1000 ms each give this shared fade both a fade-in and a fade-out. The
// refusal must leave the effect and the viewport as they were, yet count as stopped.
TEST_F(ViewportFxTest, ASharedFadeWithBothFadesDoesNotStart) {
  COM_INSTANCE viewportReference;
  SCRIPT_VIEWPORT* viewport = NewViewport(viewportReference);
  VIEWPORT_FX* effect = NewFade(viewportReference, COLOR(0xFF000000u));
  effect->SetShared(true);
  // A shared start that goes ahead sets the mode to 0. Mode 3 still being there afterwards shows
  // that the refusal comes before that change.
  effect->SetBlendMode(3);
  const COM_INSTANCE quad = effect->GetFadeElement();
  effect->Start();
  EXPECT_FALSE(effect->IsRunning());
  EXPECT_TRUE(effect->IsStopped()) << "finished for a movie that waits for it";
  EXPECT_EQ(effect->GetBlendMode(), 3);
  EXPECT_EQ(effect->GetFadeElement(), quad);
  EXPECT_TRUE(viewport->GetEffectItem().IsNull());
  EXPECT_FALSE(viewport->IsEffectItemShown());
  EXPECT_EQ(viewport->GetViewport()->GetInterfaceElementCount(), 0);
}

// Covers the time between the end of the phases and a longer duration: the fade must hold its last
// value there and neither wrap round nor go below zero.
TEST_F(ViewportFxTest, AFadeLengthenedPastItsPhasesStaysAtItsEnd) {
  COM_INSTANCE viewportReference;
  NewViewport(viewportReference);
  struct CASE {
    int32_t mode;
    uint32_t shown;
  };
  // The phases end at 400 ms and the eight frames reach 800, below the duration of 1000. Mode 0
  // has then faded alpha to 0 and kept the colour; modes 1 and 3 have faded the colour to 0 and
  // kept alpha 0x80.
  for (const CASE& c : {CASE{0, 0x00112233u}, CASE{1, 0x80000000u}, CASE{3, 0x80000000u}}) {
    SCOPED_TRACE(c.mode);
    VIEWPORT_FX* effect = NewFade(viewportReference, COLOR(0x80112233u));
    effect->SetBlendMode(c.mode);
    effect->SetFadeInTime(100);
    effect->SetHoldTime(100);
    effect->SetFadeOutTime(200);
    effect->Start();
    // Only the base's field is set. The class's own GetDuration puts the sum of the phases, here
    // 400, back into that field, so calling it after this line would undo the longer duration.
    effect->SetDuration(1000);  // script method 18 after the start
    for (int32_t frame = 0; frame < 8; ++frame) Frame();
    ASSERT_TRUE(effect->IsRunning());
    EXPECT_EQ(QuadColor(effect->GetFadeElement()).value, c.shown)
        << std::hex << QuadColor(effect->GetFadeElement()).value;
    effect->Stop();
  }
  // Without a fade-out the colour stays whole.
  VIEWPORT_FX* effect = NewFade(viewportReference, COLOR(0x80112233u));
  effect->SetFadeInTime(100);
  effect->SetHoldTime(100);
  effect->SetFadeOutTime(0);
  effect->Start();
  effect->SetDuration(1000);
  // Five frames reach 500 ms, well past the 200 ms of fade-in and hold. With a fade-out of 0 there
  // is nothing to ramp down, so the full colour stays.
  for (int32_t frame = 0; frame < 5; ++frame) Frame();
  EXPECT_EQ(QuadColor(effect->GetFadeElement()).value, 0x80112233u);
  effect->Stop();
}

// Calls the setters by method number, the way a script does, and reads the results through the
// getters. The three times differ from one another, so two exchanged method numbers would show.
TEST_F(ViewportFxTest, TheScriptMethodsSetTheFields) {
  COM_INSTANCE viewportReference;
  NewViewport(viewportReference);
  // Starts with no viewport and colour 0, so the values checked later can come only from the
  // calls.
  VIEWPORT_FX* effect = NewFade(COM_INSTANCE(), COLOR(0u));
  COM_INSTANCE self(effect->GetHandle());
  const COM_INSTANCE texture = Held(COM_INSTANCE(KSERV::TEXTURE_NEW::GetDescriptor()->CreateInstance()));
  // The type of the value decides how many bytes are packed: four for an int32_t or a reference
  // word, one for a uint8_t. The callers spell the types out for this reason.
  auto call = [&](int32_t number, auto value) { Call(self, number, value); };
  auto word = [](const COM_INSTANCE& object) { return object.GetWord(); };
  call(VIEWPORT_FX::METHOD_SET_VIEWPORT, word(viewportReference));
  call(VIEWPORT_FX::METHOD_SET_FADE_OUT_TIME, int32_t{11});
  call(VIEWPORT_FX::METHOD_SET_FADE_IN_TIME, int32_t{22});
  call(VIEWPORT_FX::METHOD_SET_COLOR, uint32_t{0x12345678u});
  call(VIEWPORT_FX::METHOD_SET_BLEND_MODE, int32_t{2});
  call(VIEWPORT_FX::METHOD_SET_HOLD_TIME, int32_t{33});
  call(VIEWPORT_FX::METHOD_SET_TEXTURE, word(texture));
  // These two flags get the opposite of their defaults, which are not shared and hidden at the
  // end; a call without effect would be noticed.
  call(VIEWPORT_FX::METHOD_SET_SHARED, uint8_t{1});
  call(VIEWPORT_FX::METHOD_SET_HIDE_AT_END, uint8_t{0});
  EXPECT_EQ(effect->GetViewportReference(), viewportReference);
  EXPECT_EQ(effect->GetFadeOutTime(), 11);
  EXPECT_EQ(effect->GetFadeInTime(), 22);
  EXPECT_EQ(effect->GetColor().value, 0x12345678u);
  EXPECT_EQ(effect->GetBlendMode(), 2);
  EXPECT_EQ(effect->GetHoldTime(), 33);
  EXPECT_EQ(effect->GetTexture(), texture);
  EXPECT_TRUE(effect->IsShared());
  EXPECT_FALSE(effect->IsHideAtEnd());
  // An object of another class is refused: nothing changes.
  call(VIEWPORT_FX::METHOD_SET_VIEWPORT, word(texture));
  call(VIEWPORT_FX::METHOD_SET_TEXTURE, word(viewportReference));
  EXPECT_EQ(effect->GetViewportReference(), viewportReference);
  EXPECT_EQ(effect->GetTexture(), texture);
  // A null reference clears.
  call(VIEWPORT_FX::METHOD_SET_TEXTURE, uint32_t{0});
  EXPECT_TRUE(effect->GetTexture().IsNull());
}

// Names must match exactly, including case and trailing spaces. The text "unknown" is an answer
// for display and not a name: it converts back to -1, as a null pointer does.
TEST_F(ViewportFxTest, BlendModesConvertToAndFromTheirNames) {
  struct CASE {
    int32_t mode;
    const char* name;
  };
  const CASE known[] = {{0, "AlphaBlend"}, {1, "Additive"}, {2, "Subtract"}, {3, "RevSubtract"}};
  for (const CASE& c : known) {
    EXPECT_STREQ(VIEWPORT_FX::BlendModeName(c.mode), c.name);
    EXPECT_EQ(VIEWPORT_FX::BlendModeFromName(c.name), c.mode);
  }
  for (int32_t mode : {-1, 4, 100}) EXPECT_STREQ(VIEWPORT_FX::BlendModeName(mode), "unknown");
  for (const char* name : {"alphablend", "ADDITIVE", "unknown", "", "RevSubtract "})
    EXPECT_EQ(VIEWPORT_FX::BlendModeFromName(name), -1) << name;
  EXPECT_EQ(VIEWPORT_FX::BlendModeFromName(nullptr), -1);
}

TEST_F(ViewportFxTest, TheChunkVersionsReadTheirFieldsOrNothing) {
  // Builds the payload in stored order: fade-out, fade-in, hold, four colour words, the two
  // texture ids. Version 3 puts the blend mode in front and version 2 added the shared and
  // hide-at-end bytes at the back, so the sizes are 36, 38 and 42 bytes.
  auto body = [](int32_t version, int32_t textureClass, int32_t textureObject) {
    BYTES bytes;
    if (version >= 3) bytes.Int(3);
    bytes.Int(400).Int(500).Int(600);
    // One word per channel, alpha first. Keeping the low bytes AB, CD, EF and 01 gives the colour
    // 0xABCDEF01.
    bytes.Int(0x1AB).Int(0x2CD).Int(0x3EF).Int(0x401);  // low bytes only
    bytes.Int(textureClass).Int(textureObject);
    if (version >= 2) bytes.Byte(1).Byte(0);
    return bytes.Get();
  };
  struct CASE {
    int32_t version;
    std::vector<uint8_t> data;
    bool read;
  };
  // One byte short, 41 of 42. The fields before the gap are complete in the data, yet none of them
  // may be taken over.
  std::vector<uint8_t> cut = body(3, 0, 0);
  cut.pop_back();
  const CASE cases[] = {
      {1, body(1, 0, 0), true},
      {2, body(2, 0, 0), true},
      {3, body(3, 0, 0), true},
      {3, cut, false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << ", " << c.data.size() << " bytes");
    VIEWPORT_FX* effect = NewFade(COM_INSTANCE(), COLOR(0x01020304u));
    std::vector<uint8_t> data = c.data;
    KCORE::MEM_STREAM stream(data.data(), static_cast<int32_t>(data.size()));
    void (*readers[])(KCORE::IO_STREAM*, void*) = {&VIEWPORT_FX::ReadChunkV1, &VIEWPORT_FX::ReadChunkV2,
                                                   &VIEWPORT_FX::ReadChunkV3};
    // The reader takes a void pointer, which carries no type. The cast to COMMUNICATOR comes first
    // so that the address is that of the base object and not of the derived one, which can differ.
    readers[c.version - 1](&stream, static_cast<KCOM::COMMUNICATOR*>(effect));
    EXPECT_EQ(effect->GetFadeOutTime(), c.read ? 400 : 1000);
    EXPECT_EQ(effect->GetFadeInTime(), c.read ? 500 : 1000);
    EXPECT_EQ(effect->GetHoldTime(), c.read ? 600 : 1000);
    EXPECT_EQ(effect->GetColor().value, c.read ? 0xABCDEF01u : 0x01020304u);
    EXPECT_EQ(effect->GetBlendMode(), c.read && c.version == 3 ? 3 : 0);
    EXPECT_EQ(effect->IsShared(), c.read && c.version >= 2);
    EXPECT_EQ(effect->IsHideAtEnd(), !(c.read && c.version >= 2));
    EXPECT_TRUE(effect->GetTexture().IsNull());
  }
  // The texture: only with both ids, and only a texture class.
  const COM_INSTANCE texture = Held(COM_INSTANCE(KSERV::TEXTURE_NEW::GetDescriptor()->CreateInstance()));
  // With 0 the class is a texture but the object id is missing; with 77 both ids are there but the
  // class is not a texture. Either way the texture set before the read has to survive.
  for (int32_t objectId : {0, 77}) {
    VIEWPORT_FX* effect = NewFade(COM_INSTANCE(), COLOR(0u));
    effect->SetTexture(texture);
    std::vector<uint8_t> data = body(1, objectId == 0 ? KSERV::TEXTURE_NEW::CLASS_ID : VIEWPORT_FX::CLASS_ID, objectId);
    KCORE::MEM_STREAM stream(data.data(), static_cast<int32_t>(data.size()));
    VIEWPORT_FX::ReadChunkV1(&stream, static_cast<KCOM::COMMUNICATOR*>(effect));
    EXPECT_EQ(effect->GetTexture(), texture) << objectId;
  }
  // Through the class's registered readers, with the base's duration.
  std::vector<uint8_t> bytes = EMBEDDED_DATA(VIEWPORT_FX::CLASS_ID)
                                   .Chunk("SCPT_FX", 1, BYTES().Int(1234).Get())
                                   .Chunk("VP_FX", 3, body(3, 0, 0))
                                   .Get();
  KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
  COM_INSTANCE read;
  // The expected class is the base, so the concrete class comes from the data, and From below then
  // confirms which one was made.
  ASSERT_TRUE(read.ReadEmbedded(stream, SCRIPT_FX_ABC::CLASS_ID));
  Held(read);
  VIEWPORT_FX* effect = VIEWPORT_FX::From(read);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->GetBlendMode(), 3);
  EXPECT_EQ(effect->GetHoldTime(), 600);
  // The order of these checks matters. The qualified call reads the stored 1234; the next call
  // sums 400 + 500 + 600 to 1500 and overwrites the base's field, as the last check shows.
  EXPECT_EQ(effect->SCRIPT_FX_ABC::GetDuration(), 1234);
  EXPECT_EQ(effect->GetDuration(), 1500) << "the phases";
  EXPECT_EQ(effect->SCRIPT_FX_ABC::GetDuration(), 1500);
}

// Stores an effect, checks some raw bytes of its image, then loads the image from a databank. The
// settings come back, while the quad is made anew and the viewport and texture are null.
TEST_F(ViewportFxTest, TheImageRoundTripsThroughADatabankWithANewQuad) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, VIEWPORT_FX::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), VIEWPORT_FX::IMAGE_SIZE);
  constexpr int32_t kFadeId = 81;
  std::vector<uint8_t> image;
  // Declared outside the block so that the original quad can still be compared with the loaded
  // effect's quad after the stored effect is gone.
  COM_INSTANCE storedQuad;
  {
    DATABANK_WRITER imageWriter;
    VIEWPORT_FX stored(VIEWPORT_FX::GetClassDescriptor(), nullptr);
    stored.SetDuration(2500);
    stored.SetColor(COLOR(0x11223344u));
    stored.SetFadeOutTime(7);
    stored.SetFadeInTime(8);
    stored.SetHoldTime(9);
    stored.SetBlendMode(3);
    stored.SetShared(true);
    stored.SetHideAtEnd(false);
    storedQuad = stored.GetFadeElement();
    const int32_t object = imageWriter.AddObject(VIEWPORT_FX::CLASS_ID, kFadeId, &stored);
    ASSERT_GE(object, 0);
    // A copy, because the quad's field is changed below and the result goes into a second writer.
    image = imageWriter.Image(object);
    ASSERT_GE(image.size(), VIEWPORT_FX::IMAGE_SIZE);
    uint32_t word = 0;
    std::memcpy(&word, &image[VIEWPORT_FX::COLOR_OFFSET], 4);
    EXPECT_EQ(word, 0x11223344u);
    std::memcpy(&word, &image[VIEWPORT_FX::HOLD_OFFSET], 4);
    EXPECT_EQ(word, 9u);
    EXPECT_EQ(image[VIEWPORT_FX::SHARED_OFFSET], 1);
    EXPECT_EQ(image[VIEWPORT_FX::HIDE_AT_END_OFFSET], 0);
    // The quad of the image is never driven by the loaded effect.
    std::memset(&image[VIEWPORT_FX::FADE_ELEMENT_OFFSET], 0, 4);
  }
  DATABANK_WRITER writer;
  ASSERT_GE(writer.AddImage(VIEWPORT_FX::CLASS_ID, kFadeId, image), 0);
  // The database knows the same id but holds only sixteen zero bytes, so the settings checked
  // below must come from the databank image.
  m_database->AddObject(VIEWPORT_FX::CLASS_ID, kFadeId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  COM_HANDLE* handle = FindHandle(kFadeId, VIEWPORT_FX::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* loaded = dynamic_cast<VIEWPORT_FX*>(handle->GetInstance());
  ASSERT_NE(loaded, nullptr);
  // Read before GetDuration, which replaces the stored 2500 with the sum of the phases, 24.
  EXPECT_EQ(loaded->SCRIPT_FX_ABC::GetDuration(), 2500);
  EXPECT_EQ(loaded->GetDuration(), 9 + 8 + 7);
  EXPECT_EQ(loaded->GetColor().value, 0x11223344u);
  EXPECT_EQ(loaded->GetFadeOutTime(), 7);
  EXPECT_EQ(loaded->GetFadeInTime(), 8);
  EXPECT_EQ(loaded->GetHoldTime(), 9);
  EXPECT_EQ(loaded->GetBlendMode(), 3);
  EXPECT_TRUE(loaded->IsShared());
  EXPECT_FALSE(loaded->IsHideAtEnd());
  EXPECT_TRUE(loaded->GetViewportReference().IsNull());
  EXPECT_TRUE(loaded->GetTexture().IsNull());
  ASSERT_NE(M3D::IHM_ELEMENT_QUAD::From(loaded->GetFadeElement()), nullptr);
  EXPECT_NE(loaded->GetFadeElement(), storedQuad);
  ASSERT_NE(MaterialOf(loaded->GetFadeElement()), nullptr);
  EXPECT_FALSE(loaded->IsRunning());
}

}  // namespace VIEWPORT_FX_TESTS
}  // namespace VYN::TEST
