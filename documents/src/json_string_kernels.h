// The vector steps of the JSON string decoder built for this target. Each is
// defined in its own file, compiled with the flags of its instruction set;
// they take raw pointers so that their files instantiate no inline library
// code, which would carry that instruction set elsewhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(RUSENG_JSON_STRING_X86_KERNELS) && defined(__x86_64__)
#define RUSENG_HAVE_JSON_STRING_X86_KERNELS 1
#endif

namespace ruseng::json_string {

// A hex digit's value by its byte; 0xFF for other bytes.
inline constexpr std::array<std::uint8_t, 256> kHexValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(0xFF);
  for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) values[c] = static_cast<std::uint8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) values[c] = static_cast<std::uint8_t>(c - 'A' + 10);
  return values;
}();
static_assert(kHexValues['7'] == 7 && kHexValues['c'] == 12 && kHexValues['F'] == 15 &&
              kHexValues['g'] == 0xFF && kHexValues[0x80] == 0xFF);

// What the escapes of one letter stand for, by the letter (0: no such
// escape; \u is not one of them).
inline constexpr std::array<char, 256> kShortEscapes = [] {
  std::array<char, 256> bytes{};
  bytes['"'] = '"';
  bytes['\\'] = '\\';
  bytes['/'] = '/';
  bytes['b'] = '\b';
  bytes['f'] = '\f';
  bytes['n'] = '\n';
  bytes['r'] = '\r';
  bytes['t'] = '\t';
  return bytes;
}();
static_assert(kShortEscapes['n'] == '\n' && kShortEscapes['u'] == 0 && kShortEscapes['x'] == 0);

#if RUSENG_HAVE_JSON_STRING_X86_KERNELS
// See TJsonStringPath::DecodeBlocks. Requires a CPU and an OS with AVX2.
std::size_t DecodeBlocksAvx2(const char* data, std::size_t size, char* out,
                             std::size_t& written);
// The same; requires a CPU and an OS with AVX-512 F, BW, VBMI and VBMI2.
std::size_t DecodeBlocksAvx512(const char* data, std::size_t size, char* out,
                               std::size_t& written);
// See TJsonStringPath::FindQuoteOrControl; the same requirements.
std::size_t FindQuoteOrControlAvx2(const char* data, std::size_t size, bool& escaped);
std::size_t FindQuoteOrControlAvx512(const char* data, std::size_t size, bool& escaped);
#endif

}  // namespace ruseng::json_string
