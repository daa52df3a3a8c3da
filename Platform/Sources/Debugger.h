#pragma once
// Debugger output and breaks. The debugger output is the process's standard
// error stream (file descriptor 2); every write goes straight to the
// descriptor, so these operations are safe inside a signal handler.

#include <cstddef>

namespace VYN::PLATFORM {

// Writes the text to the debugger output (nothing for null).
void DebuggerOutput(const char* text);
// Writes the text followed by a line end, in one write.
void DebuggerOutputLine(const char* text);
// While silenced the two above write nothing (fuzzing and tools that run
// the engine over millions of inputs); fault reports still go out.
void SetDebuggerOutputSilenced(bool silenced);
// Writes size bytes to a descriptor, retrying short writes and interrupted
// calls. Async-signal-safe.
void WriteAll(int descriptor, const char* data, size_t size);

// An extra descriptor that fault reports are also written to (a log file),
// -1 for none.
void SetFaultLogDescriptor(int descriptor);
int GetFaultLogDescriptor();

// True when a debugger (a tracer) is attached to the process.
bool IsDebuggerPresent();
// Stops in the attached debugger; does nothing when none is attached (a
// breakpoint trap without a debugger would end the process).
void DebugBreak();

}  // namespace VYN::PLATFORM
