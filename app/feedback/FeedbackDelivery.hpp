// Where the feedback service is, and the keep-alive that asks it for its
// health. This build has no feedback service: the built-in address is empty,
// so nothing is sent unless "PNWEFeedbackEndpoint" names one. Main thread.
#pragma once

#include <string>
#include <string_view>

namespace quillmarsh {

inline constexpr std::string_view feedbackEndpointKey = "PNWEFeedbackEndpoint";
// The built-in base address of the feedback service: none in this build.
inline constexpr std::string_view feedbackDefaultEndpoint = "";

// The trimmed "PNWEFeedbackEndpoint", or the built-in address when blank.
std::string feedbackEndpoint();

// When feedbackEndpoint() is not empty, would ping "/health" now and every
// 600 s; no HTTP client is part of this build yet, so it only logs that the
// keep-alive is not running. With the built-in empty address it does nothing.
void startFeedbackKeepAlive();

}  // namespace quillmarsh
