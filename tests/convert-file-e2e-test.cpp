// SPDX-License-Identifier: Apache-2.0
// One named file converted through each engine: the command echoed byte
// for byte, what the converter received, and how the end is reported.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "engines/converter-names.h"
#include "host/platform.h"
#include "support/test-support.h"

namespace {

// Runs the whole program inside a Sandbox whose converters are fakes that record their arguments,
// then compares printed text, recorded calls, files left behind and exit status with literal
// expectations. Each run starts from a fresh Sandbox, which must first be given its fake
// converters, environment variables and input files, because the program sees only what is there
// when run() starts. What the program prints comes back in a RunResult, while calls() tells what
// reached the fakes, so a command can be checked both as text and as the arguments it turned into.
// Many tests are tables with one row per situation and a shared loop that plays it.
const std::string IM = kImageMagickFileName;
const std::string GS = kGhostscriptFileName;
const std::string IV = kIrfanViewFileName;
// Starts with a blank because it is appended straight after the converter's name in the expected
// echo. The same four options open the expected argument lists as separate strings, so a change
// here has to be made there too.
const std::string kGsFixed = " -q -dSAFER -dBATCH -dNOPAUSE";
// Specifications are lower-cased where the host ignores case in names.
const std::string TIF = kFoldCase ? "tif" : "TIF";

// One row of the table: what to set up, what to type, and the three results to compare. The same
// command is spelled twice, quoted in echo and already split into arguments in received.
struct Case {
  const char* why;
  std::vector<std::string> files;  // inputs to create, with their content
  std::vector<std::string> args;
  std::string echo;                   // the command between ">>>" and "..."
  std::vector<std::string> received;  // what the converter received
  std::string end;                    // the last line, without "<<<"
};

// Builds only a header, with no page content, since the declared number is what decides the output
// name: 1 gives b.png, 9 gives a %01d pattern, 12 gives %02d and 100 gives %03d.
std::string postScript(int pages) {
  return "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) + "\n%%EndComments\n";
}

}  // namespace

