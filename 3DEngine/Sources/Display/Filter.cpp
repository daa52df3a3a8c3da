/*
 * Draws picture effects over the screen as textured quads: layers that fill the viewport and
 * scratches that flash up at random places. A filter holds two lists of references and passes the
 * viewport and the elapsed milliseconds to each item it can reach. The item moves its own timer,
 * builds a quad and hands it to FILTER_MATERIALS, so timers stand still while nothing is
 * displayed. Objects are filled from versioned chunks, whose readers and writers must keep the
 * same field order, and scripts reach them through numbered methods registered with the class
 * descriptors.
 */
#include "3DEngine/Sources/Display/Filter.h"

#include <new>
#include <utility>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/M3D/EngineLinks.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Scalar.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Random.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// Declared ahead because the static descriptors below take these addresses, while the bodies need
// templates that come later.
void InitFilterClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitFilterLayerClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitFilterScratchClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// The size given is that of the C++ object, which ConstructFilterObject builds; the image layouts
// further down use IMAGE_SIZE instead.
KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_filterDescriptor(VYN_STRING(""), FILTER::CLASS_ID, nullptr,
                                                           static_cast<int32_t>(sizeof(FILTER)), &InitFilterClass,
                                                           VYN_STRING(""), KCOM::GetCommunicatorContainerDescriptor());
KCOM::COMMUNICATOR_DESCRIPTOR s_filterLayerDescriptor(VYN_STRING(""), FILTER_LAYER::CLASS_ID, nullptr,
                                                      static_cast<int32_t>(sizeof(FILTER_LAYER)),
                                                      &InitFilterLayerClass, VYN_STRING(""));
KCOM::COMMUNICATOR_DESCRIPTOR s_filterScratchDescriptor(VYN_STRING(""), FILTER_SCRATCH::CLASS_ID, nullptr,
                                                        static_cast<int32_t>(sizeof(FILTER_SCRATCH)),
                                                        &InitFilterScratchClass, VYN_STRING(""));

// Builds the object by placement new in memory the caller supplies, which must be large enough and
// aligned for T. The third argument is taken as the COM_HANDLE for the constructor.
template <typename T>
int32_t ConstructFilterObject(void* self, void*, void* arguments) {
  KCOM::CLASS_DESCRIPTOR* descriptor = T::GetClassDescriptor();
  new (self) T(descriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// Runs the destructor and frees nothing, as the memory came from outside. The pointer must be that
// of the COMMUNICATOR base: casting through it gives the right T address even if that base does
// not lie at the start of T.
template <typename T>
int32_t DestructFilterObject(void* self, void*, void*) {
  static_cast<T*>(static_cast<KCOM::COMMUNICATOR*>(self))->~T();
  return 0;
}

// One function is made for each method number, because the callback's parameters do not carry the
// number. Here self is the script's COM_INSTANCE and not the object itself, so the object is
// looked up through it. If self is null or the object is no T, the call does nothing and leaves
// the result unwritten.
template <typename T, int32_t N>
int32_t FilterScriptMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  auto* object = dynamic_cast<T*>(static_cast<COM_INSTANCE*>(self)->GetCommunicator(0));
  if (object != nullptr) object->CallMethod(N, arguments, result);
  return 0;
}

// The numbers must match the switch in FILTER_ITEM::CallMethod, where they go in pairs of set and
// get: 16 and 17 the material, 18 and 19 the colour, 20 and 21 the alpha. Method 17 also passes a
// descriptor, being the one that returns an object.
template <typename T>
void AddItemMethods(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KSERV::AddScriptMethod(descriptor, 16, &FilterScriptMethod<T, 16>);
  KSERV::AddScriptMethod(descriptor, 17, &FilterScriptMethod<T, 17>, MATERIAL_ABC::GetDescriptor());
  KSERV::AddScriptMethod(descriptor, 18, &FilterScriptMethod<T, 18>);
  KSERV::AddScriptMethod(descriptor, 19, &FilterScriptMethod<T, 19>);
  KSERV::AddScriptMethod(descriptor, 20, &FilterScriptMethod<T, 20>);
  KSERV::AddScriptMethod(descriptor, 21, &FilterScriptMethod<T, 21>);
}

void InitFilterClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructFilterObject<FILTER>, &DestructFilterObject<FILTER>);
  descriptor->AddChunkReader("FILTER  ", 0, &FILTER::ReadChunk);
  KSERV::AddScriptMethod(descriptor, 16, &FilterScriptMethod<FILTER, 16>);
}

void InitFilterLayerClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructFilterObject<FILTER_LAYER>, &DestructFilterObject<FILTER_LAYER>);
  // Each version has its own reader instance, so older chunks stay readable beside the newer ones.
  // Tags are eight characters long, padded with spaces.
  descriptor->AddChunkReader("FLAYER  ", 0, &FILTER_LAYER::ReadChunk<0>);
  descriptor->AddChunkReader("FLAYER  ", 1, &FILTER_LAYER::ReadChunk<1>);
  AddItemMethods<FILTER_LAYER>(descriptor);
}

void InitFilterScratchClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructFilterObject<FILTER_SCRATCH>, &DestructFilterObject<FILTER_SCRATCH>);
  descriptor->AddChunkReader("FSCRATCH", 0, &FILTER_SCRATCH::ReadChunk<0>);
  descriptor->AddChunkReader("FSCRATCH", 1, &FILTER_SCRATCH::ReadChunk<1>);
  AddItemMethods<FILTER_SCRATCH>(descriptor);
}

// The image layouts register themselves during static initialisation, keyed by class id. The
// offsets in the BuildImageLayout methods count bytes in an image of IMAGE_SIZE, not in the C++
// object.
const KCORE::REGISTERED_IMAGE_LAYOUT s_filterImage(KCORE::IMAGE_FAMILY_CLASS, FILTER::CLASS_ID, FILTER::IMAGE_SIZE,
                                                   "FILTER", &FILTER::BuildImageLayout);
const KCORE::REGISTERED_IMAGE_LAYOUT s_filterLayerImage(KCORE::IMAGE_FAMILY_CLASS, FILTER_LAYER::CLASS_ID,
                                                        FILTER_LAYER::IMAGE_SIZE, "FILTER_LAYER",
                                                        &FILTER_LAYER::BuildImageLayout);
const KCORE::REGISTERED_IMAGE_LAYOUT s_filterScratchImage(KCORE::IMAGE_FAMILY_CLASS, FILTER_SCRATCH::CLASS_ID,
                                                          FILTER_SCRATCH::IMAGE_SIZE, "FILTER_SCRATCH",
                                                          &FILTER_SCRATCH::BuildImageLayout);

// Frame counts mean thirtieths of a second, about 33.33 ms each, whatever the rate at which the
// screen is really drawn.
constexpr float FILTER_FRAME_MS = 1000.0f / 30.0f;
// A stream reference: class id and object id.
constexpr int32_t FILTER_REFERENCE_BYTES = 8;

// The chunk readers compare this with the bytes they need before they read, so a short chunk is
// noticed before anything is changed.
int32_t FilterBytesLeft(KCORE::IO_STREAM& stream) { return stream.GetSize() - stream.GetPos(); }

float FilterRandomUnit() { return static_cast<float>(VYN::rand()) / static_cast<float>(VYN_RAND_MAX); }

// Without a render context both sizes are 0, and a layer's quad then shrinks to a single point.
// Nothing in this code divides by them.
void FilterScreenSize(float* width, float* height) {
  RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
  *width = context != nullptr ? static_cast<float>(context->GetDisplayWidth()) : 0.0f;
  *height = context != nullptr ? static_cast<float>(context->GetDisplayHeight()) : 0.0f;
}

// Only logs; the caller must still return false itself. An object without a handle is logged with
// the id -1.
void RefuseFilterChunk(const KCOM::COMMUNICATOR& object, const char* what, const char* tag, int32_t version) {
  const COM_HANDLE* handle = object.GetHandle();
  LogWarning("%s %d : \"%s\" version %d chunk cut short or with a bad count", what,
             handle != nullptr ? handle->GetObjectId() : -1, tag, version);
}

}  // namespace

// Must hold as many names as PROPERTY_COUNT says: with fewer, the remaining entries would be null
// pointers.
const char* const FILTER_ITEM::PROPERTY_NAMES[FILTER_ITEM::PROPERTY_COUNT] = {"material", "color", "alpha"};

// ---------------------------------------------------------------- shared item

