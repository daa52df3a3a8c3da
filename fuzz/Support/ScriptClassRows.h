#pragma once
// The classes whose methods scripts may call, as the programs that call
// them all use them (the script-method fuzz target, the method sweep): a
// row per class, or per table of shapes of a class, with the object its
// calls go to, and the table of live objects that reference arguments and
// reference slots name.
//
// The rows of the fixed table come first (the fuzz seeds name those by
// index), then, by class id, a row without shapes or maker for every other
// class of the registry with a method a script may call: the programs link
// the whole of every library, so that the registry holds each class of the
// program that registers itself. A class added later adds a row to the
// fixed table (its descriptor, its shapes or none, and a maker of the
// object the calls go to, or none for one its descriptor makes) and, when
// its methods take objects of classes not in the live table yet, a line
// there.
//
// Objects are made when first asked for and all go with
// ReleaseScriptClassObjects. Main thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::KCOM {
class CLASS_DESCRIPTOR;
}

namespace VYN::FUZZ {

struct SCRIPT_CLASS_ROW {
  KCOM::CLASS_DESCRIPTOR* descriptor;
  // Null for a class that publishes no shapes: its methods are called by
  // number with words of the caller's choosing.
  const KSERV::SCRIPT_METHOD_SIGNATURE* (*signatures)(int32_t& count);
  // The object the calls go to (null: one the class's descriptor makes,
  // none for a value type or a singleton).
  COM_INSTANCE (*make)();
  // The class id the row stands for: its descriptor's, or for a class made
  // concrete here, the engine class it derives from.
  int32_t covers;
};

// Registers the test classes the makers use and installs the motion links
// they need (once per process), sets every class descriptor up, and points
// the documents folder (save games, profiles) at a scratch folder of the
// process, emptied by ReleaseScriptClassObjects and removed at exit.
void PrepareScriptClasses();

// Every row; the first GetFixedScriptClassRowCount are the fixed table's.
const std::vector<SCRIPT_CLASS_ROW>& GetScriptClassRows();
size_t GetFixedScriptClassRowCount();

// A new object for the row's calls (null for a value type or a singleton).
COM_INSTANCE MakeScriptClassObject(const SCRIPT_CLASS_ROW& row);

// The live objects: one of each class the methods take, and some they do
// not, each made when first asked for. The count is fixed.
size_t GetLiveObjectCount();
const COM_INSTANCE& GetLiveObject(size_t index);

// Lets go of an object made for the calls as a script lets go of the word
// that holds it (its count given back through the scripts' storage), so
// that what the engine does with a script's last count is done: a node
// tree that only its own links still hold goes.
void LetGoAsAScript(COM_INSTANCE& object);

// Lets go of every object made since the last call (the live table, the
// sample figures, anim chains, what waits for a frame to be deleted, the
// managers made on the way) and of the files the calls wrote, so that
// memory and disk stay flat from run to run.
// References the caller holds must go first.
void ReleaseScriptClassObjects();

}  // namespace VYN::FUZZ
