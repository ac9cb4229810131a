/*
 * Checks how SchemaFieldGate reads refused field names out of server error texts, remembers them
 * as closed and keeps them out of the records it fills. The first tests parse texts and widen the
 * result through groups with fields(); the later ones call close() and then look at the log lines,
 * the closed names or the outcome of populate(). GateLog collects what the gate logs, and
 * GateSource plays the client that fills records. Each test builds its own gate, so closed fields
 * do not carry over between tests.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "suite-sync-core/SchemaFieldGate.hpp"

namespace suitesynccore {
namespace {

using Field = SchemaFieldGate::Field;
using platform::cloud::CloudError;
using platform::cloud::CloudErrorCode;
using platform::cloud::RecordZoneID;

Field gateField(std::optional<std::string> type, std::string name) {
    return Field{std::move(type), std::move(name)};
}

// The function sink() returns captures this object's address, so a GateLog has to be declared
// before the gate that keeps the function, and outlive it.
struct GateLog {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::function<void(const std::string&)> sink() {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        };
    }
};

// Writes the same three fields and removes a fourth whatever the record's type or identifier, so a
// difference between two filled records comes from the gate and not from the source.
class GateSource final : public SyncRecordSource {
public:
    std::optional<std::string> recordType(const RecordID&) override { return "Doc"; }
    SyncRecordPopulation populate(Record& record) override {
        record.set("title", std::string("a title"));
        record.set("secret", std::int64_t{7});
        record.set("zeta", std::int64_t{1});
        // Has no visible effect on a fresh record; it matters for a base record that already holds
        // the key.
        record.remove("gone");
        return answer;
    }
    SyncRecordPopulation answer = SyncRecordPopulation::ready;
};

TEST(SchemaFieldGateTest, FindsTheThreePhrasingsWithOrWithoutQuotesAndTypes) {
    SchemaFieldGate gate({}, {});
    struct Case {
        std::string text;
        std::vector<Field> expected;
    };
    // Each row pairs a text with the fields expected in order of appearance. Quotes may be single,
    // double or absent, and a text that names no record type gives nullopt. The first letter may
    // be small or capital, but a text all in capitals yields nothing. In the last row the repeated
    // field a is reported once.
    const std::vector<Case> cases = {
        {"Cannot create or modify field 'x' in record type 'T'", {gateField("T", "x")}},
        {"cannot create or modify field \"x\" in record T", {gateField("T", "x")}},
        {"Cannot create or modify field 'x'", {gateField(std::nullopt, "x")}},
        {"Unknown field tags", {gateField(std::nullopt, "tags")}},
        {"unknown field 'tags' in record Photo", {gateField("Photo", "tags")}},
        {"Cannot use an empty list to initialize a new field (field 'kw' in record 'Doc')",
         {gateField("Doc", "kw")}},
        {"CANNOT CREATE OR MODIFY FIELD 'x' IN RECORD 'T'", {}},
        {"Field 'f' is not marked queryable", {}},
        {"Invalid value for field 'f' of record type 'T': expected string, got int", {}},
        {"Unknown field a; unknown field a; Unknown field 'b' in record 'T'",
         {gateField(std::nullopt, "a"), gateField("T", "b")}},
    };
    for (const auto& c : cases) EXPECT_EQ(gate.fields(c.text), c.expected) << c.text;
}

TEST(SchemaFieldGateTest, SeeksFieldsInUserInfoAndPerItemErrorsOfTheServersOwnTexts) {
    SchemaFieldGate gate({}, {});
    // The text sits in the error of one item, so the gate has to descend into the partial error to
    // find mood. The words after the record name must not end up in the type.
    auto inner = CloudError::make(CloudErrorCode::invalidArguments,
                                  "Cannot create or modify field 'mood' in record 'Doc' in "
                                  "Production schema");
    auto error = CloudError::partial(
        {platform::cloud::PartialError{RecordID{"a", RecordZoneID{}}, inner}});
    error.userInfo = {{"detail", "unknown field extra"}};
    // The field from the user info comes before the one from the per-item error.
    EXPECT_EQ(gate.fields(error),
              (std::vector<Field>{gateField(std::nullopt, "extra"), gateField("Doc", "mood")}));
}

TEST(SchemaFieldGateTest, GroupsApplyOnlyFromTheFieldsTheErrorNamed) {
    SchemaFieldGate::Configuration configuration;
    configuration.fieldGroups = {{"T", {"a", "b"}}, {"U", {"b", "c"}}};
    SchemaFieldGate gate(configuration, {});
    // Widening takes one step. Field a of T brings in b through T's group; b is also listed under
    // U, yet U's c is not added.
    EXPECT_EQ(gate.fields("Unknown field 'a' in record T"),
              (std::vector<Field>{gateField("T", "a"), gateField("T", "b")}));
    // U's group lists c too, but the error names type V, which has no group, so the field stays
    // alone.
    EXPECT_EQ(gate.fields("Unknown field 'c' in record V"), (std::vector<Field>{gateField("V", "c")}));
    // A field without a type opens every group that lists its name.
    EXPECT_EQ(gate.fields("Unknown field c"),
              (std::vector<Field>{gateField(std::nullopt, "c"), gateField("U", "b"),
                                  gateField("U", "c")}));
}

TEST(SchemaFieldGateTest, ClosingLogsOneSortedLinePerTypeAndNothingTheSecondTime) {
    GateLog log;
    SchemaFieldGate gate({}, log.sink());
    const std::vector<Field> fields = {gateField("T", "b"), gateField(std::nullopt, "z"),
                                       gateField("R", "only"), gateField("T", "a")};
    // close() returns the fields that were newly closed, in the order given, which is not the
    // order of the log.
    EXPECT_EQ(gate.close(fields), fields);
    ASSERT_EQ(log.lines.size(), 3u);
    // "?" sorts before the type names.
    EXPECT_TRUE(log.lines[0].find("field «z» of record ? yet") != std::string::npos);
    EXPECT_EQ(log.lines[1],
              "the Production schema does not have field «only» of record R yet — removing it "
              "from the record and sending again (the rest of the sync goes on). Deploy the "
              "schema with «cloudctl schema deploy», record R: only");
    EXPECT_TRUE(log.lines[2].starts_with(
        "the Production schema does not have fields «a», «b» of record T yet — "));
    EXPECT_TRUE(log.lines[2].ends_with("record T: a, b"));
    // All four are closed already, so nothing is new and nothing more is logged.
    EXPECT_TRUE(gate.close(fields).empty());
    EXPECT_EQ(log.lines.size(), 3u);
    // A field closed without a type counts for every type asked about: z appears under T beside
    // T's own fields, and under Q, which has none.
    EXPECT_EQ(gate.closedFieldNames("T"), (std::set<std::string>{"a", "b", "z"}));
    EXPECT_EQ(gate.closedFieldNames("Q"), (std::set<std::string>{"z"}));
    gate.reset();
    EXPECT_TRUE(gate.hasNoClosedFields());
}

TEST(SchemaFieldGateTest, PopulateLeavesClosedFieldsOutOfStrippableTypesOnly) {
    SchemaFieldGate::Configuration configuration;
    configuration.strippableRecordTypes = {"Doc"};
    SchemaFieldGate gate(configuration, {});
    GateSource source;
    RecordID id{"doc-1", RecordZoneID{}};

    // Nothing closed: the source fills the record itself.
    Record open("Doc", id);
    EXPECT_TRUE(gate.populate(open, source).removed.empty());
    EXPECT_EQ(open.allKeys(), (std::vector<std::string>{"secret", "title", "zeta"}));

    gate.close({gateField("Doc", "secret"), gateField(std::nullopt, "zeta")});
    Record base("Doc", id);
    base.set("gone", std::string("old"));
    base.set("secret", std::int64_t{1});
    // Makes the base look like a record as the server holds it, with no changes of its own waiting
    // to be sent.
    base.clearChangedKeys();
    auto filled = gate.populate(base, source);
    EXPECT_EQ(filled.population, SyncRecordPopulation::ready);
    // The list holds fields the gate took out. The key gone is absent from it because the source
    // removed that one itself.
    EXPECT_EQ(filled.removed, (std::vector<std::string>{"secret", "zeta"}));
    // The base's own value of a closed field stays; a removed key goes.
    EXPECT_EQ(base.allKeys(), (std::vector<std::string>{"secret", "title"}));
    EXPECT_EQ(*base.get<std::string>("title"), "a title");

    // Another type keeps every field.
    Record other("Photo", id);
    // This overload takes a plain function instead of a source and returns just the removed names.
    // zeta is closed for all types, but Photo is not strippable, so it stays.
    EXPECT_TRUE(gate.populate(other, [](Record& r) { r.set("zeta", std::int64_t{2}); }).empty());
    EXPECT_NE(other.get("zeta"), nullptr);

    // The source's answer has to come through unchanged even while fields are being stripped.
    source.answer = SyncRecordPopulation::payloadMissing;
    Record missing("Doc", id);
    EXPECT_EQ(gate.populate(missing, source).population, SyncRecordPopulation::payloadMissing);
}

}  // namespace
}  // namespace suitesynccore
