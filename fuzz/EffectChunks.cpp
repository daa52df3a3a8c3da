// Fuzzes what the script effects read: each row of the table below takes
// the bytes after the first (which picks the row) as one effect's chunk or
// stored image. Whatever the bytes, nothing is read outside them, a refused
// chunk changes nothing, and an effect that starts and draws from what it
// read comes back (no draw loops for ever) and stops cleanly.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzClasses.h"
#include "FuzzImageSupport.h"
#include "GameLayer/Sources/ScriptFx/CameraQuakeFx.h"
#include "GameLayer/Sources/ScriptFx/CameraSlowMotionFx.h"
#include "GameLayer/Sources/ScriptFx/FacialExpressionFx.h"
#include "GameLayer/Sources/ScriptFx/FxActions.h"
#include "GameLayer/Sources/ScriptFx/PadVibrationFx.h"
#include "GameLayer/Sources/ScriptFx/StickInputFx.h"
#include "GameLayer/Sources/ScriptFx/WatchFx.h"
#include "GameLayer/Sources/ScriptFx/MotionBlurFx.h"
#include "GameLayer/Sources/ScriptFx/ViewportBlurFx.h"
#include "GameLayer/Sources/ScriptFx/ViewportFilterFx.h"
#include "GameLayer/Sources/ScriptFx/ViewportFx.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Random.h"

// Runs one fuzz input against one script effect or effect action, and traps when a promise is
// broken. The entry point copies the bytes and hands them to a table row, which builds a fresh
// object on the stack, fills it from a chunk or a stored image, then passes it to a helper that
// starts, updates and stops it. Chunk rows recognise a refused read by marks or starting values
// that must survive. Image rows clear the references an image leaves before anything can release
// them. Release switch, running-effect list and dynamic database outlive an input, so each row has
// to put back what it touches.
void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using SINT::CAMERA_QUAKE_FX;
using SINT::CAMERA_SLOW_MOTION_FX;
using SINT::FACIAL_EXPRESSION_FX;
using SINT::PAD_VIBRATION_FX;
using SINT::WATCH_FX;
using SINT::MOTION_BLUR_FX;
using SINT::VIEWPORT_BLUR_FX;
using SINT::VIEWPORT_FILTER_FX;
using SINT::VIEWPORT_FX;

// Draws every channel of a quake as Start does and checks the draw's promises.
void DrawQuake(CAMERA_QUAKE_FX& quake) {
  // The fixed seed makes the draw depend on the input alone, so a failing input fails again when
  // it is run by itself.
  VYN::srand(1);
  quake.Start();
  for (int32_t channel = 0; channel < CAMERA_QUAKE_FX::CHANNEL_COUNT; ++channel) {
    if (quake.IsSilent(channel)) continue;
    // A channel whose period bounds differ must have drawn a period other than 0. Equal bounds are
    // left out, so a zero period is accepted there.
    if (quake.GetPeriodMin(channel) != quake.GetPeriodMax(channel) && quake.GetCurrentPeriod(channel) == 0)
      __builtin_trap();
  }
  quake.Update();  // no camera: nothing advances
  if (quake.GetElapsed() != 0.0f) __builtin_trap();
  quake.Stop();
}

// The marks -3 and 7 sit in the last rotation's amplitude range, and a change in either one is
// taken as proof that the chunk was read.
void QuakeChunk(std::vector<uint8_t>& bytes) {
  CAMERA_QUAKE_FX quake(CAMERA_QUAKE_FX::GetClassDescriptor(), nullptr);
  quake.SetAmplitudeRange(CAMERA_QUAKE_FX::ROTATION_Z, -3.0f, 7.0f);
  // An empty vector is passed as a null pointer with size 0. The narrowing to int32_t cannot
  // overflow, because the entry point refuses inputs above 16,384 bytes.
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  CAMERA_QUAKE_FX::ReadChunkV1(&stream, static_cast<KCOM::COMMUNICATOR*>(&quake));
  // A chunk that happens to hold exactly -3 and 7 counts as not read; that only skips the size
  // check below and raises no false alarm.
  const bool read = quake.GetAmplitudeMin(CAMERA_QUAKE_FX::ROTATION_Z) != -3.0f ||
                    quake.GetAmplitudeMax(CAMERA_QUAKE_FX::ROTATION_Z) != 7.0f;
  // A body of 143 bytes must leave both marks alone; 144 is the smallest size at which they may
  // change.
  if (read && bytes.size() < 144) __builtin_trap();
  // Checked whether or not the chunk was read: NaN or infinite amplitudes must not get through the
  // reader, and the marks are finite themselves.
  for (int32_t channel = 0; channel < CAMERA_QUAKE_FX::CHANNEL_COUNT; ++channel) {
    if (!std::isfinite(quake.GetAmplitudeMin(channel)) || !std::isfinite(quake.GetAmplitudeMax(channel)))
      __builtin_trap();
  }
  DrawQuake(quake);
}

