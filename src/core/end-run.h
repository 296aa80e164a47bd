// The one way a run ends.
#ifndef BROVANTA_CORE_END_RUN_H_
#define BROVANTA_CORE_END_RUN_H_

// Flushes standard output and ends the process with exit status 1, on every
// path, success included: scripts written for the program test for 1.
[[noreturn]] void endRun();

#endif  // BROVANTA_CORE_END_RUN_H_
