// SPDX-License-Identifier: Apache-2.0
#include "jobs/convert-file.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/ascii-case.h"
#include "core/end-run.h"
#include "core/run-to-end.h"
#include "core/existing-file.h"
#include "core/ghostscript-device.h"
#include "core/ordered-output.h"
#include "engines/converter-names.h"
#include "host/directories.h"
#include "host/environment.h"
#include "host/files.h"
#include "host/platform.h"
#include "host/processes.h"
#include "jobs/created-outputs.h"
#include "jobs/run-report.h"
#include "formats/page-count.h"

namespace {

bool isOneOf(const std::string& type, const char* a, const char* b) {
  return equalsIgnoringCase(type, a) || equalsIgnoringCase(type, b);
}

bool contains(const std::string& text, const char* piece) {
  return text.find(piece) != std::string::npos;
}

// A path that stands alone in a command is read by the converters as
// something other than a file when it begins with "-" or "+" (an option),
// "@" (a list of arguments), "|" (a pipe to a command: ImageMagick, Ghostscript's
// output) or "%" (a Ghostscript device such as %pipe%), or where a ':' in
// its first component makes that an ImageMagick format prefix ("ephemeral:"
// deletes the file it reads). This holds for a listed subdirectory as much
// as for a file of the current directory. The current-directory text in
// front keeps it a file.
std::string effectiveDirectory(const std::string& directory, const std::string& fileName) {
  const std::string path = directory + fileName;
  if (path.empty()) return directory;
  bool readAsOther = std::string("-+@|%").find(path[0]) != std::string::npos;
  if (!kColonNamesADrive) {
    readAsOther = readAsOther || path.substr(0, path.find(kDirSeparator)).find(':') !=
                                     std::string::npos;
  }
  return readAsOther ? kCurrentDirText + directory : directory;
}

// Number of decimal digits of a positive count; 0 for counts below 1, so
// the page numbers then carry no leading zeros.
int pageDigits(int count) {
  int digits = 0;
  for (long long rest = count; rest > 0; rest /= 10) ++digits;
  return digits;
}

// The path as an argument of a converter that reads "%" in an output name
// as the start of a format (Ghostscript's page number, ImageMagick's scene
// number): each literal "%" written as "%%".
std::string percentEscaped(const std::string& path) {
  std::string escaped;
  for (char c : path) {
    if (c == '%') escaped += '%';
    escaped += c;
  }
  return escaped;
}

std::string imageMagickCommand(const ConversionSettings& settings, const std::string& inputPath,
                               const std::string& outputPath) {
  bool trim = isOneOf(settings.inputType, "eps", "epi") &&
              !contains(settings.passThroughOptions, "-trim");
  return "\"" + settings.imageMagickCommand + (trim ? " -trim " : " ") +
         settings.passThroughOptions + " \"" + inputPath + "\" \"" + percentEscaped(outputPath) +
         "\"\"";
}

std::string irfanViewCommand(const ConversionSettings& settings, const std::string& inputPath,
                             const std::string& outputPath) {
  return "\"" + settings.irfanViewCommand + " \"" + inputPath + "\" " +
         settings.passThroughOptions + " /convert=\"" + outputPath + "\"\"";
}

// Whether Ghostscript's outputs carry page numbers, and for how many
// pages: only PostScript or PDF turned by Ghostscript into another type is
// numbered, and only when the input does not declare exactly one page.
struct PageNumbering {
  bool numbered = false;
  int pages = 0;  // the declared count; 0 when none is declared or readable
};

bool numbersPages(const ConversionSettings& settings) {
  return settings.engine == EngineKind::Ghostscript && isOneOf(settings.inputType, "ps", "pdf") &&
         !isOneOf(settings.outputType, "ps", "pdf");
}

// The count is read from inputDirectory, unless file has it already.
PageNumbering pageNumbering(const ConversionSettings& settings, const FileConversion& file,
                            const std::string& inputDirectory) {
  PageNumbering numbering;
  if (!numbersPages(settings)) return numbering;
  const int pages = file.pageCount.has_value()
                        ? *file.pageCount
                        : countPages(inputDirectory, file.inputBaseName, settings.inputType);
  numbering.numbered = pages != 1;
  numbering.pages = std::max(pages, 0);
  return numbering;
}

// Name of one page of page-numbered output, padded to width.
std::string pageName(const std::string& baseName, int page, int width, const std::string& type) {
  std::string number = std::to_string(page);
  if (static_cast<int>(number.size()) < width) number.insert(0, width - number.size(), '0');
  return baseName + number + "." + type;
}

// Empty when Ghostscript has no device for the output type and none is
// given among the handed-on options.
std::string ghostscriptCommand(const ConversionSettings& settings, const FileConversion& file,
                               const std::string& inputDirectory,
                               const std::string& outputDirectory, const PageNumbering& pages) {
  std::string command = "\"" + settings.ghostscriptCommand + " -q -dSAFER -dBATCH -dNOPAUSE";
  if (isOneOf(settings.inputType, "eps", "epi")) command += " -dEPSCrop";
  command += settings.passThroughOptions;
  if (!contains(settings.passThroughOptions, "-sDEVICE=")) {
    const char* device = ghostscriptDeviceFor(settings.outputType);
    if (device == nullptr) return std::string();
    command += " -sDEVICE=" +
               (settings.ghostscriptDevice.empty() ? device : settings.ghostscriptDevice);
  }
  std::string inputPath = inputDirectory + file.inputBaseName + "." + settings.inputType;
  std::string outputName = percentEscaped(outputDirectory + file.outputBaseName);
  if (pages.numbered) {
    command += " \"-sOutputFile=" + outputName + "%0" + std::to_string(pageDigits(pages.pages)) +
               "d." + percentEscaped(settings.outputType) + "\"";
  } else {
    command += " \"-sOutputFile=" + outputName + "." + percentEscaped(settings.outputType) + "\"";
  }
  return command + " \"" + inputPath + "\"\"";
}

// Ghostscript truncates its output before it reads its input, and the
// archiver (and the rename after it) replace theirs: a conversion whose
// output is its input, by whatever spelling or link, would destroy it.
// ImageMagick and IrfanView read the whole input first, so they may
// convert a file in place. Returns the output that is the input, or empty.
std::string outputThatIsTheInput(const ConversionSettings& settings, const std::string& inputPath,
                                 const std::vector<std::string>& outputs) {
  if (settings.engine == EngineKind::ImageMagick || settings.engine == EngineKind::IrfanView) {
    return std::string();
  }
  // The input is looked at only once an output exists: a first run (and
  // -n) over a tree without outputs makes one search a file.
  FileIdentity input;
  bool inputKnown = false;
  for (std::vector<std::string>::size_type i = 0; i < outputs.size(); ++i) {
    const std::string& output = outputs[i];
    FileIdentity identity;
    if ((i > 0 && output == outputs[i - 1]) || !hostFileIdentity(output, &identity)) continue;
    if (!inputKnown && !hostFileIdentity(inputPath, &input)) return std::string();
    inputKnown = true;
    if (identity == input) return output;
  }
  return std::string();
}

const char* converterName(EngineKind engine) {
  return engine == EngineKind::Ghostscript ? "Ghostscript" : "the archiver";
}

std::string archiverCommand(const ConversionSettings& settings, const FileConversion& file,
                            const std::string& inputPath, const std::string& outputDirectory) {
  return std::string(kArchiverCommandWord) + " -a " + settings.passThroughOptions + " \"" +
         outputDirectory + file.outputBaseName + ".gz\" \"" + inputPath + "\"";
}

// What a finished conversion leaves, as Ghostscript, ImageMagick or the
// archiver names it.
FinishedOutput finishedOutputFor(const ConversionSettings& settings, const FileConversion& file,
                                 const PageNumbering& numbering) {
  FinishedOutput finished;
  const std::string& base = file.outputBaseName;
  const int pages = numbering.pages;
  const std::string& type = settings.outputType;
  if (settings.engine == EngineKind::PacompGzEps) {
    finished.name = base + ".gz.eps";
  } else if (numbering.numbered) {
    // A multi-page conversion never writes the plain name.
    const int width = pageDigits(pages);
    finished.name = pageName(base, 1, width, type);
    if (pages > 1) {
      finished.lastPage = pageName(base, pages, width, type);
      finished.pages = pages;
    }
  } else {
    finished.name = base + "." + type;
    // ImageMagick splits a multi-image output into base-0.type, base-1.type...
    if (settings.engine == EngineKind::ImageMagick) finished.alternative = base + "-0." + type;
  }
  return finished;
}

enum class Written { Nothing, Empty, Something };

// An empty file is what a converter leaves when it refused the job.
Written writtenAt(const std::string& path) {
  if (!isExistingFile(path)) return Written::Nothing;
  return hostIsEmptyFile(path) ? Written::Empty : Written::Something;
}

// Why a conversion that ended with status 0 did not finish, or empty when
// it did: outputDirectory + finished names what it must have left.
std::string unfinishedReason(const FinishedOutput& finished, const std::string& outputDirectory) {
  const std::string path = outputDirectory + finished.name;
  Written written = writtenAt(path);
  if (written != Written::Something && !finished.alternative.empty()) {
    const Written alternative = writtenAt(outputDirectory + finished.alternative);
    if (alternative != Written::Nothing) written = alternative;
  }
  if (written == Written::Nothing) return "no output was written";
  if (written == Written::Empty) return "the output " + path + " is empty";
  if (!finished.lastPage.empty() &&
      writtenAt(outputDirectory + finished.lastPage) != Written::Something) {
    return "the input declares " + std::to_string(finished.pages) + " pages, but page " +
           std::to_string(finished.pages) + " was not written";
  }
  return std::string();
}

}  // namespace

