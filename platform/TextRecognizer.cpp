#include "platform/TextRecognizer.hpp"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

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
    api_->SetImage(picture.rgba.data(), picture.width, picture.height, 4, picture.width * 4);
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
