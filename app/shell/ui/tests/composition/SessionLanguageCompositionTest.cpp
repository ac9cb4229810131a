// The main window as the program's launch makes it in an Italian session: the
// texts its views take while they are made come from the Italian tables.
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/feedback/PNWEFeedbackChatVM.hpp"
#include "app/feedback/ui/PNWEFeedbackChatButton.hpp"
#include "app/feedback/ui/PNWEFeedbackPaletteController.hpp"
#include "app/feedback/ui/PNWEFeedbackWindow.hpp"
#include "app/filecommands/FileRenameService.hpp"
#include "app/grid/GridController.hpp"
#include "app/grid/GridRename.hpp"
#include "app/grid/ui/GridPainter.hpp"
#include "app/inspector/ui/CacheLogView.hpp"
#include "app/preferences/ui/PreferencesView.hpp"
#include "app/preferences/ui/SettingsWindow.hpp"
#include "app/publishing/PublishError.hpp"
#include "app/publishing/SharedGalleryService.hpp"
#include "app/publishing/ui/PublishedGalleriesWindowController.hpp"
#include "app/search/SearchFieldCore.hpp"
#include "app/search/SearchQuery.hpp"
#include "app/sharing/ContentFilterTexts.hpp"
#include "app/sharing/FolderShareCommands.hpp"
#include "app/sharing/FolderShareError.hpp"
#include "app/sharing/FolderShareParticipants.hpp"
#include "app/sharing/SensitiveContentGate.hpp"
#include "app/shell/GridAreaModel.hpp"
#include "app/shell/MainToolbarModel.hpp"
#include "app/shell/ui/GridAreaView.hpp"
#include "app/shell/ui/MainToolbar.hpp"
#include "app/shell/ui/MainWindow.hpp"
#include "app/shell/ui/tests/composition/ComposedProgram.hpp"
#include "app/sidebar/FolderRowText.hpp"
#include "app/sidebar/PathBarCrumbs.hpp"
#include "app/sidebar/PeopleSection.hpp"
#include "app/sidebar/ui/FilterPanelView.hpp"
#include "app/sidebar/ui/FolderBrowserView.hpp"
#include "app/sidebarsections/SidebarNodeSelection.hpp"
#include "app/spacemap/ui/SpaceMapPane.hpp"
#include "app/sync/LibrarySyncStatus.hpp"
#include "app/sync/SyncStatusPresentation.hpp"
#include "app/viewers/FullscreenPageSheet.hpp"
#include "app/viewers/VectorDocumentRenderer.hpp"
#include "app/viewers/ui/FullscreenOverlayGate.hpp"
#include "platform/ImageSource.hpp"
#include "platform/L10n.hpp"
#include "platform/qt/ShownTexts.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

// The menu bar's titles, then every item's and submenu's title in menu order.
std::vector<std::string> menuTexts(const QMenuBar& bar) {
    // Titles come first and contents second, so the result is a flat list. It is meant for
    // whole-text lookups with shows(), not for telling which menu an item belongs to.
    std::vector<std::string> texts;
    // A lambda cannot name itself inside its own initializer, so it receives itself as `self` and
    // passes that on for each nested menu.
    const auto addMenu = [&texts](const QMenu& menu, const auto& self) -> void {
        for (const QAction* action : menu.actions()) {
            if (action->isSeparator()) continue;
            texts.push_back(action->text().toStdString());
            // The submenu's own title has already been added by the line above, so "Sort By"
            // stands just before the sort keys below it.
            if (const QMenu* submenu = action->menu()) self(*submenu, self);
        }
    };
    // These are the bar's own entries. The second loop visits the same actions again for their
    // menus and does not add the titles a second time.
    for (const QAction* action : bar.actions()) texts.push_back(action->text().toStdString());
    for (const QAction* action : bar.actions())
        if (const QMenu* menu = action->menu()) addMenu(*menu, addMenu);
    return texts;
}

// The toolbar's texts for a wide window on a folder of `images` photos, then
// on a search that found `results`, with the search field's placeholder.
std::vector<std::string> toolbarTexts(MainToolbar& toolbar, std::int64_t images,
                                      std::int64_t results) {
    // The toolbar is put into two states in turn, and its texts are read after each update,
    // because the second update replaces what the first one showed. The toolbar is left in the
    // search state on return.
    MainToolbarInputs folder;
    folder.width = 1200;
    folder.currentDirectory = platform::URL::fileURL("/photos/Mare");
    // With `images` at 79 both counts are 79, which is the state expected to read "79 images" or
    // "79 immagini".
    folder.shown = folder.total = images;
    toolbar.update(folder);
    auto texts = platform::qt::shownTexts(toolbar);
    // The copy keeps the width, the folder and `total`, so only the search and the shown count
    // differ. A call with 79 and 0 describes a search that found 0 in a folder of 79.
    MainToolbarInputs search = folder;
    search.search = MainToolbarInputs::Search{"mare", false, {}};
    search.shown = results;
    toolbar.update(search);
    std::ranges::copy(platform::qt::shownTexts(toolbar), std::back_inserter(texts));
    // The placeholder is read separately from the field, after the search update. With no field
    // nothing is added, and a caller looking for "Search" or "Cerca" then fails on that text.
    if (const auto* field = toolbar.findChild<QLineEdit*>())
        texts.push_back(field->placeholderText().toStdString());
    return texts;
}

