#include "platform/sim/SimTranslationService.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace platform::sim {

struct SimTranslationService::State {
  // Works out the answer of a call under the lock and returns the job that
  // hands it over (run on the caller's executor, outside the lock).
  using Answer = std::function<std::function<void()>(State&)>;

  struct Held {
    TranslationCall call;
    Executor* deliverTo;
    Answer answer;
  };

  mutable std::mutex mutex;
  mutable std::condition_variable heldChanged;
  std::map<std::string, LanguagePack> packs;
  std::map<std::pair<std::string, std::string>, std::string> table;  // (target, text)
  std::optional<TranslationError> translationFailure;
  std::optional<TranslationError> prepareFailure;
  bool holding = false;
  std::deque<Held> held;
  std::vector<TranslationCall> calls;
  std::size_t sessionsMade = 0;

  LanguagePack packFor(const std::string& target) const {
    auto it = packs.find(target);
    return it == packs.end() ? LanguagePack::impossible : it->second;
  }

  bool knowsSource(const std::string& source) const { return source == sourceLanguage; }

  TranslationAvailability availabilityOf(const std::string& source, const std::string& target) const {
    if (!knowsSource(source) || target == source) return TranslationAvailability::unsupported;
    switch (packFor(target)) {
      case LanguagePack::installed: return TranslationAvailability::installed;
      case LanguagePack::downloadable: return TranslationAvailability::supported;
      case LanguagePack::impossible: break;
    }
    return TranslationAvailability::unsupported;
  }

  TranslationResult translationOf(const std::string& source, const std::string& target,
                                  bool installedWhenMade, const std::string& text) const {
    if (!knowsSource(source)) return std::unexpected(TranslationError::unsupportedSourceLanguage());
    if (target == source || packFor(target) == LanguagePack::impossible)
      return std::unexpected(TranslationError::unsupportedLanguagePairing());
    if (!installedWhenMade) return std::unexpected(TranslationError::notInstalled());
    if (translationFailure) return std::unexpected(*translationFailure);
    auto it = table.find({target, text});
    if (it == table.end())
      return std::unexpected(TranslationError::other("No translation is known for this text."));
    return it->second;
  }

  PrepareResult prepared(const std::string& source, const std::string& target) {
    if (!knowsSource(source)) return std::unexpected(TranslationError::unsupportedSourceLanguage());
    if (target == source) return std::unexpected(TranslationError::unsupportedLanguagePairing());
    switch (packFor(target)) {
      case LanguagePack::installed:
        return {};
      case LanguagePack::impossible:
        return std::unexpected(TranslationError::unsupportedLanguagePairing());
      case LanguagePack::downloadable:
        break;
    }
    if (prepareFailure) return std::unexpected(*prepareFailure);
    packs[target] = LanguagePack::installed;
    return {};
  }

  // Records the call, then answers it at once or holds it for the test.
  void receive(TranslationCall call, Executor& deliverTo, Answer answer) {
    std::function<void()> job;
    {
      std::lock_guard lock(mutex);
      calls.push_back(call);
      if (holding) {
        held.push_back({std::move(call), &deliverTo, std::move(answer)});
        heldChanged.notify_all();
        return;
      }
      job = answer(*this);
    }
    deliverTo.post(std::move(job));
  }
};

namespace {

class SimSession final : public TranslationSession {
 public:
  SimSession(std::shared_ptr<SimTranslationService::State> state, std::string source,
             std::string target, bool installedWhenMade)
      : state_(std::move(state)),
        source_(std::move(source)),
        target_(std::move(target)),
        installedWhenMade_(installedWhenMade) {}

  const std::string& source() const override { return source_; }
  const std::string& target() const override { return target_; }

  void translate(std::string text, Executor& deliverTo,
                 std::function<void(TranslationResult)> done) override {
    TranslationCall call{TranslationCall::Kind::translate, source_, target_, text};
    state_->receive(std::move(call), deliverTo,
                    [source = source_, target = target_, installed = installedWhenMade_,
                     text = std::move(text), done = std::move(done)](SimTranslationService::State& s) {
                      return std::function<void()>(
                          [done, result = s.translationOf(source, target, installed, text)] {
                            done(result);
                          });
                    });
  }

