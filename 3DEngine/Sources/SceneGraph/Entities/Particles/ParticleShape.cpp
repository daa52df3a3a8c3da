/*
 * Defines two script-visible shape classes that describe what an emitter's particles are, the
 * second extending the first with sprite data and a material. Both are known to the engine through
 * static descriptors, whose init functions register the constructors, script methods, properties
 * and chunk readers. Script calls pass through one small function per method number into the
 * virtual CallMethod, while chunks go to ReadBody and stored images through the layouts. The three
 * paths end in the same owned data object, where sizes are kept halved. Whenever the material
 * reference changes outside image decoding, RefreshKey must follow, because the sprite data holds
 * the shader and not the material.
 */
#include "3DEngine/Sources/SceneGraph/Entities/Particles/ParticleShape.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Display/ParticleShapeSpriteData.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// Declared ahead because the descriptors below take the addresses of these functions, while their
// bodies need the construct functions, which in turn name the descriptors.
void InitShapeClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitSpriteShapeClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_shapeDescriptor(VYN_STRING(""), PARTICLE_SHAPE::CLASS_ID, nullptr,
                                                static_cast<int32_t>(sizeof(PARTICLE_SHAPE)), &InitShapeClass,
                                                VYN_STRING(""), KCOM::COMMUNICATOR::GetClassDescriptor());
// Names the shape descriptor as its base, mirroring the C++ inheritance; the first descriptor
// hangs from the communicator's own in the same way.
KCOM::COMMUNICATOR_DESCRIPTOR s_spriteShapeDescriptor(VYN_STRING(""), PARTICLE_SHAPE_SPRITE::CLASS_ID, nullptr,
                                                      static_cast<int32_t>(sizeof(PARTICLE_SHAPE_SPRITE)),
                                                      &InitSpriteShapeClass, VYN_STRING(""), &s_shapeDescriptor);

// Builds the object in storage the caller supplies, sized from the sizeof given to the descriptor.
// Nothing is allocated for the object itself, though its constructor allocates the data it owns.
int32_t ConstructShape(void* self, void*, void* arguments) {
  new (self) PARTICLE_SHAPE(&s_shapeDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}
int32_t DestructShape(void* self, void*, void*) {
  // The pointer is first taken as a COMMUNICATOR and only then narrowed, so the address must be
  // that of the communicator part. Only the destructor runs; the storage stays the caller's.
  static_cast<PARTICLE_SHAPE*>(static_cast<KCOM::COMMUNICATOR*>(self))->~PARTICLE_SHAPE();
  return 0;
}
int32_t ConstructSpriteShape(void* self, void*, void* arguments) {
  new (self) PARTICLE_SHAPE_SPRITE(&s_spriteShapeDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}
int32_t DestructSpriteShape(void* self, void*, void*) {
  static_cast<PARTICLE_SHAPE_SPRITE*>(static_cast<KCOM::COMMUNICATOR*>(self))->~PARTICLE_SHAPE_SPRITE();
  return 0;
}

// The registered function has no parameter for the method number, so each number gets its own
// instance with N built in. The result comes before the arguments here, the reverse of CallMethod.
template <int32_t N>
int32_t ShapeMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  // Here self is a COM_INSTANCE that refers to the shape, not the shape itself as in the construct
  // functions. An instance that leads to no shape makes the call do nothing, and result is left
  // unwritten.
  auto* shape = dynamic_cast<PARTICLE_SHAPE*>(static_cast<COM_INSTANCE*>(self)->GetCommunicator(0));
  if (shape != nullptr) shape->CallMethod(N, arguments, result);
  return 0;
}

// Expands to one registration per number, FIRST + 0, FIRST + 1 and so on. The shape class passes
// 16 with 28 - 16 + 1 = 13 numbers, giving 16 to 28; the sprite class passes 29 with 44 - 28 = 16
// numbers, giving 29 to 44.
template <int32_t FIRST, int32_t... N>
void AddShapeMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  // Method 30 answers a material the caller releases.
  (KSERV::AddScriptMethod(descriptor, FIRST + N, &ShapeMethod<FIRST + N>,
                          FIRST + N == 30 ? MATERIAL_ABC::GetDescriptor() : nullptr),
   ...);
}

void InitShapeClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructShape, &DestructShape);
  // In each property the reading method comes first and the writing one second: 17 stores the flag
  // into the result and 16 sets it. The numbers must agree with the cases of
  // PARTICLE_SHAPE::CallMethod.
  KSERV::AddScriptProperty(descriptor, "_bLifeSpan", GetBoolType(), &ShapeMethod<17>, &ShapeMethod<16>);
  KSERV::AddScriptProperty(descriptor, "_rLifeSpan", GetFloatType(), &ShapeMethod<19>, &ShapeMethod<18>);
  KSERV::AddScriptProperty(descriptor, "_rMass", GetFloatType(), &ShapeMethod<21>, &ShapeMethod<20>);
  KSERV::AddScriptProperty(descriptor, "_rMomentOfInertia", GetFloatType(), &ShapeMethod<23>, &ShapeMethod<22>);
  KSERV::AddScriptProperty(descriptor, "_nNbrScaleKeys", GetIntType(), &ShapeMethod<27>, &ShapeMethod<26>);
  AddShapeMethods<PARTICLE_SHAPE::FIRST_METHOD>(
      descriptor, std::make_integer_sequence<int32_t, PARTICLE_SHAPE::LAST_METHOD - PARTICLE_SHAPE::FIRST_METHOD + 1>());
}

// The version is a template argument because the reader's signature carries only the stream and
// the instance. ReadBody's answer is dropped here, as it has already logged a refusal and left the
// shape alone.
template <int32_t VERSION>
void ReadSpriteShapeChunk(KCORE::IO_STREAM* stream, void* instance) {
  auto* shape = dynamic_cast<PARTICLE_SHAPE_SPRITE*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && shape != nullptr) shape->ReadBody(*stream, VERSION);
}

void InitSpriteShapeClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructSpriteShape, &DestructSpriteShape);
  // The chunk tag keeps the first eight letters of the name ("PARTICLE").
  descriptor->AddChunkReader("PARTICLE SHAPE SPRITE", 0, &ReadSpriteShapeChunk<0>);
  descriptor->AddChunkReader("PARTICLE SHAPE SPRITE", 1, &ReadSpriteShapeChunk<1>);
  descriptor->AddChunkReader("PARTICLE SHAPE SPRITE", 2, &ReadSpriteShapeChunk<2>);
  descriptor->AddChunkReader("PARTICLE SHAPE SPRITE", 3, &ReadSpriteShapeChunk<3>);
  // Only the numbers the sprite class adds are registered; 16 to 28 belong to the base descriptor
  // and still reach this class through the virtual CallMethod.
  AddShapeMethods<PARTICLE_SHAPE::LAST_METHOD + 1>(
      descriptor,
      std::make_integer_sequence<int32_t, PARTICLE_SHAPE_SPRITE::LAST_METHOD - PARTICLE_SHAPE::LAST_METHOD>());
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_shapeImage(KCORE::IMAGE_FAMILY_CLASS, PARTICLE_SHAPE::CLASS_ID,
                                                  PARTICLE_SHAPE::IMAGE_SIZE, "PARTICLE_SHAPE",
                                                  &PARTICLE_SHAPE::BuildImageLayout);
const KCORE::REGISTERED_IMAGE_LAYOUT s_spriteShapeImage(KCORE::IMAGE_FAMILY_CLASS, PARTICLE_SHAPE_SPRITE::CLASS_ID,
                                                        PARTICLE_SHAPE_SPRITE::IMAGE_SIZE, "PARTICLE_SHAPE_SPRITE",
                                                        &PARTICLE_SHAPE_SPRITE::BuildImageLayout);

// Offsets inside the stored image, not in the live object. The 4-byte data pointer at 20 ends at
// 24, which is the whole size of the base image, and the sprite's material reference starts there.
constexpr uint32_t SHAPE_DATA_OFFSET = 20;
constexpr uint32_t SHAPE_MATERIAL_OFFSET = 24;
// Below this length an axis read from a chunk stays as read.
constexpr float SHAPE_AXIS_EPSILON = 1e-6f;

// Used for log messages only; -1 stands for a shape without a handle.
int32_t ShapeObjectId(const KCOM::COMMUNICATOR& object) {
  return object.GetHandle() != nullptr ? object.GetHandle()->GetObjectId() : -1;
}

