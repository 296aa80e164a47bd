#include "jobs/conversion.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/ascii-case.h"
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

std::string imageMagickCommand(const RunPlan& plan, const std::string& inputPath,
                               const std::string& outputPath) {
  const ConversionSettings& settings = plan.settings;
  bool trim = isOneOf(settings.inputType, "eps", "epi") &&
              !contains(settings.passThroughOptions, "-trim");
  return "\"" + plan.engine.command + (trim ? " -trim " : " ") + settings.passThroughOptions +
         " \"" + inputPath + "\" \"" + OutputSet::percentEscaped(outputPath) + "\"\"";
}

std::string irfanViewCommand(const RunPlan& plan, const std::string& inputPath,
                             const std::string& outputPath) {
  return "\"" + plan.engine.command + " \"" + inputPath + "\" " + plan.settings.passThroughOptions +
         " /convert=\"" + outputPath + "\"\"";
}

// Empty when Ghostscript has no device for the output type and none is
// given among the handed-on options.
std::string ghostscriptCommand(const RunPlan& plan, const std::string& inputPath,
                               const OutputSet& outputs) {
  const ConversionSettings& settings = plan.settings;
  std::string command = "\"" + plan.engine.command + " -q -dSAFER -dBATCH -dNOPAUSE";
  if (isOneOf(settings.inputType, "eps", "epi")) command += " -dEPSCrop";
  command += settings.passThroughOptions;
  if (!contains(settings.passThroughOptions, "-sDEVICE=")) {
    const char* device = ghostscriptDeviceFor(settings.outputType);
    if (device == nullptr) return std::string();
    command += " -sDEVICE=" +
               (plan.engine.ghostscriptDevice.empty() ? device : plan.engine.ghostscriptDevice);
  }
  command += " \"-sOutputFile=" + outputs.ghostscriptOutputFile() + "\"";
  return command + " \"" + inputPath + "\"\"";
}

