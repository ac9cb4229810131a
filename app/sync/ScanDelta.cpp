/*
 * Offers views of a scan's result and words it as one log line. The views filter `entries` by
 * change flag and the summary counts the same flags, so an entry with several changes shows up
 * under each of them. A delta built by unavailable() carries the unreachable root as a flag and a
 * reason instead of changes.
 */
#include "app/sync/ScanDelta.hpp"

#include <algorithm>

namespace quillmarsh {
namespace {

// Returns pointers into `entries`, in its order. They stay valid only while that vector is neither
// altered nor destroyed, so a list must not outlive its delta.
std::vector<const ScanEntry*> entriesWhere(const std::vector<ScanEntry>& entries, auto test) {
    std::vector<const ScanEntry*> found;
    for (const auto& entry : entries)
        if (test(entry.changes)) found.push_back(&entry);
    return found;
}

std::vector<const ScanEntry*> entriesWith(const std::vector<ScanEntry>& entries,
                                          ScanChange member) {
    return entriesWhere(entries, [member](ScanChange c) { return c.contains(member); });
}

// Counts in place, sparing the summary a list of pointers for each figure.
std::size_t countWith(const std::vector<ScanEntry>& entries, ScanChange member) {
    return std::size_t(std::ranges::count_if(
        entries, [member](const ScanEntry& e) { return e.changes.contains(member); }));
}

}  // namespace

// The reason's text for entries held back: 3 gives "3 con cartella padre assente".
std::string ScanDelta::missingParentReason(std::size_t heldBack) {
    return std::to_string(heldBack) + " con cartella padre assente";
}

// Sets no entries and no deletions: a root that cannot be read says nothing about its files, and
// their absence must not pass for removal.
ScanDelta ScanDelta::unavailable(std::filesystem::path root,
                                 librarykit::BTSyncStoreLite::FolderRow folder,
                                 bool folderIsNew) {
    ScanDelta delta;
    delta.root = std::move(root);
    delta.folder = std::move(folder);
    delta.folderIsNew = folderIsNew;
    delta.rootUnavailable = true;
    delta.deletionsSkippedReason = rootUnreachableReason;
    return delta;
}

std::vector<const ScanEntry*> ScanDelta::newEntries() const {
    return entriesWith(entries, ScanChange::newFile);
}
std::vector<const ScanEntry*> ScanDelta::contentEntries() const {
    return entriesWith(entries, ScanChange::content);
}
std::vector<const ScanEntry*> ScanDelta::movedEntries() const {
    return entriesWith(entries, ScanChange::moved);
}
std::vector<const ScanEntry*> ScanDelta::sidecarEntries() const {
    return entriesWith(entries, ScanChange::sidecar);
}
std::vector<const ScanEntry*> ScanDelta::thumbTierEntries() const {
    return entriesWith(entries, ScanChange::thumbTiers);
}
// Realigned entries carry no change flag at all, so they are found by an empty set rather than by
// a member.
std::vector<const ScanEntry*> ScanDelta::realignedEntries() const {
    return entriesWhere(entries, [](ScanChange c) { return c.isEmpty(); });
}

// One new file that also has a sidecar change reads "+1 nuove, ~0 contenuto, →0 spostate, xmp1, -0
// sparite"; the figures can therefore add up to more than the number of entries.
std::string ScanDelta::summary() const {
    // Answered before any counting, since a row of zeros would read like a completed scan that
    // found nothing.
    if (rootUnavailable) return "radice non disponibile — nessuna modifica, nessuna cancellazione";
    std::string line = "+" + std::to_string(countWith(entries, ScanChange::newFile)) +
                       " nuove, ~" + std::to_string(countWith(entries, ScanChange::content)) +
                       " contenuto, →" + std::to_string(countWith(entries, ScanChange::moved)) +
                       " spostate, xmp" + std::to_string(countWith(entries, ScanChange::sidecar)) +
                       ", -" + std::to_string(deleted.size()) + " sparite";
    // The first five figures appear even at zero, while new tiers and realigned entries are
    // mentioned only when there are some.
    if (const auto tiers = countWith(entries, ScanChange::thumbTiers); tiers > 0)
        line += ", " + std::to_string(tiers) + " con livelli nuovi";
    if (const auto realigned = realignedEntries().size(); realigned > 0)
        line += ", " + std::to_string(realigned) + " riallineate";
    // Tells a scan that skipped its deletions apart from one that had none, as both can show "-0".
    if (deletionsSkippedReason) line += " (cancellazioni saltate: " + *deletionsSkippedReason + ")";
    return line;
}

}  // namespace quillmarsh
