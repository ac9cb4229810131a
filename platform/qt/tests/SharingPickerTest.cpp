#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "platform/cloud/testing/BackendFixture.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/qt/SharingPicker.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace platform::qt {
namespace {

using namespace platform::cloud;

TEST(SharingPicker, AddsPeopleSavesAndCopiesTheLink) {
    ensureTestApplication();
    platform::testing::TestTimeScope time;
    auto fixture = cloud::testing::BackendFixture::make(cloud::testing::Backend::sqlite);
    ASSERT_TRUE(fixture) << fixture.error().description;
    auto alice = (*fixture)->container("alice");
    ASSERT_TRUE(alice);
    const RecordZoneID zone{"Library", std::string(currentUserDefaultName)};
    ModifyRecordZonesRequest made;
    made.recordZonesToSave = {RecordZone{zone, std::nullopt}};
    ASSERT_TRUE(alice->privateCloudDatabase().modifyRecordZones(made));
    auto share = alice->privateCloudDatabase().saveRecord(Record::makeZoneWideShare(zone));
    ASSERT_TRUE(share);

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

}  // namespace
}  // namespace platform::qt
