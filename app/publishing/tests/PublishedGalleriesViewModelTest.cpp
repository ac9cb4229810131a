#include <gtest/gtest.h>

#include <deque>

#include "app/publishing/PublishedGalleriesViewModel.hpp"
#include "app/publishing/tests/GalleryListFixtures.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using quillmarsh::PublishedGalleriesViewModel;
using quillmarsh::PublishedGalleryEntry;
using quillmarsh::PublishedGalleryKind;
using quillmarsh::PublishedGalleryStore;
using quillmarsh::PublishError;
using quillmarsh::PublishLinkAccess;
using quillmarsh::ShareAlert;

// The service's operations answered by the test, in the order they were asked.
class ScriptedGalleryService : public quillmarsh::PublishShareOperations {
public:
    void unpublish(PublishedGalleryEntry entry, VoidCompletion completion) override {
        calls.push_back("unpublish " + entry.id);
        unpublished.push_back(std::move(completion));
    }
    void setLinkAccess(PublishLinkAccess access, PublishedGalleryEntry entry,
                       PublishCompletion completion) override {
        calls.push_back("access " + entry.id);
        entry.linkAccess = access;
        accessAnswers.push_back([entry, completion](bool ok) {
            if (ok)
                completion(entry);
            else
                completion(std::unexpected(PublishError::network()));
        });
    }
    void invite(std::string address, PublishedGalleryEntry entry,
                InviteCompletion completion) override {
        calls.push_back("invite " + address + " " + entry.id);
        invited.push_back(std::move(completion));
    }
    void republishAsShare(PublishedGalleryEntry entry, TextProgress progress,
                          RepublishCompletion completion) override {
        calls.push_back("republish " + entry.id);
        republishProgress = std::move(progress);
        republished.push_back(std::move(completion));
    }

    std::vector<std::string> calls;
    std::deque<VoidCompletion> unpublished;
    std::deque<std::function<void(bool)>> accessAnswers;
    std::deque<InviteCompletion> invited;
    TextProgress republishProgress;
    std::deque<RepublishCompletion> republished;
};

// Only the removal, as a service without share operations offers.
class RemovalOnlyService : public quillmarsh::PublishGalleryRemoval {
public:
    void unpublish(PublishedGalleryEntry, VoidCompletion) override { ++calls; }
    int calls = 0;
};

class PublishedGalleriesViewModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        store.setCloudMirror([this](const PublishedGalleryStore::Change& change) {
            if (change.kind == PublishedGalleryStore::Change::Kind::removed)
                removals.push_back(change.id + " " +
                                   std::string(PublishedGalleryStore::rawValue(change.reason)));
        });
        web = quillmarsh::testing::galleryListEntry("WEB", PublishedGalleryKind::publicWeb);
        legacy = quillmarsh::testing::galleryListEntry("OLD", PublishedGalleryKind::webLink);
        legacy.photoCount = 12;
        share = quillmarsh::testing::galleryListEntry("SHARE", PublishedGalleryKind::iCloudShare);
        share.linkAccess = PublishLinkAccess::anyoneWithLink;
        for (const auto& entry : {share, legacy, web}) store.upsert(entry);
        model = makeModel(service);
    }

    std::unique_ptr<PublishedGalleriesViewModel> makeModel(quillmarsh::PublishGalleryRemoval& on) {
        quillmarsh::PublishedGalleriesViewModelPorts ports;
        ports.presentAlert = [this](const ShareAlert& alert, auto answer) {
            alerts.push_back(alert);
            answers.push_back(std::move(answer));
        };
        ports.copyText = [this](const std::string& text) { copied.push_back(text); };
        ports.log = [this](const std::string& line) { lines.push_back(line); };
        return std::make_unique<PublishedGalleriesViewModel>(store, on, std::move(ports));
    }

    // Presses a button of the latest alert.
    void press(int button, const std::string& field = {}) {
        auto answer = std::move(answers.back());
        answers.pop_back();
        answer(button, field);
    }

    std::vector<std::string> buttons() const {
        std::vector<std::string> titles;
        for (const auto& b : alerts.back().buttons) titles.push_back(b.title);
        return titles;
    }

    platform::testing::TestTimeScope time;
    PublishedGalleryStore store{std::nullopt};
    ScriptedGalleryService service;
    std::unique_ptr<PublishedGalleriesViewModel> model;
    PublishedGalleryEntry web, legacy, share;
    std::vector<ShareAlert> alerts;
    std::vector<quillmarsh::PublishedGalleriesViewModelPorts::AlertAnswer> answers;
    std::vector<std::string> copied, lines, removals;
};

