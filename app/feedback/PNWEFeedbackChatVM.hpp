// The model behind the feedback chat palette: the history of sent messages
// (kept in the defaults), the message being written with its attachments, the
// notice of the last attachment intake, and the ties between history entries
// and the outbox's reports. Also the intake that turns pasted, dropped and
// chosen things into attachments. Main thread.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/feedback/FeedbackReport.hpp"
#include "platform/Http.hpp"
#include "platform/Published.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Subscription.hpp"
#include "platform/URL.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

struct PNWEFeedbackQueueDidUpdate;

// One sent message of the history; identified by `ts`, the report id
// (milliseconds since 1970, unique within the session).
struct PNWEFeedbackEntry {
    std::string text;
    long long imageCount = 0;
    std::optional<bool> ok;
    double ts = 0;
    std::optional<std::string> err;
    std::optional<bool> queued;

    enum class State { sending, queued, delivered, failed };
    State state() const;

    nlohmann::json toJSON() const;
    // None unless "text", "imageCount" and "ts" are there with their types.
    static std::optional<PNWEFeedbackEntry> fromJSON(const nlohmann::json& json);
    bool operator==(const PNWEFeedbackEntry&) const = default;
};

// One attachment of the message being written: the part the report carries,
// what the intake did to it, and an id of its own. The strip's picture is
// decoded from `file.data` when that is an image.
struct PNWEFeedbackPendingAttachment {
    std::string id;  // a new UUID for each
    PNWEFeedbackAttachment file;
    std::optional<std::string> note;
};

// The intake's error: the reason in words.
struct PNWEAttachError {
    std::string description;
};

// What the clipboard or a drop offers, as plain values: local files, encoded
// pictures, SVG data and web addresses.
struct PasteboardContent {
    std::vector<std::filesystem::path> fileURLs;
    std::vector<std::string> images;
    std::string svg;
    std::vector<std::string> webURLs;  // links other than files, of any scheme
};

// The palette's one stored setting: whether its introduction was hidden.
class PNWEFeedbackPaletteSettings {
public:
    static constexpr platform::DefaultsKey<bool> introHiddenKey{"PNWEFeedbackIntroHidden", false};
    static PNWEFeedbackPaletteSettings& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    explicit PNWEFeedbackPaletteSettings(
        platform::UserDefaults& defaults = platform::UserDefaults::standard());
    // Set through setIntroHidden, which stores it at once.
    platform::Published<bool> feedback_intro_hidden{false};
    void setIntroHidden(bool hidden);

private:
    platform::UserDefaults& defaults_;
};

class PNWEFeedbackChatVM {
public:
    static constexpr std::size_t maxAttachmentsPerMessage = 6;
    static constexpr std::size_t maxAttachmentBytes = feedbackAttachmentLimit;
    static constexpr std::size_t storedHistoryLimit = 50;
    static constexpr std::string_view historyKey = "PNWEFeedbackChatHistory";
    // Kept in English in the history and the report; the palette shows them
    // in the session's language.
    static constexpr std::string_view attachmentOnlyText = "(attachment only)";
    static constexpr std::string_view rejectedAttachmentReason =
        "attachment rejected: unsupported type or over %@";
    // A dropped link's download: at most this much, within this time.
    static constexpr std::size_t maxDownloadBytes = 64u << 20;
    static constexpr double downloadTimeout = 75;

    struct Download {
        std::string data;
        std::optional<std::string> mime;
    };
    // What the model needs from the program around it; unset members take
    // the program's own (the outbox, the report builder, the web).
    struct Ports {
        std::function<std::optional<nlohmann::json>(std::string_view,
                                                    const std::vector<PNWEFeedbackAttachment>&)>
            makePayload;
        std::function<void(nlohmann::json payload, double id)> enqueue;
        // Byte counts in the file style ("5.2 MB").
        std::function<std::string(std::int64_t)> byteCount;
        // Fetches a web address (http, https) and calls back on the main
        // queue with the data, or none when it failed or was too large.
        std::function<void(std::string url, std::function<void(std::optional<Download>)>)> download;
        // Where dropped downloads wait for their intake (made 0700).
        std::function<std::filesystem::path()> dropFolder;
        // Milliseconds since 1970, now.
        std::function<double()> nowMilliseconds;
    };

    // The request for a dropped link, and what of its answer is kept: a
    // complete 2xx body that is not empty, with the media type of the
    // answer's Content-Type; none otherwise (over the cap included).
    static platform::HttpRequest downloadRequest(std::string url);
    static std::optional<Download> downloaded(platform::HttpResult result);

    static PNWEFeedbackChatVM& shared();
    static std::shared_ptr<PNWEFeedbackChatVM> makeSharedInstance();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;
    // Installs the program's byte-count formatter for the shared model.
    static void setDefaultByteCount(std::function<std::string(std::int64_t)> byteCount);
    static bool hasDefaultByteCount();

    explicit PNWEFeedbackChatVM(
        Ports ports = {}, platform::UserDefaults& defaults = platform::UserDefaults::standard());
    PNWEFeedbackChatVM(const PNWEFeedbackChatVM&) = delete;
    PNWEFeedbackChatVM& operator=(const PNWEFeedbackChatVM&) = delete;

    platform::Published<std::vector<PNWEFeedbackEntry>> history;
    platform::Published<std::vector<PNWEFeedbackPendingAttachment>> pending;
    platform::Published<std::string> draft;
    platform::Published<std::optional<std::string>> attachNotice;

    // Chat.
    void send();
    void submit(double ts);
    bool canRetry(double ts) const;
    bool hasAttachments(double ts) const;
    void retry(double ts);
    void retryWithoutAttachments(double ts);
    void restoreToComposer(double ts);
    void saveHistory();
    void applyQueueUpdate(const PNWEFeedbackQueueDidUpdate& update);
    bool isInFlight(double ts) const { return inFlight_.contains(ts); }

    // Intake.
    void addPastedImages(const std::vector<std::string>& encodedImages);
    void addFiles(const std::vector<std::filesystem::path>& files);
    std::expected<std::vector<PNWEFeedbackPendingAttachment>, PNWEAttachError> attachmentsForFile(
        const std::filesystem::path& file);
    std::expected<PNWEFeedbackPendingAttachment, PNWEAttachError> imageAttachment(
        const std::filesystem::path& file);
    std::expected<PNWEFeedbackPendingAttachment, PNWEAttachError> zippedOriginal(
        const std::string& name, const std::string& bytes);
    bool addArtwork(const std::string& data, const std::string& name);
    void removeAttachment(std::size_t index);
    bool pasteFromPasteboard(const PasteboardContent& content);
    bool handleDrop(const PasteboardContent& content);
    void downloadDroppedURL(const std::string& url);
    void addDownloaded(const std::string& name, const std::optional<std::string>& mime,
                       const std::string& data);

    std::string byteCount(std::int64_t bytes) const { return ports_.byteCount(bytes); }

private:
    struct Sent {
        std::string message;
        std::vector<PNWEFeedbackPendingAttachment> images;
    };
    PNWEFeedbackEntry* entry(std::vector<PNWEFeedbackEntry>& list, double ts);
    void changeEntry(double ts, const std::function<void(PNWEFeedbackEntry&)>& change);
    std::string nextName(std::string_view stem, std::string_view extension) const;

    Ports ports_;
    platform::UserDefaults& defaults_;
    std::set<double> inFlight_;
    double lastTs_ = 0;
    std::map<double, Sent> outbox_;
    platform::Subscription queueObserver_;
};

}  // namespace quillmarsh
