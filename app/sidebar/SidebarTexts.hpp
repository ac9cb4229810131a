// The sidebar's user-visible texts in the languages besides English: the
// favourites' rows, their menu and help, the menus of the shared-content
// sections it hosts, the filter panel's headers and their tips, the people
// section, the path bar, the facet sections' titles (under the panel's own
// keys) and the date rows. Registered once at launch, from any thread,
// before the first window opens.
#pragma once

namespace quillmarsh::SidebarTexts {

void registerTranslations();

}  // namespace quillmarsh::SidebarTexts
