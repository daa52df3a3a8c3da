#include "Platform/Sources/MessageBox.h"

#include <cstdlib>
#include <strings.h>

#include "Platform/Sources/Debugger.h"

namespace VYN::PLATFORM {

namespace {

MESSAGE_BOX_HANDLER g_boxHandler = nullptr;

struct ANSWER_NAME {
  const char* name;
  int32_t result;
};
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

int32_t ShowMessageBox(void* owner, const char* text, const char* caption, uint32_t flags) {
  MESSAGE_BOX_HANDLER handler = g_boxHandler != nullptr ? g_boxHandler : &HeadlessMessageBox;
  return handler(owner, text, caption, flags);
}

MESSAGE_BOX_HANDLER SetMessageBoxHandler(MESSAGE_BOX_HANDLER handler) {
  MESSAGE_BOX_HANDLER previous = g_boxHandler;
  g_boxHandler = handler;
  return previous;
}

}  // namespace VYN::PLATFORM