// Full sizes enter from scripts and chunks, half sizes are stored: (4, 2, 0) becomes (2, 1, 0).
// WriteBody doubles them again, so any new path into the size track has to halve as well.
VECTOR HalfOf(const VECTOR& v) { return VECTOR(v.x * 0.5f, v.y * 0.5f, v.z * 0.5f); }

// Takes 12 bytes and checks nothing, so the caller must have made sure that they are left in the
// stream.
VECTOR ReadShapeVector(KCORE::IO_STREAM& stream) {
  VECTOR v;
  stream.GetFloat(v.x);
  stream.GetFloat(v.y);
  stream.GetFloat(v.z);
  return v;
}

// An axis of (0, 0, 5) becomes (0, 0, 1), while a zero axis is left at zero instead of being
// divided by its length.
void NormaliseReadAxis(VECTOR& axis) {
  if (axis.GetLength() >= SHAPE_AXIS_EPSILON) axis.Normalize(1.0f);
}

}  // namespace

// ---------------------------------------------------------------- shape

PARTICLE_SHAPE::PARTICLE_SHAPE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : PARTICLE_SHAPE(descriptor, handle, new KCORE::PARTICLE_SHAPE_DATA()) {}

// Takes ownership of data, which the destructor deletes. The sprite class uses it to supply sprite
// data in place of the plain kind.
PARTICLE_SHAPE::PARTICLE_SHAPE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle,
                               KCORE::PARTICLE_SHAPE_DATA* data)
    : KCOM::COMMUNICATOR(descriptor, handle), m_data(data) {}

PARTICLE_SHAPE::~PARTICLE_SHAPE() { delete m_data; }

KCOM::COMMUNICATOR_DESCRIPTOR* PARTICLE_SHAPE::GetClassDescriptor() { return &s_shapeDescriptor; }

// The kind recorded in the data decides, which is what makes the static cast valid. Sprite shape
// methods use the answer without a null test, relying on their constructor having made sprite
// data.
KCORE::PARTICLE_SHAPE_SPRITE_DATA* PARTICLE_SHAPE::GetSpriteData() const {
  if (m_data == nullptr || m_data->GetShapeKind() != KCORE::PARTICLE_SHAPE_SPRITE) return nullptr;
  return static_cast<KCORE::PARTICLE_SHAPE_SPRITE_DATA*>(m_data);
}

// Each reader call takes the next value of the argument block, so the order of the reads is the
// script's argument order. True means that the number is known, not that a value changed: an index
// out of range still answers true. Only the getter cases write to result.
bool PARTICLE_SHAPE::CallMethod(int32_t n, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  KCORE::PARTICLE_SHAPE_DATA& data = *m_data;
  switch (n) {
    case 16: data.SetHasLifeSpan(reader.Bool()); return true;
    case 17: KSERV::StoreBoolResult(result, data.HasLifeSpan()); return true;
    case 18: data.SetLifeSpan(reader.Float()); return true;
    case 19: KSERV::StoreResult(result, data.GetLifeSpan()); return true;
    case 20: data.SetMass(reader.Float()); return true;
    case 21: KSERV::StoreResult(result, data.GetMass()); return true;
    case 22: data.SetMomentOfInertia(reader.Float()); return true;
    case 23: KSERV::StoreResult(result, data.GetMomentOfInertia()); return true;
    case 24:
    case 25: {
      const int32_t i = reader.Int();
      // Declarators are evaluated from left to right, so x, y and z come off the block in that
      // order. Reading them inside the VECTOR call would leave the order to the compiler.
      const float x = reader.Float(), y = reader.Float(), z = reader.Float();
      data.GetSizeTrack().SetKeyValue(i, HalfOf(VECTOR(x, y, z)));
      return true;
    }
    case 26: data.SetSizeKeyCount(reader.Count(KCORE::PARTICLE_SHAPE_DATA::MAX_SCRIPT_KEYS)); return true;
    case 27: KSERV::StoreResult(result, data.GetSizeTrack().GetKeyCount()); return true;
    case 28: {
      // Read in a statement of its own, because the order in which function arguments are
      // evaluated is not fixed and the index must leave the block before the time.
      const int32_t i = reader.Int();
      data.GetSizeTrack().SetKeyTime(i, reader.Float());
      return true;
    }
    default: return false;
  }
}

