/*
 * Registers the installed context source's browser, screen and keyboard members, then a check of
 * the chat model, by name; the names are plain strings, so renaming a member leaves them
 * unchanged.
 */
#include "app/feedback/FeedbackPortDeclarations.hpp"

#include "app/feedback/FeedbackReport.hpp"
#include "app/feedback/PNWEFeedbackChatVM.hpp"

namespace quillmarsh {

void declareFeedbackPorts(platform::PortRegistry& registry) {
    const auto context = registry.members("FeedbackContextSource", &FeedbackContextSource::installed);
    context("browser", &FeedbackContextSource::browser);
    context("screen", &FeedbackContextSource::screen);
    context("keyboard", &FeedbackContextSource::keyboard);
    registry.declare("PNWEFeedbackChatVM.defaultByteCount", &PNWEFeedbackChatVM::hasDefaultByteCount);
}

}  // namespace quillmarsh