void QuakeImage(const std::vector<uint8_t>& bytes) {
  CAMERA_QUAKE_FX quake(CAMERA_QUAKE_FX::GetClassDescriptor(), nullptr);
  // Packed ids of the image are never bound here, and nothing they hold is
  // released.
  SetComInstanceReleaseDisabled(true);
  VYN::FUZZ::DecodeStoredImage(quake, CAMERA_QUAKE_FX::CLASS_ID, bytes);
  // This has to happen while releases are still disabled, since the slot holds a word from the
  // image and not a counted reference.
  quake.SetCamera(COM_INSTANCE());
  SetComInstanceReleaseDisabled(false);
  // Clears the periods the image brought along. Otherwise a leftover nonzero value would satisfy
  // the check in DrawQuake even if Start had drawn nothing.
  for (int32_t channel = 0; channel < CAMERA_QUAKE_FX::CHANNEL_COUNT; ++channel) quake.SetCurrentPeriod(channel, 0);
  DrawQuake(quake);
}

void PadVibrationChunk(std::vector<uint8_t>& bytes) {
  PAD_VIBRATION_FX effect(PAD_VIBRATION_FX::GetClassDescriptor(), nullptr);
  // Negative marks in both motor values show whether a body shorter than 20 bytes was refused
  // whole.
  effect.SetFirstMotor(-7, -8);
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  PAD_VIBRATION_FX::ReadChunkV1(&stream, static_cast<KCOM::COMMUNICATOR*>(&effect));
  if (bytes.size() < 20 && (effect.GetFirstMotor() != -7 || effect.GetFirstMotorSecond() != -8)) __builtin_trap();
  effect.Start();  // no joypad here: refused, nothing vibrates
  // The effect may call itself running here only if it holds no pad number, that is, a negative
  // one.
  if (effect.IsRunning() && effect.GetPadNumber() >= 0) __builtin_trap();
  effect.Stop();
}

void PadVibrationImage(const std::vector<uint8_t>& bytes) {
  PAD_VIBRATION_FX effect(PAD_VIBRATION_FX::GetClassDescriptor(), nullptr);
  SetComInstanceReleaseDisabled(true);
  VYN::FUZZ::DecodeStoredImage(effect, PAD_VIBRATION_FX::CLASS_ID, bytes);
  SetComInstanceReleaseDisabled(false);
  if (effect.GetPad() == nullptr) __builtin_trap();  // the slot is never read
  // There is no Start before these two calls, so they have to cope with whatever running state and
  // times the image left behind.
  effect.Update();
  effect.Stop();
}

// A watch read from the bytes starts only with a watcher (there is none
// here: it is refused) and stops cleanly.
void RunWatch(WATCH_FX& watch) {
  // Replaces the duration that came from the bytes, so the run does not depend on it. Callers must
  // have emptied the watcher first, because the refusal tested below rests on that.
  watch.SetDuration(100);
  watch.Start();
  if (watch.IsRunning()) __builtin_trap();
  watch.Update();
  watch.Stop();
}

