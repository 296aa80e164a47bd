#include "core/end-run.h"

#include "host/console.h"

namespace {

// Deliberately 1, not 0, whether the run succeeded or not.
constexpr int kExitStatus = 1;

}  // namespace

void endRun() { hostExit(kExitStatus); }
