// The generated fixed-function programs (FixedFunctionGl.h). The key is the
// bytes of a description (FF_DESCRIPTION) made from the state with
// everything the code does not depend on left at zero, so states that draw
// alike share a program.

#include "Platform/Sources/Render/FixedFunctionGl.h"

// Turns fixed-function state into GLSL programs and the numbers those programs read.
// MakeFixedFunctionKey packs state and vertex layout into a key. The two shader generators unpack
// that key and append GLSL text piece by piece, and FF_PROGRAMS::Get compiles, links and caches
// the pair under it. FillFixedFunctionValues supplies the matrices, colours and light values for
// the uniform block in kValuesBlock. So a state that changes the shader text has to be in the key,
// while one that only changes a number belongs in the block. Both generators must derive the same
// varyings from the key, or the program does not link.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace VYN::PLATFORM {

namespace {

// One texture stage as the key keeps it, 16 single bytes without padding. Fields that do not
// affect the generated code stay zero, since a stray value would split equal draws into separate
// programs.
struct FF_STAGE {
  uint8_t texCoordSet;
  uint8_t texGen;  // 0 pass, 1 camera normal, 2 camera position, 3 reflection, 4 sphere map
  uint8_t count;   // TTFF count (0: no transform)
  uint8_t projected;
  // Stays at the zero of the memset when the stage does not sample. The generators compare it with
  // FF_TEXTURE_NONE, so that constant has to be zero.
  uint8_t textureKind;
  uint8_t colorOp, colorArg0, colorArg1, colorArg2;
  uint8_t alphaOp, alphaArg0, alphaArg1, alphaArg2;
  // The result goes to the temp register instead of current.
  uint8_t resultTemp;
  uint8_t bumped;  // the stage before is a bump stage
  uint8_t spare;
};

// Bytes only, so there are no padding bytes whose content could differ between equal descriptions.
// It takes 36 bytes ahead of the stages and 8 * 16 for them, 164 in all.
struct FF_DESCRIPTION {
  uint8_t pretransformed, normal, diffuse, specular;
  uint8_t texSizes[4];
  // blend is the number of weights taken from the vertex, 0 to 3. With 2, three matrices take
  // part, the last one weighted with the remainder.
  uint8_t blend, lighting, specularEnable, localViewer;
  // The sources here and in the next row say where a material colour comes from: 0 the material, 1
  // the vertex's diffuse colour, 2 its specular colour.
  uint8_t normalize, diffuseSource, ambientSource, specularSource;
  // fog is 0 for none, 1 for a factor computed per pixel, 2 for one computed per vertex. fogMode
  // then selects the formula.
  uint8_t emissiveSource, fog, fogMode, rangeFog;
  uint8_t pointSprite, pointScale, alphaFunc, stageCount;
  uint8_t points, unsignedTarget, spare[2];
  // Per light: 0 off, 1 point, 2 spot, 3 directional.
  uint8_t lights[8];
  FF_STAGE stages[8];
};
// MakeFixedFunctionKey copies the whole description into the key's words. A field added here
// without room there would overrun them.
static_assert(sizeof(FF_DESCRIPTION) <= sizeof(FF_KEY::words));

void SetIdentity(GFX_MATRIX* matrix) {
  memset(matrix, 0, sizeof(*matrix));
  for (int i = 0; i < 4; ++i) matrix->m[i][i] = 1.0f;
}

uint32_t Bits(float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof(bits));
  return bits;
}

float FloatOf(uint32_t bits) {
  float value;
  memcpy(&value, &bits, sizeof(value));
  return value;
}

// The mask removes the modifier flags, so a complemented or alpha-replicated texture argument
// still counts as a texture.
bool ArgumentIsTexture(uint32_t argument) { return (argument & GFX_TA_SELECTMASK) == GFX_TA_TEXTURE; }

// True when the operation reads its first, second or third (0) argument.
bool UsesArgument(uint32_t operation, int argument) {
  switch (operation) {
    case GFX_TOP_SELECTARG1: return argument == 1;
    case GFX_TOP_SELECTARG2: return argument == 2;
    // A bump stage works on its texel directly and passes the colour on, so its arguments are left
    // out of the key.
    case GFX_TOP_BUMPENVMAP:
    case GFX_TOP_BUMPENVMAPLUMINANCE: return false;
    case GFX_TOP_MULTIPLYADD:
    case GFX_TOP_LERP: return true;
    // GFX_TOP_DISABLE lands here too and would claim arguments 1 and 2, which is why the key code
    // tests for it before asking about alpha arguments.
    default: return argument != 0;
  }
}

// The lit specular colour is black whatever the vertex: the material's
// colour (when the material gives it) or every enabled light's is black.
bool LitSpecularIsBlack(const FF_STATE& state, uint8_t specularSource) {
  // Only source 0 is known here. With source 1 or 2 the colour varies per vertex, and only the
  // lights can settle the question.
  if (specularSource == 0 && IsBlackColour(state.material.specular)) return true;
  // Lights that are switched off do not count, so with no light enabled the answer is true.
  for (int i = 0; i < 8; ++i)
    if (state.lightEnabled[i] && !IsBlackColour(state.lights[i].specular)) return false;
  return true;
}

}  // namespace

