// SPDX-License-Identifier: Apache-2.0
// How a command text falls apart into program arguments when no shell is
// involved: the quote handling of "cmd /c" followed by the Windows rules
// for splitting a command line.
#ifndef BROVANTA_HOST_COMMAND_WORDS_H_
#define BROVANTA_HOST_COMMAND_WORDS_H_

#include <string>
#include <vector>

// As "cmd /c" treats its text: one that begins with a double quote loses
// that character and the last double quote of the text.
std::string stripOuterQuotes(const std::string& text);

// Splits a command line into arguments: blanks and tabs separate, double
// quotes group (and are removed), backslashes are literal except before a
// double quote, where 2n backslashes give n and leave the quote to group,
// and 2n+1 give n and a literal quote.
std::vector<std::string> splitCommandWords(const std::string& text);

// How cmd.exe reads the text after "/c", in the parts that matter here:
// a text that begins with a double quote loses it and the last double
// quote of the text; in the rest every double quote toggles cmd's quote
// state, and outside that state a caret makes the next character plain
// (and is removed), while & | < > act, and so does a ( that opens the
// command (only blanks before it). Elsewhere ( and ) are plain.

// The text with a caret before each & | < > ^ that stands outside cmd's
// quote state, and before a ( that opens the command, so that cmd acts on
// none of them and passes the text on as it stands. Percent signs and
// line breaks are left as they are.
std::string caretEscapedForInterpreter(const std::string& text);

#endif  // BROVANTA_HOST_COMMAND_WORDS_H_
