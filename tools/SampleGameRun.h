#pragma once
// Playing the sample game in a test: make-sample writes the sample once per
// test program (into a temporary folder removed at the program's end), and
// each play runs the application object on it headless, as a player's run
// would, on a fixed step of 40 ms, for a stated number of frames.
//
// Every play runs in a child process of its own: the application's start-up
// and shutdown change process-wide state for good (the class descriptors
// are released at its end), so one process cannot start it twice. The
// parent forks before anything of the engine runs in it (tests of this
// program that start engine threads in the parent break the plays after
// them: a play refuses to start while other threads run in the parent,
// saying so; RunApart runs such work in a child of its own) and waits for
// the child; the child writes what the parent reads
// into the play's folder and ends without destructors. Code of a play's
// callbacks runs in the child: it reports to the parent through Note and
// Fail, never through the test framework's checks.
//
// What a play offers:
// - input: before each frame, the callback pushes scripted input (keys by
//   the keyboard format's numbers, mouse, pads) through the scripted input
//   device; after each frame another callback looks at the game's state;
// - frames: the front buffer after the stated frames, read back as pixels;
// - sound: the program's output, on OpenAL Soft's loopback device rendered
//   by the frames' clock (40 ms of sound after each frame, so that a run
//   plays the same sound every time), float stereo at PLAY_SOUND_RATE;
// - the log file and the terminal output, and the messages among them;
// - saves: plays that name the same documents folder share the profile
//   folder and its saves (a save made by one play is loaded by the next);
// - damaged copies: a copy of the sample in which a file is then damaged.
//
// Frames compare with reference images kept in tools/sample-frames as the
// sample check compares them: reduced to 8 x 8 pixel blocks, a frame
// matches when at most 1 % of the blocks differ by more than 12 of 255 in
// a channel. With VYN_SAMPLE_FRAMES_OUT naming a folder, the reduced frames
// are written there instead (to review, and to make new references).
//
//   SAMPLE_GAME_PLAY play;
//   play.frames = 200;
//   play.captures = {120};
//   play.beforeFrame = [](SAMPLE_GAME_FRAME& f) { f.Hold(KEY_UP, f.frame >= 80 && f.frame < 110); };
//   play.afterFrame = [](SAMPLE_GAME_FRAME& f) { if (f.frame == 200) f.Note("answer", "1"); };
//   const SAMPLE_GAME_RESULT run = PlaySampleGame(play);
//   ASSERT_TRUE(run.Finished()) << run.Summary();
//   EXPECT_TRUE(run.Messages().empty()) << run.Summary();
//   EXPECT_TRUE(MatchesReference(run, 120, "game-walk"));
//
// A play may also capture frames it finds as it goes, by name
// (f.Capture("choice") after a frame; run.Captured("choice")).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/Movie/RunningMovies.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Sources/Viewport/ScriptViewportList.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "Platform/Sources/Audio.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelServ/Sources/GenericDisplay/DisplayContext.h"
#include "Runtime/Sources/Application/RuntimeApp.h"
#include "Runtime/Sources/Application/RuntimeLog.h"
#include "Runtime/Sources/Application/RuntimeMain.h"
#include "TestKit/Sources/EachCaseApart.h"
#include "TestKit/Sources/ScriptedInput.h"
#include "tools/FrameImages.h"

namespace VYN::SAMPLE {

// Keys by their numbers in the keyboard format.
constexpr int32_t KEY_ESCAPE = 1;
constexpr int32_t KEY_RETURN = 28;
constexpr int32_t KEY_UP = 200;
constexpr int32_t KEY_LEFT = 203;
constexpr int32_t KEY_RIGHT = 205;
constexpr int32_t KEY_DOWN = 208;
// SDL's game-controller numbers: the sticks' axes, the confirm button.
constexpr int32_t PAD_AXIS_LEFT_X = 0;
constexpr int32_t PAD_AXIS_LEFT_Y = 1;
constexpr int32_t PAD_AXIS_RIGHT_X = 2;
constexpr int32_t PAD_AXIS_RIGHT_Y = 3;
constexpr int32_t PAD_BUTTON_A = 0;

constexpr int32_t SAMPLE_FRAME_STEP_MS = 40;
constexpr int32_t PLAY_SOUND_RATE = 44100;
// The reduction and tolerance of the frame comparison.
constexpr int FRAME_BLOCK = 8;
constexpr int FRAME_TOLERANCE = 12;
constexpr double FRAME_FRACTION = 0.01;

// One frame of a play, in the child.
class SAMPLE_GAME_FRAME {
 public:
  SAMPLE_GAME_FRAME(int32_t number, TEST::SCRIPTED_INPUT_DEVICE& device, RUN::RUNTIME_APP& application,
                    std::vector<std::pair<std::string, std::string>>& notes, std::vector<std::string>& failures)
      : frame(number), input(device), app(application), m_notes(notes), m_failures(failures) {}