// Clears the state arrays first and then sets what does not start at zero. The material ends up
// all zero, so lit draws have no material colour until one is set.
void FF_STATE::SetDefaults() {
  memset(renderStates, 0, sizeof(renderStates));
  uint32_t* rs = renderStates;
  rs[GFX_RS_ZENABLE] = 1;
  rs[GFX_RS_FILLMODE] = GFX_FILL_SOLID;
  rs[GFX_RS_ZWRITEENABLE] = 1;
  rs[GFX_RS_SRCBLEND] = GFX_BLEND_ONE;
  rs[GFX_RS_DESTBLEND] = GFX_BLEND_ZERO;
  rs[GFX_RS_CULLMODE] = GFX_CULL_CCW;
  rs[GFX_RS_ZFUNC] = GFX_CMP_LESSEQUAL;
  rs[GFX_RS_ALPHAFUNC] = GFX_CMP_ALWAYS;
  // Float states must go through Bits, because FillFixedFunctionValues reads them with FloatOf. A
  // plain 1 here would come back as a tiny denormal number.
  rs[GFX_RS_FOGEND] = Bits(1.0f);
  rs[GFX_RS_FOGDENSITY] = Bits(1.0f);
  rs[GFX_RS_STENCILFAIL] = rs[GFX_RS_STENCILZFAIL] = rs[GFX_RS_STENCILPASS] = GFX_STENCILOP_KEEP;
  rs[GFX_RS_STENCILFUNC] = GFX_CMP_ALWAYS;
  rs[GFX_RS_STENCILMASK] = rs[GFX_RS_STENCILWRITEMASK] = 0xFFFFFFFFu;
  rs[GFX_RS_TEXTUREFACTOR] = 0xFFFFFFFFu;
  rs[GFX_RS_LIGHTING] = 1;
  rs[GFX_RS_COLORVERTEX] = 1;
  rs[GFX_RS_LOCALVIEWER] = 1;
  rs[GFX_RS_DIFFUSEMATERIALSOURCE] = GFX_MCS_COLOR1;
  rs[GFX_RS_SPECULARMATERIALSOURCE] = GFX_MCS_COLOR2;
  rs[GFX_RS_POINTSIZE] = Bits(1.0f);
  rs[GFX_RS_POINTSIZE_MIN] = Bits(1.0f);
  rs[GFX_RS_POINTSIZE_MAX] = Bits(256.0f);
  rs[GFX_RS_POINTSCALE_A] = Bits(1.0f);
  rs[GFX_RS_COLORWRITEENABLE] = 0xF;
  rs[GFX_RS_BLENDOP] = GFX_BLENDOP_ADD;
  memset(stageStates, 0, sizeof(stageStates));
  memset(samplerStates, 0, sizeof(samplerStates));
  for (uint32_t s = 0; s < 8; ++s) {
    uint32_t* tss = stageStates[s];
    // Only stage 0 is active. Its argument 2, current, is the vertex's diffuse colour there, so
    // the default is texture times diffuse, with alpha from the texture alone.
    tss[GFX_TSS_COLOROP] = s == 0 ? GFX_TOP_MODULATE : GFX_TOP_DISABLE;
    tss[GFX_TSS_COLORARG1] = GFX_TA_TEXTURE;
    tss[GFX_TSS_COLORARG2] = GFX_TA_CURRENT;
    tss[GFX_TSS_ALPHAOP] = s == 0 ? GFX_TOP_SELECTARG1 : GFX_TOP_DISABLE;
    tss[GFX_TSS_ALPHAARG1] = GFX_TA_TEXTURE;
    tss[GFX_TSS_ALPHAARG2] = GFX_TA_CURRENT;
    tss[GFX_TSS_COLORARG0] = tss[GFX_TSS_ALPHAARG0] = tss[GFX_TSS_RESULTARG] = GFX_TA_CURRENT;
    // Each stage starts with the coordinate set of its own number. Vertices carry at most four
    // sets, so stages 4 to 7 read the constant from PaddedSet unless this is changed.
    tss[GFX_TSS_TEXCOORDINDEX] = s;
    uint32_t* samp = samplerStates[s];
    samp[GFX_SAMP_ADDRESSU] = samp[GFX_SAMP_ADDRESSV] = samp[GFX_SAMP_ADDRESSW] = GFX_TADDRESS_WRAP;
    samp[GFX_SAMP_MAGFILTER] = samp[GFX_SAMP_MINFILTER] = GFX_TEXF_POINT;
    samp[GFX_SAMP_MIPFILTER] = GFX_TEXF_NONE;
    samp[GFX_SAMP_MAXANISOTROPY] = 1;
    SetIdentity(&texture[s]);
    textureKinds[s] = FF_TEXTURE_NONE;
    lightEnabled[s] = false;
    memset(&lights[s], 0, sizeof(lights[s]));
    lights[s].type = GFX_LIGHT_DIRECTIONAL;
    lights[s].diffuse[0] = lights[s].diffuse[1] = lights[s].diffuse[2] = 1.0f;
    lights[s].direction[2] = 1.0f;
  }
  for (GFX_MATRIX& matrix : world) SetIdentity(&matrix);
  SetIdentity(&view);
  SetIdentity(&projection);
  memset(&material, 0, sizeof(material));
  unsignedTarget = true;
}

// ---------------------------------------------------------------- key