TEST_F(PublishedGalleriesViewModelTest, OnlyTheLatestCopiedLinkIsMarkedForItsOneAndAHalfSeconds) {
    model->copyLink(web);
    time.advanceAndRun(1.0);
    model->copyLink(share);
    EXPECT_EQ(model->copiedID.get(), "SHARE");
    time.advanceAndRun(1.0);
    EXPECT_EQ(model->copiedID.get(), "SHARE");
    time.advanceAndRun(0.6);
    EXPECT_FALSE(model->copiedID.get());
    EXPECT_EQ(copied, (std::vector{web.link.absoluteString(), share.link.absoluteString()}));
}

TEST_F(PublishedGalleriesViewModelTest, UnpublishIsConfirmedAndAFailureOffersToForgetTheGallery) {
    model->confirmUnpublish(web);
    EXPECT_EQ(alerts.back().message, "Unpublish “Gallery WEB”?");
    EXPECT_EQ(alerts.back().informative,
              "The gallery and its 0 photos will be removed from the public site. Anyone with the "
              "link will no longer be able to open it. This can't be undone.");
    EXPECT_EQ(alerts.back().buttons.at(0).role, quillmarsh::ShareAlertButton::Role::destructive);
    EXPECT_TRUE(alerts.back().buttons.at(1).returnKey);
    press(0);
    EXPECT_TRUE(model->isBusy("WEB"));
    EXPECT_TRUE(lines.back().contains("UNPUBLISH: richiesto per “Gallery WEB” (WEB, 0 foto)"));

    // Busy: a second unpublish and the other actions do nothing.
    const auto asked = alerts.size();
    model->confirmUnpublish(web);
    model->removeFromListOnly(web, false);
    model->removeFromListOnly(web, true);
    EXPECT_EQ(alerts.size(), asked);
    EXPECT_EQ(service.calls, std::vector<std::string>{"unpublish WEB"});

    service.unpublished.front()(std::unexpected(PublishError::network()));
    EXPECT_FALSE(model->isBusy("WEB"));
    EXPECT_EQ(model->errorText("WEB"), PublishError::network().description());
    EXPECT_EQ(alerts.back().message, "Couldn't unpublish “Gallery WEB”");
    EXPECT_EQ(buttons(), (std::vector<std::string>{"OK", "Remove from List Only"}));
    EXPECT_TRUE(removals.empty());
    press(1);
    EXPECT_EQ(removals, std::vector<std::string>{"WEB tolta solo dall'elenco"});
    EXPECT_FALSE(model->errorText("WEB"));
    EXPECT_EQ(quillmarsh::testing::galleryListIDs(store), (std::vector<std::string>{"OLD", "SHARE"}));
}

TEST_F(PublishedGalleriesViewModelTest, OutcomesOfAnUnpublishReachTheListAfterTheWindowCloses) {
    model->unpublish(share);
    model->unpublish(legacy);
    model.reset();
    service.unpublished.at(0)({});
    service.unpublished.at(1)(std::unexpected(PublishError::notSignedIn()));
    EXPECT_EQ(removals, std::vector<std::string>{"SHARE Unpublish dal pannello"});
    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(lines.back().starts_with(
        "⚠️ UNPUBLISH: “Gallery OLD” fallito a finestra chiusa — resta in lista: "));

    // A new window starts with nothing busy, failed or copied.
    model = makeModel(service);
    EXPECT_FALSE(model->isBusy("OLD") || model->errorText("OLD") || model->copiedID.get());
}

