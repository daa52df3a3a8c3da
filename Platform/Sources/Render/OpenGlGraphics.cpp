// The OpenGL back end of the graphics device interface. Every device owns a
// new OpenGL 4.5 core context (EGL surfaceless, or SDL's on the framework
// window) and draws into a framebuffer object, its back buffer; Present
// copies the back buffer into a second framebuffer object, the front buffer
// that screenshots read, and, on a window, onto the window before swapping.
//
// Buffer locks map the buffer object: a discard orphans the storage first
// and maps it unsynchronised, a no-overwrite lock maps unsynchronised (the
// caller promises not to touch data a draw still reads), any other lock maps
// normally. Draws use the fixed-function programs generated from the state
// (FixedFunctionGl.h). Depth runs from 0 to 1 (glClipControl) and the
// programs negate y, so the window origin is the top-left corner as the
// classic device has it: the back buffer's first row is the image's top row,
// render targets are sampled the right way up and edges on pixel centres
// fill by the top-left rule.

#include <EGL/egl.h>
#include <EGL/eglext.h>
// glcorearb.h declares the GL entry points as plain functions only when this is defined before the
// include; the direct gl calls below depend on it.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Sources/App/DialogOverlay.h"
#include "Platform/Sources/App/Messages.h"
#include "Platform/Sources/App/Window.h"
#include "Platform/Sources/Process.h"
#include "Platform/Sources/Render/FixedFunctionGl.h"
#include "Platform/Sources/Render/GraphicsDevice.h"
#include "Platform/Sources/Render/GraphicsStates.h"
#include "Platform/Sources/Render/OpenGlReference.h"

namespace VYN::PLATFORM {

namespace {

// Written from the main thread's paths. MakeEglContext, which may run on the preparing thread,
// hands its reason back through a pointer instead of writing here.
std::string g_glError;

void SetGlError(const char* text) { g_glError = text; }

// ---------------------------------------------------------------- contexts

// The GL context of one device, on EGL or on an SDL window.
struct OGL_CONTEXT {
  EGLDisplay eglDisplay = EGL_NO_DISPLAY;
  EGLContext eglContext = EGL_NO_CONTEXT;
  SDL_Window* window = nullptr;
  SDL_GLContext sdlContext = nullptr;

  // The SDL context decides which API is used. The EGL branch passes no surfaces, because the
  // device draws into framebuffer objects and needs no default framebuffer. SDL reports success as
  // 0 and EGL as EGL_TRUE; both become true here.
  bool MakeCurrent() const {
    if (sdlContext != nullptr) return SDL_GL_MakeCurrent(window, sdlContext) == 0;
    return eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, eglContext) == EGL_TRUE;
  }
  // Unbinds before deleting, since EGL only marks a context for deletion while it is current. The
  // handles are cleared, so a second call does nothing. The window and the EGL display stay open:
  // neither belongs to one context.
  void Destroy() {
    if (sdlContext != nullptr) {
      SDL_GL_MakeCurrent(window, nullptr);
      SDL_GL_DeleteContext(sdlContext);
      sdlContext = nullptr;
    }
    if (eglContext != EGL_NO_CONTEXT) {
      eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(eglDisplay, eglContext);
      eglContext = EGL_NO_CONTEXT;
    }
  }
};

// The surfaceless display, initialised once (from whichever thread asks
// first; its initialisation loads the driver). EGL_NO_DISPLAY, with the
// reason in *error, when there is none.
EGLDisplay OpenSurfacelessDisplay(const char** error) {
  // call_once makes a second thread wait until the first has finished, so the preparing thread and
  // the main thread may both come here. A failure is remembered as well: later callers get the
  // same reason without another attempt.
  static std::once_flag s_once;
  static EGLDisplay s_display = EGL_NO_DISPLAY;
  static const char* s_error = nullptr;
  std::call_once(s_once, [] {
    // Asked of EGL_NO_DISPLAY, this lists the client extensions, which are available before a
    // display exists. Null means that this EGL has no such list.
    const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (extensions == nullptr || strstr(extensions, "EGL_MESA_platform_surfaceless") == nullptr) {
      s_error = "EGL has no surfaceless platform";
      return;
    }
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
      s_error = "eglGetPlatformDisplayEXT missing";
      return;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || eglInitialize(display, &major, &minor) != EGL_TRUE) {
      s_error = "EGL surfaceless display cannot be initialised";
      return;
    }
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
      s_error = "EGL cannot bind OpenGL";
      return;
    }
    // Stored as the last step, so a display that failed at an earlier step is not handed out.
    s_display = display;
  });
  if (s_display == EGL_NO_DISPLAY) *error = s_error;
  return s_display;
}

// A new OpenGL 4.5 core context on the surfaceless display, current on no
// thread; false with the reason in *error.
bool MakeEglContext(OGL_CONTEXT* context, const char** error) {
  EGLDisplay display = OpenSurfacelessDisplay(error);
  if (display == EGL_NO_DISPLAY) return false;
  // EGL keeps the bound API per thread and starts with OpenGL ES. The binding in
  // OpenSurfacelessDisplay reached only the thread that ran it, so the thread that creates a
  // context binds OpenGL for itself.
  eglBindAPI(EGL_OPENGL_API);
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  // No config is given because the context never gets an EGL surface whose pixel format it would
  // have to match. There is no share context either, so object names of one device mean nothing in
  // another.
  EGLContext egl = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (egl == EGL_NO_CONTEXT) {
    *error = "EGL refuses an OpenGL 4.5 core context";
    return false;
  }
  context->eglDisplay = display;
  context->eglContext = egl;
  return true;
}

// Makes a context made on any thread current on this one; destroys it when
// that fails.
bool MakeEglContextCurrent(OGL_CONTEXT* context) {
  // EGL looks up and releases the current context by the calling thread's bound API, and the
  // context may have been made on another thread.
  eglBindAPI(EGL_OPENGL_API);
  if (context->MakeCurrent()) return true;
  context->Destroy();
  SetGlError("EGL context cannot be made current");
  return false;
}

// Makes a context and binds it on the calling thread, for when neither a prepared nor a spare one
// is at hand. Both steps leave their reason in the graphics error when they fail.
bool CreateEglContext(OGL_CONTEXT* context) {
  const char* error = nullptr;
  if (!MakeEglContext(context, &error)) {
    SetGlError(error);
    return false;
  }
  return MakeEglContextCurrent(context);
}

// The off-screen context made ahead (PrepareOffscreenGraphics): a thread of
// its own loads the driver and makes the context while the program starts;
// the first off-screen graphics system takes it, waiting for the thread. A
// context nobody took goes with the program: at its exit the thread is only
// waited for, since EGL may already have closed its displays by then.
class PREPARED_OFFSCREEN_CONTEXT {
 public:
  static PREPARED_OFFSCREEN_CONTEXT& Get() {
    static PREPARED_OFFSCREEN_CONTEXT s_prepared;
    return s_prepared;
  }
  ~PREPARED_OFFSCREEN_CONTEXT() {
    // Destroying a std::thread that is still joinable ends the program through std::terminate, so
    // a context that was prepared but not taken still needs this join.
    if (m_thread.joinable()) m_thread.join();
  }

  void Start() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The flag stays set after the context has been taken, so a later Start does not prepare a
    // second one.
    if (m_started) return;
    m_started = true;
    m_thread = std::thread([this] {
      // Loading the driver allocates some 3 MB in small blocks (the
      // sample's first frame finds 2.7 MB of them in use).
      PrepareThreadHeap(kDriverHeapBytes);
      // The thread writes m_made, m_context and m_error without the mutex. Wait reads them only
      // after join, which orders these writes before its reads.
      m_made = MakeEglContext(&m_context, &m_error);
    });
  }
  // The prepared context, current on this thread; false when none was
  // prepared (or it could not be made: the reason is then the graphics
  // error, and the caller may try again itself).
  bool Take(OGL_CONTEXT* context) {
    if (!Wait(context)) return false;
    return MakeEglContextCurrent(context);
  }

 private:
  PREPARED_OFFSCREEN_CONTEXT() = default;
  // Joins the thread once; answers its context, which is then no longer
  // kept here.
  bool Wait(OGL_CONTEXT* context) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Not joinable means that Start has not run or that the context was already asked for. Neither
    // case touches the graphics error; the caller goes on to make a context itself.
    if (!m_thread.joinable()) return false;
    // Joined while the mutex is held. The thread does not take this mutex, so it can finish.
    m_thread.join();
    if (!m_made) {
      SetGlError(m_error);
      return false;
    }
    *context = m_context;
    // Emptied so that the context has one owner, the caller, who must destroy it.
    m_context = OGL_CONTEXT();
    return true;
  }

  // 3 << 20 is 3,145,728 bytes, or 3 MB.
  static constexpr size_t kDriverHeapBytes = size_t{3} << 20;
  std::mutex m_mutex;
  std::thread m_thread;
  bool m_started = false;
  bool m_made = false;
  OGL_CONTEXT m_context;
  const char* m_error = nullptr;
};

bool CreateWindowContext(SDL_Window* window, OGL_CONTEXT* context) {
  // SDL reads the requested version and profile when it creates the context, so they are set
  // before SDL_GL_CreateContext.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GLContext gl = SDL_GL_CreateContext(window);
  if (gl == nullptr) {
    g_glError = std::string("SDL refuses an OpenGL 4.5 core context: ") + SDL_GetError();
    return false;
  }
  context->window = window;
  context->sdlContext = gl;
  return context->MakeCurrent();
}

// ---------------------------------------------------------------- objects

// Shared by a device and its objects: false once the device's GL context is
// gone, so that late releases do not touch another context's names.
using DEVICE_ALIVE = std::shared_ptr<bool>;

// The textures a device's stages are given and the ones bound to GL's
// texture units. A stage's texture is bound when a draw needs it, so that a
// texture set and taken away again between two draws costs the driver no
// state change. Textures are told apart by a serial that is never used
// again (GL reuses names). Shared with the device's textures: a texture
// deleted while set or bound is forgotten, as GL forgets it.
struct OGL_TEXTURE_UNITS {
  // Serials are counted up before use, so the first texture has 1 and 0 stays free for an empty
  // stage. Its name is 0 too, which unbinds the unit in Apply.
  static constexpr uint64_t NONE = 0;
  // Unequal to the serials of textures and to NONE, so Apply binds the unit again even when the
  // stage wants no texture.
  static constexpr uint64_t UNKNOWN = ~uint64_t{0};  // bound behind the device's back
  struct UNIT {
    GLuint name = 0;
    uint64_t serial = NONE;
  };
  UNIT wanted[8];
  UNIT bound[8];

  // Binds each stage's texture that is not bound yet.
  void Apply() {
    for (uint32_t stage = 0; stage < 8; ++stage) {
      // Take serial 5 bound at the last draw, then the stage set to none and back to 5: the
      // comparison finds 5 on both sides and no GL call is made.
      if (wanted[stage].serial == bound[stage].serial) continue;
      glBindTextureUnit(stage, wanted[stage].name);
      bound[stage] = wanted[stage];
    }
  }
  // After code that binds textures itself: each unit is bound again.
  void BoundElsewhere() {
    // Only marks the units; the binding itself waits for Apply at the next draw. The names can
    // stay as they are, because Apply compares serials alone.
    for (UNIT& unit : bound) unit.serial = UNKNOWN;
  }
  // A texture is deleted: no stage keeps it, no unit holds it.
  void Forget(uint64_t serial) {
    for (uint32_t stage = 0; stage < 8; ++stage) {
      // Left in place, a wanted entry would bind a deleted name at the next draw. The bound entry
      // is emptied because GL itself sets a unit back to 0 when the texture on it is deleted in
      // the current context.
      if (wanted[stage].serial == serial) wanted[stage] = UNIT();
      if (bound[stage].serial == serial) bound[stage] = UNIT();
    }
  }
};
using TEXTURE_UNITS = std::shared_ptr<OGL_TEXTURE_UNITS>;

// A buffer object of fixed size. One lock at a time: m_mapped refuses a second Lock, and a
// ReadBack, until Unlock. The destructor is private, so Release is the way to end it.
class OGL_BUFFER final : public GFX_BUFFER {
 public:
  // Takes over a name whose storage CreateBuffer has already allocated. Size and usage are kept
  // because a discard allocates the same storage anew.
  OGL_BUFFER(DEVICE_ALIVE alive, GLuint name, uint32_t size, GLenum usage)
      : m_alive(std::move(alive)), m_name(name), m_size(size), m_usage(usage) {}
  void Release() override {
    // Once the device is gone its context has taken the buffer with it, and the name could belong
    // to another context's object; then only the C++ object is deleted.
    if (*m_alive) {
      if (m_mapped) glUnmapNamedBuffer(m_name);
      glDeleteBuffers(1, &m_name);
    }
    delete this;
  }
  GFX_RESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override {
    *data = nullptr;
    if (!*m_alive || m_mapped) return GFX_ERR_INVALIDCALL;
    // Size 0 means the rest of the buffer: 60 bytes at offset 40 of 100. At offset 100 the rest is
    // 0, which the next test refuses.
    if (size == 0) size = offset < m_size ? m_size - offset : 0;
    // Written as a subtraction because offset + size could wrap around in 32 bits. The first test
    // ensures that m_size - offset does not go below zero.
    if (offset > m_size || size > m_size - offset || size == 0) return GFX_ERR_INVALIDCALL;
    GLbitfield access = GL_MAP_WRITE_BIT;
    // Tested before the no-overwrite flag, so a lock that carries both gets new storage. The old
    // contents of the whole buffer are given up, even when the lock covers a part of it.
    if (flags & GFX_LOCK_DISCARD) {
      glNamedBufferData(m_name, m_size, nullptr, m_usage);  // orphan: the draws in flight keep the old storage
      access |= GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT;
    } else if (flags & GFX_LOCK_NOOVERWRITE) {
      // Invalidating the range frees the driver from keeping its old bytes. The caller must
      // therefore write all of the locked range that a later draw reads.
      access |= GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT;
    }
    void* pointer = glMapNamedBufferRange(m_name, offset, size, access);
    if (pointer == nullptr) return GFX_ERR_INVALIDCALL;
    m_mapped = true;
    *data = pointer;
    return GFX_OK;
  }
  // Must come before a draw that reads the buffer: GL refuses to draw from a buffer that is mapped
  // without the persistent flag, and Lock does not ask for that flag.
  GFX_RESULT Unlock() override {
    if (!*m_alive || !m_mapped) return GFX_ERR_INVALIDCALL;
    glUnmapNamedBuffer(m_name);
    m_mapped = false;
    return GFX_OK;
  }
  uint32_t GetSize() const override { return m_size; }
  bool ReadBack(uint32_t offset, uint32_t size, void* out) override {
    // Size 0 succeeds here and copies nothing, unlike in Lock, where it means the rest of the
    // buffer. A locked buffer is refused because GL does not read back mapped storage.
    if (!*m_alive || m_mapped || offset > m_size || size > m_size - offset) return false;
    if (size != 0) glGetNamedBufferSubData(m_name, offset, size, out);
    return true;
  }
  GLuint GetName() const { return m_name; }

 private:
  ~OGL_BUFFER() override = default;
  DEVICE_ALIVE m_alive;
  GLuint m_name;
  uint32_t m_size;
  GLenum m_usage;
  bool m_mapped = false;
};

// A vertex array object with its attribute formats, and the layout facts that the program key
// needs. The vertex array also holds the stream and index bindings, which is why the device binds
// both again when the declaration changes.
class OGL_DECLARATION final : public GFX_DECLARATION {
 public:
  OGL_DECLARATION(DEVICE_ALIVE alive, GLuint vao, const FF_VERTEX_LAYOUT& layout)
      : m_alive(std::move(alive)), m_vao(vao), m_layout(layout) {}
  void Release() override {
    if (*m_alive) glDeleteVertexArrays(1, &m_vao);
    delete this;
  }
  GLuint GetVao() const { return m_vao; }
  const FF_VERTEX_LAYOUT& GetLayout() const { return m_layout; }

 private:
  ~OGL_DECLARATION() override = default;
  DEVICE_ALIVE m_alive;
  GLuint m_vao;
  FF_VERTEX_LAYOUT m_layout;
};