FF_KEY MakeFixedFunctionKey(const FF_STATE& state, const FF_VERTEX_LAYOUT& layout, bool points) {
  FF_DESCRIPTION d;
  // The key is compared as bytes, so every field that is skipped below, the spare ones included,
  // must hold a known zero.
  memset(&d, 0, sizeof(d));
  const uint32_t* rs = state.renderStates;
  d.pretransformed = layout.pretransformed;
  d.diffuse = layout.diffuse;
  d.specular = layout.specular;
  for (int i = 0; i < 4; ++i) d.texSizes[i] = layout.texSizes[i];
  // Pre-transformed vertices are neither transformed nor lit. Leaving these fields zero lets such
  // draws share a program whatever the lighting, blending and normalizing states say.
  if (!layout.pretransformed) {
    d.normal = layout.normal;
    // A value above 3 is not a weight count and is treated as no blending. The limit also keeps
    // the generated weights array within its four entries.
    d.blend = static_cast<uint8_t>(rs[GFX_RS_VERTEXBLEND] <= 3 ? rs[GFX_RS_VERTEXBLEND] : 0);
    d.normalize = layout.normal && rs[GFX_RS_NORMALIZENORMALS] != 0;
    d.lighting = rs[GFX_RS_LIGHTING] != 0;
  }
  d.specularEnable = rs[GFX_RS_SPECULARENABLE] != 0;
  if (d.lighting) {
    // Falls back to the material when vertex colours are switched off or the vertex lacks the
    // colour asked for. GFX_MCS_COLOR1 on a layout without diffuse gives 0, so the shader reads
    // u.materialDiffuse.
    auto source = [&](uint32_t value) -> uint8_t {
      if (rs[GFX_RS_COLORVERTEX] == 0) return 0;
      if (value == GFX_MCS_COLOR1 && layout.diffuse) return 1;
      if (value == GFX_MCS_COLOR2 && layout.specular) return 2;
      return 0;
    };
    d.diffuseSource = source(rs[GFX_RS_DIFFUSEMATERIALSOURCE]);
    d.ambientSource = source(rs[GFX_RS_AMBIENTMATERIALSOURCE]);
    d.specularSource = source(rs[GFX_RS_SPECULARMATERIALSOURCE]);
    d.emissiveSource = source(rs[GFX_RS_EMISSIVEMATERIALSOURCE]);
    for (int i = 0; i < 8; ++i) {
      if (!state.lightEnabled[i]) continue;
      uint32_t type = state.lights[i].type;
      // A type that is neither point nor spot becomes directional, so an enabled light never gets
      // the 0 that means off.
      d.lights[i] = static_cast<uint8_t>(type == GFX_LIGHT_POINT ? 1 : type == GFX_LIGHT_SPOT ? 2 : 3);
    }
    // A lit specular colour that can only be black (a black material
    // colour, or no light with a specular colour) adds nothing to a pixel:
    // such draws take the program without the specular sum, whose vertices
    // give the same black specular colour.
    if (d.specularEnable && LitSpecularIsBlack(state, d.specularSource)) d.specularEnable = 0;
    // The viewer matters to the specular term only. This has to follow the step above, which may
    // have cleared specularEnable.
    d.localViewer = d.specularEnable && rs[GFX_RS_LOCALVIEWER] != 0;
  }
  // Per-pixel fog wins when its mode is valid. Otherwise the vertex kind is used, even with both
  // modes at none, because the factor can then come from the vertex's specular alpha.
  if (rs[GFX_RS_FOGENABLE] != 0) {
    if (rs[GFX_RS_FOGTABLEMODE] != GFX_FOG_NONE && rs[GFX_RS_FOGTABLEMODE] <= GFX_FOG_LINEAR) {
      d.fog = 1;
      d.fogMode = static_cast<uint8_t>(rs[GFX_RS_FOGTABLEMODE]);
    } else {
      d.fog = 2;
      // A pre-transformed vertex has no camera-space position to measure a distance from, so it
      // takes the specular alpha path whatever the vertex mode says. An unknown mode does the
      // same.
      d.fogMode = static_cast<uint8_t>(layout.pretransformed || rs[GFX_RS_FOGVERTEXMODE] > GFX_FOG_LINEAR
                                           ? GFX_FOG_NONE
                                           : rs[GFX_RS_FOGVERTEXMODE]);
      d.rangeFog = d.fogMode != GFX_FOG_NONE && rs[GFX_RS_RANGEFOGENABLE] != 0;
    }
  }
  d.points = points;
  d.unsignedTarget = state.unsignedTarget;
  d.pointSprite = points && rs[GFX_RS_POINTSPRITEENABLE] != 0;
  d.pointScale = points && !layout.pretransformed && rs[GFX_RS_POINTSCALEENABLE] != 0;
  // A test that always passes is the same as no test and keeps alphaFunc at 0, which both saves
  // the discard and allows TargetClampsTheResult.
  if (rs[GFX_RS_ALPHATESTENABLE] != 0 && rs[GFX_RS_ALPHAFUNC] != GFX_CMP_ALWAYS)
    d.alphaFunc = static_cast<uint8_t>(rs[GFX_RS_ALPHAFUNC]);

  uint8_t count = 0;
  bool previousBump = false;
  for (uint32_t s = 0; s < 8; ++s) {
    const uint32_t* tss = state.stageStates[s];
    uint32_t colorOp = tss[GFX_TSS_COLOROP];
    // The first disabled or unknown colour operation ends the chain. With stage 0 active, stage 1
    // disabled and stage 2 set up, stageCount is 1 and nothing of stage 2 reaches the key.
    if (colorOp == GFX_TOP_DISABLE || colorOp == 0 || colorOp > GFX_TOP_LERP) break;
    FF_STAGE& stage = d.stages[s];
    uint32_t alphaOp = tss[GFX_TSS_ALPHAOP];
    // An unknown alpha operation is taken as disabled: the alpha of current passes through.
    if (alphaOp > GFX_TOP_LERP) alphaOp = GFX_TOP_DISABLE;
    stage.colorOp = static_cast<uint8_t>(colorOp);
    stage.alphaOp = static_cast<uint8_t>(alphaOp);
    const uint32_t colorArgs[3] = {tss[GFX_TSS_COLORARG0], tss[GFX_TSS_COLORARG1], tss[GFX_TSS_COLORARG2]};
    const uint32_t alphaArgs[3] = {tss[GFX_TSS_ALPHAARG0], tss[GFX_TSS_ALPHAARG1], tss[GFX_TSS_ALPHAARG2]};
    uint8_t* colorOut[3] = {&stage.colorArg0, &stage.colorArg1, &stage.colorArg2};
    uint8_t* alphaOut[3] = {&stage.alphaArg0, &stage.alphaArg1, &stage.alphaArg2};
    // These operations read the stage's texel without naming it as an argument, so the argument
    // loop below would miss them.
    bool texture = colorOp == GFX_TOP_BUMPENVMAP || colorOp == GFX_TOP_BUMPENVMAPLUMINANCE ||
                   colorOp == GFX_TOP_BLENDTEXTUREALPHA || colorOp == GFX_TOP_BLENDTEXTUREALPHAPM ||
                   alphaOp == GFX_TOP_BLENDTEXTUREALPHA || alphaOp == GFX_TOP_BLENDTEXTUREALPHAPM;
    for (int a = 0; a < 3; ++a) {
      // Arguments the operation ignores stay zero in the key, so leftovers in unused argument
      // states do not create new programs. The mask keeps the selector together with the modifier
      // flags that Argument tests.
      if (UsesArgument(colorOp, a)) {
        *colorOut[a] = static_cast<uint8_t>(colorArgs[a] & 0x3F);
        texture = texture || ArgumentIsTexture(colorArgs[a]);
      }
      if (alphaOp != GFX_TOP_DISABLE && UsesArgument(alphaOp, a)) {
        *alphaOut[a] = static_cast<uint8_t>(alphaArgs[a] & 0x3F);
        texture = texture || ArgumentIsTexture(alphaArgs[a]);
      }
    }
    stage.resultTemp = (tss[GFX_TSS_RESULTARG] & GFX_TA_SELECTMASK) == GFX_TA_TEMP;
    // Set on the stage after the bump stage: with a bump operation in stage 0, stage 1 adds the
    // offset to its coordinates. previousBump is therefore updated only at the end of the loop
    // body.
    stage.bumped = previousBump;
    // A texture that is bound but not read adds no sampler and no varying. The coordinate states
    // below are then irrelevant and stay zero.
    if (texture && state.textureKinds[s] != FF_TEXTURE_NONE) {
      stage.textureKind = static_cast<uint8_t>(state.textureKinds[s]);
      uint32_t index = tss[GFX_TSS_TEXCOORDINDEX];
      // The low three bits name the coordinate set, the upper half word the way coordinates are
      // generated. 0x00020001 means set 1 and generation 2, the camera position.
      stage.texCoordSet = static_cast<uint8_t>(index & 0x7);
      uint32_t generation = index >> 16;
      // Generated coordinates need a camera-space position and normal, which pre-transformed
      // vertices do not have.
      stage.texGen = static_cast<uint8_t>(layout.pretransformed || generation > 4 ? 0 : generation);
      uint32_t flags = tss[GFX_TSS_TEXTURETRANSFORMFLAGS];
      // The low byte is the component count and the projection flag lies outside it. A count above
      // 4 is treated as no transform.
      stage.count = static_cast<uint8_t>((flags & 0xFF) <= 4 ? flags & 0xFF : 0);
      stage.projected = (flags & GFX_TTFF_PROJECTED) != 0;
    }
    previousBump = colorOp == GFX_TOP_BUMPENVMAP || colorOp == GFX_TOP_BUMPENVMAPLUMINANCE;
    count = static_cast<uint8_t>(s + 1);
  }
  d.stageCount = count;
  FF_KEY key;
  // The words may be longer than the description. Clearing them first keeps the tail from holding
  // leftovers that would make equal keys differ.
  memset(key.words, 0, sizeof(key.words));
  memcpy(key.words, &d, sizeof(d));
  return key;
}

// ---------------------------------------------------------------- code

namespace {

FF_DESCRIPTION Describe(const FF_KEY& key) {
  FF_DESCRIPTION d;
  memcpy(&d, key.words, sizeof(d));
  return d;
}

void Append(std::string* code, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats one piece of at most 511 characters; anything longer is cut without notice and leaves
// broken GLSL. Long fixed text is therefore added with += instead. The format attribute lets the
// compiler check arguments against the format.
void Append(std::string* code, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  *code += line;
}

// Only vec4 and mat4 members, so std140 puts no padding between them and plain floats in the same
// order match. GLSL reads matrices by column while the C++ side stores them by row for row
// vectors. Copied unchanged, they arrive transposed, and matrix * vector here equals the row
// vector times the C++ matrix.
const char* const kValuesBlock = R"(layout(std140, binding = 0) uniform FF_VALUES {
  mat4 worldView[4];
  mat4 normalMatrix[4];
  mat4 projection;
  mat4 textureMatrix[8];
  vec4 materialDiffuse, materialAmbient, materialSpecular, materialEmissive;
  vec4 materialPower;
  vec4 ambient;
  vec4 lightDiffuse[8], lightSpecular[8], lightAmbient[8];
  vec4 lightPosition[8], lightDirection[8], lightFactors[8], lightCone[8];
  vec4 fogColour, fogParameters, textureFactor;
  vec4 bump[8];
  vec4 viewport, alphaPoint, pointScale;
} u;
)";

// The expression expects a float d, the distance, already declared in the generated code. It
// yields 1 for no fog and 0 for full fog, unclamped. Linear fog from 10 to 50 at distance 20 gives
// (50 - 20) / (50 - 10) = 0.75.
const char* FogFactor(uint8_t mode) {
  switch (mode) {
    case GFX_FOG_EXP: return "exp(-u.fogParameters.z * d)";
    case GFX_FOG_EXP2: return "exp(-(u.fogParameters.z * d) * (u.fogParameters.z * d))";
    default: return "(u.fogParameters.y - d) / (u.fogParameters.y - u.fogParameters.x)";
  }
}

