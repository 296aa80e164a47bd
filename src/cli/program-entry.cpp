// SPDX-License-Identifier: Apache-2.0
#include "cli/program-entry.h"

#include <cstdio>
#include <string>
#include <vector>

#include "batch/convert-directory.h"
#include "batch/matching-files.h"
#include "batch/output-verdict.h"
#include "cli/argument-loop.h"
#include "cli/missing-input.h"
#include "cli/report-placement.h"
#include "cli/texts.h"
#include "core/conversion-settings.h"
#include "core/end-run.h"
#include "core/ordered-output.h"
#include "core/path-naming.h"
#include "core/progress-line.h"
#include "engines/engine-selection.h"
#include "host/console.h"
#include "host/directories.h"
#include "host/platform.h"
#include "jobs/conversion-queue.h"
#include "jobs/conversion-recipe.h"
#include "jobs/file-conversion.h"
#include "jobs/output-record.h"
#include "jobs/output-set.h"
#include "jobs/run-plan.h"
#include "jobs/run-report.h"
#include "jobs/temporary-directory.h"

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

// The names a run's file specifications give: each side's directory
// text, base name (with wildcards for a batch) and, on the request, type.
struct RunNames {
  std::string inputDirectory;
  std::string inputBaseName;
  std::string outputDirectory;
  std::string outputBaseName;
  // "-otype=pdf" alone, or "out/.pdf": the output is named after its input.
  bool namedAfterInput = false;
  // A wildcard in the output name: a batch over the input directory.
  bool batch = false;
};

// Reads the arguments into *settings and *commandLine and checks them:
// answers -about, prints the usage without an input, and ends the run on
// every text over its limit and on a side without a type. Returns the
// names of the run.
RunNames validateArguments(int argc, char** argv, ConversionSettings* settings,
                           CommandLine* commandLine) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  readArguments(args, *settings, commandLine);

  if (commandLine->about) {
    printAbout();
    endRun(RunVerdict::Done);
  }
  // Like the bare usage text, it answers a command that is no job.
  if (commandLine->help) {
    printHelp();
    endRun();
  }
  // Before anything else, so that the line stands above what a slip causes.
  std::fputs(commandLine->resemblanceWarnings.c_str(), stdout);
  if (commandLine->inputSpec.empty()) {
    printUsage();
    endRun();
  }

  // A wildcard the shell expanded would otherwise convert one file into
  // another file's output, which "the last one wins" picks.
  if (kShellExpandsWildcards && commandLine->fileSpecCount > 2) {
    std::printf(
        "Error: %d file specifications were given, but only an input and an output are "
        "taken; put wildcards in quotes ('*.jpg') so that the shell does not expand "
        "them!\n",
        commandLine->fileSpecCount);
    endRun();
  }

  // Texts over their limits end the run before anything is created or run.
  for (const std::string* error :
       {&commandLine->overflowError, &commandLine->jobsError, &commandLine->timeLimitError}) {
    if (error->empty()) continue;
    std::fputs(error->c_str(), stdout);
    endRun();
  }
  requireWithin("input file specification", commandLine->inputSpec, kPathCapacity);
  requireWithin("output file specification", commandLine->outputSpec, kPathCapacity);
  requireWithin("converter file name", settings->converterFileName, kFieldCapacity);

  RunNames names;
  splitFileSpec(commandLine->inputSpec, &names.inputDirectory, &names.inputBaseName,
                &settings->inputType);
  if (settings->inputType.empty()) {
    std::fputs("Unknown type of input image(s)!\n", stdout);
    endRun();
  }
  requireWithin("input type", settings->inputType, kTypeCapacity);
  splitFileSpec(commandLine->outputSpec, &names.outputDirectory, &names.outputBaseName,
                &settings->outputType);
  if (settings->outputType.empty()) {
    std::fputs("Unknown type of output image(s)!\n", stdout);
    endRun();
  }
  requireWithin("output type", settings->outputType, kTypeCapacity);
  names.namedAfterInput = names.outputBaseName.empty();
  if (names.namedAfterInput) names.outputBaseName = names.inputBaseName;
  names.batch = names.outputBaseName.find_first_of("*?") != std::string::npos;
  // An output without a directory lies beside the input.
  if (names.outputDirectory.empty() && !names.inputDirectory.empty()) {
    names.outputDirectory = names.inputDirectory;
  }
  return names;
}

