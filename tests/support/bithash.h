// FNV-1a (64 bit) over bytes: equal inputs give equal numbers, a single bit changed gives
// another. The tests pin results by it (a grid's values, a file written by a run).
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace torrix::test {

struct BitHash {
  // The offset basis of FNV-1a.
  static constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325ULL;
  // The start of the golden hashes of the set-up and land-use tests (ZoneCellHash, TextHash),
  // which were made with it: a value of its own, kept so that they stay valid.
  static constexpr std::uint64_t kGoldenSeed = 1469598103934665603ULL;

  std::uint64_t value = kOffsetBasis;

  void AddByte(unsigned char byte) {
    value ^= byte;
    value *= 0x100000001b3ULL;
  }
  // The bit pattern of v, lowest byte first.
  void Add(double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int byte = 0; byte < 8; ++byte)
      AddByte(static_cast<unsigned char>((bits >> (8 * byte)) & 0xffU));
  }
  void Add(const std::string& text) {
    for (unsigned char c : text)
      AddByte(c);
  }
};

// A hash as a test prints it beside its expected value: "0x" and sixteen hex digits.
inline std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016" PRIx64, value);
  return text;
}

} // namespace torrix::test
