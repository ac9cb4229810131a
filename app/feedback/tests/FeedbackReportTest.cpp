/*
 * Checks the JSON bodies that a palette report and a crash report are made of, down to the exact
 * text. FeedbackAppFacts are turned into a context by feedbackAppContext, and makeFeedbackPayload
 * or makeCrashReport puts that context, the message and the attachments or stack into the body.
 * Values that differ by machine are filled into the expected texts by expand. The last test works
 * on the process's real log file, which it overwrites and then puts back.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app/feedback/FeedbackReport.hpp"
#include "app/log/BundleInfo.hpp"
#include "app/log/FileLogger.hpp"
#include "platform/Base64.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Text.hpp"

namespace {

using quillmarsh::FeedbackAppFacts;
using quillmarsh::PNWEFeedbackAttachment;

// The facts that differ by machine, substituted into expected bodies.
std::string expand(std::string text) {
    const std::pair<std::string, std::string> fields[] = {
        {"$OS", quillmarsh::feedbackOSVersion()},
        {"$VERSION", quillmarsh::feedbackAppVersion()},
        {"$BUILD", quillmarsh::feedbackBuildType()},
        {"$BUNDLE", quillmarsh::kBundleIdentifier},
    };
    // Replaces repeatedly because a field may occur more than once, as $BUNDLE does in the palette
    // body. The search starts from the front again after a replacement, so a value must not
    // contain its own field name, or the loop would not end.
    for (const auto& [field, value] : fields)
        for (auto at = text.find(field); at != std::string::npos; at = text.find(field))
            text.replace(at, field.size(), value);
    return text;
}

FeedbackAppFacts fullFacts() {
    FeedbackAppFacts facts;
    facts.version = "2.4";
    facts.locale = "de_DE";
    facts.keyboard = "de";
    // The fractions show that sizes are cut, not rounded: this screen is reported as
    // "1512x982@2x", and the picture of 6000.7 × 4000.2 below as "6000x4000".
    facts.screen = quillmarsh::FeedbackScreenFacts{1512.9, 982.2, 2.5};
    facts.browser = {.items = 12,
                     .subfolders = true,
                     .folder = "Holiday",
                     .selected = quillmarsh::FeedbackSelectedFacts{
                         .name = "IMG_1.CR2", .pixelSize = {{6000.7, 4000.2}}, .hasXMP = true}};
    facts.thumbnailSize = 280;
    facts.logTail = "last";
    return facts;
}

// Attachments of megabytes are encoded side by side: each text is still its
// own attachment's, in order.
TEST(FeedbackReportTest, LongAttachmentsKeepTheirOwnTextsInOrder) {
    std::vector<PNWEFeedbackAttachment> attachments;
    for (int i = 0; i < 5; ++i) {
        // Lengths from 400,000 to 400,004 leave remainders 1, 2, 0, 1 and 2 when divided by three,
        // so base64 texts with two, one and no padding characters all occur.
        std::string bytes(400'000 + static_cast<std::size_t>(i), '\0');
        for (std::size_t at = 0; at < bytes.size(); ++at)
            bytes[at] = static_cast<char>((at * 31 + static_cast<std::size_t>(i) * 7) & 0xff);
        attachments.push_back({.name = fmt::format("{}.png", i), .mime = "image/png",
                               .data = std::move(bytes), .isArchive = false});
    }
    const auto body = quillmarsh::makeFeedbackPayload("m", attachments, nlohmann::json::object(),
                                                      "desk", 1);
    // The payload is optional, so the dereferences below need this check to stop the test first.
    ASSERT_TRUE(body);
    ASSERT_EQ((*body)["images"].size(), attachments.size());
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        const auto& data = attachments[i].data;
        EXPECT_EQ((*body)["images"][i]["name"], attachments[i].name);
        EXPECT_EQ((*body)["images"][i]["dataB64"],
                  platform::base64::encode(std::span(
                      reinterpret_cast<const std::uint8_t*>(data.data()), data.size())))
            << i;
    }
}

TEST(FeedbackReportTest, PaletteBodyIsExactFromItsInputs) {
    // The length 5 is given explicitly because the bytes include a zero, at which a plain C string
    // would end. The archive carries image/png as its type, and isArchive doesn't appear in the
    // body.
    const std::vector<PNWEFeedbackAttachment> attachments{
        {.name = "a.png", .mime = "image/png", .data = std::string("\x89PNG\0", 5), .isArchive = false},
        {.name = "doc.pdf.zip", .mime = "image/png", .data = "PK", .isArchive = true},
    };
    const auto body = quillmarsh::makeFeedbackPayload(
        "  It broke\n", attachments, quillmarsh::feedbackAppContext(fullFacts()), "desk", 1700);
    ASSERT_TRUE(body);
    // The members of a JSON object are dumped in alphabetical order, which makes comparing the
    // whole text possible. The context's version 2.4 comes from the facts, while the outer one is
    // the running app's. Host and source are added to the context by makeFeedbackPayload.
    EXPECT_EQ(body->dump(),
              expand(R"({"app":"Mossgardener","build_type":"$BUILD","bundle":"$BUNDLE",)"
                     R"("context":{"appName":"Mossgardener","browser":{"folder":"Holiday",)"
                     R"("items":12,"selected":{"ext":"cr2","name":"IMG_1.CR2","size":"6000x4000",)"
                     R"("xmp":true},"subfolders":true,"thumbnail_size":280.0},"bundle":"$BUNDLE",)"
                     R"("host":"desk","keyboard":"de","locale":"de_DE","log_tail":"last","repo":"",)"
                     R"("screen":"1512x982@2x","source":"palette","version":"2.4"},)"
                     R"("images":[{"dataB64":"iVBORwA=","mime":"image/png","name":"a.png"},)"
                     R"({"dataB64":"UEs=","mime":"image/png","name":"doc.pdf.zip"}],)"
                     R"("message":"It broke","os":"$OS","repo":"","ts":1700,"type":"feedback",)"
                     R"("version":"$VERSION"})"));
}

TEST(FeedbackReportTest, SparseContextHasOnlyItsRequiredMembers) {
    FeedbackAppFacts facts;
    facts.version = "1";
    facts.locale = "en_US";
    // A name without a dot gives an empty "ext", which is still written, whereas the missing pixel
    // size leaves out "size" altogether.
    facts.browser.selected = quillmarsh::FeedbackSelectedFacts{.name = "noext", .pixelSize = {},
                                                               .hasXMP = false};
    EXPECT_EQ(quillmarsh::feedbackAppContext(facts).dump(),
              expand(R"({"appName":"Mossgardener","browser":{"items":0,"selected":{"ext":"",)"
                     R"("name":"noext","xmp":false},"subfolders":false,"thumbnail_size":0.0},)"
                     R"("bundle":"$BUNDLE","locale":"en_US","version":"1"})"));
    // Without a selection the member is absent rather than null.
    facts.browser.selected.reset();
    EXPECT_EQ(quillmarsh::feedbackAppContext(facts)["browser"].dump(),
              R"({"items":0,"subfolders":false,"thumbnail_size":0.0})");
    const auto body = quillmarsh::makeFeedbackPayload("x", {}, nlohmann::json::object(), "h", 1);
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["images"].dump(), "[]");
    // The same eleven members as in the full palette body: an empty list of images is written too.
    EXPECT_EQ(body->size(), 11u);
}

TEST(FeedbackReportTest, AttachmentsAreRefusedByTypeAndSize) {
    struct Case {
        std::string mime;
        std::size_t bytes;
        bool accepted;
    };
    // The limit is inclusive: 5 × 1024 × 1024 = 5,242,880 bytes pass and one more is refused.
    // Types are compared with case, and an empty file of an accepted type passes.
    const Case cases[] = {
        {"image/jpeg", 5'242'880, true}, {"image/jpeg", 5'242'881, false},
        {"image/tiff", 10, false},       {"image/gif", 0, true},
        {"image/webp", 1, true},         {"image/svg+xml", 1, true},
        {"IMAGE/PNG", 1, false},         {"application/zip", 1, false},
    };
    for (const auto& c : cases) {
        // A good attachment stands before the doubtful one, so a refusal shows that a single bad
        // attachment costs the whole payload.
        const std::vector<PNWEFeedbackAttachment> list{
            {.name = "ok.png", .mime = "image/png", .data = "x", .isArchive = false},
            {.name = "n", .mime = c.mime, .data = std::string(c.bytes, 'a'), .isArchive = false}};
        EXPECT_EQ(quillmarsh::makeFeedbackPayload("m", list, {}, "h", 1).has_value(), c.accepted)
            << c.mime << " " << c.bytes;
    }
}

TEST(FeedbackReportTest, CrashBodyCountsGraphemesAndUsesThePreviousLogTail) {
    // A family emoji is one grapheme of 25 bytes; "é" written as e + combining acute.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F"
                               "\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6";
    const std::string accent = "e\xCC\x81";
    std::string line;
    for (int i = 0; i < 100; ++i) line += family + accent;  // 200 graphemes
    // The blank lines in front must be skipped when the title is taken. The padding brings the
    // stack to well over 100,000 graphemes, enough to be cut.
    std::string stack = "\n\n" + line + "\n";
    while (stack.size() < 400'000) stack += accent;
    std::string previousLog;
    // Five thousand graphemes of three bytes; the report keeps 4,000 of them, which makes 12,000
    // bytes.
    for (int i = 0; i < 5000; ++i) previousLog += accent;
    auto context = quillmarsh::feedbackAppContext(fullFacts());
    const auto report = quillmarsh::makeCrashReport(stack, previousLog, context, 99);

    std::string title;
    // Ninety pairs are 180 graphemes, the length to which the line of 200 is cut. Cutting by bytes
    // or code points would split a family emoji.
    for (int i = 0; i < 90; ++i) title += family + accent;
    EXPECT_EQ(report["message"], "CRASH: " + title);
    EXPECT_EQ(platform::Text::graphemeCount(report["stack"].get<std::string>()), 60000u);
    // The context came in with "last" as its log tail, which the previous run's log replaces.
    EXPECT_EQ(report["context"]["log_tail"].get<std::string>().size(), 4000u * accent.size());
    EXPECT_EQ(report["context"]["source"], "crash");
    EXPECT_FALSE(report["context"].contains("host"));
    EXPECT_EQ(report["context"]["browser"]["folder"], "Holiday");
    EXPECT_FALSE(report.contains("images"));
    // Eleven members as in the palette body, here with a stack and without images.
    EXPECT_EQ(report.size(), 11u);

    // Without the previous run's log the current tail stays.
    EXPECT_EQ(quillmarsh::makeCrashReport("x", std::nullopt, context, 1)["context"]["log_tail"],
              "last");
}

}  // namespace

namespace {

// The log's last 2,000 graphemes come from its end, however long it is.
TEST(FeedbackReportTest, TheLogTailIsTheLogsLastGraphemes) {
    const auto log = quillmarsh::FileLogger::shared().logFileURL();
    ASSERT_FALSE(log.empty());
    {
        // Appends, so earlier log lines stay. The inner block closes the stream, and with it
        // writes out the buffer, before the facts are read.
        std::ofstream out(log, std::ios::app | std::ios::binary);
        // The è takes two bytes, so a tail measured in bytes would not come to 2,000 graphemes.
        for (int i = 0; i < 20000; ++i) out << "riga \xC3\xA8 " << i << "\n";
        out << "ultima riga \xE2\x9C\x93";
    }
    const auto facts = quillmarsh::currentFeedbackAppFacts();
    ASSERT_TRUE(facts.logTail);
    EXPECT_EQ(platform::Text::graphemeCount(*facts.logTail), 2000u);
    EXPECT_TRUE(facts.logTail->ends_with("ultima riga \xE2\x9C\x93"));

    // The whole log is read: a byte that is not UTF-8 far from its end leaves
    // the report without a tail.
    const auto kept = platform::FileSystem::readFile(log);
    ASSERT_TRUE(kept);
    {
        std::ofstream out(log, std::ios::binary | std::ios::trunc);
        // The byte 0xFF can't occur in UTF-8. About 209,000 bytes follow it, far more than the
        // tail needs, and the tail is still missing afterwards.
        out << "riga \xFF\n";
        for (int i = 0; i < 20000; ++i) out << "riga " << i << "\n";
    }
    EXPECT_FALSE(quillmarsh::currentFeedbackAppFacts().logTail);
    // Puts back what the log held before it was truncated. The temporary stream is closed at the
    // end of the statement.
    std::ofstream(log, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(kept->data()), std::streamsize(kept->size()));
}

}  // namespace
