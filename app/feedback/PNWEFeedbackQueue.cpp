/*
 * Keeps feedback reports as JSON files and drives one sending pass at a time over them. submit()
 * writes the file on `io` and hops back to the main thread, which either posts a queued outcome or
 * calls flush(). A pass takes one listing of the folder; sendAt() and answered() then hand over to
 * each other file by file until the list ends, the network goes or the service asks to wait.
 * `flushing` keeps a second pass from starting beside the first, and `needsAnotherPass` remembers
 * that one was asked for. Hops between queues hold the outbox weakly, so its destruction ends the
 * chain, and outcomes leave through postOutcome().
 */
#include "app/feedback/PNWEFeedbackQueue.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/Date.hpp"
#include "platform/FileSystem.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/PathJSON.hpp"
#include "platform/Paths.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

namespace {

// The report files of the folder, in name order (which is storing order).
std::vector<std::filesystem::path> listReports(const std::optional<std::filesystem::path>& folder) {
    std::vector<std::filesystem::path> reports;
    // No folder and a folder that can't be listed both count as an empty outbox, not as an error.
    if (!folder) return reports;
    auto entries = platform::FileSystem::listDirectory(*folder);
    if (!entries) return reports;
    for (const auto& entry : *entries)
        if (entry.path.extension() == ".json") reports.push_back(entry.path);
    // Plain text order works because names start with the storing time padded to 15 digits.
    // Unpadded, "1000" would sort before "999"; padded, 000000000000999 comes first.
    std::ranges::sort(reports, [](const auto& a, const auto& b) {
        return a.filename().string() < b.filename().string();
    });
    return reports;
}

// The time leads so that sorting by name sorts by age, and the eight random characters keep two
// reports with the same millisecond and id from sharing a file. The id in the name is never read
// back; the record's own "id" member is what counts.
std::string reportFileName(long long enqueuedAt, double id) {
    std::string prefix = platform::UUID::random().string().substr(0, 8);
    for (char& c : prefix) c = char(std::toupper(static_cast<unsigned char>(c)));
    // "%.0f" writes a double out in full, over 300 digits for the largest, so the buffer must be
    // much longer than a usual id needs.
    char idText[400];
    std::snprintf(idText, sizeof idText, "%.0f", id);
    return fmt::format("{:015d}-{}-{}.json", enqueuedAt, idText, prefix);
}

// True when the text goes into JSON as it stands: printable ASCII without a
// quote or a backslash. Eight bytes at a time; a long attachment's Base64 is
// all such bytes.
bool needsNoEscaping(std::string_view text) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    // The high bit of a byte is set where that byte of v is zero. XOR with a repeated character
    // first turns "contains this character" into "contains a zero byte".
    auto hasZeroByte = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t v;
        std::memcpy(&v, text.data() + at, 8);
        // Subtracting 0x20 from each byte sets the high bit where the byte was smaller. A borrow
        // can also mark the next byte, but only when a smaller byte was already there, so the yes
        // or no for the whole word stays right.
        const std::uint64_t below20 = (v - ones * 0x20) & ~v & highs;
        if ((v & highs) | below20 | hasZeroByte(v ^ (ones * '"')) | hasZeroByte(v ^ (ones * '\\')))
            return false;
    }
    // The last zero to seven bytes go one at a time, under the same rules as the words above;
    // reading them as a word would run past the end of the text.
    for (; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
    }
    return true;
}

// Roughly the compact text's length, for one reservation.
std::size_t compactSizeHint(const nlohmann::json& value) {
    // The two extra bytes are the quotes. Escapes aren't counted, so a text with many of them
    // comes out longer than the hint and the string simply grows.
    if (value.is_string()) return value.get_ref<const std::string&>().size() + 2;
    // For {"a":"b"} this gives 2 for the braces, 1 + 4 for the key with its quotes, colon and
    // comma, and 3 for the value: 10, where the text has 9. Numbers, booleans and null count a
    // flat 26.
    std::size_t size = 2;
    if (value.is_object())
        for (const auto& [key, member] : value.items())
            size += key.size() + 4 + compactSizeHint(member);
    else if (value.is_array())
        for (const auto& element : value) size += 1 + compactSizeHint(element);
    else
        size += 24;
    return size;
}

