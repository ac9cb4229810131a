/*
 * Turns pasted pictures, dropped files, artwork and links into attachments, sends them with the
 * typed text to the feedback queue, and tracks what became of each report. Intake fills pending;
 * send() moves draft and pending into outbox_ under a new timestamp, and submit() builds the
 * payload and hands it to the queue. That timestamp is the report's identity throughout: it is the
 * key of history, outbox_ and inFlight_, and the id that queue updates bring back to
 * applyQueueUpdate(). The history is stored in the user defaults, while message contents stay in
 * outbox_ in memory, so entries loaded at launch can be shown but not sent again.
 */
#include "app/feedback/PNWEFeedbackChatVM.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "app/feedback/AttachmentConversion.hpp"
#include "app/feedback/FeedbackTexts.hpp"
#include "app/feedback/PNWEFeedbackQueue.hpp"
#include "app/log/FileLogger.hpp"
#include "platform/Date.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Http.hpp"
#include "platform/L10n.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

namespace {

using State = PNWEFeedbackEntry::State;

// Files larger than this are not read into memory at all.
constexpr std::uint64_t largestReadableFile = 512ull << 20;
// A document larger than this is refused before it is read: its preview and
// its zipped original would hold the window for many seconds, and the
// original could not be sent within the attachment limit.
constexpr std::uint64_t largestReadableDocument = 64ull << 20;

// Files with these extensions can go out with their bytes unchanged. The keys are lower case and
// have no dot, the form lowerCaseExtension() gives.
const std::map<std::string, std::string, std::less<>>& imageMediaTypeByExtension() {
    static const std::map<std::string, std::string, std::less<>> types{
        {"png", "image/png"}, {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"},
        {"gif", "image/gif"}, {"webp", "image/webp"}, {"svg", "image/svg+xml"}};
    return types;
}

// Formats that are taken only by decoding them and encoding them anew. An extension in neither
// this list nor the table above makes attachmentsForFile() treat the file as a document.
bool isConvertibleImageExtension(std::string_view extension) {
    static constexpr std::string_view convertible[] = {"tiff", "tif", "heic", "heif", "bmp",
                                                       "ico",  "jp2", "jpe",  "pict"};
    return std::ranges::find(convertible, extension) != std::end(convertible);
}

// "Scan.TIFF" has the extension ".TIFF", loses its dot and becomes "tiff". A name without an
// extension gives an empty string, which matches no image type.
std::string lowerCaseExtension(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    return platform::Text::lowercased(extension);
}

// The separator goes in only once there is text before it: "a" and "b" with "; " become "a; b",
// and an empty list gives an empty string.
std::string joinedNotes(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

// No notes gives nullopt rather than an empty string, so an intake without trouble also takes down
// the notice of the one before.
std::optional<std::string> intakeNotice(const std::vector<std::string>& notes) {
    if (notes.empty()) return std::nullopt;
    return joinedNotes(notes, "\n");
}

// Every type other than image/jpeg counts as PNG here and in encodedExtension(); the two must
// change together if the encoder gains another format.
std::string encodingName(std::string_view mime) {
    return mime == "image/jpeg" ? "JPEG" : "PNG";
}
std::string encodedExtension(std::string_view mime) {
    return mime == "image/jpeg" ? ".jpg" : ".png";
}

// The media type of a Content-Type: lower-cased, without its parameters.
std::optional<std::string> responseMediaType(const std::optional<std::string>& contentType) {
    if (!contentType) return std::nullopt;
    // "image/PNG; q=1" is cut at the semicolon and ends as "image/png". Without a semicolon find()
    // gives npos, and substr() then takes the whole value.
    auto type = platform::Text::trimWhitespace(contentType->substr(0, contentType->find(';')));
    if (type.empty()) return std::nullopt;
    return platform::Text::lowercased(type);
}

// Each attachment gets a fresh random id, even when the same file is added twice.
PNWEFeedbackPendingAttachment makePendingAttachment(
    std::string name, std::string mime, std::string data, bool isArchive = false,
    std::optional<std::string> note = std::nullopt) {
    return {.id = platform::UUID::random().string(),
            .file = {.name = std::move(name),
                     .mime = std::move(mime),
                     .data = std::move(data),
                     .isArchive = isArchive},
            .note = std::move(note)};
}

// Returns a reference to the one formatter, so that setDefaultByteCount() can replace it in place.
// Being a function-local static, it is ready whenever it is first asked for.
std::function<std::string(std::int64_t)>& fallbackByteCount() {
    static std::function<std::string(std::int64_t)> formatter = [](std::int64_t bytes) {
        return std::to_string(bytes) + " bytes";
    };
    return formatter;
}

// A private folder for dropped downloads: 0700 below the caches.
std::filesystem::path privateDropFolder() {
    return platform::Paths::caches() / "feedback-drops";
}

void downloadWithHttp(std::string url,
                      std::function<void(std::optional<PNWEFeedbackChatVM::Download>)> done) {
    static const platform::DispatchQueue work{"mossgardener.feedback.download"};
    platform::Http::send(PNWEFeedbackChatVM::downloadRequest(std::move(url)), work,
                         platform::DispatchQueue::main(),
                         [done = std::move(done)](platform::HttpResult result) {
                             done(PNWEFeedbackChatVM::downloaded(std::move(result)));
                         });
}

}  // namespace

// The size cap works together with the truncated check in downloaded(): a reply cut off at the cap
// is dropped, not attached in part.
platform::HttpRequest PNWEFeedbackChatVM::downloadRequest(std::string url) {
    return {.method = "GET",
            .url = std::move(url),
            .headers = {},
            .body = {},
            .timeout = downloadTimeout,
            .maxResponseBytes = maxDownloadBytes,
            .maxRedirects = 5};
}

std::optional<PNWEFeedbackChatVM::Download> PNWEFeedbackChatVM::downloaded(
    platform::HttpResult result) {
    // The result itself is tested first, since the other conditions look inside it. Only a 2xx
    // status with a complete, non-empty body counts, so a 204 without content is treated like a
    // failed download.
    if (!result || result->truncated || result->status < 200 || result->status > 299 ||
        result->body.empty())
        return std::nullopt;
    auto mime = responseMediaType(result->contentType);
    return Download{std::move(result->body), std::move(mime)};
}

// Entries.

PNWEFeedbackEntry::State PNWEFeedbackEntry::state() const {
    // ok is optional, and an empty optional equals neither true nor false, so an undecided entry
    // passes both tests. A decided ok outranks queued; with both empty the entry reads as sending,
    // which is why the retries reset them.
    if (ok == true) return State::delivered;
    if (ok == false) return State::failed;
    return queued == true ? State::queued : State::sending;
}

// Unset optional fields are left out instead of being written as null; fromJSON() reads a missing
// key and a null alike as unset.
nlohmann::json PNWEFeedbackEntry::toJSON() const {
    nlohmann::json json{{"text", text}, {"imageCount", imageCount}, {"ts", ts}};
    if (ok) json["ok"] = *ok;
    if (err) json["err"] = *err;
    if (queued) json["queued"] = *queued;
    return json;
}

// The three required keys must be present with the right type, or the entry is refused. An
// optional key may be missing or null, but one with the wrong type also refuses the whole entry.
std::optional<PNWEFeedbackEntry> PNWEFeedbackEntry::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto text = json.find("text");
    const auto count = json.find("imageCount");
    const auto ts = json.find("ts");
    // Each end() test stands before the type test on the same iterator, which must not be
    // dereferenced otherwise. The count has to be a JSON integer, while ts may be any number.
    if (text == json.end() || !text->is_string() || count == json.end() ||
        !count->is_number_integer() || ts == json.end() || !ts->is_number())
        return std::nullopt;
    PNWEFeedbackEntry entry{.text = text->get<std::string>(),
                            .imageCount = count->get<long long>(),
                            .ok = std::nullopt,
                            .ts = ts->get<double>(),
                            .err = std::nullopt,
                            .queued = std::nullopt};
    if (auto ok = json.find("ok"); ok != json.end() && !ok->is_null()) {
        if (!ok->is_boolean()) return std::nullopt;
        entry.ok = ok->get<bool>();
    }
    if (auto err = json.find("err"); err != json.end() && !err->is_null()) {
        if (!err->is_string()) return std::nullopt;
        entry.err = err->get<std::string>();
    }
    if (auto queued = json.find("queued"); queued != json.end() && !queued->is_null()) {
        if (!queued->is_boolean()) return std::nullopt;
        entry.queued = queued->get<bool>();
    }
    return entry;
}

// Settings.

PNWEFeedbackPaletteSettings& PNWEFeedbackPaletteSettings::shared() {
    return platform::SharedInstance<PNWEFeedbackPaletteSettings>::get();
}

PNWEFeedbackPaletteSettings::PNWEFeedbackPaletteSettings(platform::UserDefaults& defaults)
    : feedback_intro_hidden(defaults.value(introHiddenKey)), defaults_(defaults) {}

// Both places are written: the property for what is on screen now, the defaults for the value the
// constructor reads next time.
void PNWEFeedbackPaletteSettings::setIntroHidden(bool hidden) {
    feedback_intro_hidden.set(hidden);
    defaults_.set(introHiddenKey.key(), platform::Value(hidden));
}

// The model.

PNWEFeedbackChatVM& PNWEFeedbackChatVM::shared() {
    return platform::SharedInstance<PNWEFeedbackChatVM>::get();
}

std::shared_ptr<PNWEFeedbackChatVM> PNWEFeedbackChatVM::makeSharedInstance() {
    return std::make_shared<PNWEFeedbackChatVM>();
}

// The constructor copies the formatter into its ports, so a change here reaches only the models
// built afterwards.
void PNWEFeedbackChatVM::setDefaultByteCount(std::function<std::string(std::int64_t)> byteCount) {
    fallbackByteCount() = std::move(byteCount);
}

// False only after an empty function was set, because the formatter starts with a plain "N bytes"
// version.
bool PNWEFeedbackChatVM::hasDefaultByteCount() {
    return static_cast<bool>(fallbackByteCount());
}

PNWEFeedbackChatVM::PNWEFeedbackChatVM(Ports ports, platform::UserDefaults& defaults)
    : ports_(std::move(ports)), defaults_(defaults) {
    // Each port the caller left empty gets its working default here, so the rest of the class can
    // call the ports without testing them.
    if (!ports_.makePayload)
        ports_.makePayload = [](std::string_view message,
                                const std::vector<PNWEFeedbackAttachment>& attachments) {
            return makeFeedbackPayload(message, attachments);
        };
    if (!ports_.enqueue)
        ports_.enqueue = [](nlohmann::json payload, double id) {
            PNWEFeedbackQueue::shared().submit(std::move(payload), id);
        };
    if (!ports_.byteCount) ports_.byteCount = fallbackByteCount();
    if (!ports_.download) ports_.download = downloadWithHttp;
    if (!ports_.dropFolder) ports_.dropFolder = privateDropFolder;
    if (!ports_.nowMilliseconds)
        ports_.nowMilliseconds = [] { return platform::Date::now().unixTime() * 1000.0; };

    // outbox_ is not rebuilt from the stored history, so canRetry() is false for the entries read
    // here.
    if (auto stored = defaults_.dataForKey(std::string(historyKey))) {
        try {
            const auto json = nlohmann::json::parse(stored->begin(), stored->end());
            // An entry that cannot be read is left out; the others stay.
            std::vector<PNWEFeedbackEntry> entries;
            if (json.is_array())
                for (const auto& element : json)
                    if (auto entry = PNWEFeedbackEntry::fromJSON(element))
                        entries.push_back(std::move(*entry));
            history.set(std::move(entries));
        } catch (const nlohmann::json::exception&) {
            // An unreadable history starts empty; the next store replaces it.
        }
    }
    // The handler runs on the main queue and uses this, so the observation must not outlive the
    // model.
    queueObserver_ =
        platform::NotificationCenter::defaultCenter().observe<PNWEFeedbackQueueDidUpdate>(
            [this](const PNWEFeedbackQueueDidUpdate& update) { applyQueueUpdate(update); },
            platform::DispatchQueue::main());
}

// Comparing doubles exactly works because the very value made in send() travels to the queue and
// back; never round or recompute a ts. The pointer leads into the given list and holds only until
// that list is moved or resized.
PNWEFeedbackEntry* PNWEFeedbackChatVM::entry(std::vector<PNWEFeedbackEntry>& list, double ts) {
    auto found = std::ranges::find(list, ts, &PNWEFeedbackEntry::ts);
    return found == list.end() ? nullptr : &*found;
}

// Edits a copy and sets the whole list once, so a half-changed entry is never visible. An unknown
// ts changes nothing. Nothing is stored here: callers follow up with saveHistory().
void PNWEFeedbackChatVM::changeEntry(double ts,
                                     const std::function<void(PNWEFeedbackEntry&)>& change) {
    auto list = history.get();
    if (auto* found = entry(list, ts)) {
        change(*found);
        history.set(std::move(list));
    }
}

void PNWEFeedbackChatVM::saveHistory() {
    const auto list = history.get();
    // Only the newest entries are stored; the list in memory keeps them all. If the limit were 10,
    // 12 entries would give first = 2 and store the last ten. The comparison comes first because
    // the unsigned subtraction would wrap for a shorter list.
    const std::size_t first =
        list.size() > storedHistoryLimit ? list.size() - storedHistoryLimit : 0;
    nlohmann::json json = nlohmann::json::array();
    for (std::size_t i = first; i < list.size(); ++i) json.push_back(list[i].toJSON());
    std::string text;
    // dump() throws on text that is not valid UTF-8. The history stored before then stays in
    // place.
    try {
        text = json.dump();
    } catch (const nlohmann::json::exception&) {
        return;  // not encodable: nothing is stored
    }
    defaults_.set(std::string(historyKey),
                  platform::Value(platform::Data(text.begin(), text.end())));
}

void PNWEFeedbackChatVM::send() {
    // The report trims by the same rule: a draft of white space alone is empty.
    std::string text = platform::Text::trimWhitespace(draft.get());
    const auto images = pending.get();
    if (text.empty()) {
        if (images.empty()) return;
        // A message of attachments alone still needs a text. restoreToComposer() recognises this
        // same constant and leaves it out of the draft.
        text = attachmentOnlyText;
    }
    attachNotice.set(std::nullopt);
    double ts = ports_.nowMilliseconds();
    // Keeps ts strictly rising, since it is the key of the report as well as its time. If the
    // clock says 5000 twice, the second report gets 5000.001; if it then steps back to 4000, the
    // next gets 5000.002. The step is large enough to survive in a double at today's millisecond
    // values, where neighbours lie about 0.0002 apart.
    if (!(ts > lastTs_ + 0.001)) ts = lastTs_ + 0.001;
    lastTs_ = ts;
    auto list = history.get();
    list.push_back({.text = text,
                    .imageCount = static_cast<long long>(images.size()),
                    .ok = std::nullopt,
                    .ts = ts,
                    .err = std::nullopt,
                    .queued = std::nullopt});
    history.set(std::move(list));
    saveHistory();
    // Both the history entry and this one must exist before submit() runs: it finds the content
    // here by ts and returns without a word when there is none, and a refusal is written to the
    // history entry.
    outbox_[ts] = Sent{text, images};
    draft.set({});
    pending.set({});
    submit(ts);
}

// Ends in one of two ways: the payload goes to the queue, whose updates then decide the entry, or
// no payload could be made and the entry fails at once. In the second case outbox_ keeps the
// content, so the user can retry with or without the attachments.
void PNWEFeedbackChatVM::submit(double ts) {
    const auto sent = outbox_.find(ts);
    if (sent == outbox_.end()) return;
    std::vector<PNWEFeedbackAttachment> files;
    for (const auto& image : sent->second.images) files.push_back(image.file);
    auto payload = ports_.makePayload(sent->second.message, files);
    if (payload) {
        if (inFlight_.contains(ts)) return;
        // Marked before enqueue(), so that an update arriving during that call finds the mark and
        // can clear it. Marking afterwards could leave an already finished report in flight and
        // block its retries.
        inFlight_.insert(ts);
        // The id's whole milliseconds, as the classic window logs its own.
        logLine(fmt::format("📨 Feedback (palette) submitted (id {:.0f}, {} attachment(s))",
                            std::floor(ts), files.size()));
        ports_.enqueue(std::move(*payload), ts);
        return;
    }
    changeEntry(ts, [&](PNWEFeedbackEntry& e) {
        e.ok = false;
        e.queued = false;
        // The pattern is filled without being looked up in the translations, so the stored reason
        // does not depend on the current language; FeedbackTexts::storedText() is there to
        // translate such a reason.
        e.err = platform::L10n::format(rejectedAttachmentReason, byteCount(maxAttachmentBytes));
    });
    saveHistory();
}

// Content is held from send() until delivery, so this is false for delivered reports and for those
// loaded from the defaults.
bool PNWEFeedbackChatVM::canRetry(double ts) const {
    return outbox_.contains(ts);
}

bool PNWEFeedbackChatVM::hasAttachments(double ts) const {
    const auto sent = outbox_.find(ts);
    return sent != outbox_.end() && !sent->second.images.empty();
}

void PNWEFeedbackChatVM::retry(double ts) {
    // A report that waits in the queue is still in flight, so it cannot be handed over a second
    // time.
    if (!outbox_.contains(ts) || inFlight_.contains(ts)) return;
    changeEntry(ts, [](PNWEFeedbackEntry& e) {
        // Clearing all three makes state() read sending again. This comes before submit(), which
        // may mark the entry failed straight away.
        e.ok.reset();
        e.err.reset();
        e.queued.reset();
    });
    saveHistory();
    submit(ts);
}

void PNWEFeedbackChatVM::retryWithoutAttachments(double ts) {
    if (!hasAttachments(ts) || inFlight_.contains(ts)) return;
    // hasAttachments() has already found this key, so the lookup cannot create an empty entry. The
    // message and the ts stay as they were.
    outbox_[ts].images.clear();
    changeEntry(ts, [](PNWEFeedbackEntry& e) {
        e.ok.reset();
        e.err.reset();
        e.queued.reset();
        e.imageCount = 0;
    });
    saveHistory();
    submit(ts);
}

// Copies the content back for editing. The entry and its outbox_ content stay, so the old report
// can still be retried.
void PNWEFeedbackChatVM::restoreToComposer(double ts) {
    const auto sent = outbox_.find(ts);
    if (sent == outbox_.end()) return;
    const std::string text =
        sent->second.message == attachmentOnlyText ? std::string() : sent->second.message;
    const std::string current = draft.get();
    // Text already being typed is kept in front: a draft "b" and a restored "a" become "b" and "a"
    // on two lines.
    draft.set(current.empty() ? text : current + "\n" + text);
    auto list = pending.get();
    for (const auto& image : sent->second.images) {
        // Attachments already in the composer keep their places; restored ones are added only
        // until the limit is reached.
        if (list.size() >= maxAttachmentsPerMessage) break;
        list.push_back(image);
    }
    pending.set(std::move(list));
}

void PNWEFeedbackChatVM::applyQueueUpdate(const PNWEFeedbackQueueDidUpdate& update) {
    using Delivery = PNWEFeedbackDelivery::State;
    const double id = update.id;
    // Queued is not final, so only the other states free the report for a retry. This happens
    // before the history lookup, so the mark goes even when no entry has this id.
    if (update.state != Delivery::queued) inFlight_.erase(id);
    auto list = history.get();
    auto* found = entry(list, id);
    // An update whose id belongs to no entry here is ignored.
    if (!found) return;
    switch (update.state) {
        case Delivery::delivered:
            found->ok = true;
            found->queued = false;
            found->err.reset();
            // After delivery the content is no longer needed. Dropping it releases the attachment
            // data and makes canRetry() false.
            outbox_.erase(id);
            break;
        case Delivery::queued:
            // ok outranks queued in state(), so it must be empty for the entry to read as queued.
            found->ok.reset();
            found->queued = true;
            found->err = update.reason;
            break;
        case Delivery::failedPermanent:
            // outbox_ is left alone here, which is what keeps the retries possible after a
            // failure.
            found->ok = false;
            found->queued = false;
            found->err = update.reason;
            break;
    }
    history.set(std::move(list));
    saveHistory();
}

// Intake.

std::string PNWEFeedbackChatVM::nextName(std::string_view stem, std::string_view extension) const {
    // Counts all pending attachments, not only those with this stem: with two pending, the next
    // screenshot is "screenshot-3.png".
    return fmt::format("{}{}{}", stem, pending.get().size() + 1, extension);
}

void PNWEFeedbackChatVM::addPastedImages(const std::vector<std::string>& encodedImages) {
    std::vector<std::string> notes;
    for (const auto& bytes : encodedImages) {
        // Counted anew for each image, because every success below is added to pending at once.
        // One notice covers all the images left over, hence the break.
        if (pending.get().size() >= maxAttachmentsPerMessage) {
            notes.push_back(platform::L10n::format(
                FeedbackTexts::text(
                    "Only %lld attachments per message — extra images were not added."),
                maxAttachmentsPerMessage));
            break;
        }
        std::optional<EncodedAttachmentImage> encoded;
        if (auto image = AttachmentImage::fromBytes(bytes))
            encoded = encodeImageForAttachment(*image, maxAttachmentBytes);
        if (!encoded) {
            notes.push_back(FeedbackTexts::text("A pasted image could not be encoded."));
            // One unreadable image does not stop the others.
            continue;
        }
        // The name is made after encoding because its extension follows the format the encoder
        // chose.
        auto attachment = makePendingAttachment(
            nextName("screenshot-", encodedExtension(encoded->mime)), encoded->mime,
            std::move(encoded->data), false, std::move(encoded->note));
        auto list = pending.get();
        list.push_back(std::move(attachment));
        pending.set(std::move(list));
    }
    attachNotice.set(intakeNotice(notes));
}

void PNWEFeedbackChatVM::addFiles(const std::vector<std::filesystem::path>& files) {
    std::vector<std::string> notes;
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        // Stays correct until the slots are checked below, since attachmentsForFile() does not
        // touch pending.
        const std::size_t count = pending.get().size();
        if (count >= maxAttachmentsPerMessage) {
            notes.push_back(platform::L10n::format(
                FeedbackTexts::text("Only %lld attachments per message — “%@” was not added."),
                maxAttachmentsPerMessage, name));
            break;
        }
        auto made = attachmentsForFile(file);
        if (!made) {
            // The error descriptions are sentence fragments without a full stop, made to follow
            // the quoted file name: “plan.doc”: could not be read.
            notes.push_back(fmt::format("“{}”: {}.", name, made.error().description));
            continue;
        }
        // A file is added whole or not at all. If the limit were 5 with 4 pending, a document
        // giving a preview and an archive would need two slots and be refused. The loop goes on,
        // since a later file needing one slot may still fit. The full case was caught above, so
        // the subtraction in the notice cannot wrap.
        if (count + made->size() > maxAttachmentsPerMessage) {
            notes.push_back(FeedbackTexts::format(
                "“%@” needs %lld attachment slots and only %lld are left — send it in a separate "
                "message.",
                name, made->size(), maxAttachmentsPerMessage - count));
            continue;
        }
        std::vector<std::string> itsNotes;
        auto list = pending.get();
        for (auto& attachment : *made) {
            if (attachment.note) itsNotes.push_back(*attachment.note);
            list.push_back(std::move(attachment));
        }
        pending.set(std::move(list));
        if (!itsNotes.empty())
            notes.push_back(fmt::format("“{}”: {}.", name, joinedNotes(itsNotes, "; ")));
    }
    attachNotice.set(intakeNotice(notes));
}

