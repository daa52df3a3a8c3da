#pragma once
// The frame profiler: code sections bracketed by BeginSample and
// EndSample(id) add their duration and one call to the node of the id; once
// per frame Update turns the accumulated times into averages, shares and
// extremes over a window of ten frames. The nodes form a fixed tree declared
// once by Init. Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

struct PROFILE_NODE {
  enum : uint8_t {
    FLAG_HAS_PARENT = 1u << 0,
    FLAG_DISPLAYED = 1u << 1,
  };

  VYN_STRING name;
  float frameTime = 0.0f;   // ms sampled this frame
  float windowTime = 0.0f;  // ms sampled in the frames of the current window
  float average = 0.0f;     // ms per frame over the last window
  // Percentage of the last window's duration spent in this node.
  float share = 0.0f;
  float minimumAverage = 65536.0f;
  float maximumAverage = 0.0f;
  float minimumShare = 65536.0f;
  float maximumShare = 0.0f;
  int32_t calls = 0;      // samples this frame
  int32_t lastCalls = 0;  // calls of the last frame of the last window
  uint8_t flags = 0;
  std::vector<int32_t> children;  // node indices, in declaration order
};

class PROFILER {
 public:
  static constexpr int32_t NODE_ID_COUNT = 115;
  static constexpr int32_t MAX_OPEN_SAMPLES = 16;
  static constexpr int32_t WINDOW_FRAMES = 10;

  // Declares the engine's tree of 115 ids, shows every node, enables the
  // profiler. Any previous declaration is forgotten.
  static void Init();
  // Forgets every node and disables the profiler.
  static void Clear();
  // Room for n ids (new ones without node) and n nodes; clears the sample
  // stack.
  static void Reserve(int32_t n);
  // Appends a node for the id; a negative parent makes it a root. Answers
  // its index, or -1 when the id is out of range or already declared, or the
  // parent is not declared.
  static int32_t AddNode(const char* name, int32_t id, int32_t parentId);

  static void BeginSample();
  static void EndSample(int32_t id);
  // Clears this frame's time and calls of the id's node (every node for -1),
  // then starts a new frame.
  static void ResetFrame(int32_t id);
  static void Update();

  static void ShowNode(const char* name);
  static void HideNode(const char* name);
  static void ShowAll();
  static void HideAll();

  // The node at an index, null out of range.
  static const PROFILE_NODE* GetNode(int32_t index);
  static int32_t GetNodeCount();
  // The index of the id's node, -1 when the id has none.
  static int32_t GetNodeIndex(int32_t id);
  static int32_t GetRootCount();
  static int32_t GetRoot(int32_t i);
  // Adds the share and the average of every descendant, depth first, then of
  // the node itself, to the two totals.
  static void SumSubtree(int32_t index, float& shareTotal, float& msTotal);

  static void SetEnabled(bool enabled);
  static bool IsEnabled();
  static int32_t GetOpenSampleCount();
};

}  // namespace VYN