void WatchChunk(std::vector<uint8_t>& bytes) {
  WATCH_FX watch(WATCH_FX::GetClassDescriptor(), nullptr);
  watch.SetWatchMode(-77);
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  WATCH_FX::ReadChunkV1(&stream, static_cast<KCOM::COMMUNICATOR*>(&watch));
  // The mode mark -77 must survive every body shorter than CHUNK_BYTES.
  if (bytes.size() < static_cast<size_t>(WATCH_FX::CHUNK_BYTES) && watch.GetWatchMode() != -77) __builtin_trap();
  // A target may be held only while the watch-entity flag is set; with the flag off the reference
  // has to be null, even after a refused chunk.
  if (!watch.GetWatchEntity() && !watch.GetTarget().IsNull()) __builtin_trap();
  watch.SetWatcher(COM_INSTANCE());
  RunWatch(watch);
}

void WatchImage(const std::vector<uint8_t>& bytes) {
  WATCH_FX watch(WATCH_FX::GetClassDescriptor(), nullptr);
  SetComInstanceReleaseDisabled(true);
  VYN::FUZZ::DecodeStoredImage(watch, WATCH_FX::CLASS_ID, bytes);
  // Both references are emptied before releases come back on, as they still hold words of the
  // image. An empty watcher is also what makes RunWatch's Start be refused.
  watch.SetWatcher(COM_INSTANCE());
  watch.SetTarget(COM_INSTANCE());
  SetComInstanceReleaseDisabled(false);
  RunWatch(watch);
}

// A facial expression without a character runs its time from whatever
// times it read, and its duration follows them.
void RunFacialExpression(FACIAL_EXPRESSION_FX& effect) {
  effect.Start();
  for (int32_t frame = 0; frame < 4; ++frame) effect.Update();
  effect.Stop();
  // Stop must end the effect whatever fade and hold times were read, including negative or huge
  // ones from an image.
  if (effect.IsRunning()) __builtin_trap();
}

void FacialExpressionChunk(std::vector<uint8_t>& bytes, int32_t version) {
  FACIAL_EXPRESSION_FX effect(FACIAL_EXPRESSION_FX::GetClassDescriptor(), nullptr);
  // The duration set here is what version 1 must show as its fade-in afterwards, while the channel
  // mark -5 tells whether a short chunk was refused.
  effect.SetDuration(250);
  effect.SetChannel(-5);
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  if (version == 1)
    FACIAL_EXPRESSION_FX::ReadChunkV1(&stream, static_cast<KCOM::COMMUNICATOR*>(&effect));
  else
    FACIAL_EXPRESSION_FX::ReadChunkV2(&stream, static_cast<KCOM::COMMUNICATOR*>(&effect));
  const size_t needed = version == 1 ? 16 : 28;
  if (bytes.size() < needed && effect.GetChannel() != -5) __builtin_trap();
  // Version 1 brings no times of its own: after a full read the fade-in is still the 250 set above
  // and the hold is -1. Version 2 is exempt because its times may come from the bytes.
  if (version == 1 && bytes.size() >= needed && (effect.GetFadeIn() != 250 || effect.GetHold() != -1))
    __builtin_trap();
  // Holds for both versions and for refused chunks: the total duration never falls below the
  // fade-in.
  if (effect.GetDuration() < effect.GetFadeIn()) __builtin_trap();
  effect.SetCharacter(COM_INSTANCE());
  RunFacialExpression(effect);
}

void FacialExpressionImage(const std::vector<uint8_t>& bytes) {
  FACIAL_EXPRESSION_FX effect(FACIAL_EXPRESSION_FX::GetClassDescriptor(), nullptr);
  SetComInstanceReleaseDisabled(true);
  VYN::FUZZ::DecodeStoredImage(effect, FACIAL_EXPRESSION_FX::CLASS_ID, bytes);
  effect.SetCharacter(COM_INSTANCE());
  SetComInstanceReleaseDisabled(false);
  RunFacialExpression(effect);
}

