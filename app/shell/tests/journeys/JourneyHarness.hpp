// What a journey drives: one cloud container made by cloudctl (the embedded
// store, or a database of its own on the PostgreSQL test server), and devices,
// each a real program process with its own home, XDG folders and cloud.json,
// driven through its journey control socket. Test thread only; every wait is
// a poll with a bound.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/cloud/values/Record.hpp"

namespace journeys {

namespace fs = std::filesystem;
using json = nlohmann::json;

enum class Store { sqlite, postgresql };
std::string storeName(Store store);
inline void PrintTo(Store store, std::ostream* out) {
    *out << storeName(store);
}

// Runs a program with its arguments (no shell) and the given environment
// additions; its exit status and what it wrote.
struct ProgramRun {
    int status = -1;
    std::string output;
};
ProgramRun runProgram(const fs::path& program, const std::vector<std::string>& arguments,
                      const std::vector<std::pair<std::string, std::string>>& environment = {},
                      double timeoutSeconds = 60);

// This process's environment with `replaced` keys set anew (an empty value
// removes its key), as "KEY=VALUE" entries.
std::vector<std::string> environmentWith(
    const std::vector<std::pair<std::string, std::string>>& replaced);

// A program that runs until it is stopped (a device's program, a service
// beside the devices), its output appended to a file.
class Service {
public:
    Service() = default;
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;
    ~Service();
    // In this process's environment, or in `environment` ("KEY=VALUE" entries) when given.
    std::expected<void, std::string> start(
        const fs::path& program, const std::vector<std::string>& arguments,
        const fs::path& outputFile,
        const std::optional<std::vector<std::string>>& environment = std::nullopt);
    bool running();
    // SIGTERM, then waits for the end (SIGKILL after `seconds`).
    void stop(double seconds = 30);
    // The process while it runs; -1 before a start.
    pid_t pid() const;
    std::string output() const;
    // The first line of its output that begins with `prefix` (a service saying
    // it is ready), waited for at most `seconds`; none when it ended first.
    std::optional<std::string> waitForLine(std::string_view prefix, double seconds = 30);

private:
    fs::path outputFile_;
    pid_t pid_ = -1;
};

struct CloudUser {
    std::string recordName;
    fs::path settings;  // the user's cloud.json as cloudctl wrote it
};

class Cloud {
public:
    // Whether a journey on `store` may be skipped when its server is missing
    // (PostgreSQL without QM_TEST_PG, outside CI).
    static bool maySkip(Store store);
    static std::expected<std::unique_ptr<Cloud>, std::string> make(Store store,
                                                                   const fs::path& folder);
    ~Cloud();

    // A user, with a quota of bytes on the server when one is given.
    std::expected<CloudUser, std::string> addUser(
        const std::string& email, const std::string& name,
        std::optional<std::int64_t> quotaBytes = std::nullopt);
    // The user's private records of every zone, as a device signed in as the
    // user reads them (in the environment the program uses).
    std::expected<std::vector<platform::cloud::Record>, std::string> records(const CloudUser& user);
    // The arguments by which the public gallery service reads this cloud: the
    // embedded store's folder, or the connection of a public reader role made
    // for it (its password in a file beside the cloud).
    std::expected<std::vector<std::string>, std::string> webReaderArguments();
    // Saves a record as the user's other device would.
    std::expected<void, std::string> save(const CloudUser& user,
                                          const platform::cloud::Record& record);
    // PostgreSQL: gives every user's role the sessions cloudctl gives it on a
    // server of `maxConnections`; how many that is. A later cloudctl command
    // gives them the test server's again.
    std::expected<int, std::string> limitSessionsAsOn(int maxConnections);
    // PostgreSQL: the sessions open on the container's database, by the
    // program that holds them (a device's program is "journey-" and the
    // device's name) and by role.
    struct Sessions {
        std::map<std::string, int> byProgram, byRole;
    };
    std::expected<Sessions, std::string> sessions();

private:
    Cloud() = default;
    std::expected<void, std::string> cloudctl(const std::vector<std::string>& command,
                                              std::string* output = nullptr);
    struct Reader;
    Reader& reader(const CloudUser& user);

