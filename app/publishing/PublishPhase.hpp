// Where one photo of a publishing run stands, as its row shows it. Value type;
// any thread; never stored.
#pragma once

#include <string>
#include <utility>

namespace quillmarsh {

struct PublishPhase {
    enum class Kind { waiting, exporting, uploading, done, failed };
    Kind kind = Kind::waiting;
    double fraction = 0;  // uploading: the part sent, 0 to 1
    std::string message;  // failed: the row's text

    static PublishPhase waiting() { return {}; }
    static PublishPhase exporting() { return {Kind::exporting, 0, {}}; }
    static PublishPhase uploading(double fraction) { return {Kind::uploading, fraction, {}}; }
    static PublishPhase done() { return {Kind::done, 0, {}}; }
    static PublishPhase failed(std::string message) { return {Kind::failed, 0, std::move(message)}; }

    // The same case with the same payload; fractions compared exactly.
    bool operator==(const PublishPhase& other) const {
        if (kind != other.kind) return false;
        if (kind == Kind::uploading) return fraction == other.fraction;
        if (kind == Kind::failed) return message == other.message;
        return true;
    }
};

}  // namespace quillmarsh