// The match covers the whole text, case and punctuation included. "Filter" does not match "Clear
// Filters", so an absence check on a short word is not upset by a longer text that contains it.
bool shows(const std::vector<std::string>& shown, std::string_view text) {
    return std::ranges::count(shown, text) > 0;
}

// The menu bar's item of that title, or null.
QAction* menuAction(ProgramComposition& program, const char* title) {
    // Callers check the result for null before they trigger it, so a missing bar and a missing
    // item both end as a failed assertion.
    if (!program.window().menuBar()) return nullptr;
    // findChildren also descends into nested objects, so an item inside a menu is found as well as
    // a title on the bar. The first match wins. The title must be in the session's language and
    // match exactly: "Impostazioni…" ends in the single ellipsis character, not three dots.
    for (QAction* action : program.window().menuBar()->findChildren<QAction*>())
        if (action->text() == QString(title)) return action;
    return nullptr;
}

// The language is set before the program is composed, because views take texts while they are
// being made. Setting it afterwards would leave those texts as they were. The other tests keep the
// same order.
TEST(SessionLanguageCompositionTest, AnItalianWindowShowsTheSidebarInItalian) {
    platform::L10n::setLanguage("it_IT");
    auto& program = testing::composedProgram();

    // The sidebar parts are looked up by type below the window. ASSERT_NE ends the test on null,
    // before the pointer is dereferenced.
    const auto* filters = program.window().findChild<FilterPanelView*>();
    ASSERT_NE(filters, nullptr);
    const auto filterTexts = platform::qt::shownTexts(*filters);
    // Both directions are checked: the Italian title must be there and the English one must be
    // gone. The first check alone would also pass if both were shown side by side.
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

// The favourites' rows, their help and symbols, an unnamed person and the
// path bar's first crumb take the sidebar's Italian table.
TEST(SessionLanguageCompositionTest, TheSidebarsRowsPeopleAndPathBarSpeakItalian) {
    platform::L10n::setLanguage("it_IT");
    // The returned program is not needed here. The functions under test are called directly with
    // made-up folders, people and nodes, and their strings are compared.
    testing::composedProgram();
    // The three folders cover a photo file, a folder on an absent disk and the same folder with
    // its disk present. The last two differ, apart from their random identifiers, just in the
    // final flag.
    const MappedFolder photo{platform::UUID::random(),
                             platform::URL::fileURL("/photos/Mare/IMG_1.jpg"), true, true};
    const MappedFolder unplugged{platform::UUID::random(),
                                 platform::URL::fileURL("/media/anna/Card/DCIM", true), false,
                                 false};
    const MappedFolder plugged{platform::UUID::random(),
                               platform::URL::fileURL("/media/anna/Card/DCIM", true), false, true};
    // The photo's subtitle names its parent folder: "/photos/Mare/IMG_1.jpg" gives "foto · Mare".
    EXPECT_EQ(folderRowShownSubtitle(photo, std::nullopt), "foto · Mare");
    EXPECT_EQ(folderRowShownSubtitle(unplugged, std::nullopt), "Disco non collegato");
    // From here on each text is appended in a fixed order, because the whole list is compared at
    // the end. The second call, with `true`, asks for the cloud folder's wording of the same row's
    // help.
    std::vector<std::string> shown = {folderRowHelp(photo), folderRowHelp(photo, true),
                                      folderRowHelp(unplugged)};
    // The two folders together yield five help texts, the unplugged one's first. "Condivisa con
    // altre persone tramite il cloud" is therefore expected twice, once for each folder.
    for (const auto& folder : {unplugged, plugged})
        for (const auto& accessory : folderRowAccessories(folder, true, false, true))
            shown.push_back(accessory.help);
    // The empty name is the point of this person: it makes the display name fall back to "Persona
    // senza nome".
    shown.push_back(personDisplayName(SearchPerson{1, "", std::nullopt, 0, false, 3}));
    // What the shared-content sections' menus offer to remove.
    for (const auto& node : {SidebarNode::person("Ann"), SidebarNode::device("mac-1"),
                             SidebarNode::sharedFolder(platform::UUID::random()),
                             SidebarNode::sharedByMeFolder("/photos/Mare")})
        shown.push_back(node.removalTitle());
    // The crumbs the window's path bar shows for a photo.
    const auto crumbs = pathBarCrumbs(platform::URL::fileURL("/photos/Mare/IMG_1.jpg"));
    // front() on an empty vector is undefined behaviour, so the test must stop here if there are
    // no crumbs.
    ASSERT_FALSE(crumbs.empty());
    shown.push_back(crumbs.front().name);
    // Fourteen entries in the order they were appended: three row helps, five accessories, one
    // person, four removal titles and one crumb. Neighbouring string literals without a comma are
    // joined into one entry, so a dropped comma would merge two texts.
    const std::vector<std::string> italian = {
        "Foto di questa cartella e delle sue sottocartelle. I documenti impaginati (PDF, SVG, AI, "
        "EPS) non sono contati, quindi il numero può essere minore di quello delle immagini della "
        "griglia.",
        "Foto di questa cartella del cloud e delle sue sottocartelle. “11/26” vuol dire 26 foto, "
        "11 delle quali già scaricate su questo computer; le altre arrivano da sole.",
        "Questo preferito si trova su un disco esterno non collegato. Ricollegalo e la cartella "
        "torna da sola: non è stato rimosso nulla.",
        "Disco esterno non collegato",
        "Condivisa con altre persone tramite il cloud",
        "Preparazione delle miniature della cartella…",
        "Su un disco esterno",
        "Condivisa con altre persone tramite il cloud",
        "Persona senza nome",
        "Smetti di partecipare a tutte le cartelle condivise…",
        "Rimuovi dalla barra laterale…",
        "Smetti di partecipare…",
        "Interrompi la condivisione",
        "Questo computer"};
    // Comparing whole vectors also catches a text that is missing, extra or out of place, which a
    // lookup with shows() would not.
    EXPECT_EQ(shown, italian);
}

// The menu bar's titles and, beside each, the English name of its menu.
std::vector<std::pair<std::string, std::string>> menuTitles(const QMenuBar& bar) {
    // The object name identifies a menu independently of its translated title, so a pair such as
    // "Edit" and "Modifica" proves that the right menu got the right title.
    std::vector<std::pair<std::string, std::string>> titles;
    // Bar entries without a menu are skipped, since they have no menu whose object name could be
    // read.
    for (const QAction* action : bar.actions())
        if (action->menu())
            titles.emplace_back(action->menu()->objectName().toStdString(),
                                action->text().toStdString());
    return titles;
}

// The English texts of the window's frame, each also its key.
const std::vector<std::string> englishMenuTitles{"File",    "Edit",  "View",  "Share",     "Go",
                                                 "Presets", "Photo", "Label", "Transform", "Help"};
// The list is used both ways: an Italian window must show none of these, an English one all of
// them. An entry therefore needs an Italian text that differs from it, and must appear in the
// menus or in the toolbar as toolbarTexts() sets it up. Texts with counts are checked apart, since
// they depend on the numbers passed in.
const std::vector<std::string> englishFrameTexts{"Settings…",
                                                 "Quit",
                                                 "Copy",
                                                 "Paste",
                                                 "Select All",
                                                 "Sort By",
                                                 "Back",
                                                 "Edit Image...",
                                                 "No saved presets",
                                                 "Copy RAW Settings",
                                                 "Export Recognized Tags to XMP…",
                                                 "Red",
                                                 "None",
                                                 "Rotate Clockwise",
                                                 "Send Feedback…",
                                                 "Name",
                                                 "Capture Date",
                                                 "Date Modified",
                                                 "File Size",
                                                 "Rating",
                                                 "Color Label",
                                                 "Kind",
                                                 "Show Subfolders",
                                                 "Group",
                                                 "Search",
                                                 "Search: mare"};

// Menus and toolbar are checked twice: first for the Italian texts one by one, then for the
// absence of the shared English list.
TEST(SessionLanguageCompositionTest, AnItalianWindowShowsItsMenuBarAndToolbarInItalian) {
    platform::L10n::setLanguage("it_IT");
    auto& program = testing::composedProgram();
    ASSERT_NE(program.window().menuBar(), nullptr);
    const auto menus = menuTexts(*program.window().menuBar());
    // The order must follow englishMenuTitles, because the two lists are paired by index below.
    // "File" is the same word in both languages, so it could not serve as an absence check.
    const std::vector<std::string> italianMenuTitles{
        "File", "Modifica",  "Vista",     "Condividi", "Vai", "Preimpostazioni",
        "Foto", "Etichetta", "Trasforma", "Aiuto"};
    std::vector<std::pair<std::string, std::string>> expected;
    // The loop runs over the Italian list and indexes the English one, so the English list must be
    // at least as long. Both hold ten titles.
    for (std::size_t i = 0; i < italianMenuTitles.size(); ++i)
        expected.emplace_back(englishMenuTitles[i], italianMenuTitles[i]);
    EXPECT_EQ(menuTitles(*program.window().menuBar()), expected);
    for (const char* item :
         {"Impostazioni…", "Esci", "Copia", "Incolla", "Seleziona tutto", "Ordina per", "Indietro",
          "Modifica immagine...", "Rosso", "Invia feedback…", "Nessuna preimpostazione salvata"})
        EXPECT_TRUE(shows(menus, item)) << item;
    // View ▸ Ordina per: the sort keys.
    for (const char* key : {"Nome", "Data di scatto", "Data di modifica", "Dimensione file",
                            "Valutazione", "Etichetta colore", "Tipo"})
        EXPECT_TRUE(shows(menus, key)) << key;

    ASSERT_NE(program.window().toolbar(), nullptr);
    // Counts of 1 and 1 ask for the singular forms, "1 immagine" and "1 risultato". Counts of 79
    // and 0 ask for the plurals, which zero takes too: "0 risultati".
    const auto oneEach = toolbarTexts(*program.window().toolbar(), 1, 1);
    const auto many = toolbarTexts(*program.window().toolbar(), 79, 0);
    for (const char* text : {"Mostra sottocartelle", "Raggruppa", "Cerca", "Ricerca: mare",
                             "1 immagine", "1 risultato"})
        EXPECT_TRUE(shows(oneEach, text)) << text;
    for (const char* text : {"79 immagini", "0 risultati"}) EXPECT_TRUE(shows(many, text)) << text;

    // The menus and the toolbar's texts are joined because englishFrameTexts mixes both: "Quit"
    // belongs to a menu, "Search: mare" to the toolbar.
    auto shown = menus;
    shown.insert(shown.end(), many.begin(), many.end());
    for (const auto& english : englishFrameTexts) EXPECT_FALSE(shows(shown, english)) << english;
    for (const char* english : {"79 images", "0 results"})
        EXPECT_FALSE(shows(many, english)) << english;
}

// A folder with photos that the filters all leave out: the grid area's notice
// and its button come from the Italian table.
TEST(SessionLanguageCompositionTest, TheGridAreaSaysInItalianThatTheFiltersLeaveNothing) {
    platform::L10n::setLanguage("it_IT");
    auto& program = testing::composedProgram();
    auto* area = program.window().findChild<GridAreaView*>();
    ASSERT_NE(area, nullptr);
    // These flags single out one case: a folder is open and has items, but none are left after
    // filtering. An empty folder would differ in `currentItemsEmpty`.
    GridAreaInputs filteredOut;
    filteredOut.hasCurrentDirectory = true;
    filteredOut.currentItemsEmpty = false;
    filteredOut.filteredItemsEmpty = true;
    // The flags go through gridAreaContent() first and the view gets its result, so the test
    // covers both the choice of notice and its display.
    area->update(gridAreaContent(filteredOut));
    const auto shown = platform::qt::shownTexts(*area);
    for (const char* text : {"Nessun elemento corrisponde ai filtri selezionati", "Azzera filtri"})
        EXPECT_TRUE(shows(shown, text)) << text;
    for (const char* text : {"No items match the selected filters", "Clear Filters"})
        EXPECT_FALSE(shows(shown, text)) << text;
}

// The full-screen viewer made with the window and the viewers' alerts take
// the viewers' Italian table.
TEST(SessionLanguageCompositionTest, TheViewerSpeaksItalian) {
    platform::L10n::setLanguage("it_IT");
    auto& program = testing::composedProgram();
    auto* viewer = program.window().findChild<FullscreenOverlayGate*>();
    ASSERT_NE(viewer, nullptr);
    // findChild returns one line edit below the viewer, and its placeholder asks who a person is.
    const auto* naming = viewer->findChild<QLineEdit*>();
    ASSERT_NE(naming, nullptr);
    EXPECT_EQ(naming->placeholderText().toStdString(), "Chi è?");
    const auto refusal =
        VectorDocumentRenderer::refuseDevelop(platform::URL::fileURL("/photos/logo.svg"));
    // The refusal must hold a value before its message is read through `->` below.
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->message, "logo.svg è un documento vettoriale");
    // Just the beginning is compared. The streamed value prints the whole text if the check fails.
    EXPECT_TRUE(refusal->informativeText.starts_with("I file SVG, PDF")) << refusal->informativeText;
    // The label has two forms. Numbers 3 and 9 give the fraction "3/9", while 9 and 9 give the
    // plain count "9 pagine". The cache level supplies the pixel size: 1024 for medium and 512 for
    // small.
    EXPECT_EQ(sheetLabel(3, 9, CacheLevel::medium), "foglio 3/9 · 1024px");
    EXPECT_EQ(sheetLabel(9, 9, CacheLevel::small), "foglio 9 pagine · 512px");
    // The names Edit ▸ Undo gives the viewer's and the grid's gestures.
    for (auto [english, italian] :
         {std::pair{"Set Rating", "Imposta valutazione"},
          std::pair{"Set Color Label", "Imposta etichetta colore"}, std::pair{"Rotate", "Ruota"},
          std::pair{"Duplicate", "Duplica"}, std::pair{"New Version", "Nuova versione"}})
        EXPECT_EQ(platform::L10n::text(english, english), italian);
    // The rename dialog and a refused rename's reason.
    const auto rename = GridRename::prompt(platform::URL::fileURL("/photos/a.jpg"));
    // The prompt is built for "a.jpg", and its explanation must carry that file's extension,
    // ".jpg", inside the translated sentence.
    EXPECT_EQ(rename.message, "Rinomina file");
    EXPECT_EQ(rename.informativeText, "Scrivi un nuovo nome. L'estensione “.jpg” resta.");
    EXPECT_EQ(rename.accept, "Rinomina");
    // The error is filled in by hand, so no file has to exist or be renamed to get its text.
    FileRenameError taken;
    taken.kind = FileRenameError::Kind::destinationExists;
    taken.name = "b.jpg";
    EXPECT_EQ(taken.description(), "“b.jpg” esiste già in questa cartella.");
    // Library sync's status and account lines.
    EXPECT_EQ(accountStatusText(platform::cloud::AccountStatus::couldNotDetermine),
              "Non determinabile");
    // A count of 1 is used, and title and detail are worded separately: "1 da caricare" against "1
    // foto da caricare."
    const SyncStatusPresentation one(LibrarySyncStatus::uploading(1));
    EXPECT_EQ(one.title, "1 da caricare");
    EXPECT_EQ(one.detail, "1 foto da caricare.");
    EXPECT_EQ(SyncStatusPresentation(LibrarySyncStatus::paused()).title, "In pausa");
}