  // Before a frame: the frame about to be played (1 for the first); after
  // it: the frame just played.
  const int32_t frame;
  TEST::SCRIPTED_INPUT_DEVICE& input;
  RUN::RUNTIME_APP& app;

  // Holds the key down (true) or lets it go, pushing an event only when
  // that changes.
  void Hold(int32_t key, bool down) {
    std::set<int32_t>& held = HeldKeys();
    if (down == (held.count(key) != 0)) return;
    input.Key(key, down);
    if (down) held.insert(key);
    else held.erase(key);
  }
  // A value for the parent (the last note of a name counts).
  void Note(const std::string& name, const std::string& value) { m_notes.emplace_back(name, value); }
  // A failed check, reported by the parent.
  void Fail(const std::string& what) { m_failures.push_back("frame " + std::to_string(frame) + ": " + what); }
  // After a frame: its front buffer, read back as pixels for the parent
  // (SAMPLE_GAME_RESULT::Captured(name)); for moments the play finds as
  // it goes, where SAMPLE_GAME_PLAY::captures states frames beforehand.
  void Capture(const std::string& name) {
    KSERV::DISPLAY_CONTEXT* context = KSERV::GetDisplayContext();
    if (context == nullptr) return Fail("no display to capture " + name);
    context->CaptureFrontBuffer((CaptureFolder() + "/capture-" + std::to_string(m_captures++) + ".bmp").c_str());
    Note(CAPTURE_NOTE, name);
  }
  static constexpr const char* CAPTURE_NOTE = "capture";
  // A pad attached at the play's start (SAMPLE_GAME_PLAY::attachPad): its
  // index, -1 when none could be made.
  int32_t Pad() const { return PadIndex(); }

  static std::set<int32_t>& HeldKeys() {
    static std::set<int32_t> held;
    return held;
  }
  static int32_t& PadIndex() {
    static int32_t pad = -1;
    return pad;
  }
  static std::string& CaptureFolder() {
    static std::string folder;
    return folder;
  }

 private:
  std::vector<std::pair<std::string, std::string>>& m_notes;
  std::vector<std::string>& m_failures;
  inline static int32_t m_captures = 0;
};

struct SAMPLE_GAME_PLAY {
  // The sample's folder: the one made for the program when empty (a
  // damaged copy otherwise, CopySample).
  std::string sample;
  // The documents folder (profile, log, saves): a fresh one when empty.
  std::string documents;
  int32_t frames = 100;
  // The game is to end by itself (its own quit) before `frames`, which is
  // then only the limit: a play that reaches it fails, saying so.
  bool endsByItself = false;
  // Frames whose front buffer is read back.
  std::vector<int32_t> captures;
  // The sound rendered during the play is kept.
  bool sound = false;
  // A virtual game controller attached before the start.
  bool attachPad = false;
  // The start movie plays; otherwise it is finished before the first frame
  // (as a player skipping it), and the player has control from the start.
  bool startMovie = false;
  // Options added to the command line (e.g. "--escape-quits", "--window").
  std::vector<std::string> options;
  // Called in the child before the program starts (a fault hook set).
  std::function<void()> beforeStart;
  std::function<void(SAMPLE_GAME_FRAME&)> beforeFrame;
  std::function<void(SAMPLE_GAME_FRAME&)> afterFrame;
};

struct SAMPLE_GAME_RESULT {
  // The child ended by itself (not by a signal), with this code.
  bool exited = false;
  int exitCode = -1;
  int signal = 0;
  // The frames played.
  int32_t framesPlayed = 0;
  std::string log;     // the program's log file
  std::string output;  // its terminal output (sanitizer reports included)
  std::string documents;
  std::map<int32_t, FRAME_IMAGE> frames;
  // The frames the play captured by name (SAMPLE_GAME_FRAME::Capture).
  std::map<std::string, FRAME_IMAGE> captured;
  std::vector<float> sound;  // float stereo, left first, at PLAY_SOUND_RATE
  std::vector<std::pair<std::string, std::string>> notes;
  std::vector<std::string> failures;

