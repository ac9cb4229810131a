/*
 * Gives Italian names for a fixed set of English labels, from a table built and sorted at compile
 * time. A binary search over that table serves single lookups, and the translator wraps the same
 * search for whole lists of labels. Nothing is loaded or changed at run time, so the translator
 * keeps no state of its own.
 */
#include "app/search/SearchLabelNames.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace quillmarsh::SearchLabelNames {

namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// Sorted by the English label.
constexpr auto italianNames = [] {
    // The size must match the entries: one too many does not compile, while one too few leaves an
    // empty pair that sorts to the front and makes an empty label find an empty name.
    std::array<Pair, 80> names = {{
        {"airplane", "aereo"},         {"apple", "mela"},
        {"backpack", "zaino"},         {"banana", "banana"},
        {"baseball bat", "mazza da baseball"}, {"baseball glove", "guantone da baseball"},
        {"bear", "orso"},              {"bed", "letto"},
        {"bench", "panchina"},         {"bicycle", "bicicletta"},
        {"bird", "uccello"},           {"boat", "barca"},
        {"book", "libro"},             {"bottle", "bottiglia"},
        {"bowl", "ciotola"},           {"broccoli", "broccoli"},
        {"bus", "autobus"},            {"cake", "torta"},
        {"car", "auto"},               {"carrot", "carota"},
        {"cat", "gatto"},              {"cell phone", "cellulare"},
        {"chair", "sedia"},            {"clock", "orologio"},
        {"couch", "divano"},           {"cow", "mucca"},
        {"cup", "tazza"},              {"dining table", "tavolo da pranzo"},
        {"dog", "cane"},               {"donut", "ciambella"},
        {"elephant", "elefante"},      {"fire hydrant", "idrante"},
        {"fork", "forchetta"},         {"frisbee", "frisbee"},
        {"giraffe", "giraffa"},        {"hair drier", "asciugacapelli"},
        {"handbag", "borsetta"},       {"horse", "cavallo"},
        {"hot dog", "hot dog"},        {"keyboard", "tastiera"},
        {"kite", "aquilone"},          {"knife", "coltello"},
        {"laptop", "portatile"},       {"microwave", "microonde"},
        {"motorcycle", "moto"},        {"mouse", "mouse"},
        {"orange", "arancia"},         {"oven", "forno"},
        {"parking meter", "parchimetro"}, {"person", "persona"},
        {"pizza", "pizza"},            {"potted plant", "pianta in vaso"},
        {"refrigerator", "frigorifero"}, {"remote", "telecomando"},
        {"sandwich", "panino"},        {"scissors", "forbici"},
        {"sheep", "pecora"},           {"sink", "lavandino"},
        {"skateboard", "skateboard"},  {"skis", "sci"},
        {"snowboard", "snowboard"},    {"spoon", "cucchiaio"},
        {"sports ball", "pallone"},    {"stop sign", "segnale di stop"},
        {"suitcase", "valigia"},       {"surfboard", "tavola da surf"},
        {"teddy bear", "orsacchiotto"}, {"tennis racket", "racchetta da tennis"},
        {"tie", "cravatta"},           {"toaster", "tostapane"},
        {"toilet", "gabinetto"},       {"toothbrush", "spazzolino"},
        {"traffic light", "semaforo"}, {"train", "treno"},
        {"truck", "camion"},           {"tv", "televisore"},
        {"umbrella", "ombrello"},      {"vase", "vaso"},
        {"wine glass", "bicchiere da vino"}, {"zebra", "zebra"},
    }};
    // Sorting here means a new entry can go anywhere in the list and the binary search still finds
    // it. Labels must stay unique, since with two equal ones it is not defined which name is
    // found.
    std::ranges::sort(names, {}, &Pair::first);
    return names;
}();

class TableTranslator final : public LabelTranslator {
public:
    bool isInstalled(std::string_view target) override { return target == language; }
    // Another target language fails the whole call, but a label missing from the table is merely
    // left out: "cat", "xyz", "dog" gives two responses. Results must therefore be matched by
    // label, not by position. An empty list succeeds with no responses.
    std::expected<std::vector<Response>, std::string> translate(const std::vector<std::string>& labels,
                                                                std::string_view target) override {
        if (target != language)
            return std::unexpected("no label names for “" + std::string(target) + "”");
        std::vector<Response> out;
        for (const auto& label : labels)
            if (auto name = italian(label)) out.push_back({label, label, std::string(*name)});
        return out;
    }
};

}  // namespace

std::optional<std::string_view> italian(std::string_view label) {
    // Finds the first entry not less than the label, which need not be equal: "cab" lands on
    // "cake" and is turned down by the comparison below, and anything after "zebra" reaches the
    // end. Case counts, so "Dog" has no name.
    const auto found = std::ranges::lower_bound(italianNames, label, {}, &Pair::first);
    if (found == italianNames.end() || found->first != label) return std::nullopt;
    // The view points into a string literal, so it stays valid after the caller's label is gone.
    return found->second;
}

// Each call makes a new object; as it holds no data, separate instances answer alike.
std::shared_ptr<LabelTranslator> translator() {
    return std::make_shared<TableTranslator>();
}

}  // namespace quillmarsh::SearchLabelNames