void PARTICLE_SHAPE::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<PARTICLE_SHAPE>;
  layout.AddField(FIELDS::VTable(0));
  // The owned data, decoded through its own layout into the data the
  // constructor made (whose kind the class fixes).
  layout.AddField(KCORE::IMAGE_FIELD{
      SHAPE_DATA_OFFSET, 4, KCORE::IMAGE_FIELD_KIND::POINTER,
      [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
        auto& shape = *static_cast<PARTICLE_SHAPE*>(live);
        // Copied with memcpy so that the source bytes need no alignment. A stored 0 means that no
        // data was saved, and the shape keeps what its constructor made.
        uint32_t stored = 0;
        std::memcpy(&stored, source, 4);
        if (stored == 0) return;
        KCORE::PARTICLE_SHAPE_SPRITE_DATA* sprite = shape.GetSpriteData();
        // The layout follows the kind of the live data, not anything found in the image, so the
        // bytes are decoded into an object of the matching type.
        const KCORE::IMAGE_LAYOUT& data = sprite != nullptr ? KCORE::PARTICLE_SHAPE_SPRITE_DATA::GetImageLayout()
                                                            : KCORE::PARTICLE_SHAPE_DATA::GetImageLayout();
        if (!data.DecodeNested(shape.m_data, stored, context))
          LogWarning("PARTICLE_SHAPE %d : the stored shape data does not fit the data", ShapeObjectId(shape));
      },
      [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
        const auto& shape = *static_cast<const PARTICLE_SHAPE*>(live);
        // Stays 0 without an encode context or data, which is the value the decoder above reads as
        // nothing stored.
        uint32_t first = 0;
        if (context != nullptr && shape.m_data != nullptr) {
          const KCORE::IMAGE_LAYOUT& data = shape.GetSpriteData() != nullptr
                                                ? KCORE::PARTICLE_SHAPE_SPRITE_DATA::GetImageLayout()
                                                : KCORE::PARTICLE_SHAPE_DATA::GetImageLayout();
          context->EncodeNested(data, shape.m_data, first);
        }
        std::memcpy(destination, &first, 4);
      }});
}

// ---------------------------------------------------------------- sprite shape

PARTICLE_SHAPE_SPRITE::PARTICLE_SHAPE_SPRITE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : PARTICLE_SHAPE(descriptor, handle, new KCORE::PARTICLE_SHAPE_SPRITE_DATA()) {}

PARTICLE_SHAPE_SPRITE::~PARTICLE_SHAPE_SPRITE() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* PARTICLE_SHAPE_SPRITE::GetClassDescriptor() { return &s_spriteShapeDescriptor; }

// Only a reference decoded from an image needs its packed id resolved; the flag is then dropped so
// that a second call does not resolve it again. The key is refreshed in both cases, and has to
// come last because it looks through the bound reference.
void PARTICLE_SHAPE_SPRITE::InstanciateReferences(int32_t) {
  if (m_packed) m_material.InstanciateFromPackedID();
  m_packed = false;
  RefreshKey();
}

void PARTICLE_SHAPE_SPRITE::ReleaseReferences() {
  // Cleared before the refresh, so that GetMaterial answers null and the key becomes null instead
  // of keeping the old material's shader.
  m_material.Clear();
  RefreshKey();
}

MATERIAL_ABC* PARTICLE_SHAPE_SPRITE::GetMaterial() {
  if (m_material.IsNull()) return nullptr;
  // The dynamic cast also yields null when the reference leads to an object that is not a
  // material, so callers have one null case to handle.
  return dynamic_cast<MATERIAL_ABC*>(m_material.GetCommunicator(0));
}

void PARTICLE_SHAPE_SPRITE::SetMaterial(const COM_INSTANCE& material) {
  m_material = material;
  RefreshKey();
}

void PARTICLE_SHAPE_SPRITE::RefreshKey() {
  MATERIAL_ABC* material = GetMaterial();
  GetSpriteData()->SetKey(material != nullptr ? material->GetShader() : nullptr);
}

