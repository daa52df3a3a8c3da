// A thread's suspension test against its definition, recomputed from the
// render manager on every call: false while suspension is ignored; true
// while a render manager exists whose render context is not
// application-active; else the thread's paused flag. The answer must follow
// every change of any input, whatever the order of the changes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "KernelCore/Sources/Display/RenderManager.h"
#include "VM/Sources/Interpreter/Interpreter.h"

namespace VYN::VM {
namespace {

// The suspension as the definition states it.
bool Expected(const INTERPRETER& thread, bool ignoring) {
  if (ignoring) return false;
  RENDER_MANAGER* manager = RENDER_MANAGER::Instance();
  if (manager != nullptr && manager->GetRenderContext() != nullptr &&
      !manager->GetRenderContext()->IsApplicationActive())
    return true;
  return thread.m_paused;
}

// A context whose opening succeeds or fails as told, and which may find its
// window minimized or its device lost while it opens.
struct OPENING_CONTEXT : RENDER_CONTEXT {
  inline static bool s_opens = true;
  inline static bool s_minimizedOnOpen = false;
  inline static bool s_lostOnOpen = false;
  bool Open(int32_t setting) override {
    RENDER_CONTEXT::Open(setting);
    SetMinimized(s_minimizedOnOpen);
    SetDeviceLost(s_lostOnOpen);
    return s_opens;
  }
};
RENDER_CONTEXT* NewOpeningContext() { return new OPENING_CONTEXT(); }

// Saves the process-wide switches and leaves no manager behind.
class SUSPENSION_TEST : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RENDER_MANAGER::Instance(), nullptr);
    m_savedAlways = RENDER_CONTEXT::IsAlwaysActive();
    m_savedActive = RENDER_CONTEXT::GetApplicationActiveFlag();
    m_savedIgnoring = InterpreterState::s_ignoreSuspension;
  }
  void TearDown() override {
    RENDER_MANAGER::Release();
    RENDER_MANAGER::SetContextFactory(nullptr);
    RENDER_CONTEXT::SetAlwaysActive(m_savedAlways);
    RENDER_CONTEXT::SetApplicationActiveFlag(m_savedActive);
    INTERPRETER::SetIgnoreSuspension(m_savedIgnoring);
    OPENING_CONTEXT::s_opens = true;
    OPENING_CONTEXT::s_minimizedOnOpen = OPENING_CONTEXT::s_lostOnOpen = false;
  }
  void SetIgnoring(bool on) {
    INTERPRETER::SetIgnoreSuspension(on);
    m_ignoring = on;
  }
  // Both answers, for the paused and the running thread.
  void Check(const std::string& where) {
    for (bool paused : {false, true}) {
      m_thread.m_paused = paused;
      ASSERT_EQ(m_thread.IsSuspended(), Expected(m_thread, m_ignoring)) << where << ", paused " << paused;
    }
  }

  INTERPRETER m_thread{256};
  bool m_ignoring = false;
  bool m_savedAlways = false;
  bool m_savedActive = false;
  bool m_savedIgnoring = false;
};

