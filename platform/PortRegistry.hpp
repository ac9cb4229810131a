// The ports a program declares: each hook, provider, feed or observer that a
// folder leaves for the launch to install, by name, with a probe that tells
// whether it is installed now. Filled by the folders' declaration functions
// and read after the launch; main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class PortRegistry {
public:
    struct Port {
        std::string name;
        std::function<bool()> installed;
    };

    // A name is declared once; a second declaration of it is kept and
    // reported by duplicates().
    void declare(std::string name, std::function<bool()> installed);
    // Declares "<group>.<name>".
    void declare(std::string_view group, std::string_view name, std::function<bool()> installed);
    // A declarer of the members of one struct of functions: called with a
    // member's name and pointer, it declares "<group>.<name>", installed while
    // that member of what `read` returns is set.
    template <class Read>
    auto members(std::string_view group, Read read) {
        return [this, group = std::string(group), read](std::string_view name, auto member) {
            declare(group, name, [read, member] { return static_cast<bool>(std::invoke(read).*member); });
        };
    }
    const std::vector<Port>& ports() const { return ports_; }
    bool declared(std::string_view name) const;
    // The names declared more than once.
    std::vector<std::string> duplicates() const;

private:
    std::vector<Port> ports_;
};

}  // namespace platform
