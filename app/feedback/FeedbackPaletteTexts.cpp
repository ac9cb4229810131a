/*
 * Builds the texts the feedback palette shows for reports and attachments, and filters chosen
 * files by extension. Fixed wording is looked up through FeedbackTexts or L10n when it is needed,
 * while the user's own text, file names and notes go in as they are. The functions hold no state;
 * date and byte-count texts come from the caller.
 */
#include "app/feedback/FeedbackPaletteTexts.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/feedback/FeedbackTexts.hpp"
#include "platform/L10n.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

std::string feedbackBubbleText(const PNWEFeedbackEntry& entry) {
    if (entry.text.empty()) return FeedbackTexts::text("(no text)");
    // The entry holds this placeholder as a fixed constant, so it is recognised by comparison and
    // looked up for display here. A user who types exactly the same words gets the same treatment.
    if (entry.text == PNWEFeedbackChatVM::attachmentOnlyText)
        return FeedbackTexts::text(PNWEFeedbackChatVM::attachmentOnlyText);
    return entry.text;
}

// Parts are set apart by two spaces: two images and a delivered report give "📎2  ", the date text,
// two spaces and the sent mark. Without images the line starts with the date.
std::string feedbackStatusLine(const PNWEFeedbackEntry& entry, std::string_view dateText) {
    std::string line;
    if (entry.imageCount >= 1) line += fmt::format("📎{}  ", entry.imageCount);
    line += dateText;
    line += "  ";
    switch (entry.state()) {
        case PNWEFeedbackEntry::State::queued:
            line += FeedbackTexts::text("⏳ queued");
            break;
        case PNWEFeedbackEntry::State::sending:
            // Its own key: a bare "…" is no text to translate everywhere.
            line += platform::L10n::text("feedback.sending", "…");
            break;
        case PNWEFeedbackEntry::State::delivered:
            line += FeedbackTexts::text("✓ sent");
            break;
        case PNWEFeedbackEntry::State::failed:
            line += FeedbackTexts::text("✗ failed");
            break;
    }
    return line;
}

// The size is always shown, so byteCount must hold a callable; an empty std::function would throw.
// The note appears only when the attachment has one.
std::string feedbackAttachmentTooltip(const PNWEFeedbackPendingAttachment& attachment,
                                      const std::function<std::string(std::int64_t)>& byteCount) {
    std::string text = attachment.file.name + " (" +
                       byteCount(std::int64_t(attachment.file.data.size())) + ")";
    if (attachment.note) text += " — " + *attachment.note;
    return text + FeedbackTexts::text(" — click to remove");
}

// Singular and plural are separate texts, so each can be translated whole; 0 takes the plural. The
// count goes in after the lookup, because the key must match the pattern.
std::string feedbackSendingTooltip(int count) {
    return platform::L10n::format(
        count == 1 ? FeedbackTexts::text("%lld report sending in the background")
                   : FeedbackTexts::text("%lld reports sending in the background"),
        count);
}

std::string feedbackWaitingText(int count) {
    return platform::L10n::format(
        count == 1 ? FeedbackTexts::text(
                         "No feedback service is set up: %lld report waits on this computer.")
                   : FeedbackTexts::text(
                         "No feedback service is set up: %lld reports wait on this computer."),
        count);
}

std::string feedbackAttachmentCounter(std::size_t count) {
    return fmt::format("{}/{}", count, PNWEFeedbackChatVM::maxAttachmentsPerMessage);
}

std::string feedbackAttachmentCounterTooltip(std::size_t count) {
    return platform::L10n::format(FeedbackTexts::text("%lld of %lld attachments used"), count,
                                  PNWEFeedbackChatVM::maxAttachmentsPerMessage);
}

// Compares exactly, so the extension must come in lower case and without its dot: "png" matches,
// "PNG" and ".png" do not.
bool isAcceptedAttachmentExtension(std::string_view extension) {
    static constexpr std::string_view accepted[] = {
        "png",  "jpg",  "jpeg", "gif", "webp", "svg", "tiff",   "tif",      "heic", "heif", "bmp",
        "ico",  "psd",  "jp2",  "pdf", "eps",  "ai",  "sketch", "indd", "afdesign", "cdr", "zip"};
    return std::ranges::find(accepted, extension) != std::end(accepted);
}

// Judges by name alone and never opens a file. Order and duplicates are kept, and refused files
// drop out without notice to the caller.
std::vector<std::filesystem::path> acceptedAttachmentFiles(
    const std::vector<std::filesystem::path>& files) {
    std::vector<std::filesystem::path> out;
    for (const auto& file : files) {
        std::string extension = file.extension().string();
        // std::filesystem keeps the dot in the extension: "photo.JPG" gives ".JPG", then "JPG",
        // and is compared as "jpg". A name without an extension stays empty and matches nothing.
        if (!extension.empty()) extension.erase(0, 1);
        if (isAcceptedAttachmentExtension(platform::Text::lowercased(extension))) out.push_back(file);
    }
    return out;
}

}  // namespace quillmarsh
