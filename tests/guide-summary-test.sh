#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Checks that the guide's "What is where" table, at its top, names each of
# the guide's sections ("## " headings) once, by a link to its anchor, and
# nothing else: a section added, renamed or moved out shows here. Prints
# each one missing or left over, and fails then.
# Argument: the project's top directory.
set -eu
guide="${1:?usage: guide-summary-test.sh PROJECT_DIR}/docs/guide.md"
awk '
# The anchor a heading gets: lower case, punctuation but "-" and blanks
# dropped, blanks as "-".
function anchor(text) {
  text = tolower(text)
  gsub(/[^a-z0-9 _-]/, "", text)
  gsub(/ /, "-", text)
  return text
}
/^```/ { fenced = !fenced }
fenced { next }
/^## What is where$/ { inTable = 1; next }
inTable && /^\| \[/ {
  link = $0
  sub(/^\| \[[^]]*\]\(#/, "", link)
  sub(/\).*/, "", link)
  listed[link]++
  next
}
inTable && /^## / { inTable = 0 }
/^## / && !/^## What is where$/ {
  heading = substr($0, 4)
  sections[anchor(heading)] = heading
}
END {
  for (a in sections) {
    if (listed[a] != 1) { print "the summary lists \"" sections[a] "\" (#" a ") " (listed[a] + 0) " time(s)"; faults++ }
  }
  for (a in listed) {
    if (!(a in sections)) { print "the summary links #" a ", which is no section"; faults++ }
  }
  if (length(sections) == 0) { print "the guide has no sections"; faults++ }
  exit faults > 0
}
' "$guide"
