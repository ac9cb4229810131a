#include "platform/TextRecognizer.hpp"

#include <tesseract/capi.h>

#include <vector>

#include "platform/LoadedLibrary.hpp"

namespace platform {

// The engine's C interface, from its library opened on the first recognizer
// that loads (QM_TESSERACT_LIBRARY: its soname, from the build).
struct TextRecognizer::Engine {
    const LoadedLibrary library{QM_TESSERACT_LIBRARY};
    QM_LIBRARY_FUNCTION(library, create, TessBaseAPICreate);
    QM_LIBRARY_FUNCTION(library, destroy, TessBaseAPIDelete);
    QM_LIBRARY_FUNCTION(library, end, TessBaseAPIEnd);
    QM_LIBRARY_FUNCTION(library, setVariable, TessBaseAPISetVariable);
    QM_LIBRARY_FUNCTION(library, init, TessBaseAPIInit2);
    QM_LIBRARY_FUNCTION(library, setPageSegMode, TessBaseAPISetPageSegMode);
    QM_LIBRARY_FUNCTION(library, setImage, TessBaseAPISetImage);
    QM_LIBRARY_FUNCTION(library, recognize, TessBaseAPIRecognize);
    QM_LIBRARY_FUNCTION(library, clear, TessBaseAPIClear);
    QM_LIBRARY_FUNCTION(library, iterator, TessBaseAPIGetIterator);
    QM_LIBRARY_FUNCTION(library, deleteIterator, TessResultIteratorDelete);
    QM_LIBRARY_FUNCTION(library, next, TessResultIteratorNext);
    QM_LIBRARY_FUNCTION(library, confidence, TessResultIteratorConfidence);
    QM_LIBRARY_FUNCTION(library, text, TessResultIteratorGetUTF8Text);
    QM_LIBRARY_FUNCTION(library, deleteText, TessDeleteText);

    bool complete() const {
        return create && destroy && end && setVariable && init && setPageSegMode && setImage &&
               recognize && clear && iterator && deleteIterator && next && confidence && text &&
               deleteText;
    }

    // The one engine library of the process; null when it cannot be opened.
    static const Engine* shared() {
        static const Engine engine;
        return engine.complete() ? &engine : nullptr;
    }
};

TextRecognizer::TextRecognizer(std::string languages) : languages_(std::move(languages)) {}

TextRecognizer::~TextRecognizer() {
    if (api_) {
        engine_->end(api_);
        engine_->destroy(api_);
    }
}

bool TextRecognizer::load() {
    if (tried_) return loaded_;
    tried_ = true;
    engine_ = Engine::shared();
    if (!engine_) return false;
    api_ = engine_->create();
    // The engine prints its own complaints about missing models; its debug
    // output is switched off.
    engine_->setVariable(api_, "debug_file", "/dev/null");
    loaded_ = engine_->init(api_, nullptr, languages_.c_str(), tesseract::OEM_LSTM_ONLY) == 0;
    if (!loaded_) {
        engine_->destroy(api_);
        api_ = nullptr;
    } else {
        engine_->setPageSegMode(api_, tesseract::PSM_AUTO);
    }
    return loaded_;
}

bool TextRecognizer::isAvailable() {
    return load();
}

std::string TextRecognizer::recognize(const ImageThumbnail& picture) {
    if (!load() || picture.width <= 0 || picture.height <= 0 ||
        picture.rgba.size() < static_cast<std::size_t>(picture.width) * picture.height * 4)
        return {};
    // The engine binarises a grey picture; given colour it takes about three
    // times as long for the same words.
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(picture.width) * picture.height);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        const auto* p = &picture.rgba[i * 4];
        grey[i] = static_cast<std::uint8_t>((299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000);
    }
    engine_->setImage(api_, grey.data(), picture.width, picture.height, 1, picture.width);
    if (engine_->recognize(api_, nullptr) != 0) {
        engine_->clear(api_);
        return {};
    }
    std::string text;
    if (TessResultIterator* words = engine_->iterator(api_)) {
        do {
            if (engine_->confidence(words, tesseract::RIL_WORD) < confidenceFloor) continue;
            char* word = engine_->text(words, tesseract::RIL_WORD);
            if (word && word[0] != 0) {
                if (!text.empty()) text += ' ';
                text += word;
            }
            if (word) engine_->deleteText(word);
        } while (engine_->next(words, tesseract::RIL_WORD));
        engine_->deleteIterator(words);
    }
    engine_->clear(api_);
    return text;
}

}  // namespace platform
