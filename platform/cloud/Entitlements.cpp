#include "platform/cloud/Entitlements.hpp"

#include <set>

#include "platform/Text.hpp"

namespace platform {

namespace {

std::optional<cloud::Environment> environmentNamed(std::string_view text) {
    std::string lower = Text::lowercased(text);
    if (lower == "development") return cloud::Environment::development;
    if (lower == "production") return cloud::Environment::production;
    return std::nullopt;
}

}  // namespace

const Entitlements& Entitlements::process() {
    static const Entitlements entitlements{[] {
        Table table;
        table.emplace(containerIdentifiersKey,
                      std::vector<std::string>{std::string(programContainer)});
#ifdef NDEBUG
        table.emplace(containerEnvironmentKey, std::string("Production"));
#else
        table.emplace(getTaskAllowKey, true);
#endif
        return table;
    }()};
    return entitlements;
}

std::optional<Entitlements::Value> Entitlements::value(std::string_view key) const {
    auto it = table_.find(key);
    if (it == table_.end()) return std::nullopt;
    return it->second;
}

bool Entitlements::includesContainer(std::string_view identifier) const {
    auto found = value(containerIdentifiersKey);
    const auto* list = found ? std::get_if<std::vector<std::string>>(&*found) : nullptr;
    if (!list) return false;
    for (const auto& entry : *list)
        if (entry == identifier) return true;
    return false;
}

std::optional<cloud::Environment> Entitlements::environmentFromValue(
    const std::optional<Value>& value) {
    if (!value) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&*value)) return environmentNamed(*text);
    if (const auto* list = std::get_if<std::vector<std::string>>(&*value)) {
        std::set<cloud::Environment> named;
        for (const auto& entry : *list)
            if (auto environment = environmentNamed(entry)) named.insert(*environment);
        if (named.size() == 1) return *named.begin();
    }
    return std::nullopt;
}

std::pair<cloud::Environment, std::string> Entitlements::detectEnvironment() const {
    if (auto declared = environmentFromValue(value(containerEnvironmentKey)))
        return {*declared, "declared entitlement"};
    for (auto key : {getTaskAllowKey, shortGetTaskAllowKey}) {
        auto allow = value(key);
        const bool* flag = allow ? std::get_if<bool>(&*allow) : nullptr;
        if (flag && *flag) return {cloud::Environment::development, "inferred from get-task-allow"};
    }
    return {cloud::Environment::production, "no entitlement (unsigned binary?)"};
}

}  // namespace platform
