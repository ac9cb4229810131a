#include "app/viewers/ViewerTexts.hpp"

#include "platform/L10n.hpp"

namespace quillmarsh::ViewerTexts {

void registerTranslations() {
    platform::L10n::addTexts(
        "it",
        {
            // The full-screen viewer's states and heads-up display.
            {"No image selected", "Nessuna immagine selezionata"},
            {"This file can't be read", "Questo file non si può leggere"},
            {"Loading...", "Caricamento..."},
            {"Page %lld / %lld", "Pagina %lld / %lld"},
            {"%lld pages", "%lld pagine"},
            {"20 of %lld pages", "20 di %lld pagine"},
            {"SPACE, ESC or Ctrl+↑ to close", "SPAZIO, ESC o Ctrl+↑ per chiudere"},
            {"← → to navigate", "← → per scorrere"},
            {"↩ sheet ⇄ page · Page ↑ ↓ to turn", "↩ foglio ⇄ pagina · Pag ↑ ↓ per sfogliare"},
            // A document's contact sheet, while its pages arrive and when all are drawn.
            {"sheet %lld/%lld · %lldpx", "foglio %lld/%lld · %lldpx"},
            {"sheet %lld pages · %lldpx", "foglio %lld pagine · %lldpx"},
            // Its buttons and context menu.
            {"Mask", "Maschera"},
            {"Show the camera mask (M)", "Mostra la maschera della fotocamera (M)"},
            {"No Rating", "Nessuna valutazione"},
            // The face boxes.
            {"Who is this?", "Chi è?"},
            {"Face of %lld px", "Volto di %lld px"},
            {"Face", "Volto"},
            {"Rename…", "Rinomina…"},
            {"Use as Cover", "Usa come copertina"},
            {"Not this person", "Non è questa persona"},
            // Alerts.
            {"%@ is a vector document", "%@ è un documento vettoriale"},
            {"SVG, PDF, Illustrator, EPS, PostScript and IDML files have no photographic pixels "
             "to develop. Press Space to preview them, or double-click to open them in the app "
             "set in Preferences ▸ Open With.",
             "I file SVG, PDF, Illustrator, EPS, PostScript e IDML non hanno pixel fotografici da "
             "sviluppare. Premi Spazio per vederli in anteprima, o fai doppio clic per aprirli "
             "nell'app scelta in Preferenze ▸ Apri con."},
            {"Rotation Failed", "Rotazione non riuscita"},
            {"Could not rotate image: ", "Impossibile ruotare l'immagine: "},
        });
}

}  // namespace quillmarsh::ViewerTexts
