/*
 * Answers the requests of a feedback intake by judging them in two steps and writing accepted
 * reports to disk. refusalOfHead looks at path, method, key and headers alone, so it can run
 * before a body exists; handle runs it again, then checks the size and passes the request to keep.
 * There the body is parsed, searched for repeated names, measured against refusal and wrapped in a
 * record with the device id and receipt time. Refusals are JSON objects with one "error" text.
 * Requests share only the folder and key, which no method changes.
 */
#include "cloud-web/FeedbackIntake.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/Base64.hpp"
#include "platform/FileSystem.hpp"
#include "platform/UUID.hpp"

namespace cloudweb {
namespace {

using nlohmann::json;

WebResponse jsonAnswer(int status, const json& body) {
    WebResponse response;
    response.status = status;
    response.headers = {{"Content-Type", "application/json; charset=utf-8"},
                        {"Cache-Control", "no-store"}};
    // dump throws on text that is not UTF-8, so whatever goes into an answer has to be valid
    // UTF-8. Names and values quoted from a report are, since the parser refuses other bytes.
    response.body = body.dump();
    return response;
}

WebResponse refused(int status, std::string_view why) {
    return jsonAnswer(status, {{"error", why}});
}

// The media type without its parameters, in lower case.
std::string mediaType(std::string_view value) {
    // Without a ";" find gives npos and substr keeps the whole value. "Application/JSON ;
    // charset=utf-8" becomes "application/json": the parameters go first, then the blank they
    // leave behind.
    value = value.substr(0, value.find(';'));
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    std::string type(value);
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type;
}

// Compares in time that depends on the lengths alone.
bool sameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char differ = 0;
    // Differences are gathered over the full length rather than returned at the first one, so the
    // time taken does not tell how many leading characters were right.
    for (std::size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

bool isDeviceId(const std::optional<std::string>& id) {
    // The length is tested besides the parse so that only the 36-character form with hyphens
    // passes. A missing header is refused as well, which lets keep dereference the id later.
    return id && id->size() == 36 && platform::UUID::parse(*id).has_value();
}

constexpr std::array<std::string_view, 5> attachmentTypes = {"image/png", "image/jpeg", "image/gif",
                                                             "image/webp", "image/svg+xml"};

std::optional<std::string> attachmentRefusal(const json& image, std::size_t index) {
    // Positions are counted from 1 in messages: index 0 is "attachment 1".
    const auto where = fmt::format("attachment {}", index + 1);
    // Exactly three members here, together with the loop below that finds each of the three names,
    // means that no further member can be present.
    if (!image.is_object() || image.size() != 3)
        return where + " is not an object of \"name\", \"mime\" and \"dataB64\"";
    for (const char* member : {"name", "mime", "dataB64"})
        if (!image.contains(member) || !image[member].is_string())
            return fmt::format("{} has no text \"{}\"", where, member);
    if (image["name"].get_ref<const std::string&>().empty()) return where + " has no name";
    const auto& mime = image["mime"].get_ref<const std::string&>();
    // The comparison is exact, so "image/PNG" is refused although "image/png" is taken.
    if (std::ranges::find(attachmentTypes, mime) == attachmentTypes.end())
        return fmt::format("{} has the media type \"{}\", not one a report may carry", where, mime);
    // The decoded bytes are dropped at once; decoding serves only as the test, and the report is
    // stored with its Base64 text.
    if (!platform::base64::decode(image["dataB64"].get_ref<const std::string&>()))
        return where + "'s \"dataB64\" is not Base64";
    return std::nullopt;
}

// Wall clock time since the Unix epoch, so receipt times stay comparable after a restart.
long long nowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The receipt time (15 digits, so names sort by it) and 8 random hex digits.
std::string reportName(long long now) {
    // The random part keeps two reports received in the same millisecond from sharing a file name.
    std::string suffix = platform::UUID::random().string().substr(0, 8);
    for (char& c : suffix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Padding to a fixed width makes text order equal time order: 1700000000000 has 13 digits and
    // is written 001700000000000, then "-" and the suffix.
    return fmt::format("{:015d}-{}", now, suffix);
}

// The body as JSON, discarded when it is none; `repeated` gets the first
// name an object holds twice, at any depth, since the parse keeps only the
// last of them while the file keeps every byte.
json parseReport(const std::string& body, std::optional<std::string>& repeated) {
    // Used as a stack whose last set belongs to the innermost open object. The same name at two
    // depths is therefore no repeat: {"a":1,"b":{"a":2}} passes, while {"a":1,"a":2} reports "a".
    std::vector<std::unordered_set<std::string>> open;  // the names of each open object
    return json::parse(
        body,
        [&](int, json::parse_event_t event, json& parsed) {
            if (event == json::parse_event_t::object_start) {
                open.emplace_back();
            } else if (event == json::parse_event_t::object_end) {
                open.pop_back();
            } else if (event == json::parse_event_t::key && !repeated) {
                // The name is copied out, not moved, because the parser still needs it to store
                // the member.
                auto name = parsed.get<std::string>();
                if (open.back().contains(name))
                    repeated = std::move(name);
                else
                    open.back().insert(std::move(name));
            }
            // Returning false would make the parser leave the value out of the result, and the
            // later checks would then judge something other than the body.
            return true;
        },
        false);
}

}  // namespace

WebResponse tooLargeAnswer() {
    // The limit is 48 * 1024 * 1024, so the text reads "at most 50331648 bytes".
    return refused(413, fmt::format("a report has at most {} bytes", FeedbackIntake::maxBodyBytes));
}

FeedbackIntake::FeedbackIntake(std::filesystem::path folder, std::optional<std::string> key)
    : folder_(std::move(folder)), key_(std::move(key)) {}

// Goes from the outside in, and the first thing wrong gives the message. Each member is looked up
// and its kind tested before its value is used, because the report is const and reading an absent
// name with [] is not allowed on a const object.
std::optional<std::string> FeedbackIntake::refusal(const json& report) {
    if (!report.is_object()) return "the body is not a JSON object";
    const auto type = report.find("type");
    if (type == report.end() || !type->is_string() || (*type != "feedback" && *type != "error"))
        return "\"type\" is neither \"feedback\" nor \"error\"";
    const bool crash = *type == "error";
    // The one member that differs between the two forms. A crash report with "images" is refused
    // as having an unknown member, and so is a feedback report with "stack".
    const std::string_view last = crash ? "stack" : "images";
    for (const auto& [name, value] : report.items()) {
        static constexpr std::array<std::string_view, 10> common = {
            "type",    "app", "bundle",     "version", "os",
            "message", "ts",  "build_type", "repo",    "context"};
        if (std::ranges::find(common, name) == common.end() && name != last)
            return fmt::format("\"{}\" is not a member of a {} report", name,
                               crash ? "crash" : "feedback");
    }
    for (const char* member : {"app", "bundle", "version", "os", "message", "build_type", "repo"})
        if (!report.contains(member) || !report[member].is_string())
            return fmt::format("\"{}\" is missing or not a text", member);
    // The number must be written as an integer: 1700000000000 passes, 1700000000000.0 is held as
    // floating point and does not.
    if (!report.contains("ts") || !report["ts"].is_number_integer())
        return "\"ts\" is missing or not a whole number";
    if (!report.contains("context") || !report["context"].is_object())
        return "\"context\" is missing or not an object";
    if (crash) {
        if (!report.contains("stack") || !report["stack"].is_string())
            return "\"stack\" is missing or not a text";
        return std::nullopt;
    }
    const auto images = report.find("images");
    if (images == report.end() || !images->is_array()) return "\"images\" is missing or not a list";
    // Counted before the loop, so that a long list is refused without decoding its attachments.
    if (images->size() > maxAttachments)
        return fmt::format("a report carries at most {} attachments", maxAttachments);
    for (std::size_t i = 0; i < images->size(); ++i)
        if (auto why = attachmentRefusal((*images)[i], i)) return why;
    return std::nullopt;
}

std::optional<WebResponse> FeedbackIntake::refusalOfHead(const IntakeRequest& request) const {
    // The health address is settled before the key is looked at, so it answers without one.
    if (request.path == "/health") {
        if (request.method == "GET" || request.method == "HEAD") return std::nullopt;
        auto answer = refused(405, "the health address is asked with GET");
        answer.headers.emplace_back("Allow", "GET, HEAD");
        return answer;
    }
    if (request.path != "/report") return refused(404, "no such address");
    if (request.method != "POST") {
        auto answer = refused(405, "a report is sent with POST");
        answer.headers.emplace_back("Allow", "POST");
        return answer;
    }
    // With no key configured this test is skipped. With one, a request lacking the header is
    // refused just like one carrying a wrong key, and the answer does not say which it was.
    if (key_ && !(request.apiKey && sameKey(*request.apiKey, *key_)))
        return refused(401, "the key is missing or not the one this service expects");
    if (mediaType(request.contentType.value_or("")) != "application/json")
        return refused(415, "a report is sent as application/json");
    if (!isDeviceId(request.deviceId)) return refused(400, "\"X-Device-Id\" is not a device id");
    return std::nullopt;
}

WebResponse FeedbackIntake::handle(const IntakeRequest& request) const {
    if (auto refusal = refusalOfHead(request)) return *refusal;
    if (request.path == "/health") return jsonAnswer(200, {{"status", "ok"}});
    // Checked here too, so the limit also holds for a caller that fills in the body itself.
    if (request.body.size() > maxBodyBytes) return tooLargeAnswer();
    return keep(request);
}

WebResponse FeedbackIntake::keep(const IntakeRequest& request) const {
    std::optional<std::string> repeated;
    const json report = parseReport(request.body, repeated);
    if (report.is_discarded()) return refused(400, "the body is not JSON");
    // This must wait until the parse is known to have succeeded, since a name may have been noted
    // before the text turned out not to be JSON.
    if (repeated)
        return refused(400, fmt::format("\"{}\" is given twice in one object", *repeated));
    if (auto why = refusal(report)) return refused(400, *why);
    const long long receivedAt = nowMilliseconds();
    // The same receivedAt goes into the name and into the record, so the two agree.
    const std::string id = reportName(receivedAt);
    // The body is kept as it came: it was just read as JSON with each member
    // once, so it nests as it stands and holds what was checked.
    std::string record = fmt::format(R"({{"deviceId":{},"receivedAt":{},"report":)",
                                     json(*request.deviceId).dump(), receivedAt);
    // Two more bytes for the closing brace and the line end, so a large body is copied without
    // growing the text again.
    record.reserve(record.size() + request.body.size() + 2);
    record += request.body;
    record += "}\n";
    if (!platform::FileSystem::writeAtomically(folder_ / (id + ".json"), record, 0600))
        return refused(500, "the report could not be stored — try again later");
    // The id is the file's name without ".json", so a sender can quote it to have the report
    // found.
    return jsonAnswer(201, {{"id", id}});
}

}  // namespace cloudweb