// This is the counterpart of the Italian test and uses the same English list, now expecting each
// entry to be present. It also shows that the absence checks there look for texts the window
// really uses.
TEST(SessionLanguageCompositionTest, AnEnglishWindowKeepsItsMenuBarAndToolbarTexts) {
    platform::L10n::setLanguage("en");
    auto& program = testing::composedProgram();
    const auto menus = menuTexts(*program.window().menuBar());
    std::vector<std::pair<std::string, std::string>> expected;
    // In English the object name and the shown title are the same word, so each title is paired
    // with itself.
    for (const auto& title : englishMenuTitles) expected.emplace_back(title, title);
    EXPECT_EQ(menuTitles(*program.window().menuBar()), expected);
    auto shown = menus;
    // The toolbar's texts join the menus' before the check, since the English list draws on both.
    std::ranges::copy(toolbarTexts(*program.window().toolbar(), 79, 0), std::back_inserter(shown));
    for (const auto& english : englishFrameTexts) EXPECT_TRUE(shows(shown, english)) << english;
    for (const char* english : {"79 images", "0 results"})
        EXPECT_TRUE(shows(shown, english)) << english;
    // The singular forms need a second pass, because the call above asked for 79 and 0.
    const auto oneEach = toolbarTexts(*program.window().toolbar(), 1, 1);
    for (const char* english : {"1 image", "1 result"})
        EXPECT_TRUE(shows(oneEach, english)) << english;
}