  // Ended with 0, every asked frame played (or, for a play that ends by
  // itself, ended before its limit), nothing failed.
  bool Finished() const { return exited && exitCode == 0 && failures.empty(); }

  // The last note of the name, "" when none.
  std::string Note(const std::string& name) const {
    for (auto at = notes.rbegin(); at != notes.rend(); ++at)
      if (at->first == name) return at->second;
    return "";
  }

  // The last note of the name read as a number, 0 when none.
  int32_t NoteNumber(const std::string& name) const { return std::atoi(Note(name).c_str()); }

  // The program's own warnings and reports, as the sample check reads
  // them: log lines of warnings, failures and errors, call stacks, script
  // errors, sanitizer reports; not the missing descriptions of types.
  std::vector<std::string> Messages() const {
    std::vector<std::string> found;
    for (const std::string* text : {&log, &output}) {
      std::istringstream lines(*text);
      std::string line;
      while (std::getline(lines, line)) {
        const bool message = line.rfind("[WARNING]", 0) == 0 || line.rfind("[FAILURE]", 0) == 0 ||
                             line.rfind("[ERROR]", 0) == 0 || line.find("Call-stack") != std::string::npos ||
                             line.find("Script error") != std::string::npos ||
                             line.find("runtime error") != std::string::npos ||
                             line.find("AddressSanitizer") != std::string::npos;
        const bool noDescription = line.find("DESC: type ") != std::string::npos &&
                                   line.find(" has no description") != std::string::npos;
        if (message && !noDescription) found.push_back(line);
      }
    }
    return found;
  }

  // The captured frame, or null when it was not captured.
  const FRAME_IMAGE* Frame(int32_t frame) const {
    auto at = frames.find(frame);
    return at != frames.end() ? &at->second : nullptr;
  }

  // The frame captured under the name, or null.
  const FRAME_IMAGE* Captured(const std::string& name) const {
    auto at = captured.find(name);
    return at != captured.end() ? &at->second : nullptr;
  }

  // What went wrong, for a failed check's text.
  std::string Summary() const {
    std::string text = exited ? "exit code " + std::to_string(exitCode) : "killed by signal " + std::to_string(signal);
    text += ", " + std::to_string(framesPlayed) + " frames played";
    for (const std::string& failure : failures) text += "\n  " + failure;
    if (!notes.empty()) {
      text += "\n  notes:";
      for (const auto& [name, value] : notes) text += " [" + name + ": " + value + "]";
    }
    for (const std::string& message : Messages()) text += "\n  " + message;
    if (!exited || exitCode != 0) text += "\n--- output ---\n" + output.substr(output.size() > 4000 ? output.size() - 4000 : 0);
    return text;
  }
};

namespace GAME_RUN_DETAIL {

inline std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Notes and failures cross to the parent one a line, tab-separated, with
// "\\", "\t" and "\n" escaped.
inline std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

inline std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
  }
  return out;
}

// The folder of the program's plays, removed when the program ends (by
// the parent only: children end without destructors).
class WORK_FOLDER {
 public:
  WORK_FOLDER() : m_owner(::getpid()) {
    m_path = std::filesystem::temp_directory_path() / ("vyn-sample-game-" + std::to_string(::getpid()));
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
  }
  ~WORK_FOLDER() {
    std::error_code ignored;
    if (::getpid() == m_owner && std::getenv("VYN_SAMPLE_GAME_KEEP") == nullptr)
      std::filesystem::remove_all(m_path, ignored);
  }
  const std::filesystem::path& Path() const { return m_path; }
  // A new empty folder under it, named after the stem.
  std::filesystem::path Fresh(const std::string& stem) {
    const std::filesystem::path path = m_path / (stem + "-" + std::to_string(++m_count));
    std::filesystem::create_directories(path);
    return path;
  }

 private:
  pid_t m_owner;
  std::filesystem::path m_path;
  int m_count = 0;
};

inline WORK_FOLDER& Work() {
  static WORK_FOLDER work;
  return work;
}

// The application object of a play, in the child: the play's callbacks
// around each frame, and the loopback device's sound of each frame.
class PLAYING_APP : public RUN::RUNTIME_APP {
 public:
  PLAYING_APP(const SAMPLE_GAME_PLAY& play, TEST::SCRIPTED_INPUT_DEVICE& input) : m_play(play), m_input(input) {}