// Appends what value.dump() gives, byte for byte, without a text of its own:
// strings that need no escaping are copied as they stand.
void appendCompactJSON(std::string& out, const nlohmann::json& value) {
    auto appendString = [&out](const std::string& text) {
        if (needsNoEscaping(text)) {
            out += '"';
            out += text;
            out += '"';
        } else {
            // Any byte outside ASCII also leads here, though it may need no escape, since the
            // quick test can't tell valid UTF-8 from broken.
            out += platform::pathjson::dump(nlohmann::json(text));
        }
    };
    if (value.is_string()) {
        appendString(value.get_ref<const std::string&>());
    } else if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) out += ',';
            first = false;
            // Keys take the same route as values, because a key can hold a quote or a backslash
            // too.
            appendString(key);
            out += ':';
            appendCompactJSON(out, member);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        for (std::size_t at = 0; at < value.size(); ++at) {
            if (at) out += ',';
            appendCompactJSON(out, value[at]);
        }
        out += ']';
    } else {
        // Only values without nested text arrive here, such as numbers, booleans and null, so the
        // short string dump() makes costs little.
        out += value.dump();
    }
}

std::string compactJSON(const nlohmann::json& value) {
    std::string out;
    out.reserve(compactSizeHint(value));
    appendCompactJSON(out, value);
    return out;
}

// A stored report as it will be sent; none for a file that is not one
// (unreadable, not JSON, no object payload), which is then deleted.
std::optional<PNWEFeedbackQueue::StoredReport> readOutboxRecord(const std::filesystem::path& file) {
    const auto bytes = platform::FileSystem::readFile(file);
    // With exceptions turned off, a parse error gives a discarded value instead of a throw, and an
    // unreadable file gives null. Both then fail the test below.
    auto record = bytes ? nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false)
                        : nlohmann::json();
    // The iterator may be looked into only after it is known not to be end(), so the test of the
    // payload's own type must stay last in the condition.
    const auto payload = record.is_object() ? record.find("payload") : record.end();
    if (!bytes || record.is_discarded() || !record.is_object() || payload == record.end() ||
        !payload->is_object()) {
        (void)platform::FileSystem::removeItem(file);
        return std::nullopt;
    }
    // A record without a numeric id is still sent; its outcomes are then posted under id 0.
    PNWEFeedbackQueue::StoredReport report{.body = compactJSON(*payload), .id = 0};
    if (const auto id = record.find("id"); id != record.end() && id->is_number())
        report.id = id->get<double>();
    return report;
}

}  // namespace

// The names are not the enumerators' own: failedPermanent reads "failed". The return after the
// switch covers a value outside the enum.
std::string_view PNWEFeedbackDelivery::stateName() const {
    switch (state) {
        case State::queued:
            return "queued";
        case State::failedPermanent:
            return "failed";
        case State::delivered:
            return "delivered";
    }
    return "queued";
}

FeedbackTransport FeedbackTransport::service() {
    // The address is asked for at each call, not once when the transport is made.
    return {.isSetUp = [] { return !feedbackEndpoint().empty(); },
            .post =
                [](std::string body, std::function<void(FeedbackAnswer)> completion) {
                    postFeedbackReport(std::move(body), std::move(completion));
                }};
}

// Nothing is touched or observed yet. That has to wait for start(), because weak_from_this() gives
// an empty pointer until a shared_ptr owns the object.
PNWEFeedbackQueue::PNWEFeedbackQueue(std::optional<std::filesystem::path> outboxFolder,
                                     std::shared_ptr<platform::NetworkMonitor> monitor,
                                     FeedbackTransport transport)
    : folderOverride_(std::move(outboxFolder)),
      monitor_(std::move(monitor)),
      transport_(std::move(transport)) {}

PNWEFeedbackQueue& PNWEFeedbackQueue::shared() {
    return platform::SharedInstance<PNWEFeedbackQueue>::get();
}

