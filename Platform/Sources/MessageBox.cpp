/*
 * Answers message boxes either on an SDL display or headless through the debugger output.
 * ShowMessageBox picks the route: an installed handler wins, then the environment setting and the
 * display decide. Both routes reduce the flags to a button set and share QuittingChoice as the
 * answer when nobody picks a button. DisplayMessageBox ends in HeadlessMessageBox when SDL reports
 * an error, so a caller gets an answer either way.
 */
#include "Platform/Sources/MessageBox.h"

#include <SDL.h>
#include <strings.h>

#include <cstdlib>
#include <iterator>

#include "Platform/Sources/App/Messages.h"
#include "Platform/Sources/Debugger.h"

namespace VYN::PLATFORM {

namespace {

// Null means no override: ShowMessageBox then chooses the route anew on each call.
MESSAGE_BOX_HANDLER g_boxHandler = nullptr;

struct ANSWER_NAME {
  const char* name;
  int32_t result;
};
// Read in both directions: HeadlessAnswer goes from name to result, ResultName from result to
// name.
constexpr ANSWER_NAME kAnswerNames[] = {
    {"abort", IDABORT}, {"retry", IDRETRY}, {"ignore", IDIGNORE}, {"ok", IDOK},
    {"cancel", IDCANCEL}, {"yes", IDYES}, {"no", IDNO},
};

// True when a box of this button set shows the button.
bool HasButton(uint32_t type, int32_t result) {
  switch (type) {
    case MB_OK: return result == IDOK;
    case MB_OKCANCEL: return result == IDOK || result == IDCANCEL;
    case MB_ABORTRETRYIGNORE: return result == IDABORT || result == IDRETRY || result == IDIGNORE;
    case MB_YESNOCANCEL: return result == IDYES || result == IDNO || result == IDCANCEL;
    case MB_YESNO: return result == IDYES || result == IDNO;
    case MB_RETRYCANCEL: return result == IDRETRY || result == IDCANCEL;
    default: return result == IDOK;
  }
}

// The answer when nobody chooses: Cancel where the set has it, otherwise Abort, No or OK. It must
// be a button of the set, because the display box looks for it among its buttons.
int32_t QuittingChoice(uint32_t type) {
  switch (type) {
    case MB_OKCANCEL: return IDCANCEL;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNOCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    case MB_RETRYCANCEL: return IDCANCEL;
    default: return IDOK;
  }
}

const char* ResultName(int32_t result) {
  for (const ANSWER_NAME& answer : kAnswerNames) {
    if (answer.result == result) return answer.name;
  }
  return "?";
}

}  // namespace

// A known name counts only if the box has that button: "cancel" on an MB_YESNO box fails
// HasButton, so the answer is IDNO. Case is ignored.
int32_t HeadlessAnswer(uint32_t flags, const char* answerName) {
  uint32_t type = flags & MB_TYPEMASK;
  if (answerName != nullptr) {
    for (const ANSWER_NAME& answer : kAnswerNames) {
      if (strcasecmp(answer.name, answerName) == 0 && HasButton(type, answer.result)) {
        return answer.result;
      }
    }
  }
  return QuittingChoice(type);
}

// The owner goes unused; it is there so the signature fits MESSAGE_BOX_HANDLER.
int32_t HeadlessMessageBox(void* owner, const char* text, const char* caption, uint32_t flags) {
  int32_t result = HeadlessAnswer(flags, std::getenv("VYN_MESSAGEBOX_ANSWER"));
  DebuggerOutput("[message box] ");
  DebuggerOutput(caption != nullptr ? caption : "");
  DebuggerOutput("\n");
  DebuggerOutput(text != nullptr ? text : "");
  DebuggerOutput("\n[message box answer] ");
  DebuggerOutputLine(ResultName(result));
  return result;
}

int32_t MessageBoxButtons(uint32_t flags, MESSAGE_BOX_BUTTON out[3]) {
  const uint32_t type = flags & MB_TYPEMASK;
  static constexpr int32_t kSets[][3] = {
      {IDOK, 0, 0},           // MB_OK
      {IDOK, IDCANCEL, 0},    // MB_OKCANCEL
      {IDABORT, IDRETRY, IDIGNORE},
      {IDYES, IDNO, IDCANCEL},
      {IDYES, IDNO, 0},
      {IDRETRY, IDCANCEL, 0},
  };
  // An unknown set, such as 6, falls back to the lone OK button, as HasButton and QuittingChoice
  // do.
  const int32_t* set = kSets[type < std::size(kSets) ? type : 0];
  // Indexed by result value, so the order must follow the ID constants: IDCANCEL is 2 and finds
  // "Cancel".
  static constexpr const char* kLabels[] = {"", "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No"};
  int32_t count = 0;
  while (count < 3 && set[count] != 0) ++count;
  // MB_DEFBUTTON3 is 0x200, which gives index 2. On a two-button box that is out of range, so the
  // first button becomes the default.
  int32_t defaultButton = static_cast<int32_t>((flags >> 8) & 0x3);
  if (defaultButton >= count) defaultButton = 0;
  const int32_t quitting = QuittingChoice(type < std::size(kSets) ? type : MB_OK);
  for (int32_t i = 0; i < count; ++i)
    out[i] = {set[i], kLabels[set[i]], i == defaultButton, set[i] == quitting};
  return count;
}

bool HasMessageBoxDisplay() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver != nullptr && (strcasecmp(driver, "dummy") == 0 || strcasecmp(driver, "offscreen") == 0)) return false;
  return IsDisplayNamed();
}