// A photo whose picture cannot be made: its cell says so, and why, in the
// session's language.
TEST(SessionLanguageCompositionTest, AnUnreadablePhotosCellSaysWhyInItalian) {
    platform::L10n::setLanguage("it_IT");
    testing::composedProgram();
    // The grid gets no commands and no picture source. The test itself hands the failed picture to
    // the store further down.
    GridController grid{{}, GridCommands::none(), GridPictureSource::none()};
    // The sizes are set before desiredPixelSize() is read, since that value is part of the key
    // under which the store files the result.
    grid.setViewSize(448, 500);
    grid.setThumbnailSize(200);
    MGGridItem photo;
    photo.url = platform::URL::fileURL("/photos/Mare/rotta.jpg");
    photo.itemID = "image-" + photo.url.path();
    photo.name = "rotta.jpg";
    grid.setItems({photo});
    GridPainterFonts fonts;
    // This frame's draw list is discarded. The one that is examined is built later, after the
    // failure has reached the store.
    grid.buildFrame(fonts);
    platform::ImageSourceError unreadable;
    unreadable.kind = platform::ImageSourceError::Kind::cannotOpen;
    // The reason is taken from the error itself and kept, so the cell's text can be compared with
    // the very string that was delivered.
    const std::string reason = unreadable.reason();
    EXPECT_EQ(reason, "Danneggiata, o in un formato di immagine che questo programma non legge");
    // The delivery carries an empty picture and a reason, which is how this test describes a
    // failed photo. It uses the same URL and pixel size as the lookup below; with another size the
    // key would not match.
    auto failed = ThumbnailStore::Delivery::settled(photo.url, grid.desiredPixelSize(), {});
    failed.reason = reason;
    grid.store().setThumbnail(failed);
    // The entry is waited for, not assumed to be there as soon as setThumbnail() returns. The
    // frame built next depends on it.
    ASSERT_TRUE(testing::turnUntil([&] {
        return grid.store().entry(ThumbnailStore::key(photo.url, grid.desiredPixelSize()));
    }));
    std::vector<std::string> said;
    const GridDrawList frame = grid.buildFrame(fonts);
    // Index 0 is the single photo in the grid. Marks without text and the "!" sign are left out,
    // so `said` holds the headline followed by the lines of the reason.
    for (const auto* mark : frame.find(GridDrawRole::unreadable, 0))
        if (!mark->text.empty() && mark->text != "!") said.push_back(mark->text);
    // front() below needs at least one text.
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.front(), "Non leggibile");
    std::string why;
    // The reason may be spread over several marks. They are joined with single spaces, and the
    // first one, at index 1, gets none in front.
    for (std::size_t i = 1; i < said.size(); ++i) why += (i > 1 ? " " : "") + said[i];
    // The cell may cut the reason short with an ellipsis, so just the part before it is compared:
    // "Danneggiata, o in…" would be checked as "Danneggiata, o in". Without an ellipsis find()
    // returns npos and substr() keeps the whole text.
    EXPECT_TRUE(reason.starts_with(why.substr(0, why.find("…")))) << why;
    // Any string starts with the empty string, so the check above would also pass if the cell gave
    // no reason at all. This line rules that out.
    EXPECT_FALSE(why.empty());
    // These two texts are merely required to differ from the English; their Italian wording is not
    // compared.
    for (const char* english : {"Too large: %@ × %@ pixels", "Its metadata is damaged"})
        EXPECT_NE(platform::L10n::text(english, english), english);
}

