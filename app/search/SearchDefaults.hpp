// The search index's defaults keys: the indexing and analysis switches (an
// absent key means on). Constants; any thread.
#pragma once

#include "platform/UserDefaults.hpp"

namespace quillmarsh {

struct SearchDefaults {
    static constexpr platform::DefaultsKey<bool> indexingEnabled{"BTSearchIndexingEnabled", true};
    static constexpr platform::DefaultsKey<bool> visionEnabled{"BTSearchVisionEnabled", true};
    static constexpr platform::DefaultsKey<bool> peopleEnabled{"BTSearchPeopleEnabled", true};
};

}  // namespace quillmarsh
