/*
 * Counts nested loading phases; the outermost begin and end open and close the interface screen
 * and mute and give back the sound. Calls come from scripts, through the Ls functions registered
 * as methods, or from the loading service's hooks, which are six of the same functions; both end
 * at the one instance kept in s_loadingScreen. Refresh requests are throttled by a clock shared by
 * the whole module, and a frame is shown by running the engine's update and display from inside
 * the call. InstallLoadingScreen has to run before a hook has any effect.
 */
#include "GameLayer/Sources/LoadingScreen/ScriptLoadingScreen.h"

#include <new>

#include "3DEngine/Sources/M3D/Moteur3D.h"
#include "GameLayer/Sources/LoadingScreen/BasicLoadingScreenUi.h"
#include "GameLayer/Sources/LoadingScreen/LoadingScreenUiAbc.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/GlobalVariable.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/Sound/SoundService.h"

namespace VYN::SINT {

namespace {

// Set by the construct callback and cleared by the destruct callback, so it follows the object's
// life whichever way the object model makes or deletes it. It owns nothing.
SCRIPT_LOADING_SCREEN* s_loadingScreen = nullptr;
// These two clocks are not members: they outlive the instance, and a new one goes on from the old
// times until ResetRedrawClock is called.
int32_t s_lastRedrawMs = 0;
int32_t s_lastRefreshMs = 0;

// The sound's mute before the outermost phase began (the ini's NoSound, or
// a script's mute), given back when the last phase ends.
bool s_mutedBeforeLoading = false;

// Must run only when no phase is open. A second call during a phase would save the mute made here
// as the earlier state, and the sound would stay muted after the last end.
void MuteSoundForLoading() {
  SOUND_SERVICE* sound = SOUND_SERVICE::GetInstancePointer();
  if (sound == nullptr) return;
  s_mutedBeforeLoading = sound->IsMuted();
  sound->SetMute(true);
}

void RestoreSoundAfterLoading() {
  if (SOUND_SERVICE* sound = SOUND_SERVICE::GetInstancePointer()) sound->SetMute(s_mutedBeforeLoading);
  s_mutedBeforeLoading = false;
}

// Without a time source the reading is 0, so with the clock at its start Refresh sees no time
// passing and does not redraw.
int32_t NowMs() {
  KCORE::TIME* time = KCORE::TIME::Instance();
  return time != nullptr ? static_cast<int32_t>(time->GetTime()) : 0;
}

// Calls with a null self (the object database's hooks) reach the current
// instance.
SCRIPT_LOADING_SCREEN* LoadingScreenOf(void* self) {
  return self != nullptr ? static_cast<SCRIPT_LOADING_SCREEN*>(self) : s_loadingScreen;
}

// The object model supplies the memory and only the constructor runs here; the new object becomes
// the one that hook calls reach.
int32_t ConstructLoadingScreen(void* self, void*, void*) {
  s_loadingScreen = new (self) SCRIPT_LOADING_SCREEN();
  return 0;
}

int32_t DestructLoadingScreen(void* self, void*, void*) {
  auto* screen = static_cast<SCRIPT_LOADING_SCREEN*>(self);
  // Cleared before the destructor runs, so a hook called while the screens are being released
  // finds no instance. The comparison leaves the pointer alone when it already names another
  // object.
  if (s_loadingScreen == screen) s_loadingScreen = nullptr;
  screen->~SCRIPT_LOADING_SCREEN();
  return 0;
}

int32_t LsIsLoading(void* self, void* result, void*) {
  SCRIPT_LOADING_SCREEN* s = LoadingScreenOf(self);
  KSERV::StoreBoolResult(result, s != nullptr && s->IsLoading());
  return 0;
}
int32_t LsBegin(void* self, void*, void*) {
  if (SCRIPT_LOADING_SCREEN* s = LoadingScreenOf(self)) s->BeginLoading();
  return 0;
}
int32_t LsEnd(void* self, void*, void*) {
  if (SCRIPT_LOADING_SCREEN* s = LoadingScreenOf(self)) s->EndLoading();
  return 0;
}
int32_t LsRefresh(void* self, void*, void*) {
  if (SCRIPT_LOADING_SCREEN* s = LoadingScreenOf(self)) s->Refresh();
  return 0;
}
int32_t LsSetInterface(void* self, void*, void* arguments) {
  // A loading screen's interface: any other object is refused, warned, and
  // the screen keeps its interface.
  bool refused = false;
  const COM_INSTANCE face = KSERV::ARGUMENT_READER(arguments).ObjectOfClass(LOADING_SCREEN_UI_ABC::CLASS_ID, &refused);
  // The flag tells a refused object from an empty reference: an empty one is stored and leaves the
  // screen without an interface, a refused one changes nothing.
  if (SCRIPT_LOADING_SCREEN* s = LoadingScreenOf(self); s != nullptr && !refused) s->SetInterface(face);
  return 0;
}
int32_t LsSetEnabled(void* self, void*, void* arguments) {
  const bool on = KSERV::ARGUMENT_READER(arguments).Bool();
  if (SCRIPT_LOADING_SCREEN* s = LoadingScreenOf(self)) s->SetEnabled(on);
  return 0;
}
int32_t LsIsEnabled(void* self, void* result, void*) {
  SCRIPT_LOADING_SCREEN* s = LoadingScreenOf(self);
  KSERV::StoreBoolResult(result, s != nullptr && s->IsEnabled());
  return 0;
}
int32_t LsReset(void* self, void*, void*) {
  if (SCRIPT_LOADING_SCREEN* s = LoadingScreenOf(self)) s->Reset();
  return 0;
}
int32_t LsUpdateInterface(void* self, void*, void*) {
  if (SCRIPT_LOADING_SCREEN* s = LoadingScreenOf(self)) s->UpdateInterface();
  return 0;
}
int32_t LsGetDefaultInterface(void* self, void* result, void*) {
  SCRIPT_LOADING_SCREEN* s = LoadingScreenOf(self);
  KSERV::StoreReferenceResult(result, s != nullptr ? s->GetDefaultInterface() : COM_INSTANCE());
  return 0;
}
int32_t LsUseDefaultInterface(void* self, void*, void*) {
  if (SCRIPT_LOADING_SCREEN* s = LoadingScreenOf(self)) s->UseDefaultInterface();
  return 0;
}
int32_t LsNothing(void*, void*, void*) { return 0; }

void InitLoadingScreenClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructLoadingScreen, &DestructLoadingScreen);
  // The position in this table is the method number: the first entry gets 7 and each later one the
  // next, so LsGetDefaultInterface, the tenth, gets 16. An entry added or moved here must match
  // the METHOD enumeration, and the two LsNothing entries keep 18 and 19 taken.
  const METHOD_CALLBACK methods[] = {LsIsLoading,       LsBegin,           LsEnd,       LsRefresh, LsSetInterface,
                                     LsSetEnabled,      LsIsEnabled,       LsReset,     LsUpdateInterface,
                                     LsGetDefaultInterface, LsUseDefaultInterface, LsNothing, LsNothing};
  int32_t number = SCRIPT_LOADING_SCREEN::METHOD_IS_LOADING;
  for (METHOD_CALLBACK method : methods) {
    // Only the method that returns an interface names a result class: the basic screen's, or the
    // abstract interface's when the basic class cannot be found at this moment.
    KCOM::CLASS_DESCRIPTOR* resultClass = nullptr;
    if (number == SCRIPT_LOADING_SCREEN::METHOD_GET_DEFAULT_INTERFACE)
      resultClass = KCOM::FindCommunicatorDescriptor(LOADING_SCREEN_UI_ABC::BASIC_CLASS_ID);
    if (number == SCRIPT_LOADING_SCREEN::METHOD_GET_DEFAULT_INTERFACE && resultClass == nullptr)
      resultClass = LOADING_SCREEN_UI_ABC::GetDescriptor();
    KSERV::AddScriptMethod(descriptor, number++, method, resultClass);
  }
  RegisterGlobalVariable(SCRIPT_LOADING_SCREEN::CLASS_ID, VYN_STRING("SCRIPT_LOADING_SCREEN"), descriptor, nullptr);
}

}  // namespace