// Ends the run, before anything is opened or run, when the -report= file
// is one of the run's inputs or may be one of its outputs.
void refuseMisplacedReport(const std::string& path, const ConversionSettings& settings,
                           const RunNames& names, OrderedOutput& output) {
  // Wherever it lies: a record of outputs is the program's alone.
  if (isRecordName(path.substr(path.find_last_of(kDirSeparators) + 1))) {
    output.print("Error: The report file %s is named as a record of outputs; name another file!\n",
                 path.c_str());
    endRun();
  }
  RunSides sides;
  sides.inputDirectory = names.inputDirectory;
  sides.inputPattern = names.inputBaseName + "." + settings.inputType;
  sides.outputDirectory = names.outputDirectory;
  sides.outputType = settings.outputType;
  sides.batch = names.batch;
  sides.subdirectories = settings.searchSubdirectories;
  switch (placeReport(path, sides)) {
    case ReportPlacement::Apart:
      return;
    case ReportPlacement::AnInput:
      output.print("Error: The report file %s is an input of this run; name another file!\n",
                   path.c_str());
      break;
    case ReportPlacement::AnOutput:
      output.print(
          "Error: The report file %s would be taken for an output of this run; name "
          "another file!\n",
          path.c_str());
      break;
  }
  endRun();
}

// Opens the report, makes the output directory and settles the engine:
// what every conversion of the run then follows.
RunPlan prepareRun(const ConversionSettings& settings, const CommandLine& commandLine,
                   const RunNames& names, RunReport& report, OrderedOutput& output) {
  if (commandLine.reportPath) {
    refuseMisplacedReport(*commandLine.reportPath, settings, names, output);
    openReportFile(*commandLine.reportPath, report, output);
  }
  // What a run stopped hard left in the directories for temporary files;
  // -n changes nothing.
  if (!settings.dryRun) removeLeftoverLinks();
  // -n makes no directory, but says what making it would say.
  if (names.outputDirectory != names.inputDirectory) {
    makeOutputDirectory(output, names.outputDirectory,
                        settings.dryRun ? DirectoryMaking::Preview : DirectoryMaking::Make);
  }
  // The engine is settled once, for every file of the run.
  RunPlan plan;
  plan.settings = settings;
  plan.engine = selectEngine(settings);
  return plan;
}

// A batch over the input directory, each output named after its input.
RunVerdict convertBatch(const RunPlan& plan, const RunNames& names, ProgressLine& progress,
                        RunReport& report, OrderedOutput& output) {
  const ConversionSettings& settings = plan.settings;
  if (names.outputBaseName.size() > 1 && !names.namedAfterInput) {
    std::printf("Warning: unsupported wildcard character %s is replaced by %s\n",
                names.outputBaseName.c_str(), names.inputBaseName.c_str());
  }
  output.showProgress(&progress);
  // The inputs are counted in a listing pass for the status line alone:
  // a run without one does not pay for it.
  report.setTotal(progress.shown()
                      ? countBatchInputs(names.inputDirectory,
                                         names.inputBaseName + "." + settings.inputType,
                                         settings.searchSubdirectories, names.outputDirectory)
                      : -1);
  ConversionQueue queue(plan, settings.jobs, output, report);
  const int failures = convertDirectory(plan, names.inputDirectory, names.inputBaseName,
                                        names.outputDirectory, queue, output, report);
  const bool stopped = queue.stopped();
  if (stopped) {
    output.put("Error: The run was interrupted; the files not yet started were not converted!\n");
  }
  RunVerdict verdict = RunVerdict::Done;
  if (failures > 0 || queue.failedConversions() > 0 || stopped) verdict = RunVerdict::Failed;
  // A missing input directory (a typing slip, say) cannot be read: its
  // "No any" line is no success.
  FileIdentity top;
  if (!hostDirectoryIdentity(names.inputDirectory, &top)) verdict = RunVerdict::Failed;
  return verdict;
}

