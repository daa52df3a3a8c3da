// The screen-effect settings of a script viewport (glow, motion blur, blur,
// wave), each stored in the engine viewport after its clamp.
#include <algorithm>
#include <cstdint>

#include "3DEngine/Sources/Display/Viewport.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"

namespace VYN::SINT {

namespace {

// The cast to unsigned makes the cut well defined for negative input. Values wrap instead of
// saturating: 300 becomes 44, 256 becomes 0 and -1 becomes 255.
uint8_t LowByte(int32_t value) { return static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFFu); }
float ClampUnit(float value) { return std::clamp(value, 0.0f, 1.0f); }
// The upper bound is FULL_PERCENT, so 150 is stored as 100 and -5 as 0.
float ClampEffectPercent(float value) { return std::clamp(value, 0.0f, SCRIPT_VIEWPORT::FULL_PERCENT); }

// The four region values of the motion blur (left, top, right, bottom).
void SetMotionBlurEdge(M3D::VIEWPORT* v, int index, float value) {
  // With no engine viewport the edge is dropped silently, like every other setting in these
  // methods.
  if (v == nullptr) return;
  float r[4];
  // The engine setter takes all four edges at once, so the current ones are copied into a local
  // array and only one slot is replaced. From 10, 20, 90, 80, a new right edge of 150 gives 10,
  // 20, 100, 80.
  std::copy(v->GetOverlayRect(), v->GetOverlayRect() + 4, r);
  // Only the new value is clamped; the other three go back as they were read. Edges are not
  // compared with each other, so a left edge beyond the right one is accepted.
  r[index] = ClampEffectPercent(value);
  v->SetOverlayRect(r[0], r[1], r[2], r[3]);
}
// A result of 0 can mean an edge at 0 or no engine viewport; callers cannot tell the two apart.
float MotionBlurEdge(const M3D::VIEWPORT* v, int index) { return v != nullptr ? v->GetOverlayRect()[index] : 0.0f; }

// Same read, replace and write back as the motion blur edge, with the same index order (left, top,
// right, bottom), but without a clamp: 150 stays 150 here.
void SetBlurEdge(M3D::VIEWPORT* v, int index, float value) {
  if (v == nullptr) return;
  float r[4];
  std::copy(v->GetBlurRect(), v->GetBlurRect() + 4, r);
  r[index] = value;
  v->SetBlurRect(r[0], r[1], r[2], r[3]);
}
float BlurEdge(const M3D::VIEWPORT* v, int index) { return v != nullptr ? v->GetBlurRect()[index] : 0.0f; }

}  // namespace

// ---------------------------------------------------------------- glow

void SCRIPT_VIEWPORT::SetGlowReduced(bool on) {
  // Kept as the engine viewport's glow persistence flag. No condition is tested at this level; the
  // flag is passed on as given.
  if (M3D::VIEWPORT* v = GetViewport()) v->SetGlowPersistence(on);
}
bool SCRIPT_VIEWPORT::IsGlowReduced() const {
  const M3D::VIEWPORT* v = GetViewport();
  // False also stands for a viewport that could not be resolved, so it does not prove that the
  // flag was cleared.
  return v != nullptr && v->GetGlowPersistence();
}
void SCRIPT_VIEWPORT::SetGlowStep(int32_t value) {
  if (M3D::VIEWPORT* v = GetViewport()) v->SetGlowPassOffset(LowByte(value));
}
int32_t SCRIPT_VIEWPORT::GetGlowStep() const {
  const M3D::VIEWPORT* v = GetViewport();
  return v != nullptr ? v->GetGlowPassOffset() : 0;
}
void SCRIPT_VIEWPORT::SetGlowBlendMode(int32_t value) {
  // The mode is handed on without a range check, unlike the byte and unit settings around it.
  if (M3D::VIEWPORT* v = GetViewport()) v->SetGlowBlendMode(value);
}
int32_t SCRIPT_VIEWPORT::GetGlowBlendMode() const {
  const M3D::VIEWPORT* v = GetViewport();
  return v != nullptr ? v->GetGlowBlendMode() : 0;
}
void SCRIPT_VIEWPORT::SetGlowIntensity(float value) {
  if (M3D::VIEWPORT* v = GetViewport()) v->SetGlowIntensity(ClampUnit(value));
}
float SCRIPT_VIEWPORT::GetGlowIntensity() const {
  const M3D::VIEWPORT* v = GetViewport();
  return v != nullptr ? v->GetGlowIntensity() : 0.0f;
}
void SCRIPT_VIEWPORT::SetGlowClearFactor(float value) {
  // This is the weight that goes with the persistence flag of SetGlowReduced. Setting it does not
  // turn that flag on.
  if (M3D::VIEWPORT* v = GetViewport()) v->SetGlowPersistenceWeight(ClampUnit(value));
}
float SCRIPT_VIEWPORT::GetGlowClearFactor() const {
  const M3D::VIEWPORT* v = GetViewport();
  return v != nullptr ? v->GetGlowPersistenceWeight() : 0.0f;
}
void SCRIPT_VIEWPORT::SetGlowHorizontalPasses(int32_t value) {
  // The engine stores both pass counts through one call, so the vertical count is read back and
  // passed along unchanged. With counts 3 and 5, a value of 260 gives 4 and 5, because only the
  // low byte is kept.
  if (M3D::VIEWPORT* v = GetViewport()) v->SetGlowPasses(LowByte(value), v->GetGlowPassesY());
}
int32_t SCRIPT_VIEWPORT::GetGlowHorizontalPasses() const {
  const M3D::VIEWPORT* v = GetViewport();
  return v != nullptr ? v->GetGlowPassesX() : 0;
}
void SCRIPT_VIEWPORT::SetGlowVerticalPasses(int32_t value) {
  // The horizontal count must stay the first argument; swapping the two would exchange the axes.
  if (M3D::VIEWPORT* v = GetViewport()) v->SetGlowPasses(v->GetGlowPassesX(), LowByte(value));
}
int32_t SCRIPT_VIEWPORT::GetGlowVerticalPasses() const {
  const M3D::VIEWPORT* v = GetViewport();
  return v != nullptr ? v->GetGlowPassesY() : 0;
}