// The search field's help names each word of a search as the query read it,
// in Italian: the grammar's conditions and a find-similar's order.
TEST(SessionLanguageCompositionTest, TheSearchFieldsHelpReadsTheSearchInItalian) {
    platform::L10n::setLanguage("it_IT");
    testing::composedProgram();
    SearchResultSet typed;
    // The three conditions come back joined by " · " and in their normal form: "verticali" reads
    // "verticale", "con testo" reads "con testo (OCR)", and "ieri" stays as it is.
    typed.query = SearchQuery::parse("verticali con testo ieri");
    EXPECT_EQ(GridSearchCore::helpText(typed),
              "Cerca (Ctrl+F) — capito: verticale · con testo (OCR) · ieri");
    SearchResultSet similar;
    constexpr const char* order = "sorted by visual similarity (on-device Vision)";
    // There is no typed text to parse in this case, so the explanation is filled in by hand with a
    // translated entry. helpText() must then put it after the same "capito:" lead-in.
    similar.query.explanation = {platform::L10n::text(order, order)};
    EXPECT_EQ(GridSearchCore::helpText(similar),
              "Cerca (Ctrl+F) — capito: ordinate per somiglianza visiva (Vision sul dispositivo)");
}

// The inspector's Space Map tab labels its settings and gives its tool tips
// from the space map's Italian table.
TEST(SessionLanguageCompositionTest, TheSpaceMapTabSpeaksItalian) {
    platform::L10n::setLanguage("it_IT");
    auto& program = testing::composedProgram();
    auto* inspector = program.window().findChild<CacheLogView*>();
    ASSERT_NE(inspector, nullptr);
    constexpr int spaceMapTab = 7;
    // The tab is chosen before the pane is looked up and read, so the texts are those of the
    // inspector with this tab in front.
    inspector->chooseTab(spaceMapTab);
    const SpaceMapPane* pane = nullptr;
    // dynamic_cast works on any polymorphic class, whereas Qt's own lookup by type relies on the
    // class having a Q_OBJECT declaration. If there were several such panes, the last one found
    // would be used.
    for (QWidget* widget : program.window().findChildren<QWidget*>())
        if (auto* found = dynamic_cast<SpaceMapPane*>(widget)) pane = found;
    ASSERT_NE(pane, nullptr);
    const auto texts = platform::qt::shownTexts(*pane);
    // The list mixes labels and tool tips, so shownTexts() is relied on to return both.
    for (const char* italian : {"Solo foto", "Panoramica", "Rileggi",
                                "Nasconde i file che la griglia non mostra (archivi, documenti…).",
                                "Tiene in vista l'intero preferito e segna solo dove ti trovi."})
        EXPECT_TRUE(shows(texts, italian)) << italian;
    for (const char* english :
         {"Photos only", "Overview", "Rescan",
          "Hide files the grid does not show (archives, documents…).",
          "Keep the whole favourite on screen and just highlight where you are."})
        EXPECT_FALSE(shows(texts, english)) << english;
    // Puts the inspector back on tab 0, so the choice made here does not outlast the test.
    inspector->chooseTab(0);
}

