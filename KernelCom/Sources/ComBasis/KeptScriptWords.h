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

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VYN {

class RETIRED_HANDLE_SWEEP;

class KEPT_SCRIPT_WORDS {
 public:
  // One 4-byte value, at its address.
  explicit KEPT_SCRIPT_WORDS(const int32_t* word) noexcept;
  // Every 4-byte value of an array (ints or floats a script handed), at
  // its address.
  template <typename T, std::size_t N>
  explicit KEPT_SCRIPT_WORDS(const T (&values)[N]) noexcept
      : KEPT_SCRIPT_WORDS(values, static_cast<int32_t>(sizeof values), &ShowBytes) {
    static_assert(sizeof(T) == sizeof(int32_t), "a script's value is 4 bytes");
  }
  // Every value of a list, wherever the list holds them at the sweep.
  explicit KEPT_SCRIPT_WORDS(const std::vector<int32_t>* words) noexcept;
  ~KEPT_SCRIPT_WORDS();
  // A copy would name its original's place: the owner lists its own.
  KEPT_SCRIPT_WORDS(const KEPT_SCRIPT_WORDS&) = delete;
  KEPT_SCRIPT_WORDS& operator=(const KEPT_SCRIPT_WORDS&) = delete;

  // Shows the sweep the bytes of every listed place.
  static void ShowAll(RETIRED_HANDLE_SWEEP& sweep);

 private:
  using SHOW = void (*)(const void* place, int32_t size, RETIRED_HANDLE_SWEEP& sweep);
  KEPT_SCRIPT_WORDS(const void* place, int32_t size, SHOW show) noexcept;
  static void ShowBytes(const void* place, int32_t size, RETIRED_HANDLE_SWEEP& sweep);

  const void* m_place;
  // The bytes at the place (a list's are wherever it holds them).
  int32_t m_size;
  SHOW m_show;
  KEPT_SCRIPT_WORDS* m_previous = nullptr;
  KEPT_SCRIPT_WORDS* m_next = nullptr;
};

}  // namespace VYN
