#pragma once
// Engine places that keep values a script handed them, for the script to
// read back later and for nothing else (a pad's user list, a viewport's
// game tag, a skeleton's script value...). A value a script hands may be
// an object's word copied byte by byte: while such a place holds it, the
// handle record it names must not go to a later object, across a restart
// of the script machine too.
//
// Each place embeds one KEPT_SCRIPT_WORDS beside what it keeps: it lists
// itself while it lives, and every sweep of the retired handle records is
// shown the bytes of every listed place (ShowAll), where they lie at the
// sweep. Listing and unlisting never allocate nor throw. Main thread, as
// the sweeps are.

#include <cstdint>
#include <vector>

namespace VYN {

class RETIRED_HANDLE_SWEEP;

class KEPT_SCRIPT_WORDS {
 public:
  // One 4-byte value, at its address.
  explicit KEPT_SCRIPT_WORDS(const int32_t* word) noexcept;
  // Every value of a list, wherever the list holds them at the sweep.
  explicit KEPT_SCRIPT_WORDS(const std::vector<int32_t>* words) noexcept;
  ~KEPT_SCRIPT_WORDS();
  // A copy would name its original's place: the owner lists its own.
  KEPT_SCRIPT_WORDS(const KEPT_SCRIPT_WORDS&) = delete;
  KEPT_SCRIPT_WORDS& operator=(const KEPT_SCRIPT_WORDS&) = delete;

  // Shows the sweep the bytes of every listed place.
  static void ShowAll(RETIRED_HANDLE_SWEEP& sweep);

 private:
  using SHOW = void (*)(const void* place, RETIRED_HANDLE_SWEEP& sweep);
  KEPT_SCRIPT_WORDS(const void* place, SHOW show) noexcept;

  const void* m_place;
  SHOW m_show;
  KEPT_SCRIPT_WORDS* m_previous = nullptr;
  KEPT_SCRIPT_WORDS* m_next = nullptr;
};

}  // namespace VYN
