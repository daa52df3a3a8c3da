// The sample game's world, played: make-sample writes the sample, the
// application object plays it headless on a fixed step, and after a few
// frames the game layer holds what the boot code made through its script
// classes: one world with the room's and the alcove's areas, both active,
// their zone nodes under the world's root and the doorway's twin portals
// joined across the two areas; the display shows one full-screen script
// viewport looking through the script camera, which the world holds and
// which stands where the camera path starts. The captured frame shows the
// green-lit alcove through the doorway and the room's stone beside it, and
// the log holds no warning.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Portal/TwinPortal.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Area/Area.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Sources/Viewport/ScriptViewportList.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "Runtime/Sources/Application/RuntimeApp.h"
#include "tools/FrameImages.h"
#include "tools/SampleGameWorld.h"
#include "tools/SampleScene.h"

namespace VYN::TEST {
namespace {

namespace fs = std::filesystem;

// What the game holds at the frame looked at.
struct WORLD_STATE {
  bool seen = false;
  int32_t worlds = 0;
  std::vector<int32_t> areaIds;
  std::vector<bool> areasActive;
  bool zonesUnderRoot = false;
  bool portalsJoined = false;
  bool cameraInWorld = false;
  int32_t viewports = 0;
  bool viewportLooksThroughCamera = false;
  float cameraPosition[3] = {0.0f, 0.0f, 0.0f};
};

M3D::NODE* StoredNode(int32_t objectId) {
  COM_HANDLE* handle = COM_SERVICE::FindHandle(M3D::NODE::CLASS_ID, objectId);
  return handle != nullptr && handle->IsLoaded() ? dynamic_cast<M3D::NODE*>(handle->GetInstance()) : nullptr;
}

// The application object as the program makes it, looking at the game
// when frame `frame` has been played.
class WORLD_WATCHING_APP : public RUN::RUNTIME_APP {
 public:
  explicit WORLD_WATCHING_APP(int32_t frame) : m_frame(frame) {}
  bool OnIdle(int32_t count) override {
    const bool more = RUNTIME_APP::OnIdle(count);
    if (GetFrameCount() == m_frame && !m_state.seen) Look();
    return more;
  }
  const WORLD_STATE& GetState() const { return m_state; }

 private:
  void Look() {
    m_state.seen = true;
    const std::vector<SINT::WORLD*>& worlds = SINT::WORLD::GetWorlds();
    m_state.worlds = static_cast<int32_t>(worlds.size());
    if (worlds.size() != 1) return;
    SINT::WORLD& world = *worlds.front();
    M3D::NODE* root = M3D::NODE::From(world.GetRootNode());
    m_state.zonesUnderRoot = root != nullptr;
    for (const COM_INSTANCE& reference : world.GetAreas()) {
      SINT::AREA* area = SINT::AREA::From(reference);
      m_state.areaIds.push_back(reference.GetHandle()->GetObjectId());
      m_state.areasActive.push_back(area != nullptr && area->IsActive());
      if (area == nullptr) continue;
      if (area->GetZoneNodes().empty()) m_state.zonesUnderRoot = false;
      for (const COM_INSTANCE& zone : area->GetZoneNodes())
        if (M3D::NODE::From(zone) == nullptr || M3D::NODE::From(zone)->GetFatherNode() != root)
          m_state.zonesUnderRoot = false;
    }
    M3D::NODE* roomSide = StoredNode(SAMPLE::ROOM_PORTAL_NODE_ID);
    M3D::NODE* alcoveSide = StoredNode(SAMPLE::ALCOVE_PORTAL_NODE_ID);
    if (roomSide != nullptr && alcoveSide != nullptr) {
      auto* roomPortal = dynamic_cast<M3D::TWIN_PORTAL*>(roomSide->GetEntity());
      auto* alcovePortal = dynamic_cast<M3D::TWIN_PORTAL*>(alcoveSide->GetEntity());
      m_state.portalsJoined = roomPortal != nullptr && alcovePortal != nullptr &&
                              roomPortal->GetTwinNode() == alcoveSide && alcovePortal->GetTwinNode() == roomSide;
    }
    SINT::DISPLAY* display = SINT::DISPLAY::GetInstancePointer();
    auto* list = display != nullptr
                     ? dynamic_cast<SINT::SCRIPT_VIEWPORT_LIST*>(display->GetViewportList().GetCommunicator(0))
                     : nullptr;
    if (list == nullptr) return;
    m_state.viewports = list->GetViewportCount();
    SINT::SCRIPT_VIEWPORT* viewport = list->GetViewportCount() == 1 ? list->GetViewportObject(0) : nullptr;
    const COM_INSTANCE camera = viewport != nullptr ? viewport->GetCamera() : COM_INSTANCE();
    SINT::SCRIPT_CAMERA* script = SINT::SCRIPT_CAMERA::From(camera);
    m_state.viewportLooksThroughCamera = script != nullptr;
    m_state.cameraInWorld = script != nullptr && world.ContainsEntity(camera);
    if (script != nullptr && script->GetNode() != nullptr) {
      const VECTOR position = script->GetNode()->GetGlobalPosition();
      m_state.cameraPosition[0] = position.x;
      m_state.cameraPosition[1] = position.y;
      m_state.cameraPosition[2] = position.z;
    }
  }

