// The picture of a file announced by a shared folder that has not arrived
// yet: a cloud with an upward arrow and "Not uploaded yet" on a dark square.
// Made once per side and kept for the process; any thread.
#pragma once

#include <optional>

#include "app/cache/BitmapImage.hpp"

namespace quillmarsh {

// The side in pixels is clamped to 64...1024; none when no picture can be made.
std::optional<BitmapImage> remotePlaceholderImage(int side);

}  // namespace quillmarsh