// Ghostscript truncates its output before it reads its input, and the
// archiver (and the rename after it) replace theirs: a conversion whose
// output is its input, by whatever spelling or link, would destroy it.
// ImageMagick and IrfanView read the whole input first, so they may
// convert a file in place. Returns the output that is the input, or empty.
std::string outputThatIsTheInput(EngineKind engine, const std::string& inputPath,
                                 const std::vector<std::string>& outputs) {
  if (engine == EngineKind::ImageMagick || engine == EngineKind::IrfanView) {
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

std::string archiverCommand(const RunPlan& plan, const std::string& inputPath,
                            const OutputSet& outputs) {
  return std::string(kArchiverCommandWord) + " -a " + plan.settings.passThroughOptions + " \"" +
         outputs.path(outputs.firstName()) + "\" \"" + inputPath + "\"";
}

enum class Written { Nothing, Empty, Something };

// An empty file is what a converter leaves when it refused the job.
Written writtenAt(const std::string& path) {
  if (!isExistingFile(path)) return Written::Nothing;
  return hostIsEmptyFile(path) ? Written::Empty : Written::Something;
}

// Why a conversion that ended with status 0 did not finish, or empty when
// it did: outputs names what it must have left.
std::string unfinishedReason(const OutputSet& outputs) {
  const std::string path = outputs.path(outputs.firstName());
  Written written = writtenAt(path);
  if (written != Written::Something && !outputs.firstScene().empty()) {
    const Written scene = writtenAt(outputs.path(outputs.firstScene()));
    if (scene != Written::Nothing) written = scene;
  }
  if (written == Written::Nothing) return "no output was written";
  if (written == Written::Empty) return "the output " + path + " is empty";
  const std::string last = outputs.lastName();
  if (!last.empty() && writtenAt(outputs.path(last)) != Written::Something) {
    const std::string pages = std::to_string(outputs.declaredPages());
    return "the input declares " + pages + " pages, but page " + pages + " was not written";
  }
  return std::string();
}

// The files of a numbered series, from its first number up, as long as
// they exist.
std::vector<std::string> existingNumbered(const OutputSet& outputs) {
  std::vector<std::string> paths;
  for (int number = outputs.firstNumber();; ++number) {
    const std::string path = outputs.path(outputs.numberedName(number));
    if (!isExistingFile(path)) return paths;
    paths.push_back(path);
  }
}

// What a finished conversion wrote, in page order.
std::vector<std::string> writtenFiles(const OutputSet& outputs) {
  switch (outputs.naming()) {
    case OutputNaming::Archive:
      if (!outputs.renamedArchive().empty()) return {outputs.path(outputs.renamedArchive())};
      break;
    case OutputNaming::Pages:
      if (outputs.declaredPages() > 1) {
        std::vector<std::string> paths;
        for (const std::string& name : outputs.numberedNames(outputs.declaredPages())) {
          paths.push_back(outputs.path(name));
        }
        return paths;
      }
      // No count declared: base1, base2... as far as they go.
      return existingNumbered(outputs);
    case OutputNaming::Scenes:
      // ImageMagick's scenes: base-0, base-1...
      if (!isExistingFile(outputs.path(outputs.plainName()))) return existingNumbered(outputs);
      break;
    case OutputNaming::Single:
      break;
  }
  return {outputs.path(outputs.firstName())};
}

}  // namespace
Preparation prepareConversion(const RunPlan& plan, const FileConversion& file,
                              OutputDirectoryNames* listing, OrderedOutput& output,
                              PreparedConversion* prepared) {
  const ConversionSettings& settings = plan.settings;
  const EngineKind engine = plan.engine.kind;
  const std::string inputName = file.inputBaseName + "." + settings.inputType;
  const OutputSet listed(plan, file);
  const std::string inDir = effectiveDirectory(file.inputDirectory, inputName);
  const OutputSet outputs =
      listed.inDirectory(effectiveDirectory(file.outputDirectory, listed.plainName()));
  const std::string inputPath = inDir + inputName;
  const std::string outputPath = outputs.path(outputs.plainName());
  const bool archiver = outputs.naming() == OutputNaming::Archive;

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

  // The command being composed; only this call reads it.
  std::string commandLine;
  switch (engine) {
    case EngineKind::ImageMagick:
      commandLine = imageMagickCommand(plan, inputPath, outputPath);
      break;
    case EngineKind::IrfanView:
      commandLine = irfanViewCommand(plan, inputPath, outputPath);
      break;
    case EngineKind::Ghostscript:
      commandLine = ghostscriptCommand(plan, inputPath, outputs);
      if (commandLine.empty()) {
        output.print("Error: Ghostscript has no device for the output type %s!\n",
                     settings.outputType.c_str());
        return Preparation::Failed;
      }
      break;
    case EngineKind::PacompGz:
    case EngineKind::PacompGzEps:
      commandLine = archiverCommand(plan, inputPath, outputs);
      break;
    case EngineKind::Auto:
      output.put("Error: No converter has been chosen!\n");
      return Preparation::Failed;
  }
  // What proves the conversion finished: page 1 of numbered pages, the
  // archiver's .gz file; the gz-EPS rename then replaces its .gz.eps file.
  const std::string firstWritten = outputs.path(outputs.firstName());
  std::vector<std::string> written = {outputPath, firstWritten};
  if (!outputs.renamedArchive().empty()) written.push_back(outputs.path(outputs.renamedArchive()));
  // The archiver writes NAME.gz, which the rename then takes away: a
  // NAME.gz that was there before is no output of this conversion, and
  // would be overwritten and renamed.
  if (!outputs.renamedArchive().empty() && isExistingFile(firstWritten)) {
    output.print("Error: %s exists and would be replaced by the archiver; %s is not converted!\n",
                 firstWritten.c_str(), inputPath.c_str());
    return Preparation::Failed;
  }
  const std::string sameFile = outputThatIsTheInput(engine, inputPath, written);
  if (!sameFile.empty()) {
    output.print("Error: The output %s is the input %s itself, which %s would destroy; it is not "
                 "converted!\n",
                 sameFile.c_str(), inputPath.c_str(), converterName(engine));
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
  prepared->commandLine = commandLine;
  prepared->inputPath = inputPath;
  prepared->outputPath = outputPath;
  prepared->outputs = outputs;
  // -n removes nothing, so it need not know what was there.
  if (settings.dryRun) return Preparation::Ready;
  // Recorded last: the converter starts right after.
  prepared->before = recordCandidateOutputs(outputs, listing);
  return Preparation::Ready;
}

FinishedConversion finishConversion(const PreparedConversion& prepared, const ProcessEnd& end,
                                    OrderedOutput& output, OutputBlock* block) {
  const char* inputPath = prepared.inputPath.c_str();
  const char* outputPath = prepared.outputPath.c_str();
  const OutputSet& outputs = prepared.outputs;
  FinishedConversion finished;
  if (end.kind == ProcessEndKind::NotStarted) output.printTo(block, "Error: %s!\n", end.error.c_str());

  if (end.kind == ProcessEndKind::Interrupted) {
    output.printTo(block, "<<<%s => %s has been interrupted, and the run ends!\n", inputPath,
                   outputPath);
    // What the cut-short conversion wrote is unfinished.
    removeCreatedOutputs(prepared.before, output, block);
    finished.outcome = ConversionOutcome::Interrupted;
    return finished;
  }
  if (end.exitCode != 0) {
    output.printTo(block, "<<<%s => %s has failed with exit code %d!\n", inputPath, outputPath,
                   end.exitCode);
    removeCreatedOutputs(prepared.before, output, block);
    return finished;
  }
  // A converter may end with status 0 and leave nothing, an empty file or
  // only some of the pages behind.
  const std::string reason = unfinishedReason(outputs);
  if (!reason.empty()) {
    output.printTo(block, "<<<%s => %s has failed: %s!\n", inputPath, outputPath, reason.c_str());
    removeCreatedOutputs(prepared.before, output, block);
    return finished;
  }

  if (!outputs.renamedArchive().empty()) {
    const std::string written = outputs.path(outputs.firstName());
    const std::string renamed = outputs.path(outputs.renamedArchive());
    const std::string renameCommand = "ren \"" + written + "\" \"" + renamed + "\"";
    output.printTo(block, ">>>%s...\n", renameCommand.c_str());
    if (!hostRenameFile(written, renamed)) {
      output.printTo(block, "Error: Cannot rename %s to %s!\n", written.c_str(), renamed.c_str());
      return finished;
    }
  }

  output.printTo(block, "<<<%s => %s has been finished.\n", inputPath, outputPath);
  finished.outcome = ConversionOutcome::Finished;
  finished.written = writtenFiles(outputs);
  return finished;
}