KCOM::SINGLETON_DESCRIPTOR* SCRIPT_LOADING_SCREEN::GetDescriptor() {
  // Built on the first call and not freed here, so static objects of other files can ask for it in
  // whatever order they are initialised.
  static auto* descriptor = new KCOM::SINGLETON_DESCRIPTOR(
      VYN_STRING("SCRIPT_LOADING_SCREEN"), CLASS_ID, nullptr, static_cast<int32_t>(sizeof(SCRIPT_LOADING_SCREEN)),
      &InitLoadingScreenClass, VYN_STRING(""), nullptr);
  return descriptor;
}

namespace {
// Made while the program's static objects are, so that the object model
// initialises it with the others and its id resolves.
KCOM::SINGLETON_DESCRIPTOR* const s_loadingScreenDescriptorMade = SCRIPT_LOADING_SCREEN::GetDescriptor();
}  // namespace

SCRIPT_LOADING_SCREEN* SCRIPT_LOADING_SCREEN::Instance() {
  KCOM::SINGLETON_DESCRIPTOR* descriptor = GetDescriptor();
  // The descriptor is initialised before it is asked for the instance, because its init function
  // is what registers the construct callback.
  descriptor->Init();
  return static_cast<SCRIPT_LOADING_SCREEN*>(descriptor->GetInstance());
}

