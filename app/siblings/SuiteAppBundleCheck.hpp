// Whether one installed copy of a sibling application (a desktop entry) can
// take a document link: its entry must parse, declare the link's scheme in
// MimeType and name a program that is there. Verdicts are cached per copy
// (real path), per state of its files and per scheme under one lock, never
// held during file reads. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Date.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class SuiteAppBundleCheck {
public:
    struct Verdict {
        std::optional<std::string> bundleID;   // the entry's identifier; none when unreadable
        std::optional<std::string> rejection;  // why it cannot open a link; none when it can

        bool operator==(const Verdict&) const = default;
    };

    SuiteAppBundleCheck() = delete;

    // Logs "☁️ SuiteCatalog: scarto …" once per fresh rejection.
    static Verdict verdict(const platform::URL& copy, std::string_view scheme);
    // Uncached; `scheme` lower case.
    static Verdict inspect(const platform::URL& entry, const std::string& scheme);

    // The copy's desktop file and its program: the later modification date,
    // the entry's alone when the program is missing; none when the entry's
    // date cannot be read.
    static std::optional<platform::Date> filesDate(const platform::URL& copy);
    // How many verdicts the cache holds for this path and scheme (tests).
    static std::size_t cachedVerdictsForTesting(const platform::URL& copy, std::string_view scheme);
};

}  // namespace quillmarsh