// The one file the specifications name.
RunVerdict convertOneFile(const RunPlan& plan, const RunNames& names, ProgressLine& progress,
                          RunReport& report, OrderedOutput& output) {
  FileConversion file;
  file.inputDirectory = names.inputDirectory;
  file.inputBaseName = names.inputBaseName;
  file.outputDirectory = names.outputDirectory;
  file.outputBaseName = names.outputBaseName;
  file.outputDirectoryUnmade = plan.settings.dryRun &&
                               names.outputDirectory != names.inputDirectory &&
                               !outputDirectoryCanBeMade(names.outputDirectory);
  output.showProgress(&progress);
  report.setTotal(1);
  // A missing input would only start a converter that fails on it.
  if (refuseMissingInput(plan.settings, file, output, &report)) return RunVerdict::Failed;
  OutputRecord record(names.inputDirectory, names.outputDirectory, output,
                      plan.settings.dryRun ? OutputRecord::Use::ReadOnly
                                           : OutputRecord::Use::ReadAndWrite);
  file.record = &record;
  // The verdict a batch takes on its files: another input's recorded
  // output is refused (with -overwrite replaced, with a line), and so is a
  // directory in place of the output; -update skips what is current.
  // Without -update an existing output is converted again, as always.
  const std::string inputName = file.inputBaseName + "." + plan.settings.inputType;
  const RecordedInput known = lookUpRecordedInput(record, inputName, nullptr, &file);
  const ConversionRecipe recipe = recipeOf(plan);
  const OutputSet outputs(plan, file, countInputPages(plan, recipe.pages, &file));
  const std::string recipeIdentity = recipe.identity();
  const VerdictInputs verdictInputs{plan.settings,   recipeIdentity, file.inputDirectory,
                                    inputName,       record,         known.recorded,
                                    known.sameInput, known.changed,  nullptr};
  const OutputVerdict verdict = outputVerdict(outputs, verdictInputs);
  const std::string outputName = OutputSet::plainName(file, plan.settings.outputType);
  if (announceVerdict(verdict, file.inputDirectory + inputName, file.outputDirectory,
                      plan.settings.dryRun, output)) {
    report.refused(file.inputDirectory + inputName, file.outputDirectory + outputName,
                   refusalReason(verdict, file.outputDirectory));
    return RunVerdict::Failed;
  }
  if (verdict.skipped() && plan.settings.updateOutdated) {
    if (!plan.settings.brief) {
      output.print("File %s%s exists and is skipped...\n", file.inputDirectory.c_str(),
                   inputName.c_str());
    }
    report.skipped(file.inputDirectory, inputName, file.outputDirectory, outputName,
                   RunReport::kOutputIsCurrent);
    return RunVerdict::Done;
  }
  if (plan.settings.dryRun) {
    file.whyConverted = verdict.skipped() ? "a file named alone is converted even where its "
                                            "output exists"
                                          : verdict.reason;
  }
  // One file is one conversion; a long document's pages may be shared
  // among the places of -jobs.
  ConversionQueue queue(plan, plan.settings.jobs, output, report);
  if (queue.start(file) != QueuedConversion::Started) return RunVerdict::Failed;
  queue.finishAll();
  return queue.failedConversions() > 0 ? RunVerdict::Failed : RunVerdict::Done;
}

}  // namespace

void runProgram(int argc, char** argv) {
  // A stop request is noted from the start, so that it ends the run the
  // same way whenever it comes.
  hostCatchStopRequests();
  // Names in any script reach the console as they are.
  hostUseUtf8Console();
  // The run's time counts from here. The line is shown wherever standard
  // error is a terminal, standard output going where it may (| tee too).
  ProgressLine progress(hostIsTerminal(stderr));
  ConversionSettings settings;
  CommandLine commandLine;
  const RunNames names = validateArguments(argc, argv, &settings, &commandLine);

  OrderedOutput output;
  if (settings.brief) output.showOnlyFailures();
  RunReport report(settings.dryRun, progress);
  const RunPlan plan = prepareRun(settings, commandLine, names, report, output);

  // A wildcard in the output name makes a batch over the input directory.
  RunVerdict verdict = names.batch ? convertBatch(plan, names, progress, report, output)
                                   : convertOneFile(plan, names, progress, report, output);

  if (!report.writeError().empty()) {
    printReportError(output, *commandLine.reportPath, report.writeError());
    verdict = RunVerdict::Failed;
  }
  progress.finish();
  endRun(verdict);
}
