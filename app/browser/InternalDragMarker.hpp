// The pasteboard type that marks a drag started in the thumbnail grid (its
// text is "skiagrid"); drop targets that refuse the program's own drags test
// for its presence only.
#pragma once

#include <string_view>

namespace quillmarsh {

inline constexpr std::string_view internalDragMarkerType = "com.mossgardener.dragSource";

}  // namespace quillmarsh
