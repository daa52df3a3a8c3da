#pragma once
// Puts back, when it goes, what was installed in each of the given hooks
// when it was made (each hook a class with static Get and Install): a test
// that installs its own stand-ins leaves the program's behind it, not null,
// so no later test sees a program without the lists it makes at start.
// Made before a fixture's own installs (a first member), it restores after
// its TearDown.

#include <tuple>
#include <type_traits>

namespace VYN::TEST {

template <class... HOOKS>
class RESTORED_INSTALLS {
 public:
  RESTORED_INSTALLS() : m_found(HOOKS::Get()...) {}
  ~RESTORED_INSTALLS() {
    std::apply([](auto*... found) { (std::remove_pointer_t<decltype(found)>::Install(found), ...); }, m_found);
  }
  RESTORED_INSTALLS(const RESTORED_INSTALLS&) = delete;
  RESTORED_INSTALLS& operator=(const RESTORED_INSTALLS&) = delete;

 private:
  std::tuple<HOOKS*...> m_found;
};

}  // namespace VYN::TEST
