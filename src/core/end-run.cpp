// SPDX-License-Identifier: Apache-2.0
#include "core/end-run.h"

#include "host/console.h"

// Leaves through hostExit, with status 0 for Done and 1 otherwise.
void endRun(RunVerdict verdict) { hostExit(verdict == RunVerdict::Done ? 0 : 1); }

void endRun() { endRun(RunVerdict::Failed); }
