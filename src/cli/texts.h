// SPDX-License-Identifier: Apache-2.0
// The program's fixed texts for the user, printed to standard output.
#ifndef BROVANTA_CLI_TEXTS_H_
#define BROVANTA_CLI_TEXTS_H_

void printBanner();
void printAbout();
void printUsage();
// The usage text, a line for each option it does not name, and where the
// guide is.
void printHelp();

#endif  // BROVANTA_CLI_TEXTS_H_
