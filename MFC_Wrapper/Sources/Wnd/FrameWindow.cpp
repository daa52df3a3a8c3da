/*
 * Defines the frame window's run-time class record, whose CreateObject entry lets a window object
 * be made from the record alone.
 */
#include "MFC_Wrapper/Sources/Wnd/FrameWindow.h"

namespace VYN::WMFC {

constinit const PLATFORM::RUNTIME_CLASS FRAME_WINDOW::s_runtimeClass = {
    "FRAME_WINDOW", sizeof(FRAME_WINDOW), &FRAME_WINDOW::CreateObject, &PLATFORM::WINDOW::s_runtimeClass};

const PLATFORM::RUNTIME_CLASS* FRAME_WINDOW::GetRuntimeClass() const { return &s_runtimeClass; }

PLATFORM::OBJECT* FRAME_WINDOW::CreateObject() { return new FRAME_WINDOW; }

}  // namespace VYN::WMFC
