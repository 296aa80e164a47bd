// The file being converted: which input, into which output.
#ifndef BROVANTA_JOBS_FILE_CONVERSION_H_
#define BROVANTA_JOBS_FILE_CONVERSION_H_

#include <string>

// The paths are directory + base name + "." + the settings' type of that
// side. Both directory texts are empty or end with kDirSeparator.
struct FileConversion {
  std::string inputDirectory;
  std::string inputBaseName;
  std::string outputDirectory;
  std::string outputBaseName;
};

#endif  // BROVANTA_JOBS_FILE_CONVERSION_H_