// How a surface format lives in OpenGL: stored as it is where OpenGL has the
// layout (with a swizzle for X, L and A formats), else expanded on upload.
struct OGL_FORMAT {
  GFX_FORMAT format;
  GLenum internal;
  GLenum layout;  // pixel format of the upload (0: compressed)
  GLenum type;
  // What a sample returns as red, green, blue and alpha: a stored channel, or the constants 0 and
  // 1. GL applies it when sampling and ReadBackColours applies the same table on the processor.
  GLint swizzle[4];
  // For formats that are expanded, layout and type describe the bytes after the expansion, not the
  // locked ones.
  int32_t expand;  // 0 none; 1 A8R3G3B2 to BGRA; 2 A4L4 to RG
};

constexpr GLint R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, ONE = GL_ONE, ZERO = GL_ZERO;

// MakeTexture refuses formats without a row. Layout 0 marks the compressed rows. X formats upload
// their spare bits as alpha but sample as opaque through ONE. GL_BGRA with a packed REV type puts
// blue in the lowest bits, which is the classic 16-bit layout.
const OGL_FORMAT kTextureFormats[] = {
    {GFX_FMT_R8G8B8, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, {R, G, B, ONE}, 0},
    {GFX_FMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {R, G, B, A}, 0},
    {GFX_FMT_X8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {R, G, B, ONE}, 0},
    {GFX_FMT_R5G6B5, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {R, G, B, ONE}, 0},
    {GFX_FMT_X1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, ONE}, 0},
    {GFX_FMT_A1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, A}, 0},
    {GFX_FMT_A4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {R, G, B, A}, 0},
    {GFX_FMT_X4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {R, G, B, ONE}, 0},
    {GFX_FMT_R3G3B2, GL_R3_G3_B2, GL_RGB, GL_UNSIGNED_BYTE_3_3_2, {R, G, B, ONE}, 0},
    {GFX_FMT_A8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {ZERO, ZERO, ZERO, R}, 0},
    {GFX_FMT_L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {R, R, R, ONE}, 0},
    {GFX_FMT_A8L8, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {R, R, R, G}, 0},
    {GFX_FMT_A4L4, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {R, R, R, G}, 2},
    {GFX_FMT_A8R3G3B2, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {R, G, B, A}, 1},
    {GFX_FMT_V8U8, GL_RG8_SNORM, GL_RG, GL_BYTE, {R, G, ONE, ONE}, 0},
    {GFX_FMT_DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, {R, G, B, A}, 0},
    {GFX_FMT_DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {R, G, B, A}, 0},
    {GFX_FMT_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {R, G, B, A}, 0},
};

// Null for a format without a row, such as the depth formats or P8. MakeTexture refuses such a
// format, while CreateRenderTarget falls back to GL_RGBA8 storage.
const OGL_FORMAT* FindTextureFormat(GFX_FORMAT format) {
  for (const OGL_FORMAT& entry : kTextureFormats)
    if (entry.format == format) return &entry;
  return nullptr;
}

// Spreads a 3-bit value over 0 to 255: 7 gives 255, and 4 gives 1020 / 7 = 145. Higher bits are
// masked off, so callers only shift their field down.
uint8_t Expand3(uint32_t v) { return static_cast<uint8_t>(255 * (v & 7) / 7); }

// Storage is fixed at construction and filled through memory on the heap: LockRect hands out fresh
// bytes, UnlockRect expands them where the format needs it, uploads them and frees them. Each face
// and level has its own entry, so several may be locked at once.
class OGL_TEXTURE final : public GFX_TEXTURE {
 public:
  OGL_TEXTURE(DEVICE_ALIVE alive, TEXTURE_UNITS units, const OGL_FORMAT* format, uint32_t width, uint32_t height,
              uint32_t levels, bool cube)
      : GFX_TEXTURE(format->format, width, height, levels, cube), m_alive(std::move(alive)), m_units(std::move(units)),
        m_serial(++s_serials), m_gl(format), m_staging(size_t{cube ? 6u : 1u} * levels) {
    glCreateTextures(cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, 1, &m_name);
    // Allocates the full chain at once, and for a cube all six faces. Size and format cannot
    // change afterwards, so Upload uses the SubImage calls.
    glTextureStorage2D(m_name, static_cast<GLsizei>(levels), format->internal, static_cast<GLsizei>(width),
                       static_cast<GLsizei>(height));
    glTextureParameteriv(m_name, GL_TEXTURE_SWIZZLE_RGBA, format->swizzle);
    glTextureParameteri(m_name, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
  }
  void Release() override {
    if (*m_alive) {
      m_units->Forget(m_serial);
      glDeleteTextures(1, &m_name);
    }
    delete this;
  }
  GLuint GetName() const { return m_name; }
  uint64_t GetSerial() const { return m_serial; }
  bool IsCompressed() const { return m_gl->layout == 0; }
  GFX_RESULT LockRect(uint32_t face, uint32_t level, void** bits, uint32_t* pitch) override {
    if (!*m_alive || !HasLevel(face, level)) return GFX_ERR_INVALIDCALL;
    // Faces follow one another, each with all its levels: in a cube of 5 levels, face 2 level 1 is
    // entry 2 * 5 + 1 = 11.
    STAGING& staging = m_staging[face * m_levels + level];
    uint32_t rowBytes = GetLevelPitch(m_gl->format, GetLevelWidth(level));
    // Not cleared: a lock is write-only, like the device's.
    staging.size = size_t{rowBytes} * GetLevelRows(m_gl->format, GetLevelHeight(level));
    // Locking a level again before its unlock frees the first memory, so the pointer from the
    // earlier lock must not be used any more.
    staging.bytes.reset(new uint8_t[staging.size]);
    *bits = staging.bytes.get();
    *pitch = rowBytes;
    return GFX_OK;
  }
  GFX_RESULT UnlockRect(uint32_t face, uint32_t level) override {
    if (!*m_alive || !HasLevel(face, level)) return GFX_ERR_INVALIDCALL;
    STAGING& staging = m_staging[face * m_levels + level];
    // The bytes exist only between a lock and its unlock, so an unlock without a lock ends here.
    if (staging.bytes == nullptr) return GFX_ERR_INVALIDCALL;
    // The whole level goes up, including bytes the caller left unwritten, so a lock has to fill
    // the complete level.
    Upload(face, level, staging.bytes.get(), staging.size);
    staging.bytes.reset();
    return GFX_OK;
  }
  bool ReadBackColours(uint32_t face, uint32_t level, uint32_t* out) override {
    if (!*m_alive || !HasLevel(face, level)) return false;
    GLsizei w = static_cast<GLsizei>(GetLevelWidth(level)), h = static_cast<GLsizei>(GetLevelHeight(level));
    std::vector<uint8_t> rgba(size_t{static_cast<uint32_t>(w)} * static_cast<uint32_t>(h) * 4);
    // Rows are read without padding, to match the size of the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // For a cube this call counts the faces as layers: face is the z offset, with a depth of 1. GL
    // itself decodes DXT blocks and widens the smaller formats to RGBA8.
    glGetTextureSubImage(m_name, static_cast<GLint>(level), 0, 0, static_cast<GLint>(face), w, h, 1, GL_RGBA,
                         GL_UNSIGNED_BYTE, static_cast<GLsizei>(rgba.size()), rgba.data());
    // What sampling gives: the swizzle applied.
    for (size_t i = 0; i < rgba.size() / 4; ++i) {
      uint8_t channel[4];
      for (int c = 0; c < 4; ++c) {
        GLint source = m_gl->swizzle[c];
        // GL_RED to GL_ALPHA are consecutive numbers, so subtracting GL_RED gives the channel
        // index 0 to 3 within the texel.
        channel[c] = source == GL_ZERO  ? 0
                     : source == GL_ONE ? 255
                                        : rgba[i * 4 + static_cast<size_t>(source - GL_RED)];
      }
      // Alpha sits in the top byte and blue in the lowest, which a little-endian machine stores as
      // B, G, R, A. An L8 texel of 0x80 becomes 0xFF808080: red three times, then the constant
      // one.
      out[i] = (uint32_t{channel[3]} << 24) | (uint32_t{channel[0]} << 16) | (uint32_t{channel[1]} << 8) | channel[2];
    }
    return true;
  }

 private:
  ~OGL_TEXTURE() override = default;

  void Upload(uint32_t face, uint32_t level, const uint8_t* bits, size_t size) {
    GLsizei w = static_cast<GLsizei>(GetLevelWidth(level)), h = static_cast<GLsizei>(GetLevelHeight(level));
    const void* data = bits;
    std::vector<uint8_t> expanded;
    if (m_gl->expand == 1) {  // A8R3G3B2 -> B, G, R, A bytes
      // Two source bytes a texel become four. The colour byte has red in bits 5 to 7, green in 2
      // to 4 and blue in 0 and 1. The factor 85 spreads blue's two bits over the full range, as 85
      // * 3 = 255.
      expanded.resize(size * 2);
      for (size_t i = 0; i < size / 2; ++i) {
        uint8_t v = bits[i * 2], alpha = bits[i * 2 + 1];
        expanded[i * 4 + 0] = static_cast<uint8_t>(85 * (v & 3));
        expanded[i * 4 + 1] = Expand3(v >> 2);
        expanded[i * 4 + 2] = Expand3(v >> 5);
        expanded[i * 4 + 3] = alpha;
      }
      data = expanded.data();
    } else if (m_gl->expand == 2) {  // A4L4 -> luminance, alpha bytes
      // One source byte a texel becomes two. The factor 17 spreads four bits over the full range,
      // as 17 * 15 = 255: the byte 0xF3 gives luminance 51 and alpha 255.
      expanded.resize(size * 2);
      for (size_t i = 0; i < size; ++i) {
        expanded[i * 2] = static_cast<uint8_t>(17 * (bits[i] & 0xF));
        expanded[i * 2 + 1] = static_cast<uint8_t>(17 * (bits[i] >> 4));
      }
      data = expanded.data();
    }
    // LockRect hands out rows without padding, while GL by default expects them to start at
    // multiples of 4 bytes. An R5G6B5 row of 5 texels has 10 bytes, and GL would step 12.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLint mip = static_cast<GLint>(level);
    // Cube faces go through the 3D calls, with the face as z offset and a depth of 1. The
    // compressed calls take the internal format and a byte count in place of a pixel layout and
    // type.
    if (m_gl->layout == 0 && m_cube) {
      glCompressedTextureSubImage3D(m_name, mip, 0, 0, static_cast<GLint>(face), w, h, 1, m_gl->internal,
                                    static_cast<GLsizei>(size), data);
    } else if (m_gl->layout == 0) {
      glCompressedTextureSubImage2D(m_name, mip, 0, 0, w, h, m_gl->internal, static_cast<GLsizei>(size), data);
    } else if (m_cube) {
      glTextureSubImage3D(m_name, mip, 0, 0, static_cast<GLint>(face), w, h, 1, m_gl->layout, m_gl->type,
                          data);
    } else {
      glTextureSubImage2D(m_name, mip, 0, 0, w, h, m_gl->layout, m_gl->type, data);
    }
  }

  static inline uint64_t s_serials = 0;  // textures are made on the main thread
  DEVICE_ALIVE m_alive;
  TEXTURE_UNITS m_units;
  uint64_t m_serial;
  const OGL_FORMAT* m_gl;
  GLuint m_name = 0;
  struct STAGING {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
  };
  std::vector<STAGING> m_staging;
};

// Counts vertices, or indices for an indexed draw: 10 triangles need 30 as a list and 12 as a
// strip. A type without a case of its own is drawn as a triangle list.
GLenum PrimitiveMode(uint32_t type, uint32_t primitives, GLsizei* vertices) {
  switch (type) {
    case GFX_PT_POINTLIST: *vertices = static_cast<GLsizei>(primitives); return GL_POINTS;
    case GFX_PT_LINELIST: *vertices = static_cast<GLsizei>(primitives * 2); return GL_LINES;
    case GFX_PT_TRIANGLESTRIP: *vertices = static_cast<GLsizei>(primitives + 2); return GL_TRIANGLE_STRIP;
    default: *vertices = static_cast<GLsizei>(primitives * 3); return GL_TRIANGLES;
  }
}

// A colour/depth framebuffer pair of the back or front buffer.
struct OGL_TARGET {
  GLuint framebuffer = 0;
  GLuint colour = 0;
  GLuint depth = 0;

  // Zero samples gives plain single-sampled storage through the same calls. When the result is
  // false, the names made so far stay in the fields, so Destroy has to run all the same.
  bool Create(uint32_t width, uint32_t height, uint32_t samples, bool withDepth) {
    glCreateFramebuffers(1, &framebuffer);
    glCreateRenderbuffers(1, &colour);
    glNamedRenderbufferStorageMultisample(colour, static_cast<GLsizei>(samples), GL_RGBA8, static_cast<GLsizei>(width),
                                          static_cast<GLsizei>(height));
    glNamedFramebufferRenderbuffer(framebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    if (withDepth) {
      glCreateRenderbuffers(1, &depth);
      glNamedRenderbufferStorageMultisample(depth, static_cast<GLsizei>(samples), GL_DEPTH24_STENCIL8,
                                            static_cast<GLsizei>(width), static_cast<GLsizei>(height));
      glNamedFramebufferRenderbuffer(framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    }
    return glCheckNamedFramebufferStatus(framebuffer, GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  // Skips names that are 0, so it may follow a failed Create or none at all, as for m_resolve on a
  // device without multisampling.
  void Destroy() {
    if (framebuffer != 0) glDeleteFramebuffers(1, &framebuffer);
    if (colour != 0) glDeleteRenderbuffers(1, &colour);
    if (depth != 0) glDeleteRenderbuffers(1, &depth);
    framebuffer = colour = depth = 0;
  }
};

// Lights each vertex in camera space with one directional and one point light; the point light
// stops at its range. Locations 0, 2 and 3 are those CreateVertexDeclaration gives to position,
// normal and the first texture coordinates. The normal is used at the length u_normal leaves it.
// Negating y last gives the image the same orientation as the generated programs do.
const char* const kReferenceVertexShader = R"(#version 450 core
layout(location = 0) in vec3 a_position;
layout(location = 2) in vec3 a_normal;
layout(location = 3) in vec2 a_uv;
uniform mat4 u_worldView;
uniform mat3 u_normal;
uniform mat4 u_projection;
uniform vec3 u_toSun;
uniform vec3 u_sun;
uniform vec3 u_lamp;
uniform vec4 u_lampPosition;  // camera space, w = range
uniform vec3 u_lampAttenuation;
uniform vec3 u_ambient;       // material ambient x global ambient
uniform vec4 u_diffuse;
out vec4 v_colour;
out vec2 v_uv;
void main() {
  vec3 cam = (u_worldView * vec4(a_position, 1.0)).xyz;
  vec3 n = u_normal * a_normal;
  vec3 light = max(dot(n, u_toSun), 0.0) * u_sun;
  vec3 toward = u_lampPosition.xyz - cam;
  float d = length(toward);
  if (d <= u_lampPosition.w) {
    float a = 1.0 / (u_lampAttenuation.x + u_lampAttenuation.y * d + u_lampAttenuation.z * d * d);
    light += a * max(dot(n, toward / d), 0.0) * u_lamp;
  }
  v_colour = vec4(clamp(u_ambient + u_diffuse.rgb * light, 0.0, 1.0), u_diffuse.a);
  v_uv = a_uv;
  gl_Position = u_projection * vec4(cam, 1.0);
  gl_Position.y = -gl_Position.y;
}
)";

// Unit 0 is the device's first stage, so that stage's sampler object filters this texture. The
// product is left unclamped, so a scale of 2 may pass 1 before the target stores it.
const char* const kReferenceFragmentShader = R"(#version 450 core
layout(binding = 0) uniform sampler2D s_texture;
uniform float u_textureScale;  // the colour's: 1, or 2 for a doubling stage
in vec4 v_colour;
in vec2 v_uv;
out vec4 o_colour;
void main() {
  vec4 texel = texture(s_texture, v_uv);
  o_colour = vec4(texel.rgb * v_colour.rgb * u_textureScale, texel.a * v_colour.a);
}
)";

// A program of the two hand-written shaders; 0 when one does not build.
GLuint BuildHandWrittenProgram(const char* vertexSource, const char* fragmentSource) {
  // Answers 0 for a shader that does not compile, with the shader already deleted, so the caller
  // has only good names to clean up.
  auto compile = [](GLenum kind, const char* source) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      glDeleteShader(shader);
      return 0u;
    }
    return shader;
  };
  GLuint vs = compile(GL_VERTEX_SHADER, vertexSource);
  GLuint fs = compile(GL_FRAGMENT_SHADER, fragmentSource);
  GLuint program = 0;
  if (vs != 0 && fs != 0) {
    program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
      glDeleteProgram(program);
      program = 0;
    }
  }
  // GL keeps an attached shader until its program is deleted, so giving up the names here is
  // enough in both cases: after a good link, and when the other shader or the link failed.
  if (vs != 0) glDeleteShader(vs);
  if (fs != 0) glDeleteShader(fs);
  return program;
}

