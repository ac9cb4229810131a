/*
 * Parses one command line, runs it through a BTLibraryBrowser and turns the outcome into text and
 * an exit status. Leading options come first, then the verb, then what the verb takes. Status 2
 * means the command line was wrong, and 1 that the container, the cache directory or the browser
 * failed. Most arguments are checked before the container is opened, but the edge of a preview and
 * an unknown last option of an original are checked after it. Answers go to out, while errors and
 * the running record count go to err.
 */
#include "tools/remotelib/RemoteLib.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/remote/BTLibraryBrowser.hpp"
#include "library-kit/remote/BTRemoteLibraryFiles.hpp"

namespace remotelib {
namespace {

using librarykit::BTLibraryBrowser;
using librarykit::BTOriginalStatus;
using librarykit::uppercaseUUIDString;

constexpr const char* kUsage =
    "usage: remotelib [--cache DIR] [--device UUID] [--name NAME] COMMAND\n"
    "  refresh                       read what changed since the last refresh\n"
    "  list [FOLDER-UUID]            the libraries and their folders, or a folder's photos\n"
    "  preview PHOTO-UUID [EDGE]     fetch a preview of about EDGE pixels (default 512)\n"
    "  original PHOTO-UUID [--wait SECONDS | --status | --withdraw]\n"
    "                                ask for the original, wait for it, show or withdraw the "
    "request\n";

// Takes the text only if strtod uses all of it: "512" gives 512, while "512px" stops at the p and
// gives nothing. strtod never clears errno itself, so an old error would otherwise reject a good
// number. It also accepts "nan", "inf" and negative values, so the range is left to the caller.
std::optional<double> number(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || errno != 0 || *end != '\0') return std::nullopt;
    return value;
}

// Only a waiting request shows its stored state as well, as in "waiting (pending)".
std::string statusText(const BTOriginalStatus& status) {
    switch (status.kind) {
        case BTOriginalStatus::Kind::waiting:
            return "waiting (" + std::string(librarykit::storedText(status.state)) + ")";
        case BTOriginalStatus::Kind::notRequested:
            return "not requested";
        case BTOriginalStatus::Kind::ready:
            return "ready";
        case BTOriginalStatus::Kind::denied:
            return "denied";
    }
    // Reached only by a value outside the listed kinds. As the switch has no default, a compiler
    // that checks enum switches can point out a kind added later.
    return "";
}

// A folder record without a count (-1) gets the number of its photos read.
void printTree(const std::vector<librarykit::BTRemoteTreeNode>& nodes, int depth,
               BTLibraryBrowser& browser, std::ostream& out) {
    for (const auto& node : nodes) {
        // Two spaces per level. The list command starts at depth 1, so the top nodes already stand
        // indented under their library's line. A node without a folder record prints its name
        // alone.
        out << std::string(std::size_t(2 * depth), ' ') << node.name;
        if (const auto& folder = node.folder) {
            // Zero is a known count and is printed as it is; only a negative one costs a read of
            // the folder's photos.
            const auto count = folder->photoCount >= 0
                                   ? folder->photoCount
                                   : std::int64_t(browser.photos(folder->id).size());
            out << "  " << uppercaseUUIDString(folder->id) << "  " << count << " photos";
        }
        out << "\n";
        printTree(node.children, depth + 1, browser, out);
    }
}

}  // namespace

