// What the merge fuzz target checks on one input, shared with the regression
// test that replays saved inputs: the bytes are either a sidecar text as they
// stand or, after a first byte 'G', the choices of a generator of well-formed
// sidecars in the shapes foreign programs write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/xmp/XMPFaceRegion.hpp"
#include "app/xmp/XMPNamespaces.hpp"
#include "app/xmp/XMPParser.hpp"
#include "app/xmp/XMPSidecarMerge.hpp"
#include "platform/Text.hpp"

namespace quillmarsh::fuzz {

// Reads choices from the fuzzer's bytes; zeros once they run out.
class Choices {
public:
    // The span is borrowed, so the bytes must outlive this object and the generator that reads
    // through it.
    explicit Choices(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    // The answer is the next byte modulo count, so byte 7 with pick(3) gives 1. Exhausted input
    // answers 0, a valid index into a non-empty option list, and a count of 0 returns before the
    // modulo could divide by zero.
    std::size_t pick(std::size_t count) {
        if (bytes_.empty() || count == 0) return 0;
        std::uint8_t b = bytes_.front();
        bytes_ = bytes_.subspan(1);
        return b % count;
    }
    bool flag() { return pick(2) == 1; }
    bool exhausted() const { return bytes_.empty(); }

private:
    std::span<const std::uint8_t> bytes_;
};

// Builds one well-formed sidecar: namespaces bound where the choices say (on
// the root, on a description, on the element itself, under other prefixes),
// properties as attributes and elements, lists, regions, comments, CR LF.
class SidecarGenerator {
public:
    explicit SidecarGenerator(Choices& choices) : c_(choices) {}

