#include "app/grid/GridTexts.hpp"

#include "platform/L10n.hpp"

namespace quillmarsh::GridTexts {

void registerTranslations() {
    platform::L10n::addTexts(
        "it", {
                  {"Can't be read", "Non leggibile"},
                  // The image reader's reasons (platform::ImageSourceError::reason).
                  {"Damaged, or not a picture format this program reads",
                   "Danneggiata, o in un formato di immagine che questo programma non legge"},
                  {"Its metadata is damaged", "I suoi metadati sono danneggiati"},
                  {"Too large: %@ × %@ pixels", "Troppo grande: %@ × %@ pixel"},
              });
}

}  // namespace quillmarsh::GridTexts
