// Where the feedback service is, and the keep-alive that asks it for its
// health. This build has no feedback service: the built-in address is empty,
// so nothing is sent unless "PNWEFeedbackEndpoint" names one. Main thread.
#pragma once

#include <string>

namespace quillmarsh {

// The trimmed FeedbackDefaults::endpoint, or the built-in address (its
// default: none in this build) when blank.
std::string feedbackEndpoint();

// When feedbackEndpoint() is not empty, would ping "/health" now and every
// 600 s; no HTTP client is part of this build yet, so it only logs that the
// keep-alive is not running. With the built-in empty address it does nothing.
void startFeedbackKeepAlive();

}  // namespace quillmarsh
