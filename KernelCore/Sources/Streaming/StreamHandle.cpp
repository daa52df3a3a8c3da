/*
 * Keeps the links between handles two-way and passes time down them. AddChild and RemoveChild edit
 * both lists together, and the destructor relies on that to find each list that still names the
 * dying handle. SetTime recurses, so the links must never form a cycle.
 */
#include "KernelCore/Sources/Streaming/StreamHandle.h"

#include <algorithm>

namespace VYN::KCORE {

namespace {
void EraseHandle(std::vector<STREAM_HANDLE*>& list, const STREAM_HANDLE* handle) {
  // std::remove compacts the list and erase cuts the tail, so duplicates go in one call and an
  // absent handle changes nothing.
  list.erase(std::remove(list.begin(), list.end(), handle), list.end());
}
}  // namespace

STREAM_HANDLE::~STREAM_HANDLE() {
  for (STREAM_HANDLE* parent : m_parents) EraseHandle(parent->m_children, this);
  for (STREAM_HANDLE* child : m_children) EraseHandle(child->m_parents, this);
}

void STREAM_HANDLE::AddChild(STREAM_HANDLE* child) {
  if (child == nullptr) return;
  m_children.push_back(child);
  child->m_parents.push_back(this);
}

void STREAM_HANDLE::RemoveChild(STREAM_HANDLE* child) {
  if (child == nullptr) return;
  EraseHandle(m_children, child);
  EraseHandle(child->m_parents, this);
}

bool STREAM_HANDLE::HasChild(const STREAM_HANDLE* child) const {
  return std::find(m_children.begin(), m_children.end(), child) != m_children.end();
}

void STREAM_HANDLE::SetTime(float t) {
  m_time = t;
  for (STREAM_HANDLE* child : m_children) child->SetTime(t);
}

void STREAM_HANDLE::SetPaused(bool on) {
  m_paused = on ? 1 : 0;
  if (on) {
    Pause();
  } else {
    Resume();
  }
}

}  // namespace VYN::KCORE
