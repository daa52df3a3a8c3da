#pragma once
// Shared by the anim action tests: script classes derived from the event
// processor and from the two anim actions whose events and notification
// methods (34, 35, 36, 41) write lines into one record ("e5", "m35"), a
// fixture with a joypad and a mouse snapshot fed directly, gesture tracks
// with fading stick prompts (and the pictures a laid-out gesture needs),
// entity animations of placed script objects, and a frame driver that
// walks an action through its phases as the running list does.
//
// Test-only class ids 6850 to 6852.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/SceneGraph/Material/ColorPerVertexMaterial.h"
#include "GameLayer/Sources/AnimAction/AnimAction.h"
#include "GameLayer/Sources/AnimAction/AnimActionUnroller.h"
#include "GameLayer/Sources/AnimAction/MultiAnimAction.h"
#include "GameLayer/Sources/Event/EventProcessor.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Input/InputSnapshots.h"
#include "GameLayer/Sources/Input/JoypadState.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "GameLayer/Sources/Sequence/AnimActionInputTrack.h"
#include "GameLayer/Sources/Sequence/EntityAnim.h"
#include "GameLayer/Sources/UserAction/BackgroundPictureDisplay.h"
#include "GameLayer/Sources/UserAction/RunningUserActions.h"
#include "GameLayer/Sources/UserAction/StickDisplay.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Input/InputDeviceAbc.h"
#include "TestKit/Sources/ScriptEventRecorder.h"