SCRIPT_LOADING_SCREEN::~SCRIPT_LOADING_SCREEN() {
  // Both references go before the class state, so the shared elements are released after this
  // object has let go of the screens that show them.
  m_interface.Clear();
  m_defaultInterface.Clear();
  BASIC_LOADING_SCREEN_UI::ReleaseClassState();
}

SCRIPT_LOADING_SCREEN* SCRIPT_LOADING_SCREEN::GetInstancePointer() { return s_loadingScreen; }

void SCRIPT_LOADING_SCREEN::DeleteInstance() {
  // The descriptor's deletion ends in DestructLoadingScreen, which clears the pointer; with no
  // instance the descriptor is not even made.
  if (s_loadingScreen != nullptr) GetDescriptor()->DeleteInstance();
}

int32_t SCRIPT_LOADING_SCREEN::GetLastRedrawMs() { return s_lastRedrawMs; }
int32_t SCRIPT_LOADING_SCREEN::GetLastRefreshMs() { return s_lastRefreshMs; }
void SCRIPT_LOADING_SCREEN::ResetRedrawClock() {
  s_lastRedrawMs = 0;
  s_lastRefreshMs = 0;
}

void SCRIPT_LOADING_SCREEN::ShowFrame() {
  if (M3D::MOTEUR_3D* engine = M3D::MOTEUR_3D::GetInstancePointer()) {
    // The update comes first so that the displayed frame holds what the interface has just
    // changed.
    engine->Update();
    engine->Display();
  }
}

void SCRIPT_LOADING_SCREEN::BeginLoading() {
  if (!IsEnabled()) return;
  // Tested before the depth is raised, so only the step from 0 to 1 saves and sets the mute. A
  // nested begin, from 1 to 2, only counts.
  if (m_depth == 0) MuteSoundForLoading();
  const int32_t before = m_depth++;
  if (before != 0) return;
  if (LOADING_SCREEN_UI_ABC* face = LOADING_SCREEN_UI_ABC::From(m_interface)) {
    face->Open();
    // One frame is shown at once, so the screen is visible without waiting for the first refresh.
    ShowFrame();
  }
}

