#pragma once
// The engine's file dialog: the framework's file dialog built from the same
// six arguments, in the same order (open or save, default extension, file
// name, flags, filter, parent window), with the framework's default
// structure size.

#include <cstdint>

#include "Platform/Sources/App/Controls.h"

namespace VYN::WMFC {

class FILE_DIALOG : public PLATFORM::FILE_DIALOG_BASE {
 public:
  FILE_DIALOG(bool open, const char* defaultExtension = nullptr, const char* fileName = nullptr,
              uint32_t flags = 0, const char* filter = nullptr, PLATFORM::WINDOW* parent = nullptr)
      : FILE_DIALOG_BASE(open, defaultExtension, fileName, flags, filter, parent) {}
  ~FILE_DIALOG() override = default;
};

}  // namespace VYN::WMFC