// The inspector's thumbnail, cloud and XMP operations tabs take their texts
// from the inspector's Italian table.
TEST(SessionLanguageCompositionTest, TheInspectorsTabsSpeakItalian) {
    platform::L10n::setLanguage("it_IT");
    auto& program = testing::composedProgram();
    auto* inspector = program.window().findChild<CacheLogView*>();
    ASSERT_NE(inspector, nullptr);
    // One row of the table: the tab's index, the texts it must show and the English ones it must
    // not.
    struct Case {
        int tab;
        std::vector<const char*> italian;
        std::vector<const char*> english;
    };
    // To cover another tab, add a row with its index and both lists. Each text is compared as a
    // whole, so a sentence split over two literals must join up with the right space, as in
    // "Impostazioni ▸ Cloud."
    const std::vector<Case> cases{
        {8,
         {"Regolatore", "Cartella", "CODA", "PER PREFERITO"},
         {"Governor", "Folder", "QUEUE", "PER FAVORITE"}},
        {4,
         {"La libreria non è sincronizzata con il cloud. Attivala in Impostazioni ▸ "
          "Cloud."},
         {"The library is not synced with the cloud. Turn it on in Settings ▸ Cloud."}},
        {2,
         {"Registro operazioni XMP", "Svuota", "Ancora nessuna operazione XMP",
          "Ruota le immagini per vedere le operazioni XMP"},
         {"XMP Operations Log", "Clear", "No XMP operations yet",
          "Rotate images to see XMP operations"}},
    };
    for (const auto& c : cases) {
        inspector->chooseTab(c.tab);
        // The texts are read anew in each round, after the tab is chosen, and from the whole
        // inspector. An English text left in a shown part outside the tab's own page counts as a
        // failure too.
        const auto texts = platform::qt::shownTexts(*inspector);
        for (const char* italian : c.italian) EXPECT_TRUE(shows(texts, italian)) << italian;
        for (const char* english : c.english) EXPECT_FALSE(shows(texts, english)) << english;
    }
    inspector->chooseTab(0);
}

// Share ▸ Published Galleries… opens its window with the publishing table's
// Italian: its title and its empty list.
TEST(SessionLanguageCompositionTest, ThePublishedGalleriesWindowSpeaksItalian) {
    platform::L10n::setLanguage("it_IT");
    auto& program = testing::composedProgram();
    // The lookup is by the Italian title, so it is a check in itself: an untranslated menu item
    // would give null here.
    QAction* open = menuAction(program, "Gallerie pubblicate…");
    ASSERT_NE(open, nullptr);
    open->trigger();
    // The window is waited for, because it need not exist yet when trigger() returns. The
    // reference below is taken once the pointer is known to be set.
    ASSERT_TRUE(testing::turnUntil([] { return PublishedGalleriesWindowController::window(); }));
    QWidget& window = *PublishedGalleriesWindowController::window();
    EXPECT_EQ(window.windowTitle().toStdString(), "Gallerie pubblicate");
    const auto texts = platform::qt::shownTexts(window);
    for (const char* text :
         {"Nessuna galleria pubblicata",
          "Seleziona delle foto e scegli Condividi ▸ Pubblica foto online… (Maiusc+Ctrl+P)."})
        EXPECT_TRUE(shows(texts, text)) << text;
    for (const char* english : {"No published galleries", "Unpublishing is permanent."})
        EXPECT_FALSE(shows(texts, english)) << english;
    // The window is reached through a static accessor and does not belong to this test, so it is
    // closed here and not left open.
    window.close();
}

