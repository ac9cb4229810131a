/*
 * Drives the participants model with fake ports and checks what its window would show: the body,
 * the link, the busy state and the errors. ParticipantsRig holds the canned answers and records
 * the port calls, and its ports point back to the rig, so a test can change the answer between two
 * loads of the same model. Loads and changes finish when the test main loop runs until idle, so
 * the checks made before that see the state while work is still under way. The row texts are
 * static functions and need neither rig nor loop.
 */
#include <gtest/gtest.h>

#include "app/sharing/FolderShareParticipants.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using namespace quillmarsh;
using Model = FolderShareParticipantsModel;
using Permission = platform::cloud::ParticipantPermission;
using Acceptance = platform::cloud::ParticipantAcceptance;

BTSharePerson participantsPerson(std::string id, std::optional<std::string> name,
                                 Permission permission, bool owner = false) {
    BTSharePerson person;
    person.id = std::move(id);
    person.name = std::move(name);
    person.permission = permission;
    person.acceptance = Acceptance::accepted;
    person.isOwner = owner;
    return person;
}

BTFolderShareState participantsState(bool shared, std::vector<BTSharePerson> people,
                                     std::optional<std::string> url = std::nullopt) {
    BTFolderShareState state;
    state.isShared = shared;
    state.url = std::move(url);
    state.participants = std::move(people);
    return state;
}

struct ParticipantsRig {
    // By default a read succeeds with a shared folder that has no participants and no link. Assign
    // std::unexpected to make the next read fail.
    std::expected<BTFolderShareState, std::string> answer = participantsState(true, {});
    std::optional<std::string> repairFails;
    std::vector<std::string> calls;
    std::vector<std::string> copied;
    int refreshes = 0;
    bool development = true;

    // The lambdas hold a pointer to this rig, so it has to outlive the model and must not be
    // moved. The tests declare the rig before the model, which destroys it after the model.
    FolderShareParticipantsPorts ports() {
        FolderShareParticipantsPorts p;
        // The answer is looked up at the time of each call, so assigning a new one affects later
        // reads only.
        p.state = [this](const platform::URL& folder) {
            calls.push_back("state " + folder.path());
            return answer;
        };
        p.setPermission = [this](Permission permission, const std::string& id,
                                 const platform::URL&) -> std::expected<void, std::string> {
            // The permission is written as its enum number, so the expected texts depend on it:
            // readWrite appears as "permission p-bob 3".
            calls.push_back("permission " + id + " " + std::to_string(int(permission)));
            return std::unexpected("offline");  // dropped: the reload shows the server's state
        };
        p.removeParticipant = [this](const std::string& id,
                                     const platform::URL&) -> std::expected<void, std::string> {
            calls.push_back("remove " + id);
            return {};
        };
        p.repair = [this](const platform::URL&) -> std::expected<void, std::string> {
            calls.push_back("repair");
            if (repairFails) return std::unexpected(*repairFails);
            return {};
        };
        p.refreshBadges = [this] { ++refreshes; };
        p.isDevelopment = [this] { return development; };
        p.markedLink = [](const std::string& link) { return link + "#~development"; };
        p.copyText = [this](const std::string& text) { copied.push_back(text); };
        return p;
    }
};

TEST(FolderShareParticipantsTest, BodyFollowsTheLastReadState) {
    platform::testing::TestTimeScope time;
    const auto owner = participantsPerson("o", "Alice", Permission::readWrite, true);
    struct Case {
        std::expected<BTFolderShareState, std::string> answer;
        Model::Body body;
        bool link;
    };
    // An owner alone still counts as nobody invited, although the participant list is not empty.
    // The second case is shared but has no URL, so people are listed without a link.
    const std::vector<Case> cases{
        {participantsState(true, {owner}, "https://share/1"), Model::Body::nobodyInvited, true},
        {participantsState(true, {owner, participantsPerson("b", "Bob", Permission::readOnly)}),
         Model::Body::people, false},
        {participantsState(false, {}), Model::Body::noShare, false},
        {std::unexpected(std::string("The cloud is unreachable.")), Model::Body::loadError, false},
    };
    // Each case needs a new model, because the loading body is seen only before the first read has
    // finished.
    for (const auto& c : cases) {
        ParticipantsRig rig;
        rig.answer = c.answer;
        auto model = Model::make(platform::URL::fileURL("/p/Trip", true), rig.ports());
        EXPECT_EQ(model->windowTitle(), "“Trip” — Shared With");
        EXPECT_EQ(model->body(), Model::Body::loading);
        model->load();
        time.runUntilIdle();
        EXPECT_EQ(model->body(), c.body);
        EXPECT_EQ(model->showsLink(), c.link);
        // The rig says development throughout, so the note follows the link: shown in the first
        // case and hidden in the other three.
        EXPECT_EQ(model->showsDevelopmentNote(), c.link);
    }
}

