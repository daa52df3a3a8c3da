// The program's entry point: the application object does the rest.
#include "Runtime/Sources/Application/RuntimeMain.h"

int main(int argc, char** argv) {
  return VYN::RUN::RuntimeMain(argc, argv);
}
