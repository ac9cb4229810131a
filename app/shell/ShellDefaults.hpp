// The shell's defaults keys: the inspector's width, the bulk-paste question
// turned off, and the flags of the one-time migrations. Constants; any thread.
#pragma once

#include "platform/UserDefaults.hpp"

namespace quillmarsh {

struct ShellDefaults {
    // Points; a stored width under NewContentView::minimumInspectorWidth is ignored.
    static constexpr platform::DefaultsKey<double> inspectorWidth{"inspectorWidth", 300};
    static constexpr platform::DefaultsKey<bool> skipBulkPasteConfirmation{
        "com.mossgardener.pasteDevelop.skipBulkConfirm", false};
    static constexpr platform::DefaultsKey<bool> sandboxDataMigrated{"BTSandboxDataMigrationV1Done",
                                                                     false};
    static constexpr platform::DefaultsKey<bool> bundleIdentityMigrated{
        "BTBundleIdentityMigrationV1Done", false};
    static constexpr platform::DefaultsKey<bool> tindlewoodRemoved{"bt.tindleWoodRemoved.v1",
                                                                   false};
};

}  // namespace quillmarsh
