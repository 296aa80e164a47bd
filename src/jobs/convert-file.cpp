#include "jobs/convert-file.h"

#include <cstdio>

#include "cli/ascii-case.h"
#include "host/host.h"
#include "jobs/ghostscript-device.h"
#include "jobs/page-count.h"

namespace {

bool isOneOf(const std::string& type, const char* a, const char* b) {
  return equalsIgnoringCase(type, a) || equalsIgnoringCase(type, b);
}

bool contains(const std::string& text, const char* piece) {
  return text.find(piece) != std::string::npos;
}

// A name that begins with "-" or "@" would be read by a converter as an
// option or a list file; the current-directory text in front keeps it a
// file name.
std::string effectiveDirectory(const std::string& directory, const std::string& baseName) {
  if (directory.empty() && !baseName.empty() && (baseName[0] == '-' || baseName[0] == '@')) {
    return kCurrentDirText;
  }
  return directory;
}

// A path can be put between double quotes only if it holds none and does
// not end in a backslash, which would escape the closing quote.
bool canBeQuoted(const std::string& path) {
  return path.find('"') == std::string::npos && (path.empty() || path.back() != '\\');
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

// Empty when Ghostscript has no device for the output type and none is
// given among the handed-on options.
std::string ghostscriptCommand(const ConversionSettings& settings,
                               const std::string& inputDirectory,
                               const std::string& outputDirectory) {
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
  bool pagedInput = isOneOf(settings.inputType, "ps", "pdf");
  bool pagedOutput = !isOneOf(settings.outputType, "ps", "pdf");
  int pages = 1;
  if (pagedInput && pagedOutput) {
    pages = countPages(inputDirectory, settings.inputBaseName, settings.inputType);
  }
  if (pages != 1) {
    command += " \"-sOutputFile=" + outputName + "%0" + std::to_string(pageDigits(pages)) + "d." +
               settings.outputType + "\"";
  } else {
    command += " \"-sOutputFile=" + outputName + "." + settings.outputType + "\"";
  }
  return command + " \"" + inputPath + "\"\"";
}

std::string archiverCommand(const ConversionSettings& settings, const std::string& inputPath,
                            const std::string& outputDirectory) {
  return std::string(kArchiverCommandWord) + " -a " + settings.passThroughOptions + " \"" +
         outputDirectory + settings.outputBaseName + ".gz\" \"" + inputPath + "\"";
}

}  // namespace

int convertFile(ConversionSettings& settings, const std::string& inputDirectory,
                const std::string& outputDirectory) {
  const std::string inDir = effectiveDirectory(inputDirectory, settings.inputBaseName);
  const std::string outDir = effectiveDirectory(outputDirectory, settings.outputBaseName);
  const std::string inputPath = inDir + settings.inputBaseName + "." + settings.inputType;
  const std::string outputPath = outDir + settings.outputBaseName + "." + settings.outputType;
  const bool archiver =
      settings.engine == EngineKind::PacompGz || settings.engine == EngineKind::PacompGzEps;

  // The archiver is looked for anew for every file; without it the run is
  // pointless.
  if (archiver && hostSearchPath(kArchiverFileName, "PATH").empty()) {
    std::fputs("Error: Cannot find PowerArchiver Command Line!\n", stdout);
    hostExit(1);
  }
  for (const std::string* path : {&inputPath, &outputPath}) {
    if (!canBeQuoted(*path)) {
      std::printf("Error: Cannot quote the file name %s in a command line!\n", path->c_str());
      return 1;
    }
  }

  switch (settings.engine) {
    case EngineKind::ImageMagick:
      settings.commandLine = imageMagickCommand(settings, inputPath, outputPath);
      break;
    case EngineKind::IrfanView:
      settings.commandLine = irfanViewCommand(settings, inputPath, outputPath);
      break;
    case EngineKind::Ghostscript:
      settings.commandLine = ghostscriptCommand(settings, inDir, outDir);
      if (settings.commandLine.empty()) {
        std::printf("Error: Ghostscript has no device for the output type %s!\n",
                    settings.outputType.c_str());
        return 1;
      }
      break;
    case EngineKind::PacompGz:
    case EngineKind::PacompGzEps:
      settings.commandLine = archiverCommand(settings, inputPath, outDir);
      break;
    case EngineKind::Auto:
      std::fputs("Error: No converter has been chosen!\n", stdout);
      return 1;
  }
  if (settings.commandLine.size() > kCommandLineCapacity) {
    std::printf("Error: The command for %s would be longer than %zu characters!\n",
                inputPath.c_str(), kCommandLineCapacity);
    return 1;
  }

  std::printf(">>>%s...\n", settings.commandLine.c_str());
  int status = hostRunCommand(settings.commandLine);

  if (settings.engine == EngineKind::PacompGzEps && status == 0) {
    const std::string compressed = outDir + settings.outputBaseName + ".gz";
    const std::string renamed = compressed + ".eps";
    settings.commandLine = "ren \"" + compressed + "\" \"" + renamed + "\"";
    std::printf(">>>%s...\n", settings.commandLine.c_str());
    if (!hostRenameFile(compressed, renamed)) {
      std::printf("Error: Cannot rename %s to %s!\n", compressed.c_str(), renamed.c_str());
      return 1;
    }
  }

  if (status != 0) {
    std::printf("<<<%s => %s has failed with exit code %d!\n", inputPath.c_str(),
                outputPath.c_str(), status);
    return 1;
  }
  std::printf("<<<%s => %s has been finished.\n", inputPath.c_str(), outputPath.c_str());
  return 0;
}
