// SPDX-License-Identifier: Apache-2.0
// The program's fixed texts for the user, printed to standard output.
#ifndef BROVANTA_CLI_TEXTS_H_
#define BROVANTA_CLI_TEXTS_H_

void printBanner();
void printAbout();
void printUsage();

#endif  // BROVANTA_CLI_TEXTS_H_
