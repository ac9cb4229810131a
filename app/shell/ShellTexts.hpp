// The main window's frame texts in the languages besides English: the menu
// bar's menus and items (the titles of `menuCommands` and `menuBarMenus`, the
// View menu's sort keys and choices), the toolbar's titles, counts, controls
// and tips, and the grid area's notice when the filters leave nothing.
// Registered once at launch, from any thread, before the first window opens.
#pragma once

namespace quillmarsh::ShellTexts {

void registerTranslations();

}  // namespace quillmarsh::ShellTexts