void FILTER_ITEM::SetAlpha(float value) {
  // The low byte of value x 255 truncated (a script's value outside 0 to 1
  // wraps; one beyond every integer, or NaN, is no undefined conversion).
  const uint32_t alpha = static_cast<uint32_t>(TruncateToInt64(static_cast<double>(value * 255.0f))) & 0xFFu;
  // Alpha is the top byte and the other 24 bits stay. For example 0.5 gives 127.5, cut to 127 or
  // 0x7F, so 0xFFFFFFFF becomes 0x7FFFFFFF; 1.5 gives 382, which wraps to 126.
  m_colour = (m_colour & 0x00FFFFFFu) | (alpha << 24);
}

// Serves layers and scratches alike. Arguments are taken from the reader in order, so each case
// reads just what its method is passed; an unknown number leaves both the item and the result
// alone.
void FILTER_ITEM::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  switch (number) {
    case 16: {
      // A material: any other object is refused, warned, and the item keeps
      // its material.
      bool refused = false;
      COM_INSTANCE material = reader.ObjectOfClass(MATERIAL_ABC::CLASS_ID, &refused);
      // If the reader yields a null reference without refusing it, the item loses its material and
      // Display draws nothing from then on.
      if (!refused) m_material = std::move(material);
      return;
    }
    case 17:
      KSERV::StoreReferenceResult(result, m_material);
      return;
    case 18: SetColor(static_cast<uint32_t>(reader.Int())); return;
    case 19: KSERV::StoreResult(result, m_colour); return;
    case 20: SetAlpha(reader.Float()); return;
    case 21: KSERV::StoreResult(result, GetAlpha()); return;
    default: return;
  }
}

// The offsets are parameters because the two item classes place the shared fields differently: the
// material lies at 40 in a layer's image and at 24 in a scratch's.
void FILTER_ITEM::AddItemFields(KCORE::IMAGE_LAYOUT& layout, uint32_t materialOffset, uint32_t colourOffset,
                                uint32_t enabledOffset) {
  using FIELDS = KCORE::IMAGE_FIELDS<FILTER_ITEM>;
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<FILTER_ITEM, &FILTER_ITEM::m_material>(materialOffset));
  layout.AddField(FIELDS::Value<&FILTER_ITEM::m_colour>(colourOffset));
  layout.AddField(FIELDS::Value<&FILTER_ITEM::m_enabled>(enabledOffset));
}

// ---------------------------------------------------------------- layer

FILTER_LAYER::FILTER_LAYER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : FILTER_ITEM(descriptor, handle) {}
FILTER_LAYER::~FILTER_LAYER() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* FILTER_LAYER::GetClassDescriptor() { return &s_filterLayerDescriptor; }

// Both forms are kept in step: the frame count is what WriteBody stores, the milliseconds are what
// Display compares. 3 frames give 100 ms.
void FILTER_LAYER::SetPeriodFrames(uint32_t frames) {
  m_periodFrames = frames;
  m_period = static_cast<float>(frames) * 1000.0f / 30.0f;
}