  bool OnIdle(int32_t count) override {
    if (GetFrameCount() == 0 && !m_play.startMovie) SINT::FinishAllMovies();
    if (m_play.beforeFrame) {
      SAMPLE_GAME_FRAME frame(GetFrameCount() + 1, m_input, *this, notes, failures);
      m_play.beforeFrame(frame);
    }
    const bool more = RUNTIME_APP::OnIdle(count);
    RenderFrameSound();
    if (m_play.afterFrame) {
      SAMPLE_GAME_FRAME frame(GetFrameCount(), m_input, *this, notes, failures);
      m_play.afterFrame(frame);
    }
    return more;
  }

  std::vector<std::pair<std::string, std::string>> notes;
  std::vector<std::string> failures;
  std::vector<float> sound;

 private:
  void RenderFrameSound() {
    PLATFORM::AUDIO_DEVICE* device = PLATFORM::AUDIO_DEVICE::GetLastOpened();
    if (device == nullptr || !device->IsLoopback()) return;
    const int32_t frames = PLAY_SOUND_RATE * SAMPLE_FRAME_STEP_MS / 1000;
    m_block.resize(static_cast<size_t>(frames) * 2);
    if (!device->Render(m_block.data(), frames)) return;
    if (m_play.sound) sound.insert(sound.end(), m_block.begin(), m_block.end());
  }

  const SAMPLE_GAME_PLAY& m_play;
  TEST::SCRIPTED_INPUT_DEVICE& m_input;
  std::vector<float> m_block;
};

// The child's part: never returns.
[[noreturn]] inline void RunChild(const SAMPLE_GAME_PLAY& play, const std::filesystem::path& sample,
                                  const std::filesystem::path& documents, const std::filesystem::path& out) {
  namespace fs = std::filesystem;
  const int terminal = ::open((out / "output.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (terminal >= 0) {
    ::dup2(terminal, 1);
    ::dup2(terminal, 2);
    ::close(terminal);
  }
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("VYN_MESSAGEBOX_ANSWER", "ignore", 1);
  ::unsetenv(PLATFORM::AUDIO_DEVICE::CAPTURE_VARIABLE);
  ::setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
  const fs::path processes = out / "no-processes";
  fs::create_directories(processes);
  PLATFORM::AUDIO_DEVICE::SetLoopbackMode(true, PLAY_SOUND_RATE);
  SAMPLE_GAME_FRAME::CaptureFolder() = out.string();

  static TEST::SCRIPTED_INPUT_DEVICE* input = new TEST::SCRIPTED_INPUT_DEVICE();
  if (play.attachPad) {
    std::string why;
    SAMPLE_GAME_FRAME::PadIndex() = input->AttachPad("Sample pad", 0x0001, false, &why);
    if (SAMPLE_GAME_FRAME::PadIndex() < 0) std::fprintf(stderr, "no virtual pad: %s\n", why.c_str());
  }
  static PLAYING_APP* application = new PLAYING_APP(play, *input);
  application->SetProcessRoot(processes.c_str());

  std::vector<std::string> arguments = {"Runtime", (sample / "Sample.ini").string(), "--frames",
                                        std::to_string(play.frames), "--fixed-step",
                                        std::to_string(SAMPLE_FRAME_STEP_MS)};
  for (int32_t frame : play.captures) {
    arguments.push_back("--capture");
    arguments.push_back(std::to_string(frame));
    arguments.push_back((out / ("frame" + std::to_string(frame) + ".bmp")).string());
  }
  arguments.insert(arguments.end(), play.options.begin(), play.options.end());
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  if (play.beforeStart) play.beforeStart();
  // The process's status as the program gives it (0 after an ordinary quit).
  const int code = RUN::ProcessExitStatus(*application, application->Start(static_cast<int>(argv.size()), argv.data()));

  std::ofstream notes(out / "notes.txt", std::ios::binary);
  for (const auto& [name, value] : application->notes) notes << Escape(name) << '\t' << Escape(value) << '\n';
  notes.close();
  std::ofstream failures(out / "failures.txt", std::ios::binary);
  for (const std::string& failure : application->failures) failures << Escape(failure) << '\n';
  if (application->IsStartupAborted()) failures << "the start-up was aborted\n";
  failures.close();
  std::ofstream(out / "frames.txt") << application->GetFrameCount() << '\n';
  if (play.sound) {
    std::ofstream sound(out / "sound.f32", std::ios::binary);
    sound.write(reinterpret_cast<const char*>(application->sound.data()),
                static_cast<std::streamsize>(application->sound.size() * sizeof(float)));
  }
  if (RUN::RUNTIME_LOG* log = RUN::RUNTIME_LOG::GetInstance(); log != nullptr && !log->GetPath().empty()) {
    std::error_code ignored;
    fs::copy_file(log->GetPath(), out / "log.txt", fs::copy_options::overwrite_existing, ignored);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

// Waits for the child and reads what it wrote into the folder: how it
// ended, the log, the terminal output, the notes and the failures.
inline bool WaitAndRead(pid_t child, const std::filesystem::path& out, SAMPLE_GAME_RESULT& result) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      result.failures.push_back("waitpid failed");
      return false;
    }
  }
  result.exited = WIFEXITED(status);
  result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.log = ReadText(out / "log.txt");
  result.output = ReadText(out / "output.txt");
  std::istringstream notes(ReadText(out / "notes.txt"));
  std::string line;
  while (std::getline(notes, line)) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) result.notes.emplace_back(Unescape(line.substr(0, tab)), Unescape(line.substr(tab + 1)));
  }
  std::istringstream failures(ReadText(out / "failures.txt"));
  while (std::getline(failures, line)) result.failures.push_back(Unescape(line));
  return true;
}

}  // namespace GAME_RUN_DETAIL

