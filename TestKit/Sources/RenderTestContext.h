#pragma once
// A render context for tests: the render manager's context, a
// RENDER_CONTEXT_DX9_PC on the SDL dummy video driver, opened on either the
// recording graphics system (every device call logged, answers from a
// description) or the real OpenGL device on EGL surfaceless (llvmpipe).
// While it lives, a stepping time source makes the device's waits cost no
// wall time, failure reports and log lines are captured (and do not end the
// test), and message boxes are answered and recorded.
//
// Open may fail (that is what some tests check): IsOpen says so, and the
// context and the captured texts stay readable.

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Sources/Render/RecordingGraphics.h"

namespace VYN::KCORE {
class RENDER_CONTEXT_DX9_PC;
}

namespace VYN::TEST {

class RENDER_TEST_CONTEXT {
 public:
  enum class DEVICE { RECORDING, OPENGL };
  struct OPTIONS {
    DEVICE device = DEVICE::RECORDING;
    PLATFORM::RECORDING_DESCRIPTION description = PLATFORM::RECORDING_DESCRIPTION::Default();
    bool fullScreen = false;
    int32_t displayMode = 0;
    int32_t windowWidth = 640;
    int32_t windowHeight = 480;
  };

  explicit RENDER_TEST_CONTEXT(const OPTIONS& options);
  RENDER_TEST_CONTEXT() : RENDER_TEST_CONTEXT(OPTIONS{}) {}
  ~RENDER_TEST_CONTEXT();
  RENDER_TEST_CONTEXT(const RENDER_TEST_CONTEXT&) = delete;
  RENDER_TEST_CONTEXT& operator=(const RENDER_TEST_CONTEXT&) = delete;

  // True when OpenGL on EGL surfaceless can be set up here; otherwise the
  // reason is in *reason (for GTEST_SKIP).
  static bool IsOpenGlAvailable(std::string* reason);

  bool IsOpen() const { return m_open; }
  // The context (null when it could not be created or opened).
  KCORE::RENDER_CONTEXT_DX9_PC* Context() const;
  // The recording system (null on OpenGL).
  PLATFORM::RECORDING_GRAPHICS_SYSTEM* Recording() const { return m_recording; }
  // Device calls logged since the last ClearLog.
  std::vector<std::string>& DeviceLog();
  // Log lines and failure reports (without the call stack) since creation.
  const std::vector<std::string>& Messages() const { return m_messages; }
  bool HasMessage(const std::string& text) const;
  // Message boxes shown: "caption|text".
  const std::vector<std::string>& Boxes() const { return m_boxes; }
  // Reads the back buffer (B, G, R, A rows from the top); empty without a device.
  std::vector<uint32_t> ReadBackBuffer() const;

  // Called by the capture hooks.
  void AddMessage(const char* text) { m_messages.emplace_back(text); }
  void AddBox(const char* caption, const char* text) { m_boxes.push_back(std::string(caption) + "|" + text); }

 private:
  bool m_open = false;
  PLATFORM::RECORDING_GRAPHICS_SYSTEM* m_recording = nullptr;
  std::vector<std::string> m_messages;
  std::vector<std::string> m_boxes;
  std::vector<std::string> m_emptyLog;
  void* m_sink = nullptr;
  void* m_previousBox = nullptr;
  bool m_previousLogOutput = false;
};

}  // namespace VYN::TEST
