// The detector's probe of a few bytes: the lower-case letters that each
// 8-bit candidate reads there and the bytes from 0x80 up, counted at once
// in fields of one word. The plain routine is the reference; the vector one
// runs where the AVX-512 census kernel does. Plain types only, so that the
// vector file, built with its own flags, instantiates no library code.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(RUSENG_CYRILLIC_PROBE_X86) && defined(__x86_64__)
#define RUSENG_HAVE_CYRILLIC_PROBE_X86 1
#endif

namespace ruseng::cyrillic_probe {

// The 8-bit candidates, in the order of TCyrillicEncoding.
inline constexpr std::size_t kCandidates = 5;
// Bits a field: field e (from bit kFieldBits * e) holds the lower-case
// letters of candidate e, the last (from kFieldBits * kCandidates) the bytes
// from 0x80 up.
inline constexpr unsigned kFieldBits = 10;
// The longest probe, so that no field overflows.
inline constexpr std::size_t kMostBytes = 64;

using TFields = std::uint64_t (*)(const unsigned char* p, std::size_t size);

// The fields of p[0, size), size at most kMostBytes, byte by byte.
std::uint64_t FieldsPlain(const unsigned char* p, std::size_t size);
// The vector routine, where this build has one and the AVX-512 census
// kernel runs on this CPU; else nothing.
TFields VectorFields();
// The fields by the routine that follows the active census kernel.
std::uint64_t Fields(const unsigned char* p, std::size_t size);

#if RUSENG_HAVE_CYRILLIC_PROBE_X86
// The same with AVX-512 F, BW and VBMI; `lower` holds a byte per byte from
// 0x80 up, with bit e set where candidate e reads it as a lower-case letter.
std::uint64_t FieldsAvx512(const unsigned char* p, std::size_t size, const unsigned char* lower);
#endif

}  // namespace ruseng::cyrillic_probe