// A texture coordinate set as the device pads it: the first missing
// component 1, the others 1 too.
std::string PaddedSet(const FF_DESCRIPTION& d, int set) {
  char text[96];
  // The set number can be up to 7 but texSizes has four entries, so the test keeps the read in
  // bounds. Higher sets, and sets the vertex does not have, give the constant.
  switch (set < 4 ? d.texSizes[set] : 0) {
    case 1: snprintf(text, sizeof(text), "vec4(a_tex%d.x, 1.0, 1.0, 1.0)", set); break;
    case 2: snprintf(text, sizeof(text), "vec4(a_tex%d.xy, 1.0, 1.0)", set); break;
    case 3: snprintf(text, sizeof(text), "vec4(a_tex%d.xyz, 1.0)", set); break;
    case 4: snprintf(text, sizeof(text), "a_tex%d", set); break;
    default: return "vec4(0.0, 0.0, 0.0, 1.0)";
  }
  return text;
}

// Components of a stage's coordinates that the fragment code reads.
int CoordinateComponents(const FF_STAGE& stage) {
  // Used by both generators, so that a varying has the same type on both sides. A projected stage
  // needs all four components, because the divisor may be y, z or w.
  if (stage.textureKind == FF_TEXTURE_NONE) return 0;
  if (stage.projected) return 4;
  return stage.textureKind == FF_TEXTURE_CUBE ? 3 : 2;
}

// Indexed by component count. Entry 0 only fills the place: stages that do not sample are skipped
// before the lookup.
const char* const kComponentSwizzles[5] = {"", "x", "xy", "xyz", "xyzw"};

// Whether a stage argument the key kept selects the vertex's specular colour.
bool SelectsSpecular(uint8_t argument) { return (argument & GFX_TA_SELECTMASK) == GFX_TA_SPECULAR; }

// The fragment code reads the vertex's specular colour: added to the pixel,
// or an argument of a stage. Neither: the vertex code passes none on.
bool FragmentReadsSpecular(const FF_DESCRIPTION& d) {
  if (d.specularEnable) return true;
  for (int s = 0; s < d.stageCount; ++s) {
    const FF_STAGE& stage = d.stages[s];
    for (uint8_t argument : {stage.colorArg0, stage.colorArg1, stage.colorArg2, stage.alphaArg0, stage.alphaArg1,
                             stage.alphaArg2})
      if (SelectsSpecular(argument)) return true;
  }
  return false;
}

// The fragment code reads the fog value of the vertex code.
bool FragmentReadsFog(const FF_DESCRIPTION& d) { return d.fog != 0; }

// The colour of the stages goes out as it is (no specular sum, fog or alpha
// test reads it first) to a target that clamps it to 0 to 1.
bool TargetClampsTheResult(const FF_DESCRIPTION& d) {
  // Fog and the alpha test would see the unclamped value. An alpha of 1.2 would be tested as 306
  // instead of 255 and could give another answer.
  return d.unsignedTarget && !d.specularEnable && d.fog == 0 && d.alphaFunc == 0;
}

// Whether generated code names a member of the uniform block ("u.", not
// part of a longer name). A fragment program that names none is built
// without the block, so that the driver need not hand the block's values
// to every pixel draw.
bool NamesValues(const std::string& code) {
  // Searches on behind each rejected match. In "(u.fogColour" the character before is a bracket,
  // so it counts; in "menu.x" it is a letter, so it does not.
  for (size_t at = code.find("u."); at != std::string::npos; at = code.find("u.", at + 2)) {
    const char before = at > 0 ? code[at - 1] : ' ';
    const bool partOfName = (before >= 'a' && before <= 'z') || (before >= 'A' && before <= 'Z') ||
                            (before >= '0' && before <= '9') || before == '_';
    if (!partOfName) return true;
  }
  return false;
}

}  // namespace

