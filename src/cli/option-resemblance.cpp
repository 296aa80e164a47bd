// SPDX-License-Identifier: Apache-2.0
#include "cli/option-resemblance.h"

#include <algorithm>
#include <cstddef>

#include "core/ascii-case.h"

namespace {

// The options that the argument loop (cli/argument-loop.cpp) takes as the
// program's own. A name ending in "=" takes its value inside the argument.
struct OwnOption {
  const char* name;   // lower case, as matched
  const char* shown;  // as the warning names it
};

constexpr OwnOption kOwnOptions[] = {
    {"-about", "-about"},
    {"-s", "-s"},
    {"-ns", "-ns"},
    {"-skip", "-skip"},
    {"-overwrite", "-overwrite"},
    {"-update", "-update"},
    {"-n", "-n"},
    {"-group", "-group"},
    {"-removegone", "-removegone"},
    {"-brief", "-brief"},
    {"-report=", "-report=FILE"},
    {"-imagemagick", "-imagemagick"},
    {"-im", "-im"},
    {"-ghostscript", "-ghostscript"},
    {"-gs", "-gs"},
    {"-irfanview", "-irfanview"},
    {"-i-view", "-i-view"},
    {"-iv", "-iv"},
    {"-iconvert=", "-iconvert=NAME"},
    {"-itype=", "-itype=TYPE"},
    {"-jobs=", "-jobs=N"},
    {"-otype=", "-otype=TYPE"},
    {"-timeout=", "-timeout=SECONDS"},
};

// Fewer characters than this after the dashes draw no warning.
constexpr std::size_t kFewestCharacters = 3;

// True when b is a with one character inserted, removed or replaced, or
// with two neighbouring characters swapped.
bool oneEditApart(const std::string& a, const std::string& b) {
  const std::string& shorter = a.size() <= b.size() ? a : b;
  const std::string& longer = a.size() <= b.size() ? b : a;
  if (longer.size() - shorter.size() > 1) return false;
  std::size_t same = 0;  // the length of the common start
  while (same < shorter.size() && shorter[same] == longer[same]) ++same;
  if (shorter.size() < longer.size()) {
    return shorter.compare(same, std::string::npos, longer, same + 1, std::string::npos) == 0;
  }
  if (same == shorter.size()) return false;  // equal
  if (shorter.compare(same + 1, std::string::npos, longer, same + 1, std::string::npos) == 0) {
    return true;  // one replaced
  }
  return same + 1 < shorter.size() && shorter[same] == longer[same + 1] &&
         shorter[same + 1] == longer[same] &&
         shorter.compare(same + 2, std::string::npos, longer, same + 2, std::string::npos) == 0;
}

bool allDigits(const std::string& text) {
  return text.find_first_not_of("0123456789") == std::string::npos;
}

// How other tools ask for conversions at once: make's and xargs's -j and
// -jN (also --jobs), GNU parallel's and xargs's -PN. Ghostscript ignores
// them, so the run would use one place without a word. A lone -P is one
// of Ghostscript's switches.
bool asksForJobsElsewhere(const std::string& lower) {
  if (lower == "--jobs") return true;
  if (lower.size() < 2 || lower[0] != '-') return false;
  const std::string number = lower.substr(2);
  return (lower[1] == 'j' && allDigits(number)) ||
         (lower[1] == 'p' && !number.empty() && allDigits(number));
}

}  // namespace

bool takesJobsValueElsewhere(const std::string& typed, const std::string& next) {
  const std::string lower = asciiLowerCopy(typed);
  return (lower == "--jobs" || lower == "-j") && !next.empty() && allDigits(next);
}

std::string optionResemblanceWarning(const std::string& typed) {
  if (typed.empty() || typed[0] != '-') return "";
  const std::string lower = asciiLowerCopy(typed);
  if (asksForJobsElsewhere(lower)) {
    return "Warning: " + typed + " is handed on to the converter; did you mean -jobs=N?\n";
  }
  const std::size_t equals = lower.find('=');
  // The option's name: up to the first "=", which it keeps.
  const std::string named = equals == std::string::npos ? lower : lower.substr(0, equals + 1);
  // Its characters after the dashes, "=" left out.
  const std::size_t dashes = std::min(named.find_first_not_of('-'), named.size());
  const std::size_t characters = named.size() - dashes - (named.back() == '=' ? 1 : 0);
  if (characters < kFewestCharacters) return "";
  std::string meant;
  for (const OwnOption& option : kOwnOptions) {
    const std::string name = option.name;
    const bool takesValue = name.back() == '=';
    if (!oneEditApart(takesValue ? named : lower, name)) continue;
    meant += (meant.empty() ? "" : " or ") + std::string(option.shown);
  }
  if (meant.empty()) return "";
  return "Warning: " + typed + " is handed on to the converter; did you mean " + meant + "?\n";
}
