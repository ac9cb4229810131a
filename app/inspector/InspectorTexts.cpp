/*
 * Adds the Italian texts of the EXIF tab to the shared translation table, under the keys with
 * which the drawing code asks for them.
 */
#include "app/inspector/InspectorTexts.hpp"

#include "platform/L10n.hpp"

namespace quillmarsh::InspectorTexts {

void registerTranslations() {
    platform::L10n::addTexts("it",
                             {
                                 {"exif.none", "Seleziona un'immagine per vederne i dati EXIF"},
                                 {"exif.noMetadata", "Nessun metadato disponibile"},
                                 {"exif.all", "Tutti i metadati (%lld)"},
                                 {"exif.section.camera", "Fotocamera"},
                                 {"exif.section.date", "Data"},
                                 {"exif.section.exposure", "Esposizione"},
                                 {"exif.section.gps", "GPS"},
                                 {"exif.section.image", "Immagine"},
                                 {"exif.row.aperture", "Diaframma"},
                                 {"exif.row.bias", "Comp. esp."},
                                 {"exif.row.camera", "Fotocamera"},
                                 {"exif.row.captured", "Scattata"},
                                 {"exif.row.depth", "Profondità"},
                                 {"exif.row.focal", "Lunghezza focale"},
                                 {"exif.row.iso", "ISO"},
                                 {"exif.row.lens", "Obiettivo"},
                                 {"exif.row.lensSerial", "N/s obiettivo"},
                                 {"exif.row.orientation", "Orientamento"},
                                 {"exif.row.position", "Posizione"},
                                 {"exif.row.profile", "Profilo"},
                                 {"exif.row.shutter", "Tempo"},
                                 {"exif.orientation.2", "Speculare"},
                                 {"exif.orientation.3", "180\u00B0"},
                                 {"exif.orientation.4", "180\u00B0 speculare"},
                                 {"exif.orientation.5", "90\u00B0 antiorario speculare"},
                                 {"exif.orientation.6", "90\u00B0 orario"},
                                 {"exif.orientation.7", "90\u00B0 orario speculare"},
                                 {"exif.orientation.8", "90\u00B0 antiorario"},
                             });
}

}  // namespace quillmarsh::InspectorTexts
