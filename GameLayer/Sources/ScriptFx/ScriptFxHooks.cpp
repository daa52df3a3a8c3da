// The script manager's SCRIPT_FXS hook: the running effects' walk with the
// stick-input pass after it, and the clear-all steps of the stick input
// effects and the choose actions.
#include "GameLayer/Sources/ScriptFx/ScriptFxAbc.h"
#include "GameLayer/Sources/ScriptFx/StickInputFx.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/UserAction/ChooseAction.h"

namespace VYN::SINT {

namespace {

class SCRIPT_FX_LIST : public SCRIPT_FXS {
 public:
  void UpdateScriptFx() override { SINT::UpdateScriptFx(); }
  void ClearStickInputState() override { ReleaseStickInputResources(); }
  void ClearChooseActionState() override { SINT::ClearChooseActionState(); }
};

SCRIPT_FX_LIST s_scriptFxList;

}  // namespace

void UpdateScriptFx() {
  UpdateRunningScriptFx();
  StickInputPass();
}

void InstallScriptFxHooks() { SCRIPT_FXS::Install(&s_scriptFxList); }

}  // namespace VYN::SINT
