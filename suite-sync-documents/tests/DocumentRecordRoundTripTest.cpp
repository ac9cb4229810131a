// Both document record types written with all their fields and read back,
// against the records as stored files hold them.
#include "platform/cloud/testing/RecordRoundTrip.hpp"
#include "suite-sync-documents/SDDocumentRecord.hpp"
#include "suite-sync-documents/SuiteDocsSchema.hpp"

namespace suitesyncdocuments {
namespace {

using platform::Date;
using platform::cloud::Record;
using platform::cloud::RecordID;
using platform::cloud::testing::recordWith;
using platform::cloud::testing::serverAsset;

// Shared by both cases; the record names below spell out the same id, so the two must change
// together.
const auto kID = *platform::UUID::parse("6F1D2C3B-4A59-4867-9A1B-2C3D4E5F6071");

// Pairs a document value with the record that should hold it. Neighbouring values differ, such as
// "DEV-1" for the device and "DEV-0" for the origin device, so swapped fields would show.
struct DocumentCase {
    // Filled by position, so the order must follow the members of SDDocumentRecord.
    static SDDocumentRecord value() {
        return {kID,
                "Report",
                "Work/Report.pages",
                "com.example.report",
                4096,
                std::string(64, 'a'),
                Date{7.5e8},
                "DEV-1",
                "Studio",
                "412",
                serverAsset('b'),
                "zelko",
                "macos",
                "DEV-0",
                "A1B2C3D4-0000-4000-8000-000000000001"};
    }
    // Type, name and zone without any field. The name is a literal, so it does not follow a change
    // in the schema's naming.
    static Record blank() {
        return Record("SDDocument", RecordID{"doc-6F1D2C3B-4A59-4867-9A1B-2C3D4E5F6071",
                                             SuiteDocsSchema::zoneID("zelko")});
    }
    // The expected fields, written by key. Each must equal its counterpart in value(), down to the
    // letter that marks the server asset.
    static Record stored() {
        return recordWith("SDDocument", blank().recordID(),
                          {{"name", "Report"},
                           {"relativePath", "Work/Report.pages"},
                           {"contentType", "com.example.report"},
                           {"byteSize", std::int64_t(4096)},
                           {"contentHash", std::string(64, 'a')},
                           {"modifiedAt", Date{7.5e8}},
                           {"deviceID", "DEV-1"},
                           {"deviceName", "Studio"},
                           {"appBuild", "412"},
                           {"thumb", serverAsset('b')},
                           {"appKey", "zelko"},
                           {"platform", "macos"},
                           {"originDeviceID", "DEV-0"},
                           {"companionOf", "A1B2C3D4-0000-4000-8000-000000000001"}});
    }
    static auto read(const Record& record) { return SDDocumentRecord::read(record); }
};

// The same four functions for the content record, which lives in the bytes zone under a "bytes-"
// name.
struct BytesCase {
    // The asset and the hash use different letters, so the hash cannot be mistaken for one derived
    // from the asset.
    static SDDocumentBytesRecord value() { return {kID, serverAsset('c'), std::string(64, 'd')}; }
    static Record blank() {
        return Record("SDDocumentBytes", RecordID{"bytes-6F1D2C3B-4A59-4867-9A1B-2C3D4E5F6071",
                                                  SuiteDocsSchema::bytesZoneID("zelko")});
    }
    static Record stored() {
        // Reuses the blank record's id, so both agree on name and zone.
        return recordWith("SDDocumentBytes", blank().recordID(),
                          {{"content", serverAsset('c')}, {"contentHash", std::string(64, 'd')}});
    }
    static auto read(const Record& record) { return SDDocumentBytesRecord::read(record); }
};

using DocumentRecordCases = ::testing::Types<DocumentCase, BytesCase>;

}  // namespace
}  // namespace suitesyncdocuments

namespace platform::cloud::testing {
// Placed in the namespace of the suite, as GoogleTest requires for type-parameterized suites. A
// further record type joins by being added to the type list.
INSTANTIATE_TYPED_TEST_SUITE_P(DocumentRecords, RecordRoundTrip,
                               suitesyncdocuments::DocumentRecordCases);
}  // namespace platform::cloud::testing