// The publishing windows' messages carry the account's setup text and the
// cloud's own descriptions in Italian, and the Settings window's Cloud pane
// says in Italian why the account could not be read (no cloud.json here).
TEST(SessionLanguageCompositionTest, CloudMessagesAndTheAccountsReasonSpeakItalian) {
    platform::L10n::setLanguage("it_IT");
    auto& program = testing::composedProgram();
    // The message is a sentence from the publishing texts followed by the account's setup text.
    // Only its beginning is compared; what follows "impostazioni " is left open.
    const std::string signIn = PublishError::notSignedIn().description();
    EXPECT_TRUE(
        signIn.starts_with("Per pubblicare serve un account cloud su questo computer. "
                           "L'account cloud di questo computer viene dal file di "
                           "impostazioni "))
        << signIn;
    // "comes from" would betray an English setup text inside the otherwise Italian message. npos
    // means the words were not found.
    EXPECT_EQ(signIn.find("comes from"), std::string::npos) << signIn;
    using platform::cloud::CloudError;
    using platform::cloud::CloudErrorCode;
    // The first two errors carry just a code, which supplies the description. The third carries a
    // text of its own, and that text is what must be translated.
    for (const auto& [error, italian] :
         {std::pair{CloudError::make(CloudErrorCode::zoneNotFound), "Zona non trovata"},
          std::pair{CloudError::make(CloudErrorCode::limitExceeded),
                    "Richiesta o record troppo grande"},
          std::pair{CloudError::make(CloudErrorCode::permissionFailure,
                                     "The container is open for reading only"),
                    "Il container è aperto in sola lettura"}})
        EXPECT_EQ(PublishError::underlying(error).description(), italian);
    // A shared gallery's link the cloud does not know.
    EXPECT_EQ(SharedGalleryError::fromCloud(
                  CloudError::make(CloudErrorCode::unknownItem, "Unknown share link"))
                  .description(),
              "Link di condivisione sconosciuto");
    // A text that names what it is about stays as the cloud wrote it.
    EXPECT_EQ(PublishError::underlying(
                  CloudError::make(CloudErrorCode::invalidArguments, "Invalid zone 'x'"))
                  .description(),
              "Invalid zone 'x'");

    // As with the galleries, the Italian title is what finds the item, so a null here may also
    // mean that the menu is not translated.
    QAction* settings = menuAction(program, "Impostazioni…");
    ASSERT_NE(settings, nullptr);
    settings->trigger();
    ASSERT_TRUE(testing::turnUntil([] { return settingsWindow(); }));
    auto* view = settingsWindow()->findChild<PreferencesView*>();
    ASSERT_NE(view, nullptr);
    view->selectPane(PreferencesPane::cloud);
    // The line has three parts joined by dashes: the account's status, the reason it could not be
    // read, and what follows for syncing. It must match as a whole.
    const std::string reason =
        "Non determinabile \u2014 cloud.json: non trovato \u2014 sincronizzazione cloud spenta";
    // The reason may arrive after the pane is first drawn, so each attempt redraws the view and
    // reads the texts afresh. Without the redraw inside the loop, the wait could go on looking at
    // old texts.
    EXPECT_TRUE(testing::turnUntil([&] {
        view->redraw();
        return shows(platform::qt::shownTexts(*settingsWindow()), reason);
    })) << reason;
    settingsWindow()->close();
}

