/*
 * Lets script entity code run against a motion link whose answers come from objects the test
 * controls. Both fake classes are created through a descriptor and reached as COM_INSTANCE
 * references; their From functions turn a reference back into the C++ object, or give null for
 * anything else. The link depends on that lookup for its answers about a kit, so a test changes a
 * kit's fields through From, runs the entity, and then reads the link's calls.
 */
#pragma once
// Stand-ins for what script entities reach of character motion
// (GameLayer/Sources/ScriptEntity/EntityMotionLink.h), and a concrete
// script entity for tests.
//
// FAKE_MOTION_OBJECT: one small object class under a test class id that
// plays a motion kit (human or not), a kit's data or an address.
// RECORDING_MOTION_LINK answers from those objects and appends every kit
// call it receives to one list ("Walk 1.5", "SetEntity", ...).
// INSTALLED_MOTION_LINK installs it for its lifetime.
//
// FAKE_ENTITY_BEHAVIOUR: a behaviour of any kind (1 to 4) under a test
// class id that counts its updates and runs a hook the test gives; the
// link makes one per kind asked.
//
// Header only: used by the game layer's tests, fuzz targets and benchmarks,
// which link the game layer.

#include <cstdio>
#include <string>
#include <vector>

#include "GameLayer/Sources/ScriptEntity/EntityMotionLink.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityBehaviorAbc.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "TestKit/Sources/TestClass.h"

namespace VYN::TEST {

// One class plays all four roles, so the link tells them apart by the kind field and not by the
// class. The fields of the other roles exist on every object but have no meaning for it.
class FAKE_MOTION_OBJECT : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 9475;
  enum KIND { MOTION_KIT, HUMAN_MOTION_KIT, MOTION_KIT_DATA, ADDRESS };

  using COMMUNICATOR::COMMUNICATOR;

  // Create overwrites this after construction, because the descriptor makes the object without
  // knowing its role.
  KIND kind = MOTION_KIT;
  // Kit: what its data holds and what its requests answer.
  bool dataLoaded = true;
  // Written by the link's SetAttitudesAllowed as well as by the test, so a test can read back here
  // what the entity asked for.
  bool attitudesAllowed = true;
  int32_t animationIndex = 0;
  int32_t attitudeCode = 1;
  // The result of every request that goes through the link's Answer, such as Walk or Step.
  // RequestMotion does not look at it.
  bool answer = true;
  // Address.
  POINT3D position{0.0f, 0.0f, 0.0f};
  QUATERNION rotation;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor() {
    return TEST_CLASS<FAKE_MOTION_OBJECT>::Descriptor(CLASS_ID);
  }

  // A new run-time object of the kind.
  static COM_INSTANCE Create(KIND kind) {
    COM_INSTANCE reference;
    reference.CreateNewFromDescriptor(GetClassDescriptor(), VYN_STRING(""));
    // When no object was made, From gives null and the reference is returned as it stands.
    if (FAKE_MOTION_OBJECT* object = From(reference)) object->kind = kind;
    return reference;
  }
  static FAKE_MOTION_OBJECT* From(const COM_INSTANCE& reference) {
    // Both checks come before the handle is followed: a null reference has no object, and a handle
    // that fails IsHandleAddress must not be dereferenced. The cast below then gives null for an
    // instance of another class.
    if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
    return dynamic_cast<FAKE_MOTION_OBJECT*>(reference.GetHandle()->GetInstance());
  }
};

class FAKE_ENTITY_BEHAVIOUR : public SINT::SCRIPT_ENTITY_BEHAVIOR_ABC {
 public:
  static constexpr int32_t CLASS_ID = 9476;

  using SCRIPT_ENTITY_BEHAVIOR_ABC::SCRIPT_ENTITY_BEHAVIOR_ABC;

  void Update(SINT::SCRIPT_ENTITY_ABC* entity) override {
    // Counted before the hook runs, so the hook sees 1 in updates on the first call.
    ++updates;
    if (onUpdate != nullptr) onUpdate(*this, entity);
  }
  int32_t GetKind() override { return kind; }

  int32_t kind = 1;
  int32_t updates = 0;
  // A plain function pointer takes only a lambda without captures; a hook reaches its state
  // through self, the entity or a static variable.
  void (*onUpdate)(FAKE_ENTITY_BEHAVIOUR& self, SINT::SCRIPT_ENTITY_ABC* entity) = nullptr;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor() {
    // Passes the behaviour base's descriptor along, which FAKE_MOTION_OBJECT has no need of.
    return TEST_CLASS<FAKE_ENTITY_BEHAVIOUR>::Descriptor(CLASS_ID, nullptr,
                                                         SCRIPT_ENTITY_BEHAVIOR_ABC::GetClassDescriptor());
  }
  // Stores any kind it is given; the range of 1 to 4 is checked by the link's CreateBehaviour, not
  // here.
  static COM_INSTANCE Create(int32_t kind) {
    COM_INSTANCE reference;
    reference.CreateNewFromDescriptor(GetClassDescriptor(), VYN_STRING(""));
    if (FAKE_ENTITY_BEHAVIOUR* object = From(reference)) object->kind = kind;
    return reference;
  }
  static FAKE_ENTITY_BEHAVIOUR* From(const COM_INSTANCE& reference) {
    if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
    return dynamic_cast<FAKE_ENTITY_BEHAVIOUR*>(reference.GetHandle()->GetInstance());
  }
};

