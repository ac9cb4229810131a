#include "app/spacemap/SpaceMapTexts.hpp"

#include "platform/L10n.hpp"

namespace quillmarsh::SpaceMapTexts {

void registerTranslations() {
    platform::L10n::addTexts("it", {
                                       {"spaceMap.empty", "Nessun file qui"},
                                       {"spaceMap.files", " file"},
                                       {"spaceMap.folders", " cartelle"},
                                       {"spaceMap.overview", "Panoramica"},
                                       {"spaceMap.photosOnly", "Solo foto"},
                                       {"spaceMap.rescan", "Rileggi"},
                                       {"spaceMap.scanning", "lettura di "},
                                       {"spaceMap.scanningFolders", " cartelle…"},
                                       {"Select in Grid", "Seleziona nella griglia"},
                                   });
}

}  // namespace quillmarsh::SpaceMapTexts