// "CAMSM_FX" reads nothing; a slow motion without a camera is refused and
// its update only counts.
void SlowMotion(const std::vector<uint8_t>& bytes, bool image) {
  CAMERA_SLOW_MOTION_FX effect(CAMERA_SLOW_MOTION_FX::GetClassDescriptor(), nullptr);
  if (image) {
    SetComInstanceReleaseDisabled(true);
    VYN::FUZZ::DecodeStoredImage(effect, CAMERA_SLOW_MOTION_FX::CLASS_ID, bytes);
    effect.SetCamera(COM_INSTANCE());
    SetComInstanceReleaseDisabled(false);
  } else {
    // The stream is given a writable pointer, which the const input cannot supply, so it works on
    // a copy.
    std::vector<uint8_t> copy = bytes;
    KCORE::MEM_STREAM stream(copy.empty() ? nullptr : copy.data(), static_cast<int32_t>(copy.size()));
    CAMERA_SLOW_MOTION_FX::ReadChunkV1(&stream, static_cast<KCOM::COMMUNICATOR*>(&effect));
    // The position must still be 0 and the capture interval still 100, the value the effect was
    // built with, however many bytes were offered.
    if (stream.GetPos() != 0 || effect.GetCaptureInterval() != 100) __builtin_trap();
  }
  effect.Start();
  if (effect.IsRunning()) __builtin_trap();
  for (int32_t frame = 0; frame < 3; ++frame) effect.Update();
  effect.Stop();
}

// Plays an effect action as a movie would, with no camera or viewport: it
// holds an effect of its class or none, and once stopped it is finished and
// nothing of it runs.
void PlayAction(SINT::FX_ACTION_ABC& action) {
  // The reference may hold a word that is not the address of a handle, so IsHandleAddress is asked
  // before the handle is followed to its class.
  const COM_HANDLE* handle = action.GetEffectReference().GetHandle();
  if (handle != nullptr && COM_HANDLE::IsHandleAddress(handle)) {
    const KCOM::CLASS_DESCRIPTOR* descriptor = handle->GetClassDescriptor();
    // A handle without a descriptor fails as well. IsKindOf also accepts classes derived from the
    // action's effect class.
    if (descriptor == nullptr || !descriptor->IsKindOf(action.GetTraits().effectClassId)) __builtin_trap();
  }
  // An action without an effect must already report no length and be finished before it is
  // started.
  if (action.GetEffect() == nullptr && (action.GetDuration() != 0.0f || !action.IsFinished())) __builtin_trap();
  action.Start(COM_INSTANCE(), COM_INSTANCE(), 0.0f);
  action.Pause();
  action.Resume();
  // Updates go through the global list of running effects, not through the action, so this also
  // covers how Start entered the effect there.
  for (int32_t i = 0; i < 3; ++i) SINT::UpdateScriptFx();
  action.Stop();
  // The count covers the whole process: an effect left in the list would be updated during later
  // inputs, after the action that held it is gone.
  if (!action.IsFinished() || SINT::GetRunningScriptFxCount() != 0) __builtin_trap();
  action.ReleaseReferences();
  // Called for every action class, not only the stick ones, so that no shared stick resource
  // carries over to the next input.
  SINT::ReleaseStickInputResources();
}

// The action's own chunk (block or embedded with class, by the class).
template <typename ACTION>
void ActionChunk(std::vector<uint8_t>& bytes) {
  {
    // The inner block destroys the action before the dynamic database is deleted below. Without
    // it, the action's destructor would run after the objects it could refer to had gone.
    ACTION action(ACTION::GetClassDescriptor(), nullptr);
    KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
    SINT::FX_ACTION_ABC::ReadEffectChunk(&stream, static_cast<KCOM::COMMUNICATOR*>(&action));
    PlayAction(action);
  }
  DATABASE::DeleteDynamicDatabase();
}

// An action's stored image: the effect slot may name anything; it is bound
// (not loaded) and dropped unless it names an effect of the action's class.
template <typename ACTION>
void ActionImage(std::vector<uint8_t>& bytes) {
  {
    ACTION action(ACTION::GetClassDescriptor(), nullptr);
    VYN::FUZZ::DecodeStoredImage(action, ACTION::CLASS_ID, bytes);
    // Unlike the effect images, releases stay enabled here: binding turns the stored word into a
    // real reference or drops it, so the ReleaseReferences below is an ordinary release.
    action.InstanciateReferences(0);
    const COM_HANDLE* handle = action.GetEffectReference().GetHandle();
    if (handle != nullptr && COM_HANDLE::IsHandleAddress(handle)) {
      const KCOM::CLASS_DESCRIPTOR* descriptor = handle->GetClassDescriptor();
      if (descriptor == nullptr || !descriptor->IsKindOf(action.GetTraits().effectClassId)) __builtin_trap();
    }
    action.ReleaseReferences();
  }
  // Removes what binding added to the database, so that ids named by one image cannot be found by
  // the next input.
  DATABASE::DeleteDynamicDatabase();
}

