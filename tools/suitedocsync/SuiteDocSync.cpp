/*
 * Runs one command line against one folder's document sync and turns the outcome into text and an
 * exit status. parse() checks the whole line before run() touches the folder or the store, so a
 * mistyped command changes nothing. run() then makes the sync, hooks a ChangeReport to its change
 * callback and branches on the command. Once the sync exists, every way out goes through the close
 * lambda, which drains and stops it before printing what the report gathered. The sync command
 * alone starts the engine; the others work on the local store, and what they leave pending goes
 * out with a later sync.
 */
#include "tools/suitedocsync/SuiteDocSync.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <variant>

#include "platform/UUID.hpp"
#include "suite-sync-documents/SuiteDocumentSync.hpp"

namespace suitedocsync {
namespace {

namespace fs = std::filesystem;
using suitesyncdocuments::SuiteDocument;
using suitesyncdocuments::SuiteDocumentChange;
using suitesyncdocuments::SuiteDocumentSync;
namespace changes = suitesyncdocuments::SuiteDocumentChanges;
namespace bytes = suitesyncdocuments::SuiteDocumentBytesStates;

constexpr const char* kUsage =
    "usage: suitedocsync --app KEY --folder DIR [--store FILE] [--device NAME] [--verbose] "
    "COMMAND\n"
    "  enrol [FILE...]     enrol every file of the folder, now and at each sync, or the files "
    "given\n"
    "  sync                send what changed here, then fetch and install what changed "
    "elsewhere\n"
    "  list                the documents and where their content is\n"
    "  delete FILE|UUID    take a document out of the sync on every device; its file goes to "
    "the trash\n"
    "  held [apply|discard]\n"
    "                      the deletions from other devices held back as too many at once; "
    "apply\n"
    "                      them here (the files go to the trash), or discard them (the "
    "documents\n"
    "                      stay and are sent again at the next sync)\n";

// Filled by parse(). When help is set the rest may be unset and command is empty; otherwise
// command holds a known verb first and its arguments after it.
struct CommandLine {
    std::string appKey;
    fs::path folder;
    std::optional<fs::path> store;
    std::optional<std::string> device;
    bool verbose = false;
    bool help = false;
    std::vector<std::string> command;
};

// Options before the command; answers the reason of a bad line.
std::expected<CommandLine, std::string> parse(const std::vector<std::string>& args) {
    CommandLine line;
    std::size_t i = 0;
    // Options end at the first argument without a leading "--", so in "sync --verbose" the second
    // word counts as an argument of sync and the line is refused.
    for (; i < args.size() && args[i].starts_with("--"); ++i) {
        const std::string& option = args[i];
        if (option == "--help") {
            // Returns ahead of the checks below, so --help works without --app, --folder or a
            // command.
            line.help = true;
            return line;
        }
        if (option == "--verbose") {
            line.verbose = true;
            continue;
        }
        // The name is checked before its value is looked for: an unknown option at the end of the
        // line is reported as unknown, not as lacking a value. It also leaves --device as the one
        // case for the last else below.
        if (option != "--app" && option != "--folder" && option != "--store" &&
            option != "--device")
            return std::unexpected("unknown option " + option);
        if (i + 1 >= args.size()) return std::unexpected(option + " needs a value");
        // The next argument is taken as it stands, even if it begins with "--". A repeated option
        // overwrites the earlier value, so the last one counts.
        const std::string& value = args[++i];
        if (option == "--app")
            line.appKey = value;
        else if (option == "--folder")
            line.folder = value;
        else if (option == "--store")
            line.store = value;
        else
            line.device = value;
    }
    line.command.assign(args.begin() + std::ptrdiff_t(i), args.end());
    if (line.command.empty()) return std::unexpected("no command");
    if (line.appKey.empty() || line.folder.empty())
        return std::unexpected("--app and --folder are needed");
    // The key becomes a folder name in the default store path, so it has to pass here before run()
    // builds that path; ".." is refused, for example.
    if (!SuiteDocumentSync::isValidAppKey(line.appKey))
        return std::unexpected("not an application key: " + line.appKey);
    const std::string& verb = line.command[0];
    if (verb != "enrol" && verb != "sync" && verb != "list" && verb != "delete" && verb != "held")
        return std::unexpected("unknown command " + verb);
    if ((verb == "sync" || verb == "list") && line.command.size() != 1)
        return std::unexpected(verb + " takes no arguments");
    if (verb == "delete" && line.command.size() != 2)
        return std::unexpected("delete takes one file or document");
    // run() relies on this check: once it knows the argument is not "apply", it treats it as
    // "discard".
    if (verb == "held" &&
        (line.command.size() > 2 ||
         (line.command.size() == 2 && line.command[1] != "apply" && line.command[1] != "discard")))
        return std::unexpected("held takes apply, discard or nothing");
    return line;
}

std::string bytesText(const suitesyncdocuments::SuiteDocumentBytesState& state) {
    // The fraction runs from 0 to 1 and is rounded to a whole percent: 0.456 gives 45.6, shown as
    // 46%. A state that matches none of the three tests is shown as local.
    if (const auto* downloading = std::get_if<bytes::Downloading>(&state))
        return "downloading " + std::to_string(int(std::lround(downloading->fraction * 100))) + "%";
    if (std::holds_alternative<bytes::CloudOnly>(state)) return "cloud only";
    if (std::holds_alternative<bytes::RemoteChangeWaiting>(state)) return "remote change waiting";
    return "local";
}

// Words the reason when start() leaves the engine not running. The last line covers every activity
// without a text of its own, so it makes sense for that case alone.
std::string activityText(const suitesynccore::SyncActivity& activity) {
    namespace a = suitesynccore::activity;
    if (const auto* failed = std::get_if<a::Failed>(&activity)) return failed->description;
    if (std::holds_alternative<a::WaitingForAccount>(activity))
        return "no cloud account is signed in";
    if (std::holds_alternative<a::Unavailable>(activity))
        return "the container is not available to this program";
    return "the sync engine did not start";
}

// What a sync did that the user should hear of, in the order it happened.
class ChangeReport {
public:
    // Called from the sync's change callback while run() goes on in its own thread, hence the
    // mutex. A kind of change not matched below leaves the line empty and is dropped.
    void note(const SuiteDocumentChange& change, const fs::path& folder) {
        // Files inside the folder are shown relative to it, as "ideas.txt" or "sub/ideas.txt". If
        // the relative path fails or leads out through "..", the full path is shown instead.
        const auto shown = [&](const fs::path& file) {
            std::error_code ec;
            const fs::path inside = fs::relative(file, folder, ec);
            return ec || inside.empty() || inside.string().starts_with("..") ? file.string()
                                                                             : inside.string();
        };
        std::string line;
        if (const auto* installed = std::get_if<changes::RemoteVersionInstalled>(&change))
            line = "received " + shown(installed->url);
        else if (const auto* conflict = std::get_if<changes::ConflictCopyCreated>(&change))
            line = "conflict: " + shown(conflict->winnerURL) + " kept, the other version in " +
                   shown(conflict->copyURL);
        else if (const auto* moved = std::get_if<changes::DocumentMoved>(&change))
            line = "moved " + (moved->from ? shown(*moved->from) + " " : std::string()) + "to " +
                   shown(moved->to);
        else if (const auto* trashed = std::get_if<changes::MovedToTrash>(&change))
            line = "deleted " + suitesyncdocuments::SuiteDocsSchema::idText(trashed->docID);
        else if (const auto* held = std::get_if<changes::RemoteDeletionsHeld>(&change))
            line = "held " + std::to_string(held->docIDs.size()) +
                   " deletions from other devices: too many at once (see held apply, held "
                   "discard)";
        if (line.empty()) return;
        // The text is complete by now, so the lock covers just the append.
        std::scoped_lock lock(mutex_);
        lines_.push_back(std::move(line));
    }
    // Answers a copy made under the lock, so the caller can print it without holding up note().
    std::vector<std::string> lines() {
        std::scoped_lock lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Fetches and sends until what each step started has settled: the other
// devices' changes first, so that a send meets the newest server records.
void syncPass(SuiteDocumentSync& sync) {
    // The first empty task waits for the work that the step queued, which may begin downloads; the
    // second waits for what the finished downloads queued in turn. Without the second, the next
    // step could start before received content is dealt with.
    const auto settle = [&] {
        sync.work().sync([] {});
        sync.waitForDownloads();
        sync.work().sync([] {});
    };
    // The counts are fixed, so a pass ends after two fetches and eight sends even if something is
    // still pending. Repeated sends give changes queued while settling a way out in the same run,
    // and the second fetch picks up what reached the server during the first round.
    for (int round = 0; round < 2; ++round) {
        sync.engine().fetchChanges();
        settle();
        for (int send = 0; send < 4; ++send) {
            sync.engine().sendNow();
            settle();
        }
    }
}

void listDocuments(SuiteDocumentSync& sync, std::ostream& out) {
    auto documents = sync.documents();
    // Sorted by path, so the listing does not depend on the order in which the sync answers its
    // documents.
    std::ranges::sort(documents, {}, &SuiteDocument::relativePath);
    for (const auto& document : documents) {
        if (!document.isEnrolled) continue;
        out << suitesyncdocuments::SuiteDocsSchema::idText(document.id) << "  "
            << document.relativePath << "  " << bytesText(document.bytesState) << "  "
            << document.byteSize << " bytes";
        if (document.hasPendingUpload) out << "  upload pending";
        if (!document.lastModifiedOnDevice.empty())
            out << "  last changed on " << document.lastModifiedOnDevice;
        out << "\n";
    }
}

}  // namespace

int run(const std::vector<std::string>& args, const OpenContainer& openContainer,
        const fs::path& defaultStoreFolder, std::ostream& out, std::ostream& err) {
    auto line = parse(args);
    if (!line) {
        err << "suitedocsync: " << line.error() << "\n" << kUsage;
        return 2;
    }
    // Has to come before command[0] is read: with --help the command is empty.
    if (line->help) {
        out << kUsage;
        return 0;
    }
    const std::string& verb = line->command[0];
    std::error_code ec;
    // Made absolute against the working directory, as the names of files are further down, so that
    // paths compare alike.
    const fs::path folder = fs::absolute(line->folder, ec);
    if (ec || !fs::is_directory(folder, ec)) {
        err << "suitedocsync: not a folder: " << line->folder.string() << "\n";
        return 1;
    }

    // Declared ahead of the sync because its callbacks refer to both; locals go in reverse order,
    // so these outlast the handle to it.
    ChangeReport report;
    std::mutex logMutex;
    SuiteDocumentSync::Options options;
    options.appKey = line->appKey;
    options.storeFile =
        line->store.value_or(defaultStoreFolder / line->appKey / "documents.sqlite");
    options.documentsDirectory = folder;
    options.deviceName = line->device;
    if (line->verbose)
        options.log = [&](const std::string& text) {
            // Log lines may come from several threads; the lock keeps one from breaking into
            // another.
            std::scoped_lock lock(logMutex);
            err << text << "\n";
        };
    // The identifier passed in is ignored, since the caller's function already settles which
    // container is opened.
    options.services.openContainer = [&](const std::string&) { return openContainer(); };
    auto made = SuiteDocumentSync::make(std::move(options));
    if (!made) {
        err << "suitedocsync: " << made.error().description() << "\n";
        return 1;
    }
    const std::shared_ptr<SuiteDocumentSync> sync = *made;
    // Set before any command runs, so that changes made by apply or delete are reported as well as
    // those of a sync.
    sync->setOnChange([&](const SuiteDocumentChange& change) { report.note(change, folder); });
    // Every step of the sync ends before the store closes and this returns;
    // then what it did is told, and with `listing` the documents.
    const auto close = [&](int status, bool listing = false) {
        sync->waitForDownloads();
        sync->stop();
        sync->work().sync([] {});
        // Drained last, since work still finishing above can post callbacks; reading the report
        // earlier could miss its final lines.
        sync->callbacks().sync([] {});
        for (const auto& text : report.lines()) out << text << "\n";
        if (listing) listDocuments(*sync, out);
        return status;
    };
    const auto fail = [&](const SuiteDocumentSync::Failure& failure) {
        err << "suitedocsync: " << SuiteDocumentSync::description(failure) << "\n";
        return close(1);
    };
    // Relative names count from the working directory, not from --folder: run in /home/ada,
    // "notes.txt" means /home/ada/notes.txt.
    const auto named = [&](const std::string& text) { return fs::absolute(text, ec); };

    if (verb == "enrol") {
        if (line->command.size() == 1) {
            sync->setSyncAll(true);
            sync->work().sync([] {});
        }
        // Stops at the first file refused; those before it on the line are already enrolled.
        for (std::size_t i = 1; i < line->command.size(); ++i)
            if (auto enrolled = sync->enrol(named(line->command[i])); !enrolled)
                return fail(enrolled.error());
        return close(0, true);
    }
    if (verb == "list") return close(0, true);
    if (verb == "delete") {
        const std::string& subject = line->command[1];
        // An id is tried first, so a name that reads as a UUID is taken as a document's id and not
        // looked up as a file.
        auto docID = platform::UUID::parse(subject);
        if (!docID) docID = sync->docID(named(subject));
        if (!docID) {
            err << "suitedocsync: not a document of the sync: " << subject << "\n";
            return close(1);
        }
        if (auto deleted = sync->deleteDocument(*docID); !deleted) return fail(deleted.error());
        return close(0);
    }
    if (verb == "held") {
        // Read before anything is applied or discarded, as both empty the list and the count is
        // printed from this copy.
        const auto held = sync->heldRemoteDeletions();
        if (line->command.size() == 1) {
            if (held.empty()) out << "no deletions from other devices are held\n";
            for (const auto& id : held) {
                const auto document = sync->document(id);
                out << suitesyncdocuments::SuiteDocsSchema::idText(id) << "  "
                    << (document ? document->relativePath : std::string("(no longer listed)"))
                    << "\n";
            }
            return close(0);
        }
        // Settled here; what a discard keeps is sent at the next sync.
        if (line->command[1] == "apply") {
            // Written ahead of the call and of close(), so this headline precedes the "deleted"
            // lines of the report.
            out << held.size() << " held deletions applied\n";
            sync->applyHeldRemoteDeletions();
        } else {
            out << held.size()
                << " held deletions discarded: the documents stay and are sent "
                   "again at the next sync\n";
            sync->discardHeldRemoteDeletions();
        }
        return close(0, true);
    }
    // sync
    const auto activity = sync->start();
    // Whether the engine runs decides; the activity merely supplies the reason. Failing here still
    // closes the sync in order.
    if (!sync->engine().isRunning()) {
        err << "suitedocsync: cannot sync: " << activityText(activity) << "\n";
        return close(1);
    }
    syncPass(*sync);
    return close(0, true);
}

}  // namespace suitedocsync
