#include <gtest/gtest.h>

#include "cli/value-options.h"

TEST(OptionTakesValue, MatchesWholeNamesWithoutCase) {
  struct Case {
    const char* argument;
    bool takesValue;
  } cases[] = {
      {"-resize", true},   {"-RESIZE", true},  {"-Resize", true},
      {"-gaussian", true}, {"-GAUSSIAN", true}, {"-icongeometry", true},
      // Hyphens inside names are part of the name.
      {"-sampling-factor", true}, {"-virtual-pixel", true}, {"-text-font", true},
      // Only a whole match counts: neither prefixes nor extensions.
      {"-resize50%", false}, {"-res", false}, {"-resize=", false},
      // Ghostscript switches carry their value inside the argument.
      {"-sDEVICE=jpeggray", false}, {"-dSAFER", false}, {"-r300", false},
      // Options without a value.
      {"-trim", false}, {"-monochrome", false},
      {"@list.txt", false}, {"-", false}, {"", false},
      // First, last and a capitalised name of the list.
      {"-affine", true}, {"-write", true}, {"-iconGeometry", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(optionTakesValue(c.argument), c.takesValue) << c.argument;
  }
}
