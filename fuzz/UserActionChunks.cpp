// Fuzzes what the user actions' displays read: background pictures
// ("BPD_CHK" versions 1 to 3, with an embedded picture of the material
// family) and joypad displays ("JDA_CHK" versions 1 to 3, with their
// embedded extra displays). The first byte picks the class (modulo 2) and
// the form (divided by 2, modulo 4): a stored chunk stream read through the
// class's registered readers, a chunk body of the version the second byte
// picks, an embedded object read as a field of that family reads it, or the
// stored image decoded through the registered layout (a joypad display's
// base layout). Whatever the bytes, nothing is read outside them, no more
// extra displays are made than the bytes hold, a refused embedded object
// leaves nothing alive, and the display can still be shown, updated, moved,
// copied and hidden. First bytes 16 to 23 pick the viewport display
// ("VD_CHK", with the camera's and the entity's chunk lists) in the same
// four forms (the first byte modulo 4), shown through the display
// singleton's screen layout and hidden again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzClasses.h"
#include "FuzzImageSupport.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/UserAction/BackgroundPictureDisplay.h"
#include "GameLayer/Sources/UserAction/JoypadDisplayAbc.h"
#include "GameLayer/Sources/UserAction/ViewportDisplay.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using SINT::BACKGRND_PICTURE_DISPLAY;
using SINT::JOYPAD_DISPLAY_ABC;
using SINT::VIEWPORT_DISPLAY;

// A concrete prompt for the harness (the base class is abstract).
class FUZZ_PROMPT : public JOYPAD_DISPLAY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 6543;
  FUZZ_PROMPT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : JOYPAD_DISPLAY_ABC(descriptor, handle) {}
  COM_INSTANCE Clone() override { return COM_INSTANCE(); }
  POINT2D GetPosition() override { return POINT2D(0.0f, 0.0f); }
  void OnShow() override {}
  bool OnUpdate(float, int32_t, float) override { return false; }
  void OnHide() override {}
};

void InitFuzzPrompt(KCOM::CLASS_DESCRIPTOR* descriptor);
KCOM::COMMUNICATOR_DESCRIPTOR s_fuzzPrompt(VYN_STRING("FUZZ_PROMPT"), FUZZ_PROMPT::CLASS_ID, nullptr,
                                           static_cast<int32_t>(sizeof(FUZZ_PROMPT)), &InitFuzzPrompt, VYN_STRING(""),
                                           JOYPAD_DISPLAY_ABC::GetClassDescriptor());
void InitFuzzPrompt(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<FUZZ_PROMPT, &s_fuzzPrompt>(descriptor);
}
const KCORE::REGISTERED_IMAGE_LAYOUT s_fuzzPromptImage(KCORE::IMAGE_FAMILY_CLASS, FUZZ_PROMPT::CLASS_ID,
                                                       JOYPAD_DISPLAY_ABC::IMAGE_SIZE, "FUZZ_PROMPT",
                                                       &JOYPAD_DISPLAY_ABC::BuildImageLayout);

void ExercisePicture(BACKGRND_PICTURE_DISPLAY& picture) {
  picture.Show();
  picture.Update(50.0f, nullptr, nullptr, nullptr);
  picture.Move(1.0f, -1.0f);
  COM_INSTANCE clone = picture.Clone();
  picture.Hide();
  picture.Update(50.0f, nullptr, nullptr, nullptr);
  picture.HideNow();
}

