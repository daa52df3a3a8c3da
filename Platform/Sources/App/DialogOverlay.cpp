/*
 * Draws the visible dialogs and the file dialog with ImGui over an OpenGL image, and turns what
 * the user does there into dialog actions. Input events are collected in one shared state, the
 * next DrawDialogOverlay feeds them to ImGui, and the drawn controls queue actions instead of
 * calling the dialogs. RunDialogOverlayActions carries that queue out later, outside the draw,
 * because an action can destroy a dialog whose controls are still being walked. The file dialog
 * works differently: its clicks, keys and name go straight to the browser object. Mouse and place
 * coordinates are image pixels with the top row first.
 */
#include "Platform/Sources/App/DialogOverlay.h"

#include <SDL.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Platform/Sources/App/DialogBase.h"
#include "Platform/Sources/App/DialogControl.h"
#include "Platform/Sources/App/DialogTemplate.h"
#include "Platform/Sources/App/FileBrowser.h"

namespace VYN::PLATFORM {

namespace {

// Dialog units in pixels: a quarter of the overlay font's character width
// across, an eighth of its line height down, so that texts fit the places
// their templates give them.
constexpr float kOverlayUnitX = 1.75f;
constexpr float kOverlayUnitY = 1.75f;

enum class OVERLAY_ACTION_KIND { CLICK, SELECT, ESCAPE, ENTER };

// One queued user action. The dialog pointer is not owned and may be stale by the time the action
// runs, so it must pass IsOpenDialog before use. The index matters only for SELECT, and the id is
// 0 for ESCAPE and ENTER.
struct OVERLAY_ACTION {
  DIALOG_BASE* dialog;
  OVERLAY_ACTION_KIND kind;
  int32_t id;
  int32_t index;
};

// One ImGui context per GL context: the backend's objects live in it.
struct OVERLAY_CONTEXT {
  // Used only as a key to compare, never dereferenced here.
  const void* glContext;
  ImGuiContext* imgui;
};

struct OVERLAY_STATE {
  std::vector<OVERLAY_CONTEXT> contexts;
  // Starts outside the image, so nothing is hovered before the first mouse event.
  float mouseX = -1.0f, mouseY = -1.0f;
  bool mouseDown = false;
  // Presses between two draws are kept until a draw has seen them.
  bool pressPending = false;
  float wheel = 0.0f;
  int32_t pendingKey = 0;  // 1 Escape, 2 Enter
  // Text typed and editing keys pressed since the last draw (a text field
  // takes them), and the editing keys the last draw held down.
  std::string pendingText;
  std::vector<int32_t> pendingEditKeys;
  std::vector<int32_t> editKeysDown;
  int32_t windowWidth = 0, windowHeight = 0, imageWidth = 0, imageHeight = 0;
  std::vector<OVERLAY_ACTION> actions;
  // Where the file dialog's rows and buttons were drawn last (image pixels).
  std::vector<ImVec4> fileRows;
  ImVec4 fileChoose{}, fileCancel{}, fileName{};
};

// Allocated once and not freed, so no destructor runs on it at program exit, whatever the order in
// which other statics go.
OVERLAY_STATE& Overlay() {
  static auto* state = new OVERLAY_STATE();
  return *state;
}

// Compares addresses only, so it can be asked about a dialog that has already been destroyed.
bool IsOpenDialog(const DIALOG_BASE* dialog) {
  for (int32_t i = 0; i < DIALOG_BASE::GetOpenDialogCount(); ++i)
    if (DIALOG_BASE::GetOpenDialog(i) == dialog) return true;
  return false;
}

// The file dialog counts on its own: it is drawn even when no other dialog is visible.
bool AnyDialogVisible() {
  if (GetShownFileBrowser() != nullptr) return true;
  for (int32_t i = 0; i < DIALOG_BASE::GetOpenDialogCount(); ++i)
    if (DIALOG_BASE* dialog = DIALOG_BASE::GetOpenDialog(i); dialog != nullptr && dialog->IsVisible()) return true;
  return false;
}

// Makes the ImGui context of this GL context current, creating it on first use. ImGui and its
// backend work on the current context, so this has to come before the other ImGui calls of a draw.
bool StartOverlay(const void* context) {
  OVERLAY_STATE& state = Overlay();
  for (const OVERLAY_CONTEXT& known : state.contexts)
    if (known.glContext == context) {
      ImGui::SetCurrentContext(known.imgui);
      return true;
    }
  IMGUI_CHECKVERSION();
  ImGuiContext* imgui = ImGui::CreateContext();
  ImGui::SetCurrentContext(imgui);
  ImGuiIO& io = ImGui::GetIO();
  // Without these names ImGui writes no settings or log file; window places last only as long as
  // the context.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  // ImGui looks keys up in KeysDown by these numbers, so the draw must set KeysDown by the same
  // SDL scancodes.
  io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
  io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
  io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
  io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
  io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
  io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
  io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
  io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
  io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
  io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
  io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
  ImGui::StyleColorsDark();
  if (!ImGui_ImplOpenGL3_Init("#version 450 core")) {
    // The context is recorded only after the backend has started, so a failed start leaves no
    // entry behind and the next draw tries again.
    ImGui::DestroyContext(imgui);
    return false;
  }
  state.contexts.push_back({context, imgui});
  return true;
}

// One control at its template place (relative to the window's content).
void DrawControl(DIALOG_BASE& dialog, DIALOG_CONTROL& control, float top) {
  if (!control.IsVisible()) return;
  const DIALOG_ITEM_TEMPLATE& item = control.GetTemplate();
  // Template units become pixels here: 50 by 14 units give 87.5 by 24.5 pixels. The lower limit
  // keeps a control with a zero or tiny size usable.
  const float width = std::max(8.0f, item.width * kOverlayUnitX);
  const float height = std::max(8.0f, item.height * kOverlayUnitY);
  ImGui::SetCursorPos(ImVec2(item.x * kOverlayUnitX + 8.0f, item.y * kOverlayUnitY + top));
  // Separates the ImGui ids of controls that share a text or a fixed label such as "##list";
  // without it they would react as one.
  ImGui::PushID(&control);
  // While a file dialog runs, the other dialogs wait for it.
  const bool enabled = control.IsEnabled() && GetShownFileBrowser() == nullptr;
  // This only dims the control. ImGui still reports clicks on it, which is why each action below
  // also tests `enabled`. The ImGui call stands first in those tests so that a disabled control is
  // still drawn.
  if (!enabled) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.5f);
  OVERLAY_STATE& state = Overlay();
  switch (control.GetKind()) {
    case CONTROL_KIND::STATIC_TEXT:
      ImGui::TextUnformatted(control.GetText().c_str());
      break;
    case CONTROL_KIND::GROUP_BOX: {
      // A frame around its place, its text over the top edge.
      const ImVec2 corner = ImGui::GetCursorScreenPos();
      // The frame starts half a text line down, so that its top edge runs through the middle of
      // the caption.
      const float middle = ImGui::GetTextLineHeight() * 0.5f;
      ImGui::GetWindowDrawList()->AddRect(ImVec2(corner.x, corner.y + middle),
                                          ImVec2(corner.x + width, corner.y + height),
                                          ImGui::GetColorU32(ImGuiCol_Border));
      ImGui::SetCursorScreenPos(ImVec2(corner.x + 6.0f, corner.y));
      ImGui::TextUnformatted(control.GetText().c_str());
      break;
    }
    case CONTROL_KIND::PUSH_BUTTON:
      if (ImGui::Button(control.GetText().c_str(), ImVec2(width, height)) && enabled)
        state.actions.push_back({&dialog, OVERLAY_ACTION_KIND::CLICK, control.GetId(), 0});
      break;
    case CONTROL_KIND::CHECK_BOX: {
      // ImGui flips only this copy. The indeterminate state 2 is shown as ticked too.
      bool checked = control.GetCheck() != 0;
      // The dialog ticks the box itself when the click is carried out.
      if (ImGui::Checkbox(control.GetText().c_str(), &checked) && enabled)
        state.actions.push_back({&dialog, OVERLAY_ACTION_KIND::CLICK, control.GetId(), 0});
      break;
    }
    case CONTROL_KIND::LIST_BOX:
      if (ImGui::BeginListBox("##list", ImVec2(width, height))) {
        for (int32_t i = 0; i < control.GetCount(); ++i) {
          // Items may have equal texts, so the index makes their ids distinct.
          ImGui::PushID(i);
          if (ImGui::Selectable(control.GetItem(i).c_str(), control.GetSelection() == i) && enabled)
            state.actions.push_back({&dialog, OVERLAY_ACTION_KIND::SELECT, control.GetId(), i});
          ImGui::PopID();
        }
        // EndListBox, like EndCombo below, belongs inside the branch: ImGui expects it only after
        // a Begin that answered true.
        ImGui::EndListBox();
      }
      break;
    case CONTROL_KIND::DROP_DOWN_LIST: {
      ImGui::SetNextItemWidth(width);
      const int32_t selection = control.GetSelection();
      if (ImGui::BeginCombo("##combo", selection >= 0 ? control.GetItem(selection).c_str() : "")) {
        for (int32_t i = 0; i < control.GetCount(); ++i) {
          ImGui::PushID(i);
          if (ImGui::Selectable(control.GetItem(i).c_str(), selection == i) && enabled)
            state.actions.push_back({&dialog, OVERLAY_ACTION_KIND::SELECT, control.GetId(), i});
          ImGui::PopID();
        }
        ImGui::EndCombo();
      }
      break;
    }
    case CONTROL_KIND::PROGRESS_BAR: {
      const int32_t span = control.GetHigh() - control.GetLow();
      // The range 0 to 100 at position 25 gives 0.25. An empty range shows an empty bar instead of
      // dividing by zero.
      const float fraction = span > 0 ? float(control.GetPosition() - control.GetLow()) / float(span) : 0.0f;
      ImGui::ProgressBar(std::clamp(fraction, 0.0f, 1.0f), ImVec2(width, height));
      break;
    }
  }
  if (!enabled) ImGui::PopStyleVar();
  ImGui::PopID();
}

void DrawDialog(DIALOG_BASE& dialog, int32_t order) {
  const DIALOG_TEMPLATE* dialogTemplate = DIALOG_TEMPLATE::Find(dialog.GetTemplateId());
  const float width = dialogTemplate != nullptr ? dialogTemplate->width * kOverlayUnitX + 16.0f : 240.0f;
  const float title = ImGui::GetFrameHeight();
  const float height = dialogTemplate != nullptr ? dialogTemplate->height * kOverlayUnitY + title + 16.0f : 120.0f;
  // New dialogs are cascaded: the first visible one at 16 pixels, the next at 40, then 64. Place
  // and size apply on first use only, so a window the user has moved stays where it is.
  const float offset = 16.0f + 24.0f * static_cast<float>(order);
  ImGui::SetNextWindowPos(ImVec2(offset, offset), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(width, height), ImGuiCond_FirstUseEver);
  // ImGui takes the window's identity from the part after "###" alone. The caption can therefore
  // change without losing the window's place, and the address keeps dialogs with equal captions
  // apart.
  const std::string name = dialog.GetWindowText() + "###dialog" + std::to_string(reinterpret_cast<uintptr_t>(&dialog));
  if (ImGui::Begin(name.c_str(), nullptr, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    for (int32_t i = 0; i < dialog.GetControlCount(); ++i)
      if (DIALOG_CONTROL* control = dialog.GetControlAt(i)) DrawControl(dialog, *control, title + 8.0f);
    OVERLAY_STATE& state = Overlay();
    // The focused dialog takes the key and clears it, so one press reaches one dialog. A list box
    // is a child window, hence the flag that counts focus in children. While the file dialog is
    // shown the key is left for it.
    if (state.pendingKey != 0 && GetShownFileBrowser() == nullptr &&
        ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) {
      state.actions.push_back({&dialog, state.pendingKey == 1 ? OVERLAY_ACTION_KIND::ESCAPE : OVERLAY_ACTION_KIND::ENTER,
                               0, 0});
      state.pendingKey = 0;
    }
  }
  // End must follow Begin even when Begin answered false, unlike the list and combo calls. The
  // same holds for EndChild in the file dialog.
  ImGui::End();
}

// Packs a rectangle as left, top, right, bottom in x, y, z, w; GetFileDialogOverlayPlace reads it
// in that order.
ImVec4 LastItemRect() {
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  return ImVec4(min.x, min.y, max.x, max.y);
}

// The file dialog, over the other dialogs, at a fixed place: its folder,
// its list (folders in brackets), the file-name field, any message, and the
// choose and cancel buttons. What the user does is queued on the browser.
void DrawFileBrowser(FILE_BROWSER& browser, float imageWidth, float imageHeight) {
  OVERLAY_STATE& state = Overlay();
  state.fileRows.clear();
  // An image 800 by 600 gives the full 520 by 360; one 200 wide gives 152, raised to 160.
  const float width = std::max(160.0f, std::min(520.0f, imageWidth - 48.0f));
  const float height = std::max(160.0f, std::min(360.0f, imageHeight - 48.0f));
  ImGui::SetNextWindowPos(ImVec2(24.0f, 24.0f), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(width, height), ImGuiCond_Always);
  // Asked for on every draw, so the file dialog stays in front of the dialogs drawn before it.
  ImGui::SetNextWindowFocus();
  const char* title = browser.IsOpenDialog() ? "Open###filedialog" : "Save As###filedialog";
  const ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove;
  if (ImGui::Begin(title, nullptr, flags)) {
    ImGui::TextUnformatted(browser.GetFolder().c_str());
    const float line = ImGui::GetFrameHeightWithSpacing();
    // Leaves two lines below the list for the name field and the buttons, three when there is a
    // message, but keeps the list at least one line high.
    const float listHeight = std::max(line, ImGui::GetContentRegionAvail().y - line * (browser.GetMessage().empty() ? 2 : 3));
    if (ImGui::BeginChild("##files", ImVec2(0.0f, listHeight), true)) {
      const std::vector<FILE_BROWSER::ENTRY>& entries = browser.GetEntries();
      for (int32_t i = 0; i < static_cast<int32_t>(entries.size()); ++i) {
        const FILE_BROWSER::ENTRY& entry = entries[static_cast<size_t>(i)];
        const std::string label = entry.folder ? "[" + entry.name + "]" : entry.name;
        ImGui::PushID(i);
        if (ImGui::Selectable(label.c_str(), browser.IsSelected(i), ImGuiSelectableFlags_AllowDoubleClick)) {
          // The double click has to be tested inside the Selectable branch, which reports single
          // and double clicks alike. Ctrl is passed on with a single click for the browser to
          // interpret.
          if (ImGui::IsMouseDoubleClicked(0)) {
            browser.QueueActivate(i);
          } else {
            browser.QueueClick(i, ImGui::GetIO().KeyCtrl);
          }
        }
        // One rectangle per entry in list order, so a row number is also the entry's index.
        state.fileRows.push_back(LastItemRect());
        ImGui::PopID();
      }
    }
    ImGui::EndChild();
    // The zeroed buffer and the limit of 1023 bytes keep the copy terminated, since
    // std::string::copy adds no terminator. The browser's name is replaced only when the user
    // edits the field.
    char name[1024] = {};
    browser.GetFileName().copy(name, sizeof(name) - 1);
    ImGui::SetNextItemWidth(-1.0f);
    if (ImGui::InputText("##name", name, sizeof(name))) browser.SetFileName(name);
    state.fileName = LastItemRect();
    if (!browser.GetMessage().empty()) ImGui::TextUnformatted(browser.GetMessage().c_str());
    if (ImGui::Button(browser.IsOpenDialog() ? "Open" : "Save", ImVec2(80.0f, 0.0f))) browser.QueueChoose();
    state.fileChoose = LastItemRect();
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(80.0f, 0.0f))) browser.QueueCancel();
    state.fileCancel = LastItemRect();
    // The keys act here whichever field has the focus, and are cleared even if no branch used
    // them.
    if (state.pendingKey == 1) browser.QueueCancel();
    if (state.pendingKey == 2) browser.QueueChoose();
    state.pendingKey = 0;
  }
  ImGui::End();
}