// The sample: the one VYN_SAMPLE_MADE names (made once a ctest run for all
// the test program's processes: CMakeLists.txt), else made once for the
// test program; "" (with the reason on the terminal) when the named folder
// holds no sample or make-sample failed. Plays read it and never write
// into it; a test that damages the sample damages a copy (CopySample).
inline const std::string& SampleGameFolder() {
  static const std::string folder = [] {
    if (const char* made = std::getenv("VYN_SAMPLE_MADE"); made != nullptr && *made != '\0') {
      std::error_code error;
      if (std::filesystem::exists(std::filesystem::path(made) / "Sample.ini", error)) return std::string(made);
      std::fprintf(stderr, "VYN_SAMPLE_MADE names %s, which holds no sample\n", made);
      return std::string();
    }
    const std::filesystem::path path = GAME_RUN_DETAIL::Work().Path() / "sample";
    const std::string command =
        std::string(VYN_MAKE_SAMPLE) + " '" + path.string() + "' >'" + path.string() + ".log' 2>&1";
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "make-sample failed:\n%s\n", GAME_RUN_DETAIL::ReadText(path.string() + ".log").c_str());
      return std::string();
    }
    return path.string();
  }();
  return folder;
}

// A fresh documents folder (profile, log, saves) for plays that share it.
inline std::string FreshDocuments() { return GAME_RUN_DETAIL::Work().Fresh("documents").string(); }

// A copy of the made sample, to damage; "" when there is no sample.
inline std::string CopySample(const std::string& name) {
  if (SampleGameFolder().empty()) return "";
  const std::filesystem::path copy = GAME_RUN_DETAIL::Work().Fresh(name);
  std::filesystem::copy(SampleGameFolder(), copy, std::filesystem::copy_options::recursive);
  return copy.string();
}

// Damage of a file (of a copy): the byte at the offset inverted; the file
// cut to a size. False when the file is missing or shorter.
inline bool FlipFileByte(const std::string& file, uint64_t offset) {
  std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
  char byte = 0;
  if (!io.seekg(static_cast<std::streamoff>(offset)) || !io.get(byte)) return false;
  io.seekp(static_cast<std::streamoff>(offset));
  io.put(static_cast<char>(~byte));
  return static_cast<bool>(io);
}

inline bool CutFile(const std::string& file, uint64_t size) {
  std::error_code error;
  if (std::filesystem::file_size(file, error) < size || error) return false;
  std::filesystem::resize_file(file, size, error);
  return !error;
}

// Why a child forked now would not start clean ("" when it would): other
// threads run in this process (engine work done here, outside a child).
inline std::string ParentIsTouched() {
  const int32_t threads = TEST::ThreadsOfThisProcess();
  if (threads <= 1) return "";
  return "the test process runs " + std::to_string(threads) +
         " threads: a test before this one did engine work outside a child (do it in RunApart)";
}

// Runs engine work in a child process, as a play runs, so that the test
// process stays clean for the plays after it: the work reports through
// Note and Fail. The result holds the notes, the failures, the terminal
// output and how the child ended (Finished: with 0, nothing failed).
struct APART {
  void Note(const std::string& name, const std::string& value) { notes.emplace_back(name, value); }
  void Fail(const std::string& what) { failures.push_back(what); }
  std::vector<std::pair<std::string, std::string>> notes;
  std::vector<std::string> failures;
};

