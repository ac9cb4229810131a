/*
 * Checks the plain values of the cloud layer without a server or a store: records and their system
 * fields, change tokens, assets, shares, error texts, entitlements and Base64. Encoders are tested
 * against their decoders, so what one writes the other must read back equal, and damaged input
 * must give nothing rather than a partly filled value. Wider rules are written as tables of cases
 * walked by one loop, with the index or the input text streamed into the checks so that a failing
 * row can be found. The tests hand no state to each other, so they can run alone and in any order.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/Base64.hpp"
#include "platform/cloud/Entitlements.hpp"
#include "platform/cloud/values/ChangeToken.hpp"
#include "platform/cloud/values/Record.hpp"

namespace platform::cloud {
namespace {

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Fills each system field the tests compare and adds one user field, so a decoder that leaks user
// fields or drops a system field is noticed. The dates 100.5 and 200.25 have exact binary values,
// which lets them be compared with plain equality.
Record savedRecord() {
    Record record("BTFolder", RecordID{"folder-1", RecordZoneID{"Library", "_abc"}});
    SystemFields fields;
    fields.recordChangeTag = "k.2";
    fields.creationDate = Date::fromReference(100.5);
    fields.modificationDate = Date::fromReference(200.25);
    fields.creatorUserRecordID = RecordID{"_0123", RecordZoneID{}};
    fields.lastModifiedUserRecordID = RecordID{"_4567", RecordZoneID{}};
    record.setSystemFields(fields);
    record.set("title", std::string("Holidays"));
    return record;
}

TEST(CloudValues, SystemFieldsRoundTripWithoutUserFields) {
    // The second pass takes a record with no system fields set: missing values must survive the
    // trip as missing, not come back as empty or zero ones.
    for (bool saved : {true, false}) {
        Record record =
            saved ? savedRecord()
                  : Record("BTAsset", RecordID{"a", RecordZoneID{"Z", "__defaultOwner__"}});
        auto decoded = Record::decodeSystemFields(record.encodeSystemFields());
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->recordType(), record.recordType());
        EXPECT_EQ(decoded->recordID(), record.recordID());
        EXPECT_EQ(decoded->systemFields(), record.systemFields());
        // The saved record carries "title", which must not reach the blob. Decoding must not mark
        // anything as changed either, or a record rebuilt from its system fields would look as if
        // it had edits to send.
        EXPECT_TRUE(decoded->allKeys().empty());
        EXPECT_TRUE(decoded->changedKeys().empty());
    }
}

// Stored blobs are JSON: the text stays what a json object of the same members dumps.
TEST(CloudValues, SystemFieldsTextIsTheJSONOfItsMembers) {
    // The fourth text needs its length spelled out, 3 + 1 + 3 + 2 = 9 bytes, because a string
    // built from the bare literal would stop at the NUL. JSON must escape 0x1f, while dump() by
    // default writes 0x7f and the UTF-8 letters as they are.
    const std::string awkward[] = {"plain", "quote \" and \\ slash", "tab\tnew\nline\r\b\f",
                                   std::string("nul\0and\x1f\x7f", 9), "Café 写真 📷"};
    // Each value stresses number formatting in its own way: 0.0 has to keep its fraction, -3.25
    // lies before the reference date, 1e20 needs an exponent, and a third has no finite binary or
    // decimal form.
    const double dates[] = {0.0, 100.5, -3.25, 1e20, 1.0 / 3.0, 781234567.123456};
    for (const auto& text : awkward) {
        for (const double date : dates) {
            // Every member gets its own suffix, so two members swapped by the encoder give a
            // different text instead of passing unnoticed.
            Record record(text, RecordID{text + "n", RecordZoneID{text + "z", text + "o"}});
            SystemFields fields;
            fields.recordChangeTag = text + "t";
            fields.creationDate = Date::fromReference(date);
            fields.modificationDate = Date::fromReference(date * 2);
            fields.creatorUserRecordID = RecordID{text + "c", RecordZoneID{}};
            fields.lastModifiedUserRecordID = RecordID{text + "m", RecordZoneID{}};
            for (bool full : {true, false}) {
                // Setting empty fields also clears those of the pass before. Absent members must
                // then be left out of the text, since the expected object below has no nulls for
                // them.
                record.setSystemFields(full ? fields : SystemFields{});
                // This json type keeps its members sorted by key, so dump() starts with "created"
                // when it is there and the order of insertion here does not matter. An encoder
                // that writes the text by hand has to follow the same order, byte for byte.
                nlohmann::json j = {{"qmsf", 1},
                                    {"type", text},
                                    {"zone", text + "z"},
                                    {"owner", text + "o"},
                                    {"name", text + "n"}};
                if (full) {
                    j["tag"] = text + "t";
                    j["created"] = date;
                    j["modified"] = date * 2;
                    j["creator"] = text + "c";
                    j["modifier"] = text + "m";
                }
                const auto blob = record.encodeSystemFields();
                EXPECT_EQ(std::string(blob.begin(), blob.end()), j.dump()) << text << " " << date;
                const auto decoded = Record::decodeSystemFields(blob);
                ASSERT_TRUE(decoded);
                EXPECT_EQ(decoded->systemFields(), record.systemFields());
            }
        }
    }
}

// The object cases each break one rule: a wrong, mistyped or missing "qmsf", a missing required
// member, a wrong type, a number too large for a double. Optional members may be absent, as the
// tests above show, but once present they need the right type, so a null "creator" is refused as
// well.
TEST(CloudValues, DamagedSystemFieldsGiveNothing) {
    const char* cases[] = {
        "",
        "not json",
        "[]",
        R"({"qmsf":2,"type":"T","zone":"Z","owner":"o","name":"n"})",
        R"({"qmsf":"1","type":"T","zone":"Z","owner":"o","name":"n"})",
        R"({"type":"T","zone":"Z","owner":"o","name":"n"})",
        R"({"qmsf":1,"zone":"Z","owner":"o","name":"n"})",
        R"({"qmsf":1,"type":"T","zone":"Z","owner":"o","name":""})",
        R"({"qmsf":1,"type":"T","zone":7,"owner":"o","name":"n"})",
        R"({"qmsf":1,"type":"T","zone":"Z","owner":"o","name":"n","tag":5})",
        R"({"qmsf":1,"type":"T","zone":"Z","owner":"o","name":"n","created":"today"})",
        R"({"qmsf":1,"type":"T","zone":"Z","owner":"o","name":"n","creator":null})",
        R"({"qmsf":1,"type":"T","zone":"Z","owner":"o","name":"n","modified":1e999})",
    };
    for (const char* text : cases) EXPECT_FALSE(Record::decodeSystemFields(bytesOf(text))) << text;
}

TEST(CloudValues, EveryTruncationOfABlobOrTokenIsRefused) {
    Bytes blob = savedRecord().encodeSystemFields();
    ServerChangeToken token(
        {ServerChangeToken::Kind::zone, "instance", Environment::production, 3, 41});
    Bytes tokenData = TokenArchive::encode(token);
    // The loop stops at size() - 1 because the whole blob is valid. A JSON object closes with its
    // last byte, so a shorter prefix cannot parse.
    for (std::size_t n = 0; n < blob.size(); ++n)
        EXPECT_FALSE(Record::decodeSystemFields(std::span(blob).first(n))) << n;
    for (std::size_t n = 0; n < tokenData.size(); ++n)
        EXPECT_FALSE(TokenArchive::decode(std::span(tokenData).first(n))) << n;
}

TEST(CloudValues, TokensRoundTripAloneAndInDictionaries) {
    // The last number is 0 here, so a token at the very start must not be mistaken for one with a
    // missing number.
    ServerChangeToken zone({ServerChangeToken::Kind::zone, "i-1", Environment::development, 7, 0});
    ServerChangeToken database(
        {ServerChangeToken::Kind::database, "i-1", Environment::production, 2, 9000});
    EXPECT_EQ(TokenArchive::decode(TokenArchive::encode(zone)), zone);
    EXPECT_EQ(TokenArchive::decode(TokenArchive::encode(database)), database);

    std::map<std::string, ServerChangeToken> tokens{{"Library", zone}, {"database", database}};
    EXPECT_EQ(TokenArchive::decodeDictionary(TokenArchive::encodeDictionary(tokens)), tokens);
    // An empty dictionary is a valid answer and must differ from a failure, which gives no map at
    // all.
    EXPECT_EQ(TokenArchive::decodeDictionary("{}"), (std::map<std::string, ServerChangeToken>{}));
}

TEST(CloudValues, DamagedTokensGiveNothing) {
    // The rows cover a wrong "qmct", an unknown "k" or "e", a negative and a fractional number, a
    // missing member and one too many. A member the decoder does not know makes the token invalid
    // rather than being skipped.
    const char* tokens[] = {
        R"({"qmct":2,"k":"z","i":"x","e":"D","p":1,"s":1})",
        R"({"qmct":1,"k":"q","i":"x","e":"D","p":1,"s":1})",
        R"({"qmct":1,"k":"z","i":"x","e":"Staging","p":1,"s":1})",
        R"({"qmct":1,"k":"z","i":"x","e":"D","p":1,"s":-1})",
        R"({"qmct":1,"k":"z","i":"x","e":"D","p":1.5,"s":1})",
        R"({"qmct":1,"k":"z","i":"x","e":"D","p":1})",
        R"({"qmct":1,"k":"z","i":"x","e":"D","p":1,"s":1,"extra":0})",
    };
    for (const char* text : tokens) EXPECT_FALSE(TokenArchive::decode(bytesOf(text))) << text;
    // One bad value refuses the whole dictionary; the good entries are not returned without it.
    const char* dictionaries[] = {"[]", R"({"a":5})", R"({"a":"***"})", R"({"a":"e30="})", "{"};
    for (const char* text : dictionaries)
        EXPECT_FALSE(TokenArchive::decodeDictionary(text)) << text;
}

TEST(CloudValues, AssetEquality) {
    AssetContent photo{"ab12", 10};
    // The null last argument leaves the handles without a source to download from, so comparing
    // them has to work from environment, owner and content alone.
    auto server = [](Environment e, std::string owner, AssetContent c) {
        return Asset::server(e, std::move(owner), std::move(c), nullptr);
    };
    struct Case {
        Asset a, b;
        bool equal;
    };
    // Among the server handles, each unequal pair differs in exactly one of environment, owner and
    // hash, so a comparison that forgets one of them fails on its own row. The last row sets a
    // local file against a server handle.
    const Case cases[] = {
        {Asset("/tmp/a.jpg"), Asset("/tmp/a.jpg"), true},
        {Asset("/tmp/a.jpg"), Asset("/tmp/b.jpg"), false},
        {server(Environment::development, "_u", photo),
         server(Environment::development, "_u", photo), true},
        {server(Environment::development, "_u", photo),
         server(Environment::production, "_u", photo), false},
        {server(Environment::development, "_u", photo),
         server(Environment::development, "_v", photo), false},
        {server(Environment::development, "_u", photo),
         server(Environment::development, "_u", {"cd34", 10}), false},
        {Asset("/tmp/a.jpg"), server(Environment::development, "_u", photo), false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << i;
}

TEST(CloudValues, ServerAssetWithoutSourceAnswersAssetFileNotFound) {
    Asset asset = Asset::server(Environment::development, "_u", {"ab", 1}, nullptr);
    EXPECT_EQ(asset.materialize().error().code, CloudErrorCode::assetFileNotFound);
    EXPECT_FALSE(asset.fileURL());
    std::stop_source stop;
    stop.request_stop();
    // The same asset answered assetFileNotFound above, so a stop already requested must be looked
    // at before the missing source is reported.
    EXPECT_EQ(asset.materialize(stop.get_token()).error().code, CloudErrorCode::operationCancelled);
    // A local path with no file behind it gives the same code as a server handle without a source,
    // so callers handle one error for both.
    EXPECT_EQ(Asset("/nonexistent/file").materialize().error().code,
              CloudErrorCode::assetFileNotFound);
}

TEST(CloudValues, RecordKeysAndMeasure) {
    Record record("T", RecordID{"r", RecordZoneID{}});
    record.set("flag", std::int64_t{1});
    record.set("title", std::string("abc"));
    record.set("tags", List{std::vector<std::string>{}});
    // Removing a key that was never set still marks it as changed, so it shows up in changedKeys()
    // but not in allKeys().
    record.remove("gone");
    EXPECT_EQ(record.boolean("flag"), true);
    // Only the integer reads as a boolean; a string gives no value rather than false.
    EXPECT_FALSE(record.boolean("title"));
    EXPECT_EQ(record.allKeys(), (std::vector<std::string>{"flag", "tags", "title"}));
    EXPECT_EQ(record.changedKeys(), (std::set<std::string>{"flag", "gone", "tags", "title"}));
    // Each present field counts its name plus its value: "flag" 4 + 8 for the integer, "title" 5 +
    // 3 for "abc", "tags" 4 + 0 for the empty list, 24 in all. The removed key adds nothing.
    EXPECT_EQ(record.fieldBytes(), 4u + 8u + 5u + 3u + 4u);
    // The list has no element to look at, so its type must come from the vector it was made with.
    EXPECT_EQ(typeName(fieldType(*record.get("tags"))), "LIST<STRING>");
    EXPECT_TRUE(isEmptyList(*record.get("tags")));
    // A typed read of another type gives null and converts nothing, so callers must test the
    // pointer before they use it.
    EXPECT_EQ(record.get<std::string>("flag"), nullptr);
}

TEST(CloudValues, TypeNamesRoundTrip) {
    // Parsing and printing must be exact inverses. The refused names below show that letter case
    // matters, that the bracket must be closed and that lists do not nest.
    for (const char* name : {"STRING", "INT64", "DOUBLE", "TIMESTAMP", "BYTES", "REFERENCE",
                             "ASSET", "LIST<INT64>", "LIST<ASSET>"})
        EXPECT_EQ(typeName(*parseTypeName(name)), name);
    for (const char* name : {"", "LIST<>", "LIST<LIST<INT64>>", "string", "LIST<STRING"})
        EXPECT_FALSE(parseTypeName(name)) << name;
}

TEST(CloudValues, ShareParticipantsAreListedOnceByAnyIdentity) {
    Record share = Record::makeZoneWideShare(RecordZoneID{"Shared", "__defaultOwner__"});
    ASSERT_NE(share.share(), nullptr);
    EXPECT_EQ(share.recordID().recordName, "cloudkit.zoneshare");
    ShareParticipant byMail;
    byMail.userIdentity.lookupInfo = LookupInfo{"bob@example.org", std::nullopt};
    EXPECT_TRUE(share.share()->addParticipant(byMail));
    // The second add finds the same identity and answers false, leaving one entry.
    EXPECT_FALSE(share.share()->addParticipant(byMail));
    EXPECT_EQ(share.share()->participants[0].acceptanceStatus, ParticipantAcceptance::pending);
    EXPECT_TRUE(share.share()->removeParticipant(byMail));
    EXPECT_TRUE(share.share()->participants.empty());
    // An ordinary record has no share part, so the pointer must be checked before use.
    EXPECT_EQ(Record("BTFolder", RecordID{}).share(), nullptr);
}

TEST(CloudValues, PersonNamesAndErrorTexts) {
    PersonNameComponents name{"Ada", "", "Rowe", "ada"};
    EXPECT_EQ(name.formatted(), "Ada Rowe");
    // The fourth component stands in when the other three are absent; above, where they give a
    // name, it is left out.
    EXPECT_EQ((PersonNameComponents{std::nullopt, std::nullopt, std::nullopt, "ada"}).formatted(),
              "ada");
    CloudError error = CloudError::make(CloudErrorCode::zoneBusy);
    error.userInfo = {{"zone", "Library"}, {"field", "title"}};
    // The pairs keep the order they were given in: "zone" comes before "field", which sorting
    // would reverse.
    EXPECT_EQ(error.userInfoText(), "zone=Library; field=title");
    EXPECT_EQ(error.number(), 23);
    // Nobody sets the delay here, so make() must supply it from the code.
    EXPECT_EQ(error.retryAfterSeconds, 1);
}

TEST(CloudEntitlements, EnvironmentDetection) {
    using V = Entitlements::Value;
    using L = std::vector<std::string>;
    const std::string env(Entitlements::containerEnvironmentKey);
    const std::string allow(Entitlements::getTaskAllowKey);
    const std::string shortAllow(Entitlements::shortGetTaskAllowKey);
    struct Case {
        Entitlements::Table table;
        Environment environment;
        std::string reason;
    };
    // A declared value wins over get-task-allow and is matched without regard to case. A list that
    // names both environments settles nothing, so get-task-allow decides, while a list with a
    // single known name counts as declared. Values of the wrong type, such as a boolean
    // environment or the text "true", are passed over, and with nothing left to go by the answer
    // is production.
    const Case cases[] = {
        {{{env, V{std::string("Development")}}, {allow, V{false}}},
         Environment::development,
         "declared entitlement"},
        {{{env, V{std::string("PRODUCTION")}}, {allow, V{true}}},
         Environment::production,
         "declared entitlement"},
        {{{env, V{L{"Development", "Production"}}}, {allow, V{true}}},
         Environment::development,
         "inferred from get-task-allow"},
        {{{env, V{L{"Development", "Production"}}}},
         Environment::production,
         "no entitlement (unsigned binary?)"},
        {{{env, V{L{"development", "staging"}}}}, Environment::development, "declared entitlement"},
        {{{env, V{true}}, {shortAllow, V{true}}},
         Environment::development,
         "inferred from get-task-allow"},
        {{{allow, V{std::string("true")}}},
         Environment::production,
         "no entitlement (unsigned binary?)"},
        {{}, Environment::production, "no entitlement (unsigned binary?)"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto [environment, reason] = Entitlements(cases[i].table).detectEnvironment();
        EXPECT_EQ(environment, cases[i].environment) << i;
        EXPECT_EQ(reason, cases[i].reason) << i;
    }
}

TEST(CloudEntitlements, ContainerListAndProcessTable) {
    const std::string ids(Entitlements::containerIdentifiersKey);
    EXPECT_TRUE(Entitlements::process().includesContainer(Entitlements::programContainer));
    EXPECT_FALSE(
        Entitlements(Entitlements::Table{}).includesContainer(Entitlements::programContainer));
    // The right identifier given as a bare string does not count: the entry must be a list.
    EXPECT_FALSE(
        Entitlements(Entitlements::Table{{ids, std::string(Entitlements::programContainer)}})
            .includesContainer(Entitlements::programContainer));
#ifdef NDEBUG
    // The process table follows the build: NDEBUG, which also turns assert off, goes with
    // production, and a build without it with development.
    EXPECT_EQ(Entitlements::process().detectEnvironment().first, Environment::production);
#else
    EXPECT_EQ(Entitlements::process().detectEnvironment().first, Environment::development);
#endif
}

TEST(CloudBase64, RoundTripsInBothAlphabets) {
    // Lengths 0 to 7 meet each remainder of a division by 3 at least twice, and with it each form
    // of the last group.
    for (std::size_t n = 0; n < 8; ++n) {
        std::vector<std::uint8_t> bytes;
        // The bytes run from 250 to 255 and then wrap to 0, which brings out the letters the
        // alphabets differ in: 250, 251, 252 encode to "+vv8" in the standard one and "-vv8" in
        // the URL one.
        for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(250 + i));
        for (auto alphabet : {base64::Alphabet::standard, base64::Alphabet::url}) {
            std::string text = base64::encode(bytes, alphabet);
            EXPECT_EQ(base64::decode(text, alphabet), bytes) << text;
            if (alphabet == base64::Alphabet::url) {
                EXPECT_EQ(text.find_first_of("+/="), std::string::npos);
            }
        }
    }
    EXPECT_FALSE(base64::decode("+/8=", base64::Alphabet::url));
    EXPECT_FALSE(base64::decode("-_8=", base64::Alphabet::standard));
    // Three letters without padding are refused by the standard alphabet. The single letter below
    // holds 6 bits, too few for a byte in either alphabet.
    EXPECT_FALSE(base64::decode("abc", base64::Alphabet::standard));
    EXPECT_FALSE(base64::decode("a", base64::Alphabet::url));
}

}  // namespace
}  // namespace platform::cloud
