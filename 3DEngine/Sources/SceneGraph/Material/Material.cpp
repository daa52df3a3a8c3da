/*
 * Implements the standard material: it loads its settings from a chunk or takes them from script
 * calls, and turns them into the state of its embedded shader. Colours and specular power live in
 * the shader itself, so writing them takes effect without further work, while maps, layers and
 * blending are kept here and carried over by UpdateShader. Loading fills the references first,
 * then InstanciateReferences resolves them and lets the base class run UpdateShader. The class
 * descriptor ties the script properties and chunk versions to these methods, and the image layout
 * gives each member its place in the stored form.
 */
#include "3DEngine/Sources/SceneGraph/Material/Material.h"

#include <new>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialClassSupport.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialImage.h"
#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComplexType/ComplexTypes.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/Texture/TextureNew.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

using OLD = KCORE::OLD_SHADER;

// Declared ahead because the descriptor takes this function's address while the function names the
// descriptor as a template argument.
void InitStandardMaterialClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_standardMaterialDescriptor(VYN_STRING(""), MATERIAL::CLASS_ID, nullptr,
                                                           static_cast<int32_t>(sizeof(MATERIAL)),
                                                           &InitStandardMaterialClass, VYN_STRING(""),
                                                           MATERIAL_ABC::GetDescriptor());

// The odd numbers among the three texture pairs are the getters, whose result is an object
// reference instead of a plain value. A new texture property needs its getter added here as well
// as in CallMethod.
bool StandardMaterialReturnsTexture(int32_t method) { return method == 19 || method == 21 || method == 23; }

void InitStandardMaterialClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  MATERIAL_CLASS::SetConstructDestruct<MATERIAL, &s_standardMaterialDescriptor>(descriptor);
  KCOM::CLASS_DESCRIPTOR* texture = KSERV::TEXTURE_NEW::GetDescriptor();
  // Each number is that of the property's setter in CallMethod, and its getter is the next one: 18
  // sets the texture and 19 returns it. Renumbering a case there means changing it here too.
  MATERIAL_CLASS::AddProperty<MATERIAL, 18>(descriptor, "_Texture", texture);
  MATERIAL_CLASS::AddProperty<MATERIAL, 20>(descriptor, "_EnvironmentTexture", texture);
  MATERIAL_CLASS::AddProperty<MATERIAL, 22>(descriptor, "_NormalTexture", texture);
  MATERIAL_CLASS::AddProperty<MATERIAL, 24>(descriptor, "_bAlphaBlending", GetBoolType());
  MATERIAL_CLASS::AddProperty<MATERIAL, 26>(descriptor, "_bAdditifBlending", GetBoolType());
  MATERIAL_CLASS::AddProperty<MATERIAL, 28>(descriptor, "_bAlphaSpecularFactor", GetBoolType());
  MATERIAL_CLASS::AddProperty<MATERIAL, 30>(descriptor, "_DiffuseColor", GetColorType());
  MATERIAL_CLASS::AddProperty<MATERIAL, 32>(descriptor, "_SpecularColor", GetColorType());
  MATERIAL_CLASS::AddProperty<MATERIAL, 34>(descriptor, "_rSpecularPower", GetFloatType());
  // One reader for each version of the same chunk. Version 3 is registered as well, so that an old
  // material reaches ReadInfos and its warning.
  descriptor->AddChunkReader("MATINFOS", 3, &MATERIAL::ReadChunkV3);
  descriptor->AddChunkReader("MATINFOS", 4, &MATERIAL::ReadChunkV4);
  descriptor->AddChunkReader("MATINFOS", 5, &MATERIAL::ReadChunkV5);
  MATERIAL_CLASS::AddMethods<MATERIAL>(descriptor, std::make_integer_sequence<int32_t, 18>(),
                                       &StandardMaterialReturnsTexture);  // 18 to 35
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_standardMaterialImage(KCORE::IMAGE_FAMILY_CLASS, MATERIAL::CLASS_ID,
                                                             MATERIAL::IMAGE_SIZE, "MATERIAL",
                                                             &MATERIAL::BuildImageLayout);

// Describes one element of the layer colour list, a single 4-byte value at offset 0. It is built
// at the first call and then shared, as the layout of a vector refers to this function for its
// elements.
const KCORE::IMAGE_LAYOUT& ColorElementLayout() {
  static const KCORE::IMAGE_LAYOUT layout = [] {
    KCORE::IMAGE_LAYOUT element(0, 4, "COLOR");
    element.AddField(KCORE::IMAGE_FIELDS<COLOR>::Value<&COLOR::value>(0));
    return element;
  }();
  return layout;
}