void countInputPages(const ConversionSettings& settings, FileConversion* file) {
  if (!numbersPages(settings) || file->pageCount.has_value()) return;
  file->pageCount = countPages(file->inputDirectory, file->inputBaseName, settings.inputType);
}

FinishedOutput finishedOutput(const ConversionSettings& settings, const FileConversion& file) {
  return finishedOutputFor(settings, file, pageNumbering(settings, file, file.inputDirectory));
}

WritableNames writableNames(const ConversionSettings& settings, const FileConversion& file) {
  WritableNames writable;
  const std::string& base = file.outputBaseName;
  const std::string& type = settings.outputType;
  writable.numberedEnding = "." + type;
  switch (settings.engine) {
    case EngineKind::PacompGz:
      writable.names = {base + ".gz"};
      break;
    case EngineKind::PacompGzEps:
      // The archiver's file, then the name it is renamed to.
      writable.names = {base + ".gz", base + ".gz.eps"};
      break;
    case EngineKind::ImageMagick:
      writable.names = {base + "." + type};
      writable.numbered = true;
      writable.numberedPrefix = base + "-";
      break;
    case EngineKind::Ghostscript: {
      const PageNumbering numbering = pageNumbering(settings, file, file.inputDirectory);
      if (!numbering.numbered) {
        writable.names = {base + "." + type};
        break;
      }
      writable.numbered = true;
      writable.numberedPrefix = base;
      writable.digits = pageDigits(numbering.pages);
      break;
    }
    case EngineKind::IrfanView:
    case EngineKind::Auto:
      writable.names = {base + "." + type};
      break;
  }
  return writable;
}

