/*
 * Gathers facts about the running program and builds the JSON bodies of feedback and crash reports
 * from them. For a palette message the facts become a context object, the attachments are checked,
 * and the context is laid over a common base and joined with the Base64 text of the attachments. A
 * crash report uses the same base and context but carries a stack text and no attachments. The
 * gathering functions read state shared by the process: the installed source functions, the
 * environment, the defaults and the log file.
 */
#include "app/feedback/FeedbackReport.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/log/BundleInfo.hpp"
#include "app/log/FileLogger.hpp"
#include "platform/Date.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileSystem.hpp"
#include "platform/HostName.hpp"
#include "platform/Text.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

namespace {

// The last `count` grapheme clusters of UTF-8 text.
std::string lastGraphemes(std::string_view text, std::size_t count) {
    const std::size_t total = platform::Text::graphemeCount(text);
    // Besides saving work, this keeps the unsigned `total - count` below from wrapping round.
    if (total <= count) return std::string(text);
    // The head is counted in clusters but cut by its length in bytes: of 5 clusters with `count`
    // 2, the first 3 are dropped, and an emoji made of several code points is never split.
    const std::string head = platform::Text::graphemePrefix(text, total - count);
    return std::string(text.substr(head.size()));
}

// Takes what follows the last dot, so "Scan.TAR.GZ" gives "gz". A name without a dot, or with its
// only dot in front, such as ".profile", gives an empty text.
std::string lowercasedExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return platform::Text::lowercased(name.substr(dot + 1));
}

// A text of megabytes takes huge pages where the system lends them: a
// five-hundredth of the page faults as it is first written.
void adviseHugePages(char* start, std::size_t size) {
    constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;
    // From 4 MiB up, at least one whole aligned 2 MiB page lies inside the block, wherever it
    // starts.
    if (size < 2 * hugePage) return;
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    // The start is rounded up and the end down, so the advice never reaches memory outside the
    // block: 5 MiB starting at address 1 MiB give the range from 2 MiB to 6 MiB.
    const std::uintptr_t from = (address + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t to = (address + size) & ~(hugePage - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// Standard Base64 with padding, in one pass straight into the text: its
// memory is taken once and written once (never zeroed first).
std::string base64(std::string_view bytes) {
    std::string out;
    // Each group of three bytes, the last one perhaps incomplete, becomes four characters: 4 bytes
    // need 4 * ((4 + 2) / 3) = 8.
    out.resize_and_overwrite(4 * ((bytes.size() + 2) / 3), [&](char* text, std::size_t size) {
        adviseHugePages(text, size);
        std::size_t written = 0;
        for (std::size_t at = 0; at < bytes.size();) {
            // EVP_EncodeBlock takes its length as an int, so longer input goes in chunks of
            // 805306368 bytes. That is a multiple of three, which keeps padding out of the middle
            // of the text; any other chunk size must be one too.
            const std::size_t chunk = std::min<std::size_t>(bytes.size() - at, 3u << 28);
            // The returned count leaves out the NUL that the call writes after its output, so the
            // next chunk starts on that NUL and overwrites it.
            written += static_cast<std::size_t>(
                EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text + written),
                                reinterpret_cast<const unsigned char*>(bytes.data() + at),
                                static_cast<int>(chunk)));
            at += chunk;
        }
        return std::min(written, size);
    });
    return out;
}

// Each attachment's Base64, the long ones side by side on the global queue
// while the caller encodes the first and waits: a body of megabytes takes a
// few milliseconds of the main thread instead of tens.
std::vector<std::string> encodeAttachments(const std::vector<PNWEFeedbackAttachment>& attachments) {
    // Sized before any task starts: each task fills its own element, so no lock is needed as long
    // as the vector does not grow.
    std::vector<std::string> texts(attachments.size());
    std::size_t total = 0;
    for (const auto& attachment : attachments) total += attachment.data.size();
    // Small bodies are not worth the queue: two files of 400 KB are encoded here one after the
    // other, two of 600 KB pass 1 MiB together and are shared out.
    if (attachments.size() < 2 || total < (std::size_t(1) << 20)) {
        for (std::size_t i = 0; i < attachments.size(); ++i) texts[i] = base64(attachments[i].data);
        return texts;
    }
    platform::Semaphore done(0);
    const auto queue = platform::DispatchQueue::global(platform::QoS::userInitiated);
    for (std::size_t i = 1; i < attachments.size(); ++i)
        queue.async([&texts, &attachments, &done, i] {
            texts[i] = base64(attachments[i].data);
            done.signal();
        });
    texts[0] = base64(attachments[0].data);
    // One wait for each queued task. The tasks hold references to `texts`, `attachments` and
    // `done`, so returning earlier would leave them working on objects that are gone.
    for (std::size_t i = 1; i < attachments.size(); ++i) done.wait();
    return texts;
}

nlohmann::json contextBase(std::string_view source) {
    return {{"source", source},
            {"repo", feedbackRepositoryAddress},
            {"appName", feedbackAppName},
            {"bundle", kBundleIdentifier}};
}

}  // namespace