std::shared_ptr<PNWEFeedbackQueue> PNWEFeedbackQueue::makeSharedInstance() {
    // The outbox must be owned by a shared_ptr: the work it queues locks a weak pointer to it and
    // does nothing when that is empty.
    return std::make_shared<PNWEFeedbackQueue>(std::nullopt, platform::NetworkMonitor::system());
}

std::optional<std::filesystem::path> PNWEFeedbackQueue::outboxFolder() const {
    // Runs before each listing and each write, so a folder deleted while the program runs is made
    // again.
    const auto folder = folderOverride_ ? *folderOverride_
                                        : platform::Paths::applicationSupport() / outboxFolderName;
    (void)platform::FileSystem::createDirectories(
        folder);  // a failure shows in the next file operation
    std::error_code ignored;
    // Replaces the mode of a folder that already existed as well, so one made with wider access is
    // narrowed to the owner. The error_code overload keeps a failure from throwing on `io`.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ignored);
    return folder;
}

void PNWEFeedbackQueue::start() {
    // A second call would subscribe to the monitor again, so it returns at once.
    if (started) return;
    started = true;
    if (monitor_) {
        std::weak_ptr<PNWEFeedbackQueue> weak = weak_from_this();
        monitorSubscription_ = monitor_->observe(
            [weak](bool usable) {
                // The monitor calls on its own queue, but `isOnline` belongs to the main thread,
                // hence the hop.
                platform::DispatchQueue::main().async([weak, usable] {
                    if (auto self = weak.lock()) self->networkChanged(usable);
                });
            },
            monitorQueue);
        // The monitor's first word is the state it sees now; until it
        // arrives the network is taken as usable.
        monitorQueue.async([weak, monitor = monitor_] {
            // isUsable() is read here on the monitor's queue, while the capture is made; only the
            // result travels to the main thread.
            platform::DispatchQueue::main().async([weak, usable = monitor->isUsable()] {
                if (auto self = weak.lock()) self->networkChanged(usable);
            });
        });
    }
    refreshPendingCount();
    // Sends what an earlier run left behind. If the monitor then reports no network, sendAt()
    // stops the pass before its next file.
    flush();
}

void PNWEFeedbackQueue::networkChanged(bool usable) {
    const bool was = isOnline;
    isOnline = usable;
    // Only the change from offline to online starts a pass; a repeated "usable" does nothing.
    // Going offline doesn't break off a POST under way, whose answer is still handled.
    if (usable && !was) {
        backoffStep = 0;
        flush();
    }
}

void PNWEFeedbackQueue::submit(nlohmann::json payload, double id, Completion completion) {
    // Registered before any work is queued, so no outcome can come too early to find it. Ids must
    // differ between waiting reports: a second submit under the same id replaces the first one's
    // completion.
    if (completion) firstOutcome_[id] = std::move(completion);
    const auto enqueuedAt =
        static_cast<long long>(std::floor(platform::Date::now().unixTime() * 1000.0));
    // Both values are read here and carried along, because main-thread state must not be read on
    // `io`.
    const bool wasOnline = isOnline;
    const bool setUp = transport_.isSetUp();
    std::weak_ptr<PNWEFeedbackQueue> weak = weak_from_this();
    io.async([weak, payload = std::move(payload), id, enqueuedAt, wasOnline, setUp] {
        auto self = weak.lock();
        if (!self) return;
        bool stored = false;
        const auto folder = self->outboxFolder();
        if (!setUp &&
            std::ssize(listReports(folder)) >= PNWEFeedbackQueue::maxReportsWithoutService) {
            // With 49 files waiting the report becomes the 50th; with 50 it ends here, before
            // anything is written.
            platform::DispatchQueue::main().async([weak, id] {
                if (auto self = weak.lock())
                    self->postOutcome({PNWEFeedbackDelivery::State::failedPermanent,
                                       std::string(outboxFullReason)},
                                      id);
            });
            return;
        }
        // A payload that is not an object is not written, since readOutboxRecord() would delete
        // such a file anyway.
        if (folder && payload.is_object()) {
            // The record around the payload's text, written once into one
            // reservation: neither the payload nor its text is copied.
            std::string record = fmt::format(R"({{"attempts":0,"enqueuedAt":{},"id":{},"payload":)",
                                             enqueuedAt, nlohmann::json(id).dump());
            record.reserve(record.size() + compactSizeHint(payload) + 1);
            appendCompactJSON(record, payload);
            record += '}';
            // A report carries the log and screenshots: the user's only.
            stored = platform::FileSystem::writeAtomically(*folder / reportFileName(enqueuedAt, id),
                                                           record, 0600)
                         .has_value();
        }
        platform::DispatchQueue::main().async([weak, id, stored, wasOnline] {
            auto self = weak.lock();
            if (!self) return;
            self->refreshPendingCount();
            if (!stored)
                self->postOutcome(
                    {PNWEFeedbackDelivery::State::queued, std::string(notSavedReason)}, id);
            // A new report starts the delays over, so if the service is still busy the next wait
            // is 15 s again.
            self->backoffStep = 0;
            if (!wasOnline) {
                // No pass is started here; networkChanged() does that once the network is back.
                self->postOutcome({PNWEFeedbackDelivery::State::queued, std::string(offlineReason)},
                                  id);
            } else if (!self->transport_.isSetUp()) {
                // Nothing leaves the computer without a service address.
                self->postOutcome(
                    {PNWEFeedbackDelivery::State::queued, std::string(noServiceReason)}, id);
            } else {
                // No outcome is posted on this path yet: answered() posts it when the service has
                // replied.
                self->flush();
            }
        });
    });
}

