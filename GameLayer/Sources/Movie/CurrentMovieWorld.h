#pragma once
// The current movie world: the world into which the entities of a playing
// movie are attached. A movie whose flag word has bit 0x2000 sets it when it
// attaches its scene (the loaded world whose scene holds the movie's scene
// node) and clears it when it detaches the scene again; the movie events'
// attach and detach operations add or remove their entity through this
// world while it is set, and link the entity's node themselves otherwise.
//
// One module-wide counted reference, null until a movie sets it. It lives as
// long as the program and is never released by the exit's destructors: the
// movie that set it clears it. Main thread only.

namespace VYN {
class COM_INSTANCE;
namespace SINT {

class WORLD;

// The reference itself (null when no movie world is current).
COM_INSTANCE& CurrentMovieWorld();
// Sets the reference (an empty reference clears it).
void SetCurrentMovieWorld(const COM_INSTANCE& world);
void ClearCurrentMovieWorld();
// The loaded world behind the reference; null when the reference is null or
// names no loaded world.
WORLD* GetCurrentMovieWorld();

}  // namespace SINT
}  // namespace VYN
