// The shader-kind renderers on the recording device: for each mode, the
// stage operations and arguments, blend factors and operation, bound
// textures, coordinate sources, texture transforms and factors in force at
// each draw, and what the renderer leaves behind. The state at a draw is
// the device log replayed up to that draw; the bound textures are taken by
// a geometry the draw asks for its buffer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "KernelCore/Sources/Display/DrawRecord.h"
#include "KernelCore/Sources/Display/GeometryAbc.h"
#include "KernelCore/Sources/Display/LightSource.h"
#include "KernelCore/Sources/Display/OldShader.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/ShaderKinds.h"
#include "KernelCore/Sources/Display/ShaderRenderers.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Display/VertexBuffer.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::KCORE {
namespace {

using TEST::RENDER_TEST_CONTEXT;
using TOKENS = std::vector<std::string>;

// Hands out its buffer and notes, at each call, the log length and the
// bound textures.
class SPY_GEOMETRY : public GEOMETRY_ABC {
 public:
  // One request for the buffer. logLength is the number of log lines at that moment, which is also
  // the index of the next line to be written, so Draw can look at log[logLength] to see whether a
  // draw call followed.
  struct SNAPSHOT {
    size_t logLength;
    TEXTURE_DX* textures[4];
  };
  // Called from inside the draw, because Draw puts this object in the record as its index
  // geometry. The bindings have to be read here: afterwards the renderer may have unbound its
  // textures, as the pre-lit textured case expects with T0=none.
  VERTEX_BUFFER* GetVertexBuffer() override {
    SNAPSHOT s{log->size(), {}};
    for (int i = 0; i < 4; ++i) s.textures[i] = context->GetBoundTexture(i);
    snapshots.push_back(s);
    return buffer;
  }
  // The three pointers are borrowed and set by Open. They have to be set before the first draw,
  // since GetVertexBuffer follows log and context without a test, and set again whenever Open
  // replaces the context they belong to.
  VERTEX_BUFFER* buffer = nullptr;
  RENDER_CONTEXT* context = nullptr;
  std::vector<std::string>* log = nullptr;
  // Grows by one entry per request. Draw empties it first, so that the entries of an earlier draw
  // are not counted again.
  std::vector<SNAPSHOT> snapshots;
};

// Gives its buffer without taking notes. It serves as the main geometry of the records, so that
// one draw is not noted twice, and as the sole geometry of the pixel test.
class BUFFER_GEOMETRY : public GEOMETRY_ABC {
 public:
  VERTEX_BUFFER* GetVertexBuffer() override { return buffer; }
  VERTEX_BUFFER* buffer = nullptr;
};

// A value missing from the table comes back as its decimal number instead of failing, so an
// unexpected state is still readable in the failure text: operation 3 gives "3", which matches no
// expected name.
std::string Name(const std::map<uint32_t, const char*>& names, uint32_t value) {
  auto it = names.find(value);
  if (it != names.end()) return it->second;
  return std::to_string(value);
}

// The low four bits choose the source and 0x20 asks for its alpha: 0x22 gives 2, TEXTURE, and then
// TEXTURE_ALPHA. Other bits are dropped, so 0x12 also reads TEXTURE.
std::string ArgumentName(uint32_t argument) {
  static const std::map<uint32_t, const char*> kSources = {
      {0, "DIFFUSE"}, {1, "CURRENT"}, {2, "TEXTURE"}, {3, "TFACTOR"}, {4, "SPECULAR"}};
  std::string name = Name(kSources, argument & 0xF);
  if ((argument & 0x20) != 0) name += "_ALPHA";
  return name;
}

// Eight digits with leading zeros, so that tokens can be compared as text: 0x10000 becomes
// 0x00010000. The ten characters and the final zero fit the 16 bytes.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// The device state after the first n log lines, as tokens.
TOKENS Describe(const std::vector<std::string>& log, size_t n, const SPY_GEOMETRY::SNAPSHOT* snapshot,
                const std::map<const TEXTURE_DX*, std::string>& textureNames) {
  // The maps are read with operator[], so a state the log does not mention reads as 0. An expected
  // token such as TT0=0 therefore holds both when 0 was sent and when nothing was sent.
  std::map<uint32_t, uint32_t> rs;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> tss;
  std::map<uint32_t, std::string> transforms;
  // Replays from the start of the log, a later line overwriting an earlier one. States sent by
  // earlier draws still count, so a draw need not send a state again for it to appear here.
  for (size_t i = 0; i < n && i < log.size(); ++i) {
    const std::string& line = log[i];
    unsigned a = 0, b = 0, c = 0;
    // The forms are told apart by how many numbers sscanf reads: a line with another name stops at
    // the first differing letter and gives 0, so the next form is tried.
    if (std::sscanf(line.c_str(), "SetRenderState %u %u", &a, &b) == 2) {
      rs[a] = b;
    } else if (std::sscanf(line.c_str(), "SetTextureStageState %u %u %u", &a, &b, &c) == 3) {
      tss[{a, b}] = c;
    } else if (std::sscanf(line.c_str(), "SetTransform %u", &a) == 1 && line.rfind("SetTransform", 0) == 0) {
      // "SetTransform " is 13 characters long, so the search for a space starts at the first digit
      // of the transform's number and finds the space behind it. For "SetTransform 16 1,0,..."
      // that is position 15, and the matrix text from 16 on is kept.
      transforms[a] = line.substr(line.find(' ', 13) + 1);
    }
  }
  // The numbers are Direct3D 9's texture operations, with the disabling one written OFF. An
  // operation outside this table shows up as a number.
  static const std::map<uint32_t, const char*> kOps = {
      {1, "OFF"},         {2, "SELECTARG1"},  {4, "MODULATE"},   {5, "MODULATE2X"},
      {7, "ADD"},         {8, "ADDSIGNED"},   {10, "SUBTRACT"},  {18, "MODULATEALPHA_ADDCOLOR"},
      {22, "BUMPENVMAP"}, {24, "DOTPRODUCT3"}};
  static const std::map<uint32_t, const char*> kFactors = {
      {1, "ZERO"}, {2, "ONE"}, {5, "SRCALPHA"}, {6, "INVSRCALPHA"}, {7, "DESTALPHA"}};
  static const std::map<uint32_t, const char*> kBlendOps = {{1, "ADD"}, {2, "SUBTRACT"}, {3, "REVSUBTRACT"}};
  TOKENS tokens;
  // Builds one token from an operation and the arguments it uses: none for OFF, the first for
  // SELECTARG1, both for the rest. Operation 4 with arguments 2 and 0 at colour stage 0 gives
  // C0=MODULATE(TEXTURE,DIFFUSE). Leaving out unused arguments keeps stale values there from
  // failing a case.
  auto op = [&](const char* kind, uint32_t stage, uint32_t opState, uint32_t arg1State, uint32_t arg2State) {
    const uint32_t value = tss[{stage, opState}];
    std::string text = std::string(kind) + std::to_string(stage) + "=" + Name(kOps, value);
    if (value == 2)
      text += "(" + ArgumentName(tss[{stage, arg1State}]) + ")";
    else if (value != 1)
      text += "(" + ArgumentName(tss[{stage, arg1State}]) + "," + ArgumentName(tss[{stage, arg2State}]) + ")";
    tokens.push_back(text);
    return value;
  };
  // The recording device has 4 stages: the caches send nothing beyond.
  for (uint32_t stage = 0; stage < 4; ++stage) {
    // States 1, 2 and 3 hold the colour operation with its arguments, and 4, 5 and 6 the alpha
    // one. The colour value is kept because it decides whether the loop goes on.
    const uint32_t colour = op("C", stage, 1, 2, 3);
    op("A", stage, 4, 5, 6);
    tokens.push_back("TCI" + std::to_string(stage) + "=" + Hex(tss[{stage, 11}]));
    tokens.push_back("TT" + std::to_string(stage) + "=" + std::to_string(tss[{stage, 24}]));
    // A stage with its colour operation off ends the chain, but its own tokens are already in the
    // list. So C1=OFF and A1=OFF can be expected together, while an expected C2, A2 or TT2 token
    // would then be reported as missing.
    if (colour == 1) break;
  }
  tokens.push_back("SRC=" + Name(kFactors, rs[19]));
  tokens.push_back("DST=" + Name(kFactors, rs[20]));
  tokens.push_back("BLENDOP=" + Name(kBlendOps, rs[171]));
  tokens.push_back("ALPHATEST=" + std::to_string(rs[15]));
  tokens.push_back("FOG=" + std::to_string(rs[28]));
  tokens.push_back("FOGCOLOR=" + Hex(rs[34]));
  tokens.push_back("TF=" + Hex(rs[60]));
  tokens.push_back("LIGHTING=" + std::to_string(rs[137]));
  tokens.push_back("COLORVERTEX=" + std::to_string(rs[141]));
  tokens.push_back("SPECULAR=" + std::to_string(rs[29]));
  tokens.push_back("AMBIENT=" + Hex(rs[139]));
  tokens.push_back("AMBIENTSOURCE=" + std::to_string(rs[147]));
  tokens.push_back("CULL=" + std::to_string(rs[22]));
  tokens.push_back("WRITE=" + std::to_string(rs[168]));
  // Matrices are compared as the text the log prints. With row vectors this one maps x to 0.5x +
  // 0.5 and y to 0.5 - 0.5y, which brings a normal's range of -1 to 1 into the texture's 0 to 1: x
  // = -0.6 gives 0.2.
  const std::string environment = "0.5,0,0,0,0,-0.5,0,0,0,0,1,0,0.5,0.5,0,1";
  const std::string identity = "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1";
  for (uint32_t stage = 0; stage < 3; ++stage) {
    // Texture transforms are numbered from 16. A transform that was not logged is named UNSET,
    // apart from IDENTITY, so a test can demand that the renderer really put the identity back.
    const std::string& m = transforms[16 + stage];
    tokens.push_back("TM" + std::to_string(stage) + "=" +
                     (m == environment ? "ENV" : (m == identity ? "IDENTITY" : (m.empty() ? "UNSET" : m))));
  }
  if (snapshot != nullptr) {
    for (int stage = 0; stage < 4; ++stage) {
      // A bound texture that has no name in the map reads "other", which keeps it apart from an
      // empty stage, "none".
      const TEXTURE_DX* t = snapshot->textures[stage];
      auto it = textureNames.find(t);
      tokens.push_back("T" + std::to_string(stage) + "=" +
                       (t == nullptr ? "none" : (it != textureNames.end() ? it->second : "other")));
    }
  }
  return tokens;
}

// The expected tokens missing from the state.
std::string Missing(const TOKENS& state, const TOKENS& expected) {
  // The expected tokens are looked up whole and in no order, and extra tokens in the state are
  // ignored, so a case lists just what matters to it. The result is empty on success; otherwise it
  // also carries the full state for the failure text.
  std::string missing;
  for (const std::string& token : expected)
    if (std::find(state.begin(), state.end(), token) == state.end()) missing += " " + token;
  if (missing.empty()) return "";
  std::string all;
  for (const std::string& token : state) all += " " + token;
  return "missing:" + missing + "\n  state:" + all;
}

// Owns the recording context, the named textures and the geometries. SetUp opens a context with
// default options, Draw gives the states at the draws, and Now gives what is left behind. The log
// keeps growing over the draws of a test, so states carry from one case to the next as they do on
// the device.
class ShaderRenderers : public ::testing::Test {
 protected:
  // A context on the recording device with the geometry of the draws.
  void Open(const RENDER_TEST_CONTEXT::OPTIONS& options) {
    // The old context lets go of its shader while it still exists. m_context is cleared next, so
    // that it does not point into a closed context if opening the new one fails.
    if (m_context != nullptr) m_context->SetShader(nullptr);
    m_context = nullptr;
    // Closed explicitly before the new one is built: the assignment alone would construct the new
    // context first and destroy the old one afterwards, leaving two open for a moment.
    m_test.reset();
    m_test = std::make_unique<RENDER_TEST_CONTEXT>(options);
    ASSERT_TRUE(m_test->IsOpen());
    m_context = m_test->Context();
    m_geometry.buffer = m_context->CreateVertexBuffer(1, 30, 0, 0);
    ASSERT_NE(m_geometry.buffer, nullptr);
    // The spy hands out the same buffer as the plain geometry, so both geometries of a record
    // agree.
    m_spy.buffer = m_geometry.buffer;
    m_spy.context = m_context;
    // This points into the object owned by m_test and is stale once that is replaced, which is why
    // it is set here and not once in SetUp.
    m_spy.log = &m_test->DeviceLog();
  }
  void SetUp() override {
    Open(RENDER_TEST_CONTEXT::OPTIONS{});
    for (const char* name : {"primary", "second", "environment", "bump", "font"}) {
      auto texture = std::make_unique<TEXTURE_DX>();
      // The 1,024 bytes are zeros. The recording tests tell textures apart by address, not by
      // their pixels.
      auto* pixels = new uint8_t[16 * 16 * 4]();
      texture->SetPixels(pixels, 16 * 16 * 4, 16, 16, 3, 32);
      ASSERT_TRUE(texture->Upload2D(1));
      // The address is noted before the move in the next statement, after which texture.get()
      // would be null.
      m_names[texture.get()] = name;
      m_textures[name] = std::move(texture);
    }
    // The bump animation's state is static and outlives a context. Without the reset, the values a
    // bump test reads would depend on the tests that ran before it.
    PRELIT_SHADER_RENDERER::ResetBumpAnimation();
  }
  void TearDown() override {
    // Null when Open failed before it had a context; there is nothing to unbind then.
    if (m_context != nullptr) {
      m_context->SetShader(nullptr);
      m_context->DisableAllLights();
      m_context->EndScene();
      for (int stage = 0; stage < 4; ++stage) m_context->SetTexture(stage, nullptr);
    }
    // The shared environment texture is global, so it is cleared before the texture it may point
    // to is destroyed. The deferred releases are flushed last, while m_test still holds the
    // context.
    SetSharedEnvironmentTexture(nullptr);
    m_textures.clear();
    TEXTURE_DX::FlushAllDeferredReleases();
  }
  // Expects one of the names made in SetUp. Another name would insert an empty entry and give
  // null, and the case would silently draw without its texture.
  TEXTURE_DX* Texture(const char* name) { return m_textures[name].get(); }

