// A headless Chromium for the journeys, driven over its DevTools pipe (fds 3
// and 4, messages of JSON ended by a NUL byte): it opens a page in a tab of
// its own and reads what the page's script computes there. A fresh, empty
// profile each time. Test thread only; every read is bounded.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace journeys {

class HeadlessBrowser {
public:
    static constexpr const char* program = "/usr/bin/chromium";
    static bool installed();
    // Starts the browser with its profile in `profile` (made empty).
    static std::expected<std::unique_ptr<HeadlessBrowser>, std::string> start(
        const std::filesystem::path& profile);
    HeadlessBrowser(const HeadlessBrowser&) = delete;
    HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;
    ~HeadlessBrowser();

    // Opens `url` in a new tab and evaluates `expression` (which returns a
    // JSON text) until `done` holds for its value, at most `seconds`: the last
    // value read. The tab is closed afterwards.
    std::expected<nlohmann::json, std::string> read(
        const std::string& url, const std::string& expression,
        const std::function<bool(const nlohmann::json&)>& done, double seconds);
    std::string output() const;

private:
    HeadlessBrowser() = default;
    // Sends one command (of the tab's session when `session` is not empty)
    // and waits for its answer, at most `seconds`.
    std::expected<nlohmann::json, std::string> call(const std::string& method,
                                                    const nlohmann::json& params,
                                                    const std::string& session = {},
                                                    double seconds = 20);

    pid_t pid_ = -1;
    int toBrowser_ = -1, fromBrowser_ = -1;
    int nextID_ = 1;
    std::string pending_;  // read past the last whole message
    std::filesystem::path outputFile_;
};

}  // namespace journeys