// The image's first row is its top row, where OpenGL puts its first row at
// the bottom: the draw lists are turned upside down before they are drawn.
void FlipDrawData(ImDrawData* data, float height) {
  for (int32_t n = 0; n < data->CmdListsCount; ++n) {
    ImDrawList* list = data->CmdLists[n];
    for (ImDrawVert& vertex : list->VtxBuffer) vertex.pos.y = height - vertex.pos.y;
    for (ImDrawCmd& command : list->CmdBuffer) {
      // Mirroring swaps the edges: at height 600 a clip from 100 to 250 becomes 350 to 500. Both
      // old values are read first because each new edge comes from the opposite old one.
      const float top = command.ClipRect.y, bottom = command.ClipRect.w;
      command.ClipRect.y = height - bottom;
      command.ClipRect.w = height - top;
    }
  }
}

}  // namespace

// Answers whether something was drawn. It binds no framebuffer itself, so the caller must have the
// GL context current and the target bound.
bool DrawDialogOverlay(const void* context, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || !AnyDialogVisible()) return false;
  if (!StartOverlay(context)) return false;
  OVERLAY_STATE& state = Overlay();
  state.imageWidth = width;
  state.imageHeight = height;
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
  // A fixed step makes ImGui's time count draws, not real time: its default double-click time of
  // 0.3 seconds is 18 draws.
  io.DeltaTime = 1.0f / 60.0f;
  io.MousePos = ImVec2(state.mouseX, state.mouseY);
  // A press already released is still shown as down for this one draw; ImGui compares states
  // between draws and would miss it otherwise.
  io.MouseDown[0] = state.mouseDown || state.pressPending;
  io.MouseWheel = state.wheel;
  state.wheel = 0.0f;
  // Down for one draw only, because pendingKey is cleared before the draw ends.
  io.KeysDown[SDL_SCANCODE_ESCAPE] = state.pendingKey == 1;
  io.KeysDown[SDL_SCANCODE_RETURN] = state.pendingKey == 2;
  // An editing key is down for one draw; the text goes to the field in use.
  for (int32_t key : state.editKeysDown) io.KeysDown[key] = false;
  // After the swap editKeysDown names the keys set for this draw, which the next draw releases
  // first.
  state.editKeysDown.swap(state.pendingEditKeys);
  state.pendingEditKeys.clear();
  for (int32_t key : state.editKeysDown) io.KeysDown[key] = true;
  if (!state.pendingText.empty()) io.AddInputCharactersUTF8(state.pendingText.c_str());
  state.pendingText.clear();
  // A press and its release between two draws: down now, up next draw.
  state.pressPending = false;
  ImGui_ImplOpenGL3_NewFrame();
  ImGui::NewFrame();
  // Counts visible dialogs only, so hidden ones leave no gaps in the cascade.
  int32_t order = 0;
  for (int32_t i = 0; i < DIALOG_BASE::GetOpenDialogCount(); ++i) {
    DIALOG_BASE* dialog = DIALOG_BASE::GetOpenDialog(i);
    if (dialog != nullptr && dialog->IsVisible()) DrawDialog(*dialog, order++);
  }
  if (FILE_BROWSER* browser = GetShownFileBrowser())
    DrawFileBrowser(*browser, static_cast<float>(width), static_cast<float>(height));
  // A key that no window took is dropped here, so it cannot reach a dialog that opens later.
  state.pendingKey = 0;
  ImGui::Render();
  ImDrawData* data = ImGui::GetDrawData();
  FlipDrawData(data, static_cast<float>(height));
  ImGui_ImplOpenGL3_RenderDrawData(data);
  return true;
}

