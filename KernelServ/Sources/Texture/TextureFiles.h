#pragma once
// Image files as device textures, for the program's own images (the display
// manager's screen images, the replacement files): the file is read through a
// temporary texture resource and its main texture handed over. Main thread
// only.

namespace VYN::KCORE {
class TEXTURE_DX;
}

namespace VYN::KSERV {

// The main texture of an image file that the loaders accept (read as
// ARGB8888), not yet on the device, owned by the caller; null when the file
// does not exist or does not load.
KCORE::TEXTURE_DX* LoadTextureFile(const char* fileName);
// The same for name + ".dds" (pixels, size, format and mip chain).
KCORE::TEXTURE_DX* LoadDdsTextureFile(const char* name);

}  // namespace VYN::KSERV
