// SPDX-License-Identifier: Apache-2.0
// What a group's process prints, split among its members however the
// reads cut it: Ghostscript's by the marks before each document, mogrify's
// by the inputs its lines name; and what became of each member.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "jobs/group-output.h"

namespace {

// Members with the given inputs; Ghostscript marks them "m0", "m1", ...
// and ends with "end".
struct Group {
  explicit Group(const std::vector<std::string>& inputs) : prepared(inputs.size()) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      prepared[i].inputPath = inputs[i];
      members.push_back(&prepared[i]);
      MemberKeys member;
      member.mark = "m" + std::to_string(i);
      keys.members.push_back(member);
    }
    keys.endMark = "end";
  }
  std::vector<PreparedConversion> prepared;
  std::vector<const PreparedConversion*> members;
  GroupKeys keys;
};

// What each member was given of standard output (the last: the group's
// own), text fed in pieces of size bytes (0: whole).
struct Split {
  std::vector<std::string> text;
  std::vector<MemberEnd> ends;
  std::size_t current = 0;
};
Split splitOf(GroupKind kind, const Group& group, const std::string& text, std::size_t size,
              const ProcessEnd& end) {
  GroupOutput output(kind, group.members, group.keys);
  Split split;
  split.text.resize(group.members.size() + 1);
  const GroupOutput::Take take = [&](std::size_t member, OutputStream stream,
                                     const std::string& piece) {
    ASSERT_EQ(stream, OutputStream::Standard);
    ASSERT_LE(member, group.members.size());
    split.text[member] += piece;
  };
  const std::size_t step = size == 0 ? text.size() : size;
  for (std::size_t at = 0; at < text.size(); at += step) {
    output.feed(OutputStream::Standard, text.substr(at, step), take);
  }
  split.current = output.current();
  output.flush(take);
  if (kind == GroupKind::Ghostscript) split.ends = output.membersEnded(end);
  return split;
}

ProcessEnd endedAs(ProcessEndKind kind, int exitCode) {
  ProcessEnd end;
  end.kind = kind;
  end.exitCode = exitCode;
  return end;
}

// Each case is fed whole and in pieces that cut its marks and lines
// everywhere.
const std::size_t kPieceSizes[] = {0, 1, 2, 3, 5, 8, 13};

