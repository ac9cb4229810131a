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
                  // The rename dialog, and the rename service's reasons its alert shows.
                  {"Rename File", "Rinomina file"},
                  {"Enter a new name.", "Scrivi un nuovo nome."},
                  {"Enter a new name. The “.%@” extension is kept.",
                   "Scrivi un nuovo nome. L'estensione “.%@” resta."},
                  {"Rename", "Rinomina"},
                  {"Unable to Rename", "Impossibile rinominare"},
                  {"rename.error.invalidCharacters", "Un nome di file non può contenere %@."},
                  {"rename.error.exists", "“%@” esiste già in questa cartella."},
                  {"rename.error.missing", "“%@” non c'è più."},
                  {"rename.error.failed", "Non si è potuto rinominare “%@”: %@"},
                  {"rename.error.empty", "Il nome non può essere vuoto."},
                  {"rename.error.tooLong", "Il nome è troppo lungo."},
                  {"rename.error.unchanged", "Il nome non è cambiato."},
              });
}

}  // namespace quillmarsh::GridTexts
