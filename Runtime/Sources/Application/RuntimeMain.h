#pragma once

#include <cstdint>

namespace VYN::RUN {

class RUNTIME_APP;

// Runs the application: start-up, frame loop, shutdown. Returns the process's
// exit status.
int RuntimeMain(int argc, char** argv);

// The process's exit status for the framework's answer: 0 after an ordinary
// quit, the answer itself after an aborted start-up.
int ProcessExitStatus(const RUNTIME_APP& application, int32_t answer);

}  // namespace VYN::RUN