    Store store_ = Store::sqlite;
    fs::path folder_;
    std::vector<std::string> location_;  // "--container DIR" or "--server CONNINFO"
    std::string adminConninfo_, database_;
    std::vector<std::pair<std::string, std::unique_ptr<Reader>>> readers_;
};

class Device {
public:
    Device(std::string name, const fs::path& root);
    ~Device();
    const std::string& name() const { return name_; }

    // Signs the device in: the user's cloud.json written into its settings
    // folder (0600, atomically), also while it runs.
    void signIn(const CloudUser& user);
    fs::path dataFolder() const;  // $XDG_DATA_HOME/Mossgardener
    fs::path logFile() const { return dataFolder() / "quillmarsh.log"; }

    // Starts the program and waits until its control channel answers.
    std::expected<void, std::string> start(const std::vector<std::string>& arguments = {});
    // A second start with `arguments`: hands them over to the running
    // program and ends.
    ProgramRun secondStart(const std::vector<std::string>& arguments);
    // Runs another program as this device's user: with its home, XDG folders
    // (its cloud.json, caches) and no control socket; killed after `timeoutSeconds`.
    ProgramRun run(const fs::path& program, const std::vector<std::string>& arguments,
                   double timeoutSeconds = 60) const;
    bool running();
    // SIGTERM, then waits for the program to end (SIGKILL after 30 s).
    void stop();
    std::string log() const;
    std::string output() const;

    // The program (its first and second starts) runs through `launcher`, a
    // command and its arguments before the program's path (e.g. nsenter into
    // a mount namespace); empty runs it directly.
    void setLauncher(std::vector<std::string> launcher) { launcher_ = std::move(launcher); }

    // The user defaults the program reads when it starts: `values` written
    // as its defaults file (0600, atomically).
    void setDefaults(const json& values);

    // One request of the control channel; an answer with "ok": false on a
    // transport failure.
    json request(const json& message);
    json state() { return request({{"op", "state"}}); }
    json menu(std::vector<std::string> titles) {
        return request({{"op", "menu"}, {"titles", titles}});
    }
    json keys(const std::string& keys) { return request({{"op", "keys"}, {"keys", keys}}); }
    json type(const std::string& text) { return request({{"op", "text"}, {"text", text}}); }
    json click(const std::string& text) { return request({{"op", "click"}, {"text", text}}); }
    // Clicks a button of the window titled `window` only.
    json clickIn(const std::string& window, const std::string& text) {
        return request({{"op", "click"}, {"text", text}, {"window", window}});
    }
    json clickCell(const std::string& name) {
        return request({{"op", "clickCell"}, {"name", name}});
    }
    // A right click on the cell: its context menu opens.
    json menuCell(const std::string& name) {
        return request({{"op", "menuCell"}, {"name", name}});
    }
    // A right click on the sidebar row titled `title`: its context menu opens.
    json menuRow(const std::string& title) {
        return request({{"op", "menuRow"}, {"text", title}});
    }
    // Picks `item` in the first choice list that offers it.
    json choose(const std::string& item) { return request({{"op", "choose"}, {"text", item}}); }
    // Drops `text` (a URL) on the main window.
    json drop(const std::string& text) { return request({{"op", "drop"}, {"text", text}}); }
    // Drops `text` (a URL) on the middle of the sidebar's favourite row or
    // header titled `on`.
    json dropOn(const std::string& text, const std::string& on) {
        return request({{"op", "drop"}, {"text", text}, {"on", on}});
    }
    // Closes the window titled `title` (not the main window) as its close button does.
    json close(const std::string& title) { return request({{"op", "close"}, {"text", title}}); }
    // Puts files on the clipboard, as a file manager copies them.
    json copyFiles(const std::vector<std::string>& paths) {
        return request({{"op", "copyFiles"}, {"paths", paths}});
    }
    // An element a window offers to assistive technology, found by its name:
    // read (the answer's "value"), set to a value, or given an action
    // ("Press", "Increase", "Decrease").
    json element(const std::string& name) {
        return request({{"op", "accessible"}, {"name", name}});
    }
    json setElement(const std::string& name, double value) {
        return request({{"op", "accessible"}, {"name", name}, {"value", value}});
    }
    json actOnElement(const std::string& name, const std::string& action) {
        return request({{"op", "accessible"}, {"name", name}, {"action", action}});
    }

