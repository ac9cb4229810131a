// The words the feedback palette shows beside the model's own: the status
// line of a sent message, the tooltips of the attachment strip and of the
// background sending, and which dropped or pasted files count as
// attachments. Pure; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/feedback/PNWEFeedbackChatVM.hpp"

namespace quillmarsh {

inline constexpr std::string_view feedbackIntroText =
    "Found a bug or have an idea? Tell us here — every report is tracked and reviewed. Drag or "
    "paste screenshots and files (PNG, JPEG, SVG; TIFF/HEIC become PNG). An .ai, .eps or .pdf is "
    "sent BOTH as a PNG preview and as the zipped original, so we get your real file — up to 6 "
    "attachments, max 5 MB each.";

// A sent message's bubble: its text, "(no text)" when empty, and the
// attachment-only mark in the session's language, whichever language wrote it.
std::string feedbackBubbleText(const PNWEFeedbackEntry& entry);
// "📎2  <date>  ✓ sent": `dateText` is the entry's moment as the locale writes it.
std::string feedbackStatusLine(const PNWEFeedbackEntry& entry, std::string_view dateText);
// "shot.png (12 KB) — <note> — click to remove"
std::string feedbackAttachmentTooltip(const PNWEFeedbackPendingAttachment& attachment,
                                      const std::function<std::string(std::int64_t)>& byteCount);
// "1 report sending in the background", "2 reports …"
std::string feedbackSendingTooltip(int count);
// Without a service address: "No feedback service is set up: 2 reports wait
// on this computer."
std::string feedbackWaitingText(int count);
// "3/6" and "3 of 6 attachments used"
std::string feedbackAttachmentCounter(std::size_t count);
std::string feedbackAttachmentCounterTooltip(std::size_t count);

// The 22 extensions (lower case) of files the composer takes as attachments.
bool isAcceptedAttachmentExtension(std::string_view extension);
// Those of `files`, in order, whose extension (any case) is accepted.
std::vector<std::filesystem::path> acceptedAttachmentFiles(
    const std::vector<std::filesystem::path>& files);

}  // namespace quillmarsh
