#pragma once
// A playing cursor over a streamed object: the current time (seconds), the
// block in use, a pause flag, a slaved flag and child handles whose time
// follows this one. SetTime carries the time down the whole tree of children.
// A slaved handle never sets its own time: its master does, through SetTime.
// The handle neither adds nor removes references when it changes block, and
// does not own its children. Parent and child know each other: a handle that
// goes leaves its parents' child lists and its children's parent lists, so
// that neither side ever reaches a handle that is gone. Main thread only.

#include <cstdint>
#include <vector>

namespace VYN::KCORE {

class STREAM_BLOCK;

class STREAM_HANDLE {
 public:
  STREAM_HANDLE() = default;
  STREAM_HANDLE(const STREAM_HANDLE&) = delete;
  STREAM_HANDLE& operator=(const STREAM_HANDLE&) = delete;
  // Frees the child array, not the children.
  virtual ~STREAM_HANDLE();

  virtual void Play() = 0;
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  virtual bool IsPlaying() = 0;

  // Stores t, then sets t on every child in order.
  void SetTime(float t);
  float GetTime() const { return m_time; }
  void SetBlock(STREAM_BLOCK* block) { m_block = block; }
  STREAM_BLOCK* GetBlock() const { return m_block; }
  void SetPartitionIndex(int32_t index) { m_partitionIndex = index; }
  int32_t GetPartitionIndex() const { return m_partitionIndex; }
  void SetSlaved(bool on) { m_slaved = on ? 1 : 0; }
  bool IsSlaved() const { return m_slaved != 0; }
  // Stores the flag, then Pause when true, Resume when false.
  void SetPaused(bool on);
  bool IsPaused() const { return m_paused != 0; }
  // Appends (the same handle may be added twice).
  void AddChild(STREAM_HANDLE* child);
  // Every entry of the child goes.
  void RemoveChild(STREAM_HANDLE* child);
  int32_t GetChildCount() const { return static_cast<int32_t>(m_children.size()); }
  bool HasChild(const STREAM_HANDLE* child) const;

 private:
  float m_time = 0.0f;
  STREAM_BLOCK* m_block = nullptr;
  int32_t m_partitionIndex = -1;
  uint8_t m_paused = 0;
  uint8_t m_slaved = 0;
  std::vector<STREAM_HANDLE*> m_children;
  std::vector<STREAM_HANDLE*> m_parents;
};

}  // namespace VYN::KCORE
