/*
 * Calls the intake's handle() directly, with no socket between, and checks both the answer and
 * what lies in the folder afterwards. The tests start from a good request of the fixture and
 * change a part of it, so a refusal can be traced to that change. A FeedbackFolder made in the
 * test gives it a folder of its own; an empty files() shows that refused reports left nothing.
 * That check has to come before a good report is sent to the same folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "cloud-web/FeedbackIntake.hpp"
#include "cloud-web/tests/FeedbackReportFixture.hpp"

namespace cloudweb {
namespace {

using nlohmann::json;
using testing::deviceId;
using testing::FeedbackFolder;
using testing::paletteReport;
using testing::reportRequest;

// Parsing runs with exceptions off, so a body that is not JSON becomes a discarded value instead
// of a throw. The object check has to come first because value() throws on anything but an object.
// Callers get null when there is no "error" and test for a string.
json errorOf(const WebResponse& response) {
    const json body = json::parse(response.body, nullptr, false);
    return body.is_object() ? body.value("error", json()) : json();
}

TEST(FeedbackIntakeTest, KeepsAReportAsSentInOnePrivateFile) {
    FeedbackFolder folder;
    const FeedbackIntake intake(folder.path);
    // One round has images and no stack, the other a stack and no images, so both kinds of report
    // are stored in the same folder.
    for (const json& report : {paletteReport(), testing::crashReport()}) {
        const std::string body = report.dump();
        const WebResponse response = intake.handle(reportRequest(body));
        // Stops here on a refusal, since the answer would then have no id and at() would throw.
        ASSERT_EQ(response.status, 201) << response.body;
        const std::string id = json::parse(response.body).at("id");
        const auto file = folder.path / (id + ".json");
        // Compared as parsed JSON, so spacing and member order in the stored file do not matter.
        // The report sits whole under "report", beside the device id and the time of receipt.
        const json kept = json::parse(testing::readFile(file));
        EXPECT_EQ(kept.at("report"), report);
        EXPECT_EQ(kept.at("deviceId"), deviceId);
        EXPECT_TRUE(kept.at("receivedAt").is_number_integer());
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        // The mask drops the file type bits: a regular file's mode of 0100600 leaves 0600,
        // readable and writable by its owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(folder.files().size(), 2u) << "one file a report, no temporary file left";
}

TEST(FeedbackIntakeTest, RefusesWhatIsNoReportWithAClearStatusAndKeepsNothing) {
    // One refusal: `change` is applied to a fresh good request, and `says` must occur somewhere in
    // the error text, so the wording around it can change freely.
    struct Case {
        const char* what;
        std::function<void(IntakeRequest&)> change;
        int status;
        const char* says;
    };
    // Takes `change` by value into the returned function, because that function runs long after
    // this call has ended. The edit is made on the parsed report, which is then written out again
    // as the body.
    auto reportWith = [](std::function<void(json&)> change) {
        return [change](IntakeRequest& request) {
            json report = paletteReport();
            change(report);
            request.body = report.dump();
        };
    };
    // Members written before those of a good report, which come after them.
    auto before = [](std::string members) {
        // A json object holds one value a name, so a duplicate has to be made in the text.
        // substr(1) drops the opening brace of the good report: `"type":"evil"` gives
        // {"type":"evil","app":... with the good "type" further on.
        return [members](IntakeRequest& request) {
            request.body = "{" + members + "," + paletteReport().dump().substr(1);
        };
    };
    const std::string evil = R"({"name":"../../evil.html","mime":"text/html","dataB64":"PGI+"})";
    // In the crash case "type" and "stack" are set so that the images left over from the palette
    // report are what is wrong. The body that is too long gets maxBodyBytes spaces after the
    // report, which is still valid JSON, so its length is the sole reason to refuse it.
    const std::vector<Case> cases = {
        {"not JSON", [](IntakeRequest& r) { r.body = "{\"type\":"; }, 400, "not JSON"},
        {"not an object", [](IntakeRequest& r) { r.body = "[1,2]"; }, 400, "not a JSON object"},
        {"another type", reportWith([](json& j) { j["type"] = "spam"; }), 400, "\"type\""},
        {"a member more", reportWith([](json& j) { j["extra"] = 1; }), 400, "\"extra\""},
        {"a member missing", reportWith([](json& j) { j.erase("os"); }), 400, "\"os\""},
        {"a time that is text", reportWith([](json& j) { j["ts"] = "now"; }), 400, "\"ts\""},
        {"no context", reportWith([](json& j) { j["context"] = "x"; }), 400, "\"context\""},
        {"no images", reportWith([](json& j) { j.erase("images"); }), 400, "\"images\""},
        {"a crash with images", reportWith([](json& j) {
             j["type"] = "error";
             j["stack"] = "trace";
         }),
         400, "\"images\" is not a member of a crash report"},
        {"an attachment of another type",
         reportWith([](json& j) { j["images"][0]["mime"] = "image/tiff"; }), 400, "image/tiff"},
        {"an attachment that is not Base64",
         reportWith([](json& j) { j["images"][0]["dataB64"] = "a*b="; }), 400, "not Base64"},
        {"an attachment without a name", reportWith([](json& j) { j["images"][0].erase("name"); }),
         400, "\"name\""},
        {"seven attachments", reportWith([](json& j) {
             // One attachment is there already, so six copies make seven, one above the limit.
             for (int i = 0; i < 6; ++i) j["images"].push_back(j["images"][0]);
         }),
         400, "at most 6 attachments"},
        {"unchecked attachments before the checked ones", before(R"("images":[)" + evil + "]"), 400,
         "\"images\" is given twice"},
        {"another type before the checked one", before(R"("type":"evil")"), 400,
         "\"type\" is given twice"},
        {"a name given twice in an attachment",
         [](IntakeRequest& r) {
             std::string body = paletteReport().dump();
             // dump() writes members in alphabetical order, so "dataB64" opens the attachment and
             // this text is found. The result has "../x" as its first "name" and the good name as
             // its second. If the order changed, find() would give npos and replace() would throw.
             const std::string first = R"([{"dataB64")";
             body.replace(body.find(first), first.size(), R"([{"name":"../x","dataB64")");
             r.body = body;
         },
         400, "\"name\" is given twice"},
        {"another media type", [](IntakeRequest& r) { r.contentType = "text/plain"; }, 415,
         "application/json"},
        {"no device id", [](IntakeRequest& r) { r.deviceId.reset(); }, 400, "X-Device-Id"},
        {"a device id that is none", [](IntakeRequest& r) { r.deviceId = "../../etc"; }, 400,
         "X-Device-Id"},
        {"asked with GET", [](IntakeRequest& r) { r.method = "GET"; }, 405, "POST"},
        {"another address", [](IntakeRequest& r) { r.path = "/report/../x"; }, 404, "no such"},
        {"a body too long",
         [](IntakeRequest& r) { r.body.append(FeedbackIntake::maxBodyBytes, ' '); }, 413,
         "at most"},
    };
    FeedbackFolder folder;
    const FeedbackIntake intake(folder.path);
    for (const Case& c : cases) {
        // Built anew for each case, so that no change carries over to the next.
        IntakeRequest request = reportRequest(paletteReport().dump());
        c.change(request);
        const WebResponse response = intake.handle(request);
        EXPECT_EQ(response.status, c.status) << c.what << ": " << response.body;
        const json error = errorOf(response);
        // get<std::string>() below throws on anything but a string, so the test ends here first.
        ASSERT_TRUE(error.is_string()) << c.what;
        EXPECT_NE(error.get<std::string>().find(c.says), std::string::npos)
            << c.what << ": " << error;
    }
    // One folder serves all the cases, so this covers them together. It must stay above the good
    // reports below, which do leave files.
    EXPECT_TRUE(folder.files().empty());
    // The forms a report may have in its parts are taken.
    IntakeRequest charset = reportRequest(paletteReport().dump());
    // The media type is accepted in other letter case and with a parameter after it.
    charset.contentType = "Application/JSON; charset=utf-8";
    EXPECT_EQ(intake.handle(charset).status, 201);
    json none = paletteReport();
    // An empty list is a valid value, unlike the absent member, which is refused above.
    none["images"] = json::array();
    EXPECT_EQ(intake.handle(reportRequest(none.dump())).status, 201);
}

TEST(FeedbackIntakeTest, TakesReportsOnlyWithItsKeyWhenItHasOne) {
    FeedbackFolder folder;
    const FeedbackIntake intake(folder.path, "0123456789abcdef0123456789abcdef");
    IntakeRequest request = reportRequest(paletteReport().dump());
    EXPECT_EQ(intake.handle(request).status, 401) << "no key";
    // Differs from the right key in its last character alone, so a comparison of length or of a
    // prefix would let it through.
    request.apiKey = "0123456789abcdef0123456789abcdee";
    EXPECT_EQ(intake.handle(request).status, 401) << "another key";
    EXPECT_TRUE(folder.files().empty());
    request.apiKey = "0123456789abcdef0123456789abcdef";
    EXPECT_EQ(intake.handle(request).status, 201);
}

TEST(FeedbackIntakeTest, AnswersHealthAndAsksForARetryWhenItCannotStore) {
    FeedbackFolder folder;
    // The folder "gone" is never created, so the intake can be built and can answer, but has
    // nowhere to write.
    const FeedbackIntake intake(folder.path / "gone");
    // Carries no device id, content type or body: the health answer needs none of what a report
    // needs.
    IntakeRequest health;
    health.method = "GET";
    health.path = "/health";
    const WebResponse healthy = intake.handle(health);
    EXPECT_EQ(healthy.status, 200);
    EXPECT_EQ(json::parse(healthy.body), json({{"status", "ok"}}));
    // A server error: the program keeps the report and sends it again later.
    const WebResponse response = intake.handle(reportRequest(paletteReport().dump()));
    EXPECT_EQ(response.status, 500);
    // The failure is told in the same JSON form as a refusal.
    EXPECT_TRUE(errorOf(response).is_string());
}

}  // namespace
}  // namespace cloudweb
