/*
 * Builds dialogue choices whose outcome a test decides by hand, without pad input. Choice makes an
 * event over a ChoiceSequence, the test activates it and then sets the sequence's state, and the
 * event reports whether it fired. Objects made through New are held in m_held, which keeps the raw
 * pointers handed to tests valid until TearDown. The pending choices, shown texts, running user
 * actions and configuration are shared by the whole program, so the fixture clears them around
 * each test.
 */
#pragma once
// What the dialogue-event and choice-layout tests share: a pad sequence
// whose result the test sets, choices made of such a sequence with a stick
// display at key 0 of track 0, texts in several languages, and the
// fixture that builds and clears them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/M3D/Moteur3D.h"
#include "GameLayer/Sources/Automat/AutomatState.h"
#include "GameLayer/Sources/Automat/DialogAutomatEventEndTimer.h"
#include "GameLayer/Sources/Automat/DialogAutomatEventParSuccess.h"
#include "GameLayer/Sources/Automat/DialogChoices.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/Sequence/JoypadSequence.h"
#include "GameLayer/Sources/Sequence/JoypadTrack.h"
#include "GameLayer/Sources/Text/ScriptText.h"
#include "GameLayer/Sources/UserAction/RunningUserActions.h"
#include "GameLayer/Sources/UserAction/StickDisplay.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/VynStringUnicode.h"
#include "KernelServ/Sources/Localization/LocalizationContainer.h"
#include "KernelServ/Sources/Localization/LocalizationTable.h"
#include "TestKit/Sources/DatabankWriter.h"

namespace VYN::TEST {
namespace DIALOG_EVENT_SUPPORT {

// A pad sequence whose input never starts by itself: its result is what the
// test sets as its state.
class CHOICE_SEQUENCE : public SINT::JOYPAD_SEQUENCE_ACTION_ABC {
 public:
  // Handed to the descriptor below as the class id, so it has to differ from the ids of the
  // engine's own classes.
  static constexpr int32_t CLASS_ID = 7110;
  CHOICE_SEQUENCE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
      : JOYPAD_SEQUENCE_ACTION_ABC(descriptor, handle) {}
  // Defined only after s_choiceSequence, whose address it returns.
  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  bool IsInputStarted() override { return false; }
  int32_t GetKind() override { return 0; }
  // Only counts and does not call the base class, so a reset leaves the state a test has set as it
  // was.
  void Reset() override { ++resets; }
  // Counts the call, then lets the base class do the real stop.
  void Stop() override {
    ++stops;
    JOYPAD_SEQUENCE_ACTION_ABC::Stop();
  }
  int32_t resets = 0;
  int32_t stops = 0;
};

// Declared ahead because the two need each other: the descriptor takes this function's address,
// and the function names the descriptor as a template argument.
inline void InitChoiceSequence(KCOM::CLASS_DESCRIPTOR* descriptor);
// An inline variable is one object in all the source files that include this header, so its
// address identifies the class everywhere. The last argument makes the pad sequence class its
// parent.
inline KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_choiceSequence(VYN_STRING("CHOICE_SEQUENCE"),
                                                                CHOICE_SEQUENCE::CLASS_ID, nullptr,
                                                                static_cast<int32_t>(sizeof(CHOICE_SEQUENCE)),
                                                                &InitChoiceSequence, VYN_STRING(""),
                                                                SINT::JOYPAD_SEQUENCE_ACTION_ABC::GetClassDescriptor());
inline void InitChoiceSequence(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<CHOICE_SEQUENCE, &s_choiceSequence>(descriptor);
}
inline KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* CHOICE_SEQUENCE::GetClassDescriptor() { return &s_choiceSequence; }

// Turns each byte into one 16-bit character, so the text has to be plain ASCII. An empty text
// skips Assign and gives a string as constructed.
inline VYN_STRING_UNICODE Wide(const std::string& text) {
  std::vector<char16_t> characters(text.begin(), text.end());
  VYN_STRING_UNICODE out;
  if (!characters.empty()) out.Assign(characters.data(), static_cast<int32_t>(characters.size()));
  return out;
}

// The local string keeps the buffer alive while it is copied. The size is passed along, so the
// copy doesn't depend on a terminator.
inline std::string Narrow(const VYN_STRING_UNICODE& text) {
  const VYN_STRING bytes = text.ToString();
  return std::string(bytes.GetBuffer(), static_cast<size_t>(bytes.GetSize()));
}

class DIALOG_EVENT_TEST : public DATABANK_TEST {
 protected:
  // Clears the shared lists at the start as well, so that a test doesn't depend on what ran before
  // it.
  void SetUp() override {
    DATABANK_TEST::SetUp();
    // The function-local static runs the lambda once per program, however many tests use the
    // fixture: the script types are fetched first, then the class descriptors are initialised.
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)ready;
    SINT::DIALOG_AUTOMAT_EVENT_END_TIMER::SetTimerBarsHidden(false);
    SINT::DIALOG_CHOICES::ClearPendingChoices();
    SINT::SCRIPT_TEXT::ClearShownTexts();
  }
  void TearDown() override {
    // The test's own references go first, while the managers and the databank their objects may
    // use still exist. The base fixture is torn down last.
    m_held.clear();
    SINT::DIALOG_CHOICES::ClearPendingChoices();
    SINT::SCRIPT_TEXT::ClearShownTexts();
    SINT::ClearRunningUserActions();
    SINT::DIALOG_AUTOMAT_EVENT_END_TIMER::SetTimerBarsHidden(false);
    SINT::GAME_CONFIG::DeleteInstance();
    M3D::MOTEUR_3D::DeleteInstance();
    DISPLAY_MANAGER::Destroy();
    // The descriptor outlives the test, so the handles it gathered are dropped here, before the
    // databank goes.
    DropClassHandles(&s_choiceSequence);
    DATABANK_TEST::TearDown();
  }