// Writes the vertex code in a fixed order: position, colours, fog, point size, texture
// coordinates. Both position branches leave behind the locals cam (camera-space position) and n
// (normal) and set v_diffuse and v_specular, and the later parts rely on these names.
std::string MakeFixedFunctionVertexShader(const FF_KEY& key) {
  FF_DESCRIPTION d = Describe(key);
  std::string c = "#version 450 core\n";
  c += kValuesBlock;
  c += "layout(location = 0) in vec4 a_position;\nlayout(location = 1) in vec4 a_diffuse;\n"
       "layout(location = 8) in vec4 a_specular;\nlayout(location = 2) in vec3 a_normal;\n"
       "layout(location = 3) in vec4 a_tex0;\nlayout(location = 4) in vec4 a_tex1;\n"
       "layout(location = 5) in vec4 a_tex2;\nlayout(location = 6) in vec4 a_tex3;\n"
       "layout(location = 7) in vec4 a_weights;\n";
  // Values the fragment code does not read stay local to the vertex code.
  const bool specularOut = FragmentReadsSpecular(d), fogOut = FragmentReadsFog(d);
  c += "out vec4 v_diffuse;\n";
  if (specularOut) c += "out vec4 v_specular;\n";
  if (fogOut) c += "out float v_fog;\n";
  // The fragment generator runs the same loop for its inputs. A change to one has to be made to
  // the other.
  for (int s = 0; s < d.stageCount; ++s) {
    int components = CoordinateComponents(d.stages[s]);
    if (components != 0) Append(&c, "out vec%d v_tex%d;\n", components, s);
  }
  c += "void main() {\n";
  // Locals with the varyings' names let the code below assign them without asking whether they are
  // passed on.
  if (!specularOut) c += "  vec4 v_specular;\n";
  if (!fogOut) c += "  float v_fog;\n";
  // The position is multiplied by w because the hardware divides by it again, which restores the
  // window position while varyings interpolate with perspective. With a viewport at 0 and 640
  // wide, x = 319.5 gives an ndc of 0. A reciprocal w of 0 would divide by zero and is taken as w
  // = 1.
  if (d.pretransformed) {
    // Window pixels with the device's pixel centres (a pixel's centre lies
    // on whole coordinates), reciprocal w in the fourth component.
    c += "  float w = a_position.w != 0.0 ? 1.0 / a_position.w : 1.0;\n"
         "  vec2 ndc = vec2((a_position.x + 0.5 - u.viewport.x) / u.viewport.z * 2.0 - 1.0,\n"
         "                  1.0 - (a_position.y + 0.5 - u.viewport.y) / u.viewport.w * 2.0);\n"
         "  gl_Position = vec4(ndc * w, a_position.z * w, w);\n"
         "  vec3 cam = vec3(0.0, 0.0, w);\n  vec3 n = vec3(0.0, 0.0, 1.0);\n"
         "  v_diffuse = a_diffuse;\n  v_specular = a_specular;\n";
  } else {
    c += "  vec4 p = vec4(a_position.xyz, 1.0);\n";
    if (d.blend == 0) {
      c += "  vec3 cam = (u.worldView[0] * p).xyz;\n  vec3 n = mat3(u.normalMatrix[0]) * a_normal;\n";
    } else {
      c += "  float weights[4];\n  float last = 1.0;\n";
      // The last weight is what the others leave of 1. With blend 2 and weights 0.5 and 0.3, the
      // third matrix gets 0.2.
      for (int i = 0; i < d.blend; ++i) Append(&c, "  weights[%d] = a_weights[%d];\n  last -= a_weights[%d];\n", i, i, i);
      Append(&c, "  weights[%d] = last;\n", d.blend);
      c += "  vec3 cam = vec3(0.0);\n  vec3 n = vec3(0.0);\n";
      Append(&c, "  for (int i = 0; i <= %d; ++i) {\n", d.blend);
      c += "    cam += weights[i] * (u.worldView[i] * p).xyz;\n"
           "    n += weights[i] * (mat3(u.normalMatrix[i]) * a_normal);\n  }\n";
    }
    if (d.normalize) c += "  n = normalize(n);\n";
    c += "  gl_Position = u.projection * vec4(cam, 1.0);\n";
    if (!d.lighting) {
      c += "  v_diffuse = a_diffuse;\n  v_specular = a_specular;\n";
    } else {
      // Entry 0 is never used: source 0 takes the material member of the block instead.
      const char* sources[3] = {"", "a_diffuse", "a_specular"};
      Append(&c, "  vec4 md = %s;\n", d.diffuseSource ? sources[d.diffuseSource] : "u.materialDiffuse");
      Append(&c, "  vec4 ma = %s;\n", d.ambientSource ? sources[d.ambientSource] : "u.materialAmbient");
      Append(&c, "  vec4 ms = %s;\n", d.specularSource ? sources[d.specularSource] : "u.materialSpecular");
      Append(&c, "  vec4 me = %s;\n", d.emissiveSource ? sources[d.emissiveSource] : "u.materialEmissive");
      // These variables are shared by the code of every light that follows. toLight and strength
      // are declared outside the light's own block so that the common part after it can read them.
      c += "  vec3 ambientSum = u.ambient.rgb;\n  vec3 diffuseSum = vec3(0.0);\n  vec3 specularSum = vec3(0.0);\n"
           "  vec3 toLight;\n  float strength;\n";
      // A local viewer gets the direction from each vertex to the camera at the origin. Otherwise
      // one constant direction serves all vertices, which is cheaper; the camera looks along +z,
      // so the eye lies towards -z.
      if (d.specularEnable && d.localViewer)
        c += "  vec3 toEye = -normalize(cam);\n";
      else if (d.specularEnable)
        c += "  vec3 toEye = vec3(0.0, 0.0, -1.0);\n";
      for (int i = 0; i < 8; ++i) {
        if (d.lights[i] == 0) continue;
        if (d.lights[i] == 3) {
          // lightDirection says where the light travels, so the way to the light is its negative.
          Append(&c, "  toLight = -u.lightDirection[%d].xyz;\n  strength = 1.0;\n", i);
        } else {
          // Beyond the range in lightPosition.w the strength is zero. Within it, factors (1, 0,
          // 0.01) at distance 10 give 1 / (1 + 1) = 0.5. The max keeps all-zero factors from
          // dividing by zero. The block stays open so that the spot code can use its toLight and
          // strength.
          Append(&c,
                 "  {\n    vec3 toward = u.lightPosition[%d].xyz - cam;\n    float dist = length(toward);\n"
                 "    toLight = dist > 0.0 ? toward / dist : vec3(0.0, 0.0, 1.0);\n"
                 "    vec3 f = u.lightFactors[%d].xyz;\n"
                 "    strength = dist > u.lightPosition[%d].w ? 0.0 : 1.0 / max(f.x + f.y * dist + f.z * dist * dist, 1e-20);\n",
                 i, i, i);
          // rho is the cosine of the angle off the axis, so larger means nearer to it. With inner
          // 0.9, outer 0.7, rho 0.8 and falloff 1 the factor is 0.5. The division is reached only
          // when outer < rho <= inner, so equal cones cannot divide by zero.
          if (d.lights[i] == 2)
            Append(&c,
                   "    float rho = dot(-toLight, u.lightDirection[%d].xyz);\n"
                   "    float inner = u.lightCone[%d].x, outer = u.lightCone[%d].y;\n"
                   "    strength *= rho > inner ? 1.0 : (rho <= outer ? 0.0 : "
                   "pow((rho - outer) / (inner - outer), u.lightDirection[%d].w));\n",
                   i, i, i, i);
          c += "  }\n";
        }
        // Ambient light counts even on surfaces turned away, while diffuse and specular need nl
        // above zero. The two braces opened here are closed after the optional specular part.
        Append(&c,
               "  ambientSum += strength * u.lightAmbient[%d].rgb;\n"
               "  {\n    float nl = dot(n, toLight);\n    if (nl > 0.0) {\n"
               "      diffuseSum += strength * nl * u.lightDiffuse[%d].rgb;\n",
               i, i);
        if (d.specularEnable)
          Append(&c,
                 "      float nh = max(dot(n, normalize(toEye + toLight)), 0.0);\n"
                 "      if (nh > 0.0 || u.materialPower.x == 0.0)\n"
                 "        specularSum += strength * pow(nh, u.materialPower.x) * u.lightSpecular[%d].rgb;\n",
                 i);
        c += "    }\n  }\n";
      }
      // Lights do not touch alpha: it comes straight from the diffuse and specular material
      // sources.
      c += "  v_diffuse = vec4(clamp(me.rgb + ma.rgb * ambientSum + md.rgb * diffuseSum, 0.0, 1.0), md.a);\n"
           "  v_specular = vec4(clamp(ms.rgb * specularSum, 0.0, 1.0), ms.a);\n";
    }
  }
  // Fog: the eye depth for the table kinds, the factor for the vertex kinds.
  if (d.fog == 1) {
    c += "  v_fog = gl_Position.w;\n";
  } else if (d.fog == 2) {
    if (d.fogMode == GFX_FOG_NONE) {
      // The program's own fog factor travels in the specular alpha, so v_specular must have been
      // set before this point. 1 leaves the pixel unfogged.
      c += "  v_fog = v_specular.a;\n";
    } else {
      // For a vertex at (3, 0, 4) in camera space, range fog uses the distance 5 and plain fog the
      // depth 4.
      Append(&c, "  float d = %s;\n  v_fog = clamp(%s, 0.0, 1.0);\n", d.rangeFog ? "length(cam)" : "abs(cam.z)",
             FogFactor(d.fogMode));
    }
  } else {
    c += "  v_fog = 1.0;\n";
  }
  // Point size: scaled by distance unless pre-transformed.
  if (d.points) {
    // With scaling, the size is a fraction of the viewport height. Height 600, size 0.1 and
    // factors (1, 0, 0) give 60 pixels. The clamp below applies to both cases.
    if (d.pointScale)
      c += "  float de = length(cam);\n"
           "  float size = u.viewport.w * u.alphaPoint.y * "
           "sqrt(1.0 / max(u.pointScale.x + u.pointScale.y * de + u.pointScale.z * de * de, 1e-20));\n";
    else
      c += "  float size = u.alphaPoint.y;\n";
    c += "  gl_PointSize = clamp(size, u.alphaPoint.z, u.alphaPoint.w);\n";
  }
  for (int s = 0; s < d.stageCount; ++s) {
    const FF_STAGE& stage = d.stages[s];
    if (stage.textureKind == FF_TEXTURE_NONE) continue;
    // The generated kinds use cam and n as they stand, so a normal that is not normalized shows up
    // in the coordinates.
    switch (stage.texGen) {
      case 1: Append(&c, "  vec4 t%d = vec4(n, 1.0);\n", s); break;
      case 2: Append(&c, "  vec4 t%d = vec4(cam, 1.0);\n", s); break;
      case 3: Append(&c, "  vec4 t%d = vec4(reflect(normalize(cam), n), 1.0);\n", s); break;
      case 4:
        // Sphere mapping: a reflection of (0, 0, 1) gives m = 4 and lands in the middle of the map
        // at (0.5, 0.5).
        Append(&c,
               "  vec3 r%d = reflect(normalize(cam), n);\n"
               "  float m%d = 2.0 * sqrt(r%d.x * r%d.x + r%d.y * r%d.y + (r%d.z + 1.0) * (r%d.z + 1.0));\n"
               "  vec4 t%d = vec4(r%d.x / m%d + 0.5, r%d.y / m%d + 0.5, 1.0, 1.0);\n",
               s, s, s, s, s, s, s, s, s, s, s, s, s);
        break;
      default: Append(&c, "  vec4 t%d = %s;\n", s, PaddedSet(d, stage.texCoordSet).c_str()); break;
    }
    const char* swizzle = kComponentSwizzles[CoordinateComponents(stage)];
    // The matrix works on all four padded components and the swizzle cuts afterwards, so a
    // translation held in a later row still takes effect on short coordinates.
    if (stage.count != 0)
      Append(&c, "  v_tex%d = (u.textureMatrix[%d] * t%d).%s;\n", s, s, s, swizzle);
    else
      Append(&c, "  v_tex%d = t%d.%s;\n", s, s, swizzle);
  }
  // The window origin at the top left (OpenGlGraphics.cpp).
  c += "  gl_Position.y = -gl_Position.y;\n}\n";
  return c;
}