namespace {

// The whole file; none when it cannot be read, is empty or is larger than
// `limit` (then `size` says how large, and nothing was read).
std::optional<std::string> readAttachmentFile(const std::filesystem::path& file,
                                              std::uint64_t& size,
                                              std::uint64_t limit = largestReadableFile) {
    platform::FileInfo info{};
    auto bytes =
        platform::FileSystem::readFile(file, {.maximumSize = limit, .followLinks = true}, &info);
    if (!bytes) {
        std::error_code error;
        // Asked only after a failed read, so that the caller can tell a file that is too large
        // from one that cannot be read. If even the size is unknown, 0 leads to the plain "could
        // not be read".
        size = std::filesystem::file_size(file, error);
        if (error) size = 0;
        return std::nullopt;
    }
    size = bytes->size();
    // An empty file returns none with size 0, so callers report it as unreadable.
    if (bytes->empty()) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace

// An image gives exactly one attachment. Any other file gives its zipped original, preceded by a
// raster preview when its bytes can be decoded as a picture. The result is never an empty list: it
// holds at least one attachment or is an error.
std::expected<std::vector<PNWEFeedbackPendingAttachment>, PNWEAttachError>
PNWEFeedbackChatVM::attachmentsForFile(const std::filesystem::path& file) {
    const std::string extension = lowerCaseExtension(file);
    // The choice rests on the extension alone; the content is not looked at yet.
    if (imageMediaTypeByExtension().contains(extension) || isConvertibleImageExtension(extension)) {
        auto made = imageAttachment(file);
        if (!made) return std::unexpected(made.error());
        return std::vector{std::move(*made)};
    }
    std::uint64_t size = 0;
    const auto bytes = readAttachmentFile(file, size, largestReadableDocument);
    if (!bytes) {
        if (size > largestReadableDocument)
            return std::unexpected(PNWEAttachError{
                FeedbackTexts::format("is %@, too large to read", byteCount(std::int64_t(size)))});
        return std::unexpected(PNWEAttachError{FeedbackTexts::text("could not be read")});
    }
    std::vector<PNWEFeedbackPendingAttachment> out;
    if (auto image = AttachmentImage::fromBytes(*bytes);
        image && image->width() > 0 && image->height() > 0) {
        // The preview is optional: when decoding or encoding gives nothing, the file goes on as a
        // zipped original only.
        if (auto encoded = encodeImageForAttachment(*image, maxAttachmentBytes)) {
            out.push_back(makePendingAttachment(
                file.stem().string() + encodedExtension(encoded->mime), encoded->mime,
                std::move(encoded->data), false,
                FeedbackTexts::format("preview rasterized to %@", encodingName(encoded->mime))));
        }
    }
    auto archive = zippedOriginal(file.filename().string(), *bytes);
    if (!archive) {
        // Without an archive the preview can still go alone, with a note that the original was
        // left out. Only when there is no preview either does the archive's error become the
        // result. The note read below is certain to be set, because the preview is always made
        // with one.
        if (out.empty()) return std::unexpected(archive.error());
        out.front().note = FeedbackTexts::format("%@; original NOT sent — %@", *out.front().note,
                                                 archive.error().description);
        return out;
    }
    out.push_back(std::move(*archive));
    return out;
}

// Types in the table go unchanged when they fit the limit and are recompressed when they do not,
// except SVG, which is then refused. Convertible types are always re-encoded, however small they
// are.
std::expected<PNWEFeedbackPendingAttachment, PNWEAttachError> PNWEFeedbackChatVM::imageAttachment(
    const std::filesystem::path& file) {
    const std::string extension = lowerCaseExtension(file);
    const std::string limit = byteCount(maxAttachmentBytes);
    const auto notRecompressed = [&limit](const std::string& size) {
        return FeedbackTexts::format("is %@, over the %@ limit, and could not be recompressed",
                                     size, limit);
    };
    std::uint64_t size = 0;
    auto bytes = readAttachmentFile(file, size);
    if (!bytes) {
        // Only a file above the reading limit gets the size message; it was never loaded, so no
        // recompression was tried.
        if (size > largestReadableFile)
            return std::unexpected(PNWEAttachError{notRecompressed(byteCount(std::int64_t(size)))});
        return std::unexpected(PNWEAttachError{FeedbackTexts::text("could not be read")});
    }
    const std::string sizeText = byteCount(std::int64_t(bytes->size()));
    const auto& types = imageMediaTypeByExtension();
    if (auto type = types.find(extension); type != types.end()) {
        // Within the limit the file is passed on byte for byte without being decoded, its media
        // type taken from the extension. Exactly the limit still fits.
        if (bytes->size() <= maxAttachmentBytes)
            return makePendingAttachment(file.filename().string(), type->second, std::move(*bytes));
        // Tested before decoding, so that a large drawing is refused rather than turned into
        // pixels.
        if (type->second == "image/svg+xml")
            return std::unexpected(PNWEAttachError{
                FeedbackTexts::format("SVG is %@, over the %@ per-file limit", sizeText, limit)});
        std::optional<EncodedAttachmentImage> encoded;
        if (auto image = AttachmentImage::fromBytes(*bytes))
            encoded = encodeImageForAttachment(*image, maxAttachmentBytes);
        if (!encoded) return std::unexpected(PNWEAttachError{notRecompressed(sizeText)});
        // The encoder's own note takes precedence over this general one.
        std::string note =
            encoded->note ? *encoded->note : FeedbackTexts::format("recompressed to fit %@", limit);
        // The extension is replaced to match the new format: a "photo.webp" re-encoded as JPEG
        // becomes "photo.jpg".
        return makePendingAttachment(file.stem().string() + encodedExtension(encoded->mime),
                                     encoded->mime, std::move(encoded->data), false,
                                     std::move(note));
    }
    // Reached only with an extension outside the table. A decoded image without width or height is
    // treated as undecodable.
    std::optional<EncodedAttachmentImage> encoded;
    if (auto image = AttachmentImage::fromBytes(*bytes);
        image && image->width() > 0 && image->height() > 0)
        encoded = encodeImageForAttachment(*image, maxAttachmentBytes);
    if (!encoded)
        return std::unexpected(PNWEAttachError{FeedbackTexts::format(
            "“.%@” is not an image format we can send — attach a PNG, JPEG or SVG (or paste a "
            "screenshot)",
            extension)});
    std::string note = encoded->note
                           ? FeedbackTexts::format("converted from .%@ to %@, %@", extension,
                                                   encodingName(encoded->mime), *encoded->note)
                           : FeedbackTexts::format("converted from .%@ to %@", extension,
                                                   encodingName(encoded->mime));
    return makePendingAttachment(file.stem().string() + encodedExtension(encoded->mime),
                                 encoded->mime, std::move(encoded->data), false, std::move(note));
}

std::expected<PNWEFeedbackPendingAttachment, PNWEAttachError> PNWEFeedbackChatVM::zippedOriginal(
    const std::string& name, const std::string& bytes) {
    auto archive = zipSingleFile(name, bytes);
    if (!archive)
        return std::unexpected(PNWEAttachError{FeedbackTexts::text("could not be zipped")});
    const std::string archiveSize = byteCount(std::int64_t(archive->size()));
    // The full name is kept, so "plan.doc" becomes "plan.doc.zip". The limit applies to the zipped
    // size, so a document above it can still go if it shrinks enough. Code that needs to know
    // whether this is a zip must look at isArchive, as the media type does not tell.
    if (archive->size() <= maxAttachmentBytes)
        return makePendingAttachment(
            name + ".zip", "image/png", std::move(*archive), true,
            FeedbackTexts::format("original sent zipped as “%@.zip” (%@)", name, archiveSize));
    return std::unexpected(PNWEAttachError{FeedbackTexts::format(
        "zipped it is %@ (from %@), over the %@ per-attachment limit — zip it yourself and send "
        "it another way",
        archiveSize, byteCount(std::int64_t(bytes.size())), byteCount(maxAttachmentBytes))});
}

// Returns whether the artwork was added. Too many attachments or too many bytes set a notice;
// empty data returns false and leaves the notice as it was. Artwork over the limit is refused, not
// recompressed.
bool PNWEFeedbackChatVM::addArtwork(const std::string& data, const std::string& name) {
    if (data.empty()) return false;
    if (pending.get().size() >= maxAttachmentsPerMessage) {
        attachNotice.set(platform::L10n::format(
            FeedbackTexts::text(
                "Only %lld attachments per message — the dropped artwork was not added."),
            maxAttachmentsPerMessage));
        return false;
    }
    if (data.size() > maxAttachmentBytes) {
        attachNotice.set(platform::L10n::format(
            FeedbackTexts::text("That piece of artwork is too large to attach (over %lld MB)."),
            maxAttachmentBytes / (1024 * 1024)));
        return false;
    }
    auto list = pending.get();
    list.push_back(makePendingAttachment(name, "image/svg+xml", data));
    pending.set(std::move(list));
    attachNotice.set(std::nullopt);
    return true;
}

void PNWEFeedbackChatVM::removeAttachment(std::size_t index) {
    auto list = pending.get();
    // An index past the end, such as one from a list that has since shrunk, is ignored.
    if (index >= list.size()) return;
    list.erase(list.begin() + std::ptrdiff_t(index));
    pending.set(std::move(list));
}

bool PNWEFeedbackChatVM::pasteFromPasteboard(const PasteboardContent& content) {
    // addPastedImages() returns nothing, so success is read from the growth of pending. Artwork
    // that was refused lets the images of the same content have their turn.
    const std::size_t before = pending.get().size();
    if (!content.svg.empty()) {
        addArtwork(content.svg, nextName("selection-", ".svg"));
        if (pending.get().size() > before) return true;
    }
    addPastedImages(content.images);
    return pending.get().size() > before;
}

bool PNWEFeedbackChatVM::handleDrop(const PasteboardContent& content) {
    // Each dragged item is taken by the first rule that fits it: artwork,
    // else a file, else a picture, else a link. Artwork or a picture comes
    // as one item with whatever addresses travel with it; each address of a
    // list of files and links is an item of its own.
    if (!content.svg.empty()) {
        // The drop counts as taken even when the artwork is refused, since addArtwork() then shows
        // the reason as a notice.
        addArtwork(content.svg, nextName("selection-", ".svg"));
        return true;
    }
    bool accepted = false;
    if (!content.fileURLs.empty()) {
        addFiles(content.fileURLs);
        accepted = true;
    } else if (!content.images.empty()) {
        addPastedImages(content.images);
        // Returns at once, so the addresses that came along with the picture are not fetched as
        // well. After a list of files, by contrast, the links below are still handled.
        return true;
    }
    // A link of any scheme is taken; only a web link is fetched.
    for (const auto& text : content.webURLs) {
        auto url = platform::URL::fromString(text);
        // File addresses among the links are skipped; files are taken from fileURLs.
        if (!url || url->isFileURL()) continue;
        accepted = true;
        // Lower-cased first, so that "HTTPS" passes the comparison too.
        const std::string scheme = platform::Text::lowercased(url->scheme());
        if (scheme == "http" || scheme == "https") downloadDroppedURL(url->absoluteString());
    }
    return accepted;
}

void PNWEFeedbackChatVM::downloadDroppedURL(const std::string& url) {
    std::string last;
    if (auto parsed = platform::URL::fromString(url)) last = parsed->lastPathComponent();
    // An address with no path beyond its root has no usable file name; an empty one lets the media
    // type supply it.
    if (last == "/") last.clear();
    // The answer comes later and uses this, so the model must still exist then; last is captured
    // by copy because this function has returned by that time. A failed download ends here without
    // a notice.
    ports_.download(url, [this, last](std::optional<Download> download) {
        if (!download || download->data.empty()) return;
        std::string name = last;
        // A last component "pic" whose media type maps to the extension png becomes
        // "dropped-image.png". With no known extension the name stays as it is.
        if (name.empty() || name.find('.') == std::string::npos) {
            if (auto extension = fileExtensionForMIMEType(download->mime))
                name = "dropped-image." + *extension;
        }
        addDownloaded(name, download->mime, download->data);
    });
}

void PNWEFeedbackChatVM::addDownloaded(const std::string& name,
                                       const std::optional<std::string>& mime,
                                       const std::string& data) {
    if (data.empty()) return;
    // Only the last component is kept, so "a/b.png" becomes "b.png" and the name cannot lead out
    // of the drop folder. The names "." and ".." survive that step and are replaced below.
    std::string file = std::filesystem::path(name).filename().string();
    if (file.empty() || file == "." || file == "..") file = "dropped-file";
    if (file.find('.') == std::string::npos) {
        // The extension matters beyond looks: attachmentsForFile() chooses by it between an image
        // and a document to zip.
        if (auto extension = fileExtensionForMIMEType(mime)) file += "." + *extension;
    }
    // In the private folder, under a new UUID, "-" and the name.
    const auto root = ports_.dropFolder();
    std::error_code error;
    std::filesystem::create_directories(root, error);
    // Set on every drop, because the folder may already exist with other permissions. This also
    // fails when the folder could not be created, so the one test below covers both steps.
    std::filesystem::permissions(root, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    if (error) return;
    // The file stays where it was written.
    const auto path =
        root / (platform::Text::uppercased(platform::UUID::random().string()) + "-" + file);
    // From here the download is an ordinary file: addFiles() applies the same limits and notices,
    // and the attachment's name carries the UUID prefix. If the write fails, nothing is added.
    if (platform::FileSystem::writeAtomically(path, std::string_view(data), 0600)) addFiles({path});
}

}  // namespace quillmarsh
