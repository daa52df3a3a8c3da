/*
 * Lets tests of character code run against a motion link that writes each command down as a line
 * of text instead of moving anything. A watch made by the link is a small real object behind an
 * ordinary reference, so the code under test can hold it and hand it back. Commands that change a
 * watch or a mix find the object again from that reference and store the new value in it, and the
 * queries answer from the stored values. A test therefore checks either the order of the recorded
 * lines or the state of the object.
 */
#pragma once
// Stand-ins for what characters reach of character motion and the
// cut-scenes (GameLayer/Sources/Character/CharacterMotionLink.h).
//
// FAKE_CHARACTER_PART (test class 6440): one small object that plays a
// watch animation, a mix animation or a dialogue; a watch knows whether it
// was stopped and what it was last told.
// RECORDING_CHARACTER_MOTION_LINK makes watches of that class, answers from
// them and appends every call it receives to one list ("StartWatch",
// "SetWatchState 1 0", "ActivateVapour", "AttachCharacterColliders", ...).
// INSTALLED_CHARACTER_MOTION_LINK installs it for its lifetime.
//
// Header only: used by the game layer's tests, fuzz targets and benchmarks,
// which link the game layer.

#include <cstdio>
#include <string>
#include <vector>

#include "GameLayer/Sources/Character/CharacterMotionLink.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "TestKit/Sources/TestClass.h"

namespace VYN::TEST {

class FAKE_CHARACTER_PART : public KCOM::COMMUNICATOR {
 public:
  // The descriptor is registered under this number, so it must differ from the id of every other
  // class in the process; CLASS_LIST_GUARD reports ids that two descriptors share.
  static constexpr int32_t CLASS_ID = 6440;
  enum KIND { WATCH, MIX, DIALOG };

  using COMMUNICATOR::COMMUNICATOR;

  // Set by Create after construction, because creation through the descriptor has no way to pass
  // it; an object made otherwise counts as a WATCH.
  KIND kind = WATCH;
  bool stopped = false;
  bool started = false;
  COM_INSTANCE node;    // the node a watch was started on
  COM_INSTANCE target;  // a watch's target
  POINT3D point{0.0f, 0.0f, 0.0f};
  // Both stay -1 until SetMixBoneLimits stores a pair, so a test can tell that no limits arrived.
  int32_t first = -1, last = -1;  // a mix's bone limits

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor() {
    return TEST_CLASS<FAKE_CHARACTER_PART>::Descriptor(CLASS_ID);
  }
  // The object is reached only through the returned reference; a test that wants its fields calls
  // From on it.
  static COM_INSTANCE Create(KIND kind) {
    COM_INSTANCE reference;
    reference.CreateNewFromDescriptor(GetClassDescriptor(), VYN_STRING(""));
    if (FAKE_CHARACTER_PART* object = From(reference)) object->kind = kind;
    return reference;
  }
  // Gives null for a null reference, for a handle that fails the address check and for an object
  // of another class. The address check has to come before GetHandle is dereferenced. The link's
  // methods rely on the null result: they still record the call but change no object.
  static FAKE_CHARACTER_PART* From(const COM_INSTANCE& reference) {
    if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
    return dynamic_cast<FAKE_CHARACTER_PART*>(reference.GetHandle()->GetInstance());
  }
};

class RECORDING_CHARACTER_MOTION_LINK : public SINT::CHARACTER_MOTION_LINK {
 public:
  std::vector<std::string> calls;
  // Counts the watches handed out, not the requests: with makesWatches false the "CreateWatch"
  // line is still recorded while this number stays as it is.
  int32_t watchesMade = 0;
  // False: CreateWatch makes nothing.
  bool makesWatches = true;