namespace {

std::string Argument(uint8_t argument, int stage) {
  std::string value;
  switch (argument & GFX_TA_SELECTMASK) {
    case GFX_TA_DIFFUSE: value = "diffuse"; break;
    case GFX_TA_TEXTURE: value = "tex" + std::to_string(stage); break;
    case GFX_TA_TFACTOR: value = "u.textureFactor"; break;
    case GFX_TA_SPECULAR: value = "specular"; break;
    case GFX_TA_TEMP: value = "temp"; break;
    default: value = "current"; break;
  }
  // Replication comes before the complement, so both together on the texture of stage 1 give
  // "(vec4(1.0) - vec4(tex1.a))", one minus alpha in every component.
  if (argument & GFX_TA_ALPHAREPLICATE) value = "vec4(" + value + ".a)";
  if (argument & GFX_TA_COMPLEMENT) value = "(vec4(1.0) - " + value + ")";
  return value;
}

// The expression of an operation on arguments a1, a2, a0 (vec4).
std::string Operation(uint8_t operation, int stage) {
  std::string tex = "tex" + std::to_string(stage);
  switch (operation) {
    case GFX_TOP_SELECTARG1: return "a1";
    case GFX_TOP_SELECTARG2: return "a2";
    case GFX_TOP_MODULATE: return "a1 * a2";
    case GFX_TOP_MODULATE2X: return "2.0 * a1 * a2";
    case GFX_TOP_MODULATE4X: return "4.0 * a1 * a2";
    case GFX_TOP_ADD: return "a1 + a2";
    case GFX_TOP_ADDSIGNED: return "a1 + a2 - vec4(0.5)";
    case GFX_TOP_ADDSIGNED2X: return "2.0 * (a1 + a2 - vec4(0.5))";
    case GFX_TOP_SUBTRACT: return "a1 - a2";
    case GFX_TOP_ADDSMOOTH: return "a1 + a2 - a1 * a2";
    // mix(a2, a1, t) gives a1 at t = 1 and a2 at t = 0. The argument order is the same in all the
    // blend operations and in LERP.
    case GFX_TOP_BLENDDIFFUSEALPHA: return "mix(a2, a1, diffuse.a)";
    case GFX_TOP_BLENDTEXTUREALPHA: return "mix(a2, a1, " + tex + ".a)";
    case GFX_TOP_BLENDFACTORALPHA: return "mix(a2, a1, u.textureFactor.a)";
    case GFX_TOP_BLENDTEXTUREALPHAPM: return "a1 + a2 * (1.0 - " + tex + ".a)";
    case GFX_TOP_BLENDCURRENTALPHA: return "mix(a2, a1, current.a)";
    case GFX_TOP_MODULATEALPHA_ADDCOLOR: return "a1 + a1.a * a2";
    case GFX_TOP_MODULATECOLOR_ADDALPHA: return "a1 * a2 + vec4(a1.a)";
    case GFX_TOP_MODULATEINVALPHA_ADDCOLOR: return "(1.0 - a1.a) * a2 + a1";
    case GFX_TOP_MODULATEINVCOLOR_ADDALPHA: return "(vec4(1.0) - a1) * a2 + vec4(a1.a)";
    // Colours hold vectors packed into 0 to 1 and are expanded to -1 to 1 first: (0.5, 0.5, 1)
    // stands for (0, 0, 1).
    case GFX_TOP_DOTPRODUCT3: return "vec4(dot(a1.rgb * 2.0 - 1.0, a2.rgb * 2.0 - 1.0))";
    case GFX_TOP_MULTIPLYADD: return "a0 + a1 * a2";
    case GFX_TOP_LERP: return "mix(a2, a1, a0)";
    default: return "a1";  // PREMODULATE and the rest: the first argument
  }
}

// Gives the condition for keeping the pixel, which the caller negates to discard. a and r are
// whole numbers from 0 to 255 in the generated code, so the equality tests are exact.
const char* Comparison(uint8_t func) {
  switch (func) {
    case GFX_CMP_NEVER: return "false";
    case GFX_CMP_LESS: return "a < r";
    case GFX_CMP_EQUAL: return "a == r";
    case GFX_CMP_LESSEQUAL: return "a <= r";
    case GFX_CMP_GREATER: return "a > r";
    case GFX_CMP_NOTEQUAL: return "a != r";
    case GFX_CMP_GREATEREQUAL: return "a >= r";
    default: return "true";
  }
}

}  // namespace