// Every combination of the inputs, reached from the previous one by setting
// the switches before the manager changes and after it.
TEST_F(SUSPENSION_TEST, EveryCombinationAnswersAsTheDefinition) {
  enum MANAGER { NONE, WITHOUT_CONTEXT, WITH_CONTEXT };
  for (bool switchesFirst : {true, false}) {
    for (int32_t bits = 0; bits < 3 * 32; ++bits) {
      // The manager's state changes at every step, upwards in one order and
      // downwards in the other: every change between two of them is made.
      const MANAGER manager = static_cast<MANAGER>(switchesFirst ? bits % 3 : 2 - bits % 3);
      const int32_t inputs = bits / 3;
      const bool lost = inputs & 1, minimized = inputs & 2, always = inputs & 4, active = inputs & 8,
                 ignoring = inputs & 16;
      const std::string where = "order " + std::to_string(switchesFirst) + " manager " +
                                std::to_string(manager) + " inputs " + std::to_string(inputs);
      // Each switch is checked as soon as it is set.
      auto setSwitches = [&] {
        SetIgnoring(ignoring);
        ASSERT_NO_FATAL_FAILURE(Check(where + " ignoring"));
        RENDER_CONTEXT::SetAlwaysActive(always);
        ASSERT_NO_FATAL_FAILURE(Check(where + " always"));
        RENDER_CONTEXT::SetApplicationActiveFlag(active);
        ASSERT_NO_FATAL_FAILURE(Check(where + " active"));
        if (RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext()) {
          context->SetDeviceLost(lost);
          ASSERT_NO_FATAL_FAILURE(Check(where + " lost"));
          context->SetMinimized(minimized);
          ASSERT_NO_FATAL_FAILURE(Check(where + " minimized"));
        }
      };
      if (switchesFirst) ASSERT_NO_FATAL_FAILURE(setSwitches());
      switch (manager) {
        case NONE:
          RENDER_MANAGER::Release();
          break;
        case WITHOUT_CONTEXT:
          RENDER_MANAGER::GetInstance()->ReleaseContext();
          break;
        case WITH_CONTEXT: {
          // A fresh context carries its own device and window state.
          RENDER_MANAGER::GetInstance()->ReleaseContext();
          auto* context = new RENDER_CONTEXT();
          context->SetDeviceLost(lost);
          context->SetMinimized(minimized);
          RENDER_MANAGER::Create(context);
          break;
        }
      }
      ASSERT_NO_FATAL_FAILURE(Check(where));
      if (!switchesFirst) ASSERT_NO_FATAL_FAILURE(setSwitches());
    }
  }
}

// A walk through the changes the running program makes, each one checked:
// the manager made and released, its context made by the factory (opening
// minimized or with a lost device, or failing to open), released, handed
// in, refused because one is there, or minimized and restored, its device
// lost and regained, and the switches. Deterministic: a fixed generator.
TEST_F(SUSPENSION_TEST, EveryChangeIsFollowed) {
  RENDER_MANAGER::SetContextFactory(&NewOpeningContext);
  uint32_t state = 12345;
  auto next = [&state](uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 16) % n;
  };
  for (int32_t step = 0; step < 4000; ++step) {
    const uint32_t change = next(12);
    RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
    switch (change) {
      case 0:
        RENDER_MANAGER::Release();
        break;
      case 1:
        RENDER_MANAGER::GetInstance();
        break;
      case 2:
        OPENING_CONTEXT::s_opens = next(4) != 0;
        OPENING_CONTEXT::s_minimizedOnOpen = next(2) != 0;
        OPENING_CONTEXT::s_lostOnOpen = next(2) != 0;
        RENDER_MANAGER::GetInstance()->CreateContext(0);
        break;
      case 3:
        if (RENDER_MANAGER* manager = RENDER_MANAGER::Instance()) manager->ReleaseContext();
        break;
      case 4: {
        // Handed in (taken only when the manager has none).
        auto* handed = new RENDER_CONTEXT();
        handed->SetMinimized(next(2) != 0);
        RENDER_MANAGER::Create(handed);
        break;
      }
      case 5:
        if (context != nullptr) context->SetDeviceLost(next(2) != 0);
        break;
      case 6:
        if (context != nullptr) context->SetMinimized(next(2) != 0);
        break;
      case 7:
        RENDER_CONTEXT::SetAlwaysActive(next(2) != 0);
        break;
      case 8:
      case 9:
        RENDER_CONTEXT::SetApplicationActiveFlag(next(2) != 0);
        break;
      case 10:
        SetIgnoring(next(3) == 0);
        break;
      case 11: {
        // A context that is not the manager's changes and goes: no effect.
        RENDER_CONTEXT other;
        other.SetMinimized(next(2) != 0);
        other.SetDeviceLost(next(2) != 0);
        break;
      }
    }
    ASSERT_NO_FATAL_FAILURE(Check("step " + std::to_string(step) + " change " + std::to_string(change)));
  }
}

}  // namespace
}  // namespace VYN::VM
