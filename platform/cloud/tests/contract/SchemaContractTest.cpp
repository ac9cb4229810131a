/*
 * Runs saves and queries through cloud containers and holds the answers to exact error codes and
 * texts. The tests share one regular expression, gate, which has to match the refusals that name a
 * field to drop and stay silent on the others, so a changed wording fails here. Development and
 * Production are set against each other, because a save may add a field in one and not in the
 * other. The rest covers how an empty list comes back, which queries need an indexed field, and
 * how cursors walk through many records.
 */
#include <algorithm>
#include <regex>

#include "platform/cloud/server/Admin.hpp"
#include "platform/cloud/tests/contract/ContractFixture.hpp"

namespace platform::cloud::testing {
namespace {

using Schema = Contract;
// TEST_P uses this alias both as the suite's name and as the base class of each test, so the tests
// reach alice, fixture and the helpers of Contract under a name of their own.
QM_CONTRACT_SUITE(Schema);

// The field gate's pattern: what the sync engines read refused fields from.
const std::regex gate(
    R"((?:[Cc]annot create or modify field|[Uu]nknown field|[Cc]annot use an empty list to initialize a new field\s*\(field)\s+['"]?([A-Za-z0-9_]+)['"]?(?:\s+in\s+record(?:\s+type)?\s+['"]?([A-Za-z0-9_]+)['"]?)?)");