void PNWEFeedbackQueue::flush() {
    if (!isOnline || !transport_.isSetUp()) return;
    if (flushing) {
        // The running pass works on the list it took at its start, so a file stored since then
        // would be missed without another pass.
        needsAnotherPass = true;
        return;
    }
    flushing = true;
    // This pass takes the place of the waiting retry, which would otherwise fire as well.
    if (retryWork_) {
        retryWork_->cancel();
        retryWork_.reset();
    }
    std::weak_ptr<PNWEFeedbackQueue> weak = weak_from_this();
    io.async([weak] {
        auto self = weak.lock();
        if (!self) return;
        // One constant list is shared by all steps of the pass, so the hops copy a pointer and an
        // index stays valid while files come and go.
        auto files = std::make_shared<const std::vector<std::filesystem::path>>(
            listReports(self->outboxFolder()));
        platform::DispatchQueue::main().async([weak, files = FileList(std::move(files))] {
            if (auto self = weak.lock()) self->sendAt(files, 0);
        });
    });
}

// Main thread: while online, file `index` is read on `io` and sent; a file
// that is no report leaves the outbox and the pass goes on with the next.
void PNWEFeedbackQueue::sendAt(FileList files, std::size_t index) {
    // Checked before each file, so an empty list or a lost network ends the pass here. Files not
    // yet sent stay for a later one.
    if (index >= files->size() || !isOnline) {
        endPass();
        return;
    }
    std::weak_ptr<PNWEFeedbackQueue> weak = weak_from_this();
    io.async([weak, files, index] {
        auto self = weak.lock();
        if (!self) return;
        auto report = readOutboxRecord((*files)[index]);
        std::optional<int> count;
        // The folder is counted again only when readOutboxRecord() rejected the file; a report
        // that will be sent is still in it.
        if (!report) count = static_cast<int>(listReports(self->outboxFolder()).size());
        platform::DispatchQueue::main().async(
            [weak, files, index, count, report = std::move(report)]() mutable {
                auto self = weak.lock();
                if (!self) return;
                if (!report) {
                    self->pendingCount.set(*count);
                    self->sendAt(files, index + 1);
                    return;
                }
                // Copied out first, as the answer needs the id after the body has been moved away.
                const double id = report->id;
                // The pass goes on only from this completion, so the transport must call it
                // exactly once. Without a call `flushing` would stay true and later flushes would
                // only set `needsAnotherPass`.
                self->transport_.post(std::move(report->body),
                                      [weak, files, index, id](FeedbackAnswer answer) {
                                          if (auto self = weak.lock())
                                              self->answered(files, index, id, answer);
                                      });
            });
    });
}