TEST_F(PublishedGalleriesViewModelTest, RepublishingALegacyGalleryReplacesItOrKeepsItWithTheReason) {
    model->confirmRepublishAsShare(web);
    model->confirmRepublishAsShare(share);
    EXPECT_TRUE(alerts.empty());
    model->confirmRepublishAsShare(legacy);
    EXPECT_EQ(alerts.back().message, "Republish “Gallery OLD” as a cloud share?");
    EXPECT_TRUE(alerts.back().informative.starts_with("Its 12 photos will be downloaded"));
    EXPECT_TRUE(alerts.back().informative.contains("\n\nThe link CHANGES"));
    press(0);
    EXPECT_EQ(model->progressText("OLD"), "Starting…");
    service.republishProgress("Downloading 10 of 12…");
    EXPECT_EQ(model->progressText("OLD"), "Downloading 10 of 12…");
    EXPECT_TRUE(model->isBusy("OLD"));

    auto converted = quillmarsh::testing::galleryListEntry("NEW", PublishedGalleryKind::iCloudShare);
    service.republished.front()(quillmarsh::RepublishResult{converted, "Server refused"});
    EXPECT_FALSE(model->isBusy("OLD"));
    EXPECT_EQ(quillmarsh::testing::galleryListIDs(store).front(), "NEW");
    EXPECT_EQ(model->errorText("OLD"), "Server refused");
    EXPECT_EQ(alerts.back().message, "“Gallery OLD” is now a cloud share");
    EXPECT_TRUE(alerts.back().informative.contains("couldn't be removed (Server refused)"));
    EXPECT_TRUE(removals.empty());

    // Again, now the old copy goes; the list drops the legacy entry.
    model->republishAsShare(legacy);
    EXPECT_FALSE(model->errorText("OLD"));
    service.republished.at(1)(quillmarsh::RepublishResult{converted, std::nullopt});
    EXPECT_EQ(removals, std::vector<std::string>{"OLD rifatta come share cloud"});
    EXPECT_EQ(alerts.back().informative,
              "The new link is in the list. The old web link no longer works.");

    // A failure leaves the list alone.
    model->republishAsShare(web);
    service.republished.at(2)(std::unexpected(PublishError::network()));
    EXPECT_EQ(alerts.back().message, "Couldn't republish “Gallery WEB”");
    EXPECT_TRUE(alerts.back().informative.ends_with(
        "\n\nThe gallery is unchanged: the old link still works."));
    EXPECT_TRUE(model->errorText("WEB"));
}

TEST_F(PublishedGalleriesViewModelTest, LinkAccessAndInvitationsGoOnlyWhereTheyChangeSomething) {
    model->setLinkAccess(PublishLinkAccess::anyoneWithLink, share);
    model->setLinkAccess(PublishLinkAccess::invitedOnly, web);
    EXPECT_TRUE(service.calls.empty());
    model->setLinkAccess(PublishLinkAccess::invitedOnly, share);
    service.accessAnswers.front()(true);
    EXPECT_EQ(store.entries.get().back().linkAccess, PublishLinkAccess::invitedOnly);

    auto unrecorded = share;
    unrecorded.linkAccess.reset();
    model->setLinkAccess(PublishLinkAccess::anyoneWithLink, unrecorded);
    service.accessAnswers.at(1)(false);
    EXPECT_EQ(alerts.back().message, "Couldn't change who can open “Gallery SHARE”");
    EXPECT_TRUE(model->errorText("SHARE"));

    model->promptInvite(share);
    EXPECT_EQ(buttons(), (std::vector<std::string>{"Invite", "Cancel"}));
    EXPECT_TRUE(alerts.back().fieldPlaceholder);
    press(0, " \n\t ");
    model->promptInvite(share);
    press(1, "bob@example.org");
    EXPECT_TRUE(service.invited.empty());
    model->promptInvite(share);
    press(0, "  bob@example.org\n");
    ASSERT_EQ(service.invited.size(), 1u);
    EXPECT_EQ(service.calls.back(), "invite bob@example.org SHARE");
    service.invited.front()(std::string("Bob Tester"));
    EXPECT_EQ(alerts.back().message, "Invited Bob Tester");

    // Without share operations nothing of them is offered.
    RemovalOnlyService removalOnly;
    auto plain = makeModel(removalOnly);
    const auto asked = alerts.size();
    EXPECT_FALSE(plain->offersShareOperations());
    plain->promptInvite(share);
    plain->confirmRepublishAsShare(legacy);
    plain->setLinkAccess(PublishLinkAccess::invitedOnly, share);
    EXPECT_EQ(alerts.size(), asked);
}