// One object for the whole process, made on the first call. It is handed out by reference, so
// functions assigned through it are what later calls see.
FeedbackContextSource& FeedbackContextSource::installed() {
    static FeedbackContextSource source;
    return source;
}

const std::string& feedbackBuildType() {
    static const std::string label(buildChannel());
    return label;
}

std::string feedbackAppVersion() {
    const std::string_view version = kApplicationVersion;
    return version.empty() ? "unknown" : std::string(version);
}

std::string feedbackOSVersion() {
    utsname name{};
    if (::uname(&name) != 0) return "Linux";
    return std::string(name.sysname) + " " + name.release + " " + name.version;
}

std::string feedbackHostName() {
    return platform::computerName().value_or("unknown");
}

std::string feedbackLocaleIdentifier() {
    // The first variable that is set and not empty decides, LC_ALL before the others.
    // "de_DE.UTF-8" is cut to "de_DE"; "C.UTF-8" is cut to "C", which ends the search without a
    // look at the remaining variables.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        std::string locale(value);
        locale = locale.substr(0, locale.find_first_of(".@"));
        if (locale == "C" || locale == "POSIX") break;
        if (!locale.empty()) return locale;
    }
    return "en_US_POSIX";
}

FeedbackAppFacts currentFeedbackAppFacts() {
    const auto& source = FeedbackContextSource::installed();
    FeedbackAppFacts facts;
    facts.version = feedbackAppVersion();
    facts.locale = feedbackLocaleIdentifier();
    // Calling an empty std::function throws, so each is tested first; a fact without a source
    // keeps its default.
    if (source.keyboard) facts.keyboard = source.keyboard();
    if (source.screen) facts.screen = source.screen();
    if (source.browser) facts.browser = source.browser();
    facts.thumbnailSize = platform::UserDefaults::standard().doubleForKey("thumbnailSize");
    const auto& log = FileLogger::shared().logFileURL();
    // Without a log file, or when it cannot be read, `logTail` stays unset. The file is read whole
    // before its end is cut out, so the cost grows with the log.
    if (!log.empty()) {
        // The whole session log, when it reads as UTF-8.
        if (auto text = platform::FileSystem::readUTF8(log))
            facts.logTail = lastGraphemes(*text, 2000);
    }
    return facts;
}

nlohmann::json feedbackAppContext(const FeedbackAppFacts& facts) {
    nlohmann::json context{{"version", facts.version},
                           {"appName", feedbackAppName},
                           {"bundle", kBundleIdentifier},
                           {"locale", facts.locale}};
    // Facts that are unset leave their key out instead of writing null; this holds for the
    // keyboard, screen, folder, selection, pixel size and log alike.
    if (facts.keyboard) context["keyboard"] = *facts.keyboard;
    // The casts keep decimals out of the text: 1920.0, 1080.0 and 2.0 give "1920x1080@2x".
    if (facts.screen)
        context["screen"] = fmt::format("{}x{}@{}x", static_cast<long long>(facts.screen->width),
                                        static_cast<long long>(facts.screen->height),
                                        static_cast<long long>(facts.screen->scale));
    nlohmann::json browser{{"items", facts.browser.items},
                           {"subfolders", facts.browser.subfolders},
                           {"thumbnail_size", facts.thumbnailSize}};
    if (facts.browser.folder) browser["folder"] = *facts.browser.folder;
    if (const auto& selected = facts.browser.selected) {
        nlohmann::json entry{{"name", selected->name}, {"ext", lowercasedExtension(selected->name)}};
        if (selected->pixelSize)
            entry["size"] = fmt::format("{}x{}", static_cast<long long>(selected->pixelSize->first),
                                        static_cast<long long>(selected->pixelSize->second));
        entry["xmp"] = selected->hasXMP;
        browser["selected"] = std::move(entry);
    }
    context["browser"] = std::move(browser);
    if (facts.logTail) context["log_tail"] = *facts.logTail;
    return context;
}

nlohmann::json feedbackAppContext() { return feedbackAppContext(currentFeedbackAppFacts()); }

