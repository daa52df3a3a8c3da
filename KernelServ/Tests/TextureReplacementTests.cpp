// Replacement files of textures: the CRC and the names, the alias and forced
// lists, the four lookup places through the application's loaders, and the
// prefetch worker.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Display/TextureReplacement.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "TestKit/Sources/RenderTestContext.h"
#include "TestKit/Sources/TerminalLines.h"

namespace VYN::KCORE {
namespace {

TEST(TextureReplacement, CrcAndNames) {
  const char digits[] = "123456789";
  EXPECT_EQ(Crc64(reinterpret_cast<const uint8_t*>(digits), 9), 0xCAA717168609F281ull);
  EXPECT_EQ(BuildReplacementName(64, 32, 20, 0xABCull), "Tessok Omenwake_W64_H32_F22_T_0XABC");
  EXPECT_EQ(BuildReplacementName(8, 8, 21, 0), "Tessok Omenwake_W8_H8_F21_T_0");
  EXPECT_EQ(NameSum("\xFF" "A"), -1 + 65);
  EXPECT_TRUE(IsPlainFileName("Tessok Omenwake_W8_H8_F21_T_0"));
  for (const char* bad : {"", "../x", "a/b", "a\\b", ".."}) EXPECT_FALSE(IsPlainFileName(bad)) << bad;
  EXPECT_FALSE(IsPlainFileName(std::string(256, 'a')));
}

TEST(TextureReplacement, ListParsing) {
  const char aliases[] = "A,B,C\r\nD,,E\n\n,F\nG";
  std::vector<ALIAS_ENTRY> entries = ParseAliasList(aliases, sizeof(aliases) - 1);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].alias, "B");
  EXPECT_EQ(entries[0].target, "A");
  EXPECT_EQ(entries[1].alias, "C");
  EXPECT_EQ(entries[2].alias, "E");  // two commas in a row: one alias
  EXPECT_EQ(entries[2].target, "D");
  EXPECT_EQ(entries[2].sum, 'E');
  const char forced[] = "one\n\ntwo\r\n";
  std::vector<FORCED_ENTRY> names = ParseForcedList(forced, sizeof(forced) - 1);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1].name, "two");
}

// The warnings logged while it lives.
class WARNINGS final : public KRN::I_OUTPUT {
 public:
  WARNINGS() { RegisterOutput(this); }
  ~WARNINGS() { UnregisterOutput(this); }
  WARNINGS(const WARNINGS&) = delete;
  WARNINGS& operator=(const WARNINGS&) = delete;
  void Output(const char* text, int32_t level) override {
    if (level == 1) m_texts.emplace_back(text);
  }
  // As the text is, or laid out for the terminal each on one line again; a
  // path longer than a line is cut where the line ends, so it is also read
  // with the line ends taken out.
  int Count(const std::string& part) const {
    return static_cast<int>(std::count_if(m_texts.begin(), m_texts.end(), [&](const std::string& t) {
      std::string uncut = t;
      for (size_t at = uncut.find("\n  "); at != std::string::npos; at = uncut.find("\n  ", at)) uncut.erase(at, 3);
      return t.find(part) != std::string::npos || TEST::JoinedTerminalLines(t).find(part) != std::string::npos ||
             uncut.find(part) != std::string::npos;
    }));
  }

 private:
  std::vector<std::string> m_texts;
};

// The application's loaders, as the test installs them: a file "loads" when
// it exists, as a 4 x 4 ARGB image of one colour.
std::vector<std::string> g_tried;
bool FakeLoad(const std::string& path, REPLACEMENT_IMAGE* image) {
  g_tried.push_back(path);
  if (!std::filesystem::exists(path)) return false;
  image->width = image->height = 4;
  image->pixelFormat = 3;
  image->pixels.assign(64, 0x77);
  return true;
}
bool FakeDds(const char* path, REPLACEMENT_IMAGE* image) { return FakeLoad(std::string(path) + ".dds", image); }
bool FakeImage(const char* path, REPLACEMENT_IMAGE* image) { return FakeLoad(path, image); }

class TextureReplacementFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    m_folder = std::filesystem::temp_directory_path() / ("vyn_replacements_" + std::to_string(getpid()));
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directories(m_folder / "textures");
    TEXTURE_REPLACEMENTS::SetBaseFolder(m_folder.string());
    TEXTURE_REPLACEMENTS::SetLoaders(&FakeDds, &FakeImage);
    g_tried.clear();
    m_test = std::make_unique<TEST::RENDER_TEST_CONTEXT>();
    ASSERT_TRUE(m_test->IsOpen());
  }
  void TearDown() override {
    m_test.reset();
    TEXTURE_DX::FlushAllDeferredReleases();
    TEXTURE_REPLACEMENTS::SetLoaders(nullptr, nullptr);
    TEXTURE_REPLACEMENTS::SetBaseFolder("");
    if (!TEXTURE_DX::IsHDEnabled()) TEXTURE_DX::ToggleHDTextures(true);
    std::filesystem::remove_all(m_folder);
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(m_folder / name, std::ios::binary) << text;
  }
  static std::unique_ptr<TEXTURE_DX> Texture(uint8_t fill) {
    auto texture = std::make_unique<TEXTURE_DX>();
    auto* pixels = new uint8_t[8 * 8 * 4];
    memset(pixels, fill, 8 * 8 * 4);
    texture->SetPixels(pixels, 8 * 8 * 4, 8, 8, 3, 32);
    return texture;
  }
  std::filesystem::path m_folder;
  std::unique_ptr<TEST::RENDER_TEST_CONTEXT> m_test;
};

