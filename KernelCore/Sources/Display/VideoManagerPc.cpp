/*
 * Plays one video at a time. Open closes the previous video, resolves a confined path under the
 * video root, opens the decoder and makes a texture; Update then carries each due frame from
 * decoder to texture. The root is shared by all managers, and a change affects later calls of Open
 * only.
 */
#include "KernelCore/Sources/Display/VideoManagerPc.h"

#include <cstdio>
#include <string>

#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/File/PathMapping.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "Platform/Sources/Video.h"

namespace VYN::KCORE {

namespace {

// Built on first use and never deleted, so it stays valid while other static objects are
// destroyed.
std::string& VideoRoot() {
  static auto* root = new std::string(".");
  return *root;
}

// A folder or file name of a video path: one confined component.
bool IsVideoPathPart(const char* part) {
  if (part == nullptr || *part == '\0') return false;
  return IsConfinedRelativePath(part);
}

}  // namespace

void VIDEO_MANAGER_PC::SetVideoRoot(const char* root) { VideoRoot() = root != nullptr && *root ? root : "."; }

// The buffer is emptied first, so a refused part leaves an empty string. snprintf answers the full
// length even when it cuts: "intro" and "a.bik" give 21 characters, so size must be at least 22.
bool VIDEO_MANAGER_PC::FormatVideoPath(const char* folder, const char* name, char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return false;
  buffer[0] = '\0';
  if (!IsVideoPathPart(folder) || !IsVideoPathPart(name)) return false;
  const int written = std::snprintf(buffer, size_t(size), "videos\\%s\\PC\\%s", folder, name);
  return written > 0 && written < size;
}

VIDEO_MANAGER_PC::~VIDEO_MANAGER_PC() { Close(); }

int32_t VIDEO_MANAGER_PC::Open(const char* folder, const char* name, bool loop) {
  Close();
  char path[PATH_SIZE];
  bool usable = false;
  if (m_useVideosFolder != 0) {
    usable = FormatVideoPath(folder, name, path, PATH_SIZE);
    // Refilled just so the warning below can name the path; usable stays false.
    if (!usable) std::snprintf(path, sizeof(path), "videos\\%s\\PC\\%s", folder ? folder : "", name ? name : "");
  } else {
    std::snprintf(path, sizeof(path), "%s", name != nullptr ? name : "");
    usable = name != nullptr && IsConfinedRelativePath(name);
  }
  std::string resolved;
  if (usable) usable = ResolveConfinedPath(VideoRoot().c_str(), path, resolved);
  std::string error;
  // Close has left m_file null, so a path refused above falls into the same failure branch as a
  // file that does not open.
  if (usable) m_file = PLATFORM::VIDEO_FILE::Open(resolved.c_str(), loop, &error);
  if (m_file == nullptr) {
    // A missing video is the data's business: the caller tries another folder.
    LogWarning("BinkOpen %s failed", path);
    return -1;
  }
  CreateVideoTexture();
  m_open = 1;
  m_loop = loop ? 1 : 0;
  m_paused = 0;
  return 0;
}

bool VIDEO_MANAGER_PC::CreateVideoTexture() {
  if (m_file == nullptr) return false;
  DestroyTexture();
  m_texture = new TEXTURE_DX(false);
  return m_texture->CreateVideoSurface(m_file->GetWidth(), m_file->GetHeight());
}

void VIDEO_MANAGER_PC::DestroyTexture() {
  delete m_texture;
  m_texture = nullptr;
}

void VIDEO_MANAGER_PC::Close() {
  if (m_open == 0 && m_file == nullptr) return;
  delete m_file;
  m_file = nullptr;
  DestroyTexture();
  m_open = 0;
}

void VIDEO_MANAGER_PC::Update() {
  if (m_open == 0 || m_file == nullptr || !m_file->IsFrameDue()) return;
  m_file->DecodeFrame();
  // Decoding and advancing do not depend on the texture, so playback goes on when it is missing or
  // cannot be locked.
  if (m_texture != nullptr && m_texture->GetDeviceTexture() != nullptr) {
    uint32_t pitch = 0;
    if (void* bits = m_texture->Lock(&pitch)) {
      m_file->CopyToBuffer(bits, pitch, uint32_t(m_file->GetWidth()), uint32_t(m_file->GetHeight()));
      m_texture->Unlock();
    }
  }
  // Tested after the copy and before NextFrame moves on: with 100 frames, the update that handles
  // frame 100 closes. The return is needed because Close has deleted m_file.
  if (m_loop == 0 && m_file->GetFrameNumber() == m_file->GetFrameCount()) {
    Close();
    return;
  }
  m_file->NextFrame();
}

void VIDEO_MANAGER_PC::Pause() {
  if (m_file == nullptr) return;
  m_file->Pause(true);
  m_paused = 1;
}

void VIDEO_MANAGER_PC::Resume() {
  if (m_file == nullptr) return;
  m_file->Pause(false);
  m_paused = 0;
}

void VIDEO_MANAGER_PC::SetVolume(int32_t volume) {
  if (m_file == nullptr) return;
  // Clamped before it becomes the player's 16-bit volume.
  m_file->SetVolume(volume < 0 ? 0 : volume > 32768 ? 32768 : volume);
}

void VIDEO_MANAGER_PC::GetSize(int32_t* width, int32_t* height) {
  const int32_t w = m_file != nullptr ? m_file->GetWidth() : 0;
  const int32_t h = m_file != nullptr ? m_file->GetHeight() : 0;
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
}

}  // namespace VYN::KCORE
