// Text found in a picture, through Tesseract's LSTM engine with the Italian
// and English models: words in reading order, lines joined by one blank,
// words under the confidence floor dropped. One instance is used by one
// thread at a time (the engine keeps state); confidences are 0-100.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ImageSource.hpp"

namespace tesseract {
class TessBaseAPI;
}

namespace platform {

class TextRecognizer {
public:
    static constexpr float confidenceFloor = 60;

    // `languages` as the engine names them ("ita+eng"); the models are looked
    // up in the engine's standard data folder.
    explicit TextRecognizer(std::string languages = "ita+eng");
    ~TextRecognizer();
    TextRecognizer(const TextRecognizer&) = delete;
    TextRecognizer& operator=(const TextRecognizer&) = delete;

    // False when the engine or its language models cannot be loaded; every
    // recognition then finds no text.
    bool isAvailable();
    // The recognised text of an RGBA picture; "" when none.
    std::string recognize(const ImageThumbnail& picture);

private:
    struct Engine;  // the engine's library, opened on first use
    bool load();

    std::string languages_;
    const Engine* engine_ = nullptr;
    tesseract::TessBaseAPI* api_ = nullptr;  // engine_'s, while loaded
    bool tried_ = false;
    bool loaded_ = false;
};

}  // namespace platform