// Numbers up to 28 go to the base class, which answers false for those below 16. Numbers above 44
// fall to the default here.
bool PARTICLE_SHAPE_SPRITE::CallMethod(int32_t n, const void* arguments, void* result) {
  if (n <= PARTICLE_SHAPE::LAST_METHOD) return PARTICLE_SHAPE::CallMethod(n, arguments, result);
  KSERV::ARGUMENT_READER reader(arguments);
  KCORE::PARTICLE_SHAPE_SPRITE_DATA& data = *GetSpriteData();
  switch (n) {
    case 29: {
      // Only a material is taken as the shape's material: any other object
      // is warned and read as none.
      SetMaterial(reader.ObjectOfClass(MATERIAL_ABC::CLASS_ID));
      return true;
    }
    case 30:
      KSERV::StoreReferenceResult(result, m_material);
      return true;
    case 31:
    case 32: {
      const int32_t i = reader.Int();
      // Four corners as x, y pairs, in the same flat order as the frames of the chunk. The loop
      // reads them one by one to keep the block's order.
      float uv[8];
      for (float& f : uv) f = reader.Float();
      data.SetCornerKey(i, uv);
      return true;
    }
    case 33: data.SetCornerKeyCount(reader.Count(KCORE::PARTICLE_SHAPE_DATA::MAX_SCRIPT_KEYS)); return true;
    case 34: {
      const int32_t i = reader.Int();
      data.SetCornerKeyTime(i, reader.Float());
      return true;
    }
    case 35: {
      const int32_t track = reader.Int(), k = reader.Int();
      // The script's signed integer carries a whole packed colour; the cast keeps its 32 bits, so
      // a negative number is a valid colour.
      data.SetKeyValue(track, k, COLOR(static_cast<uint32_t>(reader.Int())));
      return true;
    }
    case 36: {
      const int32_t track = reader.Int(), k = reader.Int();
      // The components arrive as alpha, red, green, blue. The casts below keep only the low eight
      // bits of each: 255 stays 255, while 256 becomes 0 and -1 becomes 255.
      const int32_t a = reader.Int(), r = reader.Int(), g = reader.Int(), b = reader.Int();
      data.SetKeyValue(track, k,
                       COLOR(static_cast<uint8_t>(a), static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                             static_cast<uint8_t>(b)));
      return true;
    }
    case 37: {
      // The track has to be taken before the count, as it comes first in the argument block.
      const int32_t track = reader.Int();
      data.SetKeyCount(track, reader.Count(KCORE::PARTICLE_SHAPE_DATA::MAX_SCRIPT_KEYS));
      return true;
    }
    case 38: {
      const int32_t track = reader.Int(), k = reader.Int();
      data.SetKeyTime(track, k, reader.Float());
      return true;
    }
    case 39: data.SetOption(reader.Int()); return true;
    case 40:
      // The limit is the room left and not the full maximum: with three tracks present it is
      // MAX_SCRIPT_TRACKS - 3.
      data.AddTracks(reader.Count(KCORE::PARTICLE_SHAPE_SPRITE_DATA::MAX_SCRIPT_TRACKS - data.GetTrackCount()));
      return true;
    case 41: data.RemoveTrack(reader.Int()); return true;
    case 42: data.SetOriented(reader.Bool()); return true;
    case 43: KSERV::StoreBoolResult(result, data.IsOriented()); return true;
    case 44: {
      // Each vector fills a 16-byte slot of the block.
      VECTOR first = reader.Vector();
      VECTOR second = reader.Vector();
      first.Normalize(1.0f);
      second.Normalize(1.0f);
      data.SetDefaultAxes(first, second);
      return true;
    }
    default: return false;
  }
}