int32_t DisplayMessageBox(void* owner, const char* text, const char* caption, uint32_t flags) {
  MESSAGE_BOX_BUTTON buttons[3];
  const int32_t count = MessageBoxButtons(flags, buttons);
  SDL_MessageBoxButtonData data[3];
  for (int32_t i = 0; i < count; ++i) {
    // One button can carry both keys: the single button of MB_OK is the default and the quitting
    // choice at once.
    Uint32 keys = 0;
    if (buttons[i].returnKey) keys |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (buttons[i].escapeKey) keys |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    data[i] = {keys, buttons[i].result, buttons[i].label};
  }
  Uint32 kind = SDL_MESSAGEBOX_INFORMATION;
  // These four bits hold the icon. A question icon, or none, stays an information box.
  switch (flags & 0xF0) {
    case MB_ICONERROR: kind = SDL_MESSAGEBOX_ERROR; break;
    case MB_ICONWARNING: kind = SDL_MESSAGEBOX_WARNING; break;
    default: break;
  }
  const SDL_MessageBoxData box = {kind, nullptr, caption != nullptr ? caption : "", text != nullptr ? text : "",
                                  count, data, nullptr};
  int chosen = -1;
  // SDL returns nonzero on failure; the fallback passes the original arguments on, so the headless
  // box works from the same flags.
  if (SDL_ShowMessageBox(&box, &chosen) != 0) {
    DebuggerOutput("[message box] the display's box could not be shown: ");
    DebuggerOutputLine(SDL_GetError());
    return HeadlessMessageBox(owner, text, caption, flags);
  }
  // Closed without a button: the quitting choice, as Escape.
  for (int32_t i = 0; i < count; ++i)
    if (chosen < 0 && buttons[i].escapeKey) chosen = buttons[i].result;
  return chosen > 0 ? chosen : IDOK;
}

int32_t ShowMessageBox(void* owner, const char* text, const char* caption, uint32_t flags) {
  MESSAGE_BOX_HANDLER handler = g_boxHandler;
  // Giving the answer setting forces the headless box even where a display exists.
  if (handler == nullptr)
    handler = HasMessageBoxDisplay() && std::getenv("VYN_MESSAGEBOX_ANSWER") == nullptr ? &DisplayMessageBox
                                                                                        : &HeadlessMessageBox;
  return handler(owner, text, caption, flags);
}

MESSAGE_BOX_HANDLER SetMessageBoxHandler(MESSAGE_BOX_HANDLER handler) {
  MESSAGE_BOX_HANDLER previous = g_boxHandler;
  g_boxHandler = handler;
  return previous;
}

}  // namespace VYN::PLATFORM