inline SAMPLE_GAME_RESULT RunApart(const std::function<void(APART&)>& work) {
  namespace fs = std::filesystem;
  SAMPLE_GAME_RESULT result;
  const fs::path out = GAME_RUN_DETAIL::Work().Fresh("apart");
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int terminal = ::open((out / "output.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (terminal >= 0) {
      ::dup2(terminal, 1);
      ::dup2(terminal, 2);
      ::close(terminal);
    }
    APART apart;
    work(apart);
    std::ofstream notes(out / "notes.txt", std::ios::binary);
    for (const auto& [name, value] : apart.notes)
      notes << GAME_RUN_DETAIL::Escape(name) << '\t' << GAME_RUN_DETAIL::Escape(value) << '\n';
    notes.close();
    std::ofstream failures(out / "failures.txt", std::ios::binary);
    for (const std::string& failure : apart.failures) failures << GAME_RUN_DETAIL::Escape(failure) << '\n';
    failures.close();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
  }
  if (child < 0) {
    result.failures.push_back("fork failed");
    return result;
  }
  GAME_RUN_DETAIL::WaitAndRead(child, out, result);
  return result;
}

// Plays the sample in a child process, as stated; the result holds what
// the child wrote. A sample that could not be made gives a result that
// failed, saying so.
inline SAMPLE_GAME_RESULT PlaySampleGame(const SAMPLE_GAME_PLAY& play) {
  namespace fs = std::filesystem;
  SAMPLE_GAME_RESULT result;
  const std::string sample = play.sample.empty() ? SampleGameFolder() : play.sample;
  if (sample.empty()) {
    result.failures.push_back("make-sample failed");
    return result;
  }
  if (const std::string touched = ParentIsTouched(); !touched.empty()) {
    result.failures.push_back(touched);
    return result;
  }
  const fs::path out = GAME_RUN_DETAIL::Work().Fresh("play");
  result.documents = play.documents.empty() ? FreshDocuments() : play.documents;
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = ::fork();
  if (child == 0) GAME_RUN_DETAIL::RunChild(play, sample, result.documents, out);
  if (child < 0) {
    result.failures.push_back("fork failed");
    return result;
  }
  if (!GAME_RUN_DETAIL::WaitAndRead(child, out, result)) return result;
  result.framesPlayed = std::atoi(GAME_RUN_DETAIL::ReadText(out / "frames.txt").c_str());
  if (play.endsByItself && result.framesPlayed >= play.frames)
    result.failures.push_back("the game did not end by itself within " + std::to_string(play.frames) + " frames");
  else if (!play.endsByItself && result.framesPlayed < play.frames)
    result.failures.push_back("only " + std::to_string(result.framesPlayed) + " of " + std::to_string(play.frames) +
                              " frames played");
  int32_t named = 0;
  for (const auto& [kind, name] : result.notes) {
    if (kind != SAMPLE_GAME_FRAME::CAPTURE_NOTE) continue;
    FRAME_IMAGE image;
    std::string why;
    const fs::path file = out / ("capture-" + std::to_string(named++) + ".bmp");
    if (ReadFrameBitmap(GAME_RUN_DETAIL::ReadBytes(file), image, why)) result.captured[name] = std::move(image);
    else result.failures.push_back("capture " + name + " not read: " + why);
  }
  for (int32_t frame : play.captures) {
    const fs::path file = out / ("frame" + std::to_string(frame) + ".bmp");
    FRAME_IMAGE image;
    std::string why;
    if (ReadFrameBitmap(GAME_RUN_DETAIL::ReadBytes(file), image, why)) result.frames[frame] = std::move(image);
    else result.failures.push_back("frame " + std::to_string(frame) + " not captured: " + why);
  }
  if (play.sound) {
    const std::vector<uint8_t> bytes = GAME_RUN_DETAIL::ReadBytes(out / "sound.f32");
    result.sound.resize(bytes.size() / sizeof(float));
    if (!result.sound.empty()) std::memcpy(result.sound.data(), bytes.data(), result.sound.size() * sizeof(float));
  }
  return result;
}

// The frame reduced as the comparison reduces it.
inline FRAME_IMAGE ReducedFrame(const FRAME_IMAGE& frame) {
  FRAME_IMAGE reduced;
  if (!ReduceFrame(frame, FRAME_BLOCK, reduced)) reduced = FRAME_IMAGE();
  return reduced;
}

