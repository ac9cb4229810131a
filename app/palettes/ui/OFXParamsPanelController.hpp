// The floating palette of one OpenFX plug-in's parameters: a presets bar, a
// row of controls per parameter in collapsible group sections, and a footer
// with "Reset to defaults" and a status line. The values and their flow to
// the plug-in and the opener are ofxhost::OFXParamValueFlow's; this class
// builds the widgets and keeps them in step. Main thread only.
#pragma once

#include <QPointer>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/palettes/OFXParamsPaletteLayout.hpp"
#include "camera-raw/MGRawDevelopRenderer.hpp"
#include "ofx-host/OFXParamValueFlow.hpp"

class QCheckBox;
class QHBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QWidget;

namespace quillmarsh {

class MGPalettePanel;
class MGPaletteSlider;
class MGPaletteStackScrollView;

class OFXParamsPanelController {
public:
    using OnChanged = ofxhost::OFXParamValueFlow::OnChanged;

    OFXParamsPanelController(ofxhost::MGOFXHost& host, std::string pluginIdentifier,
                             std::string pluginLabel, const ofxhost::OFXParamDictionary& values,
                             OnChanged onChanged, std::function<void()> onClosed);
    ~OFXParamsPanelController();

    const std::string& pluginIdentifier() const { return pluginIdentifier_; }
    void apply(const ofxhost::OFXParamDictionary& values);
    MGPalettePanel* window() const { return panel_.get(); }
    // Runs the close path once.
    void close();

    // Asked for a preset's name; without it the suggested name is used.
    std::function<void(const std::string& suggested,
                       std::function<void(std::optional<std::string>)> completion)>
        onRequestPresetName;

    // Asked for the developed picture of the edit, `longEdge` pixels long at
    // most, to keep as a saved preset's thumbnail; without it a preset is
    // saved without one.
    std::function<void(int longEdge,
                       std::function<void(std::optional<cameraraw::MGDevelopedImage>)> completion)>
        onRequestSnapshot;
    static constexpr int presetSnapshotLongEdge = 320;
    static constexpr double presetThumbnailHeight = 72;  // points, in the Presets menu

    ofxhost::OFXParamValueFlow& flow() { return *flow_; }
    const OFXPaletteStatusLine& status() const { return status_; }
    QMenu* buildOptionsMenu();
    QMenu* buildPresetsMenu();

private:
    struct Controls {
        std::vector<MGPaletteSlider*> sliders;
        std::vector<QLineEdit*> fields;
        QCheckBox* checkbox = nullptr;
        QComboBox* popup = nullptr;
        QToolButton* colorWell = nullptr;
        QPushButton* button = nullptr;
        QToolButton* reset = nullptr;
        QWidget* row = nullptr;
    };

    void buildBody();
    QWidget* buildRow(const ofxhost::OFXParamDescriptor& d, int indent);
    // One function per kind of row; each adds its lines to the row's stack.
    struct RowContext;
    void addBooleanRow(const ofxhost::OFXParamDescriptor& d, RowContext& row);
    void addChoiceRow(const ofxhost::OFXParamDescriptor& d, RowContext& row);
    void addColourRow(const ofxhost::OFXParamDescriptor& d, RowContext& row);
    void addButtonRow(const ofxhost::OFXParamDescriptor& d, RowContext& row);
    void addTextRow(const ofxhost::OFXParamDescriptor& d, RowContext& row);
    void addNumberRows(const ofxhost::OFXParamDescriptor& d, RowContext& row);
    void addResetPart(QHBoxLayout* line, const std::string& name, bool enabled, Controls& controls);
    void refreshControls(const std::string& name);
    void updateResetTint(const std::string& name);
    void setEnabled(const std::string& name, bool enabled, const std::vector<std::string>& options);
    void savePreset();
    void applyPreset(const std::filesystem::path& file, const std::string& title);
    void fitWindow();
    void savePosition() const;
    void restorePosition();
    std::pair<double, double> sliderRange(const std::string& name, int index) const;

    std::string pluginIdentifier_;
    std::string pluginLabel_;
    OnChanged onChanged_;
    std::function<void()> onClosed_;
    bool closed_ = false;
    bool suppressCallbacks_ = false;
    OFXPaletteStatusLine status_;
    platform::Subscription statusObservation_;
    std::map<std::string, Controls> controls_;
    std::map<std::string, ofxhost::OFXParamDescriptor> descriptors_;
    std::unique_ptr<MGPalettePanel> panel_;
    QWidget* body_ = nullptr;
    QWidget* presetsBar_ = nullptr;
    MGPaletteStackScrollView* scroll_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    std::unique_ptr<ofxhost::OFXParamValueFlow> flow_;
    // Replies that come after the palette is gone find this expired.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quillmarsh
