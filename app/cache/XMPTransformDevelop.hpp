// The develop of levels that do not go through the RAW develop engine: the
// crop and the rotation, which keep a deep image's 16-bit pixels beside its
// 8-bit ones, and three tone and colour stages, rendered as 8-bit sRGB RGBA
// (a deep image's 16-bit pixels are dropped there). Pure functions; any
// thread, several calls at once. Angles are
// radians (counter-clockwise as seen), crop edges fractions of the image.
#pragma once

#include "app/cache/XMPTransformState.hpp"
#include "platform/ImageSource.hpp"

namespace quillmarsh {

// Crop, then rotation, then the adjustments; the image itself when nothing applies.
platform::ImageThumbnail applyXMPTransform(platform::ImageThumbnail image,
                                           const XMPTransformState& state);
// About the centre; a quarter turn either way swaps the canvas, any other
// angle keeps it and cuts the corners off (uncovered pixels transparent).
platform::ImageThumbnail rotateImage(const platform::ImageThumbnail& image, float angle);
// Exposure; highlights and shadows; contrast and brightness; saturation.
// A malformed buffer comes back as it is, which standard output says.
platform::ImageThumbnail applyToneAndColour(platform::ImageThumbnail image,
                                            const XMPTransformState& state);

}  // namespace quillmarsh