// Whether two reduced frames differ in more than the fraction of their
// blocks (by more than the tolerance).
inline bool FramesDiffer(const FRAME_IMAGE& a, const FRAME_IMAGE& b, double fraction = FRAME_FRACTION) {
  FRAME_DIFFERENCE difference;
  if (!CompareFrames(a, b, FRAME_TOLERANCE, difference)) return true;
  return static_cast<double>(difference.beyond) > fraction * static_cast<double>(difference.pixels);
}

// The captured frame against the reference tools/sample-frames/NAME.ppm.
// With VYN_SAMPLE_FRAMES_OUT set, the reduced frame is written there as
// NAME.ppm instead, and the check passes.
inline ::testing::AssertionResult MatchesReference(const FRAME_IMAGE* image, const std::string& name) {
  if (image == nullptr) return ::testing::AssertionFailure() << name << ": the frame was not captured";
  const FRAME_IMAGE reduced = ReducedFrame(*image);
  if (reduced.width == 0) return ::testing::AssertionFailure() << name << ": the frame cannot be reduced";
  if (const char* out = std::getenv("VYN_SAMPLE_FRAMES_OUT"); out != nullptr && *out != '\0') {
    const std::vector<uint8_t> bytes = FramePpmBytes(reduced);
    std::ofstream(std::filesystem::path(out) / (name + ".ppm"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return ::testing::AssertionSuccess() << "written";
  }
  const std::string file = std::string(VYN_SAMPLE_FRAMES) + "/" + name + ".ppm";
  FRAME_IMAGE reference;
  std::string why;
  if (!ReadFramePpm(GAME_RUN_DETAIL::ReadBytes(file), reference, why))
    return ::testing::AssertionFailure() << "no reference " << file << ": " << why;
  FRAME_DIFFERENCE difference;
  if (!CompareFrames(reduced, reference, FRAME_TOLERANCE, difference))
    return ::testing::AssertionFailure() << name << ": the frame is " << reduced.width << " x " << reduced.height
                                         << ", the reference " << reference.width << " x " << reference.height;
  if (static_cast<double>(difference.beyond) > FRAME_FRACTION * static_cast<double>(difference.pixels))
    return ::testing::AssertionFailure() << name << ": the frame differs from " << file << ": " << difference.beyond
                                         << " of " << difference.pixels << " blocks beyond " << FRAME_TOLERANCE
                                         << " (largest " << difference.largest << ")";
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult MatchesReference(const SAMPLE_GAME_RESULT& run, int32_t frame,
                                                   const std::string& name) {
  return MatchesReference(run.Frame(frame), name);
}

// The root mean square of a channel (0 left, 1 right) of the sound between
// two times in seconds.
inline double SoundRms(const std::vector<float>& sound, int channel, double from, double to) {
  const auto a = static_cast<size_t>(std::max(0.0, from) * PLAY_SOUND_RATE);
  const auto b = std::min(sound.size() / 2, static_cast<size_t>(std::max(0.0, to) * PLAY_SOUND_RATE));
  double sum = 0.0;
  for (size_t i = a; i < b; ++i) sum += static_cast<double>(sound[i * 2 + channel]) * sound[i * 2 + channel];
  return b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0.0;
}

// How well the white letters in a band of rows (percent of the height)
// stand out from what lies behind them: the share of their pixels (each
// channel above LETTER_WHITE) that have a dark pixel (each channel below
// LETTER_DARK) within two pixels across, down or diagonally. A plain white
// letter on a light picture (the figure, a lit wall) has none about it, one
// with a dark outline or backing always has, over any picture. -1 when the
// band holds no letter pixel.
constexpr int LETTER_WHITE = 220;
constexpr int LETTER_DARK = 50;
// The share above which a text reads well.
constexpr double READABLE_SHARE = 0.95;
inline double DarkAroundLetters(const FRAME_IMAGE& frame, double top, double bottom) {
  const auto below = [&](int x, int y, int limit) {
    const uint8_t* p = &frame.rgb[(static_cast<size_t>(y) * frame.width + x) * 3];
    return p[0] < limit && p[1] < limit && p[2] < limit;
  };
  const auto above = [&](int x, int y, int limit) {
    const uint8_t* p = &frame.rgb[(static_cast<size_t>(y) * frame.width + x) * 3];
    return p[0] > limit && p[1] > limit && p[2] > limit;
  };
  const int from = std::max(2, static_cast<int>(frame.height * top / 100.0));
  const int to = std::min(frame.height - 2, static_cast<int>(frame.height * bottom / 100.0));
  int64_t letters = 0, outlined = 0;
  for (int y = from; y < to; ++y)
    for (int x = 2; x < frame.width - 2; ++x) {
      if (!above(x, y, LETTER_WHITE)) continue;
      ++letters;
      bool dark = false;
      for (int dy = -2; dy <= 2 && !dark; ++dy)
        for (int dx = -2; dx <= 2 && !dark; ++dx) dark = below(x + dx, y + dy, LETTER_DARK);
      outlined += dark ? 1 : 0;
    }
  return letters > 0 ? static_cast<double>(outlined) / static_cast<double>(letters) : -1.0;
}

// In a play's child: the camera of the viewport on screen, null when none
// is shown.
inline SINT::SCRIPT_CAMERA* ShownCamera() {
  SINT::DISPLAY* display = SINT::DISPLAY::GetInstancePointer();
  auto* list = display != nullptr
                   ? KCOM::OfClass<SINT::SCRIPT_VIEWPORT_LIST>(display->GetViewportList().GetCommunicator(0))
                   : nullptr;
  SINT::SCRIPT_VIEWPORT* viewport = list != nullptr && list->GetViewportCount() > 0 ? list->GetViewportObject(0) : nullptr;
  return viewport != nullptr ? SINT::SCRIPT_CAMERA::From(viewport->GetCamera()) : nullptr;
}

// In a play's child: where the eye of the viewport on screen is (its
// camera's node), false when none is shown.
inline bool ShownEye(POINT3D& eye) {
  SINT::SCRIPT_CAMERA* camera = ShownCamera();
  M3D::NODE* node = camera != nullptr ? camera->GetNode() : nullptr;
  if (node == nullptr) return false;
  const VECTOR at = node->GetGlobalPosition();
  eye = POINT3D(at.x, at.y, at.z);
  return true;
}

// The time in seconds of the frame's end (the sound rendered after it).
inline double FrameTime(int32_t frame) { return frame * SAMPLE_FRAME_STEP_MS / 1000.0; }

// How much of a sound (mono samples at its rate) the played sound's left
// channel holds, starting between two times in seconds: the largest
// normalised correlation (-1 to 1) of the sound with the played one over
// those starts. Both are first brought to LIKENESS_RATE by averaging (the
// sample's tones lie far below its half), so that a sound heard among
// others scores well above one that is not heard.
constexpr int32_t LIKENESS_RATE = 11025;
inline double SoundLikeness(const std::vector<float>& played, const std::vector<int16_t>& sound, int32_t soundRate,
                            double fromStart, double toStart) {
  const auto reduce = [](auto at, size_t count, int32_t rate) {
    const size_t factor = static_cast<size_t>(std::max(1, rate / LIKENESS_RATE));
    std::vector<double> out(count / factor);
    for (size_t i = 0; i < out.size(); ++i) {
      double sum = 0.0;
      for (size_t k = 0; k < factor; ++k) sum += at(i * factor + k);
      out[i] = sum / static_cast<double>(factor);
    }
    return out;
  };
  const std::vector<double> heard =
      reduce([&](size_t i) { return static_cast<double>(played[i * 2]); }, played.size() / 2, PLAY_SOUND_RATE);
  const std::vector<double> wanted =
      reduce([&](size_t i) { return static_cast<double>(sound[i]); }, sound.size(), soundRate);
  double wantedEnergy = 0.0;
  for (double v : wanted) wantedEnergy += v * v;
  if (wanted.empty() || wantedEnergy <= 0.0) return 0.0;
  const auto first = static_cast<size_t>(std::max(0.0, fromStart) * LIKENESS_RATE);
  const auto last = static_cast<size_t>(std::max(0.0, toStart) * LIKENESS_RATE);
  double best = -1.0;
  for (size_t start = first; start <= last && start + wanted.size() <= heard.size(); ++start) {
    double product = 0.0, energy = 0.0;
    for (size_t i = 0; i < wanted.size(); ++i) {
      product += heard[start + i] * wanted[i];
      energy += heard[start + i] * heard[start + i];
    }
    if (energy > 0.0) best = std::max(best, product / std::sqrt(energy * wantedEnergy));
  }
  return best;
}

}  // namespace VYN::SAMPLE
