// SPDX-License-Identifier: Apache-2.0
// How cmd.exe reads the text after "/c", as far as the checks of the
// caret escaping need it; shared by the fuzz target and any test that
// wants it. A model of cmd written apart from the program's escaping, so
// that the one checks the other.
#ifndef BROVANTA_TESTS_SUPPORT_INTERPRETER_PASSES_ON_H_
#define BROVANTA_TESTS_SUPPORT_INTERPRETER_PASSES_ON_H_

#include <string>

// What cmd passes on to the program for interpreterText, in *passedOn:
// a text that begins with a double quote loses it and the last double
// quote of the text; in the rest every double quote toggles cmd's quote
// state, and outside that state a caret makes the next character plain
// (and is removed), while & | < > act, and so does a ( that opens the
// command (only blanks before it). False when one of them would act.
bool interpreterPassesOn(const std::string& interpreterText, std::string* passedOn);

#endif  // BROVANTA_TESTS_SUPPORT_INTERPRETER_PASSES_ON_H_