// The cases run in order against one fixture, and the order carries meaning: case 0 adds 'fresh'
// in Development, and case 3 then shows Production still refusing that same field.
TEST_P(Schema, RefusalsAndTheirTexts) {
    // Production loses folderRef before its container is opened, so case 4 names a field that is
    // ordinary in Development and must still be refused here.
    fixture->withoutProductionFields({"BTAsset.folderRef"});
    auto production = fixture->container("alice", Environment::production);
    ASSERT_TRUE(production);
    // Both containers need the zone, since the table below saves through either of them.
    for (auto* c : {alice.get(), production.get()}) makeZone(*c, "Library");
    // Development learns "count" as an integer first.
    Record seed = record("seed", "Library", "BTAsset");
    seed.set("count", std::int64_t{1});
    ASSERT_TRUE(alice->privateCloudDatabase().saveRecord(seed));

    struct Case {
        Environment environment;
        std::string key;
        FieldValue value;
        // Empty means the save must succeed; text and gateMatches are then not looked at.
        std::optional<CloudErrorCode> error;
        std::string text;
        bool gateMatches;
    };
    using E = CloudErrorCode;
    const Case cases[] = {
        {Environment::development, "fresh", std::string("x"), {}, "", false},
        {Environment::development, "tags", List{std::vector<std::string>{}}, E::invalidArguments,
         "Cannot use an empty list to initialize a new field (field 'tags' in record 'BTAsset')",
         true},
        {Environment::production, "tags", List{std::vector<std::string>{}}, E::invalidArguments,
         "Cannot use an empty list to initialize a new field (field 'tags' in record 'BTAsset')",
         true},
        {Environment::production, "fresh", std::string("x"), E::invalidArguments,
         "Cannot create or modify field 'fresh' in record 'BTAsset' in Production schema", true},
        {Environment::production, "folderRef",
         Reference{RecordID{"seed", zone("Library")}, Reference::Action::none}, E::invalidArguments,
         "Cannot create or modify field 'folderRef' in record 'BTAsset' in Production schema",
         true},
        {Environment::development, "count", std::string("one"), E::invalidArguments,
         "Invalid value for field 'count' of record type 'BTAsset': expected INT64, got STRING",
         false},
        {Environment::development, "ratio", std::numeric_limits<double>::quiet_NaN(),
         E::invalidArguments, "", false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        Container& target = c.environment == Environment::development ? *alice : *production;
        // Names r0 to r6 keep the cases apart, so that no refusal can come from a record an
        // earlier case has saved.
        Record r = record("r" + std::to_string(i), "Library", "BTAsset");
        r.set(c.key, c.value);
        auto result = target.privateCloudDatabase().saveRecord(r);
        if (!c.error) {
            // The streamed part is evaluated only when the expectation fails, so error() is not
            // asked of a successful result.
            EXPECT_TRUE(result) << i << " " << result.error().description;
            continue;
        }
        ASSERT_FALSE(result) << i;
        EXPECT_EQ(result.error().code, *c.error) << i;
        // The NaN case leaves its text empty: its code is fixed, its wording is free.
        if (!c.text.empty()) {
            EXPECT_EQ(result.error().description, c.text) << i;
        }
        std::smatch m;
        // The description and the user info are searched together, so a field named in either one
        // would count as a match.
        std::string searched = result.error().description + " " + result.error().userInfoText();
        EXPECT_EQ(std::regex_search(searched, m, gate), c.gateMatches) << i << " " << searched;
        if (c.gateMatches) {
            // Group 1 is the field and group 2 the record type: "Cannot create or modify field
            // 'fresh' in record 'BTAsset' in Production schema" gives 'fresh' and 'BTAsset'.
            // Matching alone is not enough, as a wrong group would make a reader drop the wrong
            // field.
            EXPECT_EQ(m[1].str(), c.key) << i;
        }
    }
}

// Saves add fields to the administrator's record types, never a type of
// their own, in either environment; raw SQL of a user's role cannot either.
TEST_P(Schema, OnlyTheAdministratorAddsRecordTypes) {
    auto production = fixture->container("alice", Environment::production);
    ASSERT_TRUE(production);
    const std::pair<Container*, std::string> cases[] = {
        {alice.get(),
         "Cannot create record type 'Invented' in Development schema: record types are added by "
         "the administrator"},
        {production.get(),
         "Cannot create or modify field 'note' in record 'Invented' in Production schema"},
    };
    for (const auto& [container, text] : cases) {
        makeZone(*container, "Library");
        Record invented = record("invented", "Library", "Invented");
        invented.set("note", std::string("x"));
        auto saved = container->privateCloudDatabase().saveRecord(invented);
        ASSERT_FALSE(saved) << text;
        EXPECT_EQ(saved.error().code, CloudErrorCode::invalidArguments);
        EXPECT_EQ(saved.error().description, text);
        // Only the Production refusal is one the field gates strip a field for.
        EXPECT_EQ(std::regex_search(text, gate), container == production.get());
        QueryRequest request;
        request.queryOrCursor = Query{"Invented", Predicate::always()};
        request.zoneID = zone("Library");
        auto found = container->privateCloudDatabase().query(request);
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error().code, CloudErrorCode::unknownItem) << "no type was made";
    }
    // The type is installed with no fields, so the save below, refused a moment ago, now succeeds
    // by adding 'note' to a type that exists.
    ASSERT_TRUE(server::admin::installSchema(
        fixture->store(), R"({"version":1,"types":{"Invented":{"fields":{}}}})"));
    Record invented = record("invented", "Library", "Invented");
    invented.set("note", std::string("x"));
    auto saved = alice->privateCloudDatabase().saveRecord(invented);
    EXPECT_TRUE(saved) << saved.error().description;

    // There is a connection string only where the store has SQL roles; elsewhere this part is
    // passed over.
    if (auto conninfo = fixture->conninfo("bob")) {
        // Each row holds a statement, its command tag or "error", and the first value expected.
        // The last two differ only in type and field: a field for the missing type 'Raw' is
        // refused, one for the existing 'BTAsset' goes in.
        const SqlCase sql[] = {
            {"INSERT INTO ck.schema_types VALUES ('development', 'Raw', 0)", "error", ""},
            {"UPDATE ck.schema_types SET record_name_queryable = 1", "error", ""},
            {"INSERT INTO ck.schema_fields VALUES ('development', 'Raw', 'x', 'STRING', 0)",
             "error", ""},
            {"INSERT INTO ck.schema_fields VALUES ('development', 'BTAsset', 'raw', 'STRING', 0)",
             "INSERT 0 1", ""},
        };
        expectSqlCases(*conninfo, sql);
    }
}

TEST_P(Schema, EmptyListsRoundTripAsTheFieldsKind) {
    makeZone(*alice, "Library");
    auto& db = alice->privateCloudDatabase();
    Record r = record("r", "Library", "BTAsset");
    // A filled list comes first so that the field surely has its kind, because an empty list
    // cannot start a new field.
    r.set("keywords", List{std::vector<std::string>{"a"}});
    ASSERT_TRUE(db.saveRecord(r));
    Record empty = record("e", "Library", "BTAsset");
    empty.set("keywords", List{std::vector<std::string>{}});
    ASSERT_TRUE(db.saveRecord(empty));
    auto back = db.fetchRecord(empty.recordID());
    ASSERT_TRUE(back);
    const auto* list = back->get<List>("keywords");
    ASSERT_NE(list, nullptr);
    // The variant must still hold strings: an empty list of another element type would also be
    // empty, but would have lost the field's kind.
    ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(*list));
    EXPECT_TRUE(std::get<std::vector<std::string>>(*list).empty());
}

