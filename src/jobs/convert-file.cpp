#include "jobs/convert-file.h"

#include <cstdio>

#include "core/ascii-case.h"
#include "core/end-run.h"
#include "core/existing-file.h"
#include "core/ghostscript-device.h"
#include "host/host.h"
#include "jobs/page-count.h"

namespace {

bool isOneOf(const std::string& type, const char* a, const char* b) {
  return equalsIgnoringCase(type, a) || equalsIgnoringCase(type, b);
}

bool contains(const std::string& text, const char* piece) {
  return text.find(piece) != std::string::npos;
}

// A path that stands alone in a command is read by the converters as
// something other than a file when it begins with "-" (an option), "@" (a
// list of arguments), "|" (a pipe to a command: ImageMagick, Ghostscript's
// output) or "%" (a Ghostscript device such as %pipe%), or where a ':' in
// its first component makes that an ImageMagick format prefix ("ephemeral:"
// deletes the file it reads). This holds for a listed subdirectory as much
// as for a file of the current directory. The current-directory text in
// front keeps it a file.
std::string effectiveDirectory(const std::string& directory, const std::string& fileName) {
  const std::string path = directory + fileName;
  if (path.empty()) return directory;
  bool readAsOther = std::string("-@|%").find(path[0]) != std::string::npos;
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

std::string imageMagickCommand(const ConversionSettings& settings, const std::string& inputPath,
                               const std::string& outputPath) {
  bool trim = isOneOf(settings.inputType, "eps", "epi") &&
              !contains(settings.passThroughOptions, "-trim");
  return "\"" + settings.imageMagickCommand + (trim ? " -trim " : " ") +
         settings.passThroughOptions + " \"" + inputPath + "\" \"" + outputPath + "\"\"";
}

std::string irfanViewCommand(const ConversionSettings& settings, const std::string& inputPath,
                             const std::string& outputPath) {
  return "\"" + settings.irfanViewCommand + " \"" + inputPath + "\" " +
         settings.passThroughOptions + " /convert=\"" + outputPath + "\"\"";
}

// Width of the page-number field of Ghostscript's output name, or -1 when
// the output is not page-numbered: only PostScript or PDF turned into
// another type, and only when the input does not declare exactly one page
// (width 0 when it declares none or cannot be read).
int pageFieldWidth(const ConversionSettings& settings, const std::string& inputDirectory) {
  if (!isOneOf(settings.inputType, "ps", "pdf") || isOneOf(settings.outputType, "ps", "pdf")) {
    return -1;
  }
  int pages = countPages(inputDirectory, settings.inputBaseName, settings.inputType);
  return pages == 1 ? -1 : pageDigits(pages);
}

// Name of page 1 of page-numbered output, padded to width.
std::string firstPagePath(const std::string& outputName, int width, const std::string& type) {
  std::string firstPage = "1";
  if (width > 1) firstPage.insert(0, static_cast<std::string::size_type>(width - 1), '0');
  return outputName + firstPage + "." + type;
}

// Empty when Ghostscript has no device for the output type and none is
// given among the handed-on options. *firstOutput receives the name of the
// first file Ghostscript writes: page 1 where the output is page-numbered.
std::string ghostscriptCommand(const ConversionSettings& settings,
                               const std::string& inputDirectory,
                               const std::string& outputDirectory, std::string* firstOutput) {
  std::string command = "\"" + settings.ghostscriptCommand + " -q -dSAFER -dBATCH -dNOPAUSE";
  if (isOneOf(settings.inputType, "eps", "epi")) command += " -dEPSCrop";
  command += settings.passThroughOptions;
  if (!contains(settings.passThroughOptions, "-sDEVICE=")) {
    const char* device = ghostscriptDeviceFor(settings.outputType);
    if (device == nullptr) return std::string();
    command += std::string(" -sDEVICE=") + device;
  }
  std::string inputPath =
      inputDirectory + settings.inputBaseName + "." + settings.inputType;
  std::string outputName = outputDirectory + settings.outputBaseName;
  const int width = pageFieldWidth(settings, inputDirectory);
  if (width >= 0) {
    command += " \"-sOutputFile=" + outputName + "%0" + std::to_string(width) + "d." +
               settings.outputType + "\"";
    *firstOutput = firstPagePath(outputName, width, settings.outputType);
  } else {
    command += " \"-sOutputFile=" + outputName + "." + settings.outputType + "\"";
    *firstOutput = outputName + "." + settings.outputType;
  }
  return command + " \"" + inputPath + "\"\"";
}

std::string archiverCommand(const ConversionSettings& settings, const std::string& inputPath,
                            const std::string& outputDirectory) {
  return std::string(kArchiverCommandWord) + " -a " + settings.passThroughOptions + " \"" +
         outputDirectory + settings.outputBaseName + ".gz\" \"" + inputPath + "\"";
}

}  // namespace

std::string renamedOutputPath(const ConversionSettings& settings,
                              const std::string& inputDirectory,
                              const std::string& outputDirectory) {
  const std::string outputName = outputDirectory + settings.outputBaseName;
  if (settings.engine == EngineKind::PacompGzEps) return outputName + ".gz.eps";
  if (settings.engine != EngineKind::Ghostscript) return std::string();
  const int width = pageFieldWidth(settings, inputDirectory);
  return width < 0 ? std::string() : firstPagePath(outputName, width, settings.outputType);
}

int convertFile(ConversionSettings& settings, const std::string& inputDirectory,
                const std::string& outputDirectory) {
  const std::string inputName = settings.inputBaseName + "." + settings.inputType;
  const std::string outputName = settings.outputBaseName + "." + settings.outputType;
  const std::string inDir = effectiveDirectory(inputDirectory, inputName);
  const std::string outDir = effectiveDirectory(outputDirectory, outputName);
  const std::string inputPath = inDir + inputName;
  const std::string outputPath = outDir + outputName;
  const bool archiver =
      settings.engine == EngineKind::PacompGz || settings.engine == EngineKind::PacompGzEps;

  // The archiver is looked for anew for every file; without it the run is
  // pointless.
  if (archiver && hostSearchPath(kArchiverFileName).empty()) {
    std::fputs("Error: Cannot find PowerArchiver Command Line!\n", stdout);
    endRun();
  }
  for (const std::string* path : {&inputPath, &outputPath}) {
    if (!hostCanBeQuoted(*path)) {
      std::printf("Error: Cannot quote the file name %s in a command line!\n", path->c_str());
      return 1;
    }
  }

  // The command being composed; only this call reads it.
  std::string commandLine;
  // The file the converter leaves when it has written anything.
  std::string written = outputPath;
  std::string writtenOtherwise;
  switch (settings.engine) {
    case EngineKind::ImageMagick:
      commandLine = imageMagickCommand(settings, inputPath, outputPath);
      // The first scene of a multi-image output that ImageMagick splits.
      writtenOtherwise = outDir + settings.outputBaseName + "-0." + settings.outputType;
      break;
    case EngineKind::IrfanView:
      commandLine = irfanViewCommand(settings, inputPath, outputPath);
      break;
    case EngineKind::Ghostscript:
      commandLine = ghostscriptCommand(settings, inDir, outDir, &written);
      if (commandLine.empty()) {
        std::printf("Error: Ghostscript has no device for the output type %s!\n",
                    settings.outputType.c_str());
        return 1;
      }
      break;
    case EngineKind::PacompGz:
    case EngineKind::PacompGzEps:
      commandLine = archiverCommand(settings, inputPath, outDir);
      written = outDir + settings.outputBaseName + ".gz";
      break;
    case EngineKind::Auto:
      std::fputs("Error: No converter has been chosen!\n", stdout);
      return 1;
  }
  if (commandLine.size() > kCommandLineCapacity) {
    std::printf("Error: The command for %s would be longer than %zu characters!\n",
                inputPath.c_str(), kCommandLineCapacity);
    return 1;
  }

  std::printf(">>>%s...\n", commandLine.c_str());
  std::string runError;
  int status = hostRunCommand(commandLine, &runError);
  if (!runError.empty()) std::printf("Error: %s!\n", runError.c_str());

  if (status != 0) {
    std::printf("<<<%s => %s has failed with exit code %d!\n", inputPath.c_str(),
                outputPath.c_str(), status);
    return 1;
  }
  // A converter may end with status 0 and leave nothing behind.
  if (!isExistingFile(written) && (writtenOtherwise.empty() || !isExistingFile(writtenOtherwise))) {
    std::printf("<<<%s => %s has failed: no output was written!\n", inputPath.c_str(),
                outputPath.c_str());
    return 1;
  }

  if (settings.engine == EngineKind::PacompGzEps) {
    const std::string renamed = written + ".eps";
    commandLine = "ren \"" + written + "\" \"" + renamed + "\"";
    std::printf(">>>%s...\n", commandLine.c_str());
    if (!hostRenameFile(written, renamed)) {
      std::printf("Error: Cannot rename %s to %s!\n", written.c_str(), renamed.c_str());
      return 1;
    }
  }

  std::printf("<<<%s => %s has been finished.\n", inputPath.c_str(), outputPath.c_str());
  return 0;
}
