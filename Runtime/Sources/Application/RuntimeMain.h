#pragma once

namespace VYN::RUN {

// Runs the application: start-up, frame loop, shutdown. Returns the exit code.
int RuntimeMain(int argc, char** argv);

}  // namespace VYN::RUN