 private:
  // Shared, so a session (and its translations under way) may outlive the service.
  std::shared_ptr<SimTranslationService::State> state_;
  std::string source_;
  std::string target_;
  bool installedWhenMade_;
};

}  // namespace

SimTranslationService::SimTranslationService() : state_(std::make_shared<State>()) {}

SimTranslationService::~SimTranslationService() = default;

void SimTranslationService::setPack(const std::string& target, LanguagePack pack) {
  std::lock_guard lock(state_->mutex);
  state_->packs[target] = pack;
}

LanguagePack SimTranslationService::pack(const std::string& target) const {
  std::lock_guard lock(state_->mutex);
  return state_->packFor(target);
}

void SimTranslationService::addTranslation(const std::string& target, const std::string& text,
                                           std::string translation) {
  std::lock_guard lock(state_->mutex);
  state_->table[{target, text}] = std::move(translation);
}

void SimTranslationService::setTranslationFailure(std::optional<TranslationError> error) {
  std::lock_guard lock(state_->mutex);
  state_->translationFailure = std::move(error);
}

void SimTranslationService::setPrepareFailure(std::optional<TranslationError> error) {
  std::lock_guard lock(state_->mutex);
  state_->prepareFailure = std::move(error);
}

void SimTranslationService::setHolding(bool holding) {
  std::lock_guard lock(state_->mutex);
  state_->holding = holding;
}

std::vector<TranslationCall> SimTranslationService::heldCalls() const {
  std::lock_guard lock(state_->mutex);
  std::vector<TranslationCall> out;
  for (const State::Held& h : state_->held) out.push_back(h.call);
  return out;
}

std::size_t SimTranslationService::heldCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->held.size();
}

bool SimTranslationService::waitForHeld(std::size_t count, Duration timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->heldChanged.wait_for(lock, timeout,
                                      [&] { return state_->held.size() >= count; });
}

void SimTranslationService::release(std::size_t index) {
  Executor* deliverTo = nullptr;
  std::function<void()> job;
  {
    std::lock_guard lock(state_->mutex);
    if (index >= state_->held.size()) return;
    auto it = state_->held.begin() + static_cast<std::ptrdiff_t>(index);
    deliverTo = it->deliverTo;
    State::Answer answer = std::move(it->answer);
    state_->held.erase(it);
    state_->heldChanged.notify_all();
    job = answer(*state_);
  }
  deliverTo->post(std::move(job));
}

void SimTranslationService::releaseAll() {
  while (heldCount() > 0) release(0);
}

std::vector<TranslationCall> SimTranslationService::calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->calls;
}

std::vector<std::string> SimTranslationService::translatedTexts() const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::string> out;
  for (const TranslationCall& c : state_->calls)
    if (c.kind == TranslationCall::Kind::translate) out.push_back(c.text);
  return out;
}

std::size_t SimTranslationService::sessionsMade() const {
  std::lock_guard lock(state_->mutex);
  return state_->sessionsMade;
}

std::shared_ptr<TranslationSession> SimTranslationService::makeSession(std::string source,
                                                                       std::string target) {
  bool installed = false;
  {
    std::lock_guard lock(state_->mutex);
    ++state_->sessionsMade;
    installed = state_->packFor(target) == LanguagePack::installed;
  }
  return std::make_shared<SimSession>(state_, std::move(source), std::move(target), installed);
}

void SimTranslationService::availability(std::string source, std::string target,
                                         Executor& deliverTo,
                                         std::function<void(TranslationAvailability)> done) {
  TranslationCall call{TranslationCall::Kind::availability, source, target, {}};
  state_->receive(std::move(call), deliverTo,
                  [source = std::move(source), target = std::move(target),
                   done = std::move(done)](State& s) {
                    return std::function<void()>(
                        [done, answer = s.availabilityOf(source, target)] { done(answer); });
                  });
}

void SimTranslationService::prepare(std::string source, std::string target, Executor& deliverTo,
                                    std::function<void(PrepareResult)> done) {
  TranslationCall call{TranslationCall::Kind::prepare, source, target, {}};
  state_->receive(std::move(call), deliverTo,
                  [source = std::move(source), target = std::move(target),
                   done = std::move(done)](State& s) {
                    return std::function<void()>(
                        [done, result = s.prepared(source, target)] { done(result); });
                  });
}

}  // namespace platform::sim