void ReadPictureForms(uint8_t form, uint8_t version, std::vector<uint8_t>& bytes) {
  const int32_t length = static_cast<int32_t>(bytes.size());
  switch (form) {
    case 0: {
      COM_INSTANCE reference;
      if (!reference.CreateNewFromDescriptor(BACKGRND_PICTURE_DISPLAY::GetClassDescriptor(), VYN_STRING("")))
        __builtin_trap();
      reference.GetHandle()->ReadChunksReportMissing(bytes.empty() ? nullptr : bytes.data(), length);
      if (BACKGRND_PICTURE_DISPLAY* picture = BACKGRND_PICTURE_DISPLAY::From(reference)) ExercisePicture(*picture);
      break;
    }
    case 1: {
      COM_INSTANCE reference;
      if (!reference.CreateNewFromDescriptor(BACKGRND_PICTURE_DISPLAY::GetClassDescriptor(), VYN_STRING("")))
        __builtin_trap();
      KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), length);
      void* instance = static_cast<KCOM::COMMUNICATOR*>(BACKGRND_PICTURE_DISPLAY::From(reference));
      switch (version % 3) {
        case 0: BACKGRND_PICTURE_DISPLAY::ReadChunkV1(&stream, instance); break;
        case 1: BACKGRND_PICTURE_DISPLAY::ReadChunkV2(&stream, instance); break;
        default: BACKGRND_PICTURE_DISPLAY::ReadChunkV3(&stream, instance); break;
      }
      if (stream.GetPos() > length) __builtin_trap();
      ExercisePicture(*BACKGRND_PICTURE_DISPLAY::From(reference));
      break;
    }
    case 2: {
      const int32_t before = BACKGRND_PICTURE_DISPLAY::GetClassDescriptor()->GetHandleCount();
      KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), length);
      COM_INSTANCE object;
      const bool read = object.ReadEmbedded(stream, SINT::EXTRA_DISPLAY_ABC::CLASS_ID);
      if (!read && !object.IsNull()) __builtin_trap();
      if (!object.IsNull() && SINT::EXTRA_DISPLAY_ABC::From(object) == nullptr) __builtin_trap();
      if (BACKGRND_PICTURE_DISPLAY* picture = BACKGRND_PICTURE_DISPLAY::From(object)) ExercisePicture(*picture);
      object.Clear();
      if (BACKGRND_PICTURE_DISPLAY::GetClassDescriptor()->GetHandleCount() > before) __builtin_trap();
      break;
    }
    default: {
      BACKGRND_PICTURE_DISPLAY picture(BACKGRND_PICTURE_DISPLAY::GetClassDescriptor(), nullptr);
      // The bitmap slot may name anything: it is resolved, not loaded. An
      // image too short is not decoded: the bitmap stays the construction's.
      if (VYN::FUZZ::DecodeStoredImage(picture, BACKGRND_PICTURE_DISPLAY::CLASS_ID, bytes))
        picture.InstanciateReferences(0);
      picture.ReleaseReferences();
      picture.Update(50.0f, nullptr, nullptr, nullptr);
      break;
    }
  }
}

void ExercisePrompt(JOYPAD_DISPLAY_ABC& prompt, int32_t length) {
  // An extra display takes at least its 4-byte class id.
  if (prompt.GetExtraDisplayCount() > length / 4 + 1) __builtin_trap();
  prompt.Show();
  prompt.Update(100.0f, 0, nullptr, nullptr, nullptr);
  prompt.Move(1.0f, 1.0f);
  prompt.SetPosition(POINT2D(5.0f, 5.0f));
  prompt.InsertExtraDisplay(COM_INSTANCE(), -2);
  prompt.Hide();
  FUZZ_PROMPT copy(&s_fuzzPrompt, nullptr);
  copy.CopyFrom(&prompt);
  if (copy.GetExtraDisplayCount() != prompt.GetExtraDisplayCount()) __builtin_trap();
  copy.ReleaseReferences();
}

void ReadPromptForms(uint8_t form, uint8_t version, std::vector<uint8_t>& bytes) {
  const int32_t length = static_cast<int32_t>(bytes.size());
  switch (form) {
    case 0: {
      COM_INSTANCE reference;
      if (!reference.CreateNewFromDescriptor(&s_fuzzPrompt, VYN_STRING(""))) __builtin_trap();
      reference.GetHandle()->ReadChunksReportMissing(bytes.empty() ? nullptr : bytes.data(), length);
      if (JOYPAD_DISPLAY_ABC* prompt = JOYPAD_DISPLAY_ABC::From(reference)) ExercisePrompt(*prompt, length);
      break;
    }
    case 1: {
      COM_INSTANCE reference;
      if (!reference.CreateNewFromDescriptor(&s_fuzzPrompt, VYN_STRING(""))) __builtin_trap();
      KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), length);
      void* instance = static_cast<KCOM::COMMUNICATOR*>(JOYPAD_DISPLAY_ABC::From(reference));
      switch (version % 3) {
        case 0: JOYPAD_DISPLAY_ABC::ReadChunkV1(&stream, instance); break;
        case 1: JOYPAD_DISPLAY_ABC::ReadChunkV2(&stream, instance); break;
        default: JOYPAD_DISPLAY_ABC::ReadChunkV3(&stream, instance); break;
      }
      if (stream.GetPos() > length) __builtin_trap();
      ExercisePrompt(*JOYPAD_DISPLAY_ABC::From(reference), length);
      break;
    }
    case 2: {
      const int32_t before = s_fuzzPrompt.GetHandleCount();
      KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), length);
      COM_INSTANCE object;
      const bool read = object.ReadEmbedded(stream, JOYPAD_DISPLAY_ABC::CLASS_ID);
      if (!read && !object.IsNull()) __builtin_trap();
      if (!object.IsNull() && JOYPAD_DISPLAY_ABC::From(object) == nullptr) __builtin_trap();
      if (JOYPAD_DISPLAY_ABC* prompt = JOYPAD_DISPLAY_ABC::From(object)) ExercisePrompt(*prompt, length);
      object.Clear();
      if (s_fuzzPrompt.GetHandleCount() > before) __builtin_trap();
      break;
    }
    default: {
      // A concrete prompt's image begins with the base's fields.
      FUZZ_PROMPT prompt(&s_fuzzPrompt, nullptr);
      if (VYN::FUZZ::DecodeStoredImage(prompt, FUZZ_PROMPT::CLASS_ID, bytes)) prompt.InstanciateReferences(0);
      prompt.ReleaseReferences();
      prompt.GetExtraDisplayCount();
      break;
    }
  }
}

