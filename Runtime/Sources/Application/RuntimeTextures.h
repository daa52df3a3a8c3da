#pragma once
// The application's texture-file functions and the hooks through which the
// render device reaches what lies above it: whether objects come from
// databanks, the no-preload switch, the executable's folder and the two
// loaders of replacement files. Main thread only.

namespace VYN::KCORE {
class TEXTURE_DX;
}

namespace VYN {

// The main texture of an image file that the loaders accept (read as
// ARGB8888), not yet on the device, owned by the caller; null when the file
// does not exist or does not load.
KCORE::TEXTURE_DX* RuntimeLoadTexture(const char* fileName);
// The same for name + ".dds" (pixels, size, format and mip chain).
KCORE::TEXTURE_DX* RuntimeLoadDdsTexture(const char* name);
// Installs the hooks (once at start-up; again is harmless).
void InstallRuntimeTextureHooks();

}  // namespace VYN