nlohmann::json makeFeedbackBody(std::string_view source, std::string_view message,
                                const std::vector<PNWEFeedbackAttachment>& attachments,
                                const nlohmann::json& appContext, std::string_view host,
                                long long nowMilliseconds) {
    nlohmann::json context = contextBase(source);
    context["host"] = host;
    // Laid on last, so a key in `appContext` replaces an equal one set before. The context built
    // by feedbackAppContext repeats "appName" and "bundle" but has no "source", "repo" or "host",
    // so these three remain. Anything but an object is ignored.
    if (appContext.is_object()) context.update(appContext);
    // Built member by member: an initializer list would copy the encoded data.
    nlohmann::json images = nlohmann::json::array();
    auto texts = encodeAttachments(attachments);
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        nlohmann::json image = nlohmann::json::object();
        image["name"] = attachments[i].name;
        image["mime"] = attachments[i].mime;
        // `texts[i]` belongs to `attachments[i]` in whatever order the tasks finished. It is moved
        // out here and must not be read afterwards.
        image["dataB64"] = std::move(texts[i]);
        images.push_back(std::move(image));
    }
    nlohmann::json body = nlohmann::json::object();
    body["type"] = "feedback";
    body["app"] = feedbackAppName;
    body["bundle"] = kBundleIdentifier;
    body["version"] = feedbackAppVersion();
    body["os"] = feedbackOSVersion();
    body["message"] = platform::Text::trimWhitespace(message);
    body["ts"] = nowMilliseconds;
    body["build_type"] = feedbackBuildType();
    body["repo"] = feedbackRepositoryAddress;
    body["context"] = std::move(context);
    body["images"] = std::move(images);
    return body;
}

// The comparison is exact: capitals or an added parameter, as in "image/png; q=1", make a type
// unaccepted.
bool isAcceptedAttachmentType(std::string_view mime) {
    return mime == "image/png" || mime == "image/jpeg" || mime == "image/gif" ||
           mime == "image/webp" || mime == "image/svg+xml";
}

std::optional<nlohmann::json> makeFeedbackPayload(
    std::string_view message, const std::vector<PNWEFeedbackAttachment>& attachments,
    const nlohmann::json& appContext, std::string_view host, long long nowMilliseconds) {
    // One unfit attachment refuses the whole message, before anything is encoded. Exactly 5242880
    // bytes still pass, one more does not; an empty list passes.
    for (const auto& attachment : attachments)
        if (!isAcceptedAttachmentType(attachment.mime) ||
            attachment.data.size() > feedbackAttachmentLimit)
            return std::nullopt;
    return makeFeedbackBody("palette", message, attachments, appContext, host, nowMilliseconds);
}

std::optional<nlohmann::json> makeFeedbackPayload(
    std::string_view message, const std::vector<PNWEFeedbackAttachment>& attachments) {
    // The facts, log included, are gathered before the attachments are checked, so a refused
    // message costs that work as well. The time is rounded down to whole milliseconds: 1.2345
    // seconds become 1234.
    return makeFeedbackPayload(
        message, attachments, feedbackAppContext(), feedbackHostName(),
        static_cast<long long>(std::floor(platform::Date::now().unixTime() * 1000.0)));
}

std::string crashTitle(std::string_view crashText) {
    // Each turn drops one empty line: "\n\nSIGSEGV\nframe" loses two line breaks and then gives
    // "SIGSEGV". A line of spaces counts as non-empty.
    while (!crashText.empty()) {
        const auto end = crashText.find('\n');
        const auto line = crashText.substr(0, end);
        if (!line.empty()) return std::string(line);
        if (end == std::string_view::npos) break;
        crashText.remove_prefix(end + 1);
    }
    return "crash";
}

nlohmann::json makeCrashReport(std::string_view crashText,
                               const std::optional<std::string>& previousLogTail,
                               const nlohmann::json& appContext, long long nowMilliseconds) {
    nlohmann::json context = contextBase("crash");
    if (appContext.is_object()) context.update(appContext);
    // Has to follow the update, or the log end in `appContext` would replace that of the crashed
    // run. Without a previous log, whatever `appContext` brought stays.
    if (previousLogTail) context["log_tail"] = lastGraphemes(*previousLogTail, 4000);
    const std::string_view version = kApplicationVersion;
    // The title is cut to 180 clusters before "CRASH: " goes in front, so the message has at most
    // 187. An empty version is written "?" here, where feedback bodies say "unknown".
    return nlohmann::json{
        {"type", "error"},
        {"app", feedbackAppName},
        {"bundle", kBundleIdentifier},
        {"version", version.empty() ? "?" : std::string(version)},
        {"os", feedbackOSVersion()},
        {"message", "CRASH: " + platform::Text::graphemePrefix(crashTitle(crashText), 180)},
        {"stack", platform::Text::graphemePrefix(crashText, 60000)},
        {"ts", nowMilliseconds},
        {"build_type", feedbackBuildType()},
        {"repo", feedbackRepositoryAddress},
        {"context", std::move(context)},
    };
}

}  // namespace quillmarsh