  // Draws one record with the shader current; the states of each draw.
  std::vector<TOKENS> Draw(SHADER_ABC* shader, int32_t flag = 0) {
    m_context->SetShader(shader);
    m_spy.snapshots.clear();
    DRAW_RECORD record;
    record.geometry = &m_geometry;
    record.indexGeometry = &m_spy;
    record.primitiveCode = DRAW_TRIANGLE_LIST;
    record.count = 6;
    m_context->DrawWithCurrentShader(&record, flag);
    std::vector<TOKENS> draws;
    const std::vector<std::string>& log = m_test->DeviceLog();
    // A request for the buffer counts as a draw if the very next log line is a draw call. A
    // request followed by something else, or by nothing, is skipped.
    for (const SPY_GEOMETRY::SNAPSHOT& s : m_spy.snapshots)
      if (s.logLength < log.size() && log[s.logLength].rfind("DrawPrimitive", 0) == 0)
        draws.push_back(Describe(log, s.logLength, &s, m_names));
    return draws;
  }
  // Replays the whole log and reads the bindings directly, so the state after a draw comes out in
  // the same tokens as the state during it.
  TOKENS Now() {
    SPY_GEOMETRY::SNAPSHOT now{m_test->DeviceLog().size(), {}};
    for (int i = 0; i < 4; ++i) now.textures[i] = m_context->GetBoundTexture(i);
    return Describe(m_test->DeviceLog(), now.logLength, &now, m_names);
  }
  void EnableLights(int count) {
    // Starts from none, so that the count asked for does not add to the lights of the case before.
    m_context->DisableAllLights();
    for (int i = 0; i < count; ++i) m_context->EnableLight(&m_light);
  }

