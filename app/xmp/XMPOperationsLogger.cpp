/*
 * Builds each entry on the calling thread and hands it to the main queue, where it joins a capped
 * list. The queued blocks replace the list as a whole, so a new entry may not show yet when log()
 * returns. Two pure helpers phrase the texts for multi-image edits and undo steps.
 */
#include "app/xmp/XMPOperationsLogger.hpp"

#include <fmt/format.h>

#include <random>

#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

std::string randomUUID() {
    // One generator per thread needs no lock; it is seeded once, on the thread's first call.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uint64_t high = generator();
    std::uint64_t low = generator();
    high = (high & ~0xF000ull) | 0x4000ull;                // version 4
    low = (low & ~(0xC000ull << 48)) | (0x8000ull << 48);  // RFC 4122 variant
    return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", high >> 32, (high >> 16) & 0xFFFF,
                       high & 0xFFFF, low >> 48, low & 0xFFFFFFFFFFFFull);
}

}  // namespace

XMPOperationsLogger& XMPOperationsLogger::shared() {
    return platform::SharedInstance<XMPOperationsLogger>::get();
}

std::vector<XMPOperation> XMPOperationsLogger::operations() const {
    return operations_.get();
}

void XMPOperationsLogger::log(std::string operation, std::string fileName, std::string details) {
    XMPOperation entry{randomUUID(), platform::Date::now(), std::move(operation),
                       std::move(fileName), std::move(details)};
    // The block holds a bare `this`, so the logger must outlive the blocks it has queued.
    platform::DispatchQueue::main().async([this, entry = std::move(entry)] {
        auto list = operations_.get();
        list.push_back(entry);
        // Appending to a full list gives 501 entries, so the single oldest one goes.
        if (list.size() > maxOperations)
            list.erase(list.begin(),
                       list.begin() + static_cast<std::ptrdiff_t>(list.size() - maxOperations));
        operations_.set(std::move(list));
    });
}

void XMPOperationsLogger::clear() {
    platform::DispatchQueue::main().async([this] { operations_.set({}); });
}

std::string XMPOperationsLogger::multiImageDetails(std::string_view callerDetails,
                                                   std::size_t imageCount) {
    if (imageCount <= 1) return std::string(callerDetails);
    if (!callerDetails.empty())
        return fmt::format("{} \u2014 selection of {}", callerDetails, imageCount);
    return fmt::format("selection of {}", imageCount);
}

std::string XMPOperationsLogger::undoOperation(std::string_view actionName) {
    std::string word = platform::Text::uppercased(actionName);
    // "Set Rating" gives "UNDO SET_RATING"; the prefix is added after the replacement, so its own
    // blank stays.
    for (char& c : word)
        if (c == ' ') c = '_';
    return "UNDO " + word;
}

}  // namespace quillmarsh
