#pragma once
// A recording viewport-list animation: each one is numbered in creation
// order and appends "<event> <number>" to one list ("create", "play",
// "update", "stop", "delete"). Play answers what the test set; Update
// answers true once the animation has had its set number of steps. Install
// it with VIEWPORT_LIST_ANIM::SetFactory(&RECORDING_VIEWPORT_LIST_ANIM::Create).
// Header only: used by the game layer's tests.

#include <cstdint>
#include <string>
#include <vector>

#include "GameLayer/Sources/Display/ViewportListAnim.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN::TEST {

class RECORDING_VIEWPORT_LIST_ANIM : public SINT::VIEWPORT_LIST_ANIM {
 public:
  struct SETTINGS {
    bool playSucceeds = true;
    int32_t stepsToEnd = 3;
    int32_t created = 0;
    COM_INSTANCE from, to;
    int32_t mainTransition = 0, secondaryTransition = 0;
    float durationMs = 0.0f;
  };
  static SETTINGS& Settings() {
    static SETTINGS settings;
    return settings;
  }
  static std::vector<std::string>& Events() {
    static std::vector<std::string> events;
    return events;
  }
  static void Reset() {
    Settings() = SETTINGS();
    Events().clear();
  }

  static VIEWPORT_LIST_ANIM* Create(const COM_INSTANCE& from, const COM_INSTANCE& to, int32_t mainTransition,
                                    int32_t secondaryTransition, float durationMs) {
    SETTINGS& s = Settings();
    s.from = from;
    s.to = to;
    s.mainTransition = mainTransition;
    s.secondaryTransition = secondaryTransition;
    s.durationMs = durationMs;
    return new RECORDING_VIEWPORT_LIST_ANIM(++s.created);
  }

  explicit RECORDING_VIEWPORT_LIST_ANIM(int32_t number) : m_number(number) { Record("create"); }
  ~RECORDING_VIEWPORT_LIST_ANIM() override { Record("delete"); }
  bool Play() override {
    Record("play");
    return Settings().playSucceeds;
  }
  bool Update(bool first) override {
    Record(first ? "update first" : "update");
    return ++m_steps >= Settings().stepsToEnd;
  }
  void Stop() override { Record("stop"); }

 private:
  void Record(const char* event) const { Events().push_back(std::string(event) + " " + std::to_string(m_number)); }

  int32_t m_number;
  int32_t m_steps = 0;
};

}  // namespace VYN::TEST