TEST_F(PublishedGalleriesViewModelTest, RowsOfferWhatEachKindAndStateAllows) {
    using Action = quillmarsh::PublishedGalleryAction;
    const auto date = [](platform::Date) { return std::string("DATE"); };
    const auto titles = [](const std::vector<quillmarsh::PublishedGalleryRowContent::Item>& items) {
        std::string joined;
        for (const auto& item : items)
            joined += std::string(item.dividerBefore ? "| " : "") + item.title +
                      (item.enabled ? "" : " (off)") + "; ";
        return joined;
    };
    auto restricted = share;
    restricted.linkAccess = PublishLinkAccess::invitedOnly;
    struct Case {
        std::string name;
        PublishedGalleryEntry entry;
        std::string badge;  // "" none; "!" marks orange
        std::string buttons;
        std::string menu;
    };
    const std::vector<Case> cases = {
        {"public web", web, "!public web page", "Copy Link; Unpublish…; ",
         "Copy Link; Open Link; | Unpublish…; "},
        {"legacy web link", legacy, "web link (legacy)", "Copy Link; Republish…; Unpublish…; ",
         "Copy Link; Open Link; | Republish as Cloud Share…; | Unpublish…; "},
        {"share open to the link", share, "", "Copy Link; Invite…; Unpublish…; ",
         "Copy Link; Open Link; | Invite Someone…; Restrict to Invited People; | Unpublish…; "},
        {"share for invited people", restricted, "!invited only", "Copy Link; Invite…; Unpublish…; ",
         "Copy Link; Open Link; | Invite Someone…; Let Anyone with the Link View; | Unpublish…; "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto row = model->row(c.entry, date);
        const std::string badge =
            row.badge ? (row.badge->warning ? "!" : "") + row.badge->text : std::string();
        EXPECT_EQ(badge, c.badge);
        EXPECT_EQ(titles(row.buttons), c.buttons);
        EXPECT_EQ(titles(row.menu), c.menu);
        EXPECT_FALSE(row.busyText || row.error);
    }
    EXPECT_EQ(model->row(legacy, date).summary, "12 photos · Web 2048 px · DATE");

    model->copyLink(share);
    EXPECT_EQ(model->row(share, date).buttons.front().title, "Copied");
    model->unpublish(share);
    auto row = model->row(share, date);
    EXPECT_EQ(row.busyText, "Unpublishing…");
    EXPECT_TRUE(row.buttons.empty());
    EXPECT_EQ(titles(row.menu), "Copy Link; Open Link; | Invite Someone… (off); Restrict to Invited "
                                "People (off); | Unpublish… (off); ");
    service.unpublished.front()(std::unexpected(PublishError::network()));
    row = model->row(share, date);
    EXPECT_EQ(row.buttons.back().title, "Retry Unpublish…");
    EXPECT_TRUE(row.error);
    EXPECT_EQ(row.menu.back().title, "Remove from List Only…");
    model->perform(Action::removeFromList, share);
    EXPECT_EQ(alerts.back().message, "Remove “Gallery SHARE” from this list only?");
    EXPECT_EQ(quillmarsh::galleryCountText(1), "1 gallery");
    EXPECT_EQ(quillmarsh::galleryCountText(2), "2 galleries");
    EXPECT_EQ(quillmarsh::photoCountText(1), "1 photo");
    EXPECT_EQ(quillmarsh::photoCountText(2), "2 photos");
}

}  // namespace