// Must be called while the GL context is still current, since the backend's shutdown deletes GL
// objects. A context that was never drawn on is ignored.
void ReleaseDialogOverlay(const void* context) {
  OVERLAY_STATE& state = Overlay();
  for (auto it = state.contexts.begin(); it != state.contexts.end(); ++it) {
    if (it->glContext != context) continue;
    // The shutdown works on the current ImGui context, which may belong to another GL context at
    // this point.
    ImGui::SetCurrentContext(it->imgui);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(it->imgui);
    state.contexts.erase(it);
    // Leaves at once, as the erase has invalidated the iterator.
    return;
  }
}

void SetDialogOverlayMouse(float x, float y, bool down) {
  OVERLAY_STATE& state = Overlay();
  state.mouseX = x;
  state.mouseY = y;
  // Only the change from up to down counts as a press, so moving with the button held does not
  // start another. The test needs the old mouseDown and therefore comes before the assignment.
  if (down && !state.mouseDown) state.pressPending = true;
  state.mouseDown = down;
}

// Holds one key: a second press before the next draw replaces the first.
void PressDialogOverlayKey(bool escape) { Overlay().pendingKey = escape ? 1 : 2; }

// Gives the centre of a row or button as drawn last: edges 100 to 180 and 300 to 320 give 140,
// 310. Either output pointer may be null.
bool GetFileDialogOverlayPlace(int32_t row, float* x, float* y) {
  OVERLAY_STATE& state = Overlay();
  ImVec4 rect;
  if (row == FILE_DIALOG_CHOOSE) {
    rect = state.fileChoose;
  } else if (row == FILE_DIALOG_CANCEL) {
    rect = state.fileCancel;
  } else if (row == FILE_DIALOG_NAME) {
    rect = state.fileName;
  } else if (row >= 0 && row < static_cast<int32_t>(state.fileRows.size())) {
    rect = state.fileRows[static_cast<size_t>(row)];
  } else {
    return false;
  }
  // Refuses a rectangle without area, such as the zero ones that stand until the file dialog is
  // first drawn.
  if (rect.z <= rect.x || rect.w <= rect.y) return false;
  if (x != nullptr) *x = (rect.x + rect.z) * 0.5f;
  if (y != nullptr) *y = (rect.y + rect.w) * 0.5f;
  return true;
}