void SCRIPT_LOADING_SCREEN::EndLoading() {
  // Disabling during a phase leaves the depth and the mute as they are; the phase ends once the
  // screen is enabled again and ended, or through Reset, which does not look at the flag.
  if (!IsEnabled()) return;
  if (m_depth <= 0) {
    LogWarning("SCRIPT_LOADING_SCREEN::EndLoading : no loading phase is open");
    return;
  }
  const int32_t before = m_depth--;
  // From 2 to 1 nothing is closed; from 1 to 0 the interface closes first and the sound comes back
  // after it.
  if (before == 1) {
    if (LOADING_SCREEN_UI_ABC* face = LOADING_SCREEN_UI_ABC::From(m_interface)) face->Close();
  }
  if (m_depth == 0) RestoreSoundAfterLoading();
}

void SCRIPT_LOADING_SCREEN::Refresh() {
  if (!IsEnabled() || m_depth == 0) return;
  const int32_t now = NowMs();
  // Stored even when the redraw is skipped below, so the last refresh can be later than the last
  // redraw.
  s_lastRefreshMs = now;
  // With the last redraw at 1000, a request at 1030 is dropped (30 is below 50) and one at 1050
  // redraws.
  if (now - s_lastRedrawMs < REDRAW_PERIOD_MS) return;
  // Stamped before drawing, so the time spent on the frame counts toward the period.
  s_lastRedrawMs = now;
  if (LOADING_SCREEN_UI_ABC* face = LOADING_SCREEN_UI_ABC::From(m_interface)) {
    face->Update();
    ShowFrame();
  }
}

// Updates the interface without showing a frame and without touching the redraw clock; the change
// appears with the next frame shown.
void SCRIPT_LOADING_SCREEN::UpdateInterface() {
  if (m_depth <= 0 || !IsEnabled()) return;
  if (LOADING_SCREEN_UI_ABC* face = LOADING_SCREEN_UI_ABC::From(m_interface)) face->Update();
}

// Ends all open phases at once, whatever the depth and even while disabled. The interface is
// closed a single time, as it was opened only by the outermost begin.
void SCRIPT_LOADING_SCREEN::Reset() {
  m_depth = 0;
  if (LOADING_SCREEN_UI_ABC* face = LOADING_SCREEN_UI_ABC::From(m_interface)) face->Close();
  RestoreSoundAfterLoading();
}

const COM_INSTANCE& SCRIPT_LOADING_SCREEN::GetDefaultInterface() {
  // Kept once made, so later calls return the same screen. After a failed lookup the member stays
  // empty and the next call tries again.
  if (!m_defaultInterface.IsNull()) return m_defaultInterface;
  KCOM::COMMUNICATOR_DESCRIPTOR* basic = KCOM::FindCommunicatorDescriptor(LOADING_SCREEN_UI_ABC::BASIC_CLASS_ID);
  if (basic == nullptr) {
    LogWarning("SCRIPT_LOADING_SCREEN : the basic loading screen (class %d) is not registered",
               LOADING_SCREEN_UI_ABC::BASIC_CLASS_ID);
    return m_defaultInterface;
  }
  m_defaultInterface.CreateNewFromDescriptor(basic, VYN_STRING(""));
  return m_defaultInterface;
}

void InstallLoadingScreen() {
  // An existing instance means the hooks are already set, so a repeated call changes nothing.
  // After a deletion, a call makes a new instance and sets the same hooks again.
  if (SCRIPT_LOADING_SCREEN::GetInstancePointer() != nullptr) return;
  SCRIPT_LOADING_SCREEN::Instance();
  LOADING_SCREEN_SERVICE::SetHooks(&LsBegin, &LsEnd, &LsRefresh, &LsUpdateInterface, &LsIsEnabled, &LsIsLoading);
}

void DeleteLoadingScreen() { SCRIPT_LOADING_SCREEN::DeleteInstance(); }

}  // namespace VYN::SINT
