// The report bodies that the outbox stores and sends, the description of the
// running program they carry (the application context) and the facts every
// report carries (build type, operating system). The builders over value
// facts are pure; those that gather the facts run on the main thread.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmarsh {

inline constexpr std::string_view feedbackAppName = "Mossgardener";
// The address of the program's source repository that reports carry; this
// build names none.
inline constexpr std::string_view feedbackRepositoryAddress = "";
// The largest attachment of a palette report, in bytes.
inline constexpr std::size_t feedbackAttachmentLimit = 5'242'880;

// One attachment of a palette message. An archived document travels as
// "<name>.zip" with the media type "image/png", which is what the service
// accepts.
struct PNWEFeedbackAttachment {
    std::string name;
    std::string mime;
    std::string data;  // the bytes
    bool isArchive = false;

    bool operator==(const PNWEFeedbackAttachment&) const = default;
};

// What the browser shows, as the folder manager and the selection tell it.
struct FeedbackSelectedFacts {
    std::string name;  // the file name
    std::optional<std::pair<double, double>> pixelSize;
    bool hasXMP = false;
};
struct FeedbackBrowserFacts {
    long long items = 0;
    bool subfolders = false;
    std::optional<std::string> folder;  // the current folder's last component
    std::optional<FeedbackSelectedFacts> selected;
};
struct FeedbackScreenFacts {
    double width = 0, height = 0, scale = 1;  // device-independent pixels
};

// Everything the application context is made of.
struct FeedbackAppFacts {
    std::string version;
    std::string locale;
    std::optional<std::string> keyboard;
    std::optional<FeedbackScreenFacts> screen;
    FeedbackBrowserFacts browser;
    double thumbnailSize = 0;
    std::optional<std::string> logTail;
};

// Where the gathered facts come from: the shell installs the browser, the Qt
// layer the screen and the keyboard layout. Unset functions give nothing.
// Main thread.
struct FeedbackContextSource {
    std::function<FeedbackBrowserFacts()> browser;
    std::function<std::optional<FeedbackScreenFacts>()> screen;
    std::function<std::optional<std::string>()> keyboard;

    static FeedbackContextSource& installed();
};

// How this build was distributed: the channel it was configured with
// (buildChannel()), read once per process.
const std::string& feedbackBuildType();
// The program's version.
std::string feedbackAppVersion();
// The operating system as one line: kernel name, release and version.
std::string feedbackOSVersion();
// The computer's pretty name, else its host name, else "unknown".
std::string feedbackHostName();
// The user's locale as "ll_CC" from the environment ("en_US_POSIX" for C).
std::string feedbackLocaleIdentifier();

// The facts as they are now, from the installed sources, the defaults and
// the end (2000 characters) of this session's log. Main thread.
FeedbackAppFacts currentFeedbackAppFacts();
nlohmann::json feedbackAppContext(const FeedbackAppFacts& facts);
nlohmann::json feedbackAppContext();

// The body of a palette or window report ("source" is "palette" or
// "window"): the message trimmed, the attachments as given.
nlohmann::json makeFeedbackBody(std::string_view source, std::string_view message,
                                const std::vector<PNWEFeedbackAttachment>& attachments,
                                const nlohmann::json& appContext, std::string_view host,
                                long long nowMilliseconds);

// True for the five media types a palette attachment may have.
bool isAcceptedAttachmentType(std::string_view mime);

// The palette's body, or none when an attachment has another media type or
// more than feedbackAttachmentLimit bytes. The second form gathers the facts
// and the time now. Main thread.
std::optional<nlohmann::json> makeFeedbackPayload(
    std::string_view message, const std::vector<PNWEFeedbackAttachment>& attachments,
    const nlohmann::json& appContext, std::string_view host, long long nowMilliseconds);
std::optional<nlohmann::json> makeFeedbackPayload(
    std::string_view message, const std::vector<PNWEFeedbackAttachment>& attachments);

// The first non-empty line of a crash record; "crash" when there is none.
std::string crashTitle(std::string_view crashText);

// The "error" report of a crash left by an earlier run. `previousLogTail`
// is the end of that run's log, put over the context's; `nowMilliseconds`
// since 1970. Lengths count grapheme clusters.
nlohmann::json makeCrashReport(std::string_view crashText,
                               const std::optional<std::string>& previousLogTail,
                               const nlohmann::json& appContext, long long nowMilliseconds);

}  // namespace quillmarsh
