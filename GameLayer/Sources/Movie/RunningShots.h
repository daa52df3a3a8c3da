#pragma once
// The running shots: the shots (SHOT) that fly a camera, in the order they
// were started, each entry a counted reference. SHOT::Start appends its shot
// (a shot started again while it runs has two entries); SHOT::Stop, its
// release and its destruction erase its first entry. Once a frame
// UpdateShots advances the entries present when it starts, first to last,
// by the game time step, then drops, last to first, those whose shot has
// finished. An entry removed during the walk (a shot stopped by another's
// end notification) is not advanced after its removal and costs no other
// entry its turn; its place closes up when the walk ends, and the list's
// hold on it is released only then. An entry added during the walk waits
// for the next frame.
//
// InstallRunningShots installs the list behind RUNNING_SHOTS
// (GameLayerLists.h) and CAMERA_SHOT_LINK (CameraLinks.h) at start-up.
// Main thread only.

#include <cstdint>

namespace VYN {
class COM_INSTANCE;
namespace SINT {

class SHOT;

void AddRunningShot(SHOT* shot);
// Erases the first entry that refers to the shot; nothing when none does.
void RemoveRunningShot(SHOT* shot);
void UpdateShots();
// The walk with a given step (milliseconds); UpdateShots passes the game
// time step.
void UpdateShotsBy(float dtMs);
// Every entry goes; the shots are neither stopped nor told.
void ClearRunningShots();
// Stops every listed shot whose driven camera is the given one (compared by
// handle: an empty reference matches the shots that drive no camera).
void StopShotsUsingCamera(const COM_INSTANCE& camera);
// The shot of an entry (null outside the list or for an emptied place).
SHOT* GetRunningShot(int32_t index);
int32_t GetRunningShotCount();

void InstallRunningShots();

}  // namespace SINT
}  // namespace VYN
