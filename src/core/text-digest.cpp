// SPDX-License-Identifier: Apache-2.0
#include "core/text-digest.h"

#include <cstdint>

namespace {

constexpr std::size_t kDigestDigits = 16;

// Writes the digest of text into digits[0..15].
void writeDigest(std::string_view text, char* digits) {
  std::uint64_t hash = 14695981039346656037ULL;
  // Unsigned bytes keep those from 0x80 up from being sign-extended into the hash. An empty text
  // leaves the start value, cbf29ce484222325.
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  static const char kDigits[] = "0123456789abcdef";
  // The lowest four bits come off first, so digits are filled from the right; testing before the
  // decrement ends the unsigned count at 0.
  for (std::size_t i = kDigestDigits; i-- > 0;) {
    digits[i] = kDigits[hash & 0xF];
    hash >>= 4;
  }
}

}  // namespace

std::string textDigest(std::string_view text) {
  std::string digits(kDigestDigits, '0');
  writeDigest(text, &digits[0]);
  return digits;
}

bool hasTextDigest(std::string_view text, std::string_view digits) {
  if (digits.size() != kDigestDigits) return false;
  char computed[kDigestDigits];
  writeDigest(text, computed);
  // computed has no terminating null, so its length is passed along.
  return digits == std::string_view(computed, kDigestDigits);
}
