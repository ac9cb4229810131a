#include "app/feedback/FeedbackPaletteTexts.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "platform/Text.hpp"

namespace quillmarsh {

std::string feedbackStatusLine(const PNWEFeedbackEntry& entry, std::string_view dateText) {
    std::string line;
    if (entry.imageCount >= 1) line += fmt::format("📎{}  ", entry.imageCount);
    line += dateText;
    line += "  ";
    switch (entry.state()) {
        case PNWEFeedbackEntry::State::queued: line += "⏳ queued"; break;
        case PNWEFeedbackEntry::State::sending: line += "…"; break;
        case PNWEFeedbackEntry::State::delivered: line += "✓ sent"; break;
        case PNWEFeedbackEntry::State::failed: line += "✗ failed"; break;
    }
    return line;
}

std::string feedbackAttachmentTooltip(const PNWEFeedbackPendingAttachment& attachment,
                                      const std::function<std::string(std::int64_t)>& byteCount) {
    std::string text = attachment.file.name + " (" +
                       byteCount(std::int64_t(attachment.file.data.size())) + ")";
    if (attachment.note) text += " — " + *attachment.note;
    return text + " — click to remove";
}

std::string feedbackSendingTooltip(int count) {
    return fmt::format("{} report{} sending in the background", count, count == 1 ? "" : "s");
}

std::string feedbackWaitingText(int count) {
    return fmt::format("No feedback service is set up: {} report{} on this computer.", count,
                       count == 1 ? " waits" : "s wait");
}

std::string feedbackAttachmentCounter(std::size_t count) {
    return fmt::format("{}/{}", count, PNWEFeedbackChatVM::maxAttachmentsPerMessage);
}

std::string feedbackAttachmentCounterTooltip(std::size_t count) {
    return fmt::format("{} of {} attachments used", count,
                       PNWEFeedbackChatVM::maxAttachmentsPerMessage);
}

bool isAcceptedAttachmentExtension(std::string_view extension) {
    static constexpr std::string_view accepted[] = {
        "png",  "jpg",  "jpeg", "gif", "webp", "svg", "tiff",   "tif",      "heic", "heif", "bmp",
        "ico",  "psd",  "jp2",  "pdf", "eps",  "ai",  "sketch", "indd", "afdesign", "cdr", "zip"};
    return std::ranges::find(accepted, extension) != std::end(accepted);
}

std::vector<std::filesystem::path> acceptedAttachmentFiles(
    const std::vector<std::filesystem::path>& files) {
    std::vector<std::filesystem::path> out;
    for (const auto& file : files) {
        std::string extension = file.extension().string();
        if (!extension.empty()) extension.erase(0, 1);
        if (isAcceptedAttachmentExtension(platform::Text::lowercased(extension))) out.push_back(file);
    }
    return out;
}

}  // namespace quillmarsh
