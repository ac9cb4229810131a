// Unicode text services on UTF-8 std::string: Finder-style ordering of names,
// grapheme clusters, white space, full case mapping, canonical composition
// and UTF-8 validation.
// Stateless for callers and safe from any thread (ICU objects are per thread).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::Text {

// Whether two names that differ only in the case of their letters are
// ordered by it ("a" before "A") or are equal.
enum class LetterCase { breaksTies, ignored };

// Orders names as a file browser does: -1, 0 or 1. Letters compare without
// regard to case and accents first ("apple" < "Banana", "éclair" < "eclat");
// accents only break ties, and so does case unless `letterCase` ignores it;
// digit runs compare by value ("IMG_2" < "IMG_10"). Root-locale rules, so the
// order does not follow the process locale.
int localizedStandardCompare(std::string_view a, std::string_view b,
                             LetterCase letterCase = LetterCase::breaksTies);
// Orders texts by their letters without regard to case, -1, 0 or 1: accents
// count, digits are characters like any other ("IMG_10" < "IMG_2").
// Root-locale rules.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);
// A byte string whose plain comparison orders texts exactly as
// localizedStandardCompare does with the same `letterCase`; for sorting many
// names, made once per name.
std::string collationKey(std::string_view text, LetterCase letterCase = LetterCase::breaksTies);
// collationKey(text, letterCase) appended to `out`; returns its length.
std::size_t appendCollationKey(std::string& out, std::string_view text,
                               LetterCase letterCase = LetterCase::breaksTies);

// User-perceived characters (extended grapheme clusters): an emoji ZWJ
// sequence or a letter with combining marks counts as one. Ill-formed bytes
// count as one cluster each.
std::size_t graphemeCount(std::string_view text);
std::vector<std::string> graphemeClusters(std::string_view text);
// The first `count` clusters (the whole text when it has fewer).
std::string graphemePrefix(std::string_view text, std::size_t count);

// The Unicode White_Space property: spaces, tabs, line and paragraph breaks
// (U+000A-000D, U+0085, U+2028, U+2029), no-break and typographic spaces.
bool isUnicodeWhitespace(char32_t codePoint);
// Whether the first code point is a letter or a mark (Unicode categories L
// and M), with or without case ("é", "中", "ا"); false for empty or ill-formed
// text.
bool beginsWithLetter(std::string_view text);
// Removes white space and newlines from both ends; ill-formed bytes stop it.
// With `keepLineBreaks` only spaces and tabs go (U+000A-000D, U+0085, U+2028
// and U+2029 stay).
std::string trimWhitespace(std::string_view text, bool keepLineBreaks = false);

// Full case mapping with root-locale rules ("straße" -> "STRASSE"). Ill-formed
// bytes become U+FFFD.
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// Canonical composition (NFC), so that composed and decomposed accents give
// the same bytes; text that is not valid UTF-8 comes back unchanged.
std::string composed(std::string_view text);

// Strict UTF-8: no overlong forms, surrogates or code points above U+10FFFF.
bool isValidUTF8(std::string_view text);

// Appends the UTF-8 form of a code point (no check that it is a scalar value).
void appendUTF8(std::string& out, char32_t c);

// Whether `text` begins with `prefix` when case, diacritics and character
// width are ignored ("Été" begins with "et", "ＡＢ" with "ab"). An empty prefix
// is a prefix of every text.
bool hasLoosePrefix(std::string_view text, std::string_view prefix);

}  // namespace platform::Text