namespace VYN::TEST::ANIM_ACTION_SUPPORT {

using LINES = std::vector<std::string>;

constexpr int32_t kRecordingProcessorClass = 6850;
constexpr int32_t kRecordingAnimActionClass = 6851;
constexpr int32_t kRecordingMultiActionClass = 6852;
constexpr int32_t kLettingGoProcessorClass = 6853;

// Events and notifications in the order they came.
inline LINES& Record() {
  static LINES lines;
  return lines;
}

inline int32_t RecordProcessorEvent(void*, void*, void* arguments) {
  int32_t event = -1;
  if (arguments != nullptr) std::memcpy(&event, arguments, sizeof(event));
  Record().push_back("e" + std::to_string(event));
  return 0;
}

// The one hold on an object that the letting-go processor lets go of at its
// first event, after recording it.
inline COM_INSTANCE& HeldByTheTestOnly() {
  static COM_INSTANCE held;
  return held;
}
inline int32_t RecordEventAndLetGo(void* self, void* result, void* arguments) {
  RecordProcessorEvent(self, result, arguments);
  HeldByTheTestOnly().Clear();
  return 0;
}

template <int32_t N>
int32_t RecordNotification(void*, void*, void*) {
  Record().push_back("m" + std::to_string(N));
  return 0;
}

// Method 41: "m41 <text> <direction>".
inline int32_t RecordScriptTop(void*, void*, void* arguments) {
  KSERV::ARGUMENT_READER in(arguments);
  const VYN_STRING text = in.Text();
  const int32_t direction = in.Int();
  Record().push_back("m41 " + std::string(text.GetBuffer() != nullptr ? text.GetBuffer() : "") + " " +
                     std::to_string(direction));
  return 0;
}

template <typename BASE, typename DESCRIPTOR, int32_t ID>
DESCRIPTOR* RecordingClass(DESCRIPTOR* parent) {
  static DESCRIPTOR* descriptor = [parent] {
    auto* d = new DESCRIPTOR(
        VYN_STRING(""), ID, nullptr, static_cast<int32_t>(sizeof(BASE)),
        [](KCOM::CLASS_DESCRIPTOR* self) {
          self->SetConstructDestruct(
              [](void* object, void*, void* arguments) {
                new (object) BASE(RecordingClass<BASE, DESCRIPTOR, ID>(nullptr), static_cast<COM_HANDLE*>(arguments));
                return 0;
              },
              [](void* object, void*, void*) {
                static_cast<BASE*>(static_cast<KCOM::COMMUNICATOR*>(object))->~BASE();
                return 0;
              });
          if constexpr (ID == kRecordingProcessorClass) {
            self->OverrideMethod(SINT::EVENT_PROCESSOR::METHOD_ON_EVENT, &RecordProcessorEvent);
          } else if constexpr (ID == kLettingGoProcessorClass) {
            self->OverrideMethod(SINT::EVENT_PROCESSOR::METHOD_ON_EVENT, &RecordEventAndLetGo);
          } else {
            self->OverrideMethod(34, &RecordNotification<34>);
            self->OverrideMethod(35, &RecordNotification<35>);
            self->OverrideMethod(36, &RecordNotification<36>);
            self->OverrideMethod(41, &RecordScriptTop);
          }
        },
        VYN_STRING(""), parent);
    d->Init();
    return d;
  }();
  return descriptor;
}

inline KCOM::COMMUNICATOR_DESCRIPTOR* RecordingProcessorClass() {
  return RecordingClass<SINT::EVENT_PROCESSOR, KCOM::COMMUNICATOR_DESCRIPTOR, kRecordingProcessorClass>(
      SINT::EVENT_PROCESSOR::GetClassDescriptor());
}
// A processor that records its first event and lets go of the test's only
// hold on the sender (HeldByTheTestOnly).
inline KCOM::COMMUNICATOR_DESCRIPTOR* LettingGoProcessorClass() {
  return RecordingClass<SINT::EVENT_PROCESSOR, KCOM::COMMUNICATOR_DESCRIPTOR, kLettingGoProcessorClass>(
      SINT::EVENT_PROCESSOR::GetClassDescriptor());
}
inline KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* RecordingAnimActionClass() {
  return RecordingClass<SINT::ANIM_ACTION, KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR, kRecordingAnimActionClass>(
      SINT::ANIM_ACTION::GetClassDescriptor());
}
inline KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* RecordingMultiActionClass() {
  return RecordingClass<SINT::MULTI_ANIM_ACTION, KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR, kRecordingMultiActionClass>(
      SINT::MULTI_ANIM_ACTION::GetClassDescriptor());
}

// One gesture segment: its type and weight.
struct SEGMENT {
  int32_t type;
  float weight;
};

class ANIM_ACTION_TEST : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      RecordingProcessorClass();
      RecordingAnimActionClass();
      RecordingMultiActionClass();
      LettingGoProcessorClass();
      return true;
    }();
    (void)ready;
    SINT::InstallScriptEntityHooks();
    Record().clear();
    SINT::GAME_CONFIG* config = SINT::GAME_CONFIG::Instance();
    config->SetMouseSensitivity(50.0f, 50.0f);
    for (int32_t direction = 1; direction <= 8; ++direction)
      config->SetDefaultHandle(direction, New(M3D::COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor()));
    config->SetGestureLastPicture(New(M3D::COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor()));
    config->SetGestureMarkerPicture(New(M3D::COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor()));
    m_joypad = New(SINT::JOYPAD_STATE::GetClassDescriptor());
    m_mouse = New(SINT::MOUSE_STATE::GetClassDescriptor());
    m_processor = New(RecordingProcessorClass());
  }
  void TearDown() override {
    SINT::SetMouseInputMode(false);
    SINT::SetMouseSteering(false);
    // Newest first: animations go before the entities that play them.
    while (!m_held.empty()) m_held.pop_back();
    m_joypad.Clear();
    m_mouse.Clear();
    m_processor.Clear();
    SINT::ClearRunningUserActions();
    SINT::GAME_CONFIG::DeleteInstance();
    M3D::BEHAVIOR_MANAGER::DeleteInstance();
    SINT::UninstallScriptEntityHooks();
    Record().clear();
    DATABANK_TEST::TearDown();
  }

  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    m_held.push_back(reference);
    return reference;
  }
  // A gesture track, each prompt a fading stick display of promptMs; with
  // laidOut the pictures a gesture layout (and a copy of it) needs.
  COM_INSTANCE Track(std::initializer_list<SEGMENT> segments, float promptMs = 500.0f, bool laidOut = false) {
    COM_INSTANCE track = New(SINT::ANIM_ACTION_INPUT_TRACK::GetClassDescriptor());
    SINT::ANIM_ACTION_INPUT_TRACK* gesture = SINT::ANIM_ACTION_INPUT_TRACK::From(track);
    for (const SEGMENT& segment : segments) {
      COM_INSTANCE prompt = New(SINT::FADING_STICK_DISPLAY::GetClassDescriptor());
      SINT::FADING_STICK_DISPLAY::From(prompt)->SetDuration(promptMs);
      EXPECT_GE(gesture->AddGestureKey(-2, segment.type, segment.weight, prompt), 0);
    }
    if (laidOut) {
      for (int32_t i = 0; i < 4; ++i)
        gesture->InsertExtraDisplay(New(SINT::BACKGRND_PICTURE_DISPLAY::GetClassDescriptor()), -1);
      SINT::BACKGRND_PICTURE_DISPLAY::From(gesture->GetExtraDisplayReference(3))
          ->SetPicture(New(M3D::COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor()));
    }
    return track;
  }
  // A recording anim action with the track, sending to the recording
  // processor.
  SINT::ANIM_ACTION* Action(const COM_INSTANCE& track) {
    COM_INSTANCE reference = New(RecordingAnimActionClass());
    SINT::ANIM_ACTION* action = SINT::ANIM_ACTION::From(reference);
    if (!track.IsNull()) EXPECT_EQ(action->AddTrack(track), 0);
    action->SetEventProcessor(m_processor);
    return action;
  }
  // An entity animation of a new placed script object playing a new script
  // animation of no engine animation (no frames: the progress is not held
  // back by a rate).
  COM_INSTANCE EntityAnim() {
    COM_INSTANCE object = New(SINT::SCRIPT_OBJECT::GetClassDescriptor());
    SINT::SCRIPT_OBJECT::From(object)->CreateNode();
    COM_INSTANCE pair = New(SINT::ENTITY_ANIM::GetClassDescriptor());
    SINT::ENTITY_ANIM::From(pair)->SetEntity(object);
    SINT::ENTITY_ANIM::From(pair)->SetAnimation(New(SINT::ANIM::GetClassDescriptor()));
    return pair;
  }
  SINT::JOYPAD_STATE* Joypad() const { return SINT::JOYPAD_STATE::From(m_joypad); }
  SINT::MOUSE_STATE* Mouse() const { return SINT::MOUSE_STATE::From(m_mouse); }
  // The right stick moved to (x, y) in stick units, y up.
  void Stick(float x, float y) {
    Joypad()->OnAxisRz(static_cast<int32_t>(x * KCORE::INPUT_DEVICE_ABC::GetAxisMax() / 100.0f));
    Joypad()->OnAxisRy(static_cast<int32_t>(-y * KCORE::INPUT_DEVICE_ABC::GetAxisMax() / 100.0f), 0);
  }

  // One frame of the running list for one action: Update while it
  // answers true, then UpdateEnding until it answers false, then nothing;
  // UpdateDisplays beside them. Answers the phase the frame ran ("update",
  // "ending", "ended").
  enum PHASE { RUNNING, ENDING, ENDED };
  std::string Frame(SINT::USER_ACTION_ABC& action, float dtMs) {
    std::string ran;
    if (m_phase == RUNNING) {
      ran = "update";
      if (!action.Update(dtMs, Joypad(), Mouse(), nullptr)) m_phase = ENDING;
    } else if (m_phase == ENDING) {
      ran = "ending";
      if (!action.UpdateEnding(dtMs)) m_phase = ENDED;
    } else {
      ran = "ended";
    }
    action.UpdateDisplays(dtMs, Joypad(), Mouse(), nullptr);
    Joypad()->ClearEvents();
    Mouse()->ClearEvents();
    return ran;
  }
  void StartFrames(SINT::USER_ACTION_ABC& action) {
    m_phase = RUNNING;
    action.Start();
  }

  PHASE m_phase = RUNNING;
  COM_INSTANCE m_joypad;
  COM_INSTANCE m_mouse;
  COM_INSTANCE m_processor;
  std::vector<COM_INSTANCE> m_held;
};

}  // namespace VYN::TEST::ANIM_ACTION_SUPPORT