// Builds the body first and the version line and uniform block last, because NamesValues has to
// search the finished body to decide whether the block is needed.
std::string MakeFixedFunctionFragmentShader(const FF_KEY& key) {
  FF_DESCRIPTION d = Describe(key);
  std::string c;
  // A stage's sampler is bound to the texture unit of the same number.
  for (int s = 0; s < d.stageCount; ++s) {
    if (d.stages[s].textureKind == FF_TEXTURE_2D)
      Append(&c, "layout(binding = %d) uniform sampler2D s_tex%d;\n", s, s);
    else if (d.stages[s].textureKind == FF_TEXTURE_CUBE)
      Append(&c, "layout(binding = %d) uniform samplerCube s_tex%d;\n", s, s);
  }
  const bool specularIn = FragmentReadsSpecular(d);
  c += "in vec4 v_diffuse;\n";
  if (specularIn) c += "in vec4 v_specular;\n";
  if (FragmentReadsFog(d)) c += "in float v_fog;\n";
  for (int s = 0; s < d.stageCount; ++s) {
    int components = CoordinateComponents(d.stages[s]);
    if (components != 0) Append(&c, "in vec%d v_tex%d;\n", components, s);
  }
  c += "out vec4 o_colour;\nvoid main() {\n"
       "  vec4 diffuse = v_diffuse;\n";
  if (specularIn) c += "  vec4 specular = v_specular;\n";
  // current starts as the diffuse colour, so stage 0 sees it there and a draw without stages
  // outputs it unchanged. bumpOffset lives outside the stages because one stage sets it and the
  // next one uses it.
  c += "  vec4 current = diffuse;\n  vec4 temp = vec4(0.0);\n  vec2 bumpOffset = vec2(0.0);\n"
       "  vec4 a0, a1, a2, result;\n";
  for (int s = 0; s < d.stageCount; ++s) {
    const FF_STAGE& stage = d.stages[s];
    if (stage.textureKind == FF_TEXTURE_NONE) {
      // A stage without a texture to sample reads opaque black, so that expressions naming its
      // texel still compile.
      Append(&c, "  vec4 tex%d = vec4(0.0, 0.0, 0.0, 1.0);\n", s);
    } else {
      // On point sprites every sampling stage takes the position within the point instead of the
      // interpolated coordinates.
      if (d.pointSprite)
        Append(&c, "  vec4 c%d = vec4(gl_PointCoord, 0.0, 1.0);\n", s);
      else if (CoordinateComponents(stage) == 2)
        Append(&c, "  vec4 c%d = vec4(v_tex%d, 0.0, 1.0);\n", s, s);
      else if (CoordinateComponents(stage) == 3)
        Append(&c, "  vec4 c%d = vec4(v_tex%d, 1.0);\n", s, s);
      else
        Append(&c, "  vec4 c%d = v_tex%d;\n", s, s);
      // The offset is added before a projected stage divides, so it is divided as well.
      if (stage.bumped) Append(&c, "  c%d.xy += bumpOffset;\n", s);
      bool cube = stage.textureKind == FF_TEXTURE_CUBE;
      int count = stage.count != 0 ? stage.count : (cube ? 3 : 2);
      const char* swizzle = cube ? "xyz" : "xy";
      // The divisor is the last component the transform produced: count 3 samples xy / z, count 4
      // divides by w. A 2D lookup with count 2 has just one coordinate left, x / y, and uses 0 for
      // the other. Count 1 has nothing to divide by and is sampled as it is.
      if (stage.projected && count >= 2) {
        const char* last = count == 2 ? "y" : (count == 3 ? "z" : "w");
        if (cube || count > 2)
          Append(&c, "  vec4 tex%d = texture(s_tex%d, c%d.%s / c%d.%s);\n", s, s, s, swizzle, s, last);
        else
          Append(&c, "  vec4 tex%d = texture(s_tex%d, vec2(c%d.x / c%d.y, 0.0));\n", s, s, s, s);
      } else {
        Append(&c, "  vec4 tex%d = texture(s_tex%d, c%d.%s);\n", s, s, s, swizzle);
      }
    }
    const char* target = stage.resultTemp ? "temp" : "current";
    if (stage.colorOp == GFX_TOP_BUMPENVMAP || stage.colorOp == GFX_TOP_BUMPENVMAPLUMINANCE) {
      // The texel (du, dv) moves the next stage's coordinates through the
      // stage's bump matrix; the colour passes on.
      Append(&c,
             "  bumpOffset = vec2(u.bump[%d].x * tex%d.r + u.bump[%d].z * tex%d.g, "
             "u.bump[%d].y * tex%d.r + u.bump[%d].w * tex%d.g);\n  result.rgb = current.rgb;\n",
             s, s, s, s, s, s, s, s);
    } else {
      Append(&c, "  a0 = %s;\n  a1 = %s;\n  a2 = %s;\n", Argument(stage.colorArg0, s).c_str(),
             Argument(stage.colorArg1, s).c_str(), Argument(stage.colorArg2, s).c_str());
      // The brackets matter: without them .rgb would apply to the last operand only and mix vec3
      // with vec4.
      Append(&c, "  result.rgb = (%s).rgb;\n", Operation(stage.colorOp, s).c_str());
    }
    // The dot product fills alpha too, and the stage's alpha operation is ignored.
    if (stage.colorOp == GFX_TOP_DOTPRODUCT3) {
      c += "  result.a = result.r;\n";
    } else if (stage.alphaOp == GFX_TOP_DISABLE || stage.alphaOp == 0) {
      c += "  result.a = current.a;\n";
    } else {
      // a0 to a2 can be reused because the colour is already in result. current is written only
      // after both halves, so the alpha arguments still see the previous stage.
      Append(&c, "  a0 = %s;\n  a1 = %s;\n  a2 = %s;\n", Argument(stage.alphaArg0, s).c_str(),
             Argument(stage.alphaArg1, s).c_str(), Argument(stage.alphaArg2, s).c_str());
      Append(&c, "  result.a = (%s).a;\n", Operation(stage.alphaOp, s).c_str());
    }
    // Every stage's result saturates. The last one's, when it goes
    // straight out to a target that clamps what it is given, is left to the
    // target: the same bytes, one step less for every pixel.
    if (s + 1 == d.stageCount && !stage.resultTemp && TargetClampsTheResult(d))
      c += "  current = result;\n";
    else
      Append(&c, "  %s = clamp(result, 0.0, 1.0);\n", target);
  }
  // Only current reaches the pixel. What a stage leaves in temp counts only if a later stage reads
  // it.
  c += "  vec4 colour = current;\n";
  if (d.specularEnable) c += "  colour.rgb = clamp(colour.rgb + specular.rgb, 0.0, 1.0);\n";
  if (d.fog == 1) {
    // A factor of 0.75 keeps three quarters of the colour and adds a quarter of the fog colour.
    // Alpha is not fogged.
    Append(&c, "  float d = v_fog;\n  float f = clamp(%s, 0.0, 1.0);\n", FogFactor(d.fogMode));
    c += "  colour.rgb = mix(u.fogColour.rgb, colour.rgb, f);\n";
  } else if (d.fog == 2) {
    c += "  colour.rgb = mix(u.fogColour.rgb, colour.rgb, clamp(v_fog, 0.0, 1.0));\n";
  }
  // Alpha is rounded to the 0 to 255 scale of the reference value: 0.5 becomes floor(127.5 + 0.5)
  // = 128. The names a and r are the ones Comparison writes.
  if (d.alphaFunc != 0)
    Append(&c, "  float a = floor(colour.a * 255.0 + 0.5);\n  float r = u.alphaPoint.x;\n  if (!(%s)) discard;\n",
           Comparison(d.alphaFunc));
  c += "  o_colour = colour;\n}\n";
  return std::string("#version 450 core\n") + (NamesValues(c) ? kValuesBlock : "") + c;
}

// ---------------------------------------------------------------- values

namespace {

void Multiply(const GFX_MATRIX& a, const GFX_MATRIX& b, GFX_MATRIX* out) {
  // The product is built in a local, so out may be one of the factors. For row vectors the result
  // applies a first and then b.
  GFX_MATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  *out = r;
}

// The inverse transpose of the upper 3 x 3 (zero for a singular matrix),
// as a 4 x 4.
void NormalMatrix(const GFX_MATRIX& a, float* out) {
  // Normals need the inverse transpose to stay perpendicular under uneven scaling. For a scale of
  // 2 along x, c00 is 1 and the determinant 2, so the normal's x is multiplied by 0.5 and y and z
  // by 1.
  const float(*m)[4] = a.m;
  float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  float c10 = m[0][2] * m[2][1] - m[0][1] * m[2][2];
  float c11 = m[0][0] * m[2][2] - m[0][2] * m[2][0];
  float c12 = m[0][1] * m[2][0] - m[0][0] * m[2][1];
  float c20 = m[0][1] * m[1][2] - m[0][2] * m[1][1];
  float c21 = m[0][2] * m[1][0] - m[0][0] * m[1][2];
  float c22 = m[0][0] * m[1][1] - m[0][1] * m[1][0];
  float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  float inv = det != 0.0f ? 1.0f / det : 0.0f;
  // The cofactor matrix over the determinant is the inverse transpose.
  const float r[3][3] = {{c00, c01, c02}, {c10, c11, c12}, {c20, c21, c22}};
  memset(out, 0, 16 * sizeof(float));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i * 4 + j] = r[i][j] * inv;
  out[15] = 1.0f;
}

// The word is packed as alpha, red, green, blue from the top byte down. 0xFF804020 gives about
// (0.502, 0.251, 0.125, 1).
void Colour(uint32_t packed, float* out) {
  out[0] = static_cast<float>((packed >> 16) & 0xFF) / 255.0f;
  out[1] = static_cast<float>((packed >> 8) & 0xFF) / 255.0f;
  out[2] = static_cast<float>(packed & 0xFF) / 255.0f;
  out[3] = static_cast<float>(packed >> 24) / 255.0f;
}

}  // namespace

