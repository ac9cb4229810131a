// Every text the program can draw that holds a symbol or an emoji lays out
// without a missing glyph in the fonts the windows use, on the fonts
// scripts/deps installs. The texts are the string literals of the program's
// sources (tests, fuzz targets and benchmarks left out): a new symbol in a
// label, a menu or a log line the log views show is caught here.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QGlyphRun>
#include <QTextLayout>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "cmake/BuildPaths.h"
#include "platform/Text.hpp"
#include "platform/qt/QtTestApplication.hpp"

namespace quillmarsh {
namespace {

// A literal's text and where it stands.
struct SourceLiteral {
    std::string text;
    std::string place;  // "app/feedback/FeedbackPaletteTexts.cpp:16"
};

// The first code point of a backslash escape that names one (\u, \U), as UTF-8.
std::size_t decodeNamedEscape(std::string_view source, std::size_t at, std::string& out) {
    const char kind = source[at + 1];
    const std::size_t digits = kind == 'u' ? 4 : kind == 'U' ? 8 : 0;
    if (digits == 0 || at + 2 + digits > source.size()) {
        out += source.substr(at, 2);
        return at + 2;
    }
    const auto value = std::stoul(std::string(source.substr(at + 2, digits)), nullptr, 16);
    platform::Text::appendUTF8(out, char32_t(value));
    return at + 2 + digits;
}

// The string literals of one C++ source, comments and character literals
// skipped, \u and \U escapes decoded.
std::vector<SourceLiteral> sourceStringLiterals(const std::filesystem::path& file,
                                                const std::string& name) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string source = buffer.str();
    std::vector<SourceLiteral> out;
    int line = 1;
    std::size_t i = 0;
    const auto at = [&](std::size_t k) { return k < source.size() ? source[k] : '\0'; };
    while (i < source.size()) {
        const char c = source[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (c == '/' && at(i + 1) == '/') {
            while (i < source.size() && source[i] != '\n') ++i;
        } else if (c == '/' && at(i + 1) == '*') {
            const auto end = source.find("*/", i + 2);
            const auto stop = end == std::string::npos ? source.size() : end + 2;
            for (; i < stop; ++i) line += source[i] == '\n';
        } else if (c == '\'') {
            // A character literal, or a digit separator (1'000).
            const bool separator = i > 0 && std::isalnum(static_cast<unsigned char>(source[i - 1]));
            ++i;
            if (!separator) {
                while (i < source.size() && source[i] != '\'' && source[i] != '\n')
                    i += source[i] == '\\' ? 2 : 1;
                ++i;
            }
        } else if (c == 'R' && at(i + 1) == '"') {
            const auto open = source.find('(', i + 2);
            const std::string close = ")" + source.substr(i + 2, open - i - 2) + "\"";
            const auto end = source.find(close, open);
            const auto stop = end == std::string::npos ? source.size() : end;
            out.push_back(
                {source.substr(open + 1, stop - open - 1), fmt::format("{}:{}", name, line)});
            for (; i < stop + close.size() && i < source.size(); ++i) line += source[i] == '\n';
        } else if (c == '"') {
            SourceLiteral literal{{}, fmt::format("{}:{}", name, line)};
            ++i;
            while (i < source.size() && source[i] != '"' && source[i] != '\n') {
                if (source[i] == '\\')
                    i = decodeNamedEscape(source, i, literal.text);
                else
                    literal.text += source[i++];
            }
            ++i;
            out.push_back(std::move(literal));
        } else {
            ++i;
        }
    }
    return out;
}

bool hasNonASCII(const std::string& text) {
    return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The texts with other than ASCII in them, each once, with its first place.
std::map<std::string, std::string> programSymbolTexts() {
    const std::filesystem::path root = QM_SOURCE_DIR;
    static constexpr std::string_view folders[] = {"platform",        "app",
                                                   "raw-bridge",      "library-kit",
                                                   "suite-sync-core", "suite-sync-documents",
                                                   "ofx-host",        "camera-raw",
                                                   "raw-editor"};
    static const std::set<std::string> leftOut = {"tests", "fuzz", "bench", "testing"};
    std::map<std::string, std::string> texts;
    for (const auto folder : folders) {
        for (auto it = std::filesystem::recursive_directory_iterator(root / folder);
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            if (it->is_directory() && leftOut.contains(it->path().filename().string())) {
                it.disable_recursion_pending();
                continue;
            }
            const auto extension = it->path().extension();
            if (!it->is_regular_file() || (extension != ".cpp" && extension != ".hpp")) continue;
            const auto name = std::filesystem::relative(it->path(), root).string();
            for (auto& literal : sourceStringLiterals(it->path(), name))
                if (hasNonASCII(literal.text)) texts.emplace(literal.text, literal.place);
        }
    }
    return texts;
}

// Whether `text` in `font` (with the fallbacks the system offers it) lays
// out with the missing glyph somewhere.
bool hasMissingGlyph(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns())
        if (run.glyphIndexes().contains(0u)) return true;
    return false;
}

// The code points of `text` that `font` draws as the missing glyph, each
// laid out alone.
std::vector<char32_t> missingGlyphCodes(const QString& text, const QFont& font) {
    std::vector<char32_t> missing;
    if (!hasMissingGlyph(text, font)) return missing;
    for (const char32_t code : text.toUcs4()) {
        const QString alone = QString::fromUcs4(&code, 1);
        if (hasMissingGlyph(alone, font)) missing.push_back(code);
    }
    return missing;
}

TEST(DrawnTextGlyphs, EverySymbolAndEmojiOfTheProgramsTextsIsInAnInstalledFont) {
    platform::qt::ensureTestApplication();
    const auto texts = programSymbolTexts();
    // The sources hold a few hundred such texts; far fewer means the walk broke.
    ASSERT_GT(texts.size(), 200u);
    ASSERT_TRUE(texts.contains("⏳ queued"));
    const std::vector<std::pair<std::string, QFont>> fonts = {
        {"the window font", QApplication::font()},
        {"the fixed font", QFontDatabase::systemFont(QFontDatabase::FixedFont)}};
    int failures = 0;
    for (const auto& [text, place] : texts) {
        for (const auto& [fontName, font] : fonts) {
            const auto missing = missingGlyphCodes(QString::fromStdString(text), font);
            if (missing.empty()) continue;
            std::string codes;
            for (char32_t code : missing) codes += fmt::format(" U+{:04X}", std::uint32_t(code));
            if (++failures <= 40)
                ADD_FAILURE() << place << ": \"" << text << "\" in " << fontName << " lacks"
                              << codes;
        }
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace quillmarsh