TEST(ConvertFile, CommandsOfEachEngine) {
  // Kept in one place because the directory appears in the echo, in the received arguments and in
  // the closing line, and all three must use the same separators.
  const std::string out = nativePath("out/");
  // clang-format off
  const Case cases[] = {
      {"EPS through ImageMagick is trimmed; the empty options leave two blanks",
       {"a.eps", "%!PS"}, {"-im", "a.eps", "b.png"},
       "\"" + IM + " -trim  \"a.eps\" \"b.png\"\"", {"-trim", "a.eps", "b.png"},
       "a.eps => b.png has been finished."},
      {"no second trim when the options hold -trim, even inside a longer option",
       {"a.epi", ""}, {"-im", "-x-trim", "a.epi", "b.png"},
       "\"" + IM + "  -x-trim \"a.epi\" \"b.png\"\"", {"-x-trim", "a.epi", "b.png"},
       "a.epi => b.png has been finished."},
      {"handed-on options and an output directory",
       {"a.jpg", ""}, {"-im", "-resize", "50%", "a.jpg", nativePath("out/a.png")},
       "\"" + IM + "  -resize 50% \"a.jpg\" \"" + out + "a.png\"\"",
       {"-resize", "50%", "a.jpg", out + "a.png"}, "a.jpg => " + out + "a.png has been finished."},
      {"handed-on arguments with blanks, double quotes or a trailing backslash arrive as typed",
       {"a.jpg", ""}, {"-im", "-draw", "text 0,0 \"Hi there\"", "-font", "C:\\My Fonts\\", "a.jpg",
                       "b.png"},
       "\"" + IM + "  -draw \"text 0,0 \\\"Hi there\\\"\" -font \"C:\\My Fonts\\\\\"" +
           " \"a.jpg\" \"b.png\"\"",
       {"-draw", "text 0,0 \"Hi there\"", "-font", "C:\\My Fonts\\", "a.jpg", "b.png"},
       "a.jpg => b.png has been finished."},
      {"geometry flags and labels that cmd would take for redirections or a second command",
       {"a.jpg", ""}, {"-im", "-resize", "10x10>", "-label", "a&b|c^", "a.jpg", "b.png"},
       "\"" + IM + "  -resize \"10x10>\" -label \"a&b|c^\" \"a.jpg\" \"b.png\"\"",
       {"-resize", "10x10>", "-label", "a&b|c^", "a.jpg", "b.png"},
       "a.jpg => b.png has been finished."},
      {"IrfanView: input, options, then /convert=",
       {"a.jpg", ""}, {"-iv", "a.jpg", "b.png"},
       "\"" + IV + " \"a.jpg\"  /convert=\"b.png\"\"", {"a.jpg", "/convert=b.png"},
       "a.jpg => b.png has been finished."},
      {"PostScript to PDF: no page count asked",
       {"a.ps", postScript(12)}, {"-gs", "a.ps", "b.pdf"},
       "\"" + GS + kGsFixed + " -sDEVICE=pdfwrite \"-sOutputFile=b.pdf\" \"a.ps\"\"",
       {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=b.pdf", "a.ps"},
       "a.ps => b.pdf has been finished."},
      {"12 pages: numbered with two digits",
       {"a.ps", postScript(12)}, {"-gs", "a.ps", "b.png"},
       "\"" + GS + kGsFixed + " -sDEVICE=png16m \"-sOutputFile=b%02d.png\" \"a.ps\"\"",
       {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-sOutputFile=b%02d.png", "a.ps"},
       "a.ps => b.png has been finished."},
      {"one page: a plain output name",
       {"a.ps", postScript(1)}, {"-gs", "a.ps", "b.png"},
       "\"" + GS + kGsFixed + " -sDEVICE=png16m \"-sOutputFile=b.png\" \"a.ps\"\"",
       {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-sOutputFile=b.png", "a.ps"},
       "a.ps => b.png has been finished."},
      // 10 and 100 pages, exact at powers of ten, follow.
      {"9 pages: one digit", {"a.ps", postScript(9)},
       {"-gs", "a.ps", "x.jpg"},
       "\"" + GS + kGsFixed + " -sDEVICE=jpeg \"-sOutputFile=x%01d.jpg\" \"a.ps\"\"",
       {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=jpeg", "-sOutputFile=x%01d.jpg", "a.ps"},
       "a.ps => x.jpg has been finished."},
      {"10 pages", {"b.ps", postScript(10)}, {"-gs", "b.ps", "x.jpg"},
       "\"" + GS + kGsFixed + " -sDEVICE=jpeg \"-sOutputFile=x%02d.jpg\" \"b.ps\"\"",
       {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=jpeg", "-sOutputFile=x%02d.jpg", "b.ps"},
       "b.ps => x.jpg has been finished."},
      {"100 pages", {"c.ps", postScript(100)}, {"-gs", "c.ps", "x.bmp"},
       "\"" + GS + kGsFixed + " -sDEVICE=bmp16m \"-sOutputFile=x%03d.bmp\" \"c.ps\"\"",
       {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=bmp16m", "-sOutputFile=x%03d.bmp", "c.ps"},
       "c.ps => x.bmp has been finished."},
      {"a PDF without a count: unpadded numbers",
       {"a.pdf", "%PDF-1.4\n"}, {"-gs", "a.pdf", "b.jpg"},
       "\"" + GS + kGsFixed + " -sDEVICE=jpeg \"-sOutputFile=b%d.jpg\" \"a.pdf\"\"",
       {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=jpeg", "-sOutputFile=b%d.jpg", "a.pdf"},
       "a.pdf => b.jpg has been finished."},
      {"EPS to PDF: EPS crop, never counted",
       {"a.eps", postScript(3)}, {"-gs", "a.eps", "b.pdf"},
       "\"" + GS + kGsFixed + " -dEPSCrop -sDEVICE=pdfwrite \"-sOutputFile=b.pdf\" \"a.eps\"\"",
       {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=pdfwrite",
        "-sOutputFile=b.pdf", "a.eps"},
       "a.eps => b.pdf has been finished."},
      {"a device among the options replaces ours; the letters count exactly",
       {"a.ps", postScript(1)}, {"-gs", "-sDEVICE=ps2write", "a.ps", "b.eps"},
       "\"" + GS + kGsFixed + " -sDEVICE=ps2write \"-sOutputFile=b.eps\" \"a.ps\"\"",
       {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ps2write", "-sOutputFile=b.eps", "a.ps"},
       "a.ps => b.eps has been finished."},
      {"-sdevice= in another case is no device; TIF in capitals has one",
       {"a.ps", postScript(1)}, {"-gs", "-sdevice=x", "a.ps", "b.TIF"},
       "\"" + GS + kGsFixed + " -sdevice=x -sDEVICE=tiff24nc \"-sOutputFile=b." + TIF + "\" \"a.ps\"\"",
       {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sdevice=x", "-sDEVICE=tiff24nc",
        "-sOutputFile=b." + TIF, "a.ps"},
       "a.ps => b." + TIF + " has been finished."},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Rows reuse names such as a.ps and b.png, so sharing one sandbox would let an earlier output
    // or an earlier recorded call influence a later row.
    Sandbox sandbox;
    // All three fakes are present for every row, so the engine that runs follows from the option
    // in args and not from being the only one installed.
    for (const char* name : {kImageMagickFileName, kGhostscriptFileName, kIrfanViewFileName}) {
      sandbox.addConverter(converterName(name));
    }
    // Files is a flat list of name, content, name, content. Writing the bound as i + 1 < size
    // keeps a last name without content from being read past the end, and also copes with an empty
    // list, where size - 1 would wrap around.
    for (std::size_t i = 0; i + 1 < c.files.size(); i += 2) {
      writeFile(sandbox.at(c.files[i]), c.files[i + 1]);
    }
    RunResult result = sandbox.run(c.args);
    // The entire output is compared, so an extra warning or blank line fails the row just as a
    // wrong command does.
    EXPECT_EQ(result.output, ">>>" + c.echo + "...\n<<<" + c.end + "\n") << c.why;
    std::vector<FakeCall> calls = sandbox.calls();
    // An ASSERT and not an EXPECT, because calls[0] below would index an empty vector if nothing
    // had run. It leaves the test function, so the remaining rows are not tried.
    ASSERT_EQ(calls.size(), 1u) << c.why << "\n" << result.output;
    // Shows that the quoting survives the trip through the command line: "a&b|c^" is echoed in
    // double quotes and has to arrive as the bare a&b|c^ in a single argument.
    EXPECT_EQ(calls[0].args, c.received) << c.why;
    EXPECT_EQ(result.exitStatus, 0) << c.why;
  }
}

#ifndef _WIN32
// A PDF that is there but cannot be opened (a link that leads nowhere)
// declares no count: unpadded numbers, and what is wrong is left to Ghostscript to
// report.
TEST(ConvertFile, APdfThatCannotBeOpenedIsNumberedWithoutAWidth) {
  Sandbox sandbox;
  sandbox.addConverter(converterName(kGhostscriptFileName));
  // The target nowhere.pdf is never created, so the directory entry missing.pdf exists while
  // opening it fails. Without the link the test would have no input to speak of, hence the ASSERT
  // on symlink's 0.
  ASSERT_EQ(::symlink("nowhere.pdf", sandbox.at("missing.pdf").c_str()), 0);
  RunResult result = sandbox.run({"-gs", "missing.pdf", "b.pnm"});
  // The pattern is b%d.pnm without a width, and the run still ends as finished because the fake
  // converter does not fail on the link.
  EXPECT_EQ(result.output, ">>>\"" + GS + kGsFixed +
                               " -sDEVICE=pnm \"-sOutputFile=b%d.pnm\" \"missing.pdf\"\"...\n"
                               "<<<missing.pdf => b.pnm has been finished.\n");
  std::vector<FakeCall> calls = sandbox.calls();
  ASSERT_EQ(calls.size(), 1u) << result.output;
  EXPECT_EQ(calls[0].args,
            (std::vector<std::string>{"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pnm",
                                      "-sOutputFile=b%d.pnm", "missing.pdf"}));
}
#endif

// The number 12 is given twice for different purposes: the %%Pages header makes the program choose
// the pattern b%02d.png, and FAKECONV_PAGES makes the fake write that many files through it. The
// two must agree for the names to fit.
TEST(ConvertFile, TheConverterWritesTheNamedPages) {
  Sandbox sandbox;
  sandbox.addConverter(converterName(kGhostscriptFileName));
  sandbox.setEnv("FAKECONV_PAGES", "12");
  writeFile(sandbox.at("a.ps"), postScript(12));
  sandbox.run({"-gs", "a.ps", nativePath("out/b.png")});
  // Page 9 shows the padding, as b09.png and not b9.png, and page 12 shows that the last one is
  // written; the absent b13.png below shows that the count is not exceeded.
  for (const char* page : {"out/b01.png", "out/b09.png", "out/b12.png"}) {
    EXPECT_TRUE(pathExists(sandbox.at(page))) << page;
  }
  EXPECT_FALSE(pathExists(sandbox.at("out/b13.png")));
}

// The converter's own status, 3, appears only in the message. The program itself ends with 1, so
// callers cannot read the converter's status from it.
TEST(ConvertFile, AFailingConverterIsReportedAsFailed) {
  Sandbox sandbox;
  sandbox.addConverter(converterName(kImageMagickFileName));
  sandbox.setEnv("FAKECONV_EXIT", "3");
  writeFile(sandbox.at("a.jpg"), "jpeg");
  RunResult result = sandbox.run({"-im", "a.jpg", "b.png"});
  EXPECT_EQ(result.output, ">>>\"" + IM + "  \"a.jpg\" \"b.png\"\"...\n" +
                               "<<<a.jpg => b.png has failed with exit code 3!\n");
  EXPECT_EQ(result.exitStatus, 1);
}

#ifndef _WIN32
// Placed between double quotes on a command line, this name would close them early and turn into
// a, -write and x.jpg as separate arguments. Options holding a double quote are escaped, but a
// file name holding one is refused before any command is echoed. The test is limited to POSIX
// because Windows does not allow the character in file names.
TEST(ConvertFile, ANameWithADoubleQuoteIsNotRun) {
  Sandbox sandbox;
  sandbox.addConverter("convert");
  // The file really exists, so the expected error can only come from the quoting check and not
  // from the one for missing inputs.
  writeFile(sandbox.at("a\" -write \"x.jpg"), "jpeg");
  RunResult result = sandbox.run({"-im", "a\" -write \"x.jpg", "b.png"});
  EXPECT_EQ(result.output,
            "Error: Cannot quote the file name a\" -write \"x.jpg in a command line!\n");
  EXPECT_TRUE(sandbox.calls().empty());
}

#endif

// No engine option is given in either row; the .gz or .gzeps output leads to the archiver. For
// b.gzeps the archiver is told to write b.gz, which then becomes b.gz.eps, while the closing line
// still shows the name as typed. Unlike the other engines' commands, this echo has no quotes
// around the program or the whole line.
TEST(ConvertFile, TheArchiverCompressesAndTheGzEpsOutputIsRenamed) {
  // clang-format off
  struct Case {
    const char* why;
    std::vector<std::string> args;
    std::string output;
    std::vector<std::string> received;
    const char* left;     // the file left in the work directory
    const char* missing;  // a name that must not be left
  } cases[] = {
      {"EPS to gz: the tool is named by its word, the options follow -a",
       {"a.eps", "b.gz"},
       ">>>pacomp -a  \"b.gz\" \"a.eps\"...\n<<<a.eps => b.gz has been finished.\n",
       {"-a", "b.gz", "a.eps"}, "b.gz", "b.gz.eps"},
      {"EPS to gzeps: the rename is echoed as a command and carried out",
       {"-level", "9", "a.eps", "b.gzeps"},
       ">>>pacomp -a  -level 9 \"b.gz\" \"a.eps\"...\n>>>ren \"b.gz\" \"b.gz.eps\"...\n"
       "<<<a.eps => b.gzeps has been finished.\n",
       {"-a", "-level", "9", "b.gz", "a.eps"}, "b.gz.eps", "b.gz"},
  };
  // clang-format on
  for (const Case& c : cases) {
    Sandbox sandbox;
    sandbox.addConverter("pacomp");
    writeFile(sandbox.at("a.eps"), "%!PS-Adobe-3.0 EPSF-3.0\n");
    RunResult result = sandbox.run(c.args);
    EXPECT_EQ(result.output, c.output) << c.why;
    std::vector<FakeCall> calls = sandbox.calls();
    // One call is expected even for the .gzeps row, which echoes two commands: the rename must not
    // reach the fake archiver as a second call.
    ASSERT_EQ(calls.size(), 1u) << c.why;
    EXPECT_EQ(calls[0].program, "pacomp");
    EXPECT_EQ(calls[0].args, c.received) << c.why;
    // The two names are swapped between the rows, so a copy that left b.gz beside b.gz.eps would
    // fail, as would a rename done for plain .gz output.
    EXPECT_TRUE(pathExists(sandbox.at(c.left))) << c.why;
    EXPECT_FALSE(pathExists(sandbox.at(c.missing))) << c.why;
  }
}

TEST(ConvertFile, AnExistingGzFileIsNeverTakenForTheGzEpsOutput) {
  // The archiver would write into the user's b.gz, and the rename would
  // take it away.
  for (const char* overwrite : {"-skip", "-overwrite"}) {
    // Both settings must give the same refusal: -overwrite covers the output that was asked for,
    // whereas b.gz is only a step on the way to it.
    Sandbox sandbox;
    sandbox.addConverter("pacomp");
    writeFile(sandbox.at("a.eps"), "%!PS-Adobe-3.0 EPSF-3.0\n");
    writeFile(sandbox.at("b.gz"), "the user's own");
    RunResult result = sandbox.run({overwrite, "a.eps", "b.gzeps"});
    EXPECT_EQ(result.output,
              "Error: b.gz exists and would be replaced by the archiver; a.eps is not converted!\n")
        << overwrite;
    EXPECT_TRUE(sandbox.calls().empty()) << overwrite;
    // Comparing the content, and not just checking that the file exists, also catches a run that
    // reports the error after having written to b.gz.
    EXPECT_EQ(readFile(sandbox.at("b.gz")), "the user's own") << overwrite;
    EXPECT_FALSE(pathExists(sandbox.at("b.gz.eps"))) << overwrite;
  }
}

// Ghostscript is installed to show that it does not step in for the archiver. Two inputs match the
// pattern, yet the error is expected once, after the line that opens the batch, so the run stops
// as a whole and does not fail file by file.
TEST(ConvertFile, AMissingArchiverEndsTheRunBeforeAnythingRuns) {
  Sandbox sandbox;
  sandbox.addConverter(converterName(kGhostscriptFileName));
  makeDirectories(sandbox.at("in"));
  writeFile(sandbox.at("in/a.eps"), "");
  writeFile(sandbox.at("in/b.eps"), "");
  RunResult result = sandbox.run({nativePath("in/*.eps"), nativePath("out/*.gz")});
  EXPECT_EQ(result.output,
            ">>>>>>Processing .eps files in current directory...\n"
            "Error: Cannot find PowerArchiver Command Line!\n");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(sandbox.calls().empty());
}

// A named input that is not there gets one line and fails the run, with
// -n too, instead of a converter that fails on it. A name with a wildcard,
// or ImageMagick's frame selection, is the converter's to read.
TEST(ConvertFile, AMissingInputIsReportedInsteadOfConverted) {
  // clang-format off
  struct Case {
    // The rows also serve as failure labels through args[1], so each needs at least two arguments.
    std::vector<std::string> args;
    std::string output;  // the whole output; empty: the converter runs
  } cases[] = {
      {{"-gs", "missing.ps", "b.png"}, "Error: Cannot find the input file missing.ps!\n"},
      {{"-n", "-gs", "missing.ps", "b.png"}, "Error: Cannot find the input file missing.ps!\n"},
      {{"-im", nativePath("in/missing.jpg"), nativePath("out/b.png")},
       "Error: Cannot find the input file " + nativePath("in/missing.jpg") + "!\n"},
      {{"-im", nativePath("nowhere/a.jpg"), "b.png"},
       "Error: Cannot find the input file " + nativePath("nowhere/a.jpg") + "!\n"},
      {{"-im", "*.jpg", "all.pdf"}, ""},
      {{"-im", "anim.gif[0]", "b.png"}, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    Sandbox sandbox;
    for (const char* name : {kImageMagickFileName, kGhostscriptFileName}) {
      sandbox.addConverter(converterName(name));
    }
    // The directory in is made but left empty, so one row has a missing file in an existing
    // directory and another, with nowhere/a.jpg, lacks the directory as well. Both must give the
    // same message.
    makeDirectories(sandbox.at("in"));
    RunResult result = sandbox.run(c.args);
    // For names left to the converter only the number of calls matters: *.jpg and anim.gif[0]
    // match no file here, and the converter must be started all the same. The continue skips the
    // checks for a refusal.
    if (c.output.empty()) {
      EXPECT_EQ(sandbox.calls().size(), 1u) << c.args[1] << "\n" << result.output;
      continue;
    }
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.exitStatus, 1) << c.args[1];
    EXPECT_TRUE(sandbox.calls().empty()) << c.args[1];
  }

  // The report records it as failed.
  Sandbox sandbox;
  // A second scenario outside the table, with its own sandbox. Nothing was started, so the exit
  // code, pages, seconds and command are null and not 0 or empty, and the list of written files is
  // empty.
  sandbox.addConverter(converterName(kImageMagickFileName));
  RunResult result = sandbox.run({"-report=run.jsonl", "a.jpg", "b.png"});
  EXPECT_EQ(result.output, "Error: Cannot find the input file a.jpg!\n");
  EXPECT_EQ(readFile(sandbox.at("run.jsonl")),
            "{\"input\":\"a.jpg\",\"output\":\"b.png\",\"outcome\":\"failed\",\"exit_code\":null,"
            "\"pages\":null,\"written\":[],\"seconds\":null,\"command\":null,"
            "\"reason\":\"refused: the input file cannot be found\"}\n");
}

// Ghostscript is asked for a PDF's page count only where the program's
// reader finds none and the count sets the names; a rerun of the same
// input takes the count the record kept and asks nothing.
TEST(ConvertFile, GhostscriptCountsOnlyThePdfsTheReaderCannotWhereTheCountNamesThePages) {
  // Each row pairs what the PDF or PostScript input reveals by itself with what the fake
  // Ghostscript would answer, so the resulting file name shows which of the two was used.
  struct Case {
    const char* what;
    const char* input;
    const char* content;
    std::vector<std::string> options;
    const char* answer;  // the fake Ghostscript's count; empty: none
    const char* output;
    const char* outputFile;  // the -sOutputFile= argument
    bool asked;
  };
  // Has a PDF header but no page objects, so no count can be found in it, whereas the next string
  // states /Count 12 in plain text.
  const char* const unread = "%PDF-1.7\n% nothing the reader can follow\n";
  const char* const declared = "%PDF-1.4\n1 0 obj << /Type /Pages /Count 12 >> endobj\n";
  // The row with the declared count gives the fake a different answer on purpose: 12 from the file
  // leads to doc%02d.png, while 5 from Ghostscript would have led to doc%01d.png. Where neither
  // source has a count the name falls back to doc%d.png, and a count of one drops the number
  // altogether.
  const Case cases[] = {
      {"a PDF the reader cannot count", "doc.pdf", unread, {}, "12", "*.png", "doc%02d.png", true},
      {"nor Ghostscript", "doc.pdf", unread, {}, "", "*.png", "doc%d.png", true},
      {"a count of one page", "doc.pdf", unread, {}, "1", "*.png", "doc.png", true},
      {"a PDF the reader counts", "doc.pdf", declared, {}, "5", "*.png", "doc%02d.png", false},
      {"PostScript output", "doc.pdf", unread, {}, "12", "*.ps", "doc.ps", false},
      {"pages chosen in a way not worked out",
       "doc.pdf",
       unread,
       {"-sPageList=3,1"},
       "12",
       "*.png",
       "doc%d.png",
       false},
      {"PostScript input", "doc.ps", "%!PS-Adobe-3.0\n", {}, "12", "*.png", "doc%d.png", false},
  };
  for (const Case& c : cases) {
    // Several checks below carry no row name of their own, so the trace adds it to whatever fails
    // inside this iteration.
    SCOPED_TRACE(c.what);
    Sandbox sandbox;
    sandbox.addConverter(converterName(kGhostscriptFileName));
    sandbox.setEnv("FAKECONV_PAGES", "12");
    sandbox.setEnv("FAKECONV_COUNT_LOG", sandbox.at("asked.log"));
    // The first character is tested, so an empty answer leaves the variable unset instead of
    // setting it to an empty string.
    if (*c.answer != 0) sandbox.setEnv("FAKECONV_COUNT", c.answer);
    writeFile(sandbox.at(c.input), c.content);
    std::vector<std::string> args = {"-gs"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(c.input);
    args.push_back(c.output);
    const RunResult result = sandbox.run(args);
    // The search includes both double quotes, so a longer or differently numbered name cannot pass
    // as a match. Only this part is looked for because the wildcard output adds batch lines around
    // the command.
    EXPECT_NE(result.output.find(std::string("\"-sOutputFile=") + c.outputFile + "\""),
              std::string::npos)
        << result.output;
    const std::string asked = c.asked ? std::string(c.input) + "\n" : std::string();
    EXPECT_EQ(readFile(sandbox.at("asked.log")), asked);
    // The question is no conversion: the converter ran once (besides the
    // question for its devices, which PostScript output asks).
    std::size_t conversions = 0;
    // Only a call whose sole argument is -h is left out. A page count question recorded as an
    // ordinary call would raise the total to 2 and fail the row.
    for (const FakeCall& call : sandbox.calls()) {
      if (call.args != std::vector<std::string>{"-h"}) ++conversions;
    }
    EXPECT_EQ(conversions, 1u) << result.output;
    // The same arguments in the same sandbox, so the outputs and the record of the first run are
    // still there. The input has to be skipped, and the log must still hold the same text as
    // before: one line where a question was asked, otherwise nothing.
    const RunResult again = sandbox.run(args);
    EXPECT_NE(again.output.find(std::string("File ") + c.input + " exists and is skipped"),
              std::string::npos)
        << again.output;
    EXPECT_EQ(readFile(sandbox.at("asked.log")), asked);
  }
}