GLuint BuildReferenceProgram() { return BuildHandWrittenProgram(kReferenceVertexShader, kReferenceFragmentShader); }

// a x b for row vectors.
GFX_MATRIX ReferenceProduct(const GFX_MATRIX& a, const GFX_MATRIX& b) {
  // Starts at zero because the loop adds to it. For row vectors v a b applies a first, so a mesh's
  // world matrix is the first argument and the view the second.
  GFX_MATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}

// A surface of the device: a renderbuffer of its own, the level of a
// texture, or the back buffer's colour or depth renderbuffer. A colour
// surface gets a framebuffer of its own on first use as a copy source or
// destination (the back buffer's colour uses the back buffer's).
class OGL_SURFACE final : public GFX_SURFACE {
 public:
  // Tells Release what the surface owns. Only an OWN_RENDERBUFFER deletes m_name; the level's name
  // belongs to its texture, and the back buffer's renderbuffers belong to the device's OGL_TARGET.
  enum KIND { OWN_RENDERBUFFER, TEXTURE_LEVEL, BACK_RENDERBUFFER };
  // Framebuffer 0 means that the surface makes one on demand and deletes it itself; a given one
  // stays the property of the caller. A texture level holds the texture's name but no hold on the
  // texture, which must outlive the use of the surface.
  OGL_SURFACE(DEVICE_ALIVE alive, KIND kind, GLuint name, uint32_t level, GFX_FORMAT format, uint32_t width,
              uint32_t height, uint32_t samples, bool depth, GLuint framebuffer)
      : GFX_SURFACE(format, width, height, samples, depth), m_alive(std::move(alive)), m_kind(kind), m_name(name),
        m_level(level), m_framebuffer(framebuffer), m_ownFramebuffer(framebuffer == 0) {}
  void AddRef() override { ++m_references; }
  void Release() override {
    // The device's references count like those of callers, so a surface that is still bound
    // survives its creator's Release.
    if (--m_references > 0) return;
    if (*m_alive) {
      if (m_kind == OWN_RENDERBUFFER) glDeleteRenderbuffers(1, &m_name);
      if (m_ownFramebuffer && m_framebuffer != 0) glDeleteFramebuffers(1, &m_framebuffer);
    }
    delete this;
  }
  // Lets callers attach a surface without knowing how it is stored. The attachment is the colour
  // point for colour surfaces and the combined depth and stencil point for depth surfaces.
  void Attach(GLuint framebuffer, GLenum attachment) const {
    if (m_kind == TEXTURE_LEVEL)
      glNamedFramebufferTexture(framebuffer, attachment, m_name, static_cast<GLint>(m_level));
    else
      glNamedFramebufferRenderbuffer(framebuffer, attachment, GL_RENDERBUFFER, m_name);
  }
  // The framebuffer that holds the colour surface alone.
  GLuint Framebuffer() {
    if (m_framebuffer == 0) {
      // Made on the first copy, so a surface that is only drawn to, through the device's own
      // target framebuffer, needs none.
      glCreateFramebuffers(1, &m_framebuffer);
      Attach(m_framebuffer, GL_COLOR_ATTACHMENT0);
    }
    return m_framebuffer;
  }

 private:
  ~OGL_SURFACE() override = default;
  DEVICE_ALIVE m_alive;
  KIND m_kind;
  GLuint m_name;
  uint32_t m_level;
  GLuint m_framebuffer;
  bool m_ownFramebuffer;
  // The first reference belongs to whoever receives the new surface.
  int32_t m_references = 1;
};

// Most state setters only record a value and mark what it affects. PrepareDraw turns the marks
// into GL state, a program and the uniform block just before a draw, so a state set many times
// between two draws is worked out once. Clears, the viewport, buffer bindings and target changes
// go to GL at once.
class OGL_DEVICE final : public GFX_DEVICE {
 public:
  // Takes over the context, which must be current when Initialise runs and which Release destroys.
  OGL_DEVICE(const OGL_CONTEXT& context, uint32_t width, uint32_t height, uint32_t samples)
      : m_context(context), m_width(width), m_height(height), m_samples(samples) {}