// The colour of a fade at points of its phases and beyond: Subtract and the
// unknown modes show the colour as it is, the others never more than it.
void RampFade(VIEWPORT_FX& fade) {
  // Widening the first term makes the whole sum 64-bit. Three times near 2,147,483,647 add up to
  // about 6.4 billion, which would overflow int32_t.
  const int64_t phases = int64_t{fade.GetFadeInTime()} + fade.GetHoldTime() + fade.GetFadeOutTime();
  const COLOR colour = fade.GetColor();
  for (int64_t step = 0; step <= 8; ++step) {
    // Six steps span the phases and two go past the end: with phases of 1,500 in all, step 1 is
    // 250, step 6 is 1,500 and step 8 is 2,000. A negative sum has no usable span, so steps of 100
    // up to 800 are used instead.
    const float elapsed = static_cast<float>(phases < 0 ? step * 100 : phases * step / 6);
    const COLOR shown = fade.ComputeColor(elapsed);
    switch (fade.GetBlendMode()) {
      case VIEWPORT_FX::BLEND_ALPHA:
        // Only the alpha may drop in this mode; the mask compares the three colour bytes below it,
        // which must stay exactly as given.
        if (shown.GetA() > colour.GetA() || (shown.value & 0xFFFFFFu) != (colour.value & 0xFFFFFFu)) __builtin_trap();
        break;
      case VIEWPORT_FX::BLEND_ADDITIVE:
      case VIEWPORT_FX::BLEND_REV_SUBTRACT:
        // Here the fade works on the colour channels, so alpha must be unchanged and no channel
        // may exceed its full value.
        if (shown.GetA() != colour.GetA() || shown.GetR() > colour.GetR() || shown.GetG() > colour.GetG() ||
            shown.GetB() > colour.GetB())
          __builtin_trap();
        break;
      default:
        if (shown.value != colour.value) __builtin_trap();
    }
  }
  fade.Start();  // no viewport: its own quad, which nothing draws
  fade.Update();
  fade.Stop();
}

void FadeChunk(std::vector<uint8_t>& bytes) {
  VIEWPORT_FX fade(VIEWPORT_FX::GetClassDescriptor(), nullptr);
  // The first byte after the row byte picks the version: 5 gives 1 + 5 % 3 = 3. With no bytes
  // left, version 1 is tried on an empty body.
  const int32_t version = bytes.empty() ? 1 : 1 + bytes[0] % 3;
  // The version byte is not part of the chunk. The offset is 0 for an empty vector, since stepping
  // past its end would be undefined.
  std::vector<uint8_t> body(bytes.begin() + (bytes.empty() ? 0 : 1), bytes.end());
  KCORE::MEM_STREAM stream(body.empty() ? nullptr : body.data(), static_cast<int32_t>(body.size()));
  void (*readers[])(KCORE::IO_STREAM*, void*) = {&VIEWPORT_FX::ReadChunkV1, &VIEWPORT_FX::ReadChunkV2,
                                                 &VIEWPORT_FX::ReadChunkV3};
  // The readers take a void pointer, so the cast to COMMUNICATOR has to come first: it fixes which
  // base address is passed once the type is lost.
  readers[version - 1](&stream, static_cast<KCOM::COMMUNICATOR*>(&fade));
  // Gives 36 bytes for version 1, 38 for version 2 and 42 for version 3.
  const size_t needed = 36u + (version >= 2 ? 2u : 0u) + (version >= 3 ? 4u : 0u);
  // No marks are set here: a fade-in of 1000 and a colour of 0 are what a new effect starts with,
  // and a short body must leave them.
  if (body.size() < needed && (fade.GetFadeInTime() != 1000 || fade.GetColor().value != 0)) __builtin_trap();
  RampFade(fade);
}