TEST_P(Schema, QueriesNeedTypesAndIndexes) {
    makeZone(*alice, "Library");
    auto& db = alice->privateCloudDatabase();
    Record folder = record("folder");
    ASSERT_TRUE(db.saveRecord(folder));
    for (int i = 0; i < 5; ++i) {
        Record photo = record("p" + std::to_string(i), "Library", "BTAsset");
        photo.set("folderRef", Reference{folder.recordID(), Reference::Action::none});
        photo.set("caption", std::string("c"));
        ASSERT_TRUE(db.saveRecord(photo));
    }
    // A sixth photo points at another folder, so a count of 5 below proves that the predicate
    // filters. Its target is never saved, which a reference with Action::none allows.
    Record elsewhere = record("p9", "Library", "BTAsset");
    elsewhere.set("folderRef",
                  Reference{RecordID{"other", zone("Library")}, Reference::Action::none});
    ASSERT_TRUE(db.saveRecord(elsewhere));

    struct Case {
        std::string type;
        Predicate predicate;
        std::optional<CloudErrorCode> error;
        std::string text;
        std::size_t count;
    };
    using E = CloudErrorCode;
    // Listing a whole type needs an index on 'recordName': BTFolder has one and BTAsset does not,
    // though both types exist. A missing type answers with a different code than a missing index.
    const Case cases[] = {
        {"BTAsset",
         Predicate::equals("folderRef", Reference{folder.recordID(), Reference::Action::none}),
         {},
         "",
         5},
        {"BTFolder", Predicate::always(), {}, "", 1},
        {"BTAsset", Predicate::always(), E::invalidArguments,
         "Field 'recordName' is not marked queryable", 0},
        {"BTAsset", Predicate::equals("caption", std::string("c")), E::invalidArguments,
         "Field 'caption' is not marked queryable", 0},
        {"NoSuchType", Predicate::always(), E::unknownItem, "Did not find record type: NoSuchType",
         0},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        QueryRequest request;
        request.queryOrCursor = Query{cases[i].type, cases[i].predicate};
        request.zoneID = zone("Library");
        auto result = db.query(request);
        if (cases[i].error) {
            ASSERT_FALSE(result) << i;
            EXPECT_EQ(result.error().code, *cases[i].error) << i;
            EXPECT_EQ(result.error().description, cases[i].text) << i;
            // A query's refusal names a field too, but must not read as one that asks for the
            // field to be dropped from a record.
            EXPECT_FALSE(std::regex_search(result.error().description, gate)) << i;
        } else {
            ASSERT_TRUE(result) << i << " " << result.error().description;
            EXPECT_EQ(result->records.size(), cases[i].count) << i;
        }
    }
}

TEST_P(Schema, QueryLimitsAndCursorsWalkInRecordNameOrder) {
    makeZone(*alice, "Library");
    auto& db = alice->privateCloudDatabase();
    ModifyRecordsRequest save;
    for (int i = 0; i < 450; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d", i);
        save.recordsToSave.push_back(record(name));
        // The loop sends f000 to f399 as one batch; the remaining 50 records go out after it.
        if (save.recordsToSave.size() == 400) {
            ASSERT_TRUE(db.modifyRecords(save));
            save.recordsToSave.clear();
        }
    }
    ASSERT_TRUE(db.modifyRecords(save));
    struct Case {
        std::size_t limit, first, pages;
    };
    // For 450 records, no limit gives pages of 200, 200 and 50; a limit of 1000 is cut to 400 and
    // gives 400 and 50; a limit of 100 gives four full pages and one of 50.
    const Case cases[] = {{0, 200, 3}, {1000, 400, 2}, {100, 100, 5}};
    for (const auto& c : cases) {
        QueryRequest request;
        request.queryOrCursor = Query{"BTFolder", Predicate::always()};
        request.zoneID = zone("Library");
        request.resultsLimit = c.limit;
        std::vector<std::string> names;
        std::size_t pages = 0;
        for (;;) {
            auto page = db.query(request);
            ASSERT_TRUE(page);
            if (pages == 0) {
                EXPECT_EQ(page->records.size(), c.first) << c.limit;
            }
            ++pages;
            for (const auto& r : page->records) names.push_back(r.recordID().recordName);
            if (!page->cursor) break;
            // Only the query is replaced by the cursor; the zone and the limit stay in the request
            // for the next page.
            request.queryOrCursor = *page->cursor;
        }
        EXPECT_EQ(pages, c.pages) << c.limit;
        ASSERT_EQ(names.size(), 450u);
        // The order is checked across page borders: a page that started over would put f000 behind
        // a later name.
        EXPECT_TRUE(std::ranges::is_sorted(names));
    }
}

}  // namespace
}  // namespace platform::cloud::testing