  bool Initialise() {
    // The front buffer gets no samples and no depth, since it only receives finished images. After
    // a failure the caller still has to call Release, which copes with parts that were not made.
    if (!m_back.Create(m_width, m_height, m_samples, true) || !m_front.Create(m_width, m_height, 0, false)) {
      SetGlError("the back buffer cannot be created");
      return false;
    }
    // GL cannot read pixels from a multisampled framebuffer, so ReadBackBuffer needs this plain
    // one to copy into first.
    if (m_samples > 0 && !m_resolve.Create(m_width, m_height, 0, false)) return false;
    // The classic device's conventions: depth 0 to 1, and the window origin
    // at the top left: the programs negate y, so the image's top row is the
    // first row in memory and GL's fill rule (lower left in its own terms)
    // becomes the classic top-left rule.
    glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    // A vertex array that enables no array for a location takes these constants instead. Location
    // 1 is the first colour, 8 the second and 7 the blend weights, as CreateVertexDeclaration
    // assigns them.
    glVertexAttrib4f(1, 1.0f, 1.0f, 1.0f, 1.0f);  // diffuse without one: white
    glVertexAttrib4f(8, 0.0f, 0.0f, 0.0f, 0.0f);  // specular without one: black
    glVertexAttrib4f(7, 0.0f, 0.0f, 0.0f, 0.0f);
    glCreateBuffers(1, &m_valuesBuffer);
    glNamedBufferData(m_valuesBuffer, sizeof(FF_VALUES), nullptr, GL_DYNAMIC_DRAW);
    // The binding refers to the buffer object and covers its whole size, so PrepareDraw can give
    // the buffer new storage without binding it again.
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, m_valuesBuffer);
    glCreateSamplers(8, m_samplers);
    // FF_STATE has no initial values of its own, so this must come before the samplers are derived
    // from it and before the first draw.
    m_ff.SetDefaults();
    for (uint32_t stage = 0; stage < 8; ++stage) {
      // All parameters are sent: m_samplerGl still holds zeros, which is not what a new GL sampler
      // has, so a comparison would mislead.
      ApplySampler(stage, true);
      glBindSampler(stage, m_samplers[stage]);
    }
    // With this on, points take their size from the vertex program rather than from glPointSize.
    glEnable(GL_PROGRAM_POINT_SIZE);
    // GL's lowest row is the image's top row here, so counting from the lower left puts t = 0 at
    // the upper edge of a point in the image.
    glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
    glBindFramebuffer(GL_FRAMEBUFFER, m_back.framebuffer);
    glViewport(0, 0, static_cast<GLsizei>(m_width), static_cast<GLsizei>(m_height));
    m_viewport = GFX_VIEWPORT{0, 0, m_width, m_height, 0.0f, 1.0f};
    // The back buffer keeps its alpha (RGBA8, as the targets' textures).
    m_backColour = new OGL_SURFACE(m_alive, OGL_SURFACE::BACK_RENDERBUFFER, m_back.colour, 0, GFX_FMT_A8R8G8B8,
                                   m_width, m_height, m_samples, false, m_back.framebuffer);
    // Passes no framebuffer. StretchRect and UpdateSurface refuse depth surfaces, so this one does
    // not come to need its own.
    m_backDepth = new OGL_SURFACE(m_alive, OGL_SURFACE::BACK_RENDERBUFFER, m_back.depth, 0, GFX_FMT_D24S8, m_width,
                                  m_height, m_samples, true, 0);
    m_target = m_backColour;
    // A second reference besides the one m_backColour holds. SetRenderTarget can then release
    // whatever is bound without asking whether it is the back buffer; the depth surface below
    // follows the same rule.
    m_target->AddRef();
    m_depth = m_backDepth;
    m_depth->AddRef();
    m_boundFramebuffer = m_back.framebuffer;
    // Serves each combination of target and depth other than the back buffer's own pair;
    // BindTargets changes its attachments.
    glCreateFramebuffers(1, &m_targetFramebuffer);
    return true;
  }

  // ---- render targets ----
  GFX_RESULT CreateRenderTarget(uint32_t width, uint32_t height, GFX_FORMAT format, uint32_t multiSample, uint32_t,
                                bool, GFX_SURFACE** out) override {
    *out = nullptr;
    const OGL_FORMAT* glFormat = FindTextureFormat(format);
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    // Types from 2 up are sample counts in themselves. GFX_MULTISAMPLE_NONE and
    // GFX_MULTISAMPLE_NONMASKABLE, 0 and 1, both give a surface without multisampling.
    uint32_t samples = multiSample >= GFX_MULTISAMPLE_2_SAMPLES ? multiSample : 0;
    // 8192 is also the largest texture size GetDeviceCaps reports. Block formats are refused
    // because GL cannot render into compressed storage.
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || static_cast<GLint>(samples) > maxSamples ||
        (glFormat != nullptr && glFormat->layout == 0))
      return GFX_ERR_INVALIDCALL;
    GLuint renderbuffer = 0;
    glCreateRenderbuffers(1, &renderbuffer);
    // A format without a row in kTextureFormats is stored as GL_RGBA8, while the surface goes on
    // reporting the format that was asked for.
    glNamedRenderbufferStorageMultisample(renderbuffer, static_cast<GLsizei>(samples),
                                          glFormat != nullptr ? glFormat->internal : GL_RGBA8,
                                          static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    *out = new OGL_SURFACE(m_alive, OGL_SURFACE::OWN_RENDERBUFFER, renderbuffer, 0, format, width, height, samples,
                           false, 0);
    return GFX_OK;
  }
  GFX_RESULT GetSurfaceLevel(GFX_TEXTURE* texture, uint32_t level, GFX_SURFACE** out) override {
    *out = nullptr;
    auto* gl = static_cast<OGL_TEXTURE*>(texture);
    // Only an existing level of an uncompressed 2D texture can be attached as a target here. The
    // usage given at creation is not consulted, as the texture does not keep it.
    if (gl == nullptr || gl->IsCube() || gl->IsCompressed() || !gl->HasLevel(0, level)) return GFX_ERR_INVALIDCALL;
    *out = new OGL_SURFACE(m_alive, OGL_SURFACE::TEXTURE_LEVEL, gl->GetName(), level, gl->GetFormat(),
                           gl->GetLevelWidth(level), gl->GetLevelHeight(level), 0, false, 0);
    return GFX_OK;
  }
  GFX_RESULT GetRenderTarget(uint32_t index, GFX_SURFACE** out) override {
    // Index 0 is the one colour target there is. For other indices the null surface makes
    // HandOutSurface clear the output and answer the failure.
    return HandOutSurface(index == 0 ? m_target : nullptr, out, GFX_ERR_INVALIDCALL);
  }
  GFX_RESULT GetDepthStencilSurface(GFX_SURFACE** out) override {
    return HandOutSurface(m_depth, out, GFX_ERR_NOTAVAILABLE);
  }
  GFX_RESULT SetRenderTarget(uint32_t index, GFX_SURFACE* surface) override {
    if (index != 0 || surface == nullptr || surface->IsDepth()) return GFX_ERR_INVALIDCALL;
    // The new reference comes before the old one is dropped. Binding the surface that is already
    // bound could otherwise delete it, if the device held its last reference.
    surface->AddRef();
    m_target->Release();
    m_target = static_cast<OGL_SURFACE*>(surface);
    BindTargets();
    // A caller that wants another viewport on the new target has to set it after this call. The
    // depth range goes back to 0 to 1 as well.
    SetViewport(GFX_VIEWPORT{0, 0, surface->GetWidth(), surface->GetHeight(), 0.0f, 1.0f});
    return GFX_OK;
  }
  GFX_RESULT SetDepthStencilSurface(GFX_SURFACE* surface) override {
    if (surface != nullptr && !surface->IsDepth()) return GFX_ERR_INVALIDCALL;
    // Null is allowed and leaves the target without depth, so both counts are guarded. The order,
    // new reference first, matters here for the same reason as in SetRenderTarget.
    if (surface != nullptr) surface->AddRef();
    if (m_depth != nullptr) m_depth->Release();
    m_depth = static_cast<OGL_SURFACE*>(surface);
    BindTargets();
    return GFX_OK;
  }
  GFX_RESULT StretchRect(GFX_SURFACE* source, const GFX_RECT* sourceRect, GFX_SURFACE* destination,
                         const GFX_RECT* destinationRect, uint32_t filter) override {
    if (source == nullptr || destination == nullptr || source->IsDepth() || destination->IsDepth())
      return GFX_ERR_INVALIDCALL;
    GFX_RECT from = sourceRect != nullptr ? *sourceRect : WholeRect(source);
    GFX_RECT to = destinationRect != nullptr ? *destinationRect : WholeRect(destination);
    // Filters from GFX_TEXF_LINEAR up scale smoothly. GL allows linear copies for colour only,
    // which the depth check above ensures.
    return Blit(static_cast<OGL_SURFACE*>(source), from, static_cast<OGL_SURFACE*>(destination), to,
                filter >= GFX_TEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
  }
  GFX_RESULT UpdateSurface(GFX_SURFACE* source, const GFX_RECT* sourceRect, GFX_SURFACE* destination,
                           const int32_t* destinationPoint) override {
    if (source == nullptr || destination == nullptr || source->IsDepth() || destination->IsDepth())
      return GFX_ERR_INVALIDCALL;
    GFX_RECT from = sourceRect != nullptr ? *sourceRect : WholeRect(source);
    int32_t x = destinationPoint != nullptr ? destinationPoint[0] : 0;
    int32_t y = destinationPoint != nullptr ? destinationPoint[1] : 0;
    // Keeps the source's size: a rectangle from (10, 10) to (20, 30) copied to the point (5, 5)
    // covers (5, 5) to (15, 25). Nothing is scaled, so multisampled surfaces pass the size check
    // in Blit.
    GFX_RECT to{x, y, x + from.x2 - from.x1, y + from.y2 - from.y1};
    return Blit(static_cast<OGL_SURFACE*>(source), from, static_cast<OGL_SURFACE*>(destination), to, GL_NEAREST);
  }

  // The alive flag drops first, so buffers, textures and declarations released from now on leave
  // GL alone. The context is then made current, as another one may be, and is destroyed last,
  // after the names that live in it.
  void Release() override {
    *m_alive = false;
    m_context.MakeCurrent();
    ReleaseDialogOverlay(&m_context);
    m_programs.Release();
    if (m_referenceProgram != 0) glDeleteProgram(m_referenceProgram);
    if (m_valuesBuffer != 0) glDeleteBuffers(1, &m_valuesBuffer);
    glDeleteSamplers(8, m_samplers);
    // The alive flag is already false, so the surfaces free their memory without GL calls, and GL
    // names of their own go with the context. After a failed Initialise the pointers may be null.
    for (OGL_SURFACE* surface : {m_target, m_depth, m_backColour, m_backDepth})
      if (surface != nullptr) surface->Release();
    if (m_targetFramebuffer != 0) glDeleteFramebuffers(1, &m_targetFramebuffer);
    m_back.Destroy();
    m_front.Destroy();
    m_resolve.Destroy();
    m_context.Destroy();
    delete this;
  }
  uint32_t GetReferenceCount() const override { return 1; }
  const DEVICE_ALIVE& Alive() const { return m_alive; }
  // The streaming yardstick (OpenGlReference.h): its own buffer, bound in
  // place of the device's stream while it runs.
  void StreamReference(OGL_DECLARATION* declaration, uint32_t batches, uint32_t vertexCount, uint32_t stride,
                       uint32_t capacity, const void* vertices) {
    GLuint buffer = 0;
    glCreateBuffers(1, &buffer);
    glNamedBufferData(buffer, static_cast<GLsizeiptr>(capacity) * stride, nullptr, GL_STREAM_DRAW);
    SetVertexDeclaration(declaration);
    // Has to follow SetVertexDeclaration, which binds the device's own stream to the vertex array
    // when one is set; this replaces it.
    glVertexArrayVertexBuffer(declaration->GetVao(), 0, buffer, 0, static_cast<GLsizei>(stride));
    PrepareDraw(GFX_PT_TRIANGLELIST);
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < batches; ++i) {
      // Starts over when a batch no longer fits. With a capacity of 1000 and batches of 300 the
      // writes go to 0, 300 and 600, and then to 0 again because 900 + 300 passes 1000.
      if (cursor + vertexCount > capacity) cursor = 0;
      // GL keeps commands in order, so writing over a range does not change earlier draws that
      // read it.
      glNamedBufferSubData(buffer, static_cast<GLintptr>(cursor) * stride, static_cast<GLsizeiptr>(vertexCount) * stride,
                           vertices);
      glDrawArrays(GL_TRIANGLES, static_cast<GLint>(cursor), static_cast<GLsizei>(vertexCount));
      cursor += vertexCount;
    }
    glDeleteBuffers(1, &buffer);
    // The vertex array has lost its stream along with the buffer. Null makes draws refuse until
    // the caller sets a stream source again.
    m_stream = nullptr;
  }

  GFX_RESULT BeginScene() override {
    // Only the pairing of the two calls is checked; draws and clears do not look at m_inScene.
    if (m_inScene) return GFX_ERR_INVALIDCALL;
    m_inScene = true;
    return GFX_OK;
  }
  GFX_RESULT EndScene() override {
    if (!m_inScene) return GFX_ERR_INVALIDCALL;
    m_inScene = false;
    return GFX_OK;
  }
  GFX_RESULT Clear(uint32_t count, const GFX_RECT* rects, uint32_t flags, uint32_t colour, float z,
                   uint32_t stencil) override {
    GLbitfield mask = 0;
    if (flags & GFX_CLEAR_TARGET) {
      mask |= GL_COLOR_BUFFER_BIT;
      // glClear obeys the write masks, so a mask left by the last draw would keep channels from
      // being cleared. The depth and stencil masks below are opened for the same reason.
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      // The colour is packed as 0xAARRGGBB: 0xFF0080FF clears to red 0, green 128 / 255, blue 1
      // and alpha 1.
      glClearColor(static_cast<float>((colour >> 16) & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                   static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>(colour >> 24) / 255.0f);
    }
    if (flags & GFX_CLEAR_ZBUFFER) {
      mask |= GL_DEPTH_BUFFER_BIT;
      glDepthMask(GL_TRUE);
      glClearDepth(z);
    }
    if (flags & GFX_CLEAR_STENCIL) {
      mask |= GL_STENCIL_BUFFER_BIT;
      glStencilMask(0xFFFFFFFFu);
      glClearStencil(static_cast<GLint>(stencil));
    }
    if (mask == 0) return GFX_OK;
    // glClear ignores the viewport, so the scissor is what limits it. The test is switched off
    // again afterwards because it would cut later draws and copies.
    glEnable(GL_SCISSOR_TEST);
    if (count == 0 || rects == nullptr) {
      ScissorTopDown(static_cast<int32_t>(m_viewport.x), static_cast<int32_t>(m_viewport.y),
                     static_cast<int32_t>(m_viewport.x + m_viewport.width),
                     static_cast<int32_t>(m_viewport.y + m_viewport.height));
      glClear(mask);
    } else {
      for (uint32_t i = 0; i < count; ++i) {
        ScissorTopDown(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
        glClear(mask);
      }
    }
    glDisable(GL_SCISSOR_TEST);
    m_fixedDirty = true;  // the masks were opened for the clear
    return GFX_OK;
  }
  GFX_RESULT SetViewport(const GFX_VIEWPORT& v) override {
    m_viewport = v;
    // The y coordinate passes unchanged: the programs negate y, so row 0 in GL's window is the
    // image's top row.
    glViewport(static_cast<GLint>(v.x), static_cast<GLint>(v.y), static_cast<GLsizei>(v.width),
               static_cast<GLsizei>(v.height));
    glDepthRange(v.minZ, v.maxZ);
    // The uniform block carries the viewport too, so its values must be worked out again.
    m_valuesDirty = true;
    return GFX_OK;
  }
  GFX_RESULT Present() override {
    GLint w = static_cast<GLint>(m_width), h = static_cast<GLint>(m_height);
    // The modeless dialogs over the image: in the front buffer after the
    // copy, so that the back buffer keeps only what was drawn into it (a
    // frame that draws nothing shows them once, not once more over their
    // last image); a multisampled back buffer takes them before it is
    // resolved.
    if (m_samples > 0) {
      glBindFramebuffer(GL_FRAMEBUFFER, m_back.framebuffer);
      DrawDialogOverlay(&m_context, w, h);
    }
    // Resolves the samples when the back buffer has them. Both rectangles are the same, which GL
    // demands of a copy from a multisampled source.
    glBlitNamedFramebuffer(m_back.framebuffer, m_front.framebuffer, 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT,
                           GL_NEAREST);
    if (m_samples == 0) {
      glBindFramebuffer(GL_FRAMEBUFFER, m_front.framebuffer);
      DrawDialogOverlay(&m_context, w, h);
    }
    if (m_context.sdlContext != nullptr) {
      int32_t ww = 0, wh = 0;
      // Measured in pixels, which can differ from the window's size on dense displays and from the
      // back buffer's size. The copy scales the image to fit.
      SDL_GL_GetDrawableSize(m_context.window, &ww, &wh);
      // The image's top row is the first row: the window's first row is its bottom.
      glBlitNamedFramebuffer(m_front.framebuffer, 0, 0, 0, w, h, 0, wh, ww, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
      SDL_GL_SwapWindow(m_context.window);
    } else {
      // Without a window there is no swap to send the commands on their way, so they are flushed
      // here.
      glFlush();
    }
    // The dialog overlay was drawn into the back or the front buffer, so draws are pointed at the
    // device's current target again.
    glBindFramebuffer(GL_FRAMEBUFFER, m_boundFramebuffer);
    return GFX_OK;
  }
  GFX_RESULT WaitIdle() override {
    glFinish();
    return GFX_OK;
  }
  GFX_RESULT SetMaterial(const GFX_MATERIAL& material) override {
    // Whether the specular colour is black picks the program.
    if (IsBlackColour(material.specular) != IsBlackColour(m_ff.material.specular)) m_keyDirty = true;
    m_ff.material = material;
    m_valuesDirty = true;
    return GFX_OK;
  }
  GFX_RESULT SetRenderState(uint32_t state, uint32_t value) override {
    if (state >= GFX_RS_COUNT) return GFX_ERR_INVALIDCALL;
    m_ff.renderStates[state] = value;
    // The state number is not examined: a render state may feed GL's own states, the uniform
    // values or the program key, so all three are marked. PrepareDraw keeps the current program
    // and uniform block when the results turn out the same.
    m_fixedDirty = m_valuesDirty = m_keyDirty = true;
    return GFX_OK;
  }
  GFX_RESULT SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) override {
    if (stage >= 8 || state >= GFX_TSS_COUNT) return GFX_ERR_INVALIDCALL;
    m_ff.stageStates[stage][state] = value;
    m_valuesDirty = m_keyDirty = true;
    return GFX_OK;
  }
  GFX_RESULT SetSamplerState(uint32_t stage, uint32_t state, uint32_t value) override {
    if (stage >= 8 || state >= GFX_SAMP_COUNT) return GFX_ERR_INVALIDCALL;
    m_ff.samplerStates[stage][state] = value;
    m_samplersDirty |= 1u << stage;
    return GFX_OK;
  }
  // Finds the matrix in m_ff that a transform number stands for: view, projection, eight texture
  // matrices or the world matrices up to GFX_TS_WORLD3. Null for other numbers, which both callers
  // refuse.
  GFX_MATRIX* TransformSlot(uint32_t transform) {
    if (transform == GFX_TS_VIEW) return &m_ff.view;
    if (transform == GFX_TS_PROJECTION) return &m_ff.projection;
    if (transform >= GFX_TS_TEXTURE0 && transform < GFX_TS_TEXTURE0 + 8) return &m_ff.texture[transform - GFX_TS_TEXTURE0];
    if (transform >= GFX_TS_WORLD && transform <= GFX_TS_WORLD3) return &m_ff.world[transform - GFX_TS_WORLD];
    return nullptr;
  }
  GFX_RESULT SetTransform(uint32_t transform, const GFX_MATRIX& matrix) override {
    GFX_MATRIX* slot = TransformSlot(transform);
    if (slot == nullptr) return GFX_ERR_INVALIDCALL;
    *slot = matrix;
    // The key stays unmarked, because matrices live in the uniform block and do not change a
    // program's code.
    m_valuesDirty = true;
    return GFX_OK;
  }
  GFX_RESULT MultiplyTransform(uint32_t transform, const GFX_MATRIX& matrix) override {
    GFX_MATRIX* slot = TransformSlot(transform);
    if (slot == nullptr) return GFX_ERR_INVALIDCALL;
    // Collected in a separate matrix because the slot's old rows are still read for the later
    // elements.
    GFX_MATRIX product;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        product.m[i][j] = matrix.m[i][0] * slot->m[0][j] + matrix.m[i][1] * slot->m[1][j] +
                          matrix.m[i][2] * slot->m[2][j] + matrix.m[i][3] * slot->m[3][j];
    *slot = product;
    m_valuesDirty = true;
    return GFX_OK;
  }
  GFX_RESULT SetLight(uint32_t index, const GFX_LIGHT& light) override {
    if (index >= 8) return GFX_ERR_INVALIDCALL;
    m_ff.lights[index] = light;
    // The program code depends on a light's type and on whether its specular colour is black, so
    // the key is marked along with the values.
    m_valuesDirty = m_keyDirty = true;
    return GFX_OK;
  }
  GFX_RESULT LightEnable(uint32_t index, bool enable) override {
    if (index >= 8) return GFX_ERR_INVALIDCALL;
    m_ff.lightEnabled[index] = enable;
    m_keyDirty = true;
    return GFX_OK;
  }
  GFX_RESULT SetTexture(uint32_t stage, GFX_TEXTURE* texture) override {
    if (stage >= 8) return GFX_ERR_INVALIDCALL;
    auto* gl = static_cast<OGL_TEXTURE*>(texture);
    // The kind goes into the program key, because GLSL samples a 2D texture and a cube through
    // different sampler types.
    m_ff.textureKinds[stage] = gl == nullptr ? FF_TEXTURE_NONE : (gl->IsCube() ? FF_TEXTURE_CUBE : FF_TEXTURE_2D);
    m_keyDirty = true;
    // Bound by the next draw (OGL_TEXTURE_UNITS).
    m_units->wanted[stage] = gl != nullptr ? OGL_TEXTURE_UNITS::UNIT{gl->GetName(), gl->GetSerial()}
                                           : OGL_TEXTURE_UNITS::UNIT();
    return GFX_OK;
  }
  uint32_t GetProgramCount() const override { return m_programs.GetCount(); }
  // For the hand-written yardstick: the render states as the next draw
  // would have them, and a program bound behind the device's back.
  void ApplyDrawingStates() {
    // Covers GL's own states and the samplers. Program, textures and uniform values are left out,
    // since the hand-written program brings its own.
    if (m_fixedDirty) ApplyFixedState();
    ApplySamplers();
  }
  GLuint GetReferenceProgram() {
    // Built on first use. A failed build leaves 0 behind, so the next call tries again.
    if (m_referenceProgram == 0) m_referenceProgram = BuildReferenceProgram();
    return m_referenceProgram;
  }
  // Code that binds textures itself: the next draw binds the stages' again.
  void TexturesBoundElsewhere() { m_units->BoundElsewhere(); }
  void ForgetProgram() {
    // Zero sends the next PrepareDraw through its key branch, where it binds a program again even
    // though no state has changed.
    m_currentProgram = 0;
    m_units->BoundElsewhere();
    BindStream();
    BindIndices();
  }
  // For the whole-frame yardstick: the back buffer it draws into, and the
  // device's drawing state made current again after it drew on its own.
  GLuint GetBackFramebuffer() const { return m_back.framebuffer; }
  uint32_t GetWidth() const { return m_width; }
  uint32_t GetHeight() const { return m_height; }
  void TakeBackDrawingState() {
    // After foreign drawing the device's picture of GL no longer holds, so GL states, values and
    // key are worked out again at the next draw. Sampler objects are not among them: code that
    // draws in between must leave those on units 0 to 7 alone.
    m_fixedDirty = m_valuesDirty = m_keyDirty = true;
    m_units->BoundElsewhere();
    m_currentProgram = 0;
    glUseProgram(0);
    glBindVertexArray(m_declaration != nullptr ? m_declaration->GetVao() : 0);
    BindStream();
    BindIndices();
    glBindFramebuffer(GL_FRAMEBUFFER, m_boundFramebuffer);
    // Sends the recorded viewport to GL again, and with it the depth range.
    SetViewport(m_viewport);
  }
  const char* GetProgramError() const { return m_programs.GetLastError().c_str(); }
  GFX_RESULT SetSoftwareVertexProcessing(bool) override { return GFX_OK; }
  GFX_RESULT ShowCursor(bool show) override {
    if (m_context.sdlContext != nullptr) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
    return GFX_OK;
  }

  GFX_RESULT CreateVertexDeclaration(const GFX_VERTEX_ELEMENT* elements, GFX_DECLARATION** out) override {
    GLuint vao = 0;
    glCreateVertexArrays(1, &vao);
    FF_VERTEX_LAYOUT layout;
    // The list is read until GFX_DECL_END, whose stream is 0xFF, so a declaration must end with
    // it.
    for (const GFX_VERTEX_ELEMENT* e = elements; e->stream != 0xFF; ++e) {
      GLuint location;
      // These locations are an agreement with the shaders: 0 position, 1 and 8 the two colours, 2
      // normal, 3 to 6 texture coordinates, 7 blend weights. A change here has to be made in the
      // shaders as well.
      switch (e->usage) {
        case GFX_DECLUSAGE_POSITION:
        case GFX_DECLUSAGE_POSITIONT: location = 0; break;
        case GFX_DECLUSAGE_COLOR: location = e->usageIndex == 0 ? 1 : 8; break;
        case GFX_DECLUSAGE_NORMAL: location = 2; break;
        // The mask keeps the result within 3 to 6, clear of the blend weights at 7: index 2 gives
        // location 5.
        case GFX_DECLUSAGE_TEXCOORD: location = 3u + (e->usageIndex & 3u); break;
        case GFX_DECLUSAGE_BLENDWEIGHT: location = 7; break;
        // Leaves the switch and moves on to the next element, so a usage without a location takes
        // no part in the vertex array or the layout.
        default: continue;
      }
      // Matters for texture coordinates alone, whose component count becomes part of the layout
      // and so of the program key.
      uint8_t components = e->type == GFX_DECLTYPE_FLOAT2 ? 2 : (e->type == GFX_DECLTYPE_FLOAT3 ? 3 : 4);
      switch (e->usage) {
        case GFX_DECLUSAGE_POSITIONT: layout.pretransformed = true; break;
        case GFX_DECLUSAGE_COLOR: (e->usageIndex == 0 ? layout.diffuse : layout.specular) = true; break;
        case GFX_DECLUSAGE_NORMAL: layout.normal = true; break;
        case GFX_DECLUSAGE_TEXCOORD: layout.texSizes[e->usageIndex & 3u] = components; break;
        default: break;
      }
      glEnableVertexArrayAttrib(vao, location);
      // Attributes read from binding 0 whatever stream the element names, which fits
      // SetStreamSource, where stream 0 is the one accepted.
      glVertexArrayAttribBinding(vao, location, 0);
      switch (e->type) {
        // GL_BGRA in place of a component count makes GL swap the stored B, G, R, A bytes into
        // red, green, blue, alpha. Normalising maps 255 to 1.0.
        case GFX_DECLTYPE_COLOR: glVertexArrayAttribFormat(vao, location, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, e->offset); break;
        case GFX_DECLTYPE_FLOAT2: glVertexArrayAttribFormat(vao, location, 2, GL_FLOAT, GL_FALSE, e->offset); break;
        case GFX_DECLTYPE_FLOAT4: glVertexArrayAttribFormat(vao, location, 4, GL_FLOAT, GL_FALSE, e->offset); break;
        default: glVertexArrayAttribFormat(vao, location, 3, GL_FLOAT, GL_FALSE, e->offset); break;
      }
    }
    *out = new OGL_DECLARATION(m_alive, vao, layout);
    return GFX_OK;
  }
  GFX_RESULT CreateBuffer(uint32_t length, uint32_t usage, GFX_BUFFER** out) {
    *out = nullptr;
    if (length == 0) return GFX_ERR_INVALIDCALL;
    // The hint is kept in the buffer, so a later discard allocates the new storage the same way.
    GLenum glUsage = (usage & GFX_USAGE_DYNAMIC) ? GL_STREAM_DRAW : GL_STATIC_DRAW;
    GLuint name = 0;
    glCreateBuffers(1, &name);
    // Empties GL's record of earlier errors, so that the check after the allocation does not take
    // an old one for its own.
    while (glGetError() != GL_NO_ERROR) {
    }
    glNamedBufferData(name, length, nullptr, glUsage);
    if (glGetError() == GL_OUT_OF_MEMORY) {
      glDeleteBuffers(1, &name);
      return GFX_ERR_OUTOFVIDEOMEMORY;
    }
    *out = new OGL_BUFFER(m_alive, name, length, glUsage);
    return GFX_OK;
  }
  GFX_RESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t, uint32_t, GFX_BUFFER** out) override {
    return CreateBuffer(length, usage, out);
  }
  // The format is not kept: DrawIndexedPrimitive reads indices as 16-bit values.
  GFX_RESULT CreateIndexBuffer(uint32_t length, uint32_t usage, GFX_FORMAT, uint32_t, GFX_BUFFER** out) override {
    return CreateBuffer(length, usage, out);
  }
  GFX_RESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t, GFX_FORMAT format, uint32_t,
                           GFX_TEXTURE** out) override {
    return MakeTexture(width, height, levels, format, false, out);
  }
  GFX_RESULT CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t, GFX_FORMAT format, uint32_t,
                               GFX_TEXTURE** out) override {
    return MakeTexture(edge, edge, levels, format, true, out);
  }
  GFX_RESULT MakeTexture(uint32_t width, uint32_t height, uint32_t levels, GFX_FORMAT format, bool cube,
                         GFX_TEXTURE** out) {
    *out = nullptr;
    const OGL_FORMAT* glFormat = FindTextureFormat(format);
    // Refuses formats without a row in kTextureFormats, empty sizes, and sides above the 8192 that
    // GetDeviceCaps reports.
    if (glFormat == nullptr || width == 0 || height == 0 || width > 8192 || height > 8192)
      return GFX_ERR_INVALIDCALL;
    *out = new OGL_TEXTURE(m_alive, m_units, glFormat, width, height, FullLevelCount(width, height, levels), cube);
    return GFX_OK;
  }
  GFX_RESULT SetVertexDeclaration(GFX_DECLARATION* declaration) override {
    m_declaration = static_cast<OGL_DECLARATION*>(declaration);
    m_keyDirty = true;
    if (m_declaration != nullptr) {
      // Stream and index bindings belong to the vertex array, so buffers set earlier have to be
      // bound into the new one as well.
      glBindVertexArray(m_declaration->GetVao());
      BindStream();
      BindIndices();
    }
    return GFX_OK;
  }
  GFX_RESULT SetStreamSource(uint32_t stream, GFX_BUFFER* buffer, uint32_t offset, uint32_t stride) override {
    if (stream != 0) return GFX_ERR_INVALIDCALL;
    m_stream = static_cast<OGL_BUFFER*>(buffer);
    m_streamOffset = offset;
    m_streamStride = stride;
    // May come before a declaration is set. The buffer is then only recorded, and
    // SetVertexDeclaration binds it later.
    BindStream();
    return GFX_OK;
  }
  GFX_RESULT SetIndices(GFX_BUFFER* buffer) override {
    m_indices = static_cast<OGL_BUFFER*>(buffer);
    BindIndices();
    return GFX_OK;
  }
  GFX_RESULT DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) override {
    if (m_declaration == nullptr || m_stream == nullptr) return GFX_ERR_INVALIDCALL;
    GLsizei vertices = 0;
    GLenum mode = PrimitiveMode(type, primitiveCount, &vertices);
    // Nothing is drawn when no program can be built for the state; the reason is then in the
    // graphics error.
    if (!PrepareDraw(type)) return GFX_ERR_INVALIDCALL;
    glDrawArrays(mode, static_cast<GLint>(startVertex), vertices);
    return GFX_OK;
  }
  GFX_RESULT DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t, uint32_t, uint32_t startIndex,
                                  uint32_t primitiveCount) override {
    if (m_declaration == nullptr || m_stream == nullptr || m_indices == nullptr) return GFX_ERR_INVALIDCALL;
    GLsizei count = 0;
    GLenum mode = PrimitiveMode(type, primitiveCount, &count);
    if (!PrepareDraw(type)) return GFX_ERR_INVALIDCALL;
    // The start is given as a byte offset into the index buffer, 2 bytes an index: startIndex 6 is
    // byte 12. GL adds baseVertex to each index after reading it, and it may be negative.
    glDrawElementsBaseVertex(mode, count, GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(static_cast<uintptr_t>(startIndex) * 2), baseVertex);
    return GFX_OK;
  }
  GFX_RESULT GetDisplayMode(GFX_DISPLAY_MODE* mode) override {
    *mode = GFX_DISPLAY_MODE{m_width, m_height, 60, GFX_FMT_X8R8G8B8};
    return GFX_OK;
  }
  GFX_RESULT GetFrontBufferData(void* out) override {
    ReadTopDown(m_front.framebuffer, out);
    return GFX_OK;
  }
  bool QueryVideoMemory(uint64_t* totalBytes, uint64_t* freeBytes) override {
    // The vendors' memory extensions, in kilobytes; software drivers have none.
    constexpr GLenum kNvxTotal = 0x9048, kNvxFree = 0x9049, kAtiTextureFree = 0x87FC;
    // The queries answer for the current context, which may be another device's.
    if (!m_context.MakeCurrent()) return false;
    bool nvx = false, ati = false;
    GLint extensions = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
    // A core profile has no single extension string; the names are fetched one by one.
    for (GLint i = 0; i < extensions; ++i) {
      const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
      if (name == nullptr) continue;
      nvx = nvx || strcmp(name, "GL_NVX_gpu_memory_info") == 0;
      ati = ati || strcmp(name, "GL_ATI_meminfo") == 0;
    }
    // The GL_ATI_meminfo query writes four integers, so a single variable would be overrun. Only
    // the first is used, in either branch.
    GLint total = 0, available[4] = {};
    if (nvx) {
      glGetIntegerv(kNvxTotal, &total);
      glGetIntegerv(kNvxFree, available);
    } else if (ati) {
      // Only the free texture memory is told; it stands for the total too.
      glGetIntegerv(kAtiTextureFree, available);
      total = available[0];
    } else {
      return false;
    }
    // Refused before the outputs are written. The sizes are widened to 64 bits before they are
    // multiplied: 8 GB is 8,388,608 kilobytes, whose byte count does not fit 32 bits.
    if (glGetError() != GL_NO_ERROR || total <= 0) return false;
    *totalBytes = static_cast<uint64_t>(total) * 1024u;
    *freeBytes = static_cast<uint64_t>(available[0] > 0 ? available[0] : 0) * 1024u;
    return true;
  }
  GFX_RESULT ReadBackBuffer(void* out) override {
    GLuint source = m_back.framebuffer;
    if (m_samples > 0) {
      GLint w = static_cast<GLint>(m_width), h = static_cast<GLint>(m_height);
      // Resolves into m_resolve and not into the front buffer, which must go on holding the last
      // presented image.
      glBlitNamedFramebuffer(m_back.framebuffer, m_resolve.framebuffer, 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT,
                             GL_NEAREST);
      source = m_resolve.framebuffer;
    }
    ReadTopDown(source, out);
    return GFX_OK;
  }

 private:
  ~OGL_DEVICE() override = default;

  // Scissor from a rectangle with a top-left origin, clipped to the target.
  void ScissorTopDown(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // Clips to the bound target, which may be larger or smaller than the back buffer. Rows count
    // from the top in memory as well, so y needs no flipping.
    int32_t w = static_cast<int32_t>(m_target->GetWidth()), h = static_cast<int32_t>(m_target->GetHeight());
    x1 = x1 < 0 ? 0 : x1;
    y1 = y1 < 0 ? 0 : y1;
    x2 = x2 > w ? w : x2;
    y2 = y2 > h ? h : y2;
    // A rectangle wholly outside ends up empty, where a negative size would be a GL error: on a
    // target 100 wide, x from 120 to 150 is cut to x2 = 100, which is then raised to 120, a width
    // of 0.
    if (x2 < x1) x2 = x1;
    if (y2 < y1) y2 = y1;
    glScissor(x1, y1, x2 - x1, y2 - y1);
  }
  void ReadTopDown(GLuint framebuffer, void* out) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // The caller's memory must hold this many bytes: 640 x 480 x 4 = 1,228,800. Rows are multiples
    // of 4 bytes, so the pack alignment of 4 adds no padding.
    std::vector<uint8_t> rows(size_t{m_width} * m_height * 4);
    glReadPixels(0, 0, static_cast<GLsizei>(m_width), static_cast<GLsizei>(m_height), GL_BGRA, GL_UNSIGNED_BYTE,
                 rows.data());
    memcpy(out, rows.data(), rows.size());  // the first row is the top
    // Only the read binding was moved, so only that one is put back.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_boundFramebuffer);
  }
  static GFX_RECT WholeRect(const GFX_SURFACE* surface) {
    return GFX_RECT{0, 0, static_cast<int32_t>(surface->GetWidth()), static_cast<int32_t>(surface->GetHeight())};
  }
  // Copies between the surfaces' framebuffers: rows from the top on both
  // sides, so the rectangles pass unchanged. A multisampled side needs
  // rectangles of one size.
  GFX_RESULT Blit(OGL_SURFACE* source, const GFX_RECT& from, OGL_SURFACE* destination, const GFX_RECT& to,
                  GLenum filter) {
    if ((source->GetMultiSampleType() != 0 || destination->GetMultiSampleType() != 0) &&
        (from.x2 - from.x1 != to.x2 - to.x1 || from.y2 - from.y1 != to.y2 - to.y1))
      return GFX_ERR_INVALIDCALL;
    // Framebuffer() may create the framebuffers at this point. The named copy leaves the bindings
    // for drawing alone, but it does obey the scissor test, which Clear therefore turns off when
    // it is done.
    glBlitNamedFramebuffer(source->Framebuffer(), destination->Framebuffer(), from.x1, from.y1, from.x2, from.y2,
                           to.x1, to.y1, to.x2, to.y2, GL_COLOR_BUFFER_BIT, filter);
    return GFX_OK;
  }
  // The framebuffer of the bound colour target and depth surface: the back
  // buffer's own for its pair, else one put together; a depth surface that
  // does not fit the target (another sample count) is left out.
  void BindTargets() {
    const bool unsignedTarget = m_target->GetFormat() != GFX_FMT_V8U8;
    // The key is marked on a change alone, so moving between targets of the usual formats does not
    // cost a new key.
    if (unsignedTarget != m_ff.unsignedTarget) {
      m_ff.unsignedTarget = unsignedTarget;
      m_keyDirty = true;
    }
    // The back buffer's own framebuffer already holds this pair, so there is nothing to attach.
    if (m_target == m_backColour && m_depth == m_backDepth) {
      m_boundFramebuffer = m_back.framebuffer;
    } else {
      m_target->Attach(m_targetFramebuffer, GL_COLOR_ATTACHMENT0);
      // GL treats a framebuffer whose attachments differ in sample count as incomplete and refuses
      // to draw into it. Otherwise attachment 0 is set, which also removes a depth surface left
      // from an earlier target.
      if (m_depth != nullptr && m_depth->GetMultiSampleType() == m_target->GetMultiSampleType())
        m_depth->Attach(m_targetFramebuffer, GL_DEPTH_STENCIL_ATTACHMENT);
      else
        glNamedFramebufferRenderbuffer(m_targetFramebuffer, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
      m_boundFramebuffer = m_targetFramebuffer;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, m_boundFramebuffer);
  }
  void BindStream() {
    // Declaration and stream may be set in either order; whichever comes second completes the
    // binding.
    if (m_declaration != nullptr && m_stream != nullptr)
      glVertexArrayVertexBuffer(m_declaration->GetVao(), 0, m_stream->GetName(), m_streamOffset,
                                static_cast<GLsizei>(m_streamStride));
  }
  void BindIndices() {
    if (m_declaration != nullptr)
      glVertexArrayElementBuffer(m_declaration->GetVao(), m_indices != nullptr ? m_indices->GetName() : 0);
  }

  // The drawing state of the next draw: GL's own states, then the program
  // of the state key and the uniform values. False when no program builds.
  bool PrepareDraw(uint32_t type) {
    if (m_fixedDirty) ApplyFixedState();
    ApplySamplers();
    m_units->Apply();
    bool points = type == GFX_PT_POINTLIST;
    // Point lists have programs of their own, so a change between points and other primitives
    // needs a new key even when no state was set. A current program of 0 covers the first draw and
    // the time after foreign drawing.
    if (m_keyDirty || m_currentProgram == 0 || points != m_points) {
      m_points = points;
      const FF_VERTEX_LAYOUT none;
      FF_KEY key =
          MakeFixedFunctionKey(m_ff, m_declaration != nullptr ? m_declaration->GetLayout() : none, points);
      GLuint program = m_programs.Get(key);
      if (program == 0) {
        // The key stays marked when this fails, so the next draw looks for a program again.
        SetGlError(m_programs.GetLastError().c_str());
        return false;
      }
      // A state that was changed and set back leads to the same program, and the bind is saved.
      if (program != m_currentProgram) {
        glUseProgram(program);
        m_currentProgram = program;
      }
      m_keyDirty = false;
    }
    if (m_valuesDirty) {
      // Values as the last draw had them are not given to the driver again:
      // a new uniform block makes it set the next draws' state up anew.
      FF_VALUES values;
      FillFixedFunctionValues(m_ff, m_viewport, &values);
      // The comparison takes in the unused components too; a difference there costs one more
      // upload and nothing else. The flag forces the first upload, when the buffer has no contents
      // yet.
      if (!m_valuesUploaded || memcmp(&values, &m_values, sizeof(values)) != 0) {
        m_values = values;
        // New storage each time: draws in flight keep theirs, and the driver
        // need not finish them before the write.
        glNamedBufferData(m_valuesBuffer, sizeof(m_values), &m_values, GL_STREAM_DRAW);
        m_valuesUploaded = true;
      }
      m_valuesDirty = false;
    }
    return true;
  }
  // Values without a case pass the test. This and the two functions below turn unknown numbers
  // into a GL constant, so that GL does not reject the whole call.
  static GLenum Comparison(uint32_t value) {
    switch (value) {
      case GFX_CMP_NEVER: return GL_NEVER;
      case GFX_CMP_LESS: return GL_LESS;
      case GFX_CMP_EQUAL: return GL_EQUAL;
      case GFX_CMP_LESSEQUAL: return GL_LEQUAL;
      case GFX_CMP_GREATER: return GL_GREATER;
      case GFX_CMP_NOTEQUAL: return GL_NOTEQUAL;
      case GFX_CMP_GREATEREQUAL: return GL_GEQUAL;
      default: return GL_ALWAYS;
    }
  }
  // One pair of factors serves colour and alpha alike. Numbers without a case count as GL_ONE.
  static GLenum BlendFactor(uint32_t value) {
    switch (value) {
      case GFX_BLEND_ZERO: return GL_ZERO;
      case GFX_BLEND_SRCCOLOR: return GL_SRC_COLOR;
      case GFX_BLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
      case GFX_BLEND_SRCALPHA: return GL_SRC_ALPHA;
      case GFX_BLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
      case GFX_BLEND_DESTALPHA: return GL_DST_ALPHA;
      case GFX_BLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
      case GFX_BLEND_DESTCOLOR: return GL_DST_COLOR;
      case GFX_BLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
      case GFX_BLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
      default: return GL_ONE;
    }
  }
  // The names cross over: GL_INCR stops at the largest value and so stands for the saturating
  // INCRSAT, while the wrapping INCR needs GL_INCR_WRAP. The same holds for the two decrements.
  static GLenum StencilOp(uint32_t value) {
    switch (value) {
      case GFX_STENCILOP_ZERO: return GL_ZERO;
      case GFX_STENCILOP_REPLACE: return GL_REPLACE;
      case GFX_STENCILOP_INCRSAT: return GL_INCR;
      case GFX_STENCILOP_DECRSAT: return GL_DECR;
      case GFX_STENCILOP_INVERT: return GL_INVERT;
      case GFX_STENCILOP_INCR: return GL_INCR_WRAP;
      case GFX_STENCILOP_DECR: return GL_DECR_WRAP;
      default: return GL_KEEP;
    }
  }
  // Sends the whole group, since m_fixedDirty does not tell which state was changed.
  void ApplyFixedState() {
    const uint32_t* rs = m_ff.renderStates;
    if (rs[GFX_RS_ZENABLE] != 0)
      glEnable(GL_DEPTH_TEST);
    else
      glDisable(GL_DEPTH_TEST);
    glDepthFunc(Comparison(rs[GFX_RS_ZFUNC]));
    // GL writes no depth while the depth test is off, whatever this mask says.
    glDepthMask(rs[GFX_RS_ZWRITEENABLE] != 0 ? GL_TRUE : GL_FALSE);
    if (rs[GFX_RS_ALPHABLENDENABLE] != 0)
      glEnable(GL_BLEND);
    else
      glDisable(GL_BLEND);
    glBlendFunc(BlendFactor(rs[GFX_RS_SRCBLEND]), BlendFactor(rs[GFX_RS_DESTBLEND]));
    // Indexed by the GFX_RS_BLENDOP value. Addition stands twice so that 0, and numbers past
    // GFX_BLENDOP_MAX that are sent to entry 0, add as well.
    static const GLenum kEquations[] = {GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN,
                                        GL_MAX};
    glBlendEquation(kEquations[rs[GFX_RS_BLENDOP] <= GFX_BLENDOP_MAX ? rs[GFX_RS_BLENDOP] : 0]);
    if (rs[GFX_RS_STENCILENABLE] != 0)
      glEnable(GL_STENCIL_TEST);
    else
      glDisable(GL_STENCIL_TEST);
    glStencilFunc(Comparison(rs[GFX_RS_STENCILFUNC]), static_cast<GLint>(rs[GFX_RS_STENCILREF]),
                  rs[GFX_RS_STENCILMASK]);
    glStencilOp(StencilOp(rs[GFX_RS_STENCILFAIL]), StencilOp(rs[GFX_RS_STENCILZFAIL]),
                StencilOp(rs[GFX_RS_STENCILPASS]));
    glStencilMask(rs[GFX_RS_STENCILWRITEMASK]);
    // The programs negate y, so a triangle turning clockwise on the screen
    // turns counter-clockwise in GL's window coordinates: GL's front.
    glFrontFace(GL_CCW);
    // With clockwise triangles as GL's front, culling them means culling GL_FRONT, and
    // GFX_CULL_CCW means GL_BACK. Other values cull nothing.
    if (rs[GFX_RS_CULLMODE] == GFX_CULL_CW) {
      glEnable(GL_CULL_FACE);
      glCullFace(GL_FRONT);
    } else if (rs[GFX_RS_CULLMODE] == GFX_CULL_CCW) {
      glEnable(GL_CULL_FACE);
      glCullFace(GL_BACK);
    } else {
      glDisable(GL_CULL_FACE);
    }
    GLenum fill = rs[GFX_RS_FILLMODE] == GFX_FILL_POINT ? GL_POINT
                  : rs[GFX_RS_FILLMODE] == GFX_FILL_WIREFRAME ? GL_LINE
                                                              : GL_FILL;
    glPolygonMode(GL_FRONT_AND_BACK, fill);
    uint32_t mask = rs[GFX_RS_COLORWRITEENABLE];
    glColorMask((mask & GFX_COLORWRITE_RED) != 0, (mask & GFX_COLORWRITE_GREEN) != 0,
                (mask & GFX_COLORWRITE_BLUE) != 0, (mask & GFX_COLORWRITE_ALPHA) != 0);
    m_fixedDirty = false;
  }
  // A sampler's parameters as GL takes them.
  struct OGL_SAMPLER {
    GLint wrap[3];
    float border[4];
    GLint minFilter, magFilter;
    float anisotropy, minLod, bias;
  };
  // Translates the recorded states without calling GL, so that ApplySampler can compare the result
  // with what GL already has.
  OGL_SAMPLER SamplerOf(uint32_t stage) const {
    const uint32_t* samp = m_ff.samplerStates[stage];
    auto wrap = [](uint32_t mode) -> GLint {
      switch (mode) {
        case GFX_TADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
        case GFX_TADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
        case GFX_TADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
        default: return GL_REPEAT;
      }
    };
    OGL_SAMPLER gl;
    gl.wrap[0] = wrap(samp[GFX_SAMP_ADDRESSU]);
    gl.wrap[1] = wrap(samp[GFX_SAMP_ADDRESSV]);
    gl.wrap[2] = wrap(samp[GFX_SAMP_ADDRESSW]);
    uint32_t border = samp[GFX_SAMP_BORDERCOLOR];
    // Takes 0xAARRGGBB apart into the red, green, blue, alpha order that GL reads.
    gl.border[0] = static_cast<float>((border >> 16) & 0xFF) / 255.0f;
    gl.border[1] = static_cast<float>((border >> 8) & 0xFF) / 255.0f;
    gl.border[2] = static_cast<float>(border & 0xFF) / 255.0f;
    gl.border[3] = static_cast<float>(border >> 24) / 255.0f;
    bool linearMin = samp[GFX_SAMP_MINFILTER] >= GFX_TEXF_LINEAR;
    // GL folds the filter within a level and the one between levels into one value: linear within
    // and point between gives GL_LINEAR_MIPMAP_NEAREST. Without a mip filter only the base level
    // is sampled.
    switch (samp[GFX_SAMP_MIPFILTER]) {
      case GFX_TEXF_POINT: gl.minFilter = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST; break;
      case GFX_TEXF_LINEAR:
      case GFX_TEXF_ANISOTROPIC: gl.minFilter = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR; break;
      default: gl.minFilter = linearMin ? GL_LINEAR : GL_NEAREST; break;
    }
    gl.magFilter = samp[GFX_SAMP_MAGFILTER] >= GFX_TEXF_LINEAR ? GL_LINEAR : GL_NEAREST;
    // The maximum counts only when the minifying filter asks for it: a maximum of 8 with a linear
    // filter still gives 1.0, which turns anisotropy off.
    gl.anisotropy = samp[GFX_SAMP_MINFILTER] == GFX_TEXF_ANISOTROPIC && samp[GFX_SAMP_MAXANISOTROPY] > 1
                        ? static_cast<float>(samp[GFX_SAMP_MAXANISOTROPY])
                        : 1.0f;
    // Names the most detailed level that may be used: 2 sets the smallest level of detail to 2,
    // which keeps levels 0 and 1 out of use.
    gl.minLod = static_cast<float>(samp[GFX_SAMP_MAXMIPLEVEL]);
    // The state carries the bits of a float in an integer, so they are copied, not converted:
    // 0x3F800000 has to become 1.0, where a conversion would give 1065353216.
    memcpy(&gl.bias, &samp[GFX_SAMP_MIPMAPLODBIAS], sizeof(gl.bias));
    return gl;
  }
  // Sets the stage's sampler parameters that differ from those GL has
  // (every one when `all`).
  void ApplySampler(uint32_t stage, bool all) {
    const OGL_SAMPLER gl = SamplerOf(stage);
    OGL_SAMPLER& had = m_samplerGl[stage];
    const GLuint sampler = m_samplers[stage];
    static const GLenum kWraps[3] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R};
    for (int i = 0; i < 3; ++i)
      if (all || gl.wrap[i] != had.wrap[i]) glSamplerParameteri(sampler, kWraps[i], gl.wrap[i]);
    if (all || memcmp(gl.border, had.border, sizeof(gl.border)) != 0)
      glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, gl.border);
    if (all || gl.minFilter != had.minFilter) glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, gl.minFilter);
    if (all || gl.magFilter != had.magFilter) glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, gl.magFilter);
    // Floats compared as bits: only a changed value is set again.
    auto changed = [all](const float& a, const float& b) { return all || memcmp(&a, &b, sizeof(a)) != 0; };
    if (changed(gl.anisotropy, had.anisotropy)) glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY, gl.anisotropy);
    if (changed(gl.minLod, had.minLod)) glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, gl.minLod);
    if (changed(gl.bias, had.bias)) glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, gl.bias);
    // Remembers what GL now holds for the next comparison, so the parameters of these samplers
    // must not be changed elsewhere.
    had = gl;
  }
  // The sampler states set since the last draw reach GL before the next
  // one: a stage's filter set for a pass and back again around passes that
  // draw nothing does not make the driver set its samplers up anew.
  void ApplySamplers() {
    // Ends when no bit is left: with bits 2 and 5 set it passes stages 0 to 5 and applies two of
    // them. SetSamplerState refuses stages beyond 7, so no higher bit occurs.
    for (uint32_t stage = 0; m_samplersDirty != 0; ++stage) {
      if ((m_samplersDirty & (1u << stage)) == 0) continue;
      ApplySampler(stage, false);
      m_samplersDirty &= ~(1u << stage);
    }
  }

  OGL_CONTEXT m_context;
  uint32_t m_width;
  uint32_t m_height;
  uint32_t m_samples;
  // Buffers, textures, declarations and surfaces share this flag. It outlives the device as long
  // as one of them does.
  DEVICE_ALIVE m_alive = std::make_shared<bool>(true);
  TEXTURE_UNITS m_units = std::make_shared<OGL_TEXTURE_UNITS>();
  // Draws go into m_back unless another target is set, and m_front keeps the last presented image.
  // m_resolve is made only when the back buffer is multisampled.
  OGL_TARGET m_back;
  OGL_TARGET m_front;
  OGL_TARGET m_resolve;
  OGL_SURFACE* m_backColour = nullptr;
  OGL_SURFACE* m_backDepth = nullptr;
  OGL_SURFACE* m_target = nullptr;  // one reference each
  OGL_SURFACE* m_depth = nullptr;
  GLuint m_targetFramebuffer = 0;
  // Whichever framebuffer draws go to at present: the back buffer's or m_targetFramebuffer. Code
  // that binds another one for a while uses it to put the binding back.
  GLuint m_boundFramebuffer = 0;
  FF_STATE m_ff;
  FF_PROGRAMS m_programs;
  FF_VALUES m_values{};
  GLuint m_valuesBuffer = 0;
  GLuint m_samplers[8] = {};
  OGL_SAMPLER m_samplerGl[8] = {};  // the parameters GL's samplers have
  uint32_t m_samplersDirty = 0;     // a bit a stage whose states changed since the last draw
  GLuint m_currentProgram = 0;
  GLuint m_referenceProgram = 0;
  bool m_valuesDirty = true;
  bool m_valuesUploaded = false;  // m_values is what the values buffer holds
  bool m_fixedDirty = true;
  bool m_keyDirty = true;  // a state the program key depends on changed
  bool m_points = false;   // the last draw's primitives were points
  GFX_VIEWPORT m_viewport{};
  bool m_inScene = false;
  // Declaration, stream and index buffer are plain pointers without a reference, so they must stay
  // alive while they are set here.
  OGL_DECLARATION* m_declaration = nullptr;
  OGL_BUFFER* m_stream = nullptr;
  uint32_t m_streamOffset = 0;
  uint32_t m_streamStride = 0;
  OGL_BUFFER* m_indices = nullptr;
};

