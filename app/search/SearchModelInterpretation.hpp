// The second reading of a phrase by an on-device language model: the user's
// switch, the availability with its texts, the record the model fills
// (ModelSearchQuery), the validation that keeps only what the library and the
// query model allow, the instructions text, and ModelSessionBox, which holds
// one model session and races each request against a time limit. No model
// exists on this system: the standard backend answers "not available" and
// the grammar's reading stays. Any thread but the search index's queue;
// completions run on the box's queue.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/search/SearchQuery.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

struct ModelSearchQuery {
    std::vector<std::string> terms;
    std::string dateFrom;
    std::string dateTo;
    std::int64_t hourFrom = -1;
    std::int64_t hourTo = -1;
    std::int64_t minRating = 0;
    std::string colorLabel;
    std::string orientation;
    std::vector<std::string> kinds;
    std::vector<std::string> fileExtensions;
    std::int64_t isoMin = 0;
    std::int64_t isoMax = 0;
    double aperture = 0;
    double focalMM = 0;
    std::string cameraOrLens;
    bool hasText = false;
    bool hasFaces = false;
    std::vector<std::string> people;
    std::vector<std::string> explanation;
};

enum class SearchModelAvailability {
    available = 0,
    needsNewerSystem = 1,
    deviceNotEligible = 2,
    modelOff = 3,
    modelNotReady = 4
};

// What a model can answer instead of a record.
struct ModelError {
    enum class Kind {
        exceededContextWindowSize,
        assetsUnavailable,
        guardrailViolation,
        unsupportedGuide,
        unsupportedLanguageOrLocale,
        decodingFailure,
        rateLimited,
        concurrentRequests,
        refusal,
        otherGeneration,
        other
    };
    Kind kind = Kind::other;
    std::string description;  // for errors that are not the model's own
};

using ModelAnswer = std::expected<ModelSearchQuery, ModelError>;

// One conversation with a model, made with the instructions text.
class LanguageModelSession {
public:
    virtual ~LanguageModelSession() = default;
    virtual void prewarm() = 0;
    // `done` may run on any thread, at most once.
    virtual void respond(const std::string& phrase, std::function<void(ModelAnswer)> done) = 0;
};

class LanguageModelBackend {
public:
    virtual ~LanguageModelBackend() = default;
    virtual SearchModelAvailability availability() const = 0;
    virtual std::shared_ptr<LanguageModelSession> makeSession(const std::string& instructions) = 0;
    // This system's: no model.
    static std::shared_ptr<LanguageModelBackend> unavailable();
};

class ModelSessionBox {
public:
    explicit ModelSessionBox(std::shared_ptr<LanguageModelBackend> backend);

    // The held session when it was made with exactly these instructions,
    // else a new one that replaces it.
    std::shared_ptr<LanguageModelSession> session(const std::string& instructions);
    // The answer, or none when `timeout` (clock seconds) passed first; an
    // answer or the time limit leaves the box without a session, an error
    // keeps it.
    void respond(
        const std::string& phrase, const std::string& instructions, double timeout,
        std::function<void(std::expected<std::optional<ModelSearchQuery>, ModelError>)> done);
    void prewarm(const std::string& instructions);
    bool holdsSession() const;

private:
    void dropIf(const std::shared_ptr<LanguageModelSession>& used);

    std::shared_ptr<LanguageModelBackend> backend_;
    mutable std::mutex lock_;
    std::shared_ptr<LanguageModelSession> session_;
    std::string currentInstructions_;
    platform::DispatchQueue queue_{"com.mossgardener.search.model"};
};

class SearchModelInterpretation {
public:
    static constexpr platform::DefaultsKey<bool> enabledKey{"BTSearchModelInterpretation", true};
    static constexpr double timeLimit = 3.0;
    static constexpr double instructionsSeconds = 300;
    static constexpr double equipmentSeconds = 60;

    struct Collaborators {
        std::shared_ptr<LanguageModelBackend> backend;
        platform::UserDefaults* defaults = nullptr;
        // Lower-cased camera models, makes and lenses; named people's names.
        std::function<std::vector<std::string>()> equipment;
        std::function<std::vector<std::string>()> cameraModelsAndLenses;
        std::function<std::vector<std::string>()> topLabels;
        std::function<std::vector<std::string>()> people;
        std::function<void(std::string)> log;
        std::string timeZone;  // "" is the system's
        static Collaborators standard();
    };

    explicit SearchModelInterpretation(Collaborators collaborators);
    static SearchModelInterpretation& shared();

    bool isEnabled() const;
    SearchModelAvailability availability() const;
    static std::optional<std::string> availabilityText(int code);

    // Nothing at once when switched off or unavailable.
    void interpret(const std::string& phrase, std::function<void(std::optional<SearchQuery>)> done);
    void prewarm();

    std::optional<SearchQuery> makeQuery(const ModelSearchQuery& answer,
                                         const std::string& rawText);
    static std::string normalizedWord(std::string_view text);
    // Local midnight of a "yyyy-MM-dd" day in 1826 ... next year.
    std::optional<platform::Date> parseDay(std::string_view text) const;
    static std::string errorWord(ModelError::Kind kind);

    std::string instructions();
    std::vector<std::string> validationEquipment();

    ModelSessionBox& box() { return box_; }

private:
    std::string buildInstructions();

    Collaborators collaborators_;
    ModelSessionBox box_;
    std::mutex instructionsLock_;
    std::string instructions_;
    double instructionsAt_ = -1e300;
    std::mutex equipmentLock_;
    std::vector<std::string> equipment_;
    double equipmentAt_ = -1e300;
};

}  // namespace quillmarsh