void PNWEFeedbackQueue::answered(FileList files, std::size_t index, double id,
                                 const FeedbackAnswer& answer) {
    using C = FeedbackAnswer::Class;
    if (answer.kind == C::retryLater) {
        // The file stays where it is and the pass stops, leaving the reports behind it unsent too.
        // The next pass reads the folder afresh and begins with the oldest again.
        postOutcome({PNWEFeedbackDelivery::State::queued, answer.reason.value_or("")}, id);
        flushing = false;
        if (needsAnotherPass) {
            needsAnotherPass = false;
            flush();
        }
        scheduleRetry();
        return;
    }
    // Delivered or refused for good: the file goes, then the pass goes on.
    std::weak_ptr<PNWEFeedbackQueue> weak = weak_from_this();
    // A refused report is removed like a delivered one, so it can't hold up those behind it. The
    // count is taken after the removal and published before the outcome, so whoever hears the
    // outcome finds the new count.
    io.async([weak, files, index, id, answer] {
        auto self = weak.lock();
        if (!self) return;
        (void)platform::FileSystem::removeItem((*files)[index]);  // else sent again later
        const int count = static_cast<int>(listReports(self->outboxFolder()).size());
        platform::DispatchQueue::main().async([weak, files, index, id, answer, count] {
            auto self = weak.lock();
            if (!self) return;
            self->pendingCount.set(count);
            if (answer.kind == C::delivered) {
                // Only a delivery resets the delays; a refusal leaves the step as it was.
                self->backoffStep = 0;
                self->postOutcome({PNWEFeedbackDelivery::State::delivered, {}}, id);
            } else {
                self->postOutcome(
                    {PNWEFeedbackDelivery::State::failedPermanent, answer.reason.value_or("")}, id);
            }
            self->sendAt(files, index + 1);
        });
    });
}

void PNWEFeedbackQueue::endPass() {
    // Must be cleared before flush(), which would otherwise take the pass as still running and
    // only set the flag again.
    flushing = false;
    if (needsAnotherPass) {
        needsAnotherPass = false;
        flush();
    }
}

void PNWEFeedbackQueue::scheduleRetry() {
    // Uses the last published count rather than a new listing, as files may not be read on the
    // main thread.
    if (pendingCount.get() < 1) return;
    const int last = static_cast<int>(backoffSchedule.size()) - 1;
    // Steps 0, 1, 2, 3, 4 give 15, 30, 60, 120 and 300 s; the step then stays at 4, so later waits
    // are 300 s each.
    const double delay = backoffSchedule[static_cast<std::size_t>(std::min(backoffStep, last))];
    backoffStep = std::min(backoffStep + 1, last);
    std::weak_ptr<PNWEFeedbackQueue> weak = weak_from_this();
    // Kept in a member so that flush() can cancel it when a pass starts for another reason.
    retryWork_.emplace([weak] {
        if (auto self = weak.lock()) self->flush();
    });
    platform::DispatchQueue::main().asyncAfter(delay, *retryWork_);
}

void PNWEFeedbackQueue::refreshPendingCount() {
    std::weak_ptr<PNWEFeedbackQueue> weak = weak_from_this();
    io.async([weak] {
        auto self = weak.lock();
        if (!self) return;
        const int count = static_cast<int>(listReports(self->outboxFolder()).size());
        platform::DispatchQueue::main().async([weak, count] {
            if (auto self = weak.lock()) self->pendingCount.set(count);
        });
    });
}

void PNWEFeedbackQueue::postOutcome(const PNWEFeedbackDelivery& outcome, double id) {
    // Moved out and erased before the call, so the completion runs once and may itself submit
    // again. A report first queued offline and later delivered gives its completion "queued" only;
    // the delivery reaches listeners through the notification. Reports left by an earlier run have
    // no completion at all.
    if (auto found = firstOutcome_.find(id); found != firstOutcome_.end()) {
        auto completion = std::move(found->second);
        firstOutcome_.erase(found);
        completion(outcome);
    }
    PNWEFeedbackQueueDidUpdate update{.id = id, .state = outcome.state, .reason = std::nullopt};
    if (outcome.state != PNWEFeedbackDelivery::State::delivered) update.reason = outcome.reason;
    platform::NotificationCenter::defaultCenter().post(std::move(update));
}

}  // namespace quillmarsh
