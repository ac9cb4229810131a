#include "platform/TextRecognizer.hpp"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <vector>

namespace platform {

TextRecognizer::TextRecognizer(std::string languages) : languages_(std::move(languages)) {}

TextRecognizer::~TextRecognizer() {
    if (api_) api_->End();
}

bool TextRecognizer::load() {
    if (tried_) return loaded_;
    tried_ = true;
    api_ = std::make_unique<tesseract::TessBaseAPI>();
    // The engine prints its own complaints about missing models; its debug
    // output is switched off.
    api_->SetVariable("debug_file", "/dev/null");
    loaded_ = api_->Init(nullptr, languages_.c_str(), tesseract::OEM_LSTM_ONLY) == 0;
    if (!loaded_)
        api_.reset();
    else
        api_->SetPageSegMode(tesseract::PSM_AUTO);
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
    api_->SetImage(grey.data(), picture.width, picture.height, 1, picture.width);
    if (api_->Recognize(nullptr) != 0) {
        api_->Clear();
        return {};
    }
    std::string text;
    std::unique_ptr<tesseract::ResultIterator> words(api_->GetIterator());
    if (words) {
        do {
            if (words->Confidence(tesseract::RIL_WORD) < confidenceFloor) continue;
            std::unique_ptr<char[]> word(words->GetUTF8Text(tesseract::RIL_WORD));
            if (!word || word[0] == 0) continue;
            if (!text.empty()) text += ' ';
            text += word.get();
        } while (words->Next(tesseract::RIL_WORD));
    }
    api_->Clear();
    return text;
}

}  // namespace platform
