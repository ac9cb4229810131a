// The EXIF tab's loaded state: the file shown and its property dictionary,
// read on the global user-initiated queue and kept on the main queue. Each
// load has a generation, so an answer for an earlier selection never replaces
// a later one. Main thread, except the reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/URL.hpp"
#include "platform/Value.hpp"

namespace quillmarsh {

class EXIFPaneModel : public std::enable_shared_from_this<EXIFPaneModel> {
public:
    // Empty for a file it cannot read.
    using Reader = std::function<platform::ValueMap(const std::filesystem::path&)>;
    static platform::ValueMap readProperties(const std::filesystem::path& path);

    static std::shared_ptr<EXIFPaneModel> make(Reader reader = readProperties);

    // The selected image file, or none. The file changes at once; the
    // properties stay those of the previous file until the new ones arrive.
    void load(std::optional<platform::URL> file);

    const std::optional<platform::URL>& file() const { return file_; }
    const platform::ValueMap& properties() const { return properties_; }

    // Told on the main thread whenever file() or properties() changed.
    std::function<void()> onChange;

private:
    explicit EXIFPaneModel(Reader reader) : reader_(std::move(reader)) {}
    void changed() const {
        if (onChange) onChange();
    }

    Reader reader_;
    std::optional<platform::URL> file_;
    platform::ValueMap properties_;
    std::uint64_t generation_ = 0;
};

}  // namespace quillmarsh