// Covers the viewport's rectangle with one quad. A layer that is switched off or has no material
// returns before its timer moves, so it later goes on from where it stopped.
void FILTER_LAYER::Display(const VIEWPORT& viewport, float deltaMs) {
  if (m_material.IsNull() || !m_enabled) return;
  FILTER_MATERIALS& materials = FILTER_MATERIALS::Get();
  float W = 0.0f, H = 0.0f;
  FilterScreenSize(&W, &H);
  // The viewport is given in percent of the screen: on a width of 800, a left of 25 and a width of
  // 50 give x0 = 200 and x1 = 600.
  const float x0 = W * viewport.GetLeft() * 0.01f;
  const float y0 = H * viewport.GetTop() * 0.01f;
  const float x1 = x0 + W * viewport.GetWidth() * 0.01f;
  const float y1 = y0 + H * viewport.GetHeight() * 0.01f;
  float umin = 0.0f, vmin = 0.0f, umax = 1.0f, vmax = 1.0f;
  if (m_tiled) {
    int32_t tw = 0, th = 0;
    // A texture without pixels keeps the coordinates.
    if (materials.GetTextureSize(m_material, &tw, &th) && tw > 0 && th > 0) {
      // The coordinates now count textures, which keeps each texel at one pixel: a rectangle 640
      // wide with a texture 128 wide gives umax = 5.
      umax = (W * viewport.GetWidth() * 0.01f) / static_cast<float>(tw);
      vmax = (H * viewport.GetHeight() * 0.01f) / static_cast<float>(th);
    }
  }
  m_elapsed += deltaMs;
  // The timer restarts from 0 and drops the excess, so a long frame brings one new offset and not
  // several. With a period of 100 ms and frames of 40 ms, the change comes at 120, on the third
  // frame.
  if (m_elapsed > m_period) {
    m_offsetU = FilterRandomUnit();
    m_offsetV = FilterRandomUnit();
    m_elapsed = 0.0f;
  }
  // The same offset goes to both ends of a range, so the texture slides without being stretched.
  // The offsets are drawn anew even for a layer that does not use them.
  if (m_jittered) {
    umin += m_offsetU;
    umax += m_offsetU;
    vmin += m_offsetV;
    vmax += m_offsetV;
  }
  FILTER_QUAD quad{};
  const float u[4] = {umin, umax, umin, umax};
  // The first two corners lie on the y0 edge and take vmax, so v runs against y. In a scratch v
  // runs along with y.
  const float v[4] = {vmax, vmax, vmin, vmin};
  MATRIX texture = MATRIX::IDENTITY;
  const bool transformed = materials.TakeTextureMatrix(m_material, &texture);
  // As v runs against y here, the matrix element that shifts v changes its sign first; without
  // this the texture would scroll the other way vertically.
  if (transformed) texture.m[2][1] = -texture.m[2][1];
  const float x[4] = {x0, x1, x0, x1};
  const float y[4] = {y0, y0, y1, y1};
  for (int i = 0; i < 4; ++i) {
    // The third component of 1 lets the matrix shift the coordinates as well as turn and scale
    // them.
    VECTOR uv(u[i], v[i], 1.0f);
    if (transformed) texture.TransformPointInPlace(uv);
    quad.x[i] = x[i];
    quad.y[i] = y[i];
    quad.u[i] = uv.x;
    quad.v[i] = uv.y;
  }
  quad.colour = m_colour;
  materials.DrawQuad(m_material, quad);
}

// The whole length is checked before the first read, so a refused chunk leaves the layer as it
// was. Version 0 needs 8 + 4 + 3 = 15 bytes, version 1 needs 19 for the added period.
bool FILTER_LAYER::ReadBody(KCORE::IO_STREAM& stream, int32_t version) {
  const int32_t bytes = FILTER_REFERENCE_BYTES + 4 + 3 + (version >= 1 ? 4 : 0);
  if (version < 0 || version > 1 || FilterBytesLeft(stream) < bytes) {
    RefuseFilterChunk(*this, "FILTER_LAYER", "FLAYER  ", version);
    return false;
  }
  ReadComInstance(stream, m_material);
  stream.GetUInt(m_colour);
  stream.GetBool(m_enabled);
  stream.GetBool(m_tiled);
  stream.GetBool(m_jittered);
  // A version 0 chunk carries no period, and the layer keeps the one it has.
  if (version >= 1) {
    uint32_t frames = 1;
    stream.GetUInt(frames);
    SetPeriodFrames(frames);
  }
  return true;
}

// Must write in the order ReadBody reads. Written as version 0, the period is lost.
void FILTER_LAYER::WriteBody(KCORE::IO_STREAM& stream, int32_t version) const {
  WriteStoredReference(stream, m_material);
  stream.PutUInt(m_colour);
  stream.PutBool(m_enabled);
  stream.PutBool(m_tiled);
  stream.PutBool(m_jittered);
  if (version >= 1) stream.PutUInt(m_periodFrames);
}

// Expects a pointer to the COMMUNICATOR base; an object of another class is left alone. The result
// of ReadBody is dropped, so a refused chunk shows only in the log.
template <int32_t VERSION>
void FILTER_LAYER::ReadChunk(KCORE::IO_STREAM* stream, void* instance) {
  auto* layer = dynamic_cast<FILTER_LAYER*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && layer != nullptr) layer->ReadBody(*stream, VERSION);
}
// The template's body is in this file alone, so these two instantiations let other files link
// against it.
template void FILTER_LAYER::ReadChunk<0>(KCORE::IO_STREAM*, void*);
template void FILTER_LAYER::ReadChunk<1>(KCORE::IO_STREAM*, void*);

