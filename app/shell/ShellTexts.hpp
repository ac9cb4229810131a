// The main window's frame texts in the languages besides English: the menu
// bar's menus and items (the titles of `menuCommands` and `menuBarMenus`, the
// View menu's sort choices), and the toolbar's titles, counts, controls and
// tips. Registered once at launch, from any thread, before the first window
// opens.
#pragma once

namespace quillmarsh::ShellTexts {

void registerTranslations();

}  // namespace quillmarsh::ShellTexts
