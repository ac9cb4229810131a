#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "platform/cloud/testing/BackendFixture.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/qt/SharingPicker.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace platform::qt {
namespace {

using namespace platform::cloud;

// Alice's zone-wide share of one zone on a SQLite cloud store.
class SharingPickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApplication();
        auto made = cloud::testing::BackendFixture::make(cloud::testing::Backend::sqlite);
        ASSERT_TRUE(made) << made.error().description;
        fixture = std::move(*made);
        alice = fixture->container("alice");
        ASSERT_TRUE(alice);
        const RecordZoneID zone{"Library", std::string(currentUserDefaultName)};
        ModifyRecordZonesRequest zones;
        zones.recordZonesToSave = {RecordZone{zone, std::nullopt}};
        ASSERT_TRUE(alice->privateCloudDatabase().modifyRecordZones(zones));
        auto saved = alice->privateCloudDatabase().saveRecord(Record::makeZoneWideShare(zone));
        ASSERT_TRUE(saved);
        share = std::move(*saved);
    }

    platform::testing::TestTimeScope time;
    std::unique_ptr<cloud::testing::BackendFixture> fixture;
    std::shared_ptr<Container> alice;
    std::optional<Record> share;
};

TEST_F(SharingPickerTest, AddsPeopleSavesAndCopiesTheLink) {
    SharingPicker picker(alice, *share);
    auto settle = [&] {
        picker.queue().sync([] {});
        time.runUntilIdle();
    };
    ASSERT_EQ(picker.people()->topLevelItemCount(), 1);
    EXPECT_FALSE(picker.saveButton()->isEnabled());

    // An address nobody has is named in the dialog; an account's joins the list.
    for (const char* address : {"nobody@example.org", "bob@example.org"}) {
        picker.addressField()->setText(address);
        picker.addButton()->click();
        settle();
    }
    EXPECT_EQ(picker.message()->text(), "");
    ASSERT_EQ(picker.people()->topLevelItemCount(), 2);
    EXPECT_EQ(picker.people()->topLevelItem(1)->text(0), "Bob Tester");
    picker.addressField()->setText("nobody@example.org");
    picker.addButton()->click();
    settle();
    EXPECT_EQ(picker.message()->text(), "No account on this server for nobody@example.org");

    picker.linkAccess()->setCurrentIndex(1);
    picker.linkAccess()->activated(1);
    ASSERT_TRUE(picker.saveButton()->isEnabled());
    picker.saveButton()->click();
    settle();
    EXPECT_FALSE(picker.saveButton()->isEnabled());
    auto stored = alice->privateCloudDatabase().fetchRecord(share->recordID());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->share()->participants.size(), 1u);
    EXPECT_EQ(stored->share()->publicPermission, ParticipantPermission::readOnly);

    picker.copyLinkButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              *share->share()->url + "#~development");
}

// The open dialog follows the server: bob, invited and saved, accepts; the
// dialog tells whether it handed the share out as it closes.
TEST_F(SharingPickerTest, FollowsAnAcceptanceAndTellsWhetherItHandedTheShareOut) {
    auto bob = fixture->container("bob");
    ASSERT_TRUE(bob);
    const auto settle = [&](SharingPicker& picker) {
        picker.queue().sync([] {});
        time.runUntilIdle();
    };

    // What the dialog reports as it closes after `use`.
    const auto closedAfter = [&](const std::function<void(SharingPicker&)>& use) {
        std::optional<bool> out;
        SharingPicker picker(alice, *share);
        picker.setOnClosed([&](bool handed) { out = handed; });
        picker.QDialog::show();
        use(picker);
        return out;
    };
    EXPECT_EQ(closedAfter([](SharingPicker& p) { p.close(); }), false);
    EXPECT_EQ(closedAfter([](SharingPicker& p) {
                  p.copyLinkButton()->click();
                  p.reject();
              }),
              true);

    std::optional<bool> handedOut;
    SharingPicker picker(alice, *share);
    picker.setOnClosed([&](bool out) { handedOut = out; });
    picker.QDialog::show();
    picker.addressField()->setText("bob@example.org");
    picker.addButton()->click();
    settle(picker);
    picker.saveButton()->click();
    settle(picker);
    ASSERT_EQ(picker.people()->topLevelItemCount(), 2);
    EXPECT_EQ(picker.people()->topLevelItem(1)->text(1), "Invited");
    auto saved = alice->privateCloudDatabase().fetchRecord(share->recordID());
    ASSERT_TRUE(saved && saved->share()->url);
    auto metadata = bob->shareMetadata(*saved->share()->url);
    ASSERT_TRUE(metadata);
    ASSERT_TRUE(bob->acceptShares(std::span(&*metadata, 1)));
    picker.reloadFromServer();
    settle(picker);
    EXPECT_EQ(picker.people()->topLevelItem(1)->text(1), "Accepted");
    picker.close();
    EXPECT_EQ(handedOut, true);
}

}  // namespace
}  // namespace platform::qt