TEST(GroupOutputSplit, GhostscriptTextGoesToTheDocumentWhoseMarkCameLast) {
  using E = MemberEnd;
  struct Case {
    const char* name;
    std::size_t members;
    std::string text;
    ProcessEnd end;
    std::vector<std::string> expected;  // each member's, then the group's own
    std::vector<MemberEnd> ends;
  };
  const ProcessEnd well = endedAs(ProcessEndKind::Exited, 0);
  const Case cases[] = {
      {"two documents",
       2,
       "GPL Ghostscript\n[brovanta m0 0]\npage 1\n[brovanta m1 3]\npage 2\n[brovanta end 4]\n"
       "bye\n",
       well,
       {"page 1\n", "page 2\n", "GPL Ghostscript\nbye\n"},
       {E::Completed, E::Completed}},
      {"marks ended as on Windows",
       2,
       "[brovanta m0 0]\r\nx\r\n[brovanta m1 1]\r\ny\r\n[brovanta end 2]\r\n",
       well,
       {"x\r\n", "y\r\n", ""},
       {E::Completed, E::Completed}},
      {"what only looks like a mark is the document's text",
       2,
       "[brovanta m0 0]\n[brovanta m9 0]\n[brovanta m1 done]\n[brovanta m1]\n[brovanta m1 0]\n"
       "[brovanta\n[brovanta end 0]\n",
       well,
       {"[brovanta m9 0]\n[brovanta m1 done]\n[brovanta m1]\n", "[brovanta\n", ""},
       {E::Completed, E::Completed}},
      {"the start of a mark printed by a document does not swallow the next mark",
       2,
       "[brovanta m0 0]\n[brovanta [brovanta m0 failed]\n[brovanta m1 1]\n[brovanta end 2]\n",
       well,
       {"[brovanta ", "", ""},
       {E::RunAlone, E::Completed}},
      {"a mark's key printed by a document without its end is text",
       2,
       "[brovanta m0 0]\n[brovanta m1 [brovanta m1 1]\nok\n[brovanta end 2]\n",
       well,
       {"[brovanta m1 ", "ok\n", ""},
       {E::Completed, E::Completed}},
      {"an unclosed mark at the end is text",
       1,
       "[brovanta m0 0]\nok\n[brovanta m0",
       well,
       {"ok\n[brovanta m0", ""},
       {E::RunAlone}},
      {"a document that failed runs alone",
       2,
       "[brovanta m0 0]\nError: /undefined\n[brovanta m0 failed]\n[brovanta m1 0]\n"
       "[brovanta end 1]\n",
       well,
       {"Error: /undefined\n", "", ""},
       {E::RunAlone, E::Completed}},
      {"a process that ended early finished the documents before the last begun",
       3,
       "[brovanta m0 0]\n[brovanta m1 1]\n",
       endedAs(ProcessEndKind::Exited, 1),
       {"", "", "", ""},
       {E::Completed, E::RunAlone, E::RunAlone}},
      {"a stop request interrupts the document begun last",
       3,
       "[brovanta m0 0]\n[brovanta m1 1]\nhalf\n",
       endedAs(ProcessEndKind::Interrupted, 0),
       {"", "half\n", "", ""},
       {E::Completed, E::Interrupted, E::NotReached}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> inputs;
    for (std::size_t i = 0; i < c.members; ++i) inputs.push_back("in" + std::to_string(i) + ".ps");
    const Group group(inputs);
    for (std::size_t size : kPieceSizes) {
      const Split split = splitOf(GroupKind::Ghostscript, group, c.text, size, c.end);
      EXPECT_EQ(split.text, c.expected) << c.name << ", pieces of " << size;
      EXPECT_EQ(split.ends, c.ends) << c.name << ", pieces of " << size;
    }
  }
}

TEST(GroupOutputSplit, GhostscriptPagesAreThoseNumberedInTheDocumentsTurn) {
  const Group group({"a.ps", "b.ps", "c.ps"});
  GroupOutput output(GroupKind::Ghostscript, group.members, group.keys);
  const GroupOutput::Take ignore = [](std::size_t, OutputStream, const std::string&) {};
  output.feed(OutputStream::Standard,
              "[brovanta m0 0]\n[brovanta m1 3]\n[brovanta m2 3]\n[brovanta end 5]\n", ignore);
  output.flush(ignore);
  WrittenPages pages;
  ASSERT_TRUE(output.pagesOf(0, &pages));
  EXPECT_EQ(pages.first, 1);
  EXPECT_EQ(pages.last, 3);
  ASSERT_TRUE(output.pagesOf(1, &pages));
  EXPECT_GT(pages.first, pages.last) << "a document that wrote no page";
  ASSERT_TRUE(output.pagesOf(2, &pages));
  EXPECT_EQ(pages.first, 4);
  EXPECT_EQ(pages.last, 5);

  // Without the next mark, the pages of a turn are not known.
  GroupOutput cut(GroupKind::Ghostscript, group.members, group.keys);
  cut.feed(OutputStream::Standard, "[brovanta m0 0]\n[brovanta m1 3]\n", ignore);
  EXPECT_TRUE(cut.pagesOf(0, &pages));
  EXPECT_FALSE(cut.pagesOf(1, &pages));
  EXPECT_FALSE(cut.pagesOf(2, &pages));
}

TEST(GroupOutputSplit, MogrifyMessagesGoToTheInputTheyName) {
  const Group group({"dir/a.png", "dir/b.png", "dir/b.png.png"});
  // -verbose lines are left out but tell how far mogrify got; a message
  // goes to the input it names, whichever is being converted, the
  // longest name where one holds another; one that names none is the
  // group's own, and so is a last line without its line end.
  const std::string text =
      "dir/a.png PNG 10x10 10x10+0+0 8-bit sRGB 1.2KB 0.000u 0:00.000\n"
      "dir/a.png=>dir/a.gif PNG 10x10 10x10+0+0 8-bit sRGB 1.2KB 0.010u 0:00.001\n"
      "mogrify: improper image header `dir/b.png.png' @ error/png.c/ReadPNGImage/4092.\n"
      "some line -verbose adds\n"
      "dir/b.png[0] PNG 10x10 10x10+0+0 8-bit sRGB 1.2KB 0.000u 0:00.000\n"
      "mogrify: unable to read font `helvetica' @ warning/annotate.c/RenderType/999.\n"
      "mogrify: warning for `dir/b.png' @ warning/png.c/MagickPNGWarningHandler/1.\n"
      "mogrify: cut short";
  const std::vector<std::string> expected = {
      "", "mogrify: warning for `dir/b.png' @ warning/png.c/MagickPNGWarningHandler/1.\n",
      "mogrify: improper image header `dir/b.png.png' @ error/png.c/ReadPNGImage/4092.\n",
      "mogrify: unable to read font `helvetica' @ warning/annotate.c/RenderType/999.\n"
      "mogrify: cut short"};
  for (std::size_t size : kPieceSizes) {
    const Split split = splitOf(GroupKind::Mogrify, group, text, size, ProcessEnd());
    EXPECT_EQ(split.text, expected) << "pieces of " << size;
    EXPECT_EQ(split.current, 1u) << "pieces of " << size;
  }
}

TEST(GroupOutputSplit, MogrifyIsAtTheNextInputOnceItWroteEveryImageItRead) {
  // mogrify names an input only once it has read it all, which takes long
  // for a large image: meanwhile the one before it is finished.
  const Group group({"a.gif", "b.ppm", "c.ppm"});
  const struct {
    const char* name;
    std::string text;
    std::size_t current;
  } cases[] = {
      {"nothing read yet", "", 0},
      {"the first read", "a.gif[0] GIF 6x4\na.gif[1] GIF 6x4\n", 0},
      {"one of two images written",
       "a.gif[0] GIF 6x4\na.gif[1] GIF 6x4\na.gif=>o/a-0.png[0] GIF 6x4\n", 0},
      {"both images written",
       "a.gif[0] GIF 6x4\na.gif[1] GIF 6x4\na.gif=>o/a-0.png[0] GIF 6x4\n"
       "a.gif=>o/a-1.png[1] GIF 6x4\n",
       1},
      {"two images written as one file (it may still write)",
       "a.gif[0] GIF 6x4\na.gif[1] GIF 6x4\na.gif=>o/a.tiff[0] GIF 6x4\n", 0},
      {"the next read", "a.gif GIF 6x4\na.gif=>o/a.png GIF 6x4\nb.ppm PPM 9x4\n", 1},
      {"the last written",
       "a.gif GIF 6x4\na.gif=>o/a.png GIF 6x4\nb.ppm PPM 9x4\nb.ppm=>o/b.png PPM 9x4\n"
       "c.ppm PPM 9x4\nc.ppm=>o/c.png PPM 9x4\n",
       2},
  };
  for (const auto& c : cases) {
    for (std::size_t size : kPieceSizes) {
      const Split split = splitOf(GroupKind::Mogrify, group, c.text, size, ProcessEnd());
      EXPECT_EQ(split.current, c.current) << c.name << ", pieces of " << size;
    }
  }
}

}  // namespace
