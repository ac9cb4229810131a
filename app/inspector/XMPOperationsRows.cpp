#include "app/inspector/XMPOperationsRows.hpp"

#include "platform/Text.hpp"

namespace quillmarsh {

std::string xmpOperationTitle(std::string_view code) {
    std::string title;
    std::string_view rest = code;
    while (!rest.empty()) {
        const auto end = rest.find_first_of(" _");
        const std::string_view word = rest.substr(0, end);
        if (!title.empty()) title += ' ';
        title += word == "XMP" ? std::string(word) : platform::Text::lowercased(word);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    if (!title.empty() && title[0] >= 'a' && title[0] <= 'z') title[0] = char(title[0] - 'a' + 'A');
    return title;
}

std::vector<XMPOperationRow> xmpOperationRows(const std::vector<XMPOperation>& operations,
                                              platform::TimeZone zone) {
    std::vector<XMPOperationRow> rows;
    rows.reserve(operations.size());
    for (auto it = operations.rbegin(); it != operations.rend(); ++it)
        rows.push_back({it->id, xmpOperationTitle(it->operation),
                        it->timestamp.format("HH:mm:ss.SSS", zone), it->fileName, it->details});
    return rows;
}

}  // namespace quillmarsh