  // Returns the reference even when creation failed, because EXPECT only records the failure.
  // Callers have to cope with an empty one.
  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    m_held.push_back(reference);
    return reference;
  }
  // The pointer stays valid until TearDown because New has stored a reference. It is null when the
  // object is not a T.
  template <typename T>
  T* NewObject() {
    return dynamic_cast<T*>(New(T::GetClassDescriptor()).GetCommunicator(0));
  }

  // A sequence of one track whose key 0 asks for the stick gesture (code -1)
  // with a basic stick display, unless withDisplay is false.
  COM_INSTANCE ChoiceSequence(int32_t gesture = 2, bool withDisplay = true) {
    COM_INSTANCE sequence = New(&s_choiceSequence);
    COM_INSTANCE track = New(SINT::JOYPAD_TRACK::GetClassDescriptor());
    // Without a display the key is still added, with an empty reference in its place, so only the
    // picture is missing and not the gesture.
    COM_INSTANCE display = withDisplay ? New(SINT::BASIC_STICK_DISPLAY::GetClassDescriptor()) : COM_INSTANCE();
    SINT::JOYPAD_TRACK::From(track)->AddKey(-1, gesture, display);
    EXPECT_GE(Sequence(sequence)->AddTrack(track), 0);
    return sequence;
  }
  // Gives null for an empty reference and for a sequence of another class.
  static CHOICE_SEQUENCE* Sequence(const COM_INSTANCE& reference) {
    return reference.IsNull() ? nullptr : dynamic_cast<CHOICE_SEQUENCE*>(reference.GetCommunicator(0));
  }
  // A choice event over a new choice sequence.
  SINT::DIALOG_AUTOMAT_EVENT_PAR_SUCCESS* Choice(int32_t gesture = 2, bool withDisplay = true) {
    // Null when the event could not be made, so tests check the result before using it.
    auto* event = NewObject<SINT::DIALOG_AUTOMAT_EVENT_PAR_SUCCESS>();
    if (event != nullptr) event->SetSequence(ChoiceSequence(gesture, withDisplay));
    return event;
  }
  // A state of that name.
  SINT::AUTOMAT_STATE* State(const char* name) {
    auto* state = NewObject<SINT::AUTOMAT_STATE>();
    if (state != nullptr) state->SetName(VYN_STRING(name));
    return state;
  }
  // Texts: each key with its text per language ({code, text}).
  KSERV::LOCALIZATION_CONTAINER* Texts(
      const std::vector<std::pair<const char*, std::vector<std::pair<const char*, const char*>>>>& entries,
      const std::vector<const char*>& languages = {"ENG", "FRA"}) {
    COM_INSTANCE reference = New(KSERV::LOCALIZATION_CONTAINER::GetDescriptor());
    auto* texts = dynamic_cast<KSERV::LOCALIZATION_CONTAINER*>(reference.GetCommunicator(0));
    if (texts == nullptr) return nullptr;
    // The languages go in first, because the loop below looks up their tables. A text in a
    // language that isn't listed is passed over: with the default list, a "GER" text is dropped.
    for (const char* code : languages) texts->AddLanguage(VYN_STRING(code));
    for (const auto& [key, byLanguage] : entries)
      for (const auto& [code, text] : byLanguage)
        if (LOCALIZATION_TABLE* table = texts->FindTable(VYN_STRING(code))) table->AddText(VYN_STRING(key), Wide(text));
    return texts;
  }

  // Holds what New made. Clearing it lets go of the fixture's share, and objects nobody else
  // refers to can go.
  std::vector<COM_INSTANCE> m_held;
};

}  // namespace DIALOG_EVENT_SUPPORT
}  // namespace VYN::TEST
