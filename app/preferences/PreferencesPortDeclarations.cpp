/*
 * Pairs three port names with functions that report whether each service is installed; passing the
 * functions rather than their results lets an installation made after declaration still be seen.
 */
#include "app/preferences/PreferencesPortDeclarations.hpp"

#include "app/preferences/OpenWithPreferences.hpp"
#include "app/preferences/PreferencesPaneModel.hpp"

namespace quillmarsh {

void declarePreferencesPorts(platform::PortRegistry& registry) {
    registry.declare("PreferencesServices.contentFilter", &PreferencesServices::hasContentFilter);
    registry.declare("PreferencesServices.librarySync", &PreferencesServices::hasLibrarySync);
    registry.declare("OpenWithPreferences.rawEditorOpener", &OpenWithPreferences::hasRawEditorOpener);
}

}  // namespace quillmarsh