// Each version extends the one before. Version 0 has a single size without a time, version 1 a
// counted list of timed sizes, version 2 adds the oriented flag and two axes, and version 3 the
// texture frames. The first half fills locals, the second half applies them.
bool PARTICLE_SHAPE_SPRITE::ReadBody(KCORE::IO_STREAM& stream, int32_t version) {
  const int32_t id = ShapeObjectId(*this);
  auto refuse = [id, version]() {
    LogWarning("PARTICLE_SHAPE_SPRITE %d : \"PARTICLE\" version %d chunk cut short", id, version);
    return false;
  };
  if (version < 0 || version > 3) return refuse();
  // Measured afresh at each call, so every check sees what remains after the reads so far.
  auto left = [&stream]() { return StreamBytesLeft(stream); };
  // Everything is read first; the shape changes only once the whole chunk
  // has been read.
  if (left() < 8 + 4 + 4) return refuse();
  // Held in a local so that a later refusal leaves m_material untouched. The check above covers
  // the fixed start: 8 bytes of reference, 4 of life span and 4 of colour count.
  COM_INSTANCE material;
  ReadComInstance(stream, material);
  float lifeSpan = 0.0f;
  stream.GetFloat(lifeSpan);
  int32_t colourCount = 0;
  stream.GetInt(colourCount);
  // A colour key takes 8 bytes, a time and a packed colour, so three keys need 24. The product is
  // formed in 64 bits because a huge count would overflow 32, and the test comes before the vector
  // is sized so that a bad count cannot ask for a vast allocation.
  if (colourCount < 0 || int64_t(colourCount) * 8 > left()) return refuse();
  std::vector<std::pair<float, uint32_t>> colours(static_cast<size_t>(colourCount));
  for (auto& [time, value] : colours) {
    stream.GetFloat(time);
    stream.GetUInt(value);
  }
  std::vector<std::pair<float, VECTOR>> sizes;
  // Stays false for version 0, whose single size replaces the value of key 0 and leaves the number
  // of keys and their times as they are.
  bool resizeSizes = false;
  if (version == 0) {
    if (left() < 12) return refuse();
    sizes.emplace_back(0.0f, ReadShapeVector(stream));
  } else {
    if (left() < 4) return refuse();
    int32_t sizeCount = 0;
    stream.GetInt(sizeCount);
    // A size key takes 16 bytes, 4 for the time and 12 for the vector; two keys need 32.
    if (sizeCount < 0 || int64_t(sizeCount) * 16 > left()) return refuse();
    resizeSizes = true;
    sizes.resize(size_t(sizeCount));
    for (auto& [time, size] : sizes) {
      stream.GetFloat(time);
      size = ReadShapeVector(stream);
    }
  }
  if (left() < 4) return refuse();
  float mass = 1.0f;
  stream.GetFloat(mass);
  bool oriented = false;
  // These starting axes only give the locals a value; for versions 0 and 1 they are never applied
  // and the data keeps its own.
  VECTOR first(1.0f, 0.0f, 0.0f), second(0.0f, 0.0f, 1.0f);
  if (version >= 2) {
    if (left() < 1 + 24) return refuse();
    stream.GetBool(oriented);
    first = ReadShapeVector(stream);
    second = ReadShapeVector(stream);
    NormaliseReadAxis(first);
    NormaliseReadAxis(second);
  }
  struct FRAME {
    float time;
    float uv[8];
  };
  std::vector<FRAME> frames;
  if (version >= 3) {
    if (left() < 4) return refuse();
    int32_t frameCount = 0;
    stream.GetInt(frameCount);
    // A frame takes 36 bytes in the stream: 4 for the time and 8 floats of 4 for the corners.
    if (frameCount < 0 || int64_t(frameCount) * 36 > left()) return refuse();
    frames.resize(size_t(frameCount));
    for (FRAME& frame : frames) {
      stream.GetFloat(frame.time);
      for (float& f : frame.uv) stream.GetFloat(f);
    }
  }

  // Nothing below can refuse the chunk. A new check has to go above this point, or a refused chunk
  // would leave the shape half changed.
  KCORE::PARTICLE_SHAPE_SPRITE_DATA& data = *GetSpriteData();
  m_material = material;
  RefreshKey();
  data.SetLifeSpan(lifeSpan);
  // The count is set first because times and values are ignored for indices that do not exist.
  // Keys are then filled in rising order, since a time is held against the one before it. The
  // chunk only ever fills colour track 0.
  data.SetKeyCount(0, colourCount);
  for (int32_t k = 0; k < colourCount; ++k) {
    data.SetKeyTime(0, k, colours[size_t(k)].first);
    data.SetKeyValue(0, k, COLOR(colours[size_t(k)].second));
  }
  if (resizeSizes) data.SetSizeKeyCount(static_cast<int32_t>(sizes.size()));
  for (size_t k = 0; k < sizes.size(); ++k) {
    if (resizeSizes) data.GetSizeTrack().SetKeyTime(static_cast<int32_t>(k), sizes[k].first);
    // The chunk holds full sizes, so they are halved here just as in script methods 24 and 25.
    data.GetSizeTrack().SetKeyValue(static_cast<int32_t>(k), HalfOf(sizes[k].second));
  }
  data.SetMass(mass);
  if (version >= 2) {
    data.SetOriented(oriented);
    data.SetDefaultAxes(first, second);
  }
  if (version >= 3) {
    data.SetCornerKeyCount(static_cast<int32_t>(frames.size()));
    for (size_t k = 0; k < frames.size(); ++k) {
      data.SetCornerKeyTime(static_cast<int32_t>(k), frames[k].time);
      data.SetCornerKey(static_cast<int32_t>(k), frames[k].uv);
    }
  }
  return true;
}

