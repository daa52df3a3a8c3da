#pragma once
// Call stacks and the names of code addresses, from the running program
// itself: the unwinder gives the return addresses, the executable's own
// symbol table (read once, before any fault) names the engine's functions and
// the dynamic loader names the code of shared libraries.

#include <cstddef>
#include <cstdint>

namespace VYN::PLATFORM {

// Fills frames with the return addresses of the calling thread, innermost
// first, leaving out the capture itself and `skip` more frames. Answers the
// number of frames written. Async-signal-safe once PrepareStackCapture ran.
int32_t CaptureStack(uintptr_t* frames, int32_t capacity, int32_t skip);
// Loads the unwinder so that CaptureStack can run inside a signal handler.
void PrepareStackCapture();

// Bounds [low, high) of the calling thread's stack. Not signal-safe.
bool GetThreadStackBounds(uintptr_t* low, uintptr_t* high);
// Walks saved frame pointers from framePointer: each frame holds the caller's
// frame pointer, with the return address just above it. Stops at a frame
// outside [low, high), at a frame that does not lie above the one before, and
// at a return address of 0. Async-signal-safe.
int32_t WalkFramePointers(uintptr_t framePointer, uintptr_t low, uintptr_t high, uintptr_t* frames,
                          int32_t capacity);

// Reads the executable's symbol table (once; later calls answer at once,
// and a call while the table is being read waits for it). Answers whether a
// table is loaded.
bool LoadNativeSymbols();
// Starts reading the table on a thread of its own and answers at once (reads
// it on the calling thread when no thread can be started); lets the held
// reading of PrepareNativeSymbols through. A signal-safe lookup made
// meanwhile on another thread waits for it, up to 2 seconds.
void StartLoadingNativeSymbols();
// Makes the thread that reads the table and holds it until it is let
// through: by StartLoadingNativeSymbols (the program calls it once its first
// frame is shown, so that the reading takes no processor time from the
// start) or by a signal-safe lookup, which then waits for it as above (a
// fault at start-up is still named). A non-signal-safe lookup meanwhile
// reads the table itself. Reads it at once when no thread can be made;
// nothing when the table is read or being read already.
void HoldNativeSymbols();
// Readies the table as the process wants it: held on a thread of its own
// (HoldNativeSymbols) when the program defines ReadsSymbolsOnAThread, else
// read at once on the calling thread. A process that makes no thread of its
// own stays single-threaded that way: a thread made once, even ended, keeps
// the C library's heap on its locked paths for good.
void PrepareNativeSymbols();
// Defined, answering true, by the program whose start-up reads its table
// on a thread (its entry point's file); undefined, so null, elsewhere. The
// fault translator is installed with the engine heap, before main runs and
// before any start-up code could say so.
[[gnu::weak]] bool ReadsSymbolsOnAThread();

// Names the function that holds the code address: writes its readable name
// (cut to size, terminated) and answers the function's start address; answers
// 0 and leaves text untouched when nothing is known. With signalSafe, only the
// table loaded beforehand is consulted, names are not demangled and nothing
// is allocated.
uintptr_t FindNativeSymbol(uintptr_t address, char* text, size_t size, bool signalSafe);

}  // namespace VYN::PLATFORM