void FadeImage(const std::vector<uint8_t>& bytes) {
  VIEWPORT_FX fade(VIEWPORT_FX::GetClassDescriptor(), nullptr);
  fade.ReleaseReferences();  // its own quad goes before the image's words come
  // Comes after the first ReleaseReferences on purpose: the effect's own quad is a real reference
  // and needs a real release, while the image's words must not get one.
  SetComInstanceReleaseDisabled(true);
  VYN::FUZZ::DecodeStoredImage(fade, VIEWPORT_FX::CLASS_ID, bytes);
  fade.ReleaseReferences();  // packed words, never bound here
  SetComInstanceReleaseDisabled(false);
  RampFade(fade);
}

// The ramps at points of the duration: amounts between the given ones and
// the rest amount.
void RampMotionBlur(MOTION_BLUR_FX& blur) {
  // The rest amount belongs to the bounds because the ramps may start from it or return to it,
  // even when it lies outside the two given amounts.
  const float low = std::min({blur.GetStartAmount(), blur.GetEndAmount(), MOTION_BLUR_FX::REST_AMOUNT});
  const float high = std::max({blur.GetStartAmount(), blur.GetEndAmount(), MOTION_BLUR_FX::REST_AMOUNT});
  // The list is built once before the loop, so its last entry is the duration that was read, not
  // one set by SetDuration in an earlier pass.
  for (int32_t duration : {1, 300, 1200, 3000, blur.SCRIPT_FX_ABC::GetDuration()}) {
    if (duration <= 0) continue;
    blur.SetDuration(duration);
    for (int32_t step = 0; step < 10; ++step) {
      // Samples run from 0 to nine tenths of the duration, for example 0, 30 and so on up to 270
      // for 300; the end itself is not sampled.
      const MOTION_BLUR_FX::FRAME frame = blur.ComputeFrame(static_cast<float>(duration) * step / 10.0f);
      // The tolerance grows with the amounts, as float error does: bounds of 0 and 1 allow 0.002.
      const float margin = 1e-3f * (1.0f + std::fabs(low) + std::fabs(high));
      // An image can hold NaN or infinite amounts, for which bounds mean nothing; the ramp is
      // still computed, but its result is not compared.
      if (std::isfinite(low) && std::isfinite(high) && (frame.amount < low - margin || frame.amount > high + margin))
        __builtin_trap();
    }
  }
  blur.Start();  // no viewport: refused
  if (blur.IsRunning()) __builtin_trap();
  blur.Update();
  blur.Stop();
}

void MotionBlurChunk(std::vector<uint8_t>& bytes) {
  MOTION_BLUR_FX blur(MOTION_BLUR_FX::GetClassDescriptor(), nullptr);
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  MOTION_BLUR_FX::ReadChunkV1(&stream, static_cast<KCOM::COMMUNICATOR*>(&blur));
  // A blur kind and a horizontal end of 0 are the starting values that a body under 28 bytes must
  // leave in place.
  if (bytes.size() < 28 && (blur.GetBlurKind() != 0 || blur.GetHorizontalEnd() != 0)) __builtin_trap();
  if (!std::isfinite(blur.GetStartAmount()) || !std::isfinite(blur.GetEndAmount())) __builtin_trap();
  RampMotionBlur(blur);
}

void MotionBlurImage(const std::vector<uint8_t>& bytes) {
  MOTION_BLUR_FX blur(MOTION_BLUR_FX::GetClassDescriptor(), nullptr);
  SetComInstanceReleaseDisabled(true);
  VYN::FUZZ::DecodeStoredImage(blur, MOTION_BLUR_FX::CLASS_ID, bytes);
  // Forgets the image's words while nothing is released, and leaves the effect without a viewport,
  // which RampMotionBlur needs for its refused Start.
  blur.ReleaseReferences();
  SetComInstanceReleaseDisabled(false);
  RampMotionBlur(blur);
}

void FilterChunk(std::vector<uint8_t>& bytes) {
  VIEWPORT_FILTER_FX effect(VIEWPORT_FILTER_FX::GetClassDescriptor(), nullptr);
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  VIEWPORT_FILTER_FX::ReadChunkV1(&stream, static_cast<KCOM::COMMUNICATOR*>(&effect));
  COM_HANDLE* filter = effect.GetFilter().GetHandle();
  // The slot is empty or holds exactly the filter class; the ids are compared for equality, so a
  // derived class would not pass.
  if (filter != nullptr && filter->GetClassId() != VIEWPORT_FILTER_FX::FILTER_CLASS_ID) __builtin_trap();
  // Whatever filter the chunk named is dropped, so the run below has neither filter nor viewport.
  effect.SetFilter(COM_INSTANCE());
  effect.Start();  // no viewport: runs and touches nothing
  effect.Update();
  effect.Stop();
}

