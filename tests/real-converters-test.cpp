// SPDX-License-Identifier: Apache-2.0
// The program driving the real Ghostscript and ImageMagick that Debian
// packages, end to end. The files the converters write are read back and
// checked: signatures, pixel sizes, page boxes and page counts. The bundled
// examples (examples/) are the inputs wherever they fit, so they are
// checked too.
//
// The converters are taken from /usr/bin, which comes first on the PATH of
// every run: another program named convert elsewhere on the machine never
// stands in for ImageMagick here. The tests skip when either converter is
// missing; scripts/test.sh installs both.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/real-converters.h"
#include "support/test-support.h"

namespace fs = std::filesystem;

namespace {

unsigned bigEndian(const std::string& bytes, std::size_t at, int count) {
  unsigned value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::string sizeText(unsigned width, unsigned height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// "WIDTHxHEIGHT" from a PNG's signature and IHDR chunk, or what is wrong.
std::string pngSize(const std::string& path) {
  const std::string data = readFile(path);
  if (data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return "not a PNG: " + path;
  if (data.size() < 24 || data.compare(12, 4, "IHDR") != 0) return "no IHDR: " + path;
  return sizeText(bigEndian(data, 16, 4), bigEndian(data, 20, 4));
}

// "WIDTHxHEIGHT" from a JPEG's start-of-frame segment, or what is wrong.
std::string jpegSize(const std::string& path) {
  const std::string data = readFile(path);
  if (data.compare(0, 3, "\xff\xd8\xff") != 0) return "not a JPEG: " + path;
  std::size_t at = 2;
  while (at + 9 <= data.size() && static_cast<unsigned char>(data[at]) == 0xff) {
    unsigned marker = static_cast<unsigned char>(data[at + 1]);
    unsigned length = bigEndian(data, at + 2, 2);
    // SOF0 to SOF15, but not DHT (C4), JPG (C8) or DAC (CC).
    if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) {
      return sizeText(bigEndian(data, at + 7, 2), bigEndian(data, at + 5, 2));
    }
    at += 2 + length;
  }
  return "no frame header: " + path;
}

// The page boxes of a PDF as "x0 y0 x1 y1", one per "/MediaBox", in file
// order; Ghostscript writes one per page. Empty, with a failure, when the
// file is no PDF. Needs a PDF without object streams (PDF 1.4).
std::vector<std::string> mediaBoxes(const std::string& path) {
  const std::string data = readFile(path);
  std::vector<std::string> boxes;
  if (data.compare(0, 5, "%PDF-") != 0) {
    ADD_FAILURE() << "not a PDF: " << path;
    return boxes;
  }
  for (std::size_t at = data.find("/MediaBox"); at != std::string::npos;
       at = data.find("/MediaBox", at + 1)) {
    std::size_t open = data.find('[', at);
    std::size_t close = data.find(']', open);
    if (open == std::string::npos || close == std::string::npos) break;
    std::istringstream numbers(data.substr(open + 1, close - open - 1));
    std::string box;
    for (std::string number; numbers >> number;) box += (box.empty() ? "" : " ") + number;
    boxes.push_back(box);
  }
  return boxes;
}

// Ghostscript's version as major * 100 + minor (9.10 gives 910); 0 when
// it cannot be read.
int ghostscriptVersion() {
  TempDir dir;
  RunResult result = runProgram(std::string(kSystemBin) + "/gs", {"--version"}, dir.path(),
                                {std::string("PATH=") + kSystemBin});
  int major = 0;
  int minor = 0;
  if (std::sscanf(result.output.c_str(), "%d.%d", &major, &minor) != 2) return 0;
  return major * 100 + minor;
}

class RealConverters : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = whyNoSystemConverters({"gs", "convert"});
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(fs::is_directory(examplesDir())) << "no examples at " << examplesDir();
    useSystemConverters(sandbox);
  }

  Sandbox sandbox;
};

TEST_F(RealConverters, TwelvePostScriptPagesBecomeTwelveNumberedPngs) {
  copyExample(sandbox, "brochure.ps", "brochure.ps");
  RunResult result = sandbox.run({"-r72", "brochure.ps", "pages/brochure.png"});
  EXPECT_TRUE(hasLine(result.output, "<<<brochure.ps => pages/brochure.png has been finished."))
      << result.output;

  std::set<std::string> expected;
  for (int page = 1; page <= 12; ++page) {
    char name[32];
    std::snprintf(name, sizeof name, "brochure%02d.png", page);
    expected.insert(name);
    // The handed-on -r72 makes one pixel of a point: the 200 x 100 page.
    EXPECT_EQ(pngSize(sandbox.at(std::string("pages/") + name)), "200x100");
  }
  EXPECT_EQ(entries(sandbox.at("pages")), expected);
}

// PDF 1.5 as current producers write it: the page tree lies in a
// compressed object stream, so its count is read from the structure.
TEST_F(RealConverters, PdfWithObjectStreamsBecomesZeroPaddedPngs) {
  copyInto(sandbox, examplesDir().parent_path() / "tests" / "fixtures" / "page-count",
           "object-streams.pdf", "book.pdf");
  RunResult result = sandbox.run({"-r72", "book.pdf", "pages/book.png"});
  EXPECT_NE(result.output.find("\"-sOutputFile=pages/book%02d.png\""), std::string::npos)
      << result.output;
  EXPECT_TRUE(hasLine(result.output, "<<<book.pdf => pages/book.png has been finished."))
      << result.output;
  std::set<std::string> expected;
  for (int page = 1; page <= 12; ++page) {
    char name[32];
    std::snprintf(name, sizeof name, "book%02d.png", page);
    expected.insert(name);
    EXPECT_EQ(pngSize(sandbox.at(std::string("pages/") + name)), "200x100");
  }
  EXPECT_EQ(entries(sandbox.at("pages")), expected);
}

TEST_F(RealConverters, OnePagePostScriptGivesOneUnnumberedFile) {
  copyExample(sandbox, "letter.ps", "letter.ps");
  RunResult result = sandbox.run({"letter.ps", "out/letter.png", "-r144"});
  EXPECT_TRUE(hasLine(result.output, "<<<letter.ps => out/letter.png has been finished."))
      << result.output;
  EXPECT_EQ(entries(sandbox.at("out")), std::set<std::string>{"letter.png"});
  // 300 x 150 points at 144 pixels an inch.
  EXPECT_EQ(pngSize(sandbox.at("out/letter.png")), "600x300");
}

// Joined with cat, the file keeps the letter's "%%Pages: 1"; its "%%Page:"
// lines give the count, so the pages are numbered and none is written over
// another.
TEST_F(RealConverters, PostScriptFilesJoinedWithCatGiveEveryPage) {
  writeFile(sandbox.at("joined.ps"), readFile((examplesDir() / "letter.ps").string()) +
                                         readFile((examplesDir() / "brochure.ps").string()));
  RunResult result = sandbox.run({"-r72", "joined.ps", "pages/joined.png"});
  EXPECT_TRUE(hasLine(result.output, "<<<joined.ps => pages/joined.png has been finished."))
      << result.output;
  std::set<std::string> expected;
  for (int page = 1; page <= 13; ++page) {
    char name[32];
    std::snprintf(name, sizeof name, "joined%02d.png", page);
    expected.insert(name);
    EXPECT_EQ(pngSize(sandbox.at(std::string("pages/") + name)), page == 1 ? "300x150" : "200x100")
        << name;
  }
  EXPECT_EQ(entries(sandbox.at("pages")), expected);
}

TEST_F(RealConverters, EpsToPdfThroughGhostscriptIsCroppedToTheBoundingBox) {
  copyExample(sandbox, "logo.eps", "logo.eps");
  // PDF 1.4 has no object streams, so the page dictionary stays readable.
  RunResult result = sandbox.run({"logo.eps", "logo.pdf", "-dCompatibilityLevel=1.4"});
  EXPECT_NE(result.output.find(" -dEPSCrop"), std::string::npos) << result.output;
  EXPECT_TRUE(hasLine(result.output, "<<<logo.eps => logo.pdf has been finished."))
      << result.output;
  // %%BoundingBox: 20 30 120 80 is a 100 x 50 point box: one page that size.
  EXPECT_EQ(mediaBoxes(sandbox.at("logo.pdf")), std::vector<std::string>{"0 0 100 50"});
}

TEST_F(RealConverters, PdfPagesBecomeNumberedJpegs) {
  copyExample(sandbox, "leaflet.pdf", "leaflet.pdf");
  RunResult result = sandbox.run({"leaflet.pdf", "jpg/leaflet.jpg"});
  EXPECT_TRUE(hasLine(result.output, "<<<leaflet.pdf => jpg/leaflet.jpg has been finished."))
      << result.output;
  // Three pages: one digit, no leading zeros.
  EXPECT_EQ(entries(sandbox.at("jpg")),
            (std::set<std::string>{"leaflet1.jpg", "leaflet2.jpg", "leaflet3.jpg"}));
  for (const char* name : {"jpg/leaflet1.jpg", "jpg/leaflet2.jpg", "jpg/leaflet3.jpg"}) {
    EXPECT_EQ(jpegSize(sandbox.at(name)), "240x120") << name;
  }
}

TEST_F(RealConverters, RasterImageThroughImageMagickTakesHandedOnOptions) {
  copyExample(sandbox, "raster/pattern.ppm", "pattern.ppm");
  RunResult result = sandbox.run({"pattern.ppm", "-resize", "50%", "half.png"});
  EXPECT_EQ(result.output.compare(0, 12, ">>>\"convert "), 0) << result.output;
  EXPECT_TRUE(hasLine(result.output, "<<<pattern.ppm => half.png has been finished."))
      << result.output;
  EXPECT_EQ(pngSize(sandbox.at("half.png")), "4x2");  // from 8 x 4
}

TEST_F(RealConverters, IconvertChoosesImageMagickOverAnotherConvertFoundFirst) {
  // A different program called convert comes first on PATH.
  sandbox.addConverter("convert");
  sandbox.setEnv("PATH", sandbox.bin() + ":" + kSystemBin);
  copyExample(sandbox, "raster/pattern.ppm", "pattern.ppm");

  sandbox.run({"pattern.ppm", "a.png"});
  EXPECT_EQ(sandbox.calls().size(), 1u) << "the first convert on PATH is run";

  RunResult result = sandbox.run({"-iconvert=/usr/bin/convert", "pattern.ppm", "b.png"});
  EXPECT_EQ(sandbox.calls().size(), 1u) << "the other convert is not run again";
  EXPECT_TRUE(hasLine(result.output, "<<<pattern.ppm => b.png has been finished."))
      << result.output;
  EXPECT_EQ(pngSize(sandbox.at("b.png")), "8x4");
}

TEST_F(RealConverters, RecursiveBatchMirrorsTheTreeAndASecondRunSkipsEveryOutput) {
  const struct {
    const char* input;
    const char* output;
    const char* size;
  } files[] = {
      {"in/a.ps", "out/a.png", "100x50"},
      {"in/sub/b.ps", "out/sub/b.png", "60x80"},
      {"in/sub/deeper/c.ps", "out/sub/deeper/c.png", "40x40"},
  };
  for (const auto& file : files) {
    int width = 0;
    int height = 0;
    std::sscanf(file.size, "%dx%d", &width, &height);
    makeDirectories(fs::path(sandbox.at(file.input)).parent_path().string());
    writeFile(sandbox.at(file.input), postScript(1, width, height));
  }
  writeFile(sandbox.at("in/sub/notes.txt"), "not PostScript");

  RunResult first = sandbox.run({"-s", "in/*.ps", "out/*.png"});
  for (const auto& file : files) {
    EXPECT_TRUE(hasLine(first.output, std::string("<<<") + file.input + " => " + file.output +
                                          " has been finished."))
        << first.output;
    EXPECT_EQ(pngSize(sandbox.at(file.output)), file.size);
  }
  EXPECT_EQ(entries(sandbox.at("out")), (std::set<std::string>{"a.png", "sub"}));
  EXPECT_EQ(entries(sandbox.at("out/sub")), (std::set<std::string>{"b.png", "deeper"}));
  EXPECT_TRUE(hasLine(first.output,
                      "All .ps files in all subdirectories have been converted successfully!"));

  RunResult second = sandbox.run({"-s", "in/*.ps", "out/*.png"});
  for (const auto& file : files) {
    EXPECT_TRUE(hasLine(second.output,
                        std::string("File ") + file.input + " exists and is skipped..."))
        << second.output;
  }
  EXPECT_EQ(second.output.find(">>>\""), std::string::npos) << "nothing is converted again";
}

TEST_F(RealConverters, ARejectedConversionIsReportedAndTheBatchGoesOn) {
  // Listed in byte order: the broken file comes first.
  makeDirectories(sandbox.at("in"));
  writeFile(sandbox.at("in/broken.ps"), "%!PS-Adobe-3.0\n%%Pages: 1\n{ unbalanced ( text\n");
  writeFile(sandbox.at("in/good.ps"), postScript(1, 30, 20));

  RunResult result = sandbox.run({"in/*.ps", "out/*.png"});
  EXPECT_NE(result.output.find("<<<in/broken.ps => out/broken.png has failed with exit code "),
            std::string::npos)
      << result.output;
  EXPECT_TRUE(hasLine(result.output, "<<<in/good.ps => out/good.png has been finished."))
      << result.output;
  EXPECT_EQ(pngSize(sandbox.at("out/good.png")), "30x20");
  EXPECT_TRUE(hasLine(result.output,
                      "All .ps files in current directory have been processed, "
                      "but 1 conversion(s) failed!"))
      << result.output;
  EXPECT_EQ(result.exitStatus, 1);
}

// The value of a DSC comment such as "%%BoundingBox:" in a file written by
// Ghostscript, or what is wrong.
std::string dscComment(const std::string& path, const std::string& comment) {
  const std::string text = readFile(path);
  if (text.compare(0, 4, "%!PS") != 0) return "not PostScript: " + path;
  std::string::size_type at = ("\n" + text).find("\n" + comment + " ");
  if (at == std::string::npos) return "no " + comment + " in " + path;
  std::string::size_type start = at + comment.size() + 1;
  return text.substr(start, text.find_first_of("\r\n", start) - start);
}

TEST_F(RealConverters, EpsAndPsOutputWorkOutOfTheBox) {
  // Ghostscript 9 dropped epswrite and pswrite, the table's devices for
  // eps, epi and ps; the program asks the Ghostscript it found, and takes
  // eps2write or ps2write where the old device is missing.
  const bool oldDevicesGone = ghostscriptVersion() >= 910;
  const std::string eps = oldDevicesGone ? "eps2write" : "epswrite";
  const std::string ps = oldDevicesGone ? "ps2write" : "pswrite";
  const struct {
    const char* why;
    const char* example;
    std::vector<std::string> args;
    std::string device;  // in the echoed command
    // Each output with the value of a DSC comment it must hold.
    std::vector<std::pair<std::string, std::string>> outputs;
    const char* comment;
  } cases[] = {
      {"PDF to EPS: one file per page, each with the page's box",
       "leaflet.pdf",
       {"leaflet.pdf", "out/paper.eps"},
       eps,
       {{"out/paper1.eps", "0 0 240 120"},
        {"out/paper2.eps", "0 0 240 120"},
        {"out/paper3.eps", "0 0 240 120"}},
       "%%BoundingBox:"},
      {"PostScript to PostScript keeps every page in one file",
       "brochure.ps",
       {"brochure.ps", "out/paper.ps"},
       ps,
       {{"out/paper.ps", "12"}},
       "%%Pages:"},
      {"PDF to PostScript",
       "leaflet.pdf",
       {"leaflet.pdf", "out/paper.ps"},
       ps,
       {{"out/paper.ps", "3"}},
       "%%Pages:"},
      {"EPS to EPS is cropped to the bounding box",
       "logo.eps",
       {"logo.eps", "out/paper.eps"},
       eps,
       {{"out/paper.eps", "0 0 100 50"}},
       "%%BoundingBox:"},
      {"a device handed on wins",
       "letter.ps",
       {"-sDEVICE=eps2write", "letter.ps", "out/paper.eps"},
       "",
       {{"out/paper.eps", "0 0 300 150"}},
       "%%BoundingBox:"},
      {"",
       "leaflet.pdf",
       {"leaflet.pdf", "out/paper.ps", "-sDEVICE=ps2write"},
       "",
       {{"out/paper.ps", "3"}},
       "%%Pages:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Sandbox box;
    useSystemConverters(box);
    copyExample(box, c.example, c.example);
    RunResult result = box.run(c.args);
    // EPS outputs are checked by their box, PostScript by its page count.
    const std::string named =
        c.comment == std::string("%%BoundingBox:") ? "out/paper.eps" : "out/paper.ps";
    EXPECT_TRUE(hasLine(result.output,
                        std::string("<<<") + c.example + " => " + named + " has been finished."))
        << result.output;
    if (!c.device.empty()) {
      EXPECT_NE(result.output.find(" -sDEVICE=" + c.device + " "), std::string::npos)
          << result.output;
    }
    std::set<std::string> written;
    for (const auto& output : c.outputs) {
      written.insert(output.first.substr(4));
      EXPECT_EQ(dscComment(box.at(output.first), c.comment), output.second) << output.first;
    }
    EXPECT_EQ(entries(box.at("out")), written);
  }
}

TEST_F(RealConverters, ImageMagicksEmptyFileOfARefusedJobIsTakenAwayAndTriedAgain) {
  // Debian's policy forbids ImageMagick to write PDF: it ends with status 1
  // and leaves an empty file, which a rerun must not take for the output.
  // Where the policy allows PDF the conversion simply succeeds.
  copyExample(sandbox, "raster/pattern.ppm", "in/pattern.ppm");
  const std::vector<std::string> args = {"-im", "in/*.ppm", "out/*.pdf"};
  for (int run = 0; run < 2; ++run) {
    RunResult result = sandbox.run(args);
    if (hasLine(result.output, "<<<in/pattern.ppm => out/pattern.pdf has been finished.")) {
      GTEST_SKIP() << "this ImageMagick may write PDF";
    }
    EXPECT_NE(result.output.find("<<<in/pattern.ppm => out/pattern.pdf has failed with exit code "),
              std::string::npos)
        << result.output;
    EXPECT_EQ(entries(sandbox.at("out")), std::set<std::string>{}) << "run " << run;
  }
}

TEST_F(RealConverters, ATruncatedPostScriptFileIsNotFinishedAndIsConvertedAgain) {
  // Cut before its page 12, the file still declares 25 pages; Ghostscript
  // writes 11 and ends with status 0.
  std::string text = postScript(25, 40, 30);
  text.erase(text.find("%%Page: 12 12"));
  makeDirectories(sandbox.at("in"));
  writeFile(sandbox.at("in/cut.ps"), text);
  const std::vector<std::string> args = {"-r36", "in/*.ps", "out/*.png"};
  RunResult result = sandbox.run(args);
  EXPECT_TRUE(hasLine(result.output,
                      "<<<in/cut.ps => out/cut.png has failed: the input declares "
                      "25 pages, but page 25 was not written!"))
      << result.output;
  EXPECT_EQ(entries(sandbox.at("out")), std::set<std::string>{});

  // Made whole, it is converted on the next run, and skipped on the one after.
  writeFile(sandbox.at("in/cut.ps"), postScript(25, 40, 30));
  result = sandbox.run(args);
  EXPECT_TRUE(hasLine(result.output, "<<<in/cut.ps => out/cut.png has been finished."))
      << result.output;
  EXPECT_EQ(entries(sandbox.at("out")).size(), 25u);
  result = sandbox.run(args);
  EXPECT_TRUE(hasLine(result.output, "File in/cut.ps exists and is skipped...")) << result.output;
}

TEST_F(RealConverters, PercentSignsInNamesAreConvertedUnderTheirOwnNames) {
  makeDirectories(sandbox.at("in"));
  writeFile(sandbox.at("in/Rabatt 50%.ps"), postScript(1, 40, 30));
  writeFile(sandbox.at("in/B\xc3\xbcro 10%d.ps"), postScript(2, 40, 30));
  copyExample(sandbox, "raster/pattern.ppm", "in/100%d %x.ppm");

  RunResult result = sandbox.run({"-r36", "in/*.ps", "out/*.png"});
  EXPECT_EQ(result.output.find("has failed"), std::string::npos) << result.output;
  result = sandbox.run({"in/*.ppm", "out/*.png"});
  EXPECT_EQ(result.output.find("has failed"), std::string::npos) << result.output;
  EXPECT_EQ(entries(sandbox.at("out")),
            (std::set<std::string>{"Rabatt 50%.png", "B\xc3\xbcro 10%d1.png",
                                   "B\xc3\xbcro 10%d2.png", "100%d %x.png"}));
  EXPECT_EQ(pngSize(sandbox.at("out/Rabatt 50%.png")), "20x15");
  EXPECT_EQ(pngSize(sandbox.at("out/100%d %x.png")), "8x4");
}

}  // namespace

TEST_F(RealConverters, AConversionWhoseOutputIsItsInputIsRefusedUnlessImageMagickDoesIt) {
  // Ghostscript empties its output before it reads its input: converting a
  // file onto itself, by whatever spelling or link, would leave one page of
  // three. ImageMagick reads the whole input first.
  const std::string refusal =
      "Error: The output %s is the input %s itself, which Ghostscript "
      "would destroy; it is not converted!";
  auto refused = [&](const std::string& output, const std::string& input) {
    std::string line = refusal;
    line.replace(line.find("%s"), 2, output);
    line.replace(line.find("%s"), 2, input);
    return line;
  };
  const struct {
    const char* why;
    std::vector<std::string> args;
    std::vector<std::string> lines;
  } cases[] = {
      {"the same name", {"d/a.pdf", "d/a.pdf"}, {refused("d/a.pdf", "d/a.pdf")}},
      {"another spelling of the directory, in a batch",
       {"-overwrite", "d/*.pdf", "d/./*.pdf"},
       {refused("d/./a.pdf", "d/a.pdf"), refused("d/./b.pdf", "d/b.pdf"),
        refused("d/./c.pdf", "d/c.pdf"),
        "All .pdf files in current directory have been processed, but 3 conversion(s) failed!"}},
      {"a hard link", {"d/a.pdf", "d/b.pdf"}, {refused("d/b.pdf", "d/a.pdf")}},
      {"a symbolic link", {"d/a.pdf", "d/c.pdf"}, {refused("d/c.pdf", "d/a.pdf")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove_all(sandbox.at("d"));
    copyExample(sandbox, "leaflet.pdf", "d/a.pdf");
    fs::create_hard_link(sandbox.at("d/a.pdf"), sandbox.at("d/b.pdf"));
    fs::create_symlink("a.pdf", sandbox.at("d/c.pdf"));
    const std::string before = readFile(sandbox.at("d/a.pdf"));
    RunResult result = sandbox.run(c.args);
    for (const std::string& line : c.lines) EXPECT_TRUE(hasLine(result.output, line)) << line;
    EXPECT_EQ(result.output.find(">>>\""), std::string::npos) << "a converter ran";
    EXPECT_EQ(readFile(sandbox.at("d/a.pdf")), before);
  }

  // An image resized in place, as mogrify would.
  copyExample(sandbox, "raster/pattern.ppm", "p/pattern.ppm");
  RunResult result = sandbox.run({"-overwrite", "p/*.ppm", "p/*.ppm", "-resize", "50%"});
  EXPECT_TRUE(hasLine(result.output, "<<<p/pattern.ppm => p/pattern.ppm has been finished."))
      << result.output;
  RunResult identify = runProgram(std::string(kSystemBin) + "/identify",
                                  {"-format", "%wx%h", sandbox.at("p/pattern.ppm")}, sandbox.work(),
                                  {std::string("PATH=") + kSystemBin});
  EXPECT_EQ(identify.output, "4x2");
}

// Ghostscript reads names as UTF-8 and drops every other byte: "caf\xe9"
// would be "caf". Such inputs and outputs reach it under plain names, and
// the outputs are put in place under their own.
TEST_F(RealConverters, NamesThatAreNotUtf8ReachGhostscriptUnderPlainNames) {
  // clang-format off
  struct Case {
    const char* why;
    std::string example;
    std::string input;       // written under in/
    std::string outputDir;   // the output directory
    std::vector<std::string> outputs;
  } cases[] = {
      {"Latin-1, one page", "letter.ps", "caf\xe9.ps", "out", {"caf\xe9.png"}},
      {"invalid UTF-8, many pages", "brochure.ps", "\xff\xfe.ps", "out",
       {"\xff\xfe" "01.png", "\xff\xfe" "12.png"}},
      {"a Latin-1 output directory", "letter.ps", "plain.ps", "d\xe9", {"plain.png"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    for (const char* jobs : {"-jobs=1", "-jobs=2"}) {
      SCOPED_TRACE(std::string(c.why) + ", " + jobs);
      Sandbox box;
      useSystemConverters(box);
      copyExample(box, c.example, "in/" + c.input);
      // A file that a mangled name would hit.
      writeFile(box.at("in/caf.ps"), "not PostScript");
      const std::string output = c.outputDir + "/" + c.input.substr(0, c.input.size() - 3) + ".png";
      const RunResult result =
          box.run({jobs, "-r10", "-report=report.json", "in/" + c.input, output});
      EXPECT_EQ(result.exitStatus, 0) << result.output << result.errors;
      for (const std::string& name : c.outputs) {
        EXPECT_TRUE(pathExists(box.at(c.outputDir + "/" + name))) << name;
      }
      // The lines name the files as they are.
      EXPECT_NE(result.output.find("<<<in/" + c.input + " => " + output + " has been finished."),
                std::string::npos)
          << result.output;
      EXPECT_EQ(readFile(box.at("in/caf.ps")), "not PostScript");
      EXPECT_NE(readFile(box.at("report.json")).find("\"outcome\":\"finished\""),
                std::string::npos);
    }
  }
}

// A PDF whose structure the program's reader cannot follow is counted by
// Ghostscript, which opens it: its pages are padded as a readable one's.
// One that Ghostscript cannot count either keeps unpadded numbers.
struct UnreadPdfCase {
  const char* name;
  // How the input is made from the 12-page fixture: "as is", "encrypted"
  // (qpdf, empty user password) or "damaged" (not made from it).
  const char* made;
  bool dryRun;
  const char* outputFile;  // the -sOutputFile= argument
  int pagesWritten;        // pages/book01.png ... written; 0: none looked at
};

// Failures name the case, not its bytes.
void PrintTo(const UnreadPdfCase& c, std::ostream* out) { *out << c.name; }

class RealConvertersUnreadPdf : public RealConverters,
                                public ::testing::WithParamInterface<UnreadPdfCase> {};

TEST_P(RealConvertersUnreadPdf, PagesAreNumberedByTheCountGhostscriptReads) {
  const UnreadPdfCase& c = GetParam();
  const fs::path fixtures = examplesDir().parent_path() / "tests" / "fixtures" / "page-count";
  const std::string made = c.made;
  if (made == "damaged") {
    // A header and one broken object: no count for the reader, nothing
    // for Ghostscript to count either.
    writeFile(sandbox.at("book.pdf"), "%PDF-1.4\n1 0 obj garbage\n%%EOF\n");
  } else {
    copyInto(sandbox, fixtures, "object-streams.pdf",
             made == "encrypted" ? "plain.pdf" : "book.pdf");
  }
  if (made == "encrypted") {
    if (!fs::exists(std::string(kSystemBin) + "/qpdf")) GTEST_SKIP() << "qpdf is missing";
    // The object streams, which hold the page tree, are encrypted.
    const RunResult qpdf =
        runProgram(std::string(kSystemBin) + "/qpdf",
                   {"--encrypt", "", "owner", "256", "--", "plain.pdf", "book.pdf"}, sandbox.work(),
                   {std::string("PATH=") + kSystemBin});
    ASSERT_EQ(qpdf.exitStatus, 0) << qpdf.output << qpdf.errors;
    fs::remove(sandbox.at("plain.pdf"));
  }
  std::vector<std::string> args = {"-r72", "book.pdf", "pages/book.png"};
  if (c.dryRun) args.insert(args.begin(), "-n");
  const RunResult result = sandbox.run(args);
  EXPECT_NE(result.output.find(std::string("\"-sOutputFile=") + c.outputFile + "\""),
            std::string::npos)
      << result.output;
  if (c.pagesWritten == 0) return;
  EXPECT_TRUE(hasLine(result.output, "<<<book.pdf => pages/book.png has been finished."))
      << result.output;
  std::set<std::string> expected;
  for (int page = 1; page <= c.pagesWritten; ++page) {
    char name[32];
    std::snprintf(name, sizeof name, "book%02d.png", page);
    expected.insert(name);
  }
  EXPECT_EQ(entries(sandbox.at("pages")), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RealConvertersUnreadPdf,
    ::testing::Values(UnreadPdfCase{"Readable", "as is", false, "pages/book%02d.png", 12},
                      UnreadPdfCase{"Encrypted", "encrypted", false, "pages/book%02d.png", 12},
                      UnreadPdfCase{"EncryptedDryRun", "encrypted", true, "pages/book%02d.png", 0},
                      UnreadPdfCase{"DamagedBeyondGhostscript", "damaged", false,
                                    "pages/book%d.png", 0}),
    [](const ::testing::TestParamInfo<UnreadPdfCase>& param) { return param.param.name; });
