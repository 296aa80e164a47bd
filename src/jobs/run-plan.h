// SPDX-License-Identifier: Apache-2.0
// What every conversion of a run follows: the request read from the
// command line and the converter that engine selection chose for it.
// Program entry makes it once; everything below only reads it.
#ifndef BROVANTA_JOBS_RUN_PLAN_H_
#define BROVANTA_JOBS_RUN_PLAN_H_

#include "core/conversion-settings.h"
#include "engines/engine-selection.h"

struct RunPlan {
  ConversionSettings settings;
  SelectedEngine engine;
};

#endif  // BROVANTA_JOBS_RUN_PLAN_H_