// ---------------------------------------------------------------- motion blur

void SCRIPT_VIEWPORT::SetMotionBlurMode(int32_t value) {
  // Motion blur is held in the engine viewport's overlay settings (blend type, opacity, margins,
  // rectangle). These are separate from this class's own overlay texture and quad, which none of
  // the motion blur methods touch.
  if (M3D::VIEWPORT* v = GetViewport()) v->SetOverlayBlendType(value);
}
int32_t SCRIPT_VIEWPORT::GetMotionBlurMode() const {
  const M3D::VIEWPORT* v = GetViewport();
  return v != nullptr ? v->GetOverlayBlendType() : 0;
}
void SCRIPT_VIEWPORT::SetMotionBlurAmount(float value) {
  if (M3D::VIEWPORT* v = GetViewport()) v->SetOverlayOpacity(ClampUnit(value));
}
float SCRIPT_VIEWPORT::GetMotionBlurAmount() const {
  const M3D::VIEWPORT* v = GetViewport();
  return v != nullptr ? v->GetOverlayOpacity() : 0.0f;
}
void SCRIPT_VIEWPORT::SetMotionBlurInsetX(int32_t value) {
  // Insets are stored as a pair, x at index 0 and y at index 1, so the other one is read back
  // first. Neither is clamped, and negative values pass through.
  if (M3D::VIEWPORT* v = GetViewport()) v->SetOverlayMargins(value, v->GetOverlayMargins()[1]);
}
int32_t SCRIPT_VIEWPORT::GetMotionBlurInsetX() const {
  const M3D::VIEWPORT* v = GetViewport();
  return v != nullptr ? v->GetOverlayMargins()[0] : 0;
}
void SCRIPT_VIEWPORT::SetMotionBlurInsetY(int32_t value) {
  if (M3D::VIEWPORT* v = GetViewport()) v->SetOverlayMargins(v->GetOverlayMargins()[0], value);
}
int32_t SCRIPT_VIEWPORT::GetMotionBlurInsetY() const {
  const M3D::VIEWPORT* v = GetViewport();
  return v != nullptr ? v->GetOverlayMargins()[1] : 0;
}
void SCRIPT_VIEWPORT::SetMotionBlurRegion(float left, float top, float right, float bottom) {
  // Replaces the four edges in one engine call, where the single-edge setters below read the
  // rectangle back and write it again for each edge.
  if (M3D::VIEWPORT* v = GetViewport())
    v->SetOverlayRect(ClampEffectPercent(left), ClampEffectPercent(top), ClampEffectPercent(right),
                      ClampEffectPercent(bottom));
}
// The index passed here and in the getters must match the rectangle order: 0 left, 1 top, 2 right,
// 3 bottom.
void SCRIPT_VIEWPORT::SetMotionBlurLeft(float value) { SetMotionBlurEdge(GetViewport(), 0, value); }
void SCRIPT_VIEWPORT::SetMotionBlurTop(float value) { SetMotionBlurEdge(GetViewport(), 1, value); }
void SCRIPT_VIEWPORT::SetMotionBlurRight(float value) { SetMotionBlurEdge(GetViewport(), 2, value); }
void SCRIPT_VIEWPORT::SetMotionBlurBottom(float value) { SetMotionBlurEdge(GetViewport(), 3, value); }
float SCRIPT_VIEWPORT::GetMotionBlurLeft() const { return MotionBlurEdge(GetViewport(), 0); }
float SCRIPT_VIEWPORT::GetMotionBlurTop() const { return MotionBlurEdge(GetViewport(), 1); }
float SCRIPT_VIEWPORT::GetMotionBlurRight() const { return MotionBlurEdge(GetViewport(), 2); }
float SCRIPT_VIEWPORT::GetMotionBlurBottom() const { return MotionBlurEdge(GetViewport(), 3); }

