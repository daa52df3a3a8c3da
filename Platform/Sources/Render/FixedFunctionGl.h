#pragma once
// The OpenGL device's fixed-function pipeline: the classic device's lighting,
// vertex blending, texture coordinate generation and transforms, the stage
// combiner, fog and alpha test, written as GLSL programs generated from a
// state key. A key holds only what changes the program's code (which lights
// exist and of which type, the stage operations and arguments, the vertex
// layout, the fog and alpha-test kinds...); values (matrices, colours, light
// and fog parameters, factors) live in one uniform block that every program
// shares (a fragment program that reads none leaves it out), so a changed
// value never makes a new program. Programs are cached
// by key for the device's life.
//
// Only the OpenGL device includes this; it keeps the state the device's
// setters receive (FF_STATE), builds the key before each draw and binds the
// cached program. Main thread, on the device's GL context.

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

#include "Platform/Sources/Render/GraphicsDevice.h"
#include "Platform/Sources/Render/GraphicsStates.h"

namespace VYN::PLATFORM {

// What a vertex declaration gives the fixed-function programs.
struct FF_VERTEX_LAYOUT {
  bool pretransformed = false;
  bool normal = false;
  bool diffuse = false;
  bool specular = false;
  uint8_t texSizes[4] = {};  // components of each texture coordinate set (0: absent)
};

// Texture kinds a stage can hold.
constexpr uint32_t FF_TEXTURE_NONE = 0, FF_TEXTURE_2D = 1, FF_TEXTURE_CUBE = 2;

// Every state the device's setters keep, in the classic numbering.
struct FF_STATE {
  uint32_t renderStates[GFX_RS_COUNT];
  uint32_t stageStates[8][GFX_TSS_COUNT];
  uint32_t samplerStates[8][GFX_SAMP_COUNT];
  GFX_MATRIX world[4];
  GFX_MATRIX view;
  GFX_MATRIX projection;
  GFX_MATRIX texture[8];
  GFX_LIGHT lights[8];
  bool lightEnabled[8];
  GFX_MATERIAL material;
  uint32_t textureKinds[8];
  // The bound colour target stores unsigned normalised values (every
  // format but V8U8): the driver clamps what a program writes to it to
  // 0 to 1, so the program need not clamp its last stage's result itself.
  bool unsignedTarget;

  // The classic device's defaults.
  void SetDefaults();
};

// Red, green and blue all zero. A black specular colour (the material's
// or the lights') changes the program key: the sum it would add is left out.
inline bool IsBlackColour(const float* colour) {
  return colour[0] == 0.0f && colour[1] == 0.0f && colour[2] == 0.0f;
}

// The program key: what the generated code depends on.
struct FF_KEY {
  static constexpr int WORDS = 48;
  uint32_t words[WORDS];
  bool operator==(const FF_KEY& other) const { return memcmp(words, other.words, sizeof(words)) == 0; }
};
struct FF_KEY_HASH {
  size_t operator()(const FF_KEY& key) const {
    uint64_t hash = 1469598103934665603ull;
    for (uint32_t word : key.words) hash = (hash ^ word) * 1099511628211ull;
    return static_cast<size_t>(hash);
  }
};

// Points: the draw is a point list (the programs of other draws write no
// point size).
FF_KEY MakeFixedFunctionKey(const FF_STATE& state, const FF_VERTEX_LAYOUT& layout, bool points);
std::string MakeFixedFunctionVertexShader(const FF_KEY& key);
std::string MakeFixedFunctionFragmentShader(const FF_KEY& key);

// The uniform block (std140: only vec4 and mat4 members). Matrices are kept
// as the device's rows, which GLSL reads as columns, so M * v in the
// programs is the device's row vector times the matrix.
struct FF_VALUES {
  float worldView[4][16];  // world (and blend worlds) x view
  float normal[4][16];     // inverse transposes of worldView's 3 x 3
  float projection[16];
  float texture[8][16];
  float materialDiffuse[4], materialAmbient[4], materialSpecular[4], materialEmissive[4];
  float materialPower[4];  // x
  float ambient[4];
  float lightDiffuse[8][4], lightSpecular[8][4], lightAmbient[8][4];
  float lightPosition[8][4];   // camera space, w = range
  float lightDirection[8][4];  // camera space, normalised, w = falloff
  float lightFactors[8][4];    // attenuation 0, 1, 2; unused
  float lightCone[8][4];       // cos(theta / 2), cos(phi / 2)
  float fogColour[4];
  float fogParameters[4];  // start, end, density
  float textureFactor[4];
  float bump[8][4];      // 00, 01, 10, 11
  float viewport[4];     // x, y, width, height
  float alphaPoint[4];   // alpha reference / 255, point size, minimum, maximum
  float pointScale[4];   // A, B, C
};
static_assert(sizeof(FF_VALUES) % 16 == 0);

// The values of a state and viewport.
void FillFixedFunctionValues(const FF_STATE& state, const GFX_VIEWPORT& viewport, FF_VALUES* values);

// Programs by key, compiled on first use. Get answers 0 (and keeps the log
// in GetLastError) when the generated code does not build.
class FF_PROGRAMS {
 public:
  uint32_t Get(const FF_KEY& key);
  uint32_t GetCount() const { return static_cast<uint32_t>(m_programs.size()); }
  const std::string& GetLastError() const { return m_error; }
  // Deletes every program (on the device's context).
  void Release();

 private:
  std::unordered_map<FF_KEY, uint32_t, FF_KEY_HASH> m_programs;
  std::string m_error;
};

}  // namespace VYN::PLATFORM
