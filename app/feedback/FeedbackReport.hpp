// The report bodies that the outbox stores and sends, and the facts every
// report carries (build type, operating system). Pure functions; any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quillmarsh {

inline constexpr std::string_view feedbackAppName = "Mossgardener";
// The address of the program's source repository that reports carry; this
// build names none.
inline constexpr std::string_view feedbackRepositoryAddress = "";

// How this build was distributed: the channel it was configured with
// (buildChannel()), read once per process.
const std::string& feedbackBuildType();

// The operating system as one line: kernel name, release and version.
std::string feedbackOSVersion();

// The first non-empty line of a crash record; "crash" when there is none.
std::string crashTitle(std::string_view crashText);

// The "error" report of a crash left by an earlier run. `previousLogTail`
// is the end of that run's log; `nowMilliseconds` since 1970.
nlohmann::json makeCrashReport(std::string_view crashText,
                               const std::optional<std::string>& previousLogTail,
                               long long nowMilliseconds);

}  // namespace quillmarsh