  int32_t m_frame;
  WORLD_STATE m_state;
};

std::vector<uint8_t> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The mean colour of a square block of the frame around (x, y), as
// fractions of the frame's size.
struct MEAN {
  double r = 0.0, g = 0.0, b = 0.0;
};
MEAN BlockMean(const SAMPLE::FRAME_IMAGE& image, double fx, double fy, int half) {
  const int cx = static_cast<int>(fx * image.width), cy = static_cast<int>(fy * image.height);
  MEAN mean;
  int count = 0;
  for (int y = cy - half; y <= cy + half; ++y)
    for (int x = cx - half; x <= cx + half; ++x) {
      if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
      const size_t at = (static_cast<size_t>(y) * image.width + x) * 3;
      mean.r += image.rgb[at];
      mean.g += image.rgb[at + 1];
      mean.b += image.rgb[at + 2];
      ++count;
    }
  if (count > 0) {
    mean.r /= count;
    mean.g /= count;
    mean.b /= count;
  }
  return mean;
}

// Where a point of the world falls on the screen seen from the camera's
// first pose (fractions of the width and height, top left at 0, 0): the
// camera looks along the view direction with the focal angle across the
// screen's width, y up; the world's x grows to the screen's left when the
// camera looks along +z.
void OnScreen(const float point[3], double& fx, double& fy) {
  const SAMPLE::CAMERA_POSE pose = SAMPLE::CameraPose(0);
  double forward[3], right[3], up[3], d[3];
  for (int k = 0; k < 3; ++k) forward[k] = pose.target[k] - pose.position[k];
  const double length = std::sqrt(forward[0] * forward[0] + forward[1] * forward[1] + forward[2] * forward[2]);
  for (double& v : forward) v /= length;
  // The screen's right: forward x up.
  right[0] = -forward[2];
  right[1] = 0.0;
  right[2] = forward[0];
  const double rightLength = std::sqrt(right[0] * right[0] + right[2] * right[2]);
  right[0] /= rightLength;
  right[2] /= rightLength;
  up[0] = forward[1] * right[2] - forward[2] * right[1];
  up[1] = forward[2] * right[0] - forward[0] * right[2];
  up[2] = forward[0] * right[1] - forward[1] * right[0];
  for (int k = 0; k < 3; ++k) d[k] = point[k] - pose.position[k];
  const double z = d[0] * forward[0] + d[1] * forward[1] + d[2] * forward[2];
  const double x = d[0] * right[0] + d[1] * right[1] + d[2] * right[2];
  const double y = d[0] * up[0] + d[1] * up[1] + d[2] * up[2];
  const double halfWidth = std::tan(SAMPLE::CAMERA_FOCAL_ANGLE / 2.0) * z;
  const double halfHeight = halfWidth / SAMPLE::CAMERA_ASPECT_RATIO;
  fx = 0.5 + 0.5 * x / halfWidth;
  fy = 0.5 - 0.5 * y / halfHeight;
}

TEST(SampleGameWorld, TheWorldItsAreasAndTheCameraAreMadeAndTheAlcoveIsSeenThroughTheDoorway) {
  const fs::path folder = fs::temp_directory_path() / ("vyn-world-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  const std::string make = std::string(VYN_MAKE_SAMPLE) + " '" + folder.string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("VYN_MESSAGEBOX_ANSWER", "ignore", 1);
  const fs::path documents = folder / "Documents";
  ::setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
  const fs::path processes = folder / "no-processes";
  fs::create_directories(processes);

  constexpr int32_t kFrame = 4;
  static auto* application = new WORLD_WATCHING_APP(kFrame);
  application->SetProcessRoot(processes.c_str());
  const std::string ini = (folder / "Sample.ini").string();
  const std::string capture = (folder / "frame.bmp").string();
  const std::string frame = std::to_string(kFrame);
  const char* argv[] = {"Runtime", ini.c_str(), "--frames", frame.c_str(), "--fixed-step", "40",
                        "--capture", frame.c_str(), capture.c_str()};
  application->Start(static_cast<int>(std::size(argv)), argv);
  ASSERT_FALSE(application->IsStartupAborted());

  const WORLD_STATE& state = application->GetState();
  ASSERT_TRUE(state.seen) << "frame " << kFrame << " was not played";
  ASSERT_EQ(state.worlds, 1);
  EXPECT_EQ(state.areaIds, (std::vector<int32_t>{SAMPLE::ROOM_AREA_ID, SAMPLE::ALCOVE_AREA_ID}));
  EXPECT_EQ(state.areasActive, (std::vector<bool>{true, true}));
  EXPECT_TRUE(state.zonesUnderRoot) << "each area's zone node hangs from the world's root";
  EXPECT_TRUE(state.portalsJoined) << "the doorway's portals lead into each other";
  EXPECT_EQ(state.viewports, 1);
  EXPECT_TRUE(state.viewportLooksThroughCamera);
  EXPECT_TRUE(state.cameraInWorld);
  const SAMPLE::CAMERA_POSE pose = SAMPLE::CameraPose(0);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(state.cameraPosition[k], pose.position[k], 1e-4f) << k;

  // The doorway shows the alcove, lit green; the wall as far to the left
  // of the room's middle shows the room's red-brown stone.
  SAMPLE::FRAME_IMAGE image;
  std::string why;
  ASSERT_TRUE(SAMPLE::ReadFrameBitmap(FileBytes(capture), image, why)) << why;
  const float doorway[3] = {(SAMPLE::DOOR_LEFT_X + SAMPLE::DOOR_RIGHT_X) / 2.0f, SAMPLE::DOOR_HEIGHT / 2.0f,
                            SAMPLE::ROOM_HALF_DEPTH};
  const float wall[3] = {-doorway[0], doorway[1], doorway[2]};
  double fx = 0.0, fy = 0.0;
  OnScreen(doorway, fx, fy);
  const MEAN alcove = BlockMean(image, fx, fy, 6);
  OnScreen(wall, fx, fy);
  const MEAN stone = BlockMean(image, fx, fy, 6);
  EXPECT_GT(alcove.g, alcove.r) << "the alcove, green-lit, through the doorway";
  EXPECT_GT(stone.r, stone.g) << "the room's far wall";

  // No warning or failure in the log (but the script machine's notes on
  // its base types, which every run writes).
  std::string log;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(documents))
    if (entry.path().filename() == "Runtime.log") {
      const std::vector<uint8_t> bytes = FileBytes(entry.path());
      log.assign(bytes.begin(), bytes.end());
    }
  ASSERT_FALSE(log.empty()) << "no log";
  std::vector<std::string> messages;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    if ((line.find("[WARNING]") != std::string::npos || line.find("[FAILURE]") != std::string::npos) &&
        line.find("has no description") == std::string::npos)
      messages.push_back(line);
    start = end + 1;
  }
  EXPECT_TRUE(messages.empty()) << testing::PrintToString(messages);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace VYN::TEST
