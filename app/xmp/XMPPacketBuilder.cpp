/*
 * Turns an XMPMetadata into the text of a sidecar by setting attribute lines into a fixed XML
 * frame. makePacket gathers the lines in a Lines object, first the asset identifier, then the
 * basic properties, then the develop settings, and packet puts them in place of the template's
 * placeholder. The develop settings are driven by cameraRawTable, whose entries say how a field is
 * written; templates expand the table so that the form is chosen when compiling. Lines come out in
 * the order they were added, which for camera-raw fields is table order. Free text must be escaped
 * before it reaches propertyLine, which copies it unchanged.
 */
#include "app/xmp/XMPPacketBuilder.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "app/xmp/XMPNamespaces.hpp"
#include "app/xmp/XMPSidecarMerge.hpp"
#include "platform/Numbers.hpp"
#include "platform/Text.hpp"

namespace quillmarsh::XMPPacketBuilder {

namespace {

std::string makeTemplate() {
    std::string t;
    t += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    t += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 7.0-c000 1.000000, "
         "0000/00/00-00:00:00\">\n";
    t += "   <rdf:RDF xmlns:rdf=\"";
    t += rdfNamespace;
    t += "\">\n";
    t += "      <rdf:Description rdf:about=\"\"\n";
    auto declaration = [&](std::string_view prefix, std::string_view uri) {
        t += "            xmlns:";
        t += prefix;
        t += "=\"";
        t += uri;
        t += '"';
    };
    declaration("tiff", XMPNamespace::tiff);
    t += '\n';
    declaration("xmp", XMPNamespace::xmp);
    t += '\n';
    declaration("crs", XMPNamespace::cameraRaw);
    t += '\n';
    declaration("dc", XMPNamespace::dublinCore);
    // The placeholder follows the last namespace declaration directly because every property line
    // brings its own leading line feed. With no lines it vanishes and the tag closes right after
    // the dc declaration.
    t += propertiesPlaceholder;
    t += ">\n";
    t += "      </rdf:Description>\n";
    t += "   </rdf:RDF>\n";
    t += "</x:xmpmeta>";
    return t;
}

constexpr std::string_view lineSeparator = "\n                ";  // a line feed and 16 spaces

// Doubles that round or truncate into int64: [-2^63, 2^63).
std::optional<std::string> integerText(double integral) {
    // The upper bound is exclusive because the largest int64, 2^63 - 1, has no exact double; the
    // nearest one is 2^63, which no longer fits. The cast below is undefined outside this range.
    // The negated test also turns away NaN, for which both comparisons are false.
    if (!(integral >= -9223372036854775808.0 && integral < 9223372036854775808.0)) {
        return std::nullopt;
    }
    return platform::formatInteger(static_cast<std::int64_t>(integral));
}

std::string trueFalse(bool value) {
    return value ? "True" : "False";
}

bool notEmpty(const std::optional<std::string>& text) {
    return text && !text->empty();
}

// Collects the property lines in the order they are added.
class Lines {
public:
    // Takes the value as it stands, so a caller with free text escapes it first, as text() does.
    void add(std::string_view name, std::string_view value) {
        lines_.push_back(propertyLine(name, value));
    }
    void addIfAny(std::string_view name, const std::optional<std::string>& value) {
        if (value) add(name, *value);
    }
    void text(std::string_view name, const std::optional<std::string>& value) {
        if (value) add(name, xmlEscaped(*value));
    }
    void integer(std::string_view name, const std::optional<std::int64_t>& value) {
        if (value) add(name, platform::formatInteger(*value));
    }