TEST(FolderShareParticipantsTest, AFailedReadKeepsTheStateButShowsTheError) {
    platform::testing::TestTimeScope time;
    ParticipantsRig rig;
    rig.answer = participantsState(true, {}, "https://share/1");
    auto model = Model::make(platform::URL::fileURL("/p/Trip", true), rig.ports());
    model->load();
    time.runUntilIdle();
    // The same model sees this change, since its state port reads the rig's answer again on the
    // second load.
    rig.answer = std::unexpected(std::string("offline"));
    model->load();
    time.runUntilIdle();
    EXPECT_EQ(model->loadError.get(), "offline");
    EXPECT_TRUE(model->state.get().has_value());
    // The state from the first load is still there, but the error takes precedence: it decides the
    // body and hides the link.
    EXPECT_EQ(model->body(), Model::Body::loadError);
    EXPECT_FALSE(model->showsLink());
    // The link is still the last one read.
    model->copyLink();
    EXPECT_EQ(rig.copied, std::vector<std::string>{"https://share/1#~development"});
}

TEST(FolderShareParticipantsTest, ChangesRunOneAtATimeByThePersonsID) {
    platform::testing::TestTimeScope time;
    ParticipantsRig rig;
    const auto bob = participantsPerson("p-bob", "Bob", Permission::readOnly);
    const auto other = participantsPerson("p-other", std::nullopt, Permission::readOnly);
    rig.answer = participantsState(true, {bob, other});
    auto model = Model::make(platform::URL::fileURL("/p/Trip", true), rig.ports());

    model->choosePermission(bob, Permission::readOnly);
    EXPECT_FALSE(model->busy.get()) << "the permission it already has sends nothing";

    model->choosePermission(bob, Permission::readWrite);
    // Busy is set within the call, before the loop runs. That is what lets the next two calls be
    // turned away.
    EXPECT_TRUE(model->busy.get());
    model->remove(other);  // ignored while the first change runs
    model->repair();
    time.runUntilIdle();
    EXPECT_FALSE(model->busy.get());
    // The whole list is compared, so the calls made while busy were dropped and not queued. The
    // reload follows even though the port returned a failure.
    EXPECT_EQ(rig.calls, (std::vector<std::string>{"permission p-bob 3", "state /p/Trip"}));
    EXPECT_FALSE(model->loadError.get()) << "a failed change is not shown";

    model->remove(other);
    time.runUntilIdle();
    EXPECT_EQ(rig.calls.back(), "state /p/Trip");
    // Entries 0 and 1 belong to the first change, so the removal is entry 2 and its reload comes
    // after it.
    EXPECT_EQ(rig.calls[2], "remove p-other");
}

TEST(FolderShareParticipantsTest, RepairShowsItsFailureAndRefreshesTheBadgesEitherWay) {
    platform::testing::TestTimeScope time;
    ParticipantsRig rig;
    rig.answer = participantsState(false, {});
    rig.repairFails = "The share zone no longer exists.";
    auto model = Model::make(platform::URL::fileURL("/p/Trip", true), rig.ports());
    model->repair();
    // The second call arrives before the loop has run, while the first repair is still pending, so
    // the port is reached once and the badges refresh once.
    model->repair();
    time.runUntilIdle();
    EXPECT_EQ(std::ranges::count(rig.calls, std::string("repair")), 1);
    EXPECT_EQ(model->repairError.get(), "The share zone no longer exists.");
    EXPECT_EQ(rig.refreshes, 1);

    rig.repairFails.reset();
    model->repair();
    // Checked before the loop runs, so this sees the clearing done by the call itself and not the
    // result of the repair.
    EXPECT_FALSE(model->repairError.get()) << "cleared when the next attempt starts";
    time.runUntilIdle();
    EXPECT_FALSE(model->repairError.get());
    EXPECT_EQ(rig.refreshes, 2);
}

TEST(FolderShareParticipantsTest, RowTexts) {
    EXPECT_EQ(Model::personName(participantsPerson("x", std::nullopt, Permission::readOnly)),
              "Invited person");
    EXPECT_EQ(Model::personName(participantsPerson("x", "Bob", Permission::readOnly)), "Bob");
    const std::vector<std::pair<Acceptance, std::string>> statuses{
        {Acceptance::pending, "Invitation sent"},
        {Acceptance::accepted, "Accepted"},
        {Acceptance::removed, "Removed"},
        {Acceptance::unknown, "Unknown"}};
    for (const auto& [acceptance, text] : statuses) EXPECT_EQ(Model::statusText(acceptance), text);
    EXPECT_EQ(Model::permissionText(Permission::readOnly), "Can view");
    EXPECT_EQ(Model::permissionText(Permission::readWrite), "Can edit");
}

}  // namespace
