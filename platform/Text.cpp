#include "platform/Text.hpp"

#include <algorithm>

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>

namespace platform::Text {

namespace {

std::unique_ptr<icu::Collator> makeCollator(icu::Collator::ECollationStrength strength,
                                            bool numeric = true) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
    c->setAttribute(UCOL_NUMERIC_COLLATION, numeric ? UCOL_ON : UCOL_OFF, status);
    c->setStrength(strength);
    return c;
}

// ICU collators and break iterators must not be used by two threads at once,
// so each thread makes its own on first use. Case is the third level of the
// collation: without it accents still break ties.
icu::Collator* collator(LetterCase letterCase) {
    if (letterCase == LetterCase::ignored) {
        thread_local const std::unique_ptr<icu::Collator> caseless =
            makeCollator(icu::Collator::SECONDARY);
        return caseless.get();
    }
    thread_local const std::unique_ptr<icu::Collator> instance =
        makeCollator(icu::Collator::TERTIARY);
    return instance.get();
}

icu::BreakIterator* characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    return instance.get();
}

struct UTextCloser {
    void operator()(UText* t) const { utext_close(t); }
};

// Calls `visit(begin, end)` with the byte range of each grapheme cluster,
// stopping when it returns false.
template <class Visit>
void forEachCluster(std::string_view text, Visit visit) {
    if (text.empty()) return;
    icu::BreakIterator* it = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, UTextCloser> ut(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    if (!it || U_FAILURE(status)) {
        // Without ICU data every byte stands for itself.
        for (std::size_t i = 0; i < text.size(); ++i)
            if (!visit(i, i + 1)) return;
        return;
    }
    it->setText(ut.get(), status);
    int32_t begin = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; begin = end, end = it->next()) {
        if (!visit(static_cast<std::size_t>(begin), static_cast<std::size_t>(end))) break;
    }
    // Detach the iterator from the caller's bytes.
    static const icu::UnicodeString empty;
    it->setText(empty);
}

// -1, 0 or 1 as the collator orders the two; byte order without ICU data.
int compareWith(icu::Collator* c, std::string_view a, std::string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    if (c) {
        UCollationResult r =
            c->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                           icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
        if (U_SUCCESS(status)) return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
    }
    int r = a.compare(b);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

icu::UnicodeString toUnicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

int localizedStandardCompare(std::string_view a, std::string_view b, LetterCase letterCase) {
    return compareWith(collator(letterCase), a, b);
}

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    thread_local const std::unique_ptr<icu::Collator> caseless =
        makeCollator(icu::Collator::SECONDARY, false);
    return compareWith(caseless.get(), a, b);
}

std::string collationKey(std::string_view text, LetterCase letterCase) {
    std::string key;
    appendCollationKey(key, text, letterCase);
    return key;
}

std::size_t appendCollationKey(std::string& out, std::string_view text, LetterCase letterCase) {
    const std::size_t start = out.size();
    if (icu::Collator* c = collator(letterCase)) {
        const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
            icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
        out.resize(start + 64);
        auto bytes = [&] { return reinterpret_cast<uint8_t*>(out.data() + start); };
        int32_t length = c->getSortKey(unicode, bytes(), 64);
        if (length > 64) {
            out.resize(start + static_cast<std::size_t>(length));
            length = c->getSortKey(unicode, bytes(), length);
        }
        if (length > 0) {
            out.resize(start + static_cast<std::size_t>(length));
            return static_cast<std::size_t>(length);
        }
        out.resize(start);
    }
    out.append(text);
    return text.size();
}

std::size_t graphemeCount(std::string_view text) {
    std::size_t count = 0;
    forEachCluster(text, [&](std::size_t, std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::vector<std::string> graphemeClusters(std::string_view text) {
    std::vector<std::string> clusters;
    forEachCluster(text, [&](std::size_t begin, std::size_t end) {
        clusters.emplace_back(text.substr(begin, end - begin));
        return true;
    });
    return clusters;
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
    std::size_t length = 0;
    std::size_t taken = 0;
    if (count == 0) return {};
    forEachCluster(text, [&](std::size_t, std::size_t end) {
        length = end;
        return ++taken < count;
    });
    return std::string(text.substr(0, length));
}

bool isUnicodeWhitespace(char32_t codePoint) {
    // The ASCII ones, without asking ICU: tab to carriage return, and space.
    if (codePoint < 0x80) return codePoint == ' ' || (codePoint >= 0x09 && codePoint <= 0x0D);
    return u_hasBinaryProperty(static_cast<UChar32>(codePoint), UCHAR_WHITE_SPACE);
}

bool beginsWithLetter(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    if (length == 0) return false;
    int32_t next = 0;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    return c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

std::string trimWhitespace(std::string_view text, bool keepLineBreaks) {
    auto trimmed = [keepLineBreaks](UChar32 c) {
        if (c < 0 || !isUnicodeWhitespace(static_cast<char32_t>(c))) return false;
        const bool lineBreak = (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
        return !(keepLineBreaks && lineBreak);
    };
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    auto length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (!trimmed(c)) break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(s, begin, previous, c);
        if (!trimmed(c)) break;
        end = previous;
    }
    return std::string(
        text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::string lowercased(std::string_view text) {
    // ASCII lowers byte by byte, as ICU's root locale does, without a round trip.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string lowered(text);
        for (char& c : lowered)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return lowered;
    }
    return toUTF8(toUnicode(text).toLower(icu::Locale::getRoot()));
}

std::string uppercased(std::string_view text) {
    return toUTF8(toUnicode(text).toUpper(icu::Locale::getRoot()));
}

std::string composed(std::string_view text) {
    if (!isValidUTF8(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    const icu::UnicodeString normal = nfc->normalize(toUnicode(text), status);
    return U_FAILURE(status) ? std::string(text) : toUTF8(normal);
}

bool isValidUTF8(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    auto length = static_cast<int64_t>(text.size());
    for (int64_t i = 0; i < length;) {
        uint8_t lead = s[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int extra;
        char32_t cp;
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            return false;
        }
        if (i + extra >= length) return false;
        for (int k = 1; k <= extra; ++k) {
            uint8_t b = s[i + k];
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        static constexpr char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

namespace {

// Compatibility decomposition folds widths and splits off accents, which are
// then dropped; case folding last.
icu::UnicodeString looseFolded(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (U_FAILURE(status)) return source.foldCase();
    icu::UnicodeString decomposed = nfkd->normalize(source, status);
    if (U_FAILURE(status)) return source.foldCase();
    icu::UnicodeString out;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) out.append(c);
        i += U16_LENGTH(c);
    }
    return out.foldCase();
}

}  // namespace

bool hasLoosePrefix(std::string_view text, std::string_view prefix) {
    if (prefix.empty()) return true;
    return looseFolded(text).startsWith(looseFolded(prefix));
}

}  // namespace platform::Text