    // A view into lines_, valid only while this object lives and no further line is added.
    std::span<const std::string> all() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

using Form = CameraRawWriting::Form;

// Each form suits the type of its field.
constexpr bool formFits(const CameraRawField& field) {
    // The visit hands over the member pointer, whose type reveals the field's type. The literal
    // form writes a fixed text without reading the value, so it suits every type.
    return std::visit(
        [&](auto member) {
            using Field =
                std::remove_cvref_t<decltype(std::declval<const CameraRawSettings&>().*member)>;
            switch (field.writing.form) {
                case Form::none:
                case Form::literal:
                    return true;
                case Form::integer:
                    return std::is_same_v<Field, std::optional<std::int64_t>>;
                case Form::rounded:
                case Form::number:
                case Form::fixed:
                    return std::is_same_v<Field, std::optional<double>>;
                case Form::trueFalse:
                case Form::oneZero:
                    return std::is_same_v<Field, bool> ||
                           std::is_same_v<Field, std::optional<bool>>;
                case Form::text:
                case Form::nonEmptyText:
                    return std::is_same_v<Field, std::optional<std::string>>;
            }
            return false;
        },
        field.member);
}
static_assert(std::ranges::all_of(cameraRawTable, formFits), "a form does not suit its field");
// A table text goes into an attribute without xmlEscaped, both as a literal and as the default for
// an absent value. One of these characters could end the attribute early or break the XML, so a
// table containing one does not compile.
static_assert(std::ranges::none_of(cameraRawTable,
                                   [](const CameraRawField& field) {
                                       return field.writing.text.find_first_of("&<>\"") !=
                                              std::string_view::npos;
                                   }),
              "texts of the table are written as they stand");

// The table's entries are known when compiling, so each one becomes its own
// few statements, as if written out by hand.
template <std::size_t I>
constexpr const CameraRawField& tableField = cameraRawTable[I];

// The entry's variant index is a constant here, so std::get yields the member pointer with its
// exact type and the field can be read without a visit at run time.
template <std::size_t I>
constexpr auto tableMember = std::get<tableField<I>.member.index()>(tableField<I>.member);

template <std::size_t I>
using TableValue =
    std::remove_cvref_t<decltype(std::declval<const CameraRawSettings&>().*tableMember<I>)>;

// HasCrop when true, any other field of the crop group when present.
template <std::size_t I>
bool setInCropGroup(const CameraRawSettings& s) {
    // An entry outside the crop group never counts. A plain bool has no absent state, so it counts
    // only when true; an optional counts as soon as it is present, even when it holds 0.0.
    if constexpr (!tableField<I>.writing.crop) {
        return false;
    } else if constexpr (std::is_same_v<TableValue<I>, bool>) {
        return s.*tableMember<I>;
    } else {
        return (s.*tableMember<I>).has_value();
    }
}

// Whether a text that an enabling flag switches has content.
template <std::size_t I>
bool switchedHasContent(const CameraRawSettings& s) {
    constexpr const auto& switches = tableField<I>.writing.switches;
    if constexpr (switches[1] == nullptr) {
        return notEmpty(s.*switches[0]);
    } else {
        return notEmpty(s.*switches[0]) || notEmpty(s.*switches[1]);
    }
}

// A present value in its entry's form, unless the entry's bounds leave it out.
template <std::size_t I, class Value>
void addValue(Lines& out, std::string_view name, const CameraRawSettings& s, const Value& value) {
    constexpr const CameraRawWriting& w = tableField<I>.writing;
    // Magnitudes below the bound are left out: with a bound of 0.5, 0.4 goes and -0.5 stays. The
    // negated >= leaves out NaN as well.
    if constexpr (w.minimumMagnitude > 0.0) {
        if (!(std::fabs(static_cast<double>(value)) >= w.minimumMagnitude)) return;
    }
    // An enabling flag is written only when it is false and a text it switches has content. A true
    // flag, or one with nothing to switch, adds no line.
    if constexpr (w.switches[0] != nullptr) {
        if (value || !switchedHasContent<I>(s)) return;
    }
    if constexpr (w.form == Form::integer) {
        out.add(name, platform::formatInteger(value));
    } else if constexpr (w.form == Form::rounded) {
        out.addIfAny(name, roundedText(value));
    } else if constexpr (w.form == Form::number) {
        out.addIfAny(name, numberText(value));
    } else if constexpr (w.form == Form::fixed) {
        out.add(name, platform::formatFixed(value, w.decimals));
    } else if constexpr (w.form == Form::trueFalse) {
        out.add(name, trueFalse(value));
    } else if constexpr (w.form == Form::oneZero) {
        out.add(name, value ? "1" : "0");
    } else if constexpr (w.form == Form::nonEmptyText) {
        // Here an empty text leaves the property out, whereas the text form writes it with an
        // empty value.
        if (!value.empty()) out.add(name, xmlEscaped(value));
    } else {
        out.add(name, xmlEscaped(value));
    }
}

template <std::size_t I>
void addField(Lines& out, const CameraRawSettings& s, bool crop) {
    constexpr const CameraRawWriting& w = tableField<I>.writing;
    if constexpr (tableField<I>.written) {
        // The name's index is the number of written entries ahead of this one: with five entries
        // ahead, two of them not written, it is 3. cameraRawProperties skips the same entries,
        // which keeps names and fields in step.
        constexpr std::string_view name = cameraRawProperties[std::ranges::count(
            cameraRawTable.begin(), cameraRawTable.begin() + I, true, &CameraRawField::written)];
        if constexpr (w.crop) {
            if (!crop) return;
        }
        if constexpr (w.unlessPresent != nullptr) {
            if ((s.*w.unlessPresent).has_value()) return;
        }
        const auto& value = s.*tableMember<I>;
        // The literal form comes first because it writes its text whether or not the field has a
        // value. A plain bool is passed on directly. An absent optional falls back to the entry's
        // text if there is one and otherwise adds nothing.
        if constexpr (w.form == Form::literal) {
            out.add(name, w.text);
        } else if constexpr (std::is_same_v<TableValue<I>, bool>) {
            addValue<I>(out, name, s, value);
        } else if (value) {
            addValue<I>(out, name, s, *value);
        } else if constexpr (!w.text.empty()) {
            out.add(name, w.text);
        }
    }
}

template <std::size_t... I>
void addFields(Lines& out, const CameraRawSettings& s, std::index_sequence<I...>) {
    // The crop decision depends on the whole table, so it is made before the first line is added;
    // one set field opens the group for all its entries. The comma fold then adds the fields in
    // table order.
    const bool crop = (setInCropGroup<I>(s) || ...);
    (addField<I>(out, s, crop), ...);
}

void addCameraRaw(Lines& out, const CameraRawSettings& s) {
    addFields(out, s, std::make_index_sequence<cameraRawTable.size()>{});
}

}  // namespace

const std::string& packetTemplate() {
    // Built on the first call. Initialising a static local is thread-safe, and the text is only
    // read afterwards.
    static const std::string text = makeTemplate();
    return text;
}

std::string packet(std::span<const std::string> propertyLines) {
    std::string replacement;
    for (const std::string& line : propertyLines) {
        replacement += lineSeparator;
        replacement += line;
    }
    std::string text = packetTemplate();
    // The search resumes behind the inserted text, so a property value that itself contains the
    // placeholder is left alone instead of being expanded again.
    for (std::size_t at = text.find(propertiesPlaceholder); at != std::string::npos;
         at = text.find(propertiesPlaceholder, at + replacement.size())) {
        text.replace(at, propertiesPlaceholder.size(), replacement);
    }
    return text;
}

std::string wrappedPacket(std::string_view packet) {
    // An XML declaration may only stand at the very start of a document, so it has to go once a
    // processing instruction precedes it. Its line feed goes too, since the wrapper supplies one.
    // A declaration without an end is left in place.
    if (packet.starts_with("<?xml")) {
        auto end = packet.find("?>");
        packet.remove_prefix(end == std::string_view::npos ? 0 : end + 2);
        if (packet.starts_with('\n')) packet.remove_prefix(1);
    }
    std::string text = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
    text += packet;
    text += "\n<?xpacket end=\"w\"?>";
    return text;
}

std::string propertyLine(std::string_view name, std::string_view value) {
    std::string line;
    line.reserve(name.size() + value.size() + 3);
    line.append(name).append("=\"").append(value).append("\"");
    return line;
}

std::string xmlEscaped(std::string_view text) {
    return XMPSidecarMerge::escapeText(text, true);
}

std::optional<std::string> numberText(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    // An integral value past int64, such as 1e20, gives none here and does not fall through to the
    // two-decimal form.
    if (value == std::trunc(value)) return integerText(value);
    return platform::formatFixed(value, 2);
}

std::optional<std::string> roundedText(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    // A value such as -0.4 rounds to -0.0, which the integer cast turns into "0".
    return integerText(std::round(value));
}

}  // namespace quillmarsh::XMPPacketBuilder

namespace quillmarsh {

std::string makePacket(const XMPMetadata& metadata) {
    XMPPacketBuilder::Lines out;
    if (metadata.btAssetID) {
        std::string id = platform::Text::trimWhitespace(*metadata.btAssetID);
        if (!id.empty()) {
            // The template does not declare the bt prefix, so its declaration is added together
            // with the property. An identifier of white space alone adds neither.
            out.add("xmlns:bt", XMPNamespace::brambleton);
            out.add("bt:AssetID", XMPPacketBuilder::xmlEscaped(id));
        }
    }
    if (const auto& basic = metadata.basic) {
        if (basic->modifyDate) {
            std::string date = basic->modifyDate->iso8601(true);
            if (!date.empty()) out.add("xmp:ModifyDate", date);
        }
        out.integer("xmp:Rating", basic->rating);
        out.text("xmp:Label", basic->label);
    }
    if (metadata.cameraRawSettings)
        XMPPacketBuilder::addCameraRaw(out, *metadata.cameraRawSettings);
    return XMPPacketBuilder::packet(out.all());
}

}  // namespace quillmarsh