// ---------------------------------------------------------------- blur

void SCRIPT_VIEWPORT::SetBlurStep(int32_t value) {
  if (M3D::VIEWPORT* v = GetViewport()) v->SetBlurStep(LowByte(value));
}
int32_t SCRIPT_VIEWPORT::GetBlurStep() const {
  const M3D::VIEWPORT* v = GetViewport();
  return v != nullptr ? v->GetBlurStep() : 0;
}
void SCRIPT_VIEWPORT::SetBlurSinglePass(int32_t value) {
  // The number is reduced to a flag after the low-byte cut, so 256 counts as off while 2 and -1
  // count as on.
  if (M3D::VIEWPORT* v = GetViewport()) v->SetBlurCombined(LowByte(value) != 0);
}
int32_t SCRIPT_VIEWPORT::GetBlurSinglePass() const {
  const M3D::VIEWPORT* v = GetViewport();
  // The && binds tighter than the conditional, so a null viewport gives 0. Any value stored as on
  // reads back as 1, not as the number that was set.
  return v != nullptr && v->GetBlurCombined() ? 1 : 0;
}
void SCRIPT_VIEWPORT::SetBlurAlpha(float value) {
  // Passed on as given, so 1.5 is kept, whereas the motion blur amount would be cut to 1.
  if (M3D::VIEWPORT* v = GetViewport()) v->SetBlurStrength(value);
}
float SCRIPT_VIEWPORT::GetBlurAlpha() const {
  const M3D::VIEWPORT* v = GetViewport();
  return v != nullptr ? v->GetBlurStrength() : 0.0f;
}
void SCRIPT_VIEWPORT::SetBlurHorizontalPasses(int32_t value) {
  // Works like the glow pass counts: one engine call sets both axes, so the vertical count is
  // carried over.
  if (M3D::VIEWPORT* v = GetViewport()) v->SetBlurPasses(LowByte(value), v->GetBlurPassesY());
}
int32_t SCRIPT_VIEWPORT::GetBlurHorizontalPasses() const {
  const M3D::VIEWPORT* v = GetViewport();
  return v != nullptr ? v->GetBlurPassesX() : 0;
}
void SCRIPT_VIEWPORT::SetBlurVerticalPasses(int32_t value) {
  if (M3D::VIEWPORT* v = GetViewport()) v->SetBlurPasses(v->GetBlurPassesX(), LowByte(value));
}
int32_t SCRIPT_VIEWPORT::GetBlurVerticalPasses() const {
  const M3D::VIEWPORT* v = GetViewport();
  return v != nullptr ? v->GetBlurPassesY() : 0;
}
void SCRIPT_VIEWPORT::SetBlurRegion(float left, float top, float right, float bottom) {
  // The edges go through unclamped, which keeps this consistent with the single-edge setters that
  // use SetBlurEdge.
  if (M3D::VIEWPORT* v = GetViewport()) v->SetBlurRect(left, top, right, bottom);
}
void SCRIPT_VIEWPORT::SetBlurLeft(float value) { SetBlurEdge(GetViewport(), 0, value); }
void SCRIPT_VIEWPORT::SetBlurTop(float value) { SetBlurEdge(GetViewport(), 1, value); }
void SCRIPT_VIEWPORT::SetBlurRight(float value) { SetBlurEdge(GetViewport(), 2, value); }
void SCRIPT_VIEWPORT::SetBlurBottom(float value) { SetBlurEdge(GetViewport(), 3, value); }
float SCRIPT_VIEWPORT::GetBlurLeft() const { return BlurEdge(GetViewport(), 0); }
float SCRIPT_VIEWPORT::GetBlurTop() const { return BlurEdge(GetViewport(), 1); }
float SCRIPT_VIEWPORT::GetBlurRight() const { return BlurEdge(GetViewport(), 2); }
float SCRIPT_VIEWPORT::GetBlurBottom() const { return BlurEdge(GetViewport(), 3); }

// ---------------------------------------------------------------- wave

