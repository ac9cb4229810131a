// The gallery page's files, compiled in from page/ (the build writes them
// into the program, so the service reads nothing from disk but the store).
#pragma once

#include <string_view>

namespace cloudweb {

std::string_view galleryPageHTML();
std::string_view galleryPageScript();
std::string_view galleryPageStyle();
// A page of one heading and one paragraph: "@TITLE@" and "@TEXT@" stand for them.
std::string_view messagePageHTML();

}  // namespace cloudweb