Preparation prepareConversion(const ConversionSettings& settings, const FileConversion& file,
                              OrderedOutput& output, PreparedConversion* prepared) {
  const std::string inputName = file.inputBaseName + "." + settings.inputType;
  const std::string outputName = file.outputBaseName + "." + settings.outputType;
  const std::string inDir = effectiveDirectory(file.inputDirectory, inputName);
  const std::string outDir = effectiveDirectory(file.outputDirectory, outputName);
  const std::string inputPath = inDir + inputName;
  const std::string outputPath = outDir + outputName;
  const bool archiver =
      settings.engine == EngineKind::PacompGz || settings.engine == EngineKind::PacompGzEps;

  // The archiver is looked for anew for every file; without it the run is
  // pointless.
  if (archiver && hostSearchPath(kArchiverFileName).empty()) {
    output.put("Error: Cannot find PowerArchiver Command Line!\n");
    return Preparation::EndsRun;
  }
  for (const std::string* path : {&inputPath, &outputPath}) {
    if (!hostCanBeQuoted(*path)) {
      output.print("Error: Cannot quote the file name %s in a command line!\n", path->c_str());
      return Preparation::Failed;
    }
  }

  const PageNumbering pages = pageNumbering(settings, file, inDir);
  FinishedOutput finished = finishedOutputFor(settings, file, pages);
  // The command being composed; only this call reads it.
  std::string commandLine;
  // The files this conversion may write, beside what proves it finished.
  std::vector<std::string> candidates = {outputPath};
  OutputSeries series;
  bool numbered = false;
  switch (settings.engine) {
    case EngineKind::ImageMagick:
      commandLine = imageMagickCommand(settings, inputPath, outputPath);
      // The scenes of a multi-image output: base-0.type, base-1.type...
      series = {outDir, file.outputBaseName + "-", settings.outputType, 0, 0};
      numbered = true;
      break;
    case EngineKind::IrfanView:
      commandLine = irfanViewCommand(settings, inputPath, outputPath);
      break;
    case EngineKind::Ghostscript:
      commandLine = ghostscriptCommand(settings, file, inDir, outDir, pages);
      if (commandLine.empty()) {
        output.print("Error: Ghostscript has no device for the output type %s!\n",
                     settings.outputType.c_str());
        return Preparation::Failed;
      }
      series = {outDir, file.outputBaseName, settings.outputType, pageDigits(pages.pages), 1};
      numbered = pages.numbered;
      break;
    case EngineKind::PacompGz:
    case EngineKind::PacompGzEps:
      commandLine = archiverCommand(settings, file, inputPath, outDir);
      // What the archiver writes; the rename comes after the check.
      finished = FinishedOutput();
      finished.name = file.outputBaseName + ".gz";
      candidates = {outDir + finished.name};
      break;
    case EngineKind::Auto:
      output.put("Error: No converter has been chosen!\n");
      return Preparation::Failed;
  }
  // What proves the conversion finished: page 1 of numbered pages, the
  // archiver's .gz file; the gz-EPS rename then replaces its .gz.eps file.
  const std::string firstWritten = outDir + finished.name;
  std::vector<std::string> outputs = {outputPath, firstWritten};
  if (settings.engine == EngineKind::PacompGzEps) outputs.push_back(firstWritten + ".eps");
  // The archiver writes NAME.gz, which the rename then takes away: a
  // NAME.gz that was there before is no output of this conversion, and
  // would be overwritten and renamed.
  if (settings.engine == EngineKind::PacompGzEps && isExistingFile(firstWritten)) {
    output.print("Error: %s exists and would be replaced by the archiver; %s is not converted!\n",
                 firstWritten.c_str(), inputPath.c_str());
    return Preparation::Failed;
  }
  const std::string sameFile = outputThatIsTheInput(settings, inputPath, outputs);
  if (!sameFile.empty()) {
    output.print("Error: The output %s is the input %s itself, which %s would destroy; it is not "
                 "converted!\n",
                 sameFile.c_str(), inputPath.c_str(), converterName(settings.engine));
    return Preparation::Failed;
  }
  std::string interpreterText;
  std::string problem;
  if (!hostInterpreterText(commandLine, &interpreterText, &problem)) {
    output.print("Error: The command for %s cannot be run: %s!\n", inputPath.c_str(),
                 problem.c_str());
    return Preparation::Failed;
  }
  commandLine = interpreterText;
  if (commandLine.size() > kCommandLineCapacity) {
    output.print("Error: The command for %s would be longer than %zu characters!\n",
                 inputPath.c_str(), kCommandLineCapacity);
    return Preparation::Failed;
  }

  output.print(">>>%s...\n", commandLine.c_str());
  prepared->engine = settings.engine;
  prepared->commandLine = commandLine;
  prepared->inputPath = inputPath;
  prepared->outputPath = outputPath;
  prepared->outputDirectory = outDir;
  prepared->finished = finished;
  // -n removes nothing, so it need not know what was there.
  if (settings.dryRun) return Preparation::Ready;
  // Recorded last: the converter starts right after.
  prepared->before =
      recordCandidateOutputs(candidates, numbered ? &series : nullptr, file.outputListing);
  return Preparation::Ready;
}

