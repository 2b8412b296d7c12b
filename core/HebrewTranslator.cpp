#include "core/HebrewTranslator.h"

#include <mutex>
#include <utility>

#include "core/AsWritten.h"
#include "core/HebrewText.h"
#include "core/TranslationText.h"
#include "unicode/Pattern.h"
#include "unicode/Text.h"

namespace {

// Writes the shekel abbreviation after a number as the currency sign, so the
// service does not spell it out or drop it.
std::string withShekelSign(const std::string& hebrew) {
  if (hebrew.find("ח") == std::string::npos) return hebrew;
  const std::u16string text = unicode::toUtf16(hebrew);
  return unicode::toUtf8(AsWritten::shekel().replacingAll(text, AsWritten::shekelTemplate));
}

// Each line trimmed of spaces and tabs at both ends, empty lines dropped,
// lines joined with line feeds.
std::string tidyLines(const std::string& translation) {
  const std::u16string text = unicode::toUtf16(translation);
  auto isBlank = [](char32_t s) { return s == U'\t' || unicode::isSpaceSeparator(s); };
  std::u16string out;
  std::size_t lineStart = 0;
  auto takeLine = [&](std::size_t end) {
    std::u16string_view line =
        unicode::trimmed(std::u16string_view(text).substr(lineStart, end - lineStart), isBlank);
    if (line.empty()) return;
    if (!out.empty()) out += u'\n';
    out += line;
  };
  for (std::size_t i = 0; i < text.size();) {
    auto [scalar, length] = unicode::detail::scalarAt(text, i);
    if (unicode::isLineBreak(scalar)) {
      takeLine(i);
      lineStart = i + length;
    }
    i += length;
  }
  takeLine(text.size());
  return unicode::toUtf8(out);
}

TranslatorStatus statusOf(platform::TranslationAvailability availability) {
  switch (availability) {
    case platform::TranslationAvailability::installed: return TranslatorStatus::ready;
    case platform::TranslationAvailability::supported: return TranslatorStatus::needsDownload;
    case platform::TranslationAvailability::unsupported: break;
  }
  // Includes any answer a newer service might add.
  return TranslatorStatus::unsupported;
}

}  // namespace

// Hands the service's answers to the worker while the translator lives and
// drops them after. The service keeps a reference to the executor it answers
// on, so each pending answer also keeps the gate itself alive.
class HebrewTranslator::ServiceGate final : public platform::Executor {
 public:
  explicit ServiceGate(platform::Executor& worker) : worker_(&worker) {}

  void post(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    if (worker_) worker_->post(std::move(work));
  }

  void close() {
    std::lock_guard lock(mutex_);
    worker_ = nullptr;
  }

 private:
  std::mutex mutex_;
  platform::Executor* worker_;
};

const std::string& HebrewTranslator::hebrew() {
  static const std::string code = "he";
  return code;
}

HebrewTranslator::HebrewTranslator(TargetLanguage target, platform::TranslationService& service)
    : service_(service), target_(target), worker_("translator") {
  gate_ = std::make_shared<ServiceGate>(worker_);
}

HebrewTranslator::~HebrewTranslator() { gate_->close(); }

void HebrewTranslator::translate(std::string text, platform::Executor& deliverTo,
                                 TranslateDone done) {
  worker_.post([this, text = std::move(text), &deliverTo, done = std::move(done)]() mutable {
    startTranslation(std::move(text), deliverTo, std::move(done));
  });
}

void HebrewTranslator::startTranslation(std::string text, platform::Executor& deliverTo,
                                        TranslateDone done) {
  if (auto hit = cache_.find(text); hit != cache_.end()) {
    deliverTo.post([done = std::move(done), translation = hit->second] {
      done(TranslateResult(translation));
    });
    return;
  }

  const TargetLanguage callTarget = target_;
  if (!session_) session_ = service_.makeSession(hebrew(), std::string(callTarget.localeLanguage()));
  std::string prepared = withShekelSign(HebrewText::expandingDayNames(text));

  // The answer comes back to the worker as a job of its own; by then the
  // target may have changed, which finishTranslation checks.
  session_->translate(
      std::move(prepared), *gate_,
      [this, gate = gate_, text = std::move(text), callTarget, &deliverTo,
       done = std::move(done)](platform::TranslationResult answer) mutable {
        finishTranslation(std::move(answer), text, callTarget, deliverTo, std::move(done));
      });
}

void HebrewTranslator::finishTranslation(platform::TranslationResult answer,
                                         const std::string& text, TargetLanguage callTarget,
                                         platform::Executor& deliverTo, TranslateDone done) {
  const bool sameTarget = target_ == callTarget;
  if (!answer) {
    // A failed session is not reused, but one made for a newer target is not ours to drop.
    if (sameTarget) session_.reset();
    deliverTo.post([done = std::move(done), error = std::move(answer.error())] {
      done(std::unexpected(error));
    });
    return;
  }
  // The answer is bounded and cleaned before any pass of ours runs over it.
  const TranslationText::Cut cleaned = TranslationText::cleanedAnswer(*answer, text);
  std::string result = AsWritten::keepAll(tidyLines(cleaned.text), text, callTarget);
  if (cleaned.cut) result = TranslationText::marked(result);
  if (sameTarget) remember(result, text);
  deliverTo.post([done = std::move(done), result = std::move(result)] {
    done(TranslateResult(result));
  });
}

void HebrewTranslator::remember(std::string translation, const std::string& text) {
  if (!cache_.contains(text)) {
    if (cacheOrder_.size() >= cacheLimit) {
      cache_.erase(cacheOrder_.front());
      cacheOrder_.pop_front();
    }
    cacheOrder_.push_back(text);
  }
  cache_[text] = std::move(translation);
}

void HebrewTranslator::status(platform::Executor& deliverTo, StatusDone done) {
  worker_.post([this, &deliverTo, done = std::move(done)]() mutable {
    availability(target_, service_, deliverTo, std::move(done));
  });
}

void HebrewTranslator::availability(TargetLanguage language,
                                    platform::TranslationService& service,
                                    platform::Executor& deliverTo, StatusDone done) {
  service.availability(hebrew(), std::string(language.localeLanguage()), deliverTo,
                       [done = std::move(done)](platform::TranslationAvailability answer) {
                         done(statusOf(answer));
                       });
}

void HebrewTranslator::retarget(TargetLanguage language) {
  if (language == target_) return;
  target_ = language;
  session_.reset();
  cache_.clear();
  cacheOrder_.clear();
}

void HebrewTranslator::setTarget(TargetLanguage language) {
  worker_.post([this, language] { retarget(language); });
}

void HebrewTranslator::setTarget(TargetLanguage language, platform::Executor& deliverTo,
                                 std::function<void()> done) {
  worker_.call([this, language] { retarget(language); }, deliverTo, std::move(done));
}

void HebrewTranslator::target(platform::Executor& deliverTo,
                              std::function<void(TargetLanguage)> done) {
  worker_.call([this] { return target_; }, deliverTo, std::move(done));
}

void HebrewTranslator::resetSession() {
  worker_.post([this] { session_.reset(); });
}

void HebrewTranslator::resetSession(platform::Executor& deliverTo, std::function<void()> done) {
  worker_.call([this] { session_.reset(); }, deliverTo, std::move(done));
}
