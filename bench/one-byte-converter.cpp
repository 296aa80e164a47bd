// SPDX-License-Identifier: Apache-2.0
// A stand-in for Ghostscript that costs as little as a converter can: it
// writes one byte to the file that -sOutputFile= names, or, when that name
// holds a page-number field (%d or %0Nd), one byte to each page's file, as
// many as the input's "%%Pages: " declares (1 without one). Called with
// -h alone it prints nothing. Plain system calls only, so that its own
// start-up is all it adds to each conversion.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void writeByte(const char* path) {
  const int file = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file < 0) return;
  if (::write(file, "P", 1) != 1) std::perror(path);
  ::close(file);
}

// The count after "%%Pages: " in the first 4 KiB of path, or 1.
int declaredPages(const char* path) {
  char head[4097];
  const int file = ::open(path, O_RDONLY);
  if (file < 0) return 1;
  const ssize_t got = ::read(file, head, sizeof head - 1);
  ::close(file);
  if (got <= 0) return 1;
  head[got] = '\0';
  const char* marker = std::strstr(head, "%%Pages: ");
  const int pages = marker == nullptr ? 1 : std::atoi(marker + 9);
  return pages < 1 ? 1 : pages;
}

}  // namespace

int main(int argc, char** argv) {
  const char* pattern = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "-sOutputFile=", 13) == 0) pattern = argv[i] + 13;
  }
  if (pattern == nullptr) return 0;
  // "%%" stands for "%"; the page field is read as printf reads it.
  char format[4096];
  std::size_t length = 0;
  bool numbered = false;
  for (const char* c = pattern; *c != '\0' && length + 2 < sizeof format; ++c) {
    format[length++] = *c;
    if (*c != '%') continue;
    if (c[1] == '%') {
      format[length++] = *++c;
    } else {
      numbered = true;
    }
  }
  format[length] = '\0';
  if (!numbered) {
    char name[4096];
    std::snprintf(name, sizeof name, format, 0);
    writeByte(name);
    return 0;
  }
  const int pages = declaredPages(argv[argc - 1]);
  for (int page = 1; page <= pages; ++page) {
    char name[4096];
    std::snprintf(name, sizeof name, format, page);
    writeByte(name);
  }
  return 0;
}
