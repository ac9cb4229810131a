// The two RAW editors built from one set of editor classes: the main editor
// and the system-engine editor. Every way in which the second behaves
// differently is one field of the table below; the code asks the table and
// never the variant itself.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace cameraraw {

enum class EditorVariant : std::uint8_t { mainEditor, systemEngine };

// Where the pixels of the edited file come from.
enum class EditorDecoder : std::uint8_t {
    bridgeStaged,  // the view's own staged decode through the RAW bridge
    systemEngine   // the system engine's staged decode (SystemRawEngine)
};

struct EditorVariantTraits {
    EditorVariant variant;
    // The view's type name; its log lines begin with "[" + name + "]".
    std::string_view viewTypeName;
    // An optional host object is asked before the callbacks; else blocks only.
    bool hostObject;
    // A preview source, a cached render shown while decoding, its placeholder.
    bool previewSource;
    EditorDecoder decoder;
    // Denoise, or the Detail section's bypass, restarts decoding when the
    // effective denoise changes; else both only redraw. setDenoise tells
    // nobody either way; the Denoise button does.
    bool denoiseRestartsDecode;
    // Points of the identity tone curve at start, Reset all and file load:
    // 2 is (0, 0), (1, 1); 3 adds (0.5, 0.5).
    int identityCurvePoints;
    // The owner may hide the save footer or panel rows, set a header title
    // and add a primary action (the seventh footer slot).
    bool customisablePanel;
    // The render request after a panel button: in fireButton (every path
    // but Reset all), else in mouseUp after firing.
    bool renderInFireButton;
    // A scope update hands its curve histograms to the onCurveHistograms
    // block set when it started; else to the host or block there when it ends.
    bool scopeKeepsCurveBlock;
    // Diagnostic lines of zoom, pointer, scroll and keys in the session log.
    bool pointerDiagnostics;
    // The developed save decodes with the view's effective denoise.
    bool saveUsesDenoise;
    // An accessibility increment of a slider that shows decimals.
    float axDecimalSliderStep;
    // The window's hover preview of a preset, and its restore, keep the
    // view's denoise and the Detail bypass bit; else the payload sets both
    // and the whole bypass mask.
    bool hoverPreviewKeepsLocalState;
    // The serial queue of the class's sidecar writes, shared by its windows.
    std::string_view sidecarQueueLabel;
    // After each write for a file on an unplugged disk, the view's developed
    // render becomes the file's cached picture.
    bool offlineRenderAfterWrite;
    // The width in points of the name field of the preset sheets (24 high).
    int nameFieldWidth;
    // The pixel probe reads nothing while the picture is drawn one point
    // wide or less.
    bool probeNeedsWidePicture;
};

inline constexpr std::array<EditorVariantTraits, 2> kEditorVariants{{
    {.variant = EditorVariant::mainEditor,
     .viewTypeName = "MGDaveRodEditView",
     .hostObject = true,
     .previewSource = true,
     .decoder = EditorDecoder::bridgeStaged,
     .denoiseRestartsDecode = true,
     .identityCurvePoints = 2,
     .customisablePanel = true,
     .renderInFireButton = false,
     .scopeKeepsCurveBlock = false,
     .pointerDiagnostics = true,
     .saveUsesDenoise = true,
     .axDecimalSliderStep = 0.05f,
     .hoverPreviewKeepsLocalState = true,
     .sidecarQueueLabel = "mossgardener.rawedit.xmp",
     .offlineRenderAfterWrite = true,
     .nameFieldWidth = 256,
     .probeNeedsWidePicture = false},
    {.variant = EditorVariant::systemEngine,
     .viewTypeName = "MGAppleRawEditView",
     .hostObject = false,
     .previewSource = false,
     .decoder = EditorDecoder::systemEngine,
     .denoiseRestartsDecode = false,
     .identityCurvePoints = 3,
     .customisablePanel = false,
     .renderInFireButton = true,
     .scopeKeepsCurveBlock = true,
     .pointerDiagnostics = false,
     .saveUsesDenoise = false,
     .axDecimalSliderStep = 0.1f,
     .hoverPreviewKeepsLocalState = false,
     .sidecarQueueLabel = "mossgardener.rawedit.apple.xmp",
     .offlineRenderAfterWrite = false,
     .nameFieldWidth = 260,
     .probeNeedsWidePicture = true},
}};

constexpr const EditorVariantTraits& editorTraits(EditorVariant variant) {
    return kEditorVariants[static_cast<std::size_t>(variant)];
}

static_assert(editorTraits(EditorVariant::mainEditor).variant == EditorVariant::mainEditor);
static_assert(editorTraits(EditorVariant::systemEngine).variant == EditorVariant::systemEngine);

}  // namespace cameraraw