namespace {
using WAVE = M3D::VIEWPORT::DISTORTION;
// One value of the wave record (nothing without an engine viewport).
template <typename T>
void SetWaveValue(M3D::VIEWPORT* v, T WAVE::*field, T value) {
  // Writes straight into the engine viewport's own record through the reference GetDistortion
  // returns, without a setter call. T is deduced from both the field and the value, so the two
  // types must match exactly or the call does not compile.
  if (v != nullptr) v->GetDistortion().*field = value;
}
template <typename T>
T WaveValue(const M3D::VIEWPORT* v, T WAVE::*field) {
  // Without an engine viewport the result is the zero of the field's type: 0, 0.0f or false. A
  // column or row count of 0 can therefore come from here, although the setters store at least 1.
  return v != nullptr ? v->GetDistortion().*field : T{};
}
// The grid divides the surface by its columns and rows.
int32_t GridCount(int32_t value) { return value < 1 ? 1 : value; }
}  // namespace

// The column count is kept in the record's cellWidth field and the row count in cellHeight. Inputs
// 0 and -4 are both stored as 1; there is no upper limit.
void SCRIPT_VIEWPORT::SetWaveColumns(int32_t value) { SetWaveValue(GetViewport(), &WAVE::cellWidth, GridCount(value)); }
int32_t SCRIPT_VIEWPORT::GetWaveColumns() const { return WaveValue(GetViewport(), &WAVE::cellWidth); }
void SCRIPT_VIEWPORT::SetWaveRows(int32_t value) { SetWaveValue(GetViewport(), &WAVE::cellHeight, GridCount(value)); }
int32_t SCRIPT_VIEWPORT::GetWaveRows() const { return WaveValue(GetViewport(), &WAVE::cellHeight); }
// The script's factor maps to the record's amplitude field, while the script's X and Y amplitudes
// map to waveLengthX and waveLengthY. Follow the field, not the method name, when tracing a value
// into the engine.
void SCRIPT_VIEWPORT::SetWaveFactor(float value) { SetWaveValue(GetViewport(), &WAVE::amplitude, value); }
float SCRIPT_VIEWPORT::GetWaveFactor() const { return WaveValue(GetViewport(), &WAVE::amplitude); }
void SCRIPT_VIEWPORT::SetWavePeriod(float value) { SetWaveValue(GetViewport(), &WAVE::period, value); }
float SCRIPT_VIEWPORT::GetWavePeriod() const { return WaveValue(GetViewport(), &WAVE::period); }
// Horizontal and vertical are independent flags; setting one leaves the other alone, so both or
// neither may be on.
void SCRIPT_VIEWPORT::SetWaveHorizontal(bool on) { SetWaveValue(GetViewport(), &WAVE::horizontal, on); }
bool SCRIPT_VIEWPORT::IsWaveHorizontal() const { return WaveValue(GetViewport(), &WAVE::horizontal); }
void SCRIPT_VIEWPORT::SetWaveVertical(bool on) { SetWaveValue(GetViewport(), &WAVE::vertical, on); }
bool SCRIPT_VIEWPORT::IsWaveVertical() const { return WaveValue(GetViewport(), &WAVE::vertical); }
// Stored in directionMode without a range check.
void SCRIPT_VIEWPORT::SetWavePhaseMode(int32_t value) { SetWaveValue(GetViewport(), &WAVE::directionMode, value); }
int32_t SCRIPT_VIEWPORT::GetWavePhaseMode() const { return WaveValue(GetViewport(), &WAVE::directionMode); }
void SCRIPT_VIEWPORT::SetWaveAmplitudeX(int32_t value) { SetWaveValue(GetViewport(), &WAVE::waveLengthX, value); }
int32_t SCRIPT_VIEWPORT::GetWaveAmplitudeX() const { return WaveValue(GetViewport(), &WAVE::waveLengthX); }
void SCRIPT_VIEWPORT::SetWaveAmplitudeY(int32_t value) { SetWaveValue(GetViewport(), &WAVE::waveLengthY, value); }
int32_t SCRIPT_VIEWPORT::GetWaveAmplitudeY() const { return WaveValue(GetViewport(), &WAVE::waveLengthY); }
void SCRIPT_VIEWPORT::SetWaveJitter(bool on) { SetWaveValue(GetViewport(), &WAVE::jitter, on); }
bool SCRIPT_VIEWPORT::IsWaveJitter() const { return WaveValue(GetViewport(), &WAVE::jitter); }
// Only the range changes; the jitter flag is set separately by SetWaveJitter, and the two may be
// set in either order.
void SCRIPT_VIEWPORT::SetWaveJitterRange(float value) { SetWaveValue(GetViewport(), &WAVE::jitterAmplitude, value); }
float SCRIPT_VIEWPORT::GetWaveJitterRange() const { return WaveValue(GetViewport(), &WAVE::jitterAmplitude); }

}  // namespace VYN::SINT