TEST_F(TextureReplacementFiles, SamePixelsShareANameAndAReplacement) {
  auto first = Texture(0x11), second = Texture(0x11), other = Texture(0x12);
  ASSERT_TRUE(first->Upload2D(1));
  ASSERT_NE(first->GetCacheName(), nullptr);
  std::string name = first->GetCacheName()->name;
  EXPECT_EQ(name.rfind("Tessok Omenwake_W8_H8_F21_T_0X", 0), 0u) << name;
  // The four places, in order, each tried once.
  ASSERT_EQ(g_tried.size(), 2u);  // no executable folder: the two local ones
  EXPECT_EQ(g_tried[0], (m_folder / "textures" / name).string() + ".dds");
  EXPECT_EQ(g_tried[1], (m_folder / "textures" / name).string() + ".tga");
  // A replacement file appears: the next texture with the same pixels uses it.
  Write("textures/" + name + ".tga", "x");
  ASSERT_TRUE(second->Upload2D(1));
  EXPECT_EQ(second->GetCacheName()->name, name);
  ASSERT_NE(second->GetDeviceTexture(), nullptr);
  EXPECT_EQ(second->GetDeviceTexture()->GetLevelWidth(0), 4u);  // the replacement's size
  ASSERT_TRUE(other->Upload2D(1));
  EXPECT_NE(other->GetCacheName()->name, name);
  EXPECT_EQ(other->GetDeviceTexture()->GetLevelWidth(0), 8u);
}

TEST_F(TextureReplacementFiles, AliasesAndTheForcedListWithTheHdSwitchOff) {
  auto probe = Texture(0x21);
  ASSERT_TRUE(probe->Upload2D(1));
  std::string name = probe->GetCacheName()->name;
  probe.reset();
  TEXTURE_DX::FlushAllDeferredReleases();
  // The texture's name is an alias of "shared", which has a file.
  Write("texalias.txt", "shared,unrelated," + name + "\n");
  Write("textures/shared.tga", "x");
  TEXTURE_REPLACEMENTS::SetBaseFolder(m_folder.string());  // read the lists again
  auto aliased = Texture(0x21);
  ASSERT_TRUE(aliased->Upload2D(1));
  EXPECT_EQ(aliased->GetDeviceTexture()->GetLevelWidth(0), 4u);
  aliased.reset();
  // HD off: only names in the forced list are replaced.
  TEXTURE_DX::ToggleHDTextures(true);
  ASSERT_FALSE(TEXTURE_DX::IsHDEnabled());
  auto off = Texture(0x21);
  ASSERT_TRUE(off->Upload2D(1));
  EXPECT_EQ(off->GetDeviceTexture()->GetLevelWidth(0), 8u);
  off.reset();
  Write("texforcehd.txt", "shared\n");
  TEXTURE_REPLACEMENTS::SetBaseFolder(m_folder.string());
  auto forced = Texture(0x21);
  ASSERT_TRUE(forced->Upload2D(1));
  EXPECT_EQ(forced->GetDeviceTexture()->GetLevelWidth(0), 4u);
}

TEST_F(TextureReplacementFiles, ListNamesThatAreNoPlainFileNamesAreIgnored) {
  auto probe = Texture(0x31);
  ASSERT_TRUE(probe->Upload2D(1));
  std::string name = probe->GetCacheName()->name;
  probe.reset();
  Write("texalias.txt", "../escape," + name + "\n");
  TEXTURE_REPLACEMENTS::SetBaseFolder(m_folder.string());
  g_tried.clear();
  auto texture = Texture(0x31);
  ASSERT_TRUE(texture->Upload2D(1));
  EXPECT_TRUE(g_tried.empty());
  EXPECT_EQ(texture->GetDeviceTexture()->GetLevelWidth(0), 8u);
}

