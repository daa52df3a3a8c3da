#pragma once
// SINT::SCRIPT_LOADING_SCREEN (class id 4186, singleton, global variable
// "SCRIPT_LOADING_SCREEN"): brackets loading phases. While at least one phase
// is open the sound is muted and a loading-screen interface
// (LOADING_SCREEN_UI_ABC) is shown, and the screen is redrawn at most every
// 50 ms as the read tasks ask for refreshes. Phases nest: only the outermost
// begin and end show or hide the interface and mute or unmute the sound.
// While disabled, begin, end, refresh and the interface update do nothing.
//
// An end without an open phase is warned and ignored: the depth never goes
// below 0, so that the next begin shows and mutes again. The last end gives
// the sound back the mute it had before the first begin, so a game started
// muted (NoSound) stays muted.
//
// Its end (DeleteLoadingScreen, the script manager's) lets go of the
// elements the basic screens share; a later phase makes them again.
//
// InstallLoadingScreen creates the singleton and hands six of its script
// methods to the object database as its loading hooks (begin 8, end 9,
// refresh 10, interface update 15, enabled 13, is-loading 7); the hooks reach
// the current instance and do nothing when there is none.
//
// Script methods 7 to 19 (0 to 6 are the object model's). Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN {
namespace KCOM {
class SINGLETON_DESCRIPTOR;
}
namespace SINT {

class SCRIPT_LOADING_SCREEN {
 public:
  static constexpr int32_t CLASS_ID = 4186;
  static constexpr int32_t REDRAW_PERIOD_MS = 50;

  enum METHOD : int32_t {
    METHOD_IS_LOADING = 7,
    METHOD_BEGIN_LOADING,
    METHOD_END_LOADING,
    METHOD_REFRESH,
    METHOD_SET_INTERFACE,
    METHOD_SET_ENABLED,
    METHOD_IS_ENABLED,
    METHOD_RESET,
    METHOD_UPDATE_INTERFACE,
    METHOD_GET_DEFAULT_INTERFACE,
    METHOD_USE_DEFAULT_INTERFACE,
    METHOD_RESERVED_18,
    METHOD_RESERVED_19,
  };

  SCRIPT_LOADING_SCREEN() = default;
  // Lets go of its screens, and of the elements every basic screen shows
  // (BASIC_LOADING_SCREEN_UI::ReleaseClassState): made on first use, by a
  // phase or a script's method, they would stay for the rest of the program.
  ~SCRIPT_LOADING_SCREEN();
  SCRIPT_LOADING_SCREEN(const SCRIPT_LOADING_SCREEN&) = delete;
  SCRIPT_LOADING_SCREEN& operator=(const SCRIPT_LOADING_SCREEN&) = delete;

  static KCOM::SINGLETON_DESCRIPTOR* GetDescriptor();
  // The instance, created on first use.
  static SCRIPT_LOADING_SCREEN* Instance();
  // Null while none exists.
  static SCRIPT_LOADING_SCREEN* GetInstancePointer();
  static void DeleteInstance();

  bool IsLoading() const { return m_depth > 0; }
  int32_t GetDepth() const { return m_depth; }
  void BeginLoading();
  void EndLoading();
  void Refresh();
  void UpdateInterface();
  void Reset();

  const COM_INSTANCE& GetInterface() const { return m_interface; }
  void SetInterface(const COM_INSTANCE& face) { m_interface = face; }
  bool IsEnabled() const { return m_enabled != 0; }
  void SetEnabled(bool on) { m_enabled = on ? 1 : 0; }
  // The built-in screen (class 4189), created when missing; an empty
  // reference, warned, when that class is not registered.
  const COM_INSTANCE& GetDefaultInterface();
  void UseDefaultInterface() { m_interface = GetDefaultInterface(); }

  // The time source's milliseconds of the last redraw and of the last
  // refresh request (module-wide; 0 at start).
  static int32_t GetLastRedrawMs();
  static int32_t GetLastRefreshMs();
  static void ResetRedrawClock();

 private:
  void ShowFrame();

  int32_t m_depth = 0;
  COM_INSTANCE m_interface;
  COM_INSTANCE m_defaultInterface;
  uint8_t m_enabled = 1;
};

// Creates the singleton when it does not exist yet and installs its loading
// hooks in the object database.
void InstallLoadingScreen();
// Deletes the singleton (the hooks stay, inert without an instance).
void DeleteLoadingScreen();

}  // namespace SINT
}  // namespace VYN
