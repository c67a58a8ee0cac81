/*
 * Rebuilds a channel's command interface by looking up its context and building the new object
 * first, so a failed lookup or allocation leaves the old interface in place.
 */
#include "source/hxfpga/WfmEngine.h"

#include "source/hxfpga/InstructionFramework.h"
#include "vqkora/cppNewDelete/newDelete.h"

namespace vqzorvikkbd {

void WfmEngine::initialize(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  vqifw::ContextInterface* context = mFramework->getWfmSubsystem(mChannel, status);
  if (status.isFatal()) return;
  vqwgen::CommandControl* fresh =
      new (VQ_NEW_ARGS(status)) vqwgen::CommandControl(context, mTarget, status);
  if (fresh == nullptr) return;
  delete mCommandControl;
  mCommandControl = fresh;
}

}  // namespace vqzorvikkbd