// Constants of the stored image.
constexpr uint32_t MATERIAL_RENDER_FLAGS_OFFSET = 68;
// The embedded shader has the 240 bytes from 80 up to the bools at 320.
constexpr uint32_t MATERIAL_SHADER_OFFSET = 80;
constexpr uint32_t MATERIAL_BOOLS_OFFSET = 320;
// Five references of 4 bytes fill 324 to 343, which puts the first of the three lists at 344. The
// lists are 12 bytes apart, so the last ends at 380, within the 384 bytes of IMAGE_SIZE.
constexpr uint32_t MATERIAL_REFERENCES_OFFSET = 324;
constexpr uint32_t MATERIAL_LAYERS_OFFSET = 344;
constexpr uint32_t MATERIAL_LAYER_COLORS_OFFSET = 356;
constexpr uint32_t MATERIAL_KEPT_OFFSET = 368;

}  // namespace

// The render flags have no initialiser in the class because their start value depends on the
// display; with no display manager yet, the windowed value is taken.
MATERIAL::MATERIAL(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : MATERIAL_ABC(descriptor, handle) {
  const DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer();
  m_renderFlags = display != nullptr && display->IsFullScreen() ? 0x4 : 0x2;
  SetMaterialFlag(FLAG_STATIC_LIT, true);
}

MATERIAL::~MATERIAL() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* MATERIAL::GetClassDescriptor() { return &s_standardMaterialDescriptor; }

// The own references are resolved before the base class is called, since the base may run
// UpdateShader at once and that reads every map and layer. In the other order the shader would be
// bound from references not yet resolved.
void MATERIAL::InstanciateReferences(int32_t platform) {
  for (COM_INSTANCE& reference : m_references) reference.InstanciateFromPackedID();
  for (COM_INSTANCE& reference : m_layerTextures) reference.InstanciateFromPackedID();
  for (COM_INSTANCE& reference : m_kept) reference.InstanciateFromPackedID();
  // Gives white to layers that have no colour and drops surplus colours, so both lists have the
  // same length when the shader is updated.
  m_layerColors.resize(m_layerTextures.size(), COLOR(0xFFFFFFFFu));
  MATERIAL_ABC::InstanciateReferences(platform);
}

// Entries are emptied but the lists keep their length, so the layer colours still match their
// layers by index. The base call comes last, as it updates the shader of a copy and then releases
// the container's part.
void MATERIAL::ReleaseReferences() {
  for (COM_INSTANCE& reference : m_references) reference.Clear();
  for (COM_INSTANCE& reference : m_layerTextures) reference.Clear();
  for (COM_INSTANCE& reference : m_kept) reference.Clear();
  MATERIAL_ABC::ReleaseReferences();
}

// Rebuilds the shader's state from the members. It can be called any number of times, as each map
// is set or unbound and the layers are listed anew. With prepareTextures false the maps are bound
// without being uploaded, which suits a change of blending alone.
void MATERIAL::UpdateShader(bool prepareTextures) {
  uint32_t textureFlags = 0;
  const uint16_t blendedBefore = GetMaterialFlags() & FLAG_BLENDED;
  // The bits this material decides are cleared first and set again below; the shader's other
  // flags, such as the write-alpha bit handled by the base class, pass through unchanged.
  uint32_t shaderFlags = m_shader.GetFlags() & ~(KCORE::SHADER_ABC::FLAG_TWO_SIDED | KCORE::SHADER_ABC::FLAG_SHADOWING |
                                                 KCORE::SHADER_ABC::FLAG_TRANSPARENT);
  if (m_renderFlags & RENDER_DOUBLE_SIDED) shaderFlags |= KCORE::SHADER_ABC::FLAG_TWO_SIDED;
  if (m_renderFlags & RENDER_SHADOWING) shaderFlags |= KCORE::SHADER_ABC::FLAG_SHADOWING;
  if (blendedBefore) shaderFlags |= KCORE::SHADER_ABC::FLAG_TRANSPARENT;
  m_shader.SetFlags(shaderFlags);

  // Alpha blending wins when both modes are on, so the shader receives only one of the two
  // blending bits.
  if (m_alphaBlending) {
    SetMaterialFlag(FLAG_BLENDED, true);
    textureFlags |= OLD::ALPHA_BLENDING;
  } else if (m_additiveBlending) {
    SetMaterialFlag(FLAG_BLENDED, true);
    textureFlags |= OLD::ADDITIVE_BLENDING;
  } else {
    SetMaterialFlag(FLAG_BLENDED, false);
  }
  // The specular factor takes precedence here: with both bools on, GLOSSY is not set.
  if (m_alphaSpecularFactor)
    textureFlags |= OLD::ALPHA_SPECULAR_FACTOR;
  else if (m_noEmissive)
    textureFlags |= OLD::GLOSSY;

  // A null reference unbinds its map: the shader never keeps a texture its
  // material no longer refers to.
  KCORE::TEXTURE_DX* primary = TextureOf(m_references[REF_TEXTURE], prepareTextures);
  m_shader.SetPrimaryTexture(primary);
  if (primary != nullptr) textureFlags |= OLD::HAS_PRIMARY_TEXTURE;

  KCORE::TEXTURE_DX* environment = TextureOf(m_references[REF_ENVIRONMENT], prepareTextures);
  m_shader.SetEnvironmentTexture(environment);
  if (environment != nullptr) {
    textureFlags |= OLD::HAS_ENVIRONMENT_TEXTURE;
    // The mode is written only with a map bound; otherwise the shader keeps its earlier mode,
    // which the missing HAS_ENVIRONMENT_TEXTURE bit goes with.
    m_shader.SetEnvironmentMode((m_renderFlags & RENDER_ENVIRONMENT_MODE2) ? 2 : 1);
  }

  // The second map is always prepared.
  KCORE::TEXTURE_DX* second = TextureOf(m_references[REF_SECOND_MAP], true);
  m_shader.SetNormalTexture(second);
  if (second != nullptr) textureFlags |= OLD::HAS_NORMAL_TEXTURE;

  // Without this, every update would add the same layers once more.
  m_shader.ClearExtraTextures();
  for (size_t i = 0; i < m_layerTextures.size(); ++i) {
    KCORE::TEXTURE_DX* layer = TextureOf(m_layerTextures[i], prepareTextures);
    // A layer without a texture is skipped, so positions in the shader's list can be lower than
    // those in m_layerTextures: with layer 0 empty, layer 1 becomes the first extra texture.
    if (layer == nullptr) continue;
    m_shader.AddExtraTexture(i < m_layerColors.size() ? m_layerColors[i] : COLOR(0xFFFFFFFFu), layer);
  }
  // Replaces the whole set of material flags, so a bit not collected above is switched off.
  m_shader.SetMaterialFlags(textureFlags);
}

// Edits the one shader bit in place, so no map is looked up or bound again.
void MATERIAL::SetAlphaBlending(bool on) {
  m_alphaBlending = on;
  const uint32_t flags = m_shader.GetMaterialFlags();
  m_shader.SetMaterialFlags(on ? (flags | OLD::ALPHA_BLENDING) : (flags & ~OLD::ALPHA_BLENDING));
  SetMaterialFlag(FLAG_BLENDED, on);
}

// Goes through UpdateShader because the outcome depends on the alpha blending setting too.
void MATERIAL::SetAdditiveBlending(bool on) {
  m_additiveBlending = on;
  UpdateShader(false);
}

void MATERIAL::SetAlphaSpecularFactor(bool on) {
  m_alphaSpecularFactor = on;
  UpdateShader(false);
}

// The colour is stored in the shader, so no update has to follow.
void MATERIAL::SetDiffuseColor(const COLOR_FLOAT& colour) { m_shader.GetMaterialColors().diffuse = colour; }

// The index is not checked and must be below REFERENCE_COUNT. The stored copy is the one filtered,
// so the caller's reference stays as it was even when the slot ends up null.
void MATERIAL::SetReference(REFERENCE which, const COM_INSTANCE& texture) {
  m_references[which] = texture;
  KeepTextureReference(m_references[which]);
  UpdateShader(true);
}

// The shader does not see the layer until the next UpdateShader. A foreign object leaves an empty
// entry instead of none, which keeps textures and colours paired by index.
void MATERIAL::AddLayer(const COM_INSTANCE& texture, COLOR colour) {
  m_layerTextures.push_back(texture);
  KeepTextureReference(m_layerTextures.back());
  m_layerColors.push_back(colour);
}

// ---------------------------------------------------------------- "MATINFOS"

bool MATERIAL::ReadInfos(KCORE::IO_STREAM& stream, int32_t version) {
  if (version == 3) {
    LogWarning("MATINFOS version 3: Erreur : le materiau n'est plus valide! Veuillez recuperer la derniere version "
               "sur la database ou reexporter!");
    return false;
  }
  if (version != 4 && version != 5) return false;
  // Render flags, power, three colours, the unused word, five references,
  // the bools and the layer count.
  const uint32_t bools = version == 5 ? 4 : 3;
  // The sum is 104 bytes plus the bools: 107 for version 4 and 108 for version 5. Its last 4 bytes
  // are the layer count, so the first list can read its count without another test.
  const uint32_t fixed = 4 + 4 + 3 * 16 + 4 + 5 * 8 + bools + 4;
  const auto refuse = [](const char* what) {
    LogWarning("MATINFOS: %s; the chunk is refused and the material keeps its settings", what);
    return false;
  };
  if (BytesLeft(stream) < fixed) return refuse("the chunk is cut short");

  // Everything is read into locals and copied to the members only after the last test, which is
  // what lets a refused chunk leave the material untouched.
  uint32_t renderFlags = 0;
  float power = 0.0f;
  COLOR_FLOAT diffuse, specular, emissive;
  uint32_t unused = 0;
  stream.GetUInt(renderFlags).GetFloat(power);
  diffuse.Read(stream);
  specular.Read(stream);
  emissive.Read(stream);
  stream.GetUInt(unused);
  COM_INSTANCE references[REFERENCE_COUNT];
  for (COM_INSTANCE& reference : references) ReadTextureReference(stream, reference);
  bool flags[4] = {false, false, false, false};
  for (uint32_t i = 0; i < bools; ++i) stream.GetBool(flags[i]);

  // Reads a count and then that many references. A zero or negative count is a valid empty list.
  const auto readList = [&](std::vector<COM_INSTANCE>& out, bool textures) {
    uint32_t stored = 0;
    stream.GetUInt(stored);
    const int32_t count = static_cast<int32_t>(stored);
    if (count <= 0) return true;
    // Dividing the bytes left, instead of multiplying the count by 8, cannot overflow. With 20
    // bytes left there is room for 2 references, so a count of 3 is refused before the list is
    // sized.
    if (BytesLeft(stream) / 8 < static_cast<uint32_t>(count)) return false;
    out.resize(static_cast<size_t>(count));
    for (COM_INSTANCE& reference : out) {
      if (textures)
        ReadTextureReference(stream, reference);
      else
        ReadComInstance(stream, reference);
    }
    return true;
  };
  std::vector<COM_INSTANCE> layers, kept;
  if (!readList(layers, true)) return refuse("the layer count is larger than the chunk");
  // The fixed size does not include this second count, and the layers may have used up the rest of
  // the chunk.
  if (BytesLeft(stream) < 4) return refuse("the chunk is cut short before its kept references");
  if (!readList(kept, false)) return refuse("the kept reference count is larger than the chunk");

  m_renderFlags = renderFlags;
  MATERIAL_COLORS& colours = m_shader.GetMaterialColors();
  colours.specularPower = power;
  colours.diffuse = diffuse;
  colours.specular = specular;
  colours.emissive = emissive;
  for (int32_t i = 0; i < REFERENCE_COUNT; ++i) m_references[i] = references[i];
  m_alphaBlending = flags[0];
  m_additiveBlending = flags[1];
  m_alphaSpecularFactor = flags[2];
  // Version 4 stores no such bool, so the member keeps its value.
  if (version == 5) m_noEmissive = flags[3];
  // Layers and kept references are added to those already held, unlike the five slots, which are
  // overwritten. The file gives layers no colour, so they start white.
  for (COM_INSTANCE& layer : layers) {
    m_layerTextures.push_back(layer);
    m_layerColors.push_back(COLOR(0xFFFFFFFFu));
  }
  for (COM_INSTANCE& reference : kept) m_kept.push_back(reference);
  return true;
}

// The pointer goes through COMMUNICATOR first, because a void pointer must be cast back to the
// type it was made from before moving to the derived class. ReadInfos' result is dropped: a
// refusal shows only in the log.
void MATERIAL::ReadChunkV3(KCORE::IO_STREAM* stream, void* instance) {
  static_cast<MATERIAL*>(static_cast<KCOM::COMMUNICATOR*>(instance))->ReadInfos(*stream, 3);
}

void MATERIAL::ReadChunkV4(KCORE::IO_STREAM* stream, void* instance) {
  static_cast<MATERIAL*>(static_cast<KCOM::COMMUNICATOR*>(instance))->ReadInfos(*stream, 4);
}

void MATERIAL::ReadChunkV5(KCORE::IO_STREAM* stream, void* instance) {
  static_cast<MATERIAL*>(static_cast<KCOM::COMMUNICATOR*>(instance))->ReadInfos(*stream, 5);
}

// ---------------------------------------------------------------- script

void MATERIAL::CallMethod(int32_t number, const void* arguments, void* result) {
  // Numbers below 18 belong to the base class, which decodes the argument block itself; the reader
  // is therefore made only after this test.
  if (number < 18) {
    MATERIAL_ABC::CallMethod(number, arguments, result);
    return;
  }
  KSERV::ARGUMENT_READER reader(arguments);
  using KSERV::StoreBoolResult;
  using KSERV::StoreResult;
  const auto returnReference = [&](REFERENCE which) {
    KSERV::StoreReferenceResult(result, m_references[which]);
  };
  MATERIAL_COLORS& colours = m_shader.GetMaterialColors();
  // A slot takes a texture or none: any other object is refused, warned,
  // and the slot keeps its texture.
  const auto takeTexture = [&](REFERENCE which) {
    if (COM_INSTANCE texture; ReadTextureArgument(reader, texture)) SetReference(which, texture);
  };
  switch (number) {
    case 18: takeTexture(REF_TEXTURE); return;
    case 19: returnReference(REF_TEXTURE); return;
    case 20: takeTexture(REF_ENVIRONMENT); return;
    case 21: returnReference(REF_ENVIRONMENT); return;
    case 22: takeTexture(REF_FOURTH); return;
    case 23: returnReference(REF_FOURTH); return;
    case 24: SetAlphaBlending(reader.Bool()); return;
    case 25: StoreBoolResult(result, m_alphaBlending); return;
    case 26: SetAdditiveBlending(reader.Bool()); return;
    case 27: StoreBoolResult(result, m_additiveBlending); return;
    case 28: SetAlphaSpecularFactor(reader.Bool()); return;
    case 29: StoreBoolResult(result, m_alphaSpecularFactor); return;
    // Scripts pass a colour as one packed 32-bit integer, while the shader holds four floats.
    // Getter 31 packs it again, so scripts see byte precision.
    case 30: colours.diffuse = ColorFromBytes(COLOR(static_cast<uint32_t>(reader.Int()))); return;
    case 31: StoreResult(result, PackColor(colours.diffuse)); return;
    case 32: colours.specular = ColorFromBytes(COLOR(static_cast<uint32_t>(reader.Int()))); return;
    case 33: StoreResult(result, PackColor(colours.specular)); return;
    case 34: colours.specularPower = reader.Float(); return;
    case 35: StoreResult(result, colours.specularPower); return;
    default: return;
  }
}

// ---------------------------------------------------------------- image

void MATERIAL::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using F = KCORE::IMAGE_FIELDS<MATERIAL>;
  // The base fields come first, followed by the members at the offsets fixed above. A member added
  // to the class is absent from the image until it is given a field here.
  MATERIAL_ABC::BuildImageLayout(layout);
  layout.AddField(F::Value<&MATERIAL::m_renderFlags>(MATERIAL_RENDER_FLAGS_OFFSET));
  layout.AddField(F::Embedded<&MATERIAL::m_shader, &OLD::GetImageLayout>(MATERIAL_SHADER_OFFSET));
  // Four one-byte fields in a row, at 320 to 323.
  layout.AddField(F::Value<&MATERIAL::m_alphaBlending>(MATERIAL_BOOLS_OFFSET));
  layout.AddField(F::Value<&MATERIAL::m_additiveBlending>(MATERIAL_BOOLS_OFFSET + 1));
  layout.AddField(F::Value<&MATERIAL::m_alphaSpecularFactor>(MATERIAL_BOOLS_OFFSET + 2));
  layout.AddField(F::Value<&MATERIAL::m_noEmissive>(MATERIAL_BOOLS_OFFSET + 3));
  AddMaterialReferenceFields<MATERIAL, &MATERIAL::m_references>(layout, MATERIAL_REFERENCES_OFFSET,
                                              std::make_integer_sequence<int32_t, REFERENCE_COUNT>());
  layout.AddField(F::Vector<&MATERIAL::m_layerTextures, &KCOM::DATA_BANK_IMAGE::ReferenceElementLayout>(
      MATERIAL_LAYERS_OFFSET));
  layout.AddField(F::Vector<&MATERIAL::m_layerColors, &ColorElementLayout>(MATERIAL_LAYER_COLORS_OFFSET));
  layout.AddField(
      F::Vector<&MATERIAL::m_kept, &KCOM::DATA_BANK_IMAGE::ReferenceElementLayout>(MATERIAL_KEPT_OFFSET));
}

}  // namespace VYN::M3D
