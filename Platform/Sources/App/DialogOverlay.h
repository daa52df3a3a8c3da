#pragma once
// The modeless dialogs (DialogBase.h), and the file dialog while one runs
// (FileBrowser.h), drawn over the image of the OpenGL
// device with Dear ImGui: each visible dialog is a window titled with its
// caption, sized and laid out from its template (dialog units turned into
// pixels), its controls drawn at their places: static texts and group boxes
// as text, push buttons, check boxes, list boxes, drop-down lists and
// progress bars as ImGui's own. The device draws them into its back buffer
// just before the buffer becomes the front buffer, so they show on the
// window and in screenshots alike.
//
// The mouse and the keyboard reach the dialogs through the events the
// message pump passes on (DialogOverlayEvent): a click on a button or a check
// box, a chosen list item, Escape and Enter on the focused dialog, and text
// with its editing keys for a text field. What the
// user did is carried out afterwards, from the message pump, through the
// dialog's own actions (ClickControl, SelectItem, PressEscape, PressEnter),
// so the dialog's handlers never run inside a draw.
//
// The overlay's GL objects belong to the context that first drew it; the
// device releases them (ReleaseDialogOverlay) before its context goes.
// Main thread only.

#include <cstdint>

namespace VYN::PLATFORM {

// Draws the visible dialogs into the framebuffer bound on the current GL
// context (width x height pixels, the image's first row its top row); the
// context is the one the overlay's objects are made in. Answers whether
// anything was drawn (false when no dialog is visible or ImGui could not
// start on the context).
bool DrawDialogOverlay(const void* context, int32_t width, int32_t height);
// Drops the overlay's GL objects when they belong to that context (current).
void ReleaseDialogOverlay(const void* context);

// One system event (an SDL_Event): mouse place, buttons and wheel, keys.
// The mouse's place is in window pixels; windowWidth x windowHeight is the
// window's size, which the image is stretched onto.
void DialogOverlayEvent(const void* event);
// The mouse as the overlay takes it, in image pixels (for tests, and the
// pump's events).
void SetDialogOverlayMouse(float x, float y, bool down);
// A key of the focused dialog: true for Escape, false for Enter.
void PressDialogOverlayKey(bool escape);
// The centre of a row of the shown file dialog's list, of its choose or
// cancel button, or of its file-name field, where the last draw put it
// (image pixels); false when it was not drawn.
constexpr int32_t FILE_DIALOG_CHOOSE = -1;
constexpr int32_t FILE_DIALOG_CANCEL = -2;
constexpr int32_t FILE_DIALOG_NAME = -3;
bool GetFileDialogOverlayPlace(int32_t row, float* x, float* y);

// Carries out what the user did on the dialogs since the last call; answers
// how many actions ran. The message pump calls it.
int32_t RunDialogOverlayActions();

}  // namespace VYN::PLATFORM
