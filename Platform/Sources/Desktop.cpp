/*
 * Keeps a cursor position, a nesting count for the wait cursor and a language identifier per
 * thread, and touches SDL only while its video part is running. The stored position is never
 * exchanged with SDL's own mouse position. The language comes from the environment on a thread's
 * first question and from the stored value afterwards.
 */
#include "Platform/Sources/Desktop.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include <SDL.h>

namespace VYN::PLATFORM {

namespace {

std::atomic<int32_t> g_cursorX{0};
std::atomic<int32_t> g_cursorY{0};

constexpr uint32_t kEnglishUs = 0x0409;

struct LOCALE_NAME {
  const char* prefix;  // language, optionally with territory
  uint32_t id;
};
// Longest prefixes first within a language.
constexpr LOCALE_NAME kLocaleNames[] = {
    {"en_GB", 0x0809}, {"en", 0x0409},
    {"ja", 0x0411},
    {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"de_LU", 0x1007}, {"de_LI", 0x1407}, {"de", 0x0407},
    {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"fr_LU", 0x140C}, {"fr_MC", 0x180C},
    {"fr", 0x040C},
    {"es_MX", 0x080A}, {"es_GT", 0x100A}, {"es_CR", 0x140A}, {"es_PA", 0x180A}, {"es_DO", 0x1C0A},
    {"es_VE", 0x200A}, {"es_CO", 0x240A}, {"es_PE", 0x280A}, {"es_AR", 0x2C0A}, {"es_EC", 0x300A},
    {"es_CL", 0x340A}, {"es_UY", 0x380A}, {"es_PY", 0x3C0A}, {"es_BO", 0x400A}, {"es_SV", 0x440A},
    {"es_HN", 0x480A}, {"es_NI", 0x4C0A}, {"es_PR", 0x500A}, {"es", 0x0C0A},
    {"it_CH", 0x0810}, {"it", 0x0410},
    {"pt_PT", 0x0816}, {"pt", 0x0416},
};

// The first variable that is not empty decides, even when its name is unknown: LC_ALL=C answers
// 0x0409 although LANG may be fr_FR.
uint32_t EnvironmentLocale() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return LocaleIdFromName(value);
  }
  return kEnglishUs;
}

// 0 until the thread first asks.
thread_local uint32_t t_locale = 0;

int32_t g_waitCursorDepth = 0;
SDL_Cursor* g_waitCursor = nullptr;

}  // namespace

void BeginWaitCursor() {
  // The depth is raised before the display is checked, so that the matching End still balances
  // when there is no display.
  if (g_waitCursorDepth++ != 0 || SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  if (g_waitCursor == nullptr) g_waitCursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAIT);
  if (g_waitCursor != nullptr) SDL_SetCursor(g_waitCursor);
}

void EndWaitCursor() {
  // An End without a Begin stops at the first test and leaves the depth at 0, never negative.
  if (g_waitCursorDepth == 0 || --g_waitCursorDepth != 0 || SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  SDL_SetCursor(SDL_GetDefaultCursor());
}

bool IsWaitCursorShown() { return g_waitCursorDepth > 0; }

void SystemBeep() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || !::isatty(2)) return;
  const char bell = '\a';
  if (::write(2, &bell, 1) < 0) return;
}

bool IsAltDown() { return SDL_WasInit(SDL_INIT_VIDEO) != 0 && (SDL_GetModState() & KMOD_ALT) != 0; }

void GetCursorPosition(int32_t* x, int32_t* y) {
  if (x != nullptr) *x = g_cursorX.load(std::memory_order_relaxed);
  if (y != nullptr) *y = g_cursorY.load(std::memory_order_relaxed);
}

void SetCursorPosition(int32_t x, int32_t y) {
  g_cursorX.store(x, std::memory_order_relaxed);
  g_cursorY.store(y, std::memory_order_relaxed);
}

bool DrawWindowText(void* window, int32_t x, int32_t y, const char* text) { return false; }

uint32_t LocaleIdFromName(const char* name) {
  if (name == nullptr) return kEnglishUs;
  // "de_AT.UTF-8" matches "de_AT" and gives 0x0C07. "de_XX" matches no territory and falls to
  // "de", giving 0x0407. "den" is refused because "n" follows the prefix.
  for (const LOCALE_NAME& entry : kLocaleNames) {
    size_t length = std::strlen(entry.prefix);
    if (std::strncmp(name, entry.prefix, length) != 0) continue;
    // The prefix must end the language or territory part.
    char next = name[length];
    if (next == '\0' || next == '_' || next == '.' || next == '@' || next == '-') return entry.id;
  }
  return kEnglishUs;
}

uint32_t GetThreadLocale() {
  if (t_locale == 0) t_locale = EnvironmentLocale();
  return t_locale;
}

// Setting 0 makes the next GetThreadLocale read the environment again.
void SetThreadLocale(uint32_t localeId) { t_locale = localeId; }

}  // namespace VYN::PLATFORM