ConversionOutcome finishConversion(const PreparedConversion& prepared, const ProcessEnd& end,
                                   OrderedOutput& output, OutputBlock* block) {
  const char* inputPath = prepared.inputPath.c_str();
  const char* outputPath = prepared.outputPath.c_str();
  if (end.kind == ProcessEndKind::NotStarted) output.printTo(block, "Error: %s!\n", end.error.c_str());

  if (end.kind == ProcessEndKind::Interrupted) {
    output.printTo(block, "<<<%s => %s has been interrupted, and the run ends!\n", inputPath,
                   outputPath);
    // What the cut-short conversion wrote is unfinished.
    removeCreatedOutputs(prepared.before, output, block);
    return ConversionOutcome::Interrupted;
  }
  if (end.exitCode != 0) {
    output.printTo(block, "<<<%s => %s has failed with exit code %d!\n", inputPath, outputPath,
                   end.exitCode);
    removeCreatedOutputs(prepared.before, output, block);
    return ConversionOutcome::Failed;
  }
  // A converter may end with status 0 and leave nothing, an empty file or
  // only some of the pages behind.
  const std::string reason = unfinishedReason(prepared.finished, prepared.outputDirectory);
  if (!reason.empty()) {
    output.printTo(block, "<<<%s => %s has failed: %s!\n", inputPath, outputPath, reason.c_str());
    removeCreatedOutputs(prepared.before, output, block);
    return ConversionOutcome::Failed;
  }

  if (prepared.engine == EngineKind::PacompGzEps) {
    const std::string written = prepared.outputDirectory + prepared.finished.name;
    const std::string renamed = written + ".eps";
    const std::string renameCommand = "ren \"" + written + "\" \"" + renamed + "\"";
    output.printTo(block, ">>>%s...\n", renameCommand.c_str());
    if (!hostRenameFile(written, renamed)) {
      output.printTo(block, "Error: Cannot rename %s to %s!\n", written.c_str(), renamed.c_str());
      return ConversionOutcome::Failed;
    }
  }

  output.printTo(block, "<<<%s => %s has been finished.\n", inputPath, outputPath);
  return ConversionOutcome::Finished;
}

ConversionOutcome convertFile(const ConversionSettings& settings, const FileConversion& file,
                              OrderedOutput& output, RunReport* report) {
  PreparedConversion prepared;
  switch (prepareConversion(settings, file, output, &prepared)) {
    case Preparation::Ready:
      break;
    case Preparation::Failed:
      if (report != nullptr) report->refused(file);
      return ConversionOutcome::Failed;
    case Preparation::EndsRun:
      endRun();
  }
  ProcessRequest request;
  request.commandText = prepared.commandLine;
  request.output = ProcessOutput::Console;
  if (report == nullptr) return finishConversion(prepared, runToEnd(request), output, nullptr);
  const ConversionStart start = report->starting(request.output);
  const ProcessEnd end = runToEnd(request);
  const ConversionOutcome outcome = finishConversion(prepared, end, output, nullptr);
  report->ended(prepared, end, outcome, start, request.output);
  return outcome;
}