// ---------------------------------------------------------------- system

struct OGL_ADAPTER {
  std::string description;
  uint32_t vendorId;
  GFX_DISPLAY_MODE desktop;
  std::vector<GFX_DISPLAY_MODE> modes;
};

// Pixel formats without a case count as X8R8G8B8, so their modes are still found when a caller
// asks for that format.
GFX_FORMAT FormatOfSdlPixelFormat(uint32_t format) {
  switch (format) {
    case SDL_PIXELFORMAT_ARGB8888: return GFX_FMT_A8R8G8B8;
    case SDL_PIXELFORMAT_RGB565: return GFX_FMT_R5G6B5;
    case SDL_PIXELFORMAT_RGB555: return GFX_FMT_X1R5G5B5;
    case SDL_PIXELFORMAT_ARGB1555: return GFX_FMT_A1R5G5B5;
    default: return GFX_FMT_X8R8G8B8;
  }
}

// Describes one adapter with fixed modes when surfaceless, otherwise one for each SDL display that
// answers, and makes the devices. A surfaceless system has to make a context to learn the
// renderer's name; it waits in m_spare for the first device.
class OGL_SYSTEM final : public GFX_SYSTEM {
 public:
  explicit OGL_SYSTEM(bool surfaceless) : m_surfaceless(surfaceless) {}