  // Declared first and so destroyed last: the textures and geometries below it go while the
  // context still exists.
  std::unique_ptr<RENDER_TEST_CONTEXT> m_test;
  // Borrowed from m_test and valid until the next Open.
  RENDER_CONTEXT_DX9_PC* m_context = nullptr;
  BUFFER_GEOMETRY m_geometry;
  SPY_GEOMETRY m_spy;
  LIGHT_SOURCE m_light;
  std::map<std::string, std::unique_ptr<TEXTURE_DX>> m_textures;
  // Keyed by the addresses of the objects in m_textures, which Describe uses to name the bound
  // textures.
  std::map<const TEXTURE_DX*, std::string> m_names;
};

// The length of draws is the exact number of draws expected, while the tokens inside are a
// selection. An empty draws list demands that nothing is drawn; an empty after list checks
// nothing.
struct RENDER_CASE {
  const char* name;
  std::vector<TOKENS> draws;  // expected tokens per draw
  TOKENS after;               // expected once the renderer returns
};

// The label is pasted behind <<, so it may itself be a chain such as c.name << " draw " << i. A
// token list written in place needs parentheses around it, because the preprocessor would split it
// at its commas.
#define EXPECT_STATE(state, tokens, label) \
  EXPECT_EQ(Missing(state, tokens), "") << label

// The counts are compared first, since the loop indexes both lists by the same number. The
// assertion leaves this function alone, so after a wrong count the caller still goes on to its
// next case.
void CheckCase(const RENDER_CASE& c, const std::vector<TOKENS>& draws, const TOKENS& after) {
  ASSERT_EQ(draws.size(), c.draws.size()) << c.name;
  for (size_t i = 0; i < draws.size(); ++i) EXPECT_STATE(draws[i], c.draws[i], c.name << " draw " << i);
  EXPECT_STATE(after, c.after, c.name << " after");
}

// ---------------------------------------------------------------- standard shader

TEST_F(ShaderRenderers, StandardShaderModes) {
  // The flags combine, as the case names show: 0x825 is 0x800 for the environment over the colour,
  // 0x20 for blending, 0x4 for the environment and 0x1 for the texture. The light count, the
  // colours and the pass selector can then change which pass is drawn.
  struct OLD_CASE {
    RENDER_CASE expected;
    uint32_t flags;
    COLOR_FLOAT diffuse;  // a, r, g, b
    COLOR_FLOAT gloss;
    int lights;
    int32_t environmentMode;
    // Given to the draw as its flag argument, not stored in the shader.
    int32_t passSelector;
  };
  // Alpha comes first, so half is white at half opacity. Packed channels are cut, not rounded: 0.5
  // x 255 = 127.5 gives 0x7F, which is why half appears as TF=0x7FFFFFFF.
  const COLOR_FLOAT white(1, 1, 1, 1), half(0.5f, 1, 1, 1), pink(1, 1, 0.5f, 0.5f), none(0, 0, 0, 0);
  // Red 0.5, green 0.25 and blue 1 at full alpha: 127.5, 63.75 and 255 are cut to 7F, 3F and FF,
  // the factor 0xFF7F3FFF of the glossy case.
  const COLOR_FLOAT gloss(1.0f, 0.5f, 0.25f, 1.0f);
  // The cases share one context and run in order. The after lists name what a pass must put back,
  // such as alpha testing and the texture transform flags, because the next case would otherwise
  // start with them.
  const OLD_CASE cases[] = {
      {{"untextured",
        {{"C0=ADD(DIFFUSE,DIFFUSE)", "A0=OFF", "C1=OFF", "SRC=ONE", "DST=ZERO", "BLENDOP=ADD", "LIGHTING=1",
          "SPECULAR=1", "AMBIENTSOURCE=0"}},
        {}},
       0x0, white, none, 0, 0, 0},
      {{"textured",
        {{"T0=primary", "C0=MODULATE2X(TEXTURE,DIFFUSE)", "A0=OFF", "C1=OFF", "TCI0=0x00000000", "SRC=ONE",
          "DST=ZERO"}},
        {}},
       0x1, white, none, 2, 0, 0},
      // Lit with a colour that is not white: the untextured pass.
      {{"textured lit not white", {{"C0=ADD(DIFFUSE,DIFFUSE)", "C1=OFF"}}, {}}, 0x1, pink, none, 2, 0, 0},
      {{"textured unlit not white", {{"T0=primary", "C0=MODULATE2X(TEXTURE,DIFFUSE)"}}, {}},
       0x801, pink, none, 0, 0, 0},
      {{"environment",
        {{"T0=environment", "C0=MODULATE2X(TEXTURE,DIFFUSE)", "TT0=2", "TCI0=0x00030000", "TM0=ENV"}},
        {"TT0=0"}},
       0x4, white, none, 0, 2, 0},
      {{"textured environment",
        {{"T0=primary", "T1=environment", "T2=none", "C0=SELECTARG1(TEXTURE)", "C1=ADD(TEXTURE,CURRENT)",
          "C2=MODULATE2X(DIFFUSE,CURRENT)", "C3=OFF", "TT1=2", "TCI1=0x00010000", "TM1=ENV"}},
        {"TT1=0"}},
       0x5, white, none, 0, 1, 0},
      {{"blended opaque",
        {{"T0=none", "SRC=SRCALPHA", "DST=INVSRCALPHA", "C0=ADD(DIFFUSE,DIFFUSE)", "A0=SELECTARG1(DIFFUSE)",
          "C1=OFF", "A1=OFF"}},
        {}},
       0x20, white, none, 0, 0, 0},
      {{"blended half", {{"A0=MODULATE(DIFFUSE,TFACTOR)", "TF=0x7FFFFFFF"}}, {}}, 0x20, half, none, 0, 0, 0},
      {{"blended textured",
        {{"T0=primary", "ALPHATEST=1", "SRC=SRCALPHA", "DST=INVSRCALPHA", "C0=MODULATE2X(TEXTURE,DIFFUSE)",
          "A0=MODULATE(TEXTURE,DIFFUSE)", "C1=OFF"}},
        {"ALPHATEST=0"}},
       0x21, white, none, 0, 0, 0},
      {{"blended environment",
        {{"T0=environment", "ALPHATEST=1", "A0=MODULATE(DIFFUSE,TFACTOR)", "TF=0x7FFFFFFF", "TT0=2", "TM0=ENV"}},
        {"ALPHATEST=0", "TT0=0"}},
       0x24, half, none, 0, 0, 0},
      {{"blended textured environment",
        {{"T0=primary", "T1=environment", "ALPHATEST=1", "TF=0x7FFFFFFF", "A0=MODULATE(DIFFUSE,TEXTURE)",
          "A1=MODULATE(CURRENT,TFACTOR)", "C2=MODULATE2X(DIFFUSE,CURRENT)", "A2=OFF", "C3=OFF"}},
        {"ALPHATEST=0", "TT1=0"}},
       0x25, half, none, 0, 0, 0},
      {{"additive", {{"T0=none", "SRC=ONE", "DST=ONE", "C0=ADD(DIFFUSE,DIFFUSE)"}}, {}}, 0x40, white, none, 0, 0, 0},
      // No light-count test in the additive textured pass.
      {{"additive textured", {{"T0=primary", "DST=ONE", "C0=MODULATE2X(TEXTURE,DIFFUSE)"}}, {}},
       0x41, pink, none, 2, 0, 0},
      {{"additive environment", {{"T0=environment", "DST=ONE", "TT0=2"}}, {"TT0=0"}}, 0x44, white, none, 0, 0, 0},
      {{"additive textured environment", {{"T1=environment", "DST=ONE", "C1=ADD(TEXTURE,CURRENT)"}}, {"TT1=0"}},
       0x45, white, none, 0, 0, 0},
      {{"glossy",
        {{"T0=primary", "TF=0xFF7F3FFF", "SRC=ONE", "DST=ZERO", "C0=MODULATE(TEXTURE_ALPHA,TEXTURE)",
          "C1=MODULATE2X(CURRENT,TFACTOR)", "C2=OFF"},
         {"SRC=ONE", "DST=ONE", "C0=MODULATE2X(TEXTURE,DIFFUSE)", "C1=OFF"}},
        {}},
       0x401, white, gloss, 0, 0, 0},
      {{"glossy lit", {{"C0=ADD(DIFFUSE,DIFFUSE)", "C1=OFF", "DST=ZERO"}}, {}}, 0x401, white, gloss, 1, 0, 0},
      // A black gloss colour drops 0x400: the textured pass.
      {{"gloss black", {{"T0=primary", "C0=MODULATE2X(TEXTURE,DIFFUSE)", "C1=OFF"}}, {}},
       0x401, white, none, 0, 0, 0},
      {{"environment over colour",
        {{"T1=environment", "C0=ADD(DIFFUSE,DIFFUSE)", "A0=MODULATE(DIFFUSE,TFACTOR)",
          "C1=MODULATEALPHA_ADDCOLOR(CURRENT,TEXTURE)", "A1=OFF", "C2=OFF", "TT1=2", "TM1=ENV"}},
        {"TT1=0"}},
       0x804, half, none, 0, 0, 0},
      {{"textured environment over colour",
        {{"T0=primary", "T1=none", "T2=environment", "T3=none", "C0=SELECTARG1(TEXTURE)",
          "A0=MODULATE(TEXTURE,DIFFUSE)", "C1=SELECTARG1(CURRENT)", "A1=MODULATE(CURRENT,TFACTOR)",
          "C2=MODULATEALPHA_ADDCOLOR(CURRENT,TEXTURE)", "A2=OFF", "C3=MODULATE2X(DIFFUSE,CURRENT)",
          "TT2=2", "TM2=ENV"}},
        {"TT2=0"}},
       0x805, white, none, 0, 0, 0},
      {{"blended environment over colour", {{"ALPHATEST=1", "SRC=SRCALPHA", "DST=INVSRCALPHA"}}, {"ALPHATEST=0"}},
       0x824, white, none, 0, 0, 0},
      {{"blended textured environment over colour", {{"ALPHATEST=1", "T2=environment", "SRC=SRCALPHA"}},
        {"ALPHATEST=0"}},
       0x825, white, none, 0, 0, 0},
      {{"additive environment over colour half",
        {{"DST=ONE", "C1=MODULATEALPHA_ADDCOLOR(DIFFUSE,SPECULAR)"}}, {}},
       0x844, half, none, 0, 0, 0},
      {{"additive environment over colour opaque", {{"DST=ONE", "C1=MODULATEALPHA_ADDCOLOR(CURRENT,TEXTURE)"}}, {}},
       0x844, white, none, 0, 0, 0},
      {{"additive textured environment over colour", {{"DST=ONE", "T2=environment"}}, {}},
       0x845, white, none, 0, 0, 0},
      // The pass selector lights with the vertex colours.
      {{"vertex colours",
        {{"COLORVERTEX=1", "SPECULAR=0", "AMBIENT=0xFF7F7FFF", "AMBIENTSOURCE=1"}}, {}},
       0x0, COLOR_FLOAT(1.0f, 0.5f, 0.5f, 1.0f), none, 0, 0, 1},
  };
  for (const OLD_CASE& c : cases) {
    // A new shader per case, so no flag or colour carries over; what does carry over is the state
    // of the context.
    OLD_SHADER shader;
    shader.SetMaterialFlags(c.flags);
    shader.GetMaterialColors().diffuse = c.diffuse;
    shader.GetMaterialColors().emissive = c.gloss;
    shader.SetEnvironmentMode(c.environmentMode);
    // Both textures are given in every case, also where the flags do not use them. T0=none in the
    // blended opaque case thus shows that the flags, not a missing texture, keep it unbound.
    shader.SetPrimaryTexture(Texture("primary"));
    shader.SetEnvironmentTexture(Texture("environment"));
    EnableLights(c.lights);
    const std::vector<TOKENS> draws = Draw(&shader, c.passSelector);
    CheckCase(c.expected, draws, Now());
    // Detached before the shader, local to this turn of the loop, is destroyed, so the context
    // does not keep a pointer to it.
    m_context->SetShader(nullptr);
  }
}

// Additive drawing adds its source to the picture, fog included, so coloured fog would brighten
// the target with each layer. Black fog fades the contribution towards nothing instead. The colour
// set by the caller has to be in force again afterwards.
TEST_F(ShaderRenderers, AnAdditiveStandardShaderSeesBlackFogDuringItsDraw) {
  m_context->GetStateCache().SetFogEnable(true);
  m_context->GetStateCache().SetFogColor(0xFF336699u);
  OLD_SHADER shader;
  shader.SetMaterialFlags(0x40);
  const std::vector<TOKENS> draws = Draw(&shader);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_STATE(draws[0], (TOKENS{"FOGCOLOR=0xFF000000"}), "during");
  EXPECT_STATE(Now(), (TOKENS{"FOGCOLOR=0xFF336699"}), "after");
  // Without a shader: material ambient source and white ambient.
  m_context->SetShader(nullptr);
  m_spy.snapshots.clear();
  // The record is built by hand because Draw drops the result of DrawWithCurrentShader, and here
  // that result is expected to be true even with no shader current.
  DRAW_RECORD record;
  record.geometry = &m_geometry;
  record.indexGeometry = &m_spy;
  record.primitiveCode = DRAW_TRIANGLE_LIST;
  record.count = 3;
  EXPECT_TRUE(m_context->DrawWithCurrentShader(&record, 0));
  EXPECT_STATE(Now(), (TOKENS{"AMBIENTSOURCE=0", "AMBIENT=0xFFFFFFFF"}), "without shader");
}

// ---------------------------------------------------------------- pre-lit shader

TEST_F(ShaderRenderers, PrelitShaderModes) {
  // As with the standard shader, the flags choose the pass, but three context settings can change
  // it: environment mapping, the display options and the cull mode. They are therefore part of the
  // case.
  struct PRELIT_CASE {
    RENDER_CASE expected;
    uint32_t flags;
    // Becomes the alpha of the diffuse colour. In the gloss case it also scales the gloss colour:
    // red 1, green 0.5 and blue 1 by 0.5 are 0.5, 0.25 and 0.5, packed as 7F, 3F and 7F.
    float opacity;
    bool environmentMapping;
    uint32_t displayOptions;
    // The log shows the mode one higher: cull mode 0 reads CULL=1 and mode 1 reads CULL=2. With
    // mode 0 the two-sided pass draws twice and has to return to CULL=1.
    int32_t cull;
    int32_t environmentKind;
  };
  // The fallback cases repeat the flags of an environment case with mapping off: 0x7 then draws as
  // light-mapped and 0x205 as textured. The blended gloss case expects two draws although culling
  // is off; they are the blended base and the added gloss, not the two sides.
  const PRELIT_CASE cases[] = {
      {{"untextured", {{"C0=ADD(DIFFUSE,DIFFUSE)", "A0=OFF", "C1=OFF", "SRC=ONE", "DST=ZERO", "LIGHTING=1",
                        "COLORVERTEX=1", "SPECULAR=0", "AMBIENTSOURCE=1"}}, {}},
       0x0, 1.0f, true, 0x48, 1, 1},
      {{"textured", {{"T0=primary", "C0=MODULATE2X(TEXTURE,DIFFUSE)", "A0=MODULATE(TEXTURE,DIFFUSE)", "C1=OFF"}},
        {"T0=none"}},
       0x1, 1.0f, true, 0x48, 1, 1},
      {{"light-mapped", {{"T0=primary", "T1=second", "C1=MODULATE(TEXTURE,CURRENT)", "C2=OFF",
                          "TCI1=0x00000001"}}, {}},
       0x3, 1.0f, true, 0x48, 1, 1},
      {{"environment sphere", {{"T0=environment", "TT0=2", "TCI0=0x00030000", "TM0=ENV"}}, {"TT0=0"}},
       0x4, 1.0f, true, 0x48, 1, 2},
      {{"environment fallback", {{"T0=none", "C0=ADD(DIFFUSE,DIFFUSE)"}}, {}}, 0x4, 1.0f, false, 0x48, 1, 1},
      {{"textured environment", {{"T0=primary", "T1=environment", "C1=ADD(TEXTURE,CURRENT)", "TT1=2",
                                  "TCI1=0x00010000"}}, {"TT1=0"}},
       0x5, 1.0f, true, 0x48, 1, 1},
      {{"light-mapped environment", {{"T2=environment", "C2=ADD(TEXTURE,CURRENT)", "C3=MODULATE2X(DIFFUSE,CURRENT)",
                                      "TT2=3"}}, {"TT2=0"}},
       0x7, 1.0f, true, 0x48, 1, 3},
      {{"light-mapped environment fallback", {{"T1=second", "T2=none", "C2=OFF"}}, {}},
       0x7, 1.0f, false, 0x48, 1, 1},
      {{"blended untextured", {{"SRC=SRCALPHA", "DST=INVSRCALPHA", "A0=MODULATE(DIFFUSE,TFACTOR)",
                                "TF=0x7FFFFFFF"}}, {"ALPHATEST=0"}},
       0x20, 0.5f, true, 0x48, 1, 1},
      // Two-sided: with culling off the record is drawn with cull 2, then 1.
      {{"blended textured two-sided",
        {{"T0=primary", "ALPHATEST=1", "SRC=SRCALPHA", "CULL=3"}, {"T0=primary", "CULL=2"}},
        {"CULL=1", "ALPHATEST=0", "T0=none"}},
       0x21, 1.0f, true, 0x48, 0, 1},
      {{"blended textured culled", {{"T0=primary", "CULL=2"}}, {}}, 0x21, 1.0f, true, 0x48, 1, 1},
      {{"blended textured environment",
        {{"T1=environment", "ALPHATEST=1", "A0=MODULATE(DIFFUSE,TEXTURE)", "A1=MODULATE(CURRENT,TFACTOR)"}},
        {"ALPHATEST=0"}},
       0x25, 1.0f, true, 0x48, 1, 1},
      {{"blended textured environment fallback", {{"T0=primary", "CULL=3"}, {"CULL=2"}}, {}},
       0x25, 1.0f, false, 0x48, 0, 1},
      {{"additive textured", {{"T0=primary", "DST=ONE", "A0=OFF"}}, {}}, 0x41, 1.0f, true, 0x48, 1, 1},
      {{"environment over colour", {{"T1=environment", "C1=MODULATEALPHA_ADDCOLOR(CURRENT,TEXTURE)"}}, {}},
       0x204, 1.0f, true, 0x48, 1, 1},
      {{"additive environment over colour half", {{"DST=ONE", "C1=MODULATEALPHA_ADDCOLOR(DIFFUSE,SPECULAR)"}}, {}},
       0x244, 0.5f, true, 0x48, 1, 1},
      {{"alpha environment", {{"T0=primary", "T2=environment", "C1=SELECTARG1(CURRENT)",
                               "A1=MODULATE(CURRENT,TFACTOR)", "C2=MODULATEALPHA_ADDCOLOR(CURRENT,TEXTURE)"}}, {}},
       0x205, 1.0f, true, 0x48, 1, 1},
      // Without environment mapping 0x205 draws the textured pass.
      {{"alpha environment fallback", {{"T0=primary", "T2=none", "C0=MODULATE2X(TEXTURE,DIFFUSE)", "C1=OFF"}}, {}},
       0x205, 1.0f, false, 0x48, 1, 1},
      {{"light-mapped alpha environment", {{"T1=second", "C1=MODULATE(TEXTURE,CURRENT)",
                                            "A1=MODULATE(CURRENT,TFACTOR)"}}, {}},
       0x207, 1.0f, true, 0x48, 1, 1},
      {{"gloss",
        {{"T0=primary", "SRC=ONE", "DST=ZERO", "C0=MODULATE2X(TEXTURE,DIFFUSE)", "A0=OFF", "C1=OFF"},
         {"SRC=ONE", "DST=ONE", "C0=MODULATE(TEXTURE_ALPHA,TEXTURE)", "C1=MODULATE2X(CURRENT,TFACTOR)",
          "TF=0x7F7F3F7F"}},
        {}},
       0x401, 0.5f, true, 0x48, 1, 1},
      {{"blended gloss", {{"SRC=SRCALPHA", "DST=INVSRCALPHA", "ALPHATEST=1"}, {"SRC=SRCALPHA", "DST=ONE"}},
        {"ALPHATEST=0"}},
       0x421, 1.0f, true, 0x48, 0, 1},
      {{"brightness", {{"T0=primary", "C0=MODULATE(TEXTURE_ALPHA,TEXTURE)", "C1=MODULATE2X(CURRENT,DIFFUSE)",
                        "C2=OFF"}}, {}},
       0x2001, 1.0f, true, 0x68, 1, 1},
      // Without display option 0x20 the brightness bit goes: textured.
      {{"brightness without the option", {{"T0=primary", "C0=MODULATE2X(TEXTURE,DIFFUSE)", "C1=OFF"}}, {}},
       0x2001, 1.0f, true, 0x48, 1, 1},
      {{"light-mapped brightness", {{"T1=second", "C1=MODULATE(TEXTURE,CURRENT)", "C2=MODULATE2X(CURRENT,DIFFUSE)",
                                     "C3=OFF"}}, {}},
       0x2003, 1.0f, true, 0x68, 1, 1},
      {{"subtractive", {{"BLENDOP=SUBTRACT", "SRC=ONE", "DST=ONE", "T0=primary"}}, {"BLENDOP=ADD"}},
       0x81, 1.0f, true, 0x48, 1, 1},
      {{"reverse subtractive", {{"BLENDOP=REVSUBTRACT", "T1=second"}}, {"BLENDOP=ADD"}},
       0x103, 1.0f, true, 0x48, 1, 1},
      {{"dot-product bump", {{"T0=bump", "T1=primary", "C0=DOTPRODUCT3(TEXTURE,TFACTOR)",
                              "C1=MODULATE(TEXTURE,CURRENT)", "C2=OFF"}}, {}},
       0x11, 1.0f, true, 0x48, 1, 1},
  };
  for (const PRELIT_CASE& c : cases) {
    PRELIT_SHADER shader;
    shader.SetBaseTexture(Texture("primary"));
    shader.SetLightMap(Texture("second"));
    shader.SetEnvironmentTexture(Texture("environment"));
    shader.SetBumpTexture(Texture("bump"));
    shader.SetPrelitFlags(c.flags);
    shader.GetMaterialColors().diffuse = COLOR_FLOAT(c.opacity, 1.0f, 1.0f, 1.0f);
    shader.GetMaterialColors().emissive = COLOR_FLOAT(1.0f, 1.0f, 0.5f, 1.0f);
    shader.SetEnvironmentMode(c.environmentKind);
    // Set anew for each case, since the context is shared and the case before may have turned
    // mapping, an option or culling the other way.
    m_context->SetEnvironmentMapping(c.environmentMapping);
    m_context->SetDisplayOptionBits(c.displayOptions);
    m_context->SetCullingAllowed(true);
    m_context->SetCullMode(c.cull);
    const std::vector<TOKENS> draws = Draw(&shader);
    CheckCase(c.expected, draws, Now());
    m_context->SetShader(nullptr);
  }
  m_context->SetEnvironmentMapping(true);
  m_context->SetDisplayOptionBits(0x48);
}

// The factors move the fog start during the draw and the caller's value returns afterwards, so the
// moved value cannot be read from the cache. The test takes it from the log instead.
TEST_F(ShaderRenderers, PrelitFogMovesByTheFogFactorsAndBlackensForBlending) {
  RENDER_STATE_CACHE& states = m_context->GetStateCache();
  states.SetFogEnable(true);
  states.SetFogStart(100.0f);
  states.SetFogEnd(300.0f);
  states.SetFogColor(0xFF102030u);
  PRELIT_SHADER shader;
  shader.SetFirstMode(2);
  shader.SetPrelitFlags(0x40);
  shader.SetFlags(SHADER_ABC::FLAG_KEEP_FOG);
  // 0.75 leaves a quarter of the fog's range to move by: with the range 100 to 300 the start goes
  // from 100 to 150. A factor of 1 would give a move of 0.
  shader.SetFogIntensity(0.75f);
  shader.SetSecondFogFactor(0.5f);
  std::vector<TOKENS> draws = Draw(&shader);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_STATE(draws[0], (TOKENS{"FOG=1", "FOGCOLOR=0xFF000000"}), "kept fog");
  // start = 100 + 200 x 0.25; the second start that much + 200 x 0.5.
  EXPECT_FLOAT_EQ(m_context->GetRenderers().prelit.GetSecondFogStart(), 250.0f);
  EXPECT_FLOAT_EQ(states.GetFogStart(), 100.0f);
  EXPECT_STATE(Now(), (TOKENS{"FOG=1", "FOGCOLOR=0xFF102030"}), "restored");
  // State 36 carries the fog start. The last line is the one that restores 100, so the value used
  // during the draw is the line before it, and at least two lines have to exist.
  const std::vector<std::string> starts = m_test->Recording()->LogLines("SetRenderState 36 ");
  ASSERT_GE(starts.size(), 2u);
  // The prefix "SetRenderState 36 " is 18 characters long, so the number starts there. The log
  // prints the float's bits as an unsigned number: 150.0 appears as 1125515264, that is
  // 0x43160000, and is copied back into a float below.
  const uint32_t bits = static_cast<uint32_t>(std::stoul(starts[starts.size() - 2].substr(18)));
  float during = 0.0f;
  std::memcpy(&during, &bits, sizeof during);
  EXPECT_FLOAT_EQ(during, 150.0f);

  // Without the keep-fog bit fog is off for the draw and on again after.
  shader.SetFlags(0);
  // The flags were replaced by 0, so the keep-fog bit is gone. The fog colour is not checked
  // during this draw, since it has no effect while fog is off.
  draws = Draw(&shader);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_STATE(draws[0], (TOKENS{"FOG=0"}), "fog off");
  EXPECT_STATE(Now(), (TOKENS{"FOG=1", "FOGCOLOR=0xFF102030"}), "fog back");
}

TEST_F(ShaderRenderers, PrelitEmissiveIsTheAmbientByTheFactorsPlusTheGloss) {
  m_context->SetShader(nullptr);
  PRELIT_SHADER shader;
  // Alpha comes first in the constructor, so these are the factors 0.5 for red, 1 for green and 0
  // for blue. The material's log line has alpha last, which is why the expected texts look
  // shifted.
  shader.GetMaterialColors().ambient = COLOR_FLOAT(1.0f, 0.5f, 1.0f, 0.0f);  // the ambient factors
  shader.GetMaterialColors().emissive = COLOR_FLOAT(0.0f, 0.25f, 0.0f, 0.0f);  // the gloss
  shader.SetSecondMode(1);
  // The ambient colour packed by the context is 0 at open: emissive is the
  // gloss alone; with the second mode 2 it is black.
  auto emissive = [&]() {
    // Reads the newest material line, so a draw has to come before the call; on an empty list
    // back() would be undefined. The text is cut from "emissive=" up to " power".
    const std::vector<std::string> materials = m_test->Recording()->LogLines("SetMaterial ");
    const std::string& last = materials.back();
    return last.substr(last.find("emissive="), last.find(" power") - last.find("emissive="));
  };
  Draw(&shader);
  EXPECT_EQ(emissive(), "emissive=0.25,0,0,0");
  shader.SetSecondMode(2);
  Draw(&shader);
  EXPECT_EQ(emissive(), "emissive=0,0,0,0");
  // An ambient of (0.5, 0.5, 0.5, 1) by the factors: (0.25, 0.5, 0, 1).
  m_context->SetAmbientColor(COLOR_FLOAT(1.0f, 0.5f, 0.5f, 0.5f));
  // The second mode is still 2, so the gloss of 0.25 is not added. The ambient 0.5 is packed to
  // 127 and read back as 127 / 255 = 0.498039; by the red factor 0.5 that is 0.24902, by green's 1
  // it stays, and by blue's 0 it vanishes.
  Draw(&shader);
  EXPECT_EQ(emissive(), "emissive=0.24902,0.498039,0,1");  // the ambient goes through its packed form
}

TEST_F(ShaderRenderers, BumpAnimationAdvancesOncePerBumpDraw) {
  PRELIT_SHADER shader;
  shader.SetBumpTexture(Texture("bump"));
  shader.SetBaseTexture(Texture("primary"));
  shader.SetPrelitFlags(0x11);
  // Holds because SetUp reset the static animation state.
  EXPECT_EQ(PRELIT_SHADER_RENDERER::GetBumpPulse(), 0.0f);
  Draw(&shader);
  Draw(&shader);
  // No clock advances in the test: the pulse stays; the angle starts at 1.
  EXPECT_EQ(PRELIT_SHADER_RENDERER::GetBumpAngle(), 1.0f);
  // Switches the same shader from the dot-product bump to the environment bump. That pass swaps
  // the coordinate sets, stage 0 taking set 1 and stage 1 set 0, and has to swap them back, or
  // later draws would sample with the wrong coordinates.
  shader.SetFlags(SHADER_ABC::FLAG_BUMP_ENVIRONMENT | SHADER_ABC::FLAG_BUMP_ROTATES);
  const std::vector<TOKENS> draws = Draw(&shader);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_STATE(draws[0], (TOKENS{"T0=bump", "T1=primary", "C0=BUMPENVMAP(TEXTURE,CURRENT)", "TCI0=0x00000001",
                                 "TCI1=0x00000000", "C1=MODULATE2X(TEXTURE,DIFFUSE)"}),
               "environment bump");
  EXPECT_STATE(Now(), (TOKENS{"TCI0=0x00000000", "TCI1=0x00000001"}), "after");
  // The log reaches back to the opening of the context, so exactly one line also says that the two
  // dot-product draws before did not set the matrix.
  EXPECT_EQ(m_test->Recording()->LogLines("SetTextureStageState 0 7 ").size(), 1u);  // bump matrix set
}

TEST_F(ShaderRenderers, SubtractiveModesDrawNothingWithoutBlendOperations) {
  RENDER_TEST_CONTEXT::OPTIONS options;
  // The capability is taken away before Open, so that the new context sees a device without blend
  // operations from its start.
  options.description.adapters[0].caps.primitiveMiscCaps = 0;
  Open(options);
  ASSERT_FALSE(m_context->HasBlendOperations());
  PRELIT_SHADER prelit;
  prelit.SetPrelitFlags(0x80);
  EXPECT_TRUE(Draw(&prelit).empty());
  COLOR_PER_VERTEX_SHADER vertex;
  // Mode 3 is the subtractive one. Fog is turned on with a colour first, so that the last check
  // can tell whether a draw that is given up still leaves the caller's fog colour in place.
  vertex.SetBlendMode(3);
  m_context->GetStateCache().SetFogEnable(true);
  m_context->GetStateCache().SetFogColor(0xFF445566u);
  EXPECT_TRUE(Draw(&vertex).empty());
  EXPECT_STATE(Now(), (TOKENS{"FOGCOLOR=0xFF445566", "BLENDOP=ADD"}), "restored");
}

// ---------------------------------------------------------------- dynamic-lit

TEST_F(ShaderRenderers, DynamicLitSelectors) {
  // In these cases the selector is 2, plus 1 with a second texture, 4 for flag 0x20, 8 for 0x800,
  // and 16 for 0x2000 with display option 0x20 on. So 0x820 gives 2 + 4 + 8 = 14, and 0x2000 with
  // a second texture gives 2 + 1 + 16 = 19.
  struct LIT_CASE {
    RENDER_CASE expected;
    uint32_t flags;
    bool second;
    // Selects the global environment texture, which is not a property of the shader. It adds a
    // stage without changing the selector: both cases of selector 2 differ in this alone.
    bool sharedEnvironment;
    uint32_t displayOptions;
    int32_t selector;
  };
  const LIT_CASE cases[] = {
      {{"2 with the shared environment",
        {{"T0=none", "T1=environment", "C0=MODULATE2X(DIFFUSE,TEXTURE)", "A0=MODULATE(TEXTURE,DIFFUSE)",
          "C1=ADDSIGNED(TEXTURE,CURRENT)", "A1=OFF", "C2=OFF", "TT1=2", "TCI1=0x00010000", "TM1=ENV", "LIGHTING=1",
          "SPECULAR=0", "AMBIENTSOURCE=0"}},
        {"T1=none", "TT0=0"}},
       0x0, false, true, 0x48, 2},
      {{"2 alone", {{"T1=none", "C1=OFF", "A1=OFF"}}, {}}, 0x0, false, false, 0x48, 2},
      {{"3", {{"T1=second", "T2=none", "TCI1=0x00000001", "C1=MODULATE(TEXTURE,CURRENT)", "C2=OFF", "A0=OFF"}}, {}},
       0x0, true, false, 0x48, 3},
      {{"6", {{"ALPHATEST=1", "SRC=SRCALPHA", "DST=INVSRCALPHA", "A0=MODULATE(DIFFUSE,TEXTURE)", "C1=OFF"}},
        {"ALPHATEST=0"}},
       0x20, false, false, 0x48, 6},
      {{"7", {{"ALPHATEST=1", "T1=second", "C1=MODULATE(TEXTURE,CURRENT)", "A1=OFF"}}, {"ALPHATEST=0"}},
       0x20, true, false, 0x48, 7},
      {{"10", {{"C1=MODULATEALPHA_ADDCOLOR(CURRENT,SPECULAR)", "C2=OFF"}}, {}}, 0x800, false, false, 0x48, 10},
      {{"11", {{"T1=second", "C2=MODULATEALPHA_ADDCOLOR(CURRENT,SPECULAR)", "C3=OFF"}}, {}},
       0x800, true, false, 0x48, 11},
      {{"18", {{"C0=MODULATE(TEXTURE_ALPHA,TEXTURE)", "C1=MODULATE2X(CURRENT,DIFFUSE)",
                "C2=MODULATEALPHA_ADDCOLOR(CURRENT,SPECULAR)", "C3=OFF"}}, {}},
       0x2000, false, false, 0x68, 18},
      {{"19", {{"T2=second", "TCI2=0x00000001", "C2=MODULATE(TEXTURE,CURRENT)"}}, {}},
       0x2000, true, false, 0x68, 19},
      // 0x800 and 0x20: selector 14 sets nothing past the common part.
      {{"14", {{"T0=none", "LIGHTING=1"}}, {}}, 0x820, false, false, 0x48, 14},
  };
  for (const LIT_CASE& c : cases) {
    DYNAMIC_LIT_SHADER shader;
    shader.SetLitFlags(c.flags);
    shader.SetSecondTexture(c.second ? Texture("second") : nullptr);
    // Set or cleared for each case, because the global value would otherwise reach the cases that
    // expect no environment.
    SetSharedEnvironmentTexture(c.sharedEnvironment ? Texture("environment") : nullptr);
    m_context->SetDisplayOptionBits(c.displayOptions);
    // The choice is checked apart from the drawing, so a failure tells a wrong selector from a
    // right selector with wrong states.
    EXPECT_EQ(DYNAMIC_LIT_SHADER_RENDERER::GetSelector(shader, c.displayOptions), c.selector) << c.expected.name;
    const std::vector<TOKENS> draws = Draw(&shader);
    CheckCase(c.expected, draws, Now());
    m_context->SetShader(nullptr);
  }
  SetSharedEnvironmentTexture(nullptr);
  m_context->SetDisplayOptionBits(0x48);
}

// ---------------------------------------------------------------- microscopic

TEST_F(ShaderRenderers, MicroscopicSelectorsAndTheLightAtTheCamera) {
  // Here the textures themselves choose the pass and the case names are the resulting sums: 2 for
  // the primary, 1 for the second, 4 for the environment and 0x20 for blending. 0x23 is the
  // blended case with the primary and the second texture.
  struct MICRO_CASE {
    RENDER_CASE expected;
    bool primary, second, environment, blended;
    float opacity;
  };
  // The first case also demands the identity on the three texture transforms afterwards, where
  // UNSET would not do: the renderer has to send it, even though this case uses no texture.
  const MICRO_CASE cases[] = {
      {{"0", {{"C0=SELECTARG1(DIFFUSE)", "A0=OFF", "C1=OFF", "AMBIENT=0xFF000000", "COLORVERTEX=1"}},
        {"TM0=IDENTITY", "TM1=IDENTITY", "TM2=IDENTITY"}},
       false, false, false, false, 1.0f},
      {{"2", {{"T0=primary", "C0=MODULATE2X(DIFFUSE,TEXTURE)"}}, {"T0=none"}}, true, false, false, false, 1.0f},
      {{"3", {{"T1=second", "C1=MODULATE(TEXTURE,CURRENT)", "TCI1=0x00000001"}}, {}}, true, true, false, false, 1.0f},
      {{"4", {{"T0=environment", "TCI0=0x00030000", "TM0=ENV", "C0=MODULATE2X(TEXTURE,DIFFUSE)"}},
        {"TM0=IDENTITY"}},
       false, false, true, false, 1.0f},
      {{"6", {{"T1=environment", "C1=ADD(TEXTURE,CURRENT)", "TM1=ENV"}}, {}}, true, false, true, false, 1.0f},
      {{"7", {{"T2=environment", "T3=none", "C2=ADD(TEXTURE,CURRENT)", "TM2=ENV"}}, {}},
       true, true, true, false, 1.0f},
      {{"0x20", {{"SRC=SRCALPHA", "A0=MODULATE(DIFFUSE,TFACTOR)", "TF=0x7FFFFFFF"}}, {}},
       false, false, false, true, 0.5f},
      {{"0x22", {{"ALPHATEST=1", "A0=MODULATE(TFACTOR,TEXTURE)", "TF=0xFFFFFFFF"}}, {"ALPHATEST=0"}},
       true, false, false, true, 1.0f},
      {{"0x23", {{"ALPHATEST=1", "T1=second", "A0=MODULATE(TEXTURE,TFACTOR)"}}, {"ALPHATEST=0"}},
       true, true, false, true, 1.0f},
  };
  for (const MICRO_CASE& c : cases) {
    MICROSCOPIC_SHADER shader;
    shader.SetBaseTexture(c.primary ? Texture("primary") : nullptr);
    shader.SetLightMap(c.second ? Texture("second") : nullptr);
    shader.SetEnvironmentTexture(c.environment ? Texture("environment") : nullptr);
    shader.SetMicroscopicFlags(c.blended ? 0x20 : 0);
    // Assigned in every case but used as the texture factor's alpha when blending: 0.5 gives
    // TF=0x7FFFFFFF and 1 gives 0xFFFFFFFF.
    shader.GetMaterialColors().emissive.a = c.opacity;  // the opacity
    shader.SetEnvironmentMode(2);
    const std::vector<TOKENS> draws = Draw(&shader);
    CheckCase(c.expected, draws, Now());
    m_context->SetShader(nullptr);
  }
  // Environment mapping off: the environment texture is not used.
  m_context->SetEnvironmentMapping(false);
  MICROSCOPIC_SHADER shader;
  shader.SetEnvironmentTexture(Texture("environment"));
  std::vector<TOKENS> draws = Draw(&shader);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_STATE(draws[0], (TOKENS{"T0=none", "C0=SELECTARG1(DIFFUSE)"}), "no environment");
  m_context->SetEnvironmentMapping(true);

  // The light sits at the camera: two views, two light positions.
  auto lightPosition = [&]() {
    const std::vector<std::string> lines = m_test->Recording()->LogLines("SetLight ");
    // A position no view here produces. It stays when the draw logged no light or more than one,
    // so the comparison fails in both cases.
    VECTOR p(99, 99, 99);
    if (lines.size() == 1)
      std::sscanf(lines[0].c_str() + lines[0].find("position="), "position=%f,%f,%f", &p.x, &p.y, &p.z);
    return p;
  };
  // With row vectors the translation is in the last row, and without rotation the camera stands at
  // its negative: -5 in the view puts the camera at x = 5.
  MATRIX view = MATRIX::IDENTITY;
  view.m[3][0] = -5.0f;  // camera at x = 5
  m_context->SetViewMatrix(&view);
  // Leaves just this draw's light lines to be counted. From here on a replay of the log would lack
  // the earlier states, so the rest of the test does not look at tokens.
  m_test->DeviceLog().clear();
  Draw(&shader);
  EXPECT_TRUE(lightPosition().IsEqual(VECTOR(5, 0, 0)));
  view.m[3][0] = 0.0f;
  view.m[3][2] = 7.0f;  // camera at z = -7
  m_context->SetViewMatrix(&view);
  m_test->DeviceLog().clear();
  // The shader is the same as in the draw before and only the view has changed, so the light has
  // to be placed again for the draw itself and not merely when a shader becomes current.
  Draw(&shader);
  EXPECT_TRUE(lightPosition().IsEqual(VECTOR(0, 0, -7)));
  // One light after many draws: the renderer's light replaces itself instead of adding up.
  EXPECT_EQ(m_context->GetEnabledLightCount(), 1u);
}

// ---------------------------------------------------------------- cartoon and vertex colour

TEST_F(ShaderRenderers, ACartoonShaderDrawsNothing) {
  CARTOON_SHADER shader;
  // Draw recognises draws through the spy. The check of the log that follows also catches a draw
  // that did not ask the spy for its buffer.
  EXPECT_TRUE(Draw(&shader).empty());
  EXPECT_TRUE(m_test->Recording()->LogLines("DrawPrimitive").empty());
}

TEST_F(ShaderRenderers, VertexColourBlendModes) {
  // Modes 0 to 4 are opaque, alpha, additive, subtractive and reverse subtractive. A mode below or
  // above that range must draw nothing, yet still undo the fog colour and texture transform
  // changes.
  struct VERTEX_CASE {
    RENDER_CASE expected;
    int32_t mode;
    bool textured;
  };
  const VERTEX_CASE cases[] = {
      {{"opaque untextured", {{"BLENDOP=ADD", "SRC=ONE", "DST=ZERO", "C0=ADD(DIFFUSE,DIFFUSE)",
                               "A0=SELECTARG1(DIFFUSE)", "C1=OFF", "A1=OFF", "LIGHTING=0", "COLORVERTEX=1",
                               "FOGCOLOR=0xFF445566"}}, {}},
       0, false},
      {{"alpha textured", {{"T0=primary", "SRC=SRCALPHA", "DST=INVSRCALPHA", "C0=MODULATE2X(TEXTURE,DIFFUSE)",
                            "A0=MODULATE(TEXTURE,DIFFUSE)"}}, {}},
       1, true},
      {{"additive", {{"SRC=ONE", "DST=ONE", "FOGCOLOR=0xFF000000"}}, {"FOGCOLOR=0xFF445566"}}, 2, false},
      {{"subtractive", {{"BLENDOP=SUBTRACT", "DST=ONE", "FOGCOLOR=0xFF000000"}},
        {"BLENDOP=ADD", "FOGCOLOR=0xFF445566"}},
       3, false},
      {{"reverse subtractive", {{"BLENDOP=REVSUBTRACT"}}, {"BLENDOP=ADD"}}, 4, false},
      // Outside the table: nothing drawn, fog colour and transform put back.
      {{"mode 5", {}, {"FOGCOLOR=0xFF445566", "TT0=0", "BLENDOP=ADD"}}, 5, false},
      {{"mode -1", {}, {"FOGCOLOR=0xFF445566", "TT0=0"}}, -1, false},
  };
  // Set once for the whole loop. A case that did not restore the fog colour would also disturb the
  // cases after it.
  m_context->GetStateCache().SetFogEnable(true);
  m_context->GetStateCache().SetFogColor(0xFF445566u);
  for (const VERTEX_CASE& c : cases) {
    COLOR_PER_VERTEX_SHADER shader;
    shader.SetBlendMode(c.mode);
    shader.SetTexture(c.textured ? Texture("primary") : nullptr);
    // Turns the texture matrix on in every case, which gives the TT0=0 checks something to undo.
    shader.SetFlags(SHADER_ABC::FLAG_TEXTURE_MATRIX);
    const std::vector<TOKENS> draws = Draw(&shader);
    CheckCase(c.expected, draws, Now());
    m_context->SetShader(nullptr);
  }
}

}  // namespace
}  // namespace VYN::KCORE

