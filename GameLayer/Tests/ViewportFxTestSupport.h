#pragma once
// A fixture for the viewport effects: the game's classes, a stepping time
// source (frames of up to 100 ms through the effect walker), script
// viewports and effects held for the test, and the method call by number.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "3DEngine/Sources/Interface2D3D/InterfaceLinks.h"
#include "GameLayer/Sources/ScriptFx/ScriptFxAbc.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "TestKit/Sources/FakeTime.h"

namespace VYN::TEST {

class VIEWPORT_EFFECT_TEST : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)ready;
    M3D::IHM_ELEMENTS::Install(&M3D::IHM_ELEMENTS_2D::Instance());
    m_time = FAKE_TIME::Install(1000.0f);
    m_time->UpdateAt(1000.0f);
    m_now = 1000.0f;
  }
  void TearDown() override {
    for (const COM_INSTANCE& held : m_held) {
      COM_HANDLE* handle = held.GetHandle();
      auto* effect =
          handle != nullptr && handle->IsLoaded() ? dynamic_cast<SINT::SCRIPT_FX_ABC*>(handle->GetInstance()) : nullptr;
      if (effect != nullptr && effect->IsRunning()) effect->Stop();
    }
    m_held.clear();
    KCORE::TIME::Release();
    M3D::IHM_ELEMENTS::Install(nullptr);
    EXPECT_EQ(SINT::GetRunningScriptFxCount(), 0);
    UnloadEverything();
    DATABANK_TEST::TearDown();
  }

  COM_INSTANCE Held(const COM_INSTANCE& object) {
    m_held.push_back(object);
    return object;
  }
  SINT::SCRIPT_VIEWPORT* NewViewport(COM_INSTANCE& reference) {
    reference = Held(SINT::SCRIPT_VIEWPORT::Create());
    return SINT::SCRIPT_VIEWPORT::From(reference);
  }
  // A new effect of the class, held by the test.
  template <typename EFFECT>
  EFFECT* NewEffect(COM_INSTANCE* out = nullptr) {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(EFFECT::GetClassDescriptor(), VYN_STRING("")));
    Held(reference);
    if (out != nullptr) *out = reference;
    return EFFECT::From(reference);
  }
  // One frame of ms (at most 100) through the effect walker.
  void Frame(float ms = 100.0f) {
    m_now += ms;
    m_time->UpdateAt(m_now);
    SINT::UpdateRunningScriptFx();
  }
  // A script method by number, its arguments packed as given (a bool is one
  // byte, a reference its handle word).
  template <typename... WORDS>
  static void Call(const COM_INSTANCE& object, int32_t number, WORDS... words) {
    alignas(16) uint8_t block[64] = {};
    size_t at = 0;
    auto put = [&](auto w) {
      std::memcpy(block + at, &w, sizeof(w));
      at += sizeof(w);
    };
    (put(words), ...);
    COM_INSTANCE self = object;
    object.GetHandle()->GetClassDescriptor()->CallMethod(number, &self, nullptr, block);
  }

  FAKE_TIME* m_time = nullptr;
  float m_now = 0.0f;
  std::vector<COM_INSTANCE> m_held;
};

}  // namespace VYN::TEST