  bool Initialise() {
    if (m_surfaceless) {
      OGL_CONTEXT probe;
      // The prepared context comes first, and Take waits for its thread. When none was started,
      // Take answers false at once and a context is made here. The GL queries below need it
      // current.
      if (!PREPARED_OFFSCREEN_CONTEXT::Get().Take(&probe) && !CreateEglContext(&probe)) return false;
      const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
      glGetIntegerv(GL_MAX_SAMPLES, &m_maxSamples);
      OGL_ADAPTER adapter;
      adapter.description = renderer != nullptr ? renderer : "OpenGL";
      adapter.vendorId = 0;
      adapter.desktop = GFX_DISPLAY_MODE{1024, 768, 60, GFX_FMT_X8R8G8B8};
      // Four sizes: the mode tables keep them all.
      static const uint32_t kSizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}};
      for (const auto& size : kSizes) adapter.modes.push_back({size[0], size[1], 60, GFX_FMT_X8R8G8B8});
      m_adapters.push_back(adapter);
      // Kept for the first device: a context is the slow part of making one.
      m_spare = probe;
      return true;
    }
    int32_t displays = SDL_GetNumVideoDisplays();
    for (int32_t d = 0; d < displays; ++d) {
      OGL_ADAPTER adapter;
      const char* name = SDL_GetDisplayName(d);
      adapter.description = name != nullptr ? name : "Display";
      adapter.vendorId = 0;
      SDL_DisplayMode desktop{};
      // A display without a desktop mode is left out, so adapter numbers count the displays that
      // answered and may differ from SDL's.
      if (SDL_GetDesktopDisplayMode(d, &desktop) != 0) continue;
      adapter.desktop = GFX_DISPLAY_MODE{static_cast<uint32_t>(desktop.w), static_cast<uint32_t>(desktop.h),
                                         static_cast<uint32_t>(desktop.refresh_rate),
                                         FormatOfSdlPixelFormat(desktop.format)};
      int32_t count = SDL_GetNumDisplayModes(d);
      for (int32_t m = 0; m < count; ++m) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(d, m, &mode) != 0) continue;
        adapter.modes.push_back({static_cast<uint32_t>(mode.w), static_cast<uint32_t>(mode.h),
                                 static_cast<uint32_t>(mode.refresh_rate), FormatOfSdlPixelFormat(mode.format)});
      }
      m_adapters.push_back(adapter);
    }
    // There is no context here yet to ask for GL_MAX_SAMPLES. OpenGL 4.5 guarantees at least 4.
    m_maxSamples = 4;
    if (m_adapters.empty()) {
      SetGlError("SDL reports no display");
      return false;
    }
    return true;
  }

  void Release() override { delete this; }
  bool DrawsOnWindow() const override { return !m_surfaceless; }
  uint32_t GetAdapterCount() override { return static_cast<uint32_t>(m_adapters.size()); }
  GFX_RESULT GetAdapterIdentifier(uint32_t adapter, GFX_ADAPTER_IDENTIFIER* out) override {
    if (adapter >= m_adapters.size()) return GFX_ERR_INVALIDCALL;
    // Zeroes the fields not set below, the device id among them. snprintf cuts a long name to fit
    // and still ends it with a zero.
    memset(out, 0, sizeof(*out));
    snprintf(out->driver, sizeof(out->driver), "%s", m_surfaceless ? "EGL surfaceless" : "OpenGL");
    snprintf(out->description, sizeof(out->description), "%s", m_adapters[adapter].description.c_str());
    out->vendorId = m_adapters[adapter].vendorId;
    return GFX_OK;
  }
  uint32_t GetAdapterModeCount(uint32_t adapter, GFX_FORMAT format) override {
    uint32_t count = 0;
    if (adapter < m_adapters.size())
      for (const GFX_DISPLAY_MODE& mode : m_adapters[adapter].modes) count += mode.format == format ? 1 : 0;
    return count;
  }
  GFX_RESULT EnumAdapterModes(uint32_t adapter, GFX_FORMAT format, uint32_t index, GFX_DISPLAY_MODE* out) override {
    if (adapter >= m_adapters.size()) return GFX_ERR_INVALIDCALL;
    for (const GFX_DISPLAY_MODE& mode : m_adapters[adapter].modes) {
      if (mode.format != format) continue;
      // The index counts only modes of the requested format: index 1 passes over the first match
      // and returns the second. An index past the last match falls out of the loop into the
      // failure.
      if (index-- == 0) {
        *out = mode;
        return GFX_OK;
      }
    }
    return GFX_ERR_INVALIDCALL;
  }
  GFX_RESULT GetAdapterDisplayMode(uint32_t adapter, GFX_DISPLAY_MODE* out) override {
    if (adapter >= m_adapters.size()) return GFX_ERR_INVALIDCALL;
    *out = m_adapters[adapter].desktop;
    return GFX_OK;
  }
  GFX_RESULT CheckDeviceType(uint32_t adapter, uint32_t, GFX_FORMAT displayFormat, GFX_FORMAT, bool) override {
    if (adapter >= m_adapters.size()) return GFX_ERR_INVALIDCALL;
    // Refuses display formats with one byte a pixel, and block or unknown formats, for which the
    // size is 0.
    return GetFormatBytesPerPixel(displayFormat) >= 2 ? GFX_OK : GFX_ERR_NOTAVAILABLE;
  }
  GFX_RESULT CheckDeviceFormat(uint32_t adapter, uint32_t, GFX_FORMAT, uint32_t usage, uint32_t resourceType,
                               GFX_FORMAT format) override {
    if (adapter >= m_adapters.size()) return GFX_ERR_INVALIDCALL;
    // Decided before the switch, which has no depth formats: asked for without the depth usage
    // they are refused.
    if (usage & GFX_USAGE_DEPTHSTENCIL)
      return format == GFX_FMT_D24S8 || format == GFX_FMT_D24X8 || format == GFX_FMT_D32 || format == GFX_FMT_D16
                 ? GFX_OK
                 : GFX_ERR_NOTAVAILABLE;
    switch (format) {
      case GFX_FMT_A8R8G8B8:
      case GFX_FMT_X8R8G8B8:
      case GFX_FMT_R5G6B5:
      case GFX_FMT_A1R5G5B5:
      case GFX_FMT_X1R5G5B5:
      case GFX_FMT_A4R4G4B4:
        return GFX_OK;
      case GFX_FMT_R8G8B8:
      case GFX_FMT_X4R4G4B4:
      case GFX_FMT_R3G3B2:
      case GFX_FMT_A8R3G3B2:
      case GFX_FMT_A4L4:
      case GFX_FMT_V8U8:
      case GFX_FMT_A8:
      case GFX_FMT_L8:
      case GFX_FMT_A8L8:
      case GFX_FMT_DXT1:
      case GFX_FMT_DXT3:
      case GFX_FMT_DXT5:
        // These may be used for textures but are not offered as render targets.
        return (usage & GFX_USAGE_RENDERTARGET) ? GFX_ERR_NOTAVAILABLE : GFX_OK;
      default:
        return GFX_ERR_NOTAVAILABLE;
    }
  }
  GFX_RESULT CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, GFX_FORMAT adapterFormat, GFX_FORMAT,
                                    GFX_FORMAT depthFormat) override {
    // The answer depends on the adapter and the depth format alone; the colour format plays no
    // part.
    return CheckDeviceFormat(adapter, deviceType, adapterFormat, GFX_USAGE_DEPTHSTENCIL, GFX_RTYPE_SURFACE,
                             depthFormat);
  }
  GFX_RESULT CheckDeviceMultiSampleType(uint32_t adapter, uint32_t, GFX_FORMAT, bool, uint32_t type,
                                        uint32_t* qualityLevels) override {
    // Set before the checks, so a refusal reports 0 levels.
    if (qualityLevels != nullptr) *qualityLevels = 0;
    if (adapter >= m_adapters.size()) return GFX_ERR_INVALIDCALL;
    // Only plain sample counts: the quality levels of the non-maskable kind
    // are not offered.
    if (type == GFX_MULTISAMPLE_NONMASKABLE) return GFX_ERR_NOTAVAILABLE;
    // Types above 1 are compared as sample counts: with a maximum of 4, type 4 passes and type 6
    // does not. Each accepted type has a single quality level.
    if (type == GFX_MULTISAMPLE_NONE || static_cast<int32_t>(type) <= m_maxSamples) {
      if (qualityLevels != nullptr) *qualityLevels = 1;
      return GFX_OK;
    }
    return GFX_ERR_NOTAVAILABLE;
  }
  GFX_RESULT GetDeviceCaps(uint32_t adapter, uint32_t, GFX_CAPS* out) override {
    if (adapter >= m_adapters.size()) return GFX_ERR_INVALIDCALL;
    *out = GFX_CAPS{};
    out->devCaps = GFX_DEVCAPS_HWTRANSFORMANDLIGHT | GFX_DEVCAPS_PUREDEVICE;
    out->textureOpCaps = GFX_TEXOPCAPS_SELECTARG1 | GFX_TEXOPCAPS_SELECTARG2 | GFX_TEXOPCAPS_MODULATE |
                         GFX_TEXOPCAPS_ADD | GFX_TEXOPCAPS_BLENDTEXTUREALPHA;
    // The counts match the arrays in FF_STATE, eight stages and lights and four world matrices,
    // and the setters refuse numbers beyond them. Raising one here means enlarging those as well.
    out->maxTextureBlendStages = 8;
    out->maxSimultaneousTextures = 8;
    out->maxActiveLights = 8;
    out->maxVertexBlendMatrices = 4;
    out->maxTextureWidth = 8192;
    out->maxTextureHeight = 8192;
    out->pixelShaderVersion = 0xFFFF0300;
    out->rasterCaps = GFX_PRASTERCAPS_FOGTABLE;
    out->textureFilterCaps = GFX_PTFILTERCAPS_MINFPOINT | GFX_PTFILTERCAPS_MINFLINEAR | GFX_PTFILTERCAPS_MINFANISOTROPIC;
    out->maxAnisotropy = 16;
    out->textureCaps |= GFX_PTEXTURECAPS_CUBEMAP;
    out->vertexProcessingCaps = GFX_VTXPCAPS_TEXGEN;
    out->primitiveMiscCaps = GFX_PMISCCAPS_BLENDOP;
    return GFX_OK;
  }
  GFX_RESULT CreateDevice(uint32_t adapter, uint32_t, void* window, uint32_t, GFX_PRESENT_PARAMETERS* p,
                          GFX_DEVICE** out) override {
    *out = nullptr;
    if (adapter >= m_adapters.size()) return GFX_ERR_INVALIDCALL;
    uint32_t width = p->backBufferWidth, height = p->backBufferHeight;
    // The window in the parameters goes before the one passed as an argument. Both arrive as void
    // pointers and must point to a framework WINDOW.
    auto* frameworkWindow = static_cast<WINDOW*>(p->deviceWindow != nullptr ? p->deviceWindow : window);
    if (width == 0 || height == 0) {
      // A zero in either dimension takes both from the window. Without a window, or where it
      // reports no positive size, 640 x 480 applies.
      int32_t w = 640, h = 480;
      if (frameworkWindow != nullptr) frameworkWindow->GetSize(&w, &h);
      width = static_cast<uint32_t>(w > 0 ? w : 640);
      height = static_cast<uint32_t>(h > 0 ? h : 480);
    }
    uint32_t samples = 0;
    if (p->multiSampleType >= GFX_MULTISAMPLE_2_SAMPLES) samples = p->multiSampleType;
    if (static_cast<int32_t>(samples) > m_maxSamples) return GFX_ERR_NOTAVAILABLE;
    OGL_CONTEXT context;
    bool created = false;
    if (m_surfaceless) {
      // The first surfaceless device gets the probe's context; later ones, or the first if that
      // context cannot be made current, make their own.
      created = TakeSpareContext(&context) || CreateEglContext(&context);
    } else if (frameworkWindow != nullptr && frameworkWindow->GetNativeHandle() != nullptr) {
      created = CreateWindowContext(frameworkWindow->GetNativeHandle(), &context);
      // The swap interval belongs to the current context, so it is set right after the context has
      // been made current.
      if (created) SDL_GL_SetSwapInterval(p->presentationInterval == GFX_PRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    } else {
      SetGlError("no window for the device");
    }
    if (!created) return GFX_ERR_NOTAVAILABLE;
    auto* device = new OGL_DEVICE(context, width, height, samples);
    if (!device->Initialise()) {
      // Release also takes apart a device that is only partly set up, and destroys the context
      // with it.
      device->Release();
      return GFX_ERR_NOTAVAILABLE;
    }
    *out = device;
    return GFX_OK;
  }

 private:
  ~OGL_SYSTEM() override { DropSpareContext(); }
  // The probe's context, made current on this thread, for the first device;
  // false when there is none (or it cannot be made current here).
  bool TakeSpareContext(OGL_CONTEXT* context) {
    // A system that draws on windows has no spare, so this test ends the call for it as well.
    if (m_spare.eglContext == EGL_NO_CONTEXT) return false;
    *context = m_spare;
    // Emptied so that the destructor does not destroy a context that a device now owns.
    m_spare = OGL_CONTEXT();
    if (context->MakeCurrent()) return true;
    context->Destroy();
    *context = OGL_CONTEXT();
    return false;
  }
  // A context no device took: destroyed, leaving another current one as it is.
  void DropSpareContext() {
    if (m_spare.eglContext == EGL_NO_CONTEXT) return;
    // Destroy unbinds whatever context is current on this thread. With a device's context current
    // that would take it away from the device, so then the spare is destroyed directly.
    if (eglGetCurrentContext() == m_spare.eglContext) {
      m_spare.Destroy();
    } else {
      eglDestroyContext(m_spare.eglDisplay, m_spare.eglContext);
    }
    m_spare = OGL_CONTEXT();
  }

  bool m_surfaceless;
  GLint m_maxSamples = 0;
  std::vector<OGL_ADAPTER> m_adapters;
  OGL_CONTEXT m_spare;
};

}  // namespace

