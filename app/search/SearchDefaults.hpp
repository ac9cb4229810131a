// The search index's defaults keys: the indexing switch. Constants; any thread.
#pragma once

#include "platform/UserDefaults.hpp"

namespace quillmarsh {

struct SearchDefaults {
    static constexpr platform::DefaultsKey<bool> indexingEnabled{"BTSearchIndexingEnabled", true};
};

}  // namespace quillmarsh