// The numbers fix the image format and must not follow a reordering of the members. The shared
// fields sit among the layer's own: colour at 44, period at 48, then the three switches in single
// bytes at 52, 53 and 54.
void FILTER_LAYER::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<FILTER_LAYER>;
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(FIELDS::Value<&FILTER_LAYER::m_elapsed>(20));
  layout.AddField(FIELDS::Value<&FILTER_LAYER::m_period>(24));
  layout.AddField(FIELDS::Value<&FILTER_LAYER::m_offsetU>(28));
  layout.AddField(FIELDS::Value<&FILTER_LAYER::m_offsetV>(32));
  AddItemFields(layout, 40, 44, 52);
  layout.AddField(FIELDS::Value<&FILTER_LAYER::m_periodFrames>(48));
  layout.AddField(FIELDS::Value<&FILTER_LAYER::m_tiled>(53));
  layout.AddField(FIELDS::Value<&FILTER_LAYER::m_jittered>(54));
}

// ---------------------------------------------------------------- scratch

FILTER_SCRATCH::FILTER_SCRATCH(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : FILTER_ITEM(descriptor, handle) {}
FILTER_SCRATCH::~FILTER_SCRATCH() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* FILTER_SCRATCH::GetClassDescriptor() { return &s_filterScratchDescriptor; }

// The duration is how long a scratch stays visible after it was placed. With 2 frames of duration
// and 10 of period it shows for about 67 ms, then stays hidden until the timer passes 333 ms.
void FILTER_SCRATCH::SetDurationFrames(uint32_t frames) {
  m_durationFrames = frames;
  m_duration = static_cast<float>(frames) * FILTER_FRAME_MS;
}

// The period is the time between two placings. If it is no longer than the duration, the scratch
// never disappears and only jumps from place to place.
void FILTER_SCRATCH::SetPeriodFrames(uint32_t frames) {
  m_periodFrames = frames;
  m_period = static_cast<float>(frames) * FILTER_FRAME_MS;
}

// The viewport is ignored: a scratch may land anywhere on the whole screen.
void FILTER_SCRATCH::Display(const VIEWPORT&, float deltaMs) {
  // Cleared first, so that each early return below leaves it false; it tells whether the last call
  // drew.
  m_drawn = false;
  if (m_material.IsNull() || !m_enabled) return;
  float W = 0.0f, H = 0.0f;
  FilterScreenSize(&W, &H);
  m_elapsed += deltaMs;
  if (m_elapsed > m_period) {
    // The centre may fall right on a screen edge, in which case part of the quad lies outside the
    // screen.
    m_centreX = FilterRandomUnit() * W;
    m_centreY = FilterRandomUnit() * H;
    if (m_randomSize) {
      // The size varies between 0.333 and 0.999 of the half size set: for 100 it lies between 33.3
      // and 99.9. Width and height are drawn separately, so the proportions vary too.
      m_currentHalfWidth = FilterRandomUnit() * (m_halfWidth * 0.666f) + m_halfWidth * 0.333f;
      m_currentHalfHeight = FilterRandomUnit() * (m_halfHeight * 0.666f) + m_halfHeight * 0.333f;
    } else {
      m_currentHalfWidth = m_halfWidth;
      m_currentHalfHeight = m_halfHeight;
    }
    m_elapsed = 0.0f;
  }
  // Tested after the restart above, so the frame that places a scratch has an elapsed time of 0
  // and shows it even with a duration of 0 frames.
  if (m_elapsed > m_duration) return;
  FILTER_QUAD quad{};
  const float sx[4] = {-1.0f, 1.0f, -1.0f, 1.0f};
  const float sy[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
  for (int i = 0; i < 4; ++i) {
    quad.x[i] = m_centreX + sx[i] * m_currentHalfWidth;
    quad.y[i] = m_centreY + sy[i] * m_currentHalfHeight;
    // The corner signs -1 and 1 become the coordinates 0 and 1, which spreads the whole texture
    // over the quad whatever its size.
    quad.u[i] = sx[i] > 0.0f ? 1.0f : 0.0f;
    quad.v[i] = sy[i] > 0.0f ? 1.0f : 0.0f;
  }
  quad.colour = m_colour;
  m_drawn = true;
  FILTER_MATERIALS::Get().DrawQuad(m_material, quad);
}

// The 16 bytes are the two frame counts and the two half sizes. Version 0 takes 29 bytes in all
// and version 1 takes 30; a shorter chunk is refused before any field changes.
bool FILTER_SCRATCH::ReadBody(KCORE::IO_STREAM& stream, int32_t version) {
  const int32_t bytes = FILTER_REFERENCE_BYTES + 4 + 1 + 16 + (version >= 1 ? 1 : 0);
  if (version < 0 || version > 1 || FilterBytesLeft(stream) < bytes) {
    RefuseFilterChunk(*this, "FILTER_SCRATCH", "FSCRATCH", version);
    return false;
  }
  ReadComInstance(stream, m_material);
  stream.GetUInt(m_colour);
  stream.GetBool(m_enabled);
  uint32_t duration = 0, period = 0;
  stream.GetUInt(duration);
  stream.GetUInt(period);
  // The setters are used so that the milliseconds are derived along with the counts; Display reads
  // only the milliseconds.
  SetDurationFrames(duration);
  SetPeriodFrames(period);
  float w = 0.0f, h = 0.0f;
  stream.GetFloat(w);
  stream.GetFloat(h);
  // The stream holds thousandths of the sizes kept here: a stored 0.05 becomes 50. WriteBody
  // divides by the same 1000, so the two must change together.
  m_halfWidth = w * 1000.0f;
  m_halfHeight = h * 1000.0f;
  // A version 0 chunk lacks this switch and leaves it as it was.
  if (version >= 1) stream.GetBool(m_randomSize);
  return true;
}

// Stores the frame counts and not the derived milliseconds, in the order ReadBody expects. The
// current centre, size and timer are not stored.
void FILTER_SCRATCH::WriteBody(KCORE::IO_STREAM& stream, int32_t version) const {
  WriteStoredReference(stream, m_material);
  stream.PutUInt(m_colour);
  stream.PutBool(m_enabled);
  stream.PutUInt(m_durationFrames);
  stream.PutUInt(m_periodFrames);
  stream.PutFloat(m_halfWidth / 1000.0f);
  stream.PutFloat(m_halfHeight / 1000.0f);
  if (version >= 1) stream.PutBool(m_randomSize);
}

template <int32_t VERSION>
void FILTER_SCRATCH::ReadChunk(KCORE::IO_STREAM* stream, void* instance) {
  auto* scratch = dynamic_cast<FILTER_SCRATCH*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && scratch != nullptr) scratch->ReadBody(*stream, VERSION);
}
template void FILTER_SCRATCH::ReadChunk<0>(KCORE::IO_STREAM*, void*);
template void FILTER_SCRATCH::ReadChunk<1>(KCORE::IO_STREAM*, void*);

// The running state, such as the timer, the centre and the current size, is part of the image,
// unlike in the chunk. m_drawn has no field here, as Display sets it anew on each call.
void FILTER_SCRATCH::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<FILTER_SCRATCH>;
  layout.AddField(FIELDS::VTable(0));
  AddItemFields(layout, 24, 28, 76);
  layout.AddField(FIELDS::Value<&FILTER_SCRATCH::m_durationFrames>(32));
  layout.AddField(FIELDS::Value<&FILTER_SCRATCH::m_periodFrames>(36));
  layout.AddField(FIELDS::Value<&FILTER_SCRATCH::m_duration>(40));
  layout.AddField(FIELDS::Value<&FILTER_SCRATCH::m_period>(44));
  layout.AddField(FIELDS::Value<&FILTER_SCRATCH::m_halfWidth>(48));
  layout.AddField(FIELDS::Value<&FILTER_SCRATCH::m_halfHeight>(52));
  layout.AddField(FIELDS::Value<&FILTER_SCRATCH::m_elapsed>(56));
  layout.AddField(FIELDS::Value<&FILTER_SCRATCH::m_centreX>(60));
  layout.AddField(FIELDS::Value<&FILTER_SCRATCH::m_centreY>(64));
  layout.AddField(FIELDS::Value<&FILTER_SCRATCH::m_currentHalfWidth>(68));
  layout.AddField(FIELDS::Value<&FILTER_SCRATCH::m_currentHalfHeight>(72));
  layout.AddField(FIELDS::Value<&FILTER_SCRATCH::m_randomSize>(77));
}