// ---------------------------------------------------------------- real pixels

namespace VYN::KCORE {
namespace {

// GTEST_SKIP returns from the function it stands in, so the macro belongs directly in the test's
// body; in a helper it would leave the helper and the test would run on.
#define SKIP_WITHOUT_OPENGL_DEVICE()                                                \
  do {                                                                             \
    std::string reason;                                                            \
    if (!RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) GTEST_SKIP() << reason; \
  } while (0)

// A vertex of format 9: position, normal, colour, two texture sets.
struct LIT_VERTEX {
  // The six floats take 24 bytes, the colour 4 and the four texture coordinates 16, which makes
  // 44. The vertices are written straight into the locked buffer, so padding or another order
  // would shift every later field.
  float x, y, z, nx, ny, nz;
  uint32_t colour;
  float u0, v0, u1, v1;
};
static_assert(sizeof(LIT_VERTEX) == 44);

// A texture of one colour, or of two halves (left, right).
std::unique_ptr<TEXTURE_DX> SolidTexture(uint32_t left, uint32_t right) {
  // The texels are written as 0xAARRGGBB values, the left four columns with one colour and the
  // right four with the other. Passing the same colour twice gives a plain texture.
  auto texture = std::make_unique<TEXTURE_DX>();
  auto* pixels = new uint8_t[8 * 8 * 4];
  auto* texels = reinterpret_cast<uint32_t*>(pixels);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) texels[y * 8 + x] = x < 4 ? left : right;
  texture->SetPixels(pixels, 8 * 8 * 4, 8, 8, 3, 32);
  texture->Upload2D(1);
  return texture;
}

// Expected channel of a blend: source x its factor + destination x its.
int Mix(int source, float sourceFactor, int destination, float destinationFactor) {
  // Rounds to the nearest value and stops at 255, as the target's channels do: 50 + 255 gives 255.
  // There is no lower limit, so the factors must not be negative.
  return std::min(255, static_cast<int>(source * sourceFactor + destination * destinationFactor + 0.5f));
}

TEST(ShaderRenderersGl, PrelitModesGiveTheirPixels) {
  SKIP_WITHOUT_OPENGL_DEVICE();
  RENDER_TEST_CONTEXT::OPTIONS options;
  options.device = RENDER_TEST_CONTEXT::DEVICE::OPENGL;
  options.windowWidth = 64;
  options.windowHeight = 64;
  RENDER_TEST_CONTEXT test(options);
  ASSERT_TRUE(test.IsOpen());
  RENDER_CONTEXT_DX9_PC* context = test.Context();

  // Two quads side by side in clip space (identity transforms, the view's
  // z flip putting z = -0.5 at depth 0.5): the left one's normals lean to
  // -x, the right one's to +x. Vertex colour grey 128, opaque.
  BUFFER_GEOMETRY geometry;
  // Twelve vertices, two triangles for each of the two quads.
  geometry.buffer = context->CreateVertexBuffer(9, 12, 0, 0);
  ASSERT_NE(geometry.buffer, nullptr);
  ASSERT_EQ(context->LockVertexBuffer(geometry.buffer, 12, false), 0);
  auto* v = static_cast<LIT_VERTEX*>(geometry.buffer->lockedVertices);
  for (int side = 0; side < 2; ++side) {
    // The normals have length 1: 0.6 squared plus 0.8 squared is 1. Through the environment matrix
    // their x becomes 0.2 on the left and 0.8 on the right, well away from the border between the
    // texture's halves, so filtering does not mix the colours.
    const float x0 = side == 0 ? -1.0f : 0.0f, x1 = x0 + 1.0f, nx = side == 0 ? -0.6f : 0.6f;
    // The corners of two triangles. The left quad spans x from -1 to 0 and the right one 0 to 1,
    // so each fills half of the window.
    const float corners[6][2] = {{x0, -1}, {x0, 1}, {x1, 1}, {x0, -1}, {x1, 1}, {x1, -1}};
    for (int i = 0; i < 6; ++i)
      v[side * 6 + i] = LIT_VERTEX{corners[i][0], corners[i][1], -0.5f, nx, 0.0f, 0.8f, 0xFF808080u,
                                   (corners[i][0] + 1) * 0.5f, (1 - corners[i][1]) * 0.5f, 0.5f, 0.5f};
  }
  // The vertices have to be written before this call; the pointer from the lock is not used after
  // it.
  context->UnlockVertexBuffer(geometry.buffer);
  context->SetWorldMatrix(nullptr);
  context->SetViewMatrix(nullptr);
  context->SetProjectionMatrix(nullptr);
  context->SetCullingAllowed(false);

  auto primary = SolidTexture(0x80C86432u, 0x80C86432u);  // (200, 100, 50), alpha 128
  auto lightMap = SolidTexture(0xFF808080u, 0xFF808080u);
  auto environment = SolidTexture(0xFFFF0000u, 0xFF00FF00u);  // red left, green right

  const int bg[3] = {0, 0, 255};  // red, green, blue
  // 256 / 255, about 1.004, so the grey vertex colour leaves the texture nearly as it is: 200, 100
  // and 50 become 201, 100 and 50.
  const float k = 2.0f * 128.0f / 255.0f;  // MODULATE2X by the grey vertex colour
  struct PIXEL_CASE {
    const char* name;
    uint32_t flags;
    int left[3];   // expected at the left quad's centre
    int right[3];  // and the right one's
  };
  const int textured[3] = {Mix(200, k, 0, 0), Mix(100, k, 0, 0), Mix(50, k, 0, 0)};
  // The texture's alpha of 128 with opaque vertices. The light map's grey is also 128, so the same
  // number serves as its factor in the light-mapped case.
  const float a = 128.0f / 255.0f;
  int blended[3];
  // The inner mix is the first draw over the background and the outer one the second draw over
  // that result. For blue: 50 over 255 gives 152, and 50 over 152 gives 101. A single draw would
  // stop at 152, so the tolerance of 3 cannot hide a missing side.
  for (int i = 0; i < 3; ++i) blended[i] = Mix(textured[i], a, Mix(textured[i], a, bg[i], 1 - a), 1 - a);
  const PIXEL_CASE cases[] = {
      {"textured", 0x1, {textured[0], textured[1], textured[2]}, {textured[0], textured[1], textured[2]}},
      // Culling is off: the two-sided blend draws the record twice.
      {"blended textured", 0x21, {blended[0], blended[1], blended[2]}, {blended[0], blended[1], blended[2]}},
      {"additive textured",
       0x41,
       {Mix(textured[0], 1, bg[0], 1), Mix(textured[1], 1, bg[1], 1), Mix(textured[2], 1, bg[2], 1)},
       {Mix(textured[0], 1, bg[0], 1), Mix(textured[1], 1, bg[1], 1), Mix(textured[2], 1, bg[2], 1)}},
      {"light-mapped",
       0x3,
       {Mix(textured[0], a, 0, 0), Mix(textured[1], a, 0, 0), Mix(textured[2], a, 0, 0)},
       {Mix(textured[0], a, 0, 0), Mix(textured[1], a, 0, 0), Mix(textured[2], a, 0, 0)}},
      // Camera-space normals through the environment matrix: x < 0 samples
      // the left (red) half, x > 0 the right (green) one.
      {"environment", 0x4, {Mix(255, k, 0, 0), 0, 0}, {0, Mix(255, k, 0, 0), 0}},
  };
  for (const PIXEL_CASE& c : cases) {
    PRELIT_SHADER shader;
    shader.SetBaseTexture(primary.get());
    shader.SetLightMap(lightMap.get());
    shader.SetEnvironmentTexture(environment.get());
    shader.SetPrelitFlags(c.flags);
    shader.SetEnvironmentMode(1);
    const COLOR background(255, uint8_t(bg[0]), uint8_t(bg[1]), uint8_t(bg[2]));
    // Painted again for each case, because the blended and additive results include what lies
    // underneath.
    context->Clear(3, &background, 1.0f, 0);
    context->SetShader(&shader);
    // Has no index geometry: the result is judged by its pixels, so the spy is not needed.
    DRAW_RECORD record;
    record.geometry = &geometry;
    record.primitiveCode = DRAW_TRIANGLE_LIST;
    record.count = 12;
    ASSERT_TRUE(context->DrawWithCurrentShader(&record, 0)) << c.name;
    const std::vector<uint32_t> pixels = test.ReadBackBuffer();
    // Checked before the pixels are indexed, since the positions below assume rows of 64.
    ASSERT_EQ(pixels.size(), 64u * 64u);
    for (int side = 0; side < 2; ++side) {
      // Row 32 is the middle of the window, and columns 16 and 48 are the middles of its two
      // halves, away from the quads' edges.
      const uint32_t p = pixels[32 * 64 + (side == 0 ? 16 : 48)];
      const int* expected = side == 0 ? c.left : c.right;
      // The channels are unpacked from 0xAARRGGBB. The tolerance of 3 allows for the rounding of
      // the texture stages and the blending on a real device.
      EXPECT_NEAR(int((p >> 16) & 0xFF), expected[0], 3) << c.name << " side " << side;
      EXPECT_NEAR(int((p >> 8) & 0xFF), expected[1], 3) << c.name << " side " << side;
      EXPECT_NEAR(int(p & 0xFF), expected[2], 3) << c.name << " side " << side;
    }
    context->SetShader(nullptr);
  }
  // A cartoon shader leaves the picture as it was.
  const COLOR black(255, 0, 0, 0);
  context->Clear(3, &black, 1.0f, 0);
  CARTOON_SHADER cartoon;
  context->SetShader(&cartoon);
  DRAW_RECORD record;
  record.geometry = &geometry;
  record.primitiveCode = DRAW_TRIANGLE_LIST;
  record.count = 12;
  // The result has to be false as well: the picture alone would not tell whether the caller learns
  // that nothing was drawn.
  EXPECT_FALSE(context->DrawWithCurrentShader(&record, 0));
  const std::vector<uint32_t> pixels = test.ReadBackBuffer();
  // The alpha byte is masked off, because just the colour has to have stayed black.
  EXPECT_EQ(pixels[32 * 64 + 16] & 0x00FFFFFFu, 0u);
  context->SetShader(nullptr);
  context->EndScene();
  // Unbound while the textures still exist: they are destroyed at the end of the test, before the
  // context, which was created earlier. The vertex buffer is returned to the context for the same
  // reason while that is open.
  for (int stage = 0; stage < 4; ++stage) context->SetTexture(stage, nullptr);
  context->DeleteVertexBuffer(geometry.buffer);
}

}  // namespace
}  // namespace VYN::KCORE
