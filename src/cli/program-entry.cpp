#include "cli/program-entry.h"

#include <cstdio>
#include <string>
#include <vector>

#include "batch/convert-directory.h"
#include "batch/matching-files.h"
#include "cli/argument-loop.h"
#include "cli/missing-input.h"
#include "cli/texts.h"
#include "core/conversion-settings.h"
#include "core/end-run.h"
#include "core/path-naming.h"
#include "core/progress-line.h"
#include "engines/engine-selection.h"
#include "host/directories.h"
#include "host/platform.h"
#include "jobs/convert-file.h"
#include "core/ordered-output.h"
#include "host/console.h"
#include "jobs/conversion-queue.h"
#include "jobs/file-conversion.h"
#include "jobs/preview-conversion.h"
#include "jobs/run-report.h"

namespace {

// Ends the run when text is longer than limit, naming what it is.
void requireWithin(const char* what, const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return;
  std::printf("Error: The %s %s is longer than %zu characters!\n", what, text.c_str(), limit);
  endRun();
}

void printReportError(OrderedOutput& output, const std::string& path, const std::string& reason) {
  output.print("Error: Cannot write the report file %s: %s!\n", path.c_str(), reason.c_str());
}

// Makes the -report= file, or ends the run with the line that says why.
void openReportFile(const std::string& path, RunReport& report, OrderedOutput& output) {
  if (path.empty()) {
    output.put("Error: The value of -report= must name a file!\n");
    endRun();
  }
  std::string reason;
  if (report.writeTo(path, &reason)) return;
  printReportError(output, path, reason);
  endRun();
}

}  // namespace

void runProgram(int argc, char** argv) {
  // A stop request is noted from the start, so that it ends the run the
  // same way whenever it comes.
  hostCatchStopRequests();
  // The run's time counts from here. Standard output into a pipe (| tee)
  // may reach the terminal at any moment through its reader, and the line
  // could not be kept apart from those lines: then there is none.
  ProgressLine progress(hostIsTerminal(stderr) && !hostIsPipe(stdout));
  ConversionSettings settings;
  CommandLine commandLine;
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  readArguments(args, settings, &commandLine);

  if (commandLine.about) {
    printAbout();
    endRun(RunVerdict::Done);
  }
  // Before anything else, so that the line stands above what a slip causes.
  std::fputs(commandLine.resemblanceWarnings.c_str(), stdout);
  if (commandLine.inputSpec.empty()) {
    printUsage();
    endRun();
  }

  // A wildcard the shell expanded would otherwise convert one file into
  // another file's output, which "the last one wins" picks.
  if (kShellExpandsWildcards && commandLine.fileSpecCount > 2) {
    std::printf("Error: %d file specifications were given, but only an input and an output are "
                "taken; put wildcards in quotes ('*.jpg') so that the shell does not expand "
                "them!\n",
                commandLine.fileSpecCount);
    endRun();
  }

  // Texts over their limits end the run before anything is created or run.
  for (const std::string* error : {&commandLine.overflowError, &commandLine.jobsError}) {
    if (error->empty()) continue;
    std::fputs(error->c_str(), stdout);
    endRun();
  }
  requireWithin("input file specification", commandLine.inputSpec, kPathCapacity);
  requireWithin("output file specification", commandLine.outputSpec, kPathCapacity);
  requireWithin("converter file name", settings.converterFileName, kFieldCapacity);

  std::string inputDirectory;
  std::string outputDirectory;
  splitFileSpec(commandLine.inputSpec, &inputDirectory, &settings.inputBaseName,
                &settings.inputType);
  if (settings.inputType.empty()) {
    std::fputs("Unknown type of input image(s)!\n", stdout);
    endRun();
  }
  requireWithin("input type", settings.inputType, kTypeCapacity);
  splitFileSpec(commandLine.outputSpec, &outputDirectory, &settings.outputBaseName,
                &settings.outputType);
  if (settings.outputType.empty()) {
    std::fputs("Unknown type of output image(s)!\n", stdout);
    endRun();
  }
  requireWithin("output type", settings.outputType, kTypeCapacity);
  // "-otype=pdf" alone, or "out/.pdf", names the output after its input.
  const bool namedAfterInput = settings.outputBaseName.empty();
  if (namedAfterInput) settings.outputBaseName = settings.inputBaseName;

  // An output without a directory lies beside the input.
  if (outputDirectory.empty() && !inputDirectory.empty()) outputDirectory = inputDirectory;
  OrderedOutput output;
  RunReport report(settings, progress);
  if (commandLine.reportPath) openReportFile(*commandLine.reportPath, report, output);
  // -n makes no directory.
  if (outputDirectory != inputDirectory && !settings.dryRun) {
    makeOutputDirectory(output, outputDirectory);
  }

  // The engine is settled once, for every file of the run.
  selectEngine(settings);

  RunVerdict verdict = RunVerdict::Done;
  // A wildcard in the output name makes a batch over the input directory,
  // each output named after its input.
  if (settings.outputBaseName.find_first_of("*?") != std::string::npos) {
    if (settings.outputBaseName.size() > 1 && !namedAfterInput) {
      std::printf("Warning: unsupported wildcard character %s is replaced by %s\n",
                  settings.outputBaseName.c_str(), settings.inputBaseName.c_str());
    }
    settings.outputBaseName = settings.inputBaseName;
    output.showProgress(&progress);
    // Without -s the inputs are those of one listing, counted for the
    // status line alone.
    report.setTotal(progress.shown() && !settings.searchSubdirectories
                        ? countMatchingFiles(inputDirectory,
                                             settings.inputBaseName + "." + settings.inputType)
                        : -1);
    ConversionQueue queue(settings, output, &report);
    const int failures = convertDirectory(settings, inputDirectory, settings.inputBaseName,
                                          outputDirectory, queue, output, report);
    const bool stopped = queue.stopped();
    if (stopped) {
      output.put(
          "Error: The run was interrupted; the files not yet started were not converted!\n");
    }
    if (failures > 0 || queue.failedSideBySide() > 0 || stopped) verdict = RunVerdict::Failed;
    // A missing input directory (a typing slip, say) cannot be read: its
    // "No any" line is no success.
    FileIdentity top;
    if (!hostDirectoryIdentity(inputDirectory, &top)) verdict = RunVerdict::Failed;
  } else {
    FileConversion file;
    file.inputDirectory = inputDirectory;
    file.inputBaseName = settings.inputBaseName;
    file.outputDirectory = outputDirectory;
    file.outputBaseName = settings.outputBaseName;
    output.showProgress(&progress);
    report.setTotal(1);
    // A missing input would only start a converter that fails on it.
    const bool done =
        !refuseMissingInput(settings, file, output, &report) &&
        (settings.dryRun
             ? previewConversion(settings, file, output, &report) == Preview::WouldBeConverted
             : convertFile(settings, file, output, &report) == ConversionOutcome::Finished);
    if (!done) verdict = RunVerdict::Failed;
  }

  if (!report.writeError().empty()) {
    printReportError(output, *commandLine.reportPath, report.writeError());
    verdict = RunVerdict::Failed;
  }
  progress.finish();
  endRun(verdict);
}