bool StreamBatchesWithBufferSubData(GFX_DEVICE* device, GFX_DECLARATION* declaration, uint32_t batches,
                                    uint32_t vertexCount, uint32_t stride, uint32_t capacity, const void* vertices) {
  // The casts give null for another back end's objects, such as the recording device's, and the
  // call answers false. One batch must fit the buffer, or the cursor could not stay within it.
  auto* gl = dynamic_cast<OGL_DEVICE*>(device);
  auto* glDeclaration = dynamic_cast<OGL_DECLARATION*>(declaration);
  if (gl == nullptr || glDeclaration == nullptr || vertexCount > capacity) return false;
  gl->StreamReference(glDeclaration, batches, vertexCount, stride, capacity, vertices);
  return true;
}

bool UploadTextureWithTexImage(GFX_DEVICE* device, uint32_t width, uint32_t height, uint32_t levels,
                               const void* const* levelPixels) {
  auto* gl = dynamic_cast<OGL_DEVICE*>(device);
  if (gl == nullptr) return false;
  // glBindTexture acts on whichever unit is active, so the device counts all its bindings as
  // unknown and makes them again at the next draw.
  gl->TexturesBoundElsewhere();
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (uint32_t level = 0; level < levels; ++level) {
    GLsizei w = static_cast<GLsizei>(width >> level > 0 ? width >> level : 1);
    GLsizei h = static_cast<GLsizei>(height >> level > 0 ? height >> level : 1);
    glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 levelPixels[level]);
  }
  // Waits until GL has carried out the uploads, so the work is complete when the call returns.
  glFinish();
  glBindTexture(GL_TEXTURE_2D, 0);
  glDeleteTextures(1, &name);
  return true;
}

bool DrawLitSceneWithHandWrittenProgram(GFX_DEVICE* device, const REFERENCE_LIT_SCENE& scene) {
  auto* gl = dynamic_cast<OGL_DEVICE*>(device);
  auto* declaration = dynamic_cast<OGL_DECLARATION*>(scene.declaration);
  if (gl == nullptr || declaration == nullptr) return false;
  GLuint program = gl->GetReferenceProgram();
  if (program == 0) return false;
  // Depth, blending, culling and the first stage's filtering come from the states the caller set
  // on the device.
  gl->ApplyDrawingStates();
  glUseProgram(program);
  glBindVertexArray(declaration->GetVao());
  // Overwrites the stream binding in the declaration's vertex array, and the next call its index
  // buffer; the device's own buffers go back in ForgetProgram.
  glVertexArrayVertexBuffer(declaration->GetVao(), 0, static_cast<OGL_BUFFER*>(scene.vertices)->GetName(), 0,
                            static_cast<GLsizei>(scene.stride));
  glVertexArrayElementBuffer(declaration->GetVao(), static_cast<OGL_BUFFER*>(scene.indices)->GetName());
  glBindTextureUnit(0, static_cast<OGL_TEXTURE*>(scene.texture)->GetName());
  // A uniform that the linker removed has location -1, which the glUniform calls ignore.
  auto location = [program](const char* name) { return glGetUniformLocation(program, name); };
  const GFX_MATRIX& view = *scene.view;
  // The lights in camera space, once a frame.
  const GFX_LIGHT& sun = *scene.directional;
  float toSun[3], lampPosition[4];
  for (int j = 0; j < 3; ++j) {
    // Multiplying by the upper 3 x 3 of the view turns a direction without moving it, and the
    // minus makes it point toward the light. The lamp is a position, so it also takes row 3, the
    // translation.
    toSun[j] = -(sun.direction[0] * view.m[0][j] + sun.direction[1] * view.m[1][j] + sun.direction[2] * view.m[2][j]);
    const float* p = scene.point->position;
    lampPosition[j] = p[0] * view.m[0][j] + p[1] * view.m[1][j] + p[2] * view.m[2][j] + view.m[3][j];
  }
  // Normalised again because neither the light's direction nor the view is required to have unit
  // length. The direction must not be zero, since its length divides.
  float length = std::sqrt(toSun[0] * toSun[0] + toSun[1] * toSun[1] + toSun[2] * toSun[2]);
  for (float& v : toSun) v /= length;
  lampPosition[3] = scene.point->range;
  glUniform3fv(location("u_toSun"), 1, toSun);
  glUniform3fv(location("u_sun"), 1, sun.diffuse);
  glUniform3fv(location("u_lamp"), 1, scene.point->diffuse);
  glUniform4fv(location("u_lampPosition"), 1, lampPosition);
  glUniform3f(location("u_lampAttenuation"), scene.point->attenuation0, scene.point->attenuation1,
              scene.point->attenuation2);
  const GFX_MATERIAL& material = *scene.material;
  glUniform3f(location("u_ambient"), material.ambient[0] * scene.ambient[0], material.ambient[1] * scene.ambient[1],
              material.ambient[2] * scene.ambient[2]);
  glUniform4fv(location("u_diffuse"), 1, material.diffuse);
  glUniform1f(location("u_textureScale"), scene.textureScale);
  // Rows go up without transposing and GLSL reads them as columns, so the matrix times a column
  // vector in the shader equals the row vector times the device's matrix.
  glUniformMatrix4fv(location("u_projection"), 1, GL_FALSE, &scene.projection->m[0][0]);
  GLint worldView = location("u_worldView"), normal = location("u_normal");
  for (uint32_t i = 0; i < scene.meshes; ++i) {
    GFX_MATRIX wv = ReferenceProduct(scene.worlds[i], view);
    // Rotations and uniform scales only: the upper 3 x 3 serves the normals
    // once its scale is divided out.
    float scale = wv.m[0][0] * wv.m[0][0] + wv.m[0][1] * wv.m[0][1] + wv.m[0][2] * wv.m[0][2];
    // Dividing by the squared length of the first row gives the inverse transpose: with a uniform
    // scale of 2, the rows are twice the rotation, the square is 4, and the result is half the
    // rotation.
    float n[9];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) n[r * 3 + c] = wv.m[r][c] / scale;
    glUniformMatrix4fv(worldView, 1, GL_FALSE, &wv.m[0][0]);
    glUniformMatrix3fv(normal, 1, GL_FALSE, n);
    // The same geometry is drawn once for each world matrix, so scene.worlds needs scene.meshes
    // entries.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(scene.triangles * 3), GL_UNSIGNED_SHORT, nullptr);
  }
  gl->ForgetProgram();
  return true;
}

