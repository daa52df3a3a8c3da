#include "KernelCore/Sources/Streaming/StreamHandle.h"

namespace VYN::KCORE {

STREAM_HANDLE::~STREAM_HANDLE() = default;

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
