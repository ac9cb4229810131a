#include "app/search/SearchLanguages.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

icu::Locale localeOf(std::string_view identifier) {
    std::string text(identifier);
    UErrorCode status = U_ZERO_ERROR;
    auto tagged = icu::Locale::forLanguageTag(text, status);
    if (U_SUCCESS(status) && tagged.getLanguage()[0] != 0) return tagged;
    return icu::Locale(text.c_str());
}

}  // namespace

SearchLanguages::SearchLanguages(platform::UserDefaults& defaults,
                                 platform::NotificationCenter& center, std::string systemLocale)
    : defaults_(defaults), center_(center), systemLocale_(std::move(systemLocale)) {}

SearchLanguages SearchLanguages::standard() {
    return SearchLanguages(platform::UserDefaults::standard(),
                           platform::NotificationCenter::defaultCenter(),
                           environmentLocale({"LC_ALL", "LC_MESSAGES", "LANG"}));
}

std::string SearchLanguages::environmentLocale(std::initializer_list<const char*> variables) {
    for (const char* name : variables)
        if (const char* value = std::getenv(name); value && *value) {
            std::string locale(value);
            locale = locale.substr(0, locale.find_first_of(".@"));
            if (locale == "C" || locale == "POSIX") return "en";
            return locale;
        }
    return "en";
}

std::string SearchLanguages::normalizedCode(std::string_view identifier) {
    const auto trimmed = platform::Text::trimWhitespace(identifier);
    if (trimmed.empty()) return {};
    const auto locale = localeOf(trimmed);
    const std::string code = platform::Text::lowercased(locale.getLanguage());
    if (code.empty()) return trimmed;
    std::string script = locale.getScript();
    if (script.empty()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale maximal = locale;
        maximal.addLikelySubtags(status);
        if (U_SUCCESS(status)) script = maximal.getScript();
    }
    if (!script.empty() &&
        std::find(scriptLanguages.begin(), scriptLanguages.end(), code) != scriptLanguages.end())
        return code + "-" + script;
    return code;
}

std::vector<std::string> SearchLanguages::alwaysOn() const {
    const auto system = normalizedCode(systemLocale_);
    if (system.empty() || system == "en") return {"en"};
    return {"en", system};
}

std::vector<std::string> SearchLanguages::storedCodes() const {
    std::vector<std::string> codes;
    const auto stored = defaults_.arrayForKey(languagesKey.key());
    if (!stored) return codes;
    for (const auto& value : *stored) {
        // A list holding anything but text reads as empty.
        const auto* text = value.get<std::string>();
        if (!text) return {};
        if (auto code = normalizedCode(*text); !code.empty()) codes.push_back(std::move(code));
    }
    return codes;
}

std::vector<std::string> SearchLanguages::current() const {
    auto list = alwaysOn();
    for (auto& code : storedCodes())
        if (std::find(list.begin(), list.end(), code) == list.end())
            list.push_back(std::move(code));
    return list;
}

std::vector<std::string> SearchLanguages::translationTargets() const {
    auto list = current();
    std::erase(list, "en");
    return list;
}

std::string SearchLanguages::localizedName(std::string_view code) const {
    const auto display = localeOf(systemLocale_);
    icu::UnicodeString name;
    localeOf(code).getDisplayName(display, name);
    std::string text;
    name.toUTF8String(text);
    if (text.empty() || text == code) return std::string(code);
    // The first character in capitals, the rest as they are.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(display, status));
    if (U_FAILURE(status)) return text;
    characters->setText(name);
    const int32_t end = characters->next();
    icu::UnicodeString first = name.tempSubString(0, end);
    first.toUpper(display);
    std::string out;
    (first + name.tempSubString(end)).toUTF8String(out);
    return out;
}

void SearchLanguages::save(const std::vector<std::string>& identifiers) {
    platform::ValueArray values;
    for (const auto& id : identifiers) values.emplace_back(id);
    defaults_.set(languagesKey.key(), values);
    std::string joined;
    for (const auto& code : current()) joined += (joined.empty() ? "" : ", ") + logValue(code);
    BufferedLogger::log("🌍 SearchLanguages: lingue della ricerca → " + joined);
    center_.post(SearchLanguagesChanged{});
}

void SearchLanguages::setLanguage(std::string_view identifier, bool enabled) {
    const auto code = normalizedCode(identifier);
    if (code.empty()) return;
    const auto fixed = alwaysOn();
    if (std::find(fixed.begin(), fixed.end(), code) != fixed.end()) return;
    auto list = storedCodes();
    const bool present = std::find(list.begin(), list.end(), code) != list.end();
    if (present == enabled) return;
    if (enabled)
        list.push_back(code);
    else
        std::erase(list, code);
    save(list);
}

}  // namespace quillmarsh