// ---------------------------------------------------------------- whole-frame yardstick

namespace {

// Lights in world space with up to two lights, telling a direction from a position by w. Vectors
// stand left of the matrices, which go up transposed and so keep the row-vector order. Locations 0
// to 2 belong to the scene's own vertex arrays and differ from those of the device's declarations.
// Turning the normal by the world matrix is right for rotations and uniform scales.
const char* const kSceneVertexShader = R"(#version 450 core
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
uniform mat4 u_world;
uniform mat4 u_viewProjection;
uniform int u_lightCount;
uniform vec4 u_lightPosition[2];     // w = 0: a direction toward the light
uniform vec3 u_lightColour[2];
uniform vec4 u_lightAttenuation[2];  // constant, linear, quadratic, range
uniform vec3 u_ambient;              // material ambient x scene ambient + emissive
uniform vec4 u_diffuse;
out vec4 v_colour;
out vec2 v_uv;
void main() {
  vec4 world = vec4(a_position, 1.0) * u_world;
  vec3 n = normalize((vec4(a_normal, 0.0) * u_world).xyz);
  vec3 light = vec3(0.0);
  for (int i = 0; i < u_lightCount; ++i) {
    if (u_lightPosition[i].w == 0.0) {
      light += max(dot(n, u_lightPosition[i].xyz), 0.0) * u_lightColour[i];
    } else {
      vec3 toward = u_lightPosition[i].xyz - world.xyz;
      float d = length(toward);
      vec4 k = u_lightAttenuation[i];
      if (d <= k.w) light += max(dot(n, toward / d), 0.0) / (k.x + k.y * d + k.z * d * d) * u_lightColour[i];
    }
  }
  v_colour = vec4(clamp(u_ambient + u_diffuse.rgb * light, 0.0, 1.0), u_diffuse.a);
  v_uv = a_uv;
  gl_Position = world * u_viewProjection;
  gl_Position.y = -gl_Position.y;
}
)";

// The binding must stay equal to kSceneTextureUnit, where DrawReferenceFrame puts each mesh's
// texture.
const char* const kSceneFragmentShader = R"(#version 450 core
layout(binding = 8) uniform sampler2D s_texture;
uniform float u_colourScale;
in vec4 v_colour;
in vec2 v_uv;
out vec4 o_colour;
void main() {
  vec4 texel = texture(s_texture, v_uv);
  o_colour = vec4(u_colourScale * texel.rgb * v_colour.rgb, texel.a * v_colour.a);
}
)";

// The texture unit the yardstick's texture is bound to: past the device's
// eight stages, whose bindings it keeps.
constexpr GLuint kSceneTextureUnit = 8;

}  // namespace

// Owns the program, textures and mesh buffers of the whole-frame yardstick. The destructor calls
// GL without asking whether the device lives, so a scene must be deleted before its device and
// with that device's context current.
class REFERENCE_SCENE {
 public:
  struct DRAWN_MESH {
    GLuint vao = 0, vertices = 0, indices = 0;
    GLsizei indexCount = 0;
    GLuint texture = 0;
    float diffuse[4];
    float ambient[3];
    float emissive[3];
    float colourScale = 1.0f;
    // The lights in the program's form: position (w 0: the direction
    // toward a directional light), colour, attenuation and range.
    GLint lightCount = 0;
    float lightPositions[2][4] = {}, lightColours[2][3] = {}, lightAttenuations[2][4] = {};
  };
  ~REFERENCE_SCENE() {
    for (DRAWN_MESH& mesh : meshes) {
      glDeleteVertexArrays(1, &mesh.vao);
      glDeleteBuffers(1, &mesh.vertices);
      glDeleteBuffers(1, &mesh.indices);
    }
    if (!textures.empty()) glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    if (program != 0) glDeleteProgram(program);
  }
  GLuint program = 0;
  std::vector<GLuint> textures;
  std::vector<DRAWN_MESH> meshes;
  GLint world = -1, viewProjection = -1, lightCount = -1, lightPosition = -1, lightColour = -1,
        lightAttenuation = -1, ambient = -1, diffuse = -1, colourScale = -1;
};

REFERENCE_SCENE* CreateReferenceScene(GFX_DEVICE* device, const REFERENCE_MESH* meshes, uint32_t meshCount,
                                      const REFERENCE_TEXTURE* textures, uint32_t textureCount) {
  if (dynamic_cast<OGL_DEVICE*>(device) == nullptr) return nullptr;
  // Checked before a GL object is made, so a wrong texture number leaves nothing to undo.
  for (uint32_t i = 0; i < meshCount; ++i)
    if (meshes[i].texture >= textureCount) return nullptr;
  auto* scene = new REFERENCE_SCENE;
  scene->program = BuildHandWrittenProgram(kSceneVertexShader, kSceneFragmentShader);
  if (scene->program == 0) {
    delete scene;
    return nullptr;
  }
  const GLuint program = scene->program;
  scene->world = glGetUniformLocation(program, "u_world");
  scene->viewProjection = glGetUniformLocation(program, "u_viewProjection");
  scene->lightCount = glGetUniformLocation(program, "u_lightCount");
  scene->lightPosition = glGetUniformLocation(program, "u_lightPosition");
  scene->lightColour = glGetUniformLocation(program, "u_lightColour");
  scene->lightAttenuation = glGetUniformLocation(program, "u_lightAttenuation");
  scene->ambient = glGetUniformLocation(program, "u_ambient");
  scene->diffuse = glGetUniformLocation(program, "u_diffuse");
  scene->colourScale = glGetUniformLocation(program, "u_colourScale");

  for (uint32_t i = 0; i < textureCount; ++i) {
    const REFERENCE_TEXTURE& t = textures[i];
    GLuint name = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &name);
    // A request of 0 takes the whole chain: a 256 x 64 texture gets 9 levels.
    const GLsizei levels = static_cast<GLsizei>(FullLevelCount(t.width, t.height, t.levels));
    glTextureStorage2D(name, levels, GL_RGBA8, static_cast<GLsizei>(t.width), static_cast<GLsizei>(t.height));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTextureSubImage2D(name, 0, 0, 0, static_cast<GLsizei>(t.width), static_cast<GLsizei>(t.height), GL_BGRA,
                        GL_UNSIGNED_BYTE, t.pixels);
    // Only level 0 has pixels from the caller; GL makes the smaller ones from it.
    if (levels > 1) glGenerateTextureMipmap(name);
    // The device binds sampler objects to units 0 to 7 alone, so on unit 8 the texture's own
    // filter and wrap settings apply and have to be set here.
    glTextureParameteri(name, GL_TEXTURE_MIN_FILTER, levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTextureParameteri(name, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTextureParameteri(name, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTextureParameteri(name, GL_TEXTURE_WRAP_T, GL_REPEAT);
    scene->textures.push_back(name);
  }
  for (uint32_t i = 0; i < meshCount; ++i) {
    const REFERENCE_MESH& m = meshes[i];
    // Interleaved: position, normal, texture coordinates.
    std::vector<float> interleaved;
    // Eight floats a vertex, 3 + 3 + 2, which makes the stride of 32 bytes below.
    interleaved.reserve(size_t(m.vertexCount) * 8);
    for (uint32_t v = 0; v < m.vertexCount; ++v) {
      interleaved.insert(interleaved.end(), m.positions + v * 3, m.positions + v * 3 + 3);
      interleaved.insert(interleaved.end(), m.normals + v * 3, m.normals + v * 3 + 3);
      interleaved.insert(interleaved.end(), m.uvs + v * 2, m.uvs + v * 2 + 2);
    }
    REFERENCE_SCENE::DRAWN_MESH drawn;
    glCreateBuffers(1, &drawn.vertices);
    // Flags 0 make the storage fixed: it can be neither mapped nor written by later calls, so the
    // data goes in now.
    glNamedBufferStorage(drawn.vertices, static_cast<GLsizeiptr>(interleaved.size() * sizeof(float)),
                         interleaved.data(), 0);
    glCreateBuffers(1, &drawn.indices);
    // 32-bit indices, to match GL_UNSIGNED_INT in DrawReferenceFrame; the device's own index
    // buffers hold 16-bit ones.
    glNamedBufferStorage(drawn.indices, static_cast<GLsizeiptr>(m.indexCount * sizeof(uint32_t)), m.indices, 0);
    glCreateVertexArrays(1, &drawn.vao);
    glVertexArrayVertexBuffer(drawn.vao, 0, drawn.vertices, 0, 8 * sizeof(float));
    glVertexArrayElementBuffer(drawn.vao, drawn.indices);
    // Offsets are counted in floats: 0, 3 and 6 become bytes 0, 12 and 24.
    const GLuint sizes[3] = {3, 3, 2}, offsets[3] = {0, 3, 6};
    for (GLuint a = 0; a < 3; ++a) {
      glEnableVertexArrayAttrib(drawn.vao, a);
      glVertexArrayAttribFormat(drawn.vao, a, static_cast<GLint>(sizes[a]), GL_FLOAT, GL_FALSE,
                                offsets[a] * sizeof(float));
      glVertexArrayAttribBinding(drawn.vao, a, 0);
    }
    drawn.indexCount = static_cast<GLsizei>(m.indexCount);
    drawn.texture = scene->textures[m.texture];
    std::memcpy(drawn.diffuse, m.diffuse, sizeof(drawn.diffuse));
    std::memcpy(drawn.ambient, m.ambient, sizeof(drawn.ambient));
    std::memcpy(drawn.emissive, m.emissive, sizeof(drawn.emissive));
    drawn.colourScale = m.colourScale;
    // The shader's arrays hold two lights, so further ones of the mesh are left out.
    drawn.lightCount = static_cast<GLint>(m.lightCount < 2 ? m.lightCount : 2);
    for (GLint l = 0; l < drawn.lightCount; ++l) {
      const GFX_LIGHT& light = m.lights[l];
      if (light.type == GFX_LIGHT_DIRECTIONAL) {
        const float* d = light.direction;
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // w keeps its initial 0, which marks a direction. The vector is reversed to point toward
        // the light; one of zero length stays zero and adds no light.
        for (int j = 0; j < 3; ++j) drawn.lightPositions[l][j] = length > 0.0f ? -d[j] / length : 0.0f;
      } else {
        for (int j = 0; j < 3; ++j) drawn.lightPositions[l][j] = light.position[j];
        // Types other than directional are lit as point lights, without a cone.
        drawn.lightPositions[l][3] = 1.0f;
      }
      for (int j = 0; j < 3; ++j) drawn.lightColours[l][j] = light.diffuse[j];
      drawn.lightAttenuations[l][0] = light.attenuation0;
      drawn.lightAttenuations[l][1] = light.attenuation1;
      drawn.lightAttenuations[l][2] = light.attenuation2;
      drawn.lightAttenuations[l][3] = light.range;
    }
    scene->meshes.push_back(drawn);
  }
  return scene;
}

void DeleteReferenceScene(REFERENCE_SCENE* scene) { delete scene; }

bool DrawReferenceFrame(GFX_DEVICE* device, REFERENCE_SCENE* scene, const REFERENCE_FRAME& frame) {
  auto* gl = dynamic_cast<OGL_DEVICE*>(device);
  if (gl == nullptr) return false;
  // From here on GL is set directly, past the device's dirty marks. TakeBackDrawingState below
  // makes the device set its own states again.
  glBindFramebuffer(GL_FRAMEBUFFER, gl->GetBackFramebuffer());
  glViewport(0, 0, static_cast<GLsizei>(gl->GetWidth()), static_cast<GLsizei>(gl->GetHeight()));
  glDepthRange(0.0, 1.0);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_BLEND);
  // The clear obeys the colour and depth masks, so both are opened for it, and the scissor that
  // would cut it is off.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glClearColor(frame.clear[0], frame.clear[1], frame.clear[2], frame.clear[3]);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  // Without a scene, or with an empty one, the frame is cleared and presented.
  if (scene != nullptr && !scene->meshes.empty()) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // y is negated on the way out: a face turning clockwise on the screen
    // turns counter-clockwise in GL's window coordinates (GL's front).
    if (frame.cull == GFX_CULL_CW || frame.cull == GFX_CULL_CCW) {
      glEnable(GL_CULL_FACE);
      glFrontFace(GL_CCW);
      glCullFace(frame.cull == GFX_CULL_CW ? GL_FRONT : GL_BACK);
    } else {
      glDisable(GL_CULL_FACE);
    }
    glUseProgram(scene->program);
    // World positions go through view and projection in one step, so the product is made once for
    // the frame.
    const GFX_MATRIX viewProjection = ReferenceProduct(frame.view, frame.projection);
    // Row vectors: the matrices go up as they are and multiply on the right.
    glUniformMatrix4fv(scene->viewProjection, 1, GL_TRUE, &viewProjection.m[0][0]);
    // frame.worlds must have an entry for each mesh, in the order of creation.
    for (size_t i = 0; i < scene->meshes.size(); ++i) {
      const REFERENCE_SCENE::DRAWN_MESH& mesh = scene->meshes[i];
      glUniformMatrix4fv(scene->world, 1, GL_TRUE, &frame.worlds[i].m[0][0]);
      glUniform3f(scene->ambient, mesh.ambient[0] * frame.ambient[0] + mesh.emissive[0],
                  mesh.ambient[1] * frame.ambient[1] + mesh.emissive[1],
                  mesh.ambient[2] * frame.ambient[2] + mesh.emissive[2]);
      glUniform4fv(scene->diffuse, 1, mesh.diffuse);
      glUniform1f(scene->colourScale, mesh.colourScale);
      glUniform1i(scene->lightCount, mesh.lightCount);
      // Both entries go up whatever the count is; the shader's loop stops at u_lightCount and does
      // not read the rest.
      glUniform4fv(scene->lightPosition, 2, &mesh.lightPositions[0][0]);
      glUniform3fv(scene->lightColour, 2, &mesh.lightColours[0][0]);
      glUniform4fv(scene->lightAttenuation, 2, &mesh.lightAttenuations[0][0]);
      glBindTextureUnit(kSceneTextureUnit, mesh.texture);
      glBindVertexArray(mesh.vao);
      glDrawElements(GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_INT, nullptr);
    }
    glBindTextureUnit(kSceneTextureUnit, 0);
  }
  // Comes before Present, so the device's own framebuffer, viewport and vertex array are back in
  // place by then.
  gl->TakeBackDrawingState();
  return device->Present() == GFX_OK;
}

GFX_SYSTEM* CreateSurfacelessGraphicsSystem() {
  auto* system = new OGL_SYSTEM(true);
  if (!system->Initialise()) {
    // The reason stays available through GetOpenGlError, as Initialise has recorded it.
    system->Release();
    return nullptr;
  }
  return system;
}

GFX_SYSTEM* CreateOpenGlGraphicsSystem() {
  // Headless from the start: the off-screen system at once, without starting
  // the video subsystem only to find it headless and stop it again (the
  // display window starts it next).
  if (IsVideoHeadlessFromTheStart()) return CreateSurfacelessGraphicsSystem();
  if (!InitVideo()) return CreateSurfacelessGraphicsSystem();
  GFX_SYSTEM* result = nullptr;
  // The video subsystem may start and still be without a display; result then stays null and the
  // surfaceless system is made below.
  if (!IsVideoHeadless()) {
    auto* system = new OGL_SYSTEM(false);
    if (system->Initialise())
      result = system;
    else
      system->Release();
  }
  // Matches InitVideo above. The system can do without the subsystem from here on, because it
  // copied the display names and modes into its adapters.
  ShutdownVideo();
  return result != nullptr ? result : CreateSurfacelessGraphicsSystem();
}

void PrepareOffscreenGraphics() {
  // With a display in the environment the window's context is used: nothing
  // to prepare.
  if (IsDisplayNamed()) return;
  // Returns without waiting; the wait happens when the first surfaceless system takes the context.
  PREPARED_OFFSCREEN_CONTEXT::Get().Start();
}

// Points into g_glError, so the text holds until the next failure is recorded; a caller that needs
// it longer must copy it.
const char* GetOpenGlError() { return g_glError.c_str(); }

}  // namespace VYN::PLATFORM
