#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Checks the layers of the sources: a file under src/ includes
# ("#include \"folder/...\"") only its own folder and the folders below
# it, in the order cli batch jobs engines formats core host; engines and
# formats never include each other. Prints each include that breaks this,
# as file:line and the rule, and fails then. Includes of anything else (the
# generated version.h, system and library headers) are not looked at; the
# tests, outside src/, may include any layer.
# Argument: the project's top directory.
set -eu
cd "${1:?usage: include-layers-test.sh PROJECT_DIR}"
# One awk reads every file named on its input, so that the faults of all
# are counted together.
find src -type f \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort | awk '
BEGIN {
  order = "cli batch jobs engines formats core host"
  count = split(order, layers, " ")
  for (i = 1; i <= count; i++) rank[layers[i]] = i
  # engines and formats stand side by side.
  rank["formats"] = rank["engines"]
}
{
  file = $0
  files++
  split(file, parts, "/")
  own = parts[2]
  if (!(own in rank)) {
    print file ": src/" own "/ is no layer; add it to the order " order
    faults++
    next
  }
  number = 0
  while ((getline line < file) > 0) {
    number++
    if (line !~ /^[ \t]*#[ \t]*include[ \t]*"[^"\/]+\//) continue
    included = line
    sub(/^[^"]*"/, "", included)
    sub(/\/.*/, "", included)
    if (!(included in rank) || included == own) continue
    if (rank[included] < rank[own]) {
      print file ":" number ": " own " includes " included ", a layer above it (" order \
          "; each folder includes only those after it)"
      faults++
    } else if (rank[included] == rank[own]) {
      print file ":" number ": " own " includes " included \
          " (engines and formats never include each other)"
      faults++
    }
  }
  close(file)
}
END {
  if (faults > 0) {
    print faults " include(s) break the layers"
    exit 1
  }
  print files " files under src/ keep the layers " order
}'
