/*
 * Links every living place into one doubly linked list, whose nodes are the place objects
 * themselves. A sweep walks the list and calls the function each place was built with, which
 * passes on either a fixed block of bytes or a vector's current contents.
 */
#include "KernelCom/Sources/ComBasis/KeptScriptWords.h"

#include "KernelCom/Sources/ComBasis/ComHandle.h"

namespace VYN {

namespace {

KEPT_SCRIPT_WORDS* s_first = nullptr;

void ShowWordList(const void* place, int32_t, RETIRED_HANDLE_SWEEP& sweep) {
  const auto* words = static_cast<const std::vector<int32_t>*>(place);
  // Asks the vector for its address and size at each sweep, since both may change after listing:
  // three words give 12 bytes.
  sweep.Scan(words->data(), static_cast<int64_t>(words->size() * sizeof(int32_t)));
}

}  // namespace

void KEPT_SCRIPT_WORDS::ShowBytes(const void* place, int32_t size, RETIRED_HANDLE_SWEEP& sweep) {
  sweep.Scan(place, size);
}

KEPT_SCRIPT_WORDS::KEPT_SCRIPT_WORDS(const int32_t* word) noexcept
    : KEPT_SCRIPT_WORDS(word, sizeof(int32_t), &ShowBytes) {}

KEPT_SCRIPT_WORDS::KEPT_SCRIPT_WORDS(const std::vector<int32_t>* words) noexcept
    : KEPT_SCRIPT_WORDS(words, 0, &ShowWordList) {}

KEPT_SCRIPT_WORDS::KEPT_SCRIPT_WORDS(const void* place, int32_t size, SHOW show) noexcept
    : m_place(place), m_size(size), m_show(show), m_next(s_first) {
  if (s_first != nullptr) s_first->m_previous = this;
  s_first = this;
}

KEPT_SCRIPT_WORDS::~KEPT_SCRIPT_WORDS() {
  if (m_previous != nullptr) {
    m_previous->m_next = m_next;
  } else {
    // No previous node means this one is the head, so the head moves on.
    s_first = m_next;
  }
  if (m_next != nullptr) m_next->m_previous = m_previous;
}

void KEPT_SCRIPT_WORDS::ShowAll(RETIRED_HANDLE_SWEEP& sweep) {
  for (const KEPT_SCRIPT_WORDS* place = s_first; place != nullptr; place = place->m_next)
    place->m_show(place->m_place, place->m_size, sweep);
}

}  // namespace VYN
