// The publishing service's own reasons for refusing or failing: decisions of
// the service, not failures of the cloud or the network. They reach callers
// wrapped in PublishError's `underlying` case. Value type; any thread.
#pragma once

#include <string>
#include <utility>

namespace quillmarsh {

struct PublishServiceError {
    enum class Kind {
        unknownParticipant,  // address: no account has it
        contentNotVerified,  // count: photos the content filter did not pass (≥ 1)
        busy,                // another publish is running
        nothingToPublish,    // empty selection, or every export failed
        shareWithoutURL,     // the share was saved without a link
        wrongGeneration,     // the action does not fit the gallery's kind
        nothingToMigrate,    // no photo of a legacy gallery could be downloaded
    };
    Kind kind = Kind::busy;
    std::string address;  // unknownParticipant
    int count = 0;        // contentNotVerified

    static PublishServiceError unknownParticipant(std::string address) {
        return {Kind::unknownParticipant, std::move(address), 0};
    }
    static PublishServiceError contentNotVerified(int count) {
        return {Kind::contentNotVerified, {}, count};
    }
    static PublishServiceError of(Kind kind) { return {kind, {}, 0}; }

    // The localised text the user reads.
    std::string description() const;
};

}  // namespace quillmarsh