// Commands leave a line in calls, while questions about an object's type or state do not.
// SetAttitudesAllowed is the exception among the commands: it changes the kit's field and records
// nothing. A reference that is not a FAKE_MOTION_OBJECT is accepted throughout and gets the
// negative answer.
class RECORDING_MOTION_LINK : public SINT::ENTITY_MOTION_LINK {
 public:
  using KIND = FAKE_MOTION_OBJECT::KIND;

  bool IsMotionKit(const COM_INSTANCE& object) override {
    // A human kit counts as a motion kit too, so it answers true both here and in
    // IsHumanMotionKit.
    return Is(object, FAKE_MOTION_OBJECT::MOTION_KIT) || Is(object, FAKE_MOTION_OBJECT::HUMAN_MOTION_KIT);
  }
  bool IsHumanMotionKit(const COM_INSTANCE& object) override { return Is(object, FAKE_MOTION_OBJECT::HUMAN_MOTION_KIT); }
  bool IsMotionKitData(const COM_INSTANCE& object) override { return Is(object, FAKE_MOTION_OBJECT::MOTION_KIT_DATA); }
  bool IsAddress(const COM_INSTANCE& object) override { return Is(object, FAKE_MOTION_OBJECT::ADDRESS); }

  COM_INSTANCE CreateHumanMotionKit() override {
    Record("CreateHumanMotionKit");
    // The new kit has the default fields: data loaded, attitudes allowed and requests answered
    // with true. A test that needs other answers changes them through From on the returned
    // reference.
    return FAKE_MOTION_OBJECT::Create(FAKE_MOTION_OBJECT::HUMAN_MOTION_KIT);
  }
  void SetEntity(const COM_INSTANCE&, const COM_INSTANCE&) override { Record("SetEntity"); }
  void OnDataChanged(const COM_INSTANCE&, const COM_INSTANCE&) override { Record("OnDataChanged"); }
  void UnloadData(const COM_INSTANCE&) override { Record("UnloadData"); }
  bool IsDataLoaded(const COM_INSTANCE& kit) override {
    FAKE_MOTION_OBJECT* object = FAKE_MOTION_OBJECT::From(kit);
    return object != nullptr && object->dataLoaded;
  }
  void ResetToStand(const COM_INSTANCE&) override { Record("ResetToStand"); }
  bool StopMoving(const COM_INSTANCE& kit, float value) override { return Answer(kit, "StopMoving", value); }
  bool Walk(const COM_INSTANCE& kit, float direction) override { return Answer(kit, "Walk", direction); }
  bool Run(const COM_INSTANCE& kit, float direction) override { return Answer(kit, "Run", direction); }
  bool Orient(const COM_INSTANCE& kit, float angle) override { return Answer(kit, "Orient", angle); }
  bool OrientOnStairs(const COM_INSTANCE& kit, float angle) override { return Answer(kit, "OrientOnStairs", angle); }
  bool Step(const COM_INSTANCE& kit, float value) override { return Answer(kit, "Step", value); }
  bool WalkUpstairs(const COM_INSTANCE& kit, float value) override { return Answer(kit, "WalkUpstairs", value); }
  bool WalkDownstairs(const COM_INSTANCE& kit, float value) override { return Answer(kit, "WalkDownstairs", value); }
  bool RequestMotion(const COM_INSTANCE&, const VYN_STRING& name, float value, bool a, bool b) override {
    // The name "Jump" with 1.5, true and false gives "RequestMotion Jump 1.5 1 0". The text is
    // built from buffer and size, so it does not depend on a terminator.
    Record("RequestMotion " + std::string(name.GetBuffer(), static_cast<size_t>(name.GetSize())) + " " +
           Number(value) + (a ? " 1" : " 0") + (b ? " 1" : " 0"));
    // Refused whatever the kit's answer field says.
    return false;
  }
  void RestoreEntityTransform(const COM_INSTANCE&) override { Record("RestoreEntityTransform"); }
  bool GetAttitudesAllowed(const COM_INSTANCE& kit) override {
    FAKE_MOTION_OBJECT* object = FAKE_MOTION_OBJECT::From(kit);
    return object != nullptr && object->attitudesAllowed;
  }
  void SetAttitudesAllowed(const COM_INSTANCE& kit, bool allowed) override {
    if (FAKE_MOTION_OBJECT* object = FAKE_MOTION_OBJECT::From(kit)) object->attitudesAllowed = allowed;
  }
  void UpdateBlendInfos(const COM_INSTANCE&) override { Record("UpdateBlendInfos"); }
  int32_t GetCurrentAnimIndex(const COM_INSTANCE& kit) override {
    FAKE_MOTION_OBJECT* object = FAKE_MOTION_OBJECT::From(kit);
    // -1 marks a reference that is no fake object, which keeps it apart from the default index 0.
    return object != nullptr ? object->animationIndex : -1;
  }
  // The second argument is ignored: a kit has one attitude code for all of its values.
  int32_t GetAttitudeCode(const COM_INSTANCE& kit, int32_t) override {
    FAKE_MOTION_OBJECT* object = FAKE_MOTION_OBJECT::From(kit);
    return object != nullptr ? object->attitudeCode : 0;
  }
  bool GetAddressPlacement(const COM_INSTANCE& address, POINT3D& position, QUATERNION& rotation) override {
    FAKE_MOTION_OBJECT* object = FAKE_MOTION_OBJECT::From(address);
    // The kind is checked as well as the class, since a kit also has a position and rotation. On
    // false both outputs keep what the caller had in them.
    if (object == nullptr || object->kind != FAKE_MOTION_OBJECT::ADDRESS) return false;
    position = object->position;
    rotation = object->rotation;
    return true;
  }

