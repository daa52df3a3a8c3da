// The script methods of DISPLAY_MANAGER (numbers 7 to 110): statistics pages,
// display settings, window, captures, cursor and video.
#include <algorithm>
#include <new>
#include <string>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/ViewportList.h"
#include "3DEngine/Sources/Interface2D3D/IhmElement.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/GlobalVariable.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/File/FilesManagerAbc.h"
#include "KernelCore/Sources/File/PathMapping.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/GenericDisplay/DisplayContext.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "Platform/Sources/Render/GraphicsDevice.h"

namespace VYN {

namespace {

using KSERV::ARGUMENT_READER;
using KSERV::StoreBoolResult;
using KSERV::StoreReferenceResult;
using KSERV::StoreResult;

// A script may call a method without an instance; the one display manager then stands in for it.
// The answer can still be null, which DM_BODY tests.
DISPLAY_MANAGER* ScriptDisplayManager(void* self) {
  return self != nullptr ? static_cast<DISPLAY_MANAGER*>(self) : DISPLAY_MANAGER::GetInstancePointer();
}

// Reaches the video player through the render manager, not the display manager. Null when no
// render manager exists, so every caller tests the pointer before using it.
KCORE::VIDEO_MANAGER_ABC* ScriptVideoPlayer() {
  RENDER_MANAGER* manager = RENDER_MANAGER::Instance();
  return manager != nullptr ? manager->GetVideoManager() : nullptr;
}


// A method that stores into an out argument (a 4-byte address).
template <typename T>
void StoreOut(ARGUMENT_READER& reader, T value) {
  // The address is taken from the reader before the null test, so skipping one value still lets
  // the next StoreOut read its own argument.
  if (auto* out = reader.Pointer<T>()) *out = value;
}

// All methods share this signature so that they fit the callback table. The returned int is 0 in
// every one of them; answers travel through result or through out addresses among the arguments.
#define DM_METHOD(name) int32_t name(void* self, void* result, void* arguments)
// Opens each method that needs the manager: it declares reader, dm and ctx in the method's own
// scope. Without a manager the method returns here, with neither the result nor an out argument
// written. Only dm is tested; ctx may still be null, so each method that uses it tests it. The
// void casts quiet warnings in methods that leave a name unused.
#define DM_BODY                              \
  ARGUMENT_READER reader(arguments);         \
  (void)reader;                              \
  (void)result;                              \
  DISPLAY_MANAGER* dm = ScriptDisplayManager(self);       \
  if (dm == nullptr) return 0;               \
  RENDER_CONTEXT* ctx = DISPLAY_MANAGER::GetContext(); \
  (void)ctx;

DM_METHOD(SetFullScreenRequest) { DM_BODY dm->SetFullScreenRequest(reader.Bool()); return 0; }
DM_METHOD(GetFullScreen) { DM_BODY StoreBoolResult(result, dm->IsFullScreen()); return 0; }
// The two reads are separate statements because each one moves the reader on, and C++ does not fix
// the order in which the arguments of a call are evaluated. The position goes straight to the
// window, without waiting for a commit.
DM_METHOD(SetWindowPosition) {
  DM_BODY const int32_t x = reader.Int();
  const int32_t y = reader.Int();
  if (KSERV::DISPLAY_CONTEXT* window = KSERV::GetDisplayContext()) window->SetWindowPosition(x, y);
  return 0;
}
// Answers the left and top of the client area, in that order, or 0 and 0 while there is no render
// context.
DM_METHOD(GetWindowPosition) {
  DM_BODY StoreOut<int32_t>(reader, ctx != nullptr ? ctx->GetClientLeft() : 0);
  StoreOut<int32_t>(reader, ctx != nullptr ? ctx->GetClientTop() : 0);
  return 0;
}
// Only records the request. The window itself is resized later by ApplyChanges, so GetScreenSize
// need not show the new size right after this call.
DM_METHOD(SetWindowSize) {
  DM_BODY const int32_t w = reader.Int();
  const int32_t h = reader.Int();
  dm->RequestWindowSize(w, h);
  return 0;
}
// Both values start at 0, so the script gets a defined answer even if GetScreenSize leaves one
// unset.
DM_METHOD(GetScreenSize) {
  DM_BODY int32_t w = 0, h = 0;
  DISPLAY_MANAGER::GetScreenSize(&w, &h);
  StoreOut<int32_t>(reader, w);
  StoreOut<int32_t>(reader, h);
  return 0;
}

// The page is a template argument because a callback has no room for extra data; the table names
// one instance for each page. Showing a page can hide others, by the rules of
// DISPLAY_STATISTICS::Show.
template <DISPLAY_STATISTICS::PAGE PAGE>
DM_METHOD(ShowPage) { DM_BODY dm->GetStatistics().Show(PAGE, reader.Bool()); return 0; }
template <DISPLAY_STATISTICS::PAGE PAGE>
DM_METHOD(IsPageShown) { DM_BODY StoreBoolResult(result, dm->GetStatistics().IsShown(PAGE)); return 0; }

// Writes two neighbouring slots of the script floats. In the table the pair at 0 covers slots 0
// and 1 and the pair at 3 covers 3 and 4, while the single methods take 2 and 5: six slots, none
// shared between two setters.
template <int FIRST>
DM_METHOD(SetFloatPair) {
  DM_BODY const float a = reader.Float();
  const float b = reader.Float();
  dm->SetScriptFloat(FIRST, a);
  dm->SetScriptFloat(FIRST + 1, b);
  return 0;
}
// Counterpart of SetFloatPair: the same two slots, written to two out addresses in the same order,
// whereas GetFloat answers its single slot through result.
template <int FIRST>
DM_METHOD(GetFloatPair) {
  DM_BODY StoreOut<float>(reader, dm->GetScriptFloat(FIRST));
  StoreOut<float>(reader, dm->GetScriptFloat(FIRST + 1));
  return 0;
}
template <int INDEX>
DM_METHOD(SetFloat) { DM_BODY dm->SetScriptFloat(INDEX, reader.Float()); return 0; }
template <int INDEX>
DM_METHOD(GetFloat) { DM_BODY StoreResult<float>(result, dm->GetScriptFloat(INDEX)); return 0; }

// Only a viewport list is drawn: any other object is refused, warned, and
// the display keeps its list.
DM_METHOD(SetViewportList) {
  DM_BODY bool refused = false;
  // The flag, not the returned instance, tells whether the object was refused, so SetViewportList
  // is reached only when the class check passed.
  COM_INSTANCE list = reader.ObjectOfClass(M3D::VIEWPORT_LIST::CLASS_ID, &refused);
  if (!refused) dm->SetViewportList(list);
  return 0;
}
// Answers a counted reference, which is why number 36 also has its case in
// DisplayManagerResultClass. The same holds for GetVideoMaterial (97) and GetVideoQuad (98).
DM_METHOD(GetViewportList) {
  DM_BODY StoreReferenceResult(result, dm->GetViewportList());
  return 0;
}
DM_METHOD(SetWireframe) { DM_BODY dm->SetWireframe(reader.Bool()); return 0; }
DM_METHOD(GetWireframe) { DM_BODY StoreBoolResult(result, dm->GetWireframe()); return 0; }
// Goes through SetDynamicShadows, which stores the wish and raises the pending flag; the shadow
// mode of the context changes only after a Commit. GetShadows therefore answers the setting, which
// may be ahead of what is drawn.
DM_METHOD(SetShadows) { DM_BODY dm->SetDynamicShadows(reader.Bool()); return 0; }
DM_METHOD(GetShadows) { DM_BODY StoreBoolResult(result, dm->GetDynamicShadows()); return 0; }
// Takes the call and leaves result untouched. The Answer methods below store a fixed value
// instead. None of them needs a display manager, so they work before one exists.
DM_METHOD(Ignore) { return 0; }
DM_METHOD(AnswerFalse) { StoreBoolResult(result, false); return 0; }
DM_METHOD(AnswerZero) { StoreResult<int32_t>(result, 0); return 0; }
DM_METHOD(AnswerTwo) { StoreResult<int32_t>(result, 2); return 0; }
// Read from the render manager class itself, so no manager instance is needed.
DM_METHOD(GetWindowParameter) { StoreResult<int32_t>(result, RENDER_MANAGER::GetOpenSetting()); return 0; }
DM_METHOD(CaptureFrontBuffer) {
  DM_BODY const VYN_STRING name = reader.Text();
  // The capture's file name comes from a script: it stays in the working
  // folder (by its name and through links) and within a path's length.
  std::string path;
  // The size is tested first: a name above 255 is refused without being resolved at all. On
  // success the resolver has filled path.
  if (name.GetSize() > 255 || !KCORE::ResolveConfinedPath("", name.GetBuffer(), path)) {
    // The precision keeps at most 64 characters of the refused name in the log.
    LogWarning("DISPLAY_MANAGER : capture name \"%.64s\" refused", name.GetBuffer());
    return 0;
  }
  // The resolved path is handed on, not the text the script gave.
  if (ctx != nullptr) ctx->CaptureFrontBuffer(path.c_str());
  return 0;
}
DM_METHOD(SaveScreenshot) { DM_BODY if (ctx != nullptr) ctx->SaveScreenshot(); return 0; }
DM_METHOD(GetModeCount) { DM_BODY StoreResult<int32_t>(result, dm->GetModeCount()); return 0; }
DM_METHOD(GetModeInfo) {
  DM_BODY const int32_t index = reader.Int();
  // Refused on an empty mode list: there is no mode to answer.
  if (dm->GetModeCount() == 0) {
    // The out arguments keep whatever the script had in them.
    LogWarning("DISPLAY_MANAGER : method 57 called without any display mode");
    return 0;
  }
  // Out-of-range indices answer the nearest mode: with five modes, -3 gives mode 0 and 9 gives
  // mode 4. The empty list had to be turned away above, since the upper bound would be -1, below
  // the lower one, and std::clamp is undefined for that.
  const DISPLAY_MODE& mode = dm->GetMode(std::clamp(index, 0, dm->GetModeCount() - 1));
  StoreOut<int32_t>(reader, mode.width);
  StoreOut<int32_t>(reader, mode.height);
  // Folds the format into three answers: 1 and 2 give 1, 3 to 5 give 0, and anything else gives
  // -1. Format 4, for example, answers 0 and format 7 answers -1.
  StoreOut<int32_t>(reader, mode.format == 1 || mode.format == 2 ? 1 : (mode.format >= 3 && mode.format <= 5 ? 0 : -1));
  return 0;
}
// SelectResolution also ignores an empty list; the test here adds the warning. The index needs no
// check, as SelectResolution clamps it. The new mode waits for Commit.
DM_METHOD(SelectMode) {
  DM_BODY if (dm->GetModeCount() == 0) {
    LogWarning("DISPLAY_MANAGER : method 58 called without any display mode");
    return 0;
  }
  dm->SelectResolution(reader.Int());
  return 0;
}
// Answers false when the device lacks the filter; the former filter then stays. An accepted one
// waits for Commit.
DM_METHOD(SetTextureFilter) { DM_BODY StoreBoolResult(result, dm->SetTextureFilter(reader.Int())); return 0; }
DM_METHOD(GetAntialiasing) {
  DM_BODY StoreResult<int32_t>(result, ctx != nullptr ? ctx->GetAntialiasingLevel() : 0);
  return 0;
}
// A changed level raises both the pending and the device-reset flag, so the Commit that follows
// makes ApplyChanges re-open the device.
DM_METHOD(SetAntialiasing) { DM_BODY dm->SetAntialiasingMode(reader.Int()); return 0; }
// Hands the changes gathered by the setters to the next ApplyChanges. Does nothing when no change
// is pending.
DM_METHOD(Commit) { DM_BODY dm->CommitChanges(); return 0; }
DM_METHOD(GetSelectedMode) { DM_BODY StoreResult<int32_t>(result, dm->GetSelectedMode()); return 0; }
DM_METHOD(GetTextureFilter) { DM_BODY StoreResult<int32_t>(result, dm->GetTextureFilter()); return 0; }
DM_METHOD(SetFrontBuffer) { DM_BODY dm->SetFrontBufferEffects(reader.Bool()); return 0; }
DM_METHOD(GetFrontBuffer) { DM_BODY StoreBoolResult(result, dm->GetFrontBufferEffects()); return 0; }
DM_METHOD(GetEnvironmentMap) { DM_BODY StoreResult<int32_t>(result, dm->GetEnvironmentMap()); return 0; }
// Unlike most settings here this one acts on the context at once and needs no Commit. False means
// the device cannot do the mode and nothing changed.
DM_METHOD(SetEnvironmentMap) { DM_BODY StoreBoolResult(result, dm->SetEnvironmentMapMode(reader.Int())); return 0; }
DM_METHOD(SetDetailMap) { DM_BODY dm->SetDetailMap(reader.Bool()); return 0; }
DM_METHOD(GetDetailMap) { DM_BODY StoreBoolResult(result, dm->GetDetailMap()); return 0; }
DM_METHOD(SetBumpMap) { DM_BODY StoreBoolResult(result, dm->SetBumpEnvironmentMap(reader.Bool())); return 0; }
DM_METHOD(GetBumpMap) { DM_BODY StoreBoolResult(result, dm->GetBumpEnvironmentMap()); return 0; }
DM_METHOD(GetTextureQuality) { DM_BODY StoreResult<int32_t>(result, dm->GetTextureQuality()); return 0; }
DM_METHOD(SetTextureQuality) { DM_BODY dm->SetTextureQuality(reader.Int()); return 0; }
DM_METHOD(GetLightingQuality) { DM_BODY StoreResult<int32_t>(result, dm->GetLightingQuality()); return 0; }
DM_METHOD(SetLightingQuality) { DM_BODY dm->SetLightingQuality(reader.Int()); return 0; }
DM_METHOD(SetWideScreen) {
  DM_BODY const bool wide = reader.Bool();
  // The two aspects are 16 / 9 and 4 / 3 as floats.
  if (ctx != nullptr) ctx->SetDisplayAspect(wide ? 1.7777778f : 1.3333334f);
  return 0;
}
DM_METHOD(IsWideScreen) {
  // An exact comparison, which holds because SetWideScreen stores this very literal. An aspect set
  // elsewhere as, say, 1.78 answers false. Change both literals together.
  DM_BODY StoreBoolResult(result, ctx != nullptr && ctx->GetDisplayAspect() == 1.7777778f);
  return 0;
}
DM_METHOD(SetCursorTexture) {
  DM_BODY const COM_INSTANCE texture = reader.Object();
  const int32_t x = reader.Int();
  const int32_t y = reader.Int();
  dm->SetCursorTexture(texture, x, y);
  return 0;
}
DM_METHOD(SetVerticalSync) {
  DM_BODY const bool on = reader.Bool();
  if (ctx != nullptr) ctx->SetVerticalSync(on);
  // Lets the next Commit go through: CommitChanges returns at once while nothing is pending, and
  // the context's setter is called here directly instead of through a manager setter that raises
  // the flag.
  DISPLAY_MANAGER::RaisePending();
  return 0;
}
DM_METHOD(GetVerticalSync) { DM_BODY StoreBoolResult(result, ctx != nullptr && ctx->GetVerticalSync()); return 0; }
DM_METHOD(SetGamma) {
  DM_BODY const float gamma = reader.Float();
  if (ctx != nullptr) {
    float values[6];
    // Gamma is slot 0 of six values that the context takes only as a whole, so the other five are
    // copied first and handed back unchanged.
    std::copy(ctx->GetColorParameters(), ctx->GetColorParameters() + 6, values);
    values[0] = gamma;
    ctx->SetColorParameters(values);
  }
  return 0;
}
// Without a context the answer is 1.0, the same value the display settings page prints in that
// case.
DM_METHOD(GetGamma) { DM_BODY StoreResult<float>(result, ctx != nullptr ? ctx->GetColorParameters()[0] : 1.0f); return 0; }
// The loop flag comes before the name in the script's argument list, so it must be read first.
DM_METHOD(PlayVideo) {
  DM_BODY const bool loop = reader.Bool();
  const VYN_STRING name = reader.Text();
  StoreResult<int32_t>(result, dm->PlayVideo(loop, name.GetBuffer()));
  return 0;
}
// The player methods leave DM_BODY out: they need only the video manager, so they work without a
// display manager. Without a player they do nothing.
DM_METHOD(CloseVideo) { if (auto* p = ScriptVideoPlayer()) p->Close(); return 0; }
DM_METHOD(PauseVideo) { if (auto* p = ScriptVideoPlayer()) p->Pause(); return 0; }
DM_METHOD(ResumeVideo) { if (auto* p = ScriptVideoPlayer()) p->Resume(); return 0; }
DM_METHOD(IsVideoPlaying) {
  auto* p = ScriptVideoPlayer();
  // Playing means open and not paused, so a closed player answers false. IsVideoPaused relies on
  // IsPaused alone, and both answer false when there is no player.
  StoreBoolResult(result, p != nullptr && p->IsOpen() && !p->IsPaused());
  return 0;
}
DM_METHOD(IsVideoPaused) { auto* p = ScriptVideoPlayer(); StoreBoolResult(result, p != nullptr && p->IsPaused()); return 0; }
// Opens its own reader because it skips DM_BODY, as SetPlayerFlag does too.
DM_METHOD(SetVideosFolder) {
  ARGUMENT_READER reader(arguments);
  const bool on = reader.Bool();
  if (auto* p = ScriptVideoPlayer()) p->SetUseVideosFolder(on);
  return 0;
}
DM_METHOD(SetVideoQuadShown) { DM_BODY dm->SetVideoQuadShown(reader.Bool()); return 0; }
DM_METHOD(GetVideoMaterial) {
  DM_BODY StoreReferenceResult(result, dm->GetVideoMaterial());
  return 0;
}
DM_METHOD(GetVideoQuad) {
  DM_BODY StoreReferenceResult(result, dm->GetVideoQuad());
  return 0;
}
DM_METHOD(SetPlayerFlag) {
  ARGUMENT_READER reader(arguments);
  const bool on = reader.Bool();
  if (auto* p = ScriptVideoPlayer()) p->SetScriptFlags(on ? 1 : 0, 0);
  return 0;
}
DM_METHOD(SetVideoCrop) { DM_BODY dm->SetVideoCrop(reader.Bool()); return 0; }
DM_METHOD(SetFixedFrameLength) { DM_BODY dm->SetFixedFrameLength(reader.Bool()); return 0; }
DM_METHOD(SetColorParameters) {
  DM_BODY float values[6];
  // All six are read before the context is tested; slot 0 is the gamma that SetGamma changes
  // alone.
  for (float& value : values) value = reader.Float();
  if (ctx != nullptr) ctx->SetColorParameters(values);
  return 0;
}
DM_METHOD(GetColorParameters) {
  // Takes six out addresses in slot order. Without a context each receives 0.
  DM_BODY for (int i = 0; i < 6; ++i) StoreOut<float>(reader, ctx != nullptr ? ctx->GetColorParameters()[i] : 0.0f);
  return 0;
}
DM_METHOD(HasBlendOp) {
  // The capabilities can be missing in two ways, no context or a context that has none to give;
  // both end as null and answer false.
  DM_BODY const PLATFORM::GFX_CAPS* caps = ctx != nullptr ? ctx->GetDeviceCapabilities() : nullptr;
  StoreBoolResult(result, caps != nullptr && (caps->primitiveMiscCaps & PLATFORM::GFX_PMISCCAPS_BLENDOP) != 0);
  return 0;
}
DM_METHOD(IsWindowsNt) { StoreBoolResult(result, FILES_MANAGER_ABC::IsWindowsNT()); return 0; }
// Only asks the context; the current level stays as it is, so a script can test a mode before it
// calls SetAntialiasing.
DM_METHOD(IsAntialiasingSupported) {
  DM_BODY const int32_t mode = reader.Int();
  StoreBoolResult(result, ctx != nullptr && ctx->IsAntialiasingSupported(mode));
  return 0;
}

#undef DM_BODY
#undef DM_METHOD

using STATS = DISPLAY_STATISTICS;

// The table of methods 7 to 110; null is the shared placeholder.
const METHOD_CALLBACK DISPLAY_MANAGER_METHODS[] = {
    SetFullScreenRequest, GetFullScreen, SetWindowPosition, GetWindowPosition, SetWindowSize, GetScreenSize,  // 7-12
    ShowPage<STATS::FPS>, IsPageShown<STATS::FPS>, ShowPage<STATS::RENDERING>, IsPageShown<STATS::RENDERING>,
    ShowPage<STATS::MEMORY>, IsPageShown<STATS::MEMORY>, ShowPage<STATS::DATABANKS>,
    IsPageShown<STATS::DATABANKS>,                                                                  // 13-20
    nullptr, nullptr, nullptr, nullptr,                                                             // 21-24
    ShowPage<STATS::SOUNDS>, IsPageShown<STATS::SOUNDS>,                                            // 25-26
    SetFloatPair<0>, GetFloatPair<0>, SetFloat<2>, GetFloat<2>, SetFloatPair<3>, GetFloatPair<3>, SetFloat<5>,
    GetFloat<5>,                                                                                    // 27-34
    SetViewportList, GetViewportList, SetWireframe, GetWireframe, SetShadows, GetShadows,           // 35-40
    nullptr, nullptr, nullptr, nullptr,                                                             // 41-44
    Ignore, AnswerFalse, Ignore, AnswerTwo, GetWindowParameter, Ignore, AnswerZero, Ignore, AnswerZero,  // 45-53
    CaptureFrontBuffer, SaveScreenshot, GetModeCount, GetModeInfo, SelectMode, SetTextureFilter,  // 54-59
    GetAntialiasing, SetAntialiasing, Commit, nullptr, nullptr,                                   // 60-64
    GetSelectedMode, GetTextureFilter, SetFrontBuffer, GetFrontBuffer, GetEnvironmentMap, SetEnvironmentMap,  // 65-70
    SetDetailMap, GetDetailMap, SetBumpMap, GetBumpMap, GetTextureQuality, SetTextureQuality,     // 71-76
    GetLightingQuality, SetLightingQuality, SetWideScreen, IsWideScreen, SetCursorTexture,        // 77-81
    SetVerticalSync, GetVerticalSync, AnswerFalse, SetGamma, GetGamma, Ignore, AnswerFalse,       // 82-88
    PlayVideo, CloseVideo, PauseVideo, ResumeVideo, IsVideoPlaying, IsVideoPaused, SetVideosFolder,  // 89-95
    SetVideoQuadShown, GetVideoMaterial, GetVideoQuad, SetPlayerFlag, SetVideoCrop, AnswerFalse,  // 96-101
    SetFixedFrameLength, SetColorParameters, GetColorParameters, Ignore, AnswerFalse, HasBlendOp,  // 102-107
    IsWindowsNt, HasBlendOp, IsAntialiasingSupported,                                             // 108-110
};
// A method's number is its place in the table plus 7: entry 0 is method 7 and entry 29 is method
// 36, GetViewportList. An entry added or dropped would shift all the numbers after it, and this
// check for 104 entries stops the build then. It cannot see two entries swapped, so keep the
// order.
static_assert(sizeof(DISPLAY_MANAGER_METHODS) / sizeof(DISPLAY_MANAGER_METHODS[0]) == 110 - 7 + 1);

// The class of the counted references methods 36, 97 and 98 answer, which
// the caller releases.
KCOM::CLASS_DESCRIPTOR* DisplayManagerResultClass(int32_t number) {
  // These numbers repeat places in the table by hand: moving one of the three methods there means
  // moving its case here. Null tells the registration that the method answers no object.
  switch (number) {
    case 36: return M3D::VIEWPORT_LIST::GetClassDescriptor();
    case 97: return M3D::MATERIAL_ABC::GetDescriptor();
    case 98: return M3D::IHM_ELEMENT_ABC::GetClassDescriptor();
    default: return nullptr;
  }
}

// Builds the object in storage the caller supplies; nothing is allocated here.
int32_t ConstructDisplayManagerInstance(void* self, void*, void*) {
  new (self) DISPLAY_MANAGER();
  return 0;
}

// Runs the destructor only. The storage stays with whoever supplied it to the construct callback.
int32_t DestructDisplayManagerInstance(void* self, void*, void*) {
  static_cast<DISPLAY_MANAGER*>(self)->~DISPLAY_MANAGER();
  return 0;
}

}  // namespace

// The flag is kept even when no time object exists yet, but the hint is then not given and is not
// repeated later by this method. Switching off sends -1 in place of a duration.
void DISPLAY_MANAGER::SetFixedFrameLength(bool on) {
  m_fixedFrameLength = on;
  if (KCORE::TIME* time = KCORE::TIME::Instance()) time->SetFrameDurationHint(on ? 33.333332f : -1.0f);
}

void DISPLAY_MANAGER::InitDescriptor(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructDisplayManagerInstance, &DestructDisplayManagerInstance);
  // Must match the first number of the table.
  int32_t number = 7;
  for (METHOD_CALLBACK callback : DISPLAY_MANAGER_METHODS) {
    if (callback == nullptr)
      descriptor->AddMethod(number, KCOM::CLASS_DESCRIPTOR::GetPlaceholderMethod(), &KCOM::CLASS_DESCRIPTOR::Nop);
    else
      KSERV::AddScriptMethod(descriptor, number, callback, DisplayManagerResultClass(number));
    // Moves on for placeholders too; otherwise every method after a null entry would be registered
    // under a number too low.
    ++number;
  }
  // Comes last, so the descriptor is complete before scripts can reach it under its global name.
  RegisterGlobalVariable(CLASS_ID, VYN_STRING("DISPLAY_MANAGER"), descriptor, nullptr);
}

}  // namespace VYN