// The floating feedback button, the feedback palette it opens and the classic
// feedback window take the feedback Italian table.
TEST(SessionLanguageCompositionTest, TheFeedbackButtonPaletteAndWindowSpeakItalian) {
    platform::L10n::setLanguage("it_IT");
    auto& program = testing::composedProgram();
    // The button shows its words as a tool tip and an accessible name, so both are read directly
    // from the widget.
    const auto* button = program.window().findChild<PNWEFeedbackChatButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip().toStdString(), "Invia feedback (trascina per spostare)");
    EXPECT_EQ(button->accessibleName().toStdString(), "Invia feedback");

    auto* panel = PNWEFeedbackPaletteController::shared().ensurePanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle().toStdString(), "Feedback");
    // These are the palette's texts before the test adds attachments or messages. They are read
    // again into `told` once that is done.
    const auto texts = platform::qt::shownTexts(*panel);
    for (const char* italian :
         {"Inviaci il tuo feedback", "Invia", "Allega immagini…", "Incolla immagine (Ctrl+V)",
          "Descrivi un errore o un'idea… (Invio per inviare)", "Nascondi questo messaggio"})
        EXPECT_TRUE(shows(texts, italian)) << italian;
    for (const char* english : {"Send us your feedback", "Send", "Attach images…",
                                "Describe a bug or idea… (Enter to send)"})
        EXPECT_FALSE(shows(texts, english)) << english;

    // What the palette tells of an intake, and its sent messages as the
    // history keeps them (in English).
    auto& chat = PNWEFeedbackChatVM::shared();
    const auto folder = platform::testing::makeScratchFolder("feedback-italian");
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before addFiles() reads it.
    std::ofstream(folder / "scan.tif", std::ios::binary) << "garbage";
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    // The explicit "PNG" decides the format, whatever the name says. The file has a .heic name but
    // PNG content, so the test does not need an encoder for that format.
    ASSERT_TRUE(picture.save(QString::fromStdString((folder / "photo.heic").string()), "PNG"));
    // Both files go in with one call, so a single notice reports on both: the .tif is refused and
    // the .heic is converted. That leaves one attachment in use, "1 su 6".
    chat.addFiles({folder / "scan.tif", folder / "photo.heic"});
    // The chat model is shared, so its history is kept aside here and put back at the end of the
    // checks.
    const auto history = chat.history.get();
    // The two messages cover different states. The first has two images and no outcome yet, so it
    // reads "📎2" and "invio…". The second has neither text nor images and failed, so it shows
    // "(nessun testo)" and its translated error. The times are in milliseconds, one apart.
    chat.history.set({{.text = "(attachment only)",
                       .imageCount = 2,
                       .ok = std::nullopt,
                       .ts = 1'700'049'600'000,
                       .err = std::nullopt,
                       .queued = std::nullopt},
                      {.text = "",
                       .imageCount = 0,
                       .ok = false,
                       .ts = 1'700'049'600'001,
                       .err = "attachment rejected: unsupported type or over 5.2 MB",
                       .queued = false}});
    const auto told = platform::qt::shownTexts(*panel);
    // The first entry is one text of two lines, one for each file, joined by a line break. The
    // remaining entries are separate texts.
    for (const std::string italian :
         {"“scan.tif”: “.tif” non è un formato di immagine che possiamo inviare: allega un PNG, "
          "JPEG o SVG (o incolla una schermata).\n“photo.heic”: convertito da .heic a PNG.",
          "(solo allegato)", "(nessun testo)", "Allegati usati: 1 su 6",
          "allegato rifiutato: tipo non supportato o oltre 5.2 MB"})
        EXPECT_TRUE(shows(told, italian)) << italian;
    // The part in brackets after the name is left open, so just the start and the end are
    // compared. The name has changed from photo.heic to photo.png with the conversion.
    EXPECT_TRUE(std::ranges::any_of(told, [](const std::string& text) {
        return text.starts_with("photo.png (") &&
               text.ends_with(") — convertito da .heic a PNG — fai clic per rimuovere");
    }));
    // Mid-November 2023, written the Italian way.
    EXPECT_TRUE(std::ranges::any_of(told, [](const std::string& text) {
        // The day and the hour are not compared, so the check does not depend on the time zone of
        // the machine it runs on.
        return text.starts_with("📎2  ") && text.find(" nov 2023 ") != std::string::npos &&
               text.ends_with("  invio…");
    }));
    for (const char* english : {"(attachment only)", "(no text)"})
        EXPECT_FALSE(shows(told, english)) << english;
    // Undoes what the test did to the shared model: the old history returns, and the attachment
    // and notice left by addFiles() are cleared.
    chat.history.set(history);
    chat.pending.set({});
    chat.attachNotice.set(std::nullopt);

    // The classic window is a plain local object that is never shown. Its texts can be read all
    // the same, and it is gone when the test ends.
    const PNWEFeedbackWindow classic;
    EXPECT_EQ(classic.windowTitle().toStdString(), "Invia feedback");
    const auto classicTexts = platform::qt::shownTexts(classic);
    for (const char* italian :
         {"Raccontaci cosa è successo", "Annulla", "Invia", "Incolla qui le schermate (Ctrl+V)",
          "Schermate (Ctrl+V per incollare, fino a 6)"})
        EXPECT_TRUE(shows(classicTexts, italian)) << italian;
    EXPECT_FALSE(shows(classicTexts, "Tell us what happened"));
}

// Folder sharing's menu entries, errors, participants' states, the explicit
// content check and the content filter take the sharing Italian table.
TEST(SessionLanguageCompositionTest, FolderSharingSpeaksItalian) {
    platform::L10n::setLanguage("it_IT");
    (void)testing::composedProgram();
    // The command list is asked for one folder directly, without opening a menu, and its first
    // entry must be the one that starts sharing.
    const auto items =
        FolderShareCommands::shared().menuItems(platform::URL::fileURL("/photos/Mare", true));
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.front().title, "Condividi cartella…");
    // The folder's name is placed inside the translated question, so the test also shows that the
    // placeholder survived translation.
    EXPECT_EQ(FolderShareCommands::stopConfirmation("Mare").message,
              "Interrompere la condivisione di “Mare”?");
    EXPECT_EQ(FolderShareError::of(FolderShareError::Kind::alreadyShared).description(),
              "Questa cartella è già condivisa.");
    // Here too the name is filled in, this time at the start of a longer message with advice on
    // what to do next.
    EXPECT_EQ(FolderShareError::notEnrolled("Mare").description(),
              "“Mare” non è ancora sincronizzata con il cloud. Aprila una volta con la "
              "sincronizzazione attiva, poi riprova.");
    EXPECT_EQ(
        FolderShareParticipantsModel::statusText(platform::cloud::ParticipantAcceptance::pending),
        "Invito inviato");
    // The gate is made with the number 40 and the folder's name, but its title uses just the name.
    // No photo is examined here.
    const SensitiveContentGateModel gate(40, "Mare");
    EXPECT_EQ(gate.flaggedTitle(), "“Mare” contiene foto che potrebbero essere esplicite");
    EXPECT_EQ(gate.cancelTitle(), "Annulla");
    // The reason is passed in directly, so the text for a timeout is checked without waiting for
    // one.
    EXPECT_EQ(contentFilterFailureText(PublishContentUnverifiedReason::timedOut),
              "Il filtro dei contenuti non ha risposto in tempo.");
}

}  // namespace
}  // namespace quillmarsh