int run(const std::vector<std::string>& args, const OpenContainer& openContainer,
        const std::string& defaultCache, std::ostream& out, std::ostream& err) {
    std::string cache = defaultCache;
    std::optional<platform::UUID> device;
    std::string name = "remotelib";
    std::size_t i = 0;
    // Options are taken in pairs, up to the first word that doesn't start with "--", and a
    // repeated option overrides the earlier one. With {"--device", U, "list"} i stops at 2, which
    // leaves "list" as the command. A last option without a value, or an unknown one, stays in the
    // command and is reported as an unknown command.
    for (; i + 1 < args.size() && args[i].starts_with("--"); i += 2) {
        if (args[i] == "--cache") {
            cache = args[i + 1];
        } else if (args[i] == "--device") {
            auto parsed = platform::UUID::parse(args[i + 1]);
            if (!parsed) {
                err << "remotelib: not a UUID: " << args[i + 1] << "\n";
                return 2;
            }
            device = *parsed;
        } else if (args[i] == "--name") {
            name = args[i + 1];
        } else {
            break;
        }
    }
    const std::vector<std::string> command(args.begin() + std::ptrdiff_t(i), args.end());
    if (command.empty()) {
        err << kUsage;
        return 2;
    }
    const std::string& verb = command[0];
    // Checked before the UUID, so a mistyped verb is reported as such whatever follows it.
    if (verb != "refresh" && verb != "list" && verb != "preview" && verb != "original") {
        err << "remotelib: unknown command " << verb << "\n" << kUsage;
        return 2;
    }
    // The second word must be a UUID for every verb, even for refresh, which makes no use of it.
    // For list it may be missing, and the whole tree is printed then.
    std::optional<platform::UUID> subject;
    if (command.size() > 1) {
        subject = platform::UUID::parse(command[1]);
        if (!subject) {
            err << "remotelib: not a UUID: " << command[1] << "\n";
            return 2;
        }
    }
    if ((verb == "preview" || verb == "original") && !subject) {
        err << kUsage;
        return 2;
    }
    // Requests are named by the asking device: without one they would all share the nil UUID.
    if (verb == "original" && !device) {
        err << "remotelib: original needs --device UUID (this device's library sync UUID)\n";
        return 2;
    }
    std::optional<double> waitSeconds;
    if (verb == "original" && command.size() > 2 && command[2] == "--wait") {
        if (command.size() < 4) {
            err << kUsage;
            return 2;
        }
        waitSeconds = number(command[3]);
        // The finite test is needed beside the sign test, since NaN compares false with everything
        // and would pass as not negative. Zero is allowed.
        if (!waitSeconds || !std::isfinite(*waitSeconds) || *waitSeconds < 0) {
            err << "remotelib: not a wait in seconds: " << command[3] << "\n";
            return 2;
        }
    }

    auto container = openContainer();
    if (!container) {
        err << "remotelib: cannot open the cloud container: " << container.error().description
            << "\n";
        return 1;
    }
    // The cache holds the user's library: readable by them alone.
    if (auto made = librarykit::BTRemoteLibraryFiles::createPrivateDirectories(cache); !made) {
        err << "remotelib: " << made.error().description() << "\n";
        return 1;
    }
    // The nil UUID stands in only for refresh, list and preview, because original was turned away
    // above without a device.
    BTLibraryBrowser browser(*container, device.value_or(platform::UUID{}), name, cache);
    // Returns the exit status, so that a caller can report and leave in one statement.
    const auto fail = [&](const librarykit::BTRemoteFailure& failure) {
        err << "remotelib: " << failure.description() << "\n";
        return 1;
    };

    if (verb == "refresh") {
        bool counted = false;
        // The carriage return makes each count overwrite the one before. It goes to err so that
        // out holds nothing but the answer.
        auto counts = browser.refresh([&](std::size_t n) {
            err << "\r" << n << " records";
            counted = true;
        });
        // Ends the count's line before a failure is printed too, so the message starts on a line
        // of its own.
        if (counted) err << "\n";
        if (!counts) return fail(counts.error());
        out << counts->first << " folders, " << counts->second << " photos\n";
        return 0;
    }
    if (verb == "list") {
        if (subject) {
            for (const auto& photo : browser.photos(*subject))
                out << uppercaseUUIDString(photo.id) << "  " << photo.fileName << "  "
                    << photo.byteSize << " bytes\n";
            return 0;
        }
        for (const auto& library : browser.libraries()) {
            out << library.deviceName << " — " << library.rootName << "  (" << library.id()
                << ")\n";
            printTree(library.tree, 1, browser, out);
        }
        return 0;
    }
    if (verb == "preview") {
        int edge = 512;
        if (command.size() > 2) {
            auto parsed = number(command[2]);
            if (!parsed || *parsed < 0 || *parsed > 100'000) {
                err << "remotelib: not an edge in pixels: " << command[2] << "\n";
                return 2;
            }
            // A fraction is cut off: 600.9 asks for 600.
            edge = int(*parsed);
        }
        auto preview = browser.preview(*subject, edge);
        if (!preview) return fail(preview.error());
        // The number comes from the preview found, not from the request: asking for 600 can print
        // 1024.
        out << preview->first.string() << "  " << preview->second << "\n";
        return 0;
    }
    // original
    const std::string option = command.size() > 2 ? command[2] : "";
    if (option == "--status") {
        auto status = browser.originalStatus(*subject);
        if (!status) return fail(status.error());
        out << statusText(*status) << "\n";
        return 0;
    }
    if (option == "--withdraw") {
        browser.withdrawOriginalRequest(*subject);
        return 0;
    }
    if (option == "--wait") {
        // Asks first unless this device's request is already open or answered.
        auto status = browser.originalStatus(*subject);
        if (!status) return fail(status.error());
        if (status->kind == BTOriginalStatus::Kind::notRequested)
            if (auto requested = browser.requestOriginal(*subject); !requested)
                return fail(requested.error());
        // waitSeconds is set here, as the earlier check ran for this same verb and option.
        auto file = browser.waitForOriginal(*subject, 2, *waitSeconds);
        if (!file) return fail(file.error());
        out << file->string() << "\n";
        return 0;
    }
    if (!option.empty()) {
        err << kUsage;
        return 2;
    }
    // Unlike --wait, this asks without looking at the status first.
    if (auto requested = browser.requestOriginal(*subject); !requested)
        return fail(requested.error());
    out << "requested\n";
    return 0;
}

}  // namespace remotelib
