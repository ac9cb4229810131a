// ".cube" 3D lookup tables: the whole-file reader, the parser into the atlas
// the develop kernel samples (N slices of N x N side by side, node (r, g, b)
// at x = b * N + r, y = g), a process-wide cache keyed by path and the
// file's version (inode, size, nanosecond time) whose entries are never
// removed, and the ACEScct sniff of the header alone.
// Any thread; loading runs on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "camera-raw/HalfImage.hpp"

namespace cameraraw {

inline constexpr std::uint64_t kMaxLUTFileBytes = 64ull << 20;
// Lattice sizes above this are refused (a file of 64 MiB holds at most
// about 220 points).
inline constexpr int kMaxLUTSize = 256;

// True only when the whole file (1 byte to 64 MiB) was read; else empty.
bool MGReadFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes);
// The atlas of a 3D table, or none; *size is N on success, else 0.
HalfImageRef MGParseCubeLUT(const std::string& path, std::int32_t* size);
// MGParseCubeLUT through the cache; a failed parse is cached too.
HalfImageRef MGLoadCubeLUT(const std::string& path, std::int32_t* size);
// 3 when the header (first 4096 bytes) declares an ACEScct input, else -1.
std::int32_t MGCubeLUTDomain(const std::string& path);

// Empties the cache (tests); says how many parses have run.
void resetCubeLUTCacheForTesting();
std::size_t cubeLUTParseCount();

}  // namespace cameraraw
