// The developed preview of the RAW editor view: the frame renderer, the
// scopes with the last vectorscope picture, the assigned profile's bytes the
// frames carry, and the frame request and develop values built from the
// editor's model. Owned by the view and used on the main thread; no lock of
// its own (the renderer and the scopes guard their background work).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "raw-editor/RawEditLayout.hpp"
#include "raw-editor/RawEditorModel.hpp"
#include "raw-editor/RawPreviewRenderer.hpp"
#include "raw-editor/ScopesModel.hpp"

namespace cameraraw {

// The develop values for a picture the preview shows.
MGAdjustValues previewDevelopValues(const RawEditorModel& m);

// The frame the preview would start for the model as it stands, in a view of
// this layout at this scale; an empty request when nothing is shown.
PreviewFrameRequest previewFrameRequest(
    const RawEditorModel& m, const MGRawLayout& layout, float backingScale,
    const std::shared_ptr<const std::vector<std::uint8_t>>& profileICC);

class RawEditPreviewFrames {
public:
    using Post = std::function<void(std::function<void()>)>;
    RawEditPreviewFrames(Post work, Post main);
    ~RawEditPreviewFrames();
    RawEditPreviewFrames(const RawEditPreviewFrames&) = delete;
    RawEditPreviewFrames& operator=(const RawEditPreviewFrames&) = delete;

    RawPreviewRenderer& renderer() { return *renderer_; }
    const RawPreviewRenderer& renderer() const { return *renderer_; }
    // The scopes run on their own queue from now on.
    void startScopes(ScopesModel::Ports ports);
    const ScopesModel* scopes() const { return scopes_.get(); }

    // A new frame; the scopes only through scheduleScopeUpdate.
    void setNeedsRender();
    void scheduleScopeUpdate();
    bool scopeUpdatePending() const;
    // The working picture changed.
    void adoptScopeSource(const HalfImageRef& raster);
    // A finished vectorscope: side x side straight RGBA bytes.
    void deliverScope(const std::vector<std::uint8_t>& rgba, int side);
    const std::vector<std::uint8_t>& scopeImage() const { return scopeRGBA_; }
    int scopeSide() const { return scopeSide_; }
    std::uint64_t scopeSerial() const { return scopeSerial_; }

    // The assigned profile's bytes for the frames; empty: none.
    void setProfileICC(const std::vector<std::uint8_t>& icc);
    const std::shared_ptr<const std::vector<std::uint8_t>>& profileICC() const {
        return profileICC_;
    }

private:
    std::unique_ptr<RawPreviewRenderer> renderer_;
    std::unique_ptr<ScopesModel> scopes_;
    std::vector<std::uint8_t> scopeRGBA_;
    int scopeSide_ = 0;
    std::uint64_t scopeSerial_ = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> profileICC_;
};

}  // namespace cameraraw