// A replacement file that is a link to a file outside the data folder is
// refused with a warning, and the texture keeps its own pixels; a link that
// stays inside the folder serves.
TEST_F(TextureReplacementFiles, ReplacementsLinkedOutOfTheFolderAreRefused) {
  auto probe = Texture(0x51);
  ASSERT_TRUE(probe->Upload2D(1));
  const std::string name = probe->GetCacheName()->name;
  probe.reset();
  TEXTURE_DX::FlushAllDeferredReleases();
  const std::filesystem::path outside = m_folder.string() + "_outside";
  std::filesystem::create_directories(outside);
  std::ofstream(outside / "secret.tga", std::ios::binary) << "x";
  Write("textures/inside.tga", "x");
  struct CASE {
    std::filesystem::path target;
    uint32_t width;  // of the texture drawn
    int warnings;
  } cases[] = {{outside / "secret.tga", 8u, 1}, {m_folder / "textures" / "inside.tga", 4u, 0}};
  for (const CASE& c : cases) {
    std::filesystem::remove(m_folder / "textures" / (name + ".tga"));
    std::filesystem::create_symlink(c.target, m_folder / "textures" / (name + ".tga"));
    WARNINGS log;
    g_tried.clear();
    auto texture = Texture(0x51);
    ASSERT_TRUE(texture->Upload2D(1));
    EXPECT_EQ(texture->GetDeviceTexture()->GetLevelWidth(0), c.width) << c.target;
    EXPECT_EQ(log.Count(name + ".tga"), c.warnings) << c.target;
    // The refused file is never handed to a loader.
    if (c.warnings > 0) {
      EXPECT_EQ(std::count(g_tried.begin(), g_tried.end(), (m_folder / "textures" / name).string() + ".tga"), 0);
    }
    texture.reset();
    TEXTURE_DX::FlushAllDeferredReleases();
  }
  std::filesystem::remove_all(outside);
}

TEST_F(TextureReplacementFiles, PrefetchCompletesForPresentAndMissingFiles) {
  auto texture = Texture(0x41);
  for (bool present : {true, false}) {
    if (present) {
      std::string path = texture->GetCacheFilePath();
      ASSERT_FALSE(path.empty());
      std::string file = path.substr(path.rfind('\\') + 1);
      Write("textures/" + file, std::string(1000, 'z'));
    }
    // The first call queues the path; the worker may finish it before the
    // call looks again, so only completion is awaited.
    bool done = texture->PrefetchCacheFile();
    for (int i = 0; i < 20000 && !done; ++i) {
      done = texture->PrefetchCacheFile();
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(done) << present;
    std::filesystem::remove_all(m_folder / "textures");
    std::filesystem::create_directories(m_folder / "textures");
  }
}

// The prefetch worker reads nothing a link leads out of the data folder to:
// the request is done at once, warned with the file; a link that stays
// inside is read ahead like a file.
TEST_F(TextureReplacementFiles, PrefetchReadsNoFileLinkedOutOfTheFolder) {
  auto texture = Texture(0x42);
  const std::string path = texture->GetCacheFilePath();
  ASSERT_FALSE(path.empty());
  const std::string file = path.substr(path.rfind('\\') + 1);
  const std::filesystem::path outside = m_folder.string() + "_outside";
  std::filesystem::create_directories(outside);
  std::ofstream(outside / "secret.dds", std::ios::binary) << std::string(1000, 's');
  Write("textures/inside.dds", std::string(1000, 'i'));
  struct CASE {
    std::filesystem::path target;
    bool refused;
  } cases[] = {{outside / "secret.dds", true}, {m_folder / "textures" / "inside.dds", false}};
  for (const CASE& c : cases) {
    std::filesystem::remove(m_folder / "textures" / file);
    std::filesystem::create_symlink(c.target, m_folder / "textures" / file);
    WARNINGS log;
    bool done = texture->PrefetchCacheFile();
    // A refused file is done at the first call: nothing was queued.
    EXPECT_EQ(done, c.refused) << c.target;
    for (int i = 0; i < 20000 && !done; ++i) {
      done = texture->PrefetchCacheFile();
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(done) << c.target;
    EXPECT_EQ(log.Count(file), c.refused ? 1 : 0) << c.target;
  }
  std::filesystem::remove_all(outside);
}

// A list file or a replacement file that is not a regular one (a named
// pipe, a link to an endless device, which also leads out of the folder) is
// never waited on: a list is refused with a warning naming it, and the
// texture keeps its own pixels; a replacement is not read ahead.
TEST_F(TextureReplacementFiles, FilesThatAreNotRegularAreNeverWaitedOn) {
  for (const char* kind : {"pipe", "endless"}) {
    SCOPED_TRACE(kind);
    auto make = [&](const std::filesystem::path& path) {
      std::filesystem::remove(path);
      if (std::string(kind) == "pipe") {
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
      } else {
        std::filesystem::create_symlink("/dev/zero", path);
      }
    };
    make(m_folder / "texalias.txt");
    make(m_folder / "texforcehd.txt");
    TEXTURE_REPLACEMENTS::SetBaseFolder(m_folder.string());  // read the lists again
    WARNINGS log;
    auto texture = Texture(std::string(kind) == "pipe" ? 0x51 : 0x52);
    ASSERT_TRUE(texture->Upload2D(1));
    EXPECT_EQ(texture->GetDeviceTexture()->GetLevelWidth(0), 8u);
    EXPECT_EQ(log.Count("texalias.txt"), 1);
    EXPECT_EQ(log.Count("texforcehd.txt"), 1);

    const std::string path = texture->GetCacheFilePath();
    ASSERT_FALSE(path.empty());
    make(m_folder / "textures" / path.substr(path.rfind('\\') + 1));
    bool done = texture->PrefetchCacheFile();
    for (int i = 0; i < 20000 && !done; ++i) {
      done = texture->PrefetchCacheFile();
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(done);
  }
}

}  // namespace
}  // namespace VYN::KCORE