    // The prefixes are settled first because prefix() and declaration() read them, and each one
    // then holds for the whole document.
    std::string document() {
        prefixOf_["rdf"] = pickOf({"rdf", "rdf", "RDF"});
        prefixOf_["xmp"] = pickOf({"xmp", "xmp", "xap"});
        prefixOf_["dc"] = pickOf({"dc", "dc", "dcel"});
        prefixOf_["crs"] = pickOf({"crs", "cr"});
        // A namespace that is not placed on the root gets declared further down, on an element
        // that needs it and has no enclosing declaration.
        for (const auto& [key, prefix] : prefixOf_) onRoot_[key] = c_.flag();
        newline_ = c_.pick(4) == 0 ? "\r\n" : "\n";

        std::string out;
        if (c_.flag()) out += "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>" + newline_;
        // The root's scope has to exist before declaration(), which records the key in the
        // innermost scope.
        scopes_.push_back({});
        out += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"";
        for (const auto& [key, onRoot] : onRoot_) {
            if (onRoot) out += declaration(key);
        }
        out += ">" + newline_;
        std::string rdf = prefixOf_["rdf"];
        out += " <" + rdf + ":RDF" + declarationIfNeeded("rdf") + ">";
        std::size_t descriptions = 1 + c_.pick(3);
        // Stopping at exhausted input keeps documents short: an input of 'G' alone gives an
        // rdf:RDF element without a description.
        for (std::size_t i = 0; i < descriptions && !c_.exhausted(); ++i) out += description();
        out += newline_ + " </" + rdf + ":RDF>" + newline_ + "</x:xmpmeta>" + newline_;
        scopes_.pop_back();
        return out;
    }

private:
    // Keys name a namespace whatever prefix the document uses for it. An unlisted key makes at()
    // throw, so a namespace new to the generator has to be added here as well.
    static std::string uriOf(const std::string& key) {
        static const std::map<std::string, std::string> uris{
            {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"},
            {"xmp", std::string(XMPNamespace::xmp)},
            {"dc", std::string(XMPNamespace::dublinCore)},
            {"crs", std::string(XMPNamespace::cameraRaw)},
            {"tiff", std::string(XMPNamespace::tiff)},
            {"lr", std::string(XMPNamespace::lightroom)},
            {"mwg-rs", std::string(XMPNamespace::mwgRegions)},
            {"stArea", std::string(XMPNamespace::stArea)},
            {"stDim", std::string(XMPNamespace::stDimensions)},
            {"MP", std::string(XMPNamespace::microsoftPhoto)},
            {"MPRI", std::string(XMPNamespace::microsoftRegionInfo)},
            {"MPReg", std::string(XMPNamespace::microsoftRegion)},
            {"foo", "urn:example:foo"}};
        return uris.at(key);
    }

    std::string pickOf(std::initializer_list<const char*> options) {
        std::vector<const char*> list(options);
        return list[c_.pick(list.size())];
    }

    // Keys without a chosen prefix serve as their own prefix: "dc" may come out as "dcel", while
    // "tiff" stays "tiff".
    std::string prefix(const std::string& key) {
        auto found = prefixOf_.find(key);
        return found == prefixOf_.end() ? key : found->second;
    }

    // The call has a side effect: it marks the key as declared on the innermost open element, so
    // the returned text must go into that element's opening tag. The text starts with its own
    // space.
    std::string declaration(const std::string& key) {
        scopes_.back().insert(key);
        return " xmlns:" + prefix(key) + "=\"" + uriOf(key) + "\"";
    }

    // Looking through all open scopes by key is enough, since a key keeps one prefix throughout
    // the document and no inner element can rebind it.
    bool inScope(const std::string& key) const {
        for (const auto& scope : scopes_) {
            if (scope.contains(key)) return true;
        }
        return false;
    }

    // Opens a new scope: call before writing the element's attributes.
    std::string declarationIfNeeded(const std::string& key) {
        // The scope is pushed even when nothing needs declaring, so that every element has exactly
        // one for close() or closeEmpty() to pop. Pushing first also makes a new declaration
        // belong to this element rather than its parent.
        scopes_.push_back({});
        return inScope(key) ? std::string() : declaration(key);
    }

    // Separates attributes, so every option holds at least one white space character; gap() stands
    // between elements and may be empty.
    std::string space() {
        static const char* const options[] = {" ", "\n   ", "\r\n\t", "  "};
        return c_.flag() ? " " : options[c_.pick(4)];
    }
    // The fixed options ignore newline_, so one document can mix LF and CR LF line ends.
    std::string gap() {
        static const char* const options[] = {"", "\n      ", "\r\n      ", " "};
        return c_.pick(2) == 0 ? newline_ + "   " : options[c_.pick(4)];
    }
    std::string text() {
        // These go into the document verbatim, so markup characters are already escaped; a bare
        // ">" is legal in content. The list mixes decimal and hexadecimal character references,
        // padded and empty text, and an "e" followed by a combining accent, which is three bytes
        // but one grapheme cluster.
        static const char* const options[] = {
            "Berlin",    "caf&#233;", "Café",     "R&amp;D",     "a &gt; b", "x>y", " padded ",
            "e\xCC\x81", "",          "&#x4E2D;", "People|Anna", "4",        "2"};
        return options[c_.pick(std::size(options))];
    }
    std::string value() {
        static const char* const options[] = {"2", "Red", "0.5", "x>y", "it's", "&amp;", "", "6"};
        return options[c_.pick(std::size(options))];
    }

    // An element with prefix key `key`: opening tag up to its attributes.
    std::string open(const std::string& key, const std::string& local) {
        // The tag is left unfinished so that callers can add attributes, then end it with ">" and
        // a later close(), or with closeEmpty(). Each open() needs exactly one of the two, or
        // later declarations land in the wrong scope.
        std::string name = prefix(key) + ":" + local;
        return "<" + name + declarationIfNeeded(key);
    }
    std::string close(const std::string& key, const std::string& local) {
        scopes_.pop_back();
        return "</" + prefix(key) + ":" + local + ">";
    }
    std::string closeEmpty() {
        scopes_.pop_back();
        return "/>";
    }
    // Gives a qualified name without opening a scope. It relies on the rdf prefix being bound by
    // rdf:RDF or the root.
    std::string rdf(const std::string& local) { return prefix("rdf") + ":" + local; }

    std::string description() {
        std::string out = gap() + open("rdf", "Description") + " " + rdf("about") + "=\"\"";
        std::set<std::string> used;
        std::size_t attributes = c_.pick(5);
        for (std::size_t i = 0; i < attributes; ++i) {
            static const std::pair<const char*, const char*> properties[] = {
                {"xmp", "Rating"},       {"xmp", "Label"}, {"crs", "Exposure2012"},
                {"tiff", "Orientation"}, {"foo", "Bar"},   {"mwg-rs", "Regions"}};
            auto [key, local] = properties[c_.pick(std::size(properties))];
            // A repeated attribute would make the tag ill-formed, so a second draw of the same
            // property is dropped and the description ends up with fewer attributes.
            if (!used.insert(std::string(key) + local).second) continue;
            // declaration() brings a leading space, which is cut because space() already
            // separates. Its side effect keeps a later attribute of the same namespace from
            // declaring it again: after xmp:Rating, xmp:Label finds xmp in scope.
            if (!inScope(key)) out += space() + declaration(key).substr(1);
            char quote = c_.flag() ? '\'' : '"';
            std::string v = value();
            // No option of value() holds both kinds of quote, so one swap is enough: it's drawn
            // with an apostrophe as delimiter gets double quotes.
            if (v.find(quote) != std::string::npos) quote = quote == '"' ? '\'' : '"';
            out += space() + prefix(key) + ":" + local + "=" + quote + v + quote;
        }
        if (c_.pick(4) == 0) return out + space() + closeEmpty();
        out += ">";
        std::size_t children = c_.pick(5);
        for (std::size_t i = 0; i < children; ++i) out += gap() + child();
        return out + gap() + close("rdf", "Description");
    }

    std::string child() {
        switch (c_.pick(8)) {
            case 0: {
                static const std::pair<const char*, const char*> simple[] = {
                    {"xmp", "Rating"},
                    {"xmp", "Label"},
                    {"xmp", "RatingPercent"},
                    {"tiff", "Orientation"},
                    {"foo", "Bar"}};
                auto [key, local] = simple[c_.pick(std::size(simple))];
                if (c_.pick(4) == 0) return open(key, local) + closeEmpty();
                return open(key, local) + ">" + text() + close(key, local);
            }
            case 1:
            case 2:
                // Namespace and local name are drawn separately, so near misses such as lr:subject
                // appear beside the real dc:subject.
                return list(c_.flag() ? "dc" : "lr", c_.flag() ? "subject" : "hierarchicalSubject");
            case 3:
                return mwgRegions();
            case 4:
                return microsoftRegions();
            case 5:
                // The comment holds text that looks like tags, which a text-level merge must not
                // take for markup.
                return "<!-- <" + prefix("dc") + ":subject/> <" + rdf("Description") + "> -->";
            case 6:
                return "<?app note?>";
            default:
                // Inside CDATA the <x> is plain character data, not an element.
                return open("foo", "Structure") + "><![CDATA[<x>]]>" + close("foo", "Structure");
        }
    }

    std::string items(const std::string& indentation) {
        std::string out;
        std::size_t count = c_.pick(4);
        for (std::size_t i = 0; i < count; ++i) {
            out += indentation;
            switch (c_.pick(4)) {
                case 0:
                    out += open("rdf", "li") + closeEmpty();
                    break;
                case 1:
                    // The xml prefix is bound by the XML namespaces standard itself and needs no
                    // declaration.
                    out += open("rdf", "li") + " xml:lang=\"x-default\">" + text() +
                           close("rdf", "li");
                    break;
                default:
                    out += open("rdf", "li") + ">" + text() + close("rdf", "li");
            }
        }
        return out;
    }

    std::string list(const std::string& key, const std::string& local) {
        std::string out = open(key, local);
        // Covers an empty property, one with only white space, one with an empty container, and,
        // for half of the draws, a container with up to three items.
        switch (c_.pick(6)) {
            case 0:
                return out + closeEmpty();
            case 1:
                return out + ">  " + close(key, local);
            case 2: {
                std::string container = rdf(pickOf({"Bag", "Seq", "Alt"}));
                // open() adds the prefix itself, so only the part after the colon is passed:
                // "rdf:Bag" becomes "Bag".
                return out + ">" + gap() + open("rdf", container.substr(container.find(':') + 1)) +
                       closeEmpty() + gap() + close(key, local);
            }
            default: {
                std::string local2 = pickOf({"Bag", "Seq", "Alt", "Bag"});
                std::string ind = gap();
                return out + ">" + ind + open("rdf", local2) + ">" + items(ind + "   ") + ind +
                       close("rdf", local2) + gap() + close(key, local);
            }
        }
    }

    std::string mwgItem() {
        // The list item is opened once for all shapes, so each case must close it exactly once.
        // The shapes are attributes on the item, nested elements, a nested rdf:Description, and an
        // item without name or area whose inner list is not a region list.
        std::string li = open("rdf", "li");
        switch (c_.pick(4)) {
            case 0:
                return li + " " + prefix("mwg-rs") + ":Name=\"Anna\"" + area(" ") + closeEmpty();
            case 1:
                return li + " " + rdf("parseType") + "=\"Resource\">" + open("mwg-rs", "Name") +
                       ">" + text() + close("mwg-rs", "Name") + open("mwg-rs", "Area") + area(" ") +
                       closeEmpty() + close("rdf", "li");
            case 2:
                return li + ">" + open("rdf", "Description") + " " + prefix("mwg-rs") +
                       ":Name=\"Bert\">" + open("mwg-rs", "Area") + area(" ") + closeEmpty() +
                       close("rdf", "Description") + close("rdf", "li");
            default:
                return li + " " + rdf("parseType") + "=\"Resource\">" +
                       open("mwg-rs", "Extensions") + ">" + open("rdf", "Bag") + ">" + items("") +
                       close("rdf", "Bag") + close("mwg-rs", "Extensions") + close("rdf", "li");
        }
    }

    std::string area(const std::string& space) {
        std::string a = prefix("stArea");
        // Any declaration goes on the element being opened, so area() belongs between open() and
        // the end of that tag.
        std::string out = inScope("stArea") ? "" : declaration("stArea");
        // Zero, a non-number and an exponent form are included beside plausible fractions.
        static const char* const numbers[] = {"0.5", "0.4", "0.2", "0.3", "0", "x", "1e3"};
        for (const char* n : {"x", "y", "w", "h"})
            out += space + a + ":" + n + "=\"" + numbers[c_.pick(std::size(numbers))] + "\"";
        return out;
    }

    std::string mwgRegions() {
        std::string out = open("mwg-rs", "Regions");
        switch (c_.pick(5)) {
            case 0:
                return out + closeEmpty();
            case 1:
                return out + ">" + close("mwg-rs", "Regions");
            default:
                break;
        }
        out += " " + rdf("parseType") + "=\"Resource\">";
        if (c_.flag()) {
            out += gap() + open("mwg-rs", "AppliedToDimensions");
            std::string d = prefix("stDim");
            if (!inScope("stDim")) out += declaration("stDim");
            // The sizes can equal, swap or differ by a fraction from the 4000 x 3000 that
            // mergeFailure() passes.
            out += " " + d + ":w=\"" + pickOf({"4000", "3000", "4000.4"}) + "\" " + d + ":h=\"" +
                   pickOf({"3000", "2999.5", "4000"}) + "\"" + closeEmpty();
        }
        out += gap() + open("mwg-rs", "RegionList") + ">" + gap() + open("rdf", "Bag") + ">";
        std::size_t count = c_.pick(4);
        for (std::size_t i = 0; i < count; ++i) out += gap() + mwgItem();
        return out + gap() + close("rdf", "Bag") + gap() + close("mwg-rs", "RegionList") + gap() +
               close("mwg-rs", "Regions");
    }

    std::string microsoftRegions() {
        std::string out = open("MP", "RegionInfo") + " " + rdf("parseType") + "=\"Resource\">" +
                          gap() + open("MPRI", "Regions") + ">" + gap() + open("rdf", "Bag") + ">";
        std::size_t count = c_.pick(3);
        for (std::size_t i = 0; i < count; ++i) {
            std::string reg = prefix("MPReg");
            out += gap() + open("rdf", "li");
            if (!inScope("MPReg")) out += declaration("MPReg");
            // The name repeats that of the first face in mergeFailure(), so a merge can meet a
            // person already listed. Two of the rectangles are malformed: one has an empty field,
            // the other two numbers instead of four.
            out += " " + reg + ":PersonDisplayName=\"Anna\" " + reg + ":Rectangle=\"" +
                   pickOf({"0.4, 0.25, 0.2, 0.3", "0.1,,0.2, 0.3,0.4", "1, 2"}) + "\"" +
                   closeEmpty();
        }
        return out + gap() + close("rdf", "Bag") + gap() + close("MPRI", "Regions") + gap() +
               close("MP", "RegionInfo");
    }

    Choices& c_;
    std::map<std::string, std::string> prefixOf_;
    // Filled for the keys in prefixOf_ alone; other namespaces are not declared on the root.
    std::map<std::string, bool> onRoot_;
    // A stack with one set of declared keys per open element, innermost last.
    std::vector<std::set<std::string>> scopes_;
    std::string newline_;
};

inline bool parses(const std::string& text) {
    return XMPParser().parse(text).has_value();
}

// The text the input stands for.
inline std::string fuzzSidecar(std::span<const std::uint8_t> bytes) {
    // No well-formed XML starts with 'G', so using it as the marker costs no valid raw sidecar.
    if (!bytes.empty() && bytes.front() == 'G') {
        Choices choices(bytes.subspan(1));
        return SidecarGenerator(choices).document();
    }
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// What went wrong with the merges of this input, or nothing.
inline std::optional<std::string> mergeFailure(std::span<const std::uint8_t> bytes) {
    namespace M = XMPSidecarMerge;
    const std::string text = fuzzSidecar(bytes);
    const bool wellFormed = platform::Text::isValidUTF8(text) && parses(text);
    // Without this report, a generator bug would go unnoticed, because the checks below pass over
    // results from ill-formed input.
    if (!bytes.empty() && bytes.front() == 'G' && !wellFormed)
        return "the generator wrote a sidecar that does not parse:\n" + text;

    const M::ScannedText scanned(text);
    const auto clusters = platform::Text::graphemeClusters(text);
    // Comparing sizes first keeps the index valid on both sides. This check also runs on
    // ill-formed text.
    if (scanned.size() != clusters.size()) return "characters differ from clusters";
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        if (scanned.character(i) != clusters[i]) return "characters differ from clusters";
    }

    auto broken = [&](const std::optional<std::string>& merged,
                      const char* what) -> std::optional<std::string> {
        // A merge may refuse by returning none, which is no failure. On ill-formed input the
        // merges still run, so a crash shows up, but their output is not judged.
        if (wellFormed && merged && !parses(*merged))
            return std::string(what) + " broke the text:\n" + text + "\n---\n" + *merged;
        return std::nullopt;
    };

    const std::vector<M::Attribute> set{{"", "xmp:Rating", '"', "4"},
                                        {"", "crs:Exposure2012", '"', "0.50"},
                                        {"", "bt:AssetID", '"', "A1"}};
    if (auto failure = broken(
            M::mergeAttributes(text, set, {"xmp:Label", "tiff:Orientation"}, M::knownNamespaces()),
            "attribute merge"))
        return failure;
    // The value contains the quote mark it is to be written in; copied verbatim, it would end the
    // attribute early.
    const std::vector<M::Attribute> label{{"", "xmp:Label", '\'', "it's"}};
    if (auto failure =
            broken(M::mergeAttributes(text, label, {}, M::knownNamespaces()), "label merge"))
        return failure;

    // Two keywords need escaping, and "berlin" differs only in case from an item the generator
    // writes.
    const std::vector<std::string> keywords{"Café", "R&D", "a<b>", "berlin"};
    const std::string dc(XMPNamespace::dublinCore);
    if (auto merged = M::mergeSubjects(keywords, "dc:subject", "dc", dc, text)) {
        if (auto failure = broken(merged->text, "subject merge")) return failure;
        if (wellFormed && !merged->added.empty()) {
            // Merging the same keywords into the result must add nothing, which shows that the
            // merge recognises what it wrote itself.
            auto again = M::mergeSubjects(keywords, "dc:subject", "dc", dc, merged->text);
            if (again && !again->added.empty()) return "subjects added twice:\n" + again->text;
        }
    }

    const std::vector<XMPFaceRegion> faces{{"Anna", 0.4, 0.25, 0.2, 0.3},
                                           {"B & <c>", 0.1, 0.1, 0.2, 0.2}};
    if (auto mwg = M::mergeMWGRegions(faces, 4000, 3000, text)) {
        if (auto failure = broken(mwg->text, "MWG merge")) return failure;
        // This merge starts from the MWG result, so the final text carries both schemas.
        if (auto microsoft = M::mergeMicrosoftRegions(faces, mwg->text)) {
            if (auto failure = broken(microsoft->text, "Microsoft merge")) return failure;
            if (wellFormed) {
                // Both repeats read the final text, so this one also shows that the Microsoft
                // merge left the MWG regions recognisable.
                auto again = M::mergeMWGRegions(faces, 4000, 3000, microsoft->text);
                if (again && !again->added.empty())
                    return "MWG regions added twice:\n" + again->text;
                auto againMS = M::mergeMicrosoftRegions(faces, microsoft->text);
                if (againMS && !againMS->added.empty())
                    return "Microsoft regions added twice:\n" + againMS->text;
            }
        }
    }
    return std::nullopt;
}

}  // namespace quillmarsh::fuzz