// ---------------------------------------------------------------- filter

FILTER::FILTER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR_CONTAINER(descriptor, handle) {}
FILTER::~FILTER() = default;

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* FILTER::GetClassDescriptor() { return &s_filterDescriptor; }

// Items loaded as packed ids become usable references here, after the container's own. The
// parameter is ignored.
void FILTER::InstanciateReferences(int32_t) {
  COMMUNICATOR_CONTAINER::InstanciateReferences();
  for (COM_INSTANCE& layer : m_layers) layer.InstanciateFromPackedID();
  for (COM_INSTANCE& scratch : m_scratches) scratch.InstanciateFromPackedID();
}

// Clears the references but keeps the list entries, so the lists hold their length; Display passes
// over entries that are null.
void FILTER::ReleaseReferences() {
  COMMUNICATOR_CONTAINER::ReleaseReferences();
  for (COM_INSTANCE& layer : m_layers) layer.Clear();
  for (COM_INSTANCE& scratch : m_scratches) scratch.Clear();
}

// Without a TIME object the step is 0: the items may still draw, but their timers stand still.
void FILTER::Display(const VIEWPORT& viewport) {
  KCORE::TIME* time = KCORE::TIME::Instance();
  Display(viewport, time != nullptr ? time->GetMainClock().GetDeltaMs() : 0.0f);
}