void DialogOverlayEvent(const void* event) {
  if (event == nullptr) return;
  const auto& e = *static_cast<const SDL_Event*>(event);
  OVERLAY_STATE& state = Overlay();
  // Window pixels to image pixels (the image is stretched onto the window).
  auto toImage = [&](int32_t x, int32_t y, uint32_t windowId, float* ix, float* iy) {
    // With a window 1600 wide and an image 800 wide, x 400 becomes 200. If the window is not
    // found, the image's own size is used and the scale is 1.
    int32_t w = state.imageWidth, h = state.imageHeight;
    if (SDL_Window* window = SDL_GetWindowFromID(windowId)) SDL_GetWindowSize(window, &w, &h);
    *ix = w > 0 && state.imageWidth > 0 ? float(x) * float(state.imageWidth) / float(w) : float(x);
    *iy = h > 0 && state.imageHeight > 0 ? float(y) * float(state.imageHeight) / float(h) : float(y);
  };
  float x = 0.0f, y = 0.0f;
  switch (e.type) {
    case SDL_MOUSEMOTION:
      toImage(e.motion.x, e.motion.y, e.motion.windowID, &x, &y);
      // Motion passes the known button state on, so a drag neither presses nor releases.
      SetDialogOverlayMouse(x, y, state.mouseDown);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.button != SDL_BUTTON_LEFT) break;
      toImage(e.button.x, e.button.y, e.button.windowID, &x, &y);
      SetDialogOverlayMouse(x, y, e.type == SDL_MOUSEBUTTONDOWN);
      break;
    case SDL_MOUSEWHEEL:
      // Adds up, as several wheel events can arrive before one draw uses them.
      state.wheel += static_cast<float>(e.wheel.y);
      break;
    case SDL_KEYDOWN:
      if (e.key.keysym.scancode == SDL_SCANCODE_ESCAPE) PressDialogOverlayKey(true);
      if (e.key.keysym.scancode == SDL_SCANCODE_RETURN && (e.key.keysym.mod & KMOD_ALT) == 0)
        PressDialogOverlayKey(false);
      switch (e.key.keysym.scancode) {
        case SDL_SCANCODE_BACKSPACE:
        case SDL_SCANCODE_DELETE:
        case SDL_SCANCODE_LEFT:
        case SDL_SCANCODE_RIGHT:
        case SDL_SCANCODE_HOME:
        case SDL_SCANCODE_END:
          // Editing keys produce no SDL_TEXTINPUT event, so they are queued apart from the typed
          // text.
          state.pendingEditKeys.push_back(static_cast<int32_t>(e.key.keysym.scancode));
          break;
        default:
          break;
      }
      break;
    case SDL_TEXTINPUT:
      state.pendingText += e.text.text;
      break;
    default:
      break;
  }
}

int32_t RunDialogOverlayActions() {
  OVERLAY_STATE& state = Overlay();
  if (state.actions.empty()) return 0;
  std::vector<OVERLAY_ACTION> actions;
  // Takes the whole queue first: an action may run code that draws again and queues more, which
  // would otherwise change the vector during the loop. New actions wait for the next call.
  actions.swap(state.actions);
  int32_t count = 0;
  for (const OVERLAY_ACTION& action : actions) {
    // A dialog destroyed by an earlier action takes no more.
    if (!IsOpenDialog(action.dialog)) continue;
    switch (action.kind) {
      case OVERLAY_ACTION_KIND::CLICK: action.dialog->ClickControl(action.id); break;
      case OVERLAY_ACTION_KIND::SELECT: action.dialog->SelectItem(action.id, action.index); break;
      case OVERLAY_ACTION_KIND::ESCAPE: action.dialog->PressEscape(); break;
      case OVERLAY_ACTION_KIND::ENTER: action.dialog->PressEnter(); break;
    }
    // Counts the actions handed to an open dialog, including those the dialog itself refused.
    ++count;
  }
  return count;
}

}  // namespace VYN::PLATFORM
