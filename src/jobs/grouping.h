// SPDX-License-Identifier: Apache-2.0
// Which conversions of a batch may run grouped (-group): many files of a
// directory pass in one converter process, each with outputs of its own,
// so that the converter's start-up is paid once per group and not once
// per file. A run is grouped only where the grouped process writes what
// the one-file commands write, byte for byte; everything else stays one
// file at a time.
#ifndef BROVANTA_JOBS_GROUPING_H_
#define BROVANTA_JOBS_GROUPING_H_

#include <cstddef>
#include <string>
#include <vector>

#include "jobs/file-conversion.h"
#include "jobs/run-plan.h"

struct ConversionRecipe;

enum class GroupKind {
  None,         // one file at a time
  Ghostscript,  // one gs process runs each document encapsulated
  Mogrify,      // ImageMagick's mogrify converts the files in turn
};

// How the conversions of plan's batches, made by recipe (the run's),
// are grouped: None unless -group was given, the converter is Ghostscript
// writing a raster type (the document-wide writers keep state across
// documents) with handed-on options that only set parameters and choose
// no pages but of PDF, or ImageMagick with a mogrify beside it and
// handed-on options that act on each image alone.
GroupKind groupKindOf(const RunPlan& plan, const ConversionRecipe& recipe);
// The same; *why says why not, when -group was given and the kind is
// None.
GroupKind groupKindOf(const RunPlan& plan, const ConversionRecipe& recipe, std::string* why);

// Why a group's command cannot carry file's names; empty when it can.
// Ghostscript reads the input by a link of its own, but its permission
// lists read the list separator in the output directory's path as such,
// and it would mangle a name that is not UTF-8 (given to it plainly:
// plainNames). mogrify names each output after its input and reads
// percent escapes in it. inputPath and directory are as the command
// names them.
std::string whyNamesDoNotFitGroup(GroupKind group, const FileConversion& file,
                                  const std::string& inputPath, const std::string& directory,
                                  bool plainNames);

// The text a grouped file is shown by in place of a command: it names
// what runs, not a command that does not.
std::string groupedEchoLine(GroupKind kind, const std::string& inputPath,
                            const std::string& outputPath);

// At most this many files go into one group, so that a group that fails
// late costs little.
constexpr std::size_t kMostGroupMembers = 64;

// Splits the files of a pass, given by their weights (the work each is
// expected to take: its pages, say), into groups for places converters
// side by side: as many groups as places (more where a group would hold
// more than kMostGroupMembers), the heaviest file first into the lightest
// group, so that the groups end at about the same time. Each group lists
// its files' indices in ascending order; no group is empty.
std::vector<std::vector<std::size_t>> balancedGroups(const std::vector<long long>& weights,
                                                     int places);

#endif  // BROVANTA_JOBS_GROUPING_H_