// Layers go before scratches, each list in its stored order, so the scratches' quads are handed
// over last. Null references and objects that are no FILTER_ITEM are skipped, and every item gets
// the same time step.
void FILTER::Display(const VIEWPORT& viewport, float deltaMs) {
  for (const std::vector<COM_INSTANCE>* items : {&m_layers, &m_scratches}) {
    for (const COM_INSTANCE& reference : *items) {
      auto* item = reference.IsNull() ? nullptr : dynamic_cast<FILTER_ITEM*>(reference.GetCommunicator(0));
      if (item != nullptr) item->Display(viewport, deltaMs);
    }
  }
}

// Method 16, adding a layer, is the only one a filter answers; other numbers do nothing, and a
// null layer is dropped silently.
void FILTER::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  if (number != 16) return;
  // Only a layer joins (the filter itself, another filter, are refused and
  // warned): a filter among its own layers would never go.
  bool refused = false;
  const COM_INSTANCE layer = reader.ObjectOfClass(FILTER_LAYER::CLASS_ID, &refused);
  if (!refused && !layer.IsNull()) AppendLayer(layer);
}

// Reads two lists, layers then scratches, each a count followed by its references. Both are
// gathered locally first, so a fault in the second list leaves the filter unchanged. A good chunk
// is appended to what the filter holds and does not replace it.
bool FILTER::ReadBody(KCORE::IO_STREAM& stream) {
  std::vector<COM_INSTANCE> lists[2];
  for (std::vector<COM_INSTANCE>& list : lists) {
    uint32_t count = 0;
    if (FilterBytesLeft(stream) < 4) {
      RefuseFilterChunk(*this, "FILTER", "FILTER  ", 0);
      return false;
    }
    // The count is checked before the loop, so a wrong one cannot make the list grow without end:
    // with 20 bytes left at most 20 / 8 = 2 references fit, and a count of 3 is refused.
    stream.GetUInt(count);
    // Every reference takes eight bytes of what is left.
    if (count > static_cast<uint32_t>(FilterBytesLeft(stream) / FILTER_REFERENCE_BYTES)) {
      RefuseFilterChunk(*this, "FILTER", "FILTER  ", 0);
      return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
      list.emplace_back();
      ReadComInstance(stream, list.back());
    }
  }
  for (COM_INSTANCE& layer : lists[0]) m_layers.push_back(layer);
  for (COM_INSTANCE& scratch : lists[1]) m_scratches.push_back(scratch);
  return true;
}

// Writes the layers before the scratches, as ReadBody tells the lists apart by their order alone.
// An empty list still needs its count of 0.
void FILTER::WriteBody(KCORE::IO_STREAM& stream) const {
  for (const std::vector<COM_INSTANCE>* list : {&m_layers, &m_scratches}) {
    stream.PutUInt(static_cast<uint32_t>(list->size()));
    for (const COM_INSTANCE& reference : *list) WriteStoredReference(stream, reference);
  }
}

void FILTER::ReadChunk(KCORE::IO_STREAM* stream, void* instance) {
  auto* filter = dynamic_cast<FILTER*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && filter != nullptr) filter->ReadBody(*stream);
}

// The container's fields must be laid out as well, since a filter is one. The two lists start 12
// bytes apart, so the first must fit into those 12 bytes.
void FILTER::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<FILTER>;
  COMMUNICATOR_CONTAINER::BuildImageLayout(layout);
  layout.AddField(FIELDS::Vector<&FILTER::m_layers, &KCOM::DATA_BANK_IMAGE::ReferenceElementLayout>(52));
  layout.AddField(FIELDS::Vector<&FILTER::m_scratches, &KCOM::DATA_BANK_IMAGE::ReferenceElementLayout>(64));
}

}  // namespace VYN::M3D