void ExerciseViewportDisplay(VIEWPORT_DISPLAY& display) {
  display.Show();
  display.Update(40.0f, nullptr, nullptr, nullptr);
  display.Move(3.0f, 120.0f);
  if (!display.Clone().IsNull()) __builtin_trap();
  // The entity a chunk made (no node copy yet), then its copy.
  display.Hide();
  display.SetEntity(display.GetEntity());
  display.Show();
  if (!display.IsShown()) __builtin_trap();
  display.Hide();
  if (display.IsInScreenLayout()) __builtin_trap();
}

void ReadViewportDisplayForms(uint8_t form, std::vector<uint8_t>& bytes) {
  const int32_t length = static_cast<int32_t>(bytes.size());
  switch (form) {
    case 0: {
      COM_INSTANCE reference;
      if (!reference.CreateNewFromDescriptor(VIEWPORT_DISPLAY::GetClassDescriptor(), VYN_STRING("")))
        __builtin_trap();
      reference.GetHandle()->ReadChunksReportMissing(bytes.empty() ? nullptr : bytes.data(), length);
      if (VIEWPORT_DISPLAY* display = VIEWPORT_DISPLAY::From(reference)) ExerciseViewportDisplay(*display);
      break;
    }
    case 1: {
      COM_INSTANCE reference;
      if (!reference.CreateNewFromDescriptor(VIEWPORT_DISPLAY::GetClassDescriptor(), VYN_STRING("")))
        __builtin_trap();
      KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), length);
      VIEWPORT_DISPLAY::ReadChunkV1(&stream, static_cast<KCOM::COMMUNICATOR*>(VIEWPORT_DISPLAY::From(reference)));
      if (stream.GetPos() > length) __builtin_trap();
      ExerciseViewportDisplay(*VIEWPORT_DISPLAY::From(reference));
      break;
    }
    case 2: {
      const int32_t before = VIEWPORT_DISPLAY::GetClassDescriptor()->GetHandleCount();
      KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), length);
      COM_INSTANCE object;
      const bool read = object.ReadEmbedded(stream, SINT::EXTRA_DISPLAY_ABC::CLASS_ID);
      if (!read && !object.IsNull()) __builtin_trap();
      if (VIEWPORT_DISPLAY* display = VIEWPORT_DISPLAY::From(object)) ExerciseViewportDisplay(*display);
      object.Clear();
      if (VIEWPORT_DISPLAY::GetClassDescriptor()->GetHandleCount() > before) __builtin_trap();
      break;
    }
    default: {
      VIEWPORT_DISPLAY display(VIEWPORT_DISPLAY::GetClassDescriptor(), nullptr);
      // Camera and entity slots may name anything: resolved, not loaded.
      if (VYN::FUZZ::DecodeStoredImage(display, VIEWPORT_DISPLAY::CLASS_ID, bytes)) display.InstanciateReferences(0);
      display.ReleaseReferences();
      display.Update(40.0f, nullptr, nullptr, nullptr);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    SINT::MODULE_SCRIPT_TYPES::Get();
    // The private worlds take the camera as the running program does.
    SINT::InstallScriptEntityHooks();
    return true;
  }();
  (void)ready;
  VYN::FUZZ::SilenceWithClasses();
  if (size < 2 || size > (1u << 12)) return 0;
  std::vector<uint8_t> bytes(data + 2, data + size);
  const uint8_t form = static_cast<uint8_t>(data[0] / 2 % 4);
  if (data[0] >= 16 && data[0] < 24) {
    SINT::DISPLAY::Instance();
    ReadViewportDisplayForms(static_cast<uint8_t>(data[0] % 4), bytes);
    SINT::DISPLAY::DeleteInstance();
  } else if (data[0] % 2 == 0) {
    ReadPictureForms(form, data[1], bytes);
  } else {
    ReadPromptForms(form, data[1], bytes);
  }
  DATABASE::DeleteDynamicDatabase();
  return 0;
}