    // Polls the window state until `until` holds, at most `seconds`: the state
    // that satisfied it, or none (and `last` holds the last state seen).
    std::optional<json> waitFor(const std::function<bool(const json&)>& until, double seconds,
                                json* last = nullptr);

private:
    std::vector<std::string> environment() const;
    // The variables a program of this device has of its own.
    std::vector<std::pair<std::string, std::string>> ownVariables() const;
    // The program and arguments that start it, through the launcher when one is set.
    std::pair<fs::path, std::vector<std::string>> launchedProgram(
        const std::vector<std::string>& arguments) const;

    std::string name_;
    fs::path root_, home_, config_, data_, cache_, runtime_, control_;
    Service process_;
    std::vector<std::string> launcher_;
};

// The steps of one journey on one store: each runs unless it is pending (named
// in `pending` with the fault it waits for; QM_JOURNEY_RUN_PENDING=1 runs it
// too) or an earlier step it stands on did not pass. The times of arrivals are
// printed at the end.
class Steps {
public:
    Steps(std::string store, const std::map<std::string, std::string>& pending)
        : store_(std::move(store)), pending_(pending) {}
    ~Steps();
    // Whether the step ran and passed.
    bool step(const std::string& name, const std::function<void()>& body, bool ready = true);
    void time(const std::string& what, double seconds) { timings_.emplace_back(what, seconds); }

private:
    std::string store_;
    const std::map<std::string, std::string>& pending_;
    std::vector<std::pair<std::string, double>> timings_;
};

// Polls `until` every `intervalSeconds` (100 ms) for at most `seconds`;
// whether it came true.
bool pollUntil(const std::function<bool()>& until, double seconds, double intervalSeconds = 0.1);

// Stops the device; when the running test failed, prints its log and output.
void stopAndReport(Device& device);
// Removes a journey's folder, unless QM_KEEP_TEST_FILES is set.
void removeJourneyFolder(const fs::path& root);

// A journey's one device "A" in a scratch folder named `folder`; at the end
// it is stopped and reported, and the folder removed.
struct SoleDevice {
    explicit SoleDevice(const std::string& folder);
    ~SoleDevice();
    SoleDevice(const SoleDevice&) = delete;
    SoleDevice& operator=(const SoleDevice&) = delete;

    fs::path root;
    std::unique_ptr<Device> device;
};

// The photo record whose file name is `name`, or null.
const platform::cloud::Record* assetNamed(const std::vector<platform::cloud::Record>& records,
                                          const std::string& name);
// A photo record's rating, when it carries one.
std::optional<std::int64_t> ratingOf(const platform::cloud::Record& asset);

// Seconds since `since`.
double secondsSince(std::chrono::steady_clock::time_point since);

// The grid cell named `name` in a state, or null.
const json* cell(const json& state, const std::string& name);
// Whether the grid lists exactly `names` and each one in view has its picture.
bool showsWithPictures(const json& state, const std::vector<std::string>& names);
// The rows of the sidebar section `section` ("fromMyDevices", …); empty when hidden.
std::vector<std::string> sectionRows(const json& state, const std::string& section);
bool hasRow(const json& state, const std::string& section, const std::string& row);
// The words beside the title of that section's row `row` ("Read-only"); empty when none.
std::string rowBadge(const json& state, const std::string& section, const std::string& row);
// Whether a window other than the main window (the one titled `title`, when
// given) shows a text containing `part`.
bool windowSays(const json& state, const std::string& part, const std::string& title = {});
// Whether a state's cell `name` shows `rating` stars.
std::function<bool(const json&)> showsRating(std::string name, std::int64_t rating);

}  // namespace journeys
