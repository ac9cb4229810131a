/*
 * Hands the Italian texts of the space map's pane to the localisation table in a single call, each
 * under the key by which it is looked up.
 */
#include "app/spacemap/SpaceMapTexts.hpp"

#include "platform/L10n.hpp"

namespace quillmarsh::SpaceMapTexts {

// Several values begin or end with a space because they are fragments to be joined to other text;
// trimming them would run words together. Singular and plural have separate keys even where
// Italian uses one form, as with " file".
void registerTranslations() {
    // The last key is the English wording itself, unlike the dotted keys above it, so the two must
    // stay identical letter for letter.
    platform::L10n::addTexts("it", {
                                       {"spaceMap.empty", "Nessun file qui"},
                                       {"spaceMap.file", " file"},
                                       {"spaceMap.files", " file"},
                                       {"spaceMap.folder", " cartella"},
                                       {"spaceMap.folders", " cartelle"},
                                       {"spaceMap.overview", "Panoramica"},
                                       {"spaceMap.overviewTip",
                                        "Tiene in vista l'intero preferito e segna solo dove "
                                        "ti trovi."},
                                       {"spaceMap.photosOnly", "Solo foto"},
                                       {"spaceMap.photosOnlyTip",
                                        "Nasconde i file che la griglia non mostra (archivi, "
                                        "documenti…)."},
                                       {"spaceMap.rescan", "Rileggi"},
                                       {"spaceMap.scanning", "lettura di "},
                                       {"spaceMap.scanningFolder", " cartella…"},
                                       {"spaceMap.scanningFolders", " cartelle…"},
                                       {"Select in Grid", "Seleziona nella griglia"},
                                   });
}

}  // namespace quillmarsh::SpaceMapTexts