void FilterImage(const std::vector<uint8_t>& bytes) {
  VIEWPORT_FILTER_FX effect(VIEWPORT_FILTER_FX::GetClassDescriptor(), nullptr);
  SetComInstanceReleaseDisabled(true);
  VYN::FUZZ::DecodeStoredImage(effect, VIEWPORT_FILTER_FX::CLASS_ID, bytes);
  effect.ReleaseReferences();
  SetComInstanceReleaseDisabled(false);
  effect.Start();
  effect.Update();
  effect.Stop();
}

// A blur on a script viewport puts the viewport's settings back at its stop.
void BlurOnViewport(VIEWPORT_BLUR_FX& blur) {
  COM_INSTANCE viewportReference = SINT::SCRIPT_VIEWPORT::Create();
  SINT::SCRIPT_VIEWPORT* viewport = SINT::SCRIPT_VIEWPORT::From(viewportReference);
  if (viewport == nullptr) return;
  // These values differ from one another and are set before the blur starts, so that Stop can be
  // seen to bring back the viewport's own settings and not the blur's.
  viewport->SetBlurRegion(1.0f, 2.0f, 3.0f, 4.0f);
  viewport->SetBlurStep(5);
  blur.SetViewport(viewportReference);
  blur.Start();
  if (!blur.IsRunning()) __builtin_trap();
  blur.Update();
  blur.Stop();
  // The blur switch was never turned on here, so it must be off again, and no saved record for
  // this viewport may remain.
  if (viewport->GetBlurStep() != 5 || viewport->GetBlurBottom() != 4.0f ||
      viewport->GetSwitch(SINT::SCRIPT_VIEWPORT::SWITCH_BLUR) ||
      VIEWPORT_BLUR_FX::GetRecordCount(viewportReference) != 0)
    __builtin_trap();
  // The blur outlives the local viewport reference, so it lets go of the viewport before this
  // function returns.
  blur.SetViewport(COM_INSTANCE());
}

void BlurChunk(std::vector<uint8_t>& bytes) {
  VIEWPORT_BLUR_FX blur(VIEWPORT_BLUR_FX::GetClassDescriptor(), nullptr);
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  VIEWPORT_BLUR_FX::ReadChunkV1(&stream, static_cast<KCOM::COMMUNICATOR*>(&blur));
  // One pass and a right edge of 100 are the starting values that a body under 27 bytes must keep.
  if (bytes.size() < 27 && (blur.GetPassCount() != 1 || blur.GetRight() != 100.0f)) __builtin_trap();
  blur.Start();  // no viewport: refused
  if (blur.IsRunning()) __builtin_trap();
  BlurOnViewport(blur);
}

void BlurImage(const std::vector<uint8_t>& bytes) {
  VIEWPORT_BLUR_FX blur(VIEWPORT_BLUR_FX::GetClassDescriptor(), nullptr);
  SetComInstanceReleaseDisabled(true);
  VYN::FUZZ::DecodeStoredImage(blur, VIEWPORT_BLUR_FX::CLASS_ID, bytes);
  blur.SetViewport(COM_INSTANCE());
  SetComInstanceReleaseDisabled(false);
  BlurOnViewport(blur);
}

// One row per chunk or image; rows are only ever appended, so that a seed's
// first byte keeps naming its row.
struct EFFECT_ROW {
  const char* name;
  void (*run)(std::vector<uint8_t>& bytes);
};