  // ---- behaviour kinds ----
  COM_INSTANCE CreateBehaviour(int32_t kind) override {
    // Kinds outside 1 to 4 give an empty reference and leave no line in calls.
    if (kind < 1 || kind > 4) return COM_INSTANCE();
    Record("CreateBehaviour " + std::to_string(kind));
    return FAKE_ENTITY_BEHAVIOUR::Create(kind);
  }
  void SetTurnToTarget(const COM_INSTANCE&, const COM_INSTANCE&) override { Record("SetTurnToTarget"); }
  void SetTurnToTargetFromEntity(const COM_INSTANCE&, const COM_INSTANCE&) override {
    Record("SetTurnToTargetFromEntity");
  }
  // Succeeds for an entity with a human kit.
  bool PrepareGoTo(const COM_INSTANCE&, const COM_INSTANCE& entity) override {
    // Recorded before the entity is examined, so a preparation that fails still shows in calls.
    Record("PrepareGoTo");
    SINT::SCRIPT_ENTITY_ABC* object = SINT::SCRIPT_ENTITY_ABC::From(entity);
    return object != nullptr && IsHumanMotionKit(object->GetMotionKit());
  }
  void SetGoToTarget(const COM_INSTANCE&, const COM_INSTANCE&, float speedFactor) override {
    Record("SetGoToTarget " + Number(speedFactor));
  }
  // One velocity serves every entity; the test sets it on the link.
  VECTOR GetVelocity(const COM_INSTANCE&) override { return velocity; }

  std::vector<std::string> calls;
  VECTOR velocity{0.0f, 0.0f, 0.0f};

 private:
  static bool Is(const COM_INSTANCE& object, KIND kind) {
    FAKE_MOTION_OBJECT* fake = FAKE_MOTION_OBJECT::From(object);
    return fake != nullptr && fake->kind == kind;
  }
  static std::string Number(float value) {
    char text[32];
    // %g keeps six significant digits and drops trailing zeros, so 2.0f is recorded as "2" and
    // 0.1f as "0.1". Expected lines in tests must be written in that form.
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
    return text;
  }
  // Shared by the requests that take one number: Walk with 1.5 records "Walk 1.5" and then returns
  // the kit's answer field. The line is written even when the reference is no fake object and the
  // result is false.
  bool Answer(const COM_INSTANCE& kit, const char* name, float value) {
    Record(std::string(name) + " " + Number(value));
    FAKE_MOTION_OBJECT* object = FAKE_MOTION_OBJECT::From(kit);
    return object != nullptr && object->answer;
  }
  void Record(const std::string& call) { calls.push_back(call); }
};

// Installs a recording link for its lifetime, then the default again.
class INSTALLED_MOTION_LINK {
 public:
  INSTALLED_MOTION_LINK() { SINT::ENTITY_MOTION_LINK::Install(&link); }
  ~INSTALLED_MOTION_LINK() { SINT::ENTITY_MOTION_LINK::Install(nullptr); }
  // The installed address is that of the link member, so a copy would hold a link that was never
  // installed, and its end would uninstall the first one.
  INSTALLED_MOTION_LINK(const INSTALLED_MOTION_LINK&) = delete;
  INSTALLED_MOTION_LINK& operator=(const INSTALLED_MOTION_LINK&) = delete;

  RECORDING_MOTION_LINK link;
};

}  // namespace VYN::TEST