// Fills every member whatever the key says, so the same values suit any program made from this
// state. Positions and directions are in camera space, like cam and n in the vertex code.
void FillFixedFunctionValues(const FF_STATE& state, const GFX_VIEWPORT& viewport, FF_VALUES* v) {
  for (int i = 0; i < 4; ++i) {
    GFX_MATRIX worldView;
    // All four world matrices are combined with the view, as vertex blending may use each of them.
    Multiply(state.world[i], state.view, &worldView);
    memcpy(v->worldView[i], worldView.m, sizeof(v->worldView[i]));
    NormalMatrix(worldView, v->normal[i]);
  }
  memcpy(v->projection, state.projection.m, sizeof(v->projection));
  for (int s = 0; s < 8; ++s) memcpy(v->texture[s], state.texture[s].m, sizeof(v->texture[s]));
  memcpy(v->materialDiffuse, state.material.diffuse, sizeof(v->materialDiffuse));
  memcpy(v->materialAmbient, state.material.ambient, sizeof(v->materialAmbient));
  memcpy(v->materialSpecular, state.material.specular, sizeof(v->materialSpecular));
  memcpy(v->materialEmissive, state.material.emissive, sizeof(v->materialEmissive));
  v->materialPower[0] = state.material.power;
  v->materialPower[1] = v->materialPower[2] = v->materialPower[3] = 0.0f;
  const uint32_t* rs = state.renderStates;
  Colour(rs[GFX_RS_AMBIENT], v->ambient);
  const GFX_MATRIX& view = state.view;
  for (int i = 0; i < 8; ++i) {
    const GFX_LIGHT& l = state.lights[i];
    memcpy(v->lightDiffuse[i], l.diffuse, sizeof(v->lightDiffuse[i]));
    memcpy(v->lightSpecular[i], l.specular, sizeof(v->lightSpecular[i]));
    memcpy(v->lightAmbient[i], l.ambient, sizeof(v->lightAmbient[i]));
    for (int j = 0; j < 3; ++j) {
      // The position takes the view's translation, the direction below does not, being a vector
      // rather than a point.
      v->lightPosition[i][j] = l.position[0] * view.m[0][j] + l.position[1] * view.m[1][j] +
                               l.position[2] * view.m[2][j] + view.m[3][j];
      v->lightDirection[i][j] =
          l.direction[0] * view.m[0][j] + l.direction[1] * view.m[1][j] + l.direction[2] * view.m[2][j];
    }
    v->lightPosition[i][3] = l.range;
    float length = std::sqrt(v->lightDirection[i][0] * v->lightDirection[i][0] +
                             v->lightDirection[i][1] * v->lightDirection[i][1] +
                             v->lightDirection[i][2] * v->lightDirection[i][2]);
    // The view may scale, and the spot test needs a unit vector to compare cosines. A zero
    // direction is left at zero rather than divided by its length.
    for (int j = 0; j < 3 && length > 0.0f; ++j) v->lightDirection[i][j] /= length;
    v->lightDirection[i][3] = l.falloff;
    v->lightFactors[i][0] = l.attenuation0;
    v->lightFactors[i][1] = l.attenuation1;
    v->lightFactors[i][2] = l.attenuation2;
    v->lightFactors[i][3] = 0.0f;
    // theta and phi are full cone angles and the shader compares the angle from the axis, hence
    // the halves. A phi of 90 degrees gives cos(45 degrees), about 0.707.
    v->lightCone[i][0] = std::cos(l.theta * 0.5f);
    v->lightCone[i][1] = std::cos(l.phi * 0.5f);
    v->lightCone[i][2] = v->lightCone[i][3] = 0.0f;
  }
  Colour(rs[GFX_RS_FOGCOLOR], v->fogColour);
  v->fogParameters[0] = FloatOf(rs[GFX_RS_FOGSTART]);
  v->fogParameters[1] = FloatOf(rs[GFX_RS_FOGEND]);
  v->fogParameters[2] = FloatOf(rs[GFX_RS_FOGDENSITY]);
  v->fogParameters[3] = 0.0f;
  Colour(rs[GFX_RS_TEXTUREFACTOR], v->textureFactor);
  for (int s = 0; s < 8; ++s) {
    // Stored as 00, 01, 10, 11 in x, y, z, w. The fragment code takes x and z for the first offset
    // and y and w for the second.
    v->bump[s][0] = FloatOf(state.stageStates[s][GFX_TSS_BUMPENVMAT00]);
    v->bump[s][1] = FloatOf(state.stageStates[s][GFX_TSS_BUMPENVMAT01]);
    v->bump[s][2] = FloatOf(state.stageStates[s][GFX_TSS_BUMPENVMAT10]);
    v->bump[s][3] = FloatOf(state.stageStates[s][GFX_TSS_BUMPENVMAT11]);
  }
  v->viewport[0] = static_cast<float>(viewport.x);
  v->viewport[1] = static_cast<float>(viewport.y);
  // At least 1, because the shader divides by the width and height.
  v->viewport[2] = static_cast<float>(viewport.width > 0 ? viewport.width : 1);
  v->viewport[3] = static_cast<float>(viewport.height > 0 ? viewport.height : 1);
  // Kept on the 0 to 255 scale, since the shader brings the pixel's alpha to that scale before
  // comparing.
  v->alphaPoint[0] = static_cast<float>(rs[GFX_RS_ALPHAREF] & 0xFF);
  v->alphaPoint[1] = FloatOf(rs[GFX_RS_POINTSIZE]);
  v->alphaPoint[2] = FloatOf(rs[GFX_RS_POINTSIZE_MIN]);
  v->alphaPoint[3] = FloatOf(rs[GFX_RS_POINTSIZE_MAX]);
  v->pointScale[0] = FloatOf(rs[GFX_RS_POINTSCALE_A]);
  v->pointScale[1] = FloatOf(rs[GFX_RS_POINTSCALE_B]);
  v->pointScale[2] = FloatOf(rs[GFX_RS_POINTSCALE_C]);
  v->pointScale[3] = 0.0f;
}

// ---------------------------------------------------------------- programs

namespace {

// Returns 0 on failure, with the log and the whole source in *error so that the log's messages can
// be matched to the generated text. On success the caller owns the shader and *error is left
// alone.
GLuint CompileStage(GLenum kind, const std::string& source, std::string* error) {
  GLuint shader = glCreateShader(kind);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok) return shader;
  char log[2048] = {};
  glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
  *error = std::string(log) + "\n" + source;
  glDeleteShader(shader);
  return 0;
}

}  // namespace

// Needs a current OpenGL context. Answers 0 when a stage does not compile or the program does not
// link, with the reason in m_error. The program stays owned by this object, so the caller must not
// delete it.
uint32_t FF_PROGRAMS::Get(const FF_KEY& key) {
  auto found = m_programs.find(key);
  if (found != m_programs.end()) return found->second;
  GLuint vs = CompileStage(GL_VERTEX_SHADER, MakeFixedFunctionVertexShader(key), &m_error);
  // Skipped after a vertex failure, so that m_error keeps the first error.
  GLuint fs = vs != 0 ? CompileStage(GL_FRAGMENT_SHADER, MakeFixedFunctionFragmentShader(key), &m_error) : 0;
  GLuint program = 0;
  if (vs != 0 && fs != 0) {
    program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
      char log[2048] = {};
      glGetProgramInfoLog(program, sizeof(log), nullptr, log);
      m_error = log;
      glDeleteProgram(program);
      program = 0;
    }
  }
  // A linked program no longer needs its shader objects. Those still attached are only marked
  // here, and OpenGL frees them together with the program.
  if (vs != 0) glDeleteShader(vs);
  if (fs != 0) glDeleteShader(fs);
  // Failures are not remembered, so asking again for such a key generates and compiles it anew.
  if (program != 0) m_programs.emplace(key, program);
  return program;
}

// Needs the context the programs were made in. Program numbers handed out earlier are invalid
// afterwards, and with the map emptied a later Get builds them again.
void FF_PROGRAMS::Release() {
  for (auto& entry : m_programs) glDeleteProgram(entry.second);
  m_programs.clear();
}

}  // namespace VYN::PLATFORM
