// The main window as the program's launch makes it in an Italian session: the
// texts its views take while they are made come from the Italian tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/shell/ui/MainWindow.hpp"
#include "app/shell/ui/tests/composition/ComposedProgram.hpp"
#include "app/sidebar/ui/FilterPanelView.hpp"
#include "app/sidebar/ui/FolderBrowserView.hpp"
#include "platform/L10n.hpp"
#include "platform/qt/ShownTexts.hpp"

namespace quillmarsh {
namespace {

TEST(SessionLanguageCompositionTest, AnItalianWindowShowsTheSidebarInItalian) {
    platform::L10n::setLanguage("it_IT");
    auto& program = testing::composedProgram();
    const auto shows = [](const std::vector<std::string>& shown, std::string_view text) {
        return std::ranges::count(shown, text) > 0;
    };

    const auto* filters = program.window().findChild<FilterPanelView*>();
    ASSERT_NE(filters, nullptr);
    const auto filterTexts = platform::qt::shownTexts(*filters);
    for (const char* title : {"Catalogo", "Filtro"})
        EXPECT_TRUE(shows(filterTexts, title)) << title;
    for (const char* title : {"Catalog", "Filter"})
        EXPECT_FALSE(shows(filterTexts, title)) << title;

    const auto* sidebar = program.window().findChild<FolderBrowserView*>();
    ASSERT_NE(sidebar, nullptr);
    const auto sidebarTexts = platform::qt::shownTexts(*sidebar);
    EXPECT_TRUE(shows(sidebarTexts, "Aggiungi cartella…"));
    EXPECT_FALSE(shows(sidebarTexts, "Add Folder…"));
}

}  // namespace
}  // namespace quillmarsh
