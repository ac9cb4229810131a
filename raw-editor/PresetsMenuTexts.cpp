/*
 * Supplies the Italian wording for the Presets menu, its tooltips and the bulk question, keyed by
 * the English texts that the menu model looks up.
 */
#include "raw-editor/PresetsMenuTexts.hpp"

#include "platform/L10n.hpp"

namespace cameraraw::PresetsMenuTexts {

// Keys must match the model's texts character for character, curly quotes and apostrophes
// included. Translations keep the placeholders in the same order, as the arguments are passed by
// position: in the tooltip the title fills %@ and then the count fills %lld.
void registerTranslations() {
    platform::L10n::addTexts(
        "it",
        {
            {"Presets", "Preimpostazioni"},
            {"No saved presets", "Nessuna preimpostazione salvata"},
            {"Add Current Folder to Favorites", "Aggiungi la cartella corrente ai Preferiti"},
            {"Remove Current Folder from Favorites", "Rimuovi la cartella corrente dai Preferiti"},
            {"Apply “%@” to %lld selected image(s)",
             "Applica «%@» alle immagini selezionate (%lld)"},
            {"Select one or more images to apply “%@”",
             "Seleziona una o più immagini per applicare «%@»"},
            // The bulk apply's question; "Cancel" comes with the search's texts.
            {"%lld photos", "%lld foto"},
            {"Apply “%@” to %@?", "Applicare «%@» a %@?"},
            {"The develop settings already in their sidecars will be replaced.",
             "Le impostazioni di sviluppo già presenti nei loro sidecar verranno "
             "sostituite."},
            {"Apply", "Applica"},
            {"Don’t ask again", "Non chiedere più"},
        });
}

}  // namespace cameraraw::PresetsMenuTexts
