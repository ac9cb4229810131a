// The in-memory list of recent changes the program made to images' XMP, shown
// newest first by the inspector. log() and clear() may be called from any
// thread; the list changes only on the main queue. Nothing is persisted.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.hpp"
#include "platform/Published.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

struct XMPOperation {
    std::string id;  // random UUID, lower-case hex with dashes
    platform::Date timestamp;
    std::string operation;  // an upper-case word such as "SET_RATING"
    std::string fileName;   // last path component of the file concerned
    std::string details;

    bool operator==(const XMPOperation&) const = default;
};

class XMPOperationsLogger {
public:
    static constexpr std::size_t maxOperations = 500;

    XMPOperationsLogger() = default;
    virtual ~XMPOperationsLogger() = default;
    XMPOperationsLogger(const XMPOperationsLogger&) = delete;
    XMPOperationsLogger& operator=(const XMPOperationsLogger&) = delete;

    static XMPOperationsLogger& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // Oldest first; meant for the main thread.
    virtual std::vector<XMPOperation> operations() const;
    // Makes the entry now, on the caller's thread, and appends it on the main queue.
    virtual void log(std::string operation, std::string fileName, std::string details);
    // Empties the list on the main queue.
    virtual void clear();

    // Told on the main thread after every change of the list.
    platform::Published<std::vector<XMPOperation>>& published() { return operations_; }

    // Details of the develop apply routine for `imageCount` images.
    static std::string multiImageDetails(std::string_view callerDetails, std::size_t imageCount);
    // "UNDO " and the gesture's name in upper case, blanks as "_".
    static std::string undoOperation(std::string_view actionName);

private:
    platform::Published<std::vector<XMPOperation>> operations_;
};

}  // namespace quillmarsh