// Rows hold plain function pointers. Functions that take a const vector or an extra argument do
// not match the pointer type, so a lambda without captures wraps them.
const EFFECT_ROW kEffectRows[] = {
    {"CAMQK_FX 1", &QuakeChunk},
    {"CAMERA_QUAKE_FX image", [](std::vector<uint8_t>& bytes) { QuakeImage(bytes); }},
    {"PADVIBFX 1", &PadVibrationChunk},
    {"PAD_VIBRATION_FX image", [](std::vector<uint8_t>& bytes) { PadVibrationImage(bytes); }},
    {"WATCH_FX 1", &WatchChunk},
    {"WATCH_FX image", [](std::vector<uint8_t>& bytes) { WatchImage(bytes); }},
    {"FACEX_FX 1", [](std::vector<uint8_t>& bytes) { FacialExpressionChunk(bytes, 1); }},
    {"FACEX_FX 2", [](std::vector<uint8_t>& bytes) { FacialExpressionChunk(bytes, 2); }},
    {"FACIAL_EXPRESSION_FX image", [](std::vector<uint8_t>& bytes) { FacialExpressionImage(bytes); }},
    {"CAMSM_FX 1", [](std::vector<uint8_t>& bytes) { SlowMotion(bytes, false); }},
    {"CAMERA_SLOW_MOTION_FX image", [](std::vector<uint8_t>& bytes) { SlowMotion(bytes, true); }},
    {"VP_FX 1 to 3 (the first byte picks the version)", &FadeChunk},
    {"VIEWPORT_FX image", [](std::vector<uint8_t>& bytes) { FadeImage(bytes); }},
    {"BLUR_FX 1", &MotionBlurChunk},
    {"MOTION_BLUR_FX image", [](std::vector<uint8_t>& bytes) { MotionBlurImage(bytes); }},
    {"VPFLFX 1", &FilterChunk},
    {"VIEWPORT_FILTER_FX image", [](std::vector<uint8_t>& bytes) { FilterImage(bytes); }},
    {"VPBLRFX 1", &BlurChunk},
    {"VIEWPORT_BLUR_FX image", [](std::vector<uint8_t>& bytes) { BlurImage(bytes); }},
    {"CQFX_CHK 1", &ActionChunk<SINT::CAMERA_QUAKE_FX_ACTION>},
    {"PADVIB 1", &ActionChunk<SINT::PAD_VIBRATION_FX_ACTION>},
    {"STIPTAC 1", &ActionChunk<SINT::STICK_INPUT_FX_ACTION>},
    {"STIBKAC 1", &ActionChunk<SINT::STICK_INPUT_BACKGRND_FX_ACTION>},
    {"CAMERA_QUAKE_FX_ACTION image", &ActionImage<SINT::CAMERA_QUAKE_FX_ACTION>},
    {"WATCH_AC 1", &ActionChunk<SINT::WATCH_FX_ACTION>},
    {"FACEX_AC 1", &ActionChunk<SINT::FACIAL_EXPRESSION_FXACTION>},
    {"VPFX_CHK 1", &ActionChunk<SINT::VIEWPORT_FADE_FX_ACTION>},
    {"MBFX_CHK 1", &ActionChunk<SINT::MOTION_BLUR_FX_ACTION>},
    {"VWPFLTFX 1", &ActionChunk<SINT::VIEWPORT_FILTER_FX_ACTION>},
    {"VWPBLRFX 1", &ActionChunk<SINT::VIEWPORT_BLUR_FX_ACTION>},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The script types are registered once per process, when the first input arrives, and before any
  // effect asks for its class descriptor.
  static const bool module = [] {
    SINT::MODULE_SCRIPT_TYPES::Get();
    return true;
  }();
  (void)module;
  VYN::FUZZ::SilenceWithClasses();
  // The row is picked by the first byte, so one byte is the least that can be used. The upper
  // limit is 16,384 bytes.
  if (size < 1 || size > (1u << 14)) return 0;
  // The copy has its own allocation without the row byte, so a read past the end leaves the buffer
  // and a memory checker can catch it.
  std::vector<uint8_t> bytes(data + 1, data + size);
  constexpr size_t kRows = sizeof(kEffectRows) / sizeof(kEffectRows[0]);
  // With the 30 rows above, byte 11 and byte 41 both pick the fade chunk. Only bytes below the row
  // count keep their row when one is appended: 30 wraps to row 0 now, but would pick a 31st row.
  kEffectRows[data[0] % kRows].run(bytes);
  return 0;
}