  COM_INSTANCE CreateWatch() override {
    Record("CreateWatch");
    if (!makesWatches) return COM_INSTANCE();
    ++watchesMade;
    return FAKE_CHARACTER_PART::Create(FAKE_CHARACTER_PART::WATCH);
  }
  // Sets started but leaves stopped alone, so a watch that was stopped before still reports itself
  // as stopped after a new start.
  void StartWatch(const COM_INSTANCE& watch, const COM_INSTANCE& node) override {
    Record("StartWatch");
    if (FAKE_CHARACTER_PART* part = FAKE_CHARACTER_PART::From(watch)) {
      part->started = true;
      part->node = node;
    }
  }
  // The state lives only in the recorded line: true and false become "SetWatchState 1 0". The
  // watch object keeps nothing of it, as with the angles and rotation below.
  void SetWatchState(const COM_INSTANCE&, bool state, bool parameter) override {
    Record("SetWatchState " + std::to_string(state ? 1 : 0) + " " + std::to_string(parameter ? 1 : 0));
  }
  void SetWatchTarget(const COM_INSTANCE& watch, const COM_INSTANCE& target, int32_t parameter) override {
    Record("SetWatchTarget " + std::to_string(parameter));
    if (FAKE_CHARACTER_PART* part = FAKE_CHARACTER_PART::From(watch)) part->target = target;
  }
  void SetWatchTargetPosition(const COM_INSTANCE& watch, const POINT3D& point) override {
    Record("SetWatchTargetPosition " + Number(point.x) + " " + Number(point.y) + " " + Number(point.z));
    if (FAKE_CHARACTER_PART* part = FAKE_CHARACTER_PART::From(watch)) part->point = point;
  }
  void SetWatchAngles(const COM_INSTANCE&, int32_t channel, const VECTOR& v) override {
    Record("SetWatchAngles " + std::to_string(channel) + " " + Number(v.x) + " " + Number(v.y) + " " + Number(v.z));
  }
  void SetWatchRotation(const COM_INSTANCE&, int32_t channel, const VECTOR& v) override {
    Record("SetWatchRotation " + std::to_string(channel) + " " + Number(v.x) + " " + Number(v.y) + " " +
           Number(v.z));
  }
  // Clears the target reference only; a point stored by SetWatchTargetPosition stays in the
  // object.
  void ClearWatchTarget(const COM_INSTANCE& watch) override {
    Record("ClearWatchTarget");
    if (FAKE_CHARACTER_PART* part = FAKE_CHARACTER_PART::From(watch)) part->target.Clear();
  }
  // A reference that is no fake part counts as stopped, so code that waits for a watch to end does
  // not wait on a missing one. Queries add no line to calls, so polling does not disturb the
  // recorded order.
  bool IsWatchStopped(const COM_INSTANCE& watch) override {
    FAKE_CHARACTER_PART* part = FAKE_CHARACTER_PART::From(watch);
    return part == nullptr || part->stopped;
  }
  void StopWatch(const COM_INSTANCE& watch) override {
    Record("StopWatch");
    if (FAKE_CHARACTER_PART* part = FAKE_CHARACTER_PART::From(watch)) part->stopped = true;
  }
  // Answers by the kind given to Create, so a test must create the animation as MIX to reach the
  // code for mixes.
  bool IsMixAnimation(const COM_INSTANCE& animation) override {
    FAKE_CHARACTER_PART* part = FAKE_CHARACTER_PART::From(animation);
    return part != nullptr && part->kind == FAKE_CHARACTER_PART::MIX;
  }
  void SetMixBoneLimits(const COM_INSTANCE& animation, int32_t first, int32_t last) override {
    Record("SetMixBoneLimits " + std::to_string(first) + " " + std::to_string(last));
    if (FAKE_CHARACTER_PART* part = FAKE_CHARACTER_PART::From(animation)) {
      part->first = first;
      part->last = last;
    }
  }
  void ApplyMixToPlayer(const COM_INSTANCE&, const COM_INSTANCE&) override { Record("ApplyMixToPlayer"); }
  void SetVapourOffset(const COM_INSTANCE&, const VECTOR& v) override {
    Record("SetVapourOffset " + Number(v.x) + " " + Number(v.y) + " " + Number(v.z));
  }
  void ActivateVapour(const COM_INSTANCE&, const COM_INSTANCE&) override { Record("ActivateVapour"); }
  void DeactivateVapour(const COM_INSTANCE&, const COM_INSTANCE&) override { Record("DeactivateVapour"); }
  void SetVapourEmitter(const COM_INSTANCE&, const COM_INSTANCE&) override { Record("SetVapourEmitter"); }
  void SetVapourParameters(const COM_INSTANCE&, float a, float b) override {
    Record("SetVapourParameters " + Number(a) + " " + Number(b));
  }
  void AttachCharacterColliders(const COM_INSTANCE&) override { Record("AttachCharacterColliders"); }
  // The eight arguments follow the name in array order, each after one space, so eight zeros give
  // "PlayDialog 0 0 0 0 0 0 0 0".
  void PlayDialog(const COM_INSTANCE&, const COM_INSTANCE&, const int32_t (&arguments)[8]) override {
    std::string text = "PlayDialog";
    for (int32_t a : arguments) text += " " + std::to_string(a);
    Record(text);
  }
  void StopDialog(const COM_INSTANCE&) override { Record("StopDialog"); }
  void ClearFlowDialogSpeaker(const COM_INSTANCE&) override { Record("ClearFlowDialogSpeaker"); }

  // How many calls start with the text.
  int32_t Count(const std::string& prefix) const {
    // Only the start of a line is compared, so "SetWatchTarget" also counts
    // "SetWatchTargetPosition 1 2 3"; "SetWatchTarget " with its space does not. An empty prefix
    // counts every line.
    int32_t n = 0;
    for (const std::string& call : calls)
      if (call.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
  }

 private:
  void Record(const std::string& call) { calls.push_back(call); }
  // %g keeps six significant digits and drops trailing zeros: 1.0f becomes "1", 0.5f "0.5" and
  // 1234567.0f "1.23457e+06". Expected lines in tests must be written in that form.
  static std::string Number(float value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
    return text;
  }
};

// Installs a recording link for its lifetime (the default again after).
class INSTALLED_CHARACTER_MOTION_LINK {
 public:
  // The link is a member, so it exists before this body installs its address and is destroyed only
  // after the destructor has taken that address out.
  INSTALLED_CHARACTER_MOTION_LINK() { SINT::CHARACTER_MOTION_LINK::Install(&link); }
  ~INSTALLED_CHARACTER_MOTION_LINK() { SINT::CHARACTER_MOTION_LINK::Install(nullptr); }
  // A copy's destructor would uninstall the link while the first object still needs it.
  INSTALLED_CHARACTER_MOTION_LINK(const INSTALLED_CHARACTER_MOTION_LINK&) = delete;
  INSTALLED_CHARACTER_MOTION_LINK& operator=(const INSTALLED_CHARACTER_MOTION_LINK&) = delete;

  RECORDING_CHARACTER_MOTION_LINK link;
};

}  // namespace VYN::TEST