// Writes the fields in the order in which ReadBody takes them for version 3, so the two must
// change together. Colour tracks other than track 0 are not written.
void PARTICLE_SHAPE_SPRITE::WriteBody(KCORE::IO_STREAM& stream) const {
  const KCORE::PARTICLE_SHAPE_SPRITE_DATA& data = *GetSpriteData();
  WriteStoredReference(stream, m_material);
  stream.PutFloat(data.GetLifeSpan());
  stream.PutInt(data.GetKeyCount(0));
  for (int32_t k = 0; k < data.GetKeyCount(0); ++k) {
    stream.PutFloat(data.GetKeyTime(0, k));
    stream.PutUInt(data.GetKeyValue(0, k).value);
  }
  const auto& sizes = data.GetSizeTrack();
  stream.PutInt(sizes.GetKeyCount());
  for (int32_t k = 0; k < sizes.GetKeyCount(); ++k) {
    stream.PutFloat(sizes.GetKeyTime(k));
    // Undoes the halving: a stored 2 is written as 4, which ReadBody turns back into 2.
    const VECTOR v = sizes.GetKeyValue(k);
    stream.PutFloat(v.x * 2.0f).PutFloat(v.y * 2.0f).PutFloat(v.z * 2.0f);
  }
  stream.PutFloat(data.GetMass());
  stream.PutBool(data.IsOriented());
  // Right comes before up, matching the first and second axes that ReadBody hands to
  // SetDefaultAxes.
  for (const VECTOR* axis : {&data.GetDefaultRight(), &data.GetDefaultUp()})
    stream.PutFloat(axis->x).PutFloat(axis->y).PutFloat(axis->z);
  // The const is cast away only to reach the corner tracks; the loop below reads them and changes
  // nothing.
  auto& corners = const_cast<KCORE::PARTICLE_SHAPE_SPRITE_DATA&>(data);
  const int32_t frames = data.GetCornerKeyCount();
  stream.PutInt(frames);
  for (int32_t k = 0; k < frames; ++k) {
    // The four corner tracks share one time per frame in the stream, so it is taken from corner 0
    // alone.
    stream.PutFloat(corners.GetCornerTrack(0).GetKeyTime(k));
    for (int32_t c = 0; c < 4; ++c) {
      const POINT2D p = corners.GetCornerTrack(c).GetKeyValue(k);
      stream.PutFloat(p.x).PutFloat(p.y);
    }
  }
}

// The base adds its fields first, then the material reference follows the data pointer.
void PARTICLE_SHAPE_SPRITE::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  PARTICLE_SHAPE::BuildImageLayout(layout);
  layout.AddField(KCORE::IMAGE_FIELD{
      SHAPE_MATERIAL_OFFSET, 4, KCORE::IMAGE_FIELD_KIND::PACKED_ID,
      [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
        auto& shape = *static_cast<PARTICLE_SHAPE_SPRITE*>(live);
        KCOM::DATA_BANK_IMAGE::DecodeReference(shape.m_material, source, context);
        // The reference now holds an id and not a bound object. The flag tells
        // InstanciateReferences to resolve it, and the key stays unrefreshed until then.
        shape.m_packed = true;
      },
      [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
        KCOM::DATA_BANK_IMAGE::EncodeReference(static_cast<const PARTICLE_SHAPE_SPRITE*>(live)->m_material,
                                               destination);
      }});
}

}  // namespace VYN::M3D
