/*
 * Asks a LibreTranslate server over HTTP for translations and for the languages it offers, away
 * from the caller's thread. Translating, asking for availability and preparing each post a job to
 * a small pool of threads; the job reads the address and the key, sends the request and posts the
 * outcome to the caller's executor. The service and its sessions share one core that owns the
 * pool, so the pool stops when the last of them is gone. A request cancelled by that stop delivers
 * nothing, and its callback is never called.
 */
#include "platform/translation/LibreTranslateService.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <expected>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/HttpClient.h"
#include "platform/translation/TranslationServerAddress.h"
#include "platform/translation/TranslationServerKey.h"
#include "unicode/Characters.h"
#include "unicode/Text.h"

namespace platform {

namespace {

using json = nlohmann::json;
using Timeouts = LibreTranslateService::Timeouts;

// A few threads that run the service's requests side by side, so that a
// stalled translation holds up neither the status questions nor other
// translations. Destroying them stops the transfers under way, drops the
// requests still waiting and joins the threads.
class RequestThreads {
 public:
  using Job = std::function<void(std::stop_token)>;

  // The threads enter loop() at once and sleep there until a job is posted. `count` is the number
  // of requests that can run at a time; further jobs wait in the queue.
  explicit RequestThreads(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { loop(); });
  }

  // Running jobs learn of the stop through their token, and the joins wait until they have
  // returned. This must not run on one of the pool's own threads, as a thread cannot join itself.
  ~RequestThreads() {
    // The waiting jobs are moved out under the lock but destroyed only when this function ends, so
    // the callbacks they own are not torn down while the mutex is held.
    std::deque<Job> dropped;
    {
      std::lock_guard lock(mutex_);
      // Requested under the mutex that loop() holds while it tests its condition. Otherwise a
      // thread could test it just before the stop, miss the wake-up and sleep on, and join() would
      // never return.
      stop_.request_stop();
      dropped.swap(jobs_);
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  // The threads hold a pointer to this object, so it must stay where it is.
  RequestThreads(const RequestThreads&) = delete;
  RequestThreads& operator=(const RequestThreads&) = delete;

  // Jobs start in the order they were posted but may finish in another, as several threads run
  // them.
  void post(Job job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
  }

 private:
  void loop() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        // The condition is tested before sleeping too, so a job posted while the threads were busy
        // is found without a new wake-up.
        wake_.wait(lock, [&] { return stop_.stop_requested() || !jobs_.empty(); });
        // The stop is looked at before the queue, so no further job starts once it is requested.
        if (stop_.stop_requested()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Runs without the mutex: a slow transfer then blocks neither post() nor the other threads.
      // An exception must not leave a job, since on a bare thread it would end the program.
      job(stop_.get_token());
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  // One source for all jobs: a stop ends them together, and there is no way here to cancel a
  // single request.
  std::stop_source stop_;
  std::vector<std::thread> threads_;  // last: they start once the rest is in place
};

// What one request needs, read from the defaults when it runs.
struct Connection {
  // A failed parse is kept as its message, so that each caller can decide what a refused address
  // means for it.
  std::expected<TranslationServerAddress, std::string> address;
  std::string apiKey;
};

// Called anew for each job, so a changed address or key counts from the next request on. An
// address that is unset or empty becomes the default one. The key file goes before the defaults,
// and the key stays empty if neither holds one.
Connection readConnection(const DefaultsStore& defaults, const std::optional<TranslationServerKey>& keyFile) {
  std::string url = defaults.stringValue(LibreTranslateService::urlKey).value_or("");
  if (url.empty()) url = TranslationServerAddress::defaultURL;
  std::string apiKey = keyFile ? keyFile->read() : std::string();
  // A key put into the defaults file by hand still counts while no key file
  // holds one.
  if (apiKey.empty()) apiKey = defaults.stringValue(LibreTranslateService::apiKeyKey).value_or("");
  return {TranslationServerAddress::parse(url), std::move(apiKey)};
}

// Plain http is allowed only if the address set is itself http.
HttpSchemes schemesFor(const TranslationServerAddress& address) {
  return {.plainAddress = address.isPlainHttp(), .plainRedirects = false};
}

// The text and the key go to the address the user set and nowhere else: a
// server on this computer is spoken to directly (a proxy of the environment
// would see both, in the clear for http), a remote one may go through the
// user's proxy (inside https), and no redirect is followed to another place.
HttpRoute routeFor(const TranslationServerAddress& address) {
  return {.viaProxy = !address.isLoopback(), .followRedirects = false};
}

// Lists the statuses that send a request elsewhere. 304 is not among them and is reported like
// other unexpected statuses.
bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string redirectRefused(const std::string& server, int status) {
  return "The translation server at " + server + " sent the request on to another address (status " +
         std::to_string(status) + "); Hovra sends it only to the address set.";
}

// What the server's language list says of one pair.
enum class Offer {
  offered,     // the source's entry lists the target
  notOffered,  // the list came and does not
  noList,      // no server answered with a usable list
  cancelled,   // the service is going away
};

}  // namespace

// Blocks the calling thread until the answer, an error or a stop. An empty result is a success:
// the list came, but it names no other target for this source.
std::expected<std::vector<std::string>, TranslationError> translationTargetsOffered(
    const TranslationServerAddress& address, const TranslationServerTimeouts& timeouts,
    const std::string& source, std::stop_token stop) {
  const auto body = httpGet({.url = address.endpoint("languages"),
                             .maxBytes = LibreTranslateService::maxAnswerBytes,
                             .idleTimeout = timeouts.idle,
                             .connectTimeout = timeouts.connect,
                             .schemes = schemesFor(address),
                             .route = routeFor(address)},
                            stop);
  if (!body) {
    switch (body.error().kind) {
      case HttpError::Kind::unreachable: return std::unexpected(TranslationError::noServer(address.shown()));
      case HttpError::Kind::timedOut: return std::unexpected(TranslationError::noAnswer(address.shown()));
      // The caller cannot tell this from other failures by its type, so askLanguages() looks at
      // the stop token instead.
      case HttpError::Kind::cancelled: return std::unexpected(TranslationError::other("cancelled"));
      case HttpError::Kind::status:
        // Redirects end up here as a plain status because routeFor() turns following them off.
        if (isRedirect(body.error().status))
          return std::unexpected(TranslationError::other(redirectRefused(address.shown(), body.error().status)));
        return std::unexpected(TranslationError::other("The translation server at " + address.shown() +
                                                       " answered the question for its languages with status " +
                                                       std::to_string(body.error().status) + "."));
      default:
        return std::unexpected(TranslationError::other("The request to the translation server at " +
                                                       address.shown() + " failed: " +
                                                       body.error().description() + "."));
    }
  }
  // With exceptions off, broken JSON gives a discarded value, which is not an array and so gets
  // the error below.
  const json list = json::parse(*body, nullptr, /*allow_exceptions=*/false);
  if (!list.is_array())
    return std::unexpected(TranslationError::other("The server at " + address.shown() +
                                                   " answered, but not with a list of languages."));
  std::vector<std::string> offered;
  // Entries of an unexpected shape are passed over, so one of them does not spoil the rest. The
  // type checks must come before get_ref(), which throws on another type.
  for (const json& entry : list) {
    if (!entry.is_object()) continue;
    const auto code = entry.find("code");
    if (code == entry.end() || !code->is_string() || code->get_ref<const std::string&>() != source)
      continue;
    const auto targets = entry.find("targets");
    if (targets == entry.end() || !targets->is_array()) continue;
    // The source itself and repeated targets are left out: for "en" with the targets de, en, de,
    // fr the result is de, fr.
    for (const json& target : *targets)
      if (target.is_string() && target.get_ref<const std::string&>() != source &&
          std::find(offered.begin(), offered.end(), target.get_ref<const std::string&>()) == offered.end())
        offered.push_back(target.get<std::string>());
  }
  return offered;
}

namespace {

Offer askLanguages(const TranslationServerAddress& address, const Timeouts& timeouts,
                   const std::string& source, const std::string& target, std::stop_token stop) {
  const auto offered = translationTargetsOffered(address, timeouts, source, stop);
  // Any failure counts as cancelled once a stop is requested, so callers stay silent instead of
  // reporting a missing server while the service is going away.
  if (!offered) return stop.stop_requested() ? Offer::cancelled : Offer::noList;
  return std::find(offered->begin(), offered->end(), target) != offered->end() ? Offer::offered
                                                                              : Offer::notOffered;
}

// The server's own words about a failure, fit for one line of plain text:
// control characters (line breaks included) become spaces, direction
// controls go (they would reorder the sentence around them), and at most 200
// characters are kept.
std::string serverWords(const std::string& text) {
  std::u16string units;
  for (char16_t unit : unicode::toUtf16(text)) {
    if (unicode::isDirectionControl(unit)) continue;
    units += unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) ? u' ' : unit;
  }
  const unicode::Characters characters(std::move(units));
  // The cut counts characters, not UTF-16 units, and comes after the cleaning, so removed
  // direction controls do not use up the 200. Trimming comes last and also takes a space left at
  // the cut.
  const auto kept = characters.slice(0, std::min<std::size_t>(characters.size(), 200));
  return unicode::toUtf8(unicode::trimmedWhiteSpace(kept));
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether a refusal is about the languages asked for: it speaks of a
// language, or names one of the two codes as a word of its own.
bool namesALanguage(const std::string& error, const std::string& source,
                    const std::string& target) {
  std::string lower = error;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower.find("language") != std::string::npos) return true;
  for (const std::string& code : {source, target}) {
    // An empty code would be found at any position and prove nothing.
    if (code.empty()) continue;
    // The search goes on after a hit inside a longer word. For "de", the text "bad code" has a hit
    // after the letter o, which does not count; in "de is not supported" the hit stands at the
    // start with a space behind it, which does.
    for (std::size_t at = lower.find(code); at != std::string::npos;
         at = lower.find(code, at + 1)) {
      const std::size_t end = at + code.size();
      if ((at == 0 || !isAsciiLetter(lower[at - 1])) &&
          (end == lower.size() || !isAsciiLetter(lower[end])))
        return true;
    }
  }
  return false;
}

// An empty line is blank too, and so is the lone carriage return that an empty line with Windows
// line ends leaves.
bool isBlank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// Returns one line more than there are line breaks: "a\n" gives "a" and an empty line, and an
// empty text gives one empty line. The views point into `text`, which must outlive them.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (;;) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return lines;
    text.remove_prefix(end + 1);
  }
}

// The translations in an answer: one text for a single line sent as a text,
// as many texts as lines for lines sent as a list; nothing for any other answer.
std::optional<std::vector<std::string>> translationsIn(const std::string& body,
                                                       std::size_t linesSent) {
  const json answer = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!answer.is_object()) return std::nullopt;
  const auto translated = answer.find("translatedText");
  if (translated == answer.end()) return std::nullopt;
  // The shape must mirror the request, where a single line goes out as a text and not as a list of
  // one.
  if (linesSent == 1) {
    if (!translated->is_string()) return std::nullopt;
    return std::vector<std::string>{translated->get<std::string>()};
  }
  // The lines are matched by position afterwards, so a list of another length cannot be used.
  if (!translated->is_array() || translated->size() != linesSent) return std::nullopt;
  std::vector<std::string> texts;
  for (const json& line : *translated) {
    if (!line.is_string()) return std::nullopt;
    texts.push_back(line.get<std::string>());
  }
  return texts;
}

// One translation; nothing when the service is going away.
std::optional<TranslationResult> requestTranslation(const Connection& connection, const Timeouts& timeouts,
                                           const std::string& source, const std::string& target,
                                           const std::string& text, std::stop_token stop) {
  // Comes before the shortcut for blank text, so a refused address is reported even if there is
  // nothing to translate.
  if (!connection.address) return std::unexpected(TranslationError::other(connection.address.error()));
  const TranslationServerAddress& address = *connection.address;
  const std::string& server = address.shown();

  const std::vector<std::string_view> lines = splitLines(text);
  // Only lines with content are sent. "Hello", an empty line and "World" make a list of two, while
  // `lines` keeps all three for putting the text together again.
  json sent = json::array();
  for (std::string_view line : lines)
    if (!isBlank(line)) sent.push_back(std::string(line));
  // Nothing but blank lines: the text is its own translation, and no request is made.
  if (sent.empty()) return text;

  json request = {{"q", sent.size() == 1 ? sent[0] : sent},
                  {"source", source},
                  {"target", target},
                  {"format", "text"}};
  // The field is left out entirely when there is no key.
  if (!connection.apiKey.empty()) request["api_key"] = connection.apiKey;

  const auto answer = httpPost(
      {.url = address.endpoint("translate"),
       .contentType = "application/json",
       // Broken UTF-8 in the text goes out as U+FFFD rather than failing here.
       .body = request.dump(-1, ' ', false, json::error_handler_t::replace),
       .maxBytes = LibreTranslateService::maxAnswerBytes,
       .idleTimeout = timeouts.idle,
       .connectTimeout = timeouts.connect,
       .schemes = schemesFor(address),
       .route = routeFor(address)},
      stop);
  if (!answer) {
    switch (answer.error().kind) {
      case HttpError::Kind::cancelled:
        // The one case without a result: the caller then drops the request without calling back.
        return std::nullopt;
      case HttpError::Kind::unreachable:
        return std::unexpected(TranslationError::noServer(server));
      case HttpError::Kind::timedOut:
        return std::unexpected(TranslationError::noAnswer(server));
      case HttpError::Kind::tooLarge:
        // The size in this sentence is fixed text, while the cap itself is maxAnswerBytes, so the
        // two have to be changed together.
        return std::unexpected(TranslationError::other(
            "The translation server at " + server + " sent an answer larger than 1 MiB."));
      default:
        return std::unexpected(TranslationError::other("The request to the translation server at " +
                                                       server + " failed: " +
                                                       answer.error().description() + "."));
    }
  }

  // Unlike httpGet() above, httpPost() hands back other statuses as answers, so they are sorted
  // out here and below.
  if (answer->status == 200) {
    const auto translations = translationsIn(answer->body, sent.size());
    if (!translations)
      return std::unexpected(TranslationError::other("The translation server at " + server +
                                                     " answered with status 200 but without a "
                                                     "translation."));
    std::string result;
    std::size_t next = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) result += '\n';
      if (isBlank(lines[i]))
        result += lines[i];
      else
        result += (*translations)[next++];
    }
    return result;
  }

  if (isRedirect(answer->status))
    return std::unexpected(TranslationError::other(redirectRefused(server, answer->status)));

  // Stays empty if the body is not a JSON object with a text under "error"; the sentence then ends
  // after the status.
  std::string error;
  const json refusal = json::parse(answer->body, nullptr, /*allow_exceptions=*/false);
  if (refusal.is_object())
    if (const auto words = refusal.find("error"); words != refusal.end() && words->is_string())
      error = serverWords(words->get<std::string>());
  // A 400 can have other causes, so it counts as an unsupported pair only if the server's words
  // point to a language.
  if (answer->status == 400 && namesALanguage(error, source, target))
    return std::unexpected(TranslationError::unsupportedLanguagePairing());
  return std::unexpected(TranslationError::other(
      "The translation server at " + server + " answered with status " +
      std::to_string(answer->status) + (error.empty() ? "." : ": " + error)));
}

}  // namespace

// What the service and its sessions share. The defaults store is held by reference and must
// outlive the last of them, not just the service.
struct LibreTranslateService::Core {
  Core(DefaultsStore& defaults, Timeouts timeouts, std::optional<TranslationServerKey> keyFile)
      : defaults(defaults), timeouts(timeouts), keyFile(std::move(keyFile)), threads(4) {}

  Connection connection() const { return readConnection(defaults, keyFile); }

  DefaultsStore& defaults;
  const Timeouts timeouts;
  const std::optional<TranslationServerKey> keyFile;
  // Must stay the last member: it is then destroyed first and joins its threads while the
  // defaults, timeouts and key file that running jobs use still exist.
  RequestThreads threads;
};

namespace {

// Owns a share of the core, so a session goes on working after the service object itself is gone.
class Session final : public TranslationSession {
 public:
  Session(std::shared_ptr<LibreTranslateService::Core> core, std::string source,
          std::string target)
      : core_(std::move(core)), source_(std::move(source)), target_(std::move(target)) {}

  const std::string& source() const override { return source_; }
  const std::string& target() const override { return target_; }

  // Returns at once. The languages are copied into the job, so the session may go away while it
  // waits. The executor is held by reference and must live until the job has posted to it or been
  // dropped.
  void translate(std::string text, Executor& deliverTo,
                 std::function<void(TranslationResult)> done) override {
    // The job holds no part of the service, so the last owner never lets go
    // of it on one of the service's own threads.
    core_->threads.post([&core = *core_, timeouts = core_->timeouts, source = source_,
                         target = target_, text = std::move(text), &deliverTo,
                         done = std::move(done)](std::stop_token stop) mutable {
      auto result = requestTranslation(core.connection(), timeouts, source, target, text, stop);
      // Cancelled: `done` is destroyed without being called.
      if (!result) return;
      // The callback runs wherever the executor runs its work, not on the request thread.
      deliverTo.post([done = std::move(done), result = std::move(*result)] { done(result); });
    });
  }

 private:
  std::shared_ptr<LibreTranslateService::Core> core_;
  std::string source_;
  std::string target_;
};

}  // namespace

// Sends nothing yet: the address is first read when a job runs. Without a key file, only the
// defaults are asked for a key.
LibreTranslateService::LibreTranslateService(DefaultsStore& defaults, Timeouts timeouts,
                                             std::optional<std::filesystem::path> keyFile)
    : core_(std::make_shared<Core>(defaults, timeouts,
                                   keyFile ? std::optional<TranslationServerKey>(std::move(*keyFile))
                                           : std::nullopt)) {}

// Gives up only the service's share of the core. The threads are stopped and joined here if no
// session is left, and otherwise when the last session goes.
LibreTranslateService::~LibreTranslateService() = default;

// The pair is not checked here; a pair the server does not know shows up as an error of
// translate().
std::shared_ptr<TranslationSession> LibreTranslateService::makeSession(std::string source,
                                                                       std::string target) {
  return std::make_shared<Session>(core_, std::move(source), std::move(target));
}

// Maps what the language list says to an availability. As with translate(), the executor must
// outlive the job, and a cancelled job does not call back.
void LibreTranslateService::availability(std::string source, std::string target,
                                         Executor& deliverTo,
                                         std::function<void(TranslationAvailability)> done) {
  core_->threads.post([&core = *core_, timeouts = core_->timeouts,
                       source = std::move(source), target = std::move(target), &deliverTo,
                       done = std::move(done)](std::stop_token stop) mutable {
    const Connection connection = core.connection();
    // A refused address is the user's to mend, as a missing server is.
    TranslationAvailability answer = TranslationAvailability::supported;
    if (connection.address) {
      switch (askLanguages(*connection.address, timeouts, source, target, stop)) {
        case Offer::cancelled: return;
        case Offer::offered: answer = TranslationAvailability::installed; break;
        case Offer::notOffered: answer = TranslationAvailability::unsupported; break;
        // Without a usable list the answer stays `supported`: the pair may work once a server
        // runs, whereas `unsupported` is kept for a server that answered and does not list it.
        case Offer::noList: break;
      }
    }
    deliverTo.post([done = std::move(done), answer] { done(answer); });
  });
}

// Downloads and starts nothing; it only asks whether the server offers the pair now, and otherwise
// tells the user what to set up.
void LibreTranslateService::prepare(std::string source, std::string target, Executor& deliverTo,
                                    std::function<void(PrepareResult)> done) {
  core_->threads.post([&core = *core_, timeouts = core_->timeouts,
                       source = std::move(source), target = std::move(target), &deliverTo,
                       done = std::move(done)](std::stop_token stop) mutable {
    const Connection connection = core.connection();
    // Starts out as success, which is why the offered case below has nothing to do.
    PrepareResult result;
    if (!connection.address) {
      // Here a refused address is an error with the parser's own message, while availability()
      // reports it as `supported`.
      result = std::unexpected(TranslationError::other(connection.address.error()));
    } else {
      switch (askLanguages(*connection.address, timeouts, source, target, stop)) {
        case Offer::cancelled: return;
        case Offer::offered: break;
        // A server that lacks the pair and one that gives no usable list get the same advice,
        // since the remedy is the same.
        case Offer::notOffered:
        case Offer::noList:
          result = std::unexpected(TranslationError::other(
              "Start a local translation server with the Hebrew language models at " +
              connection.address->shown() + "."));
          break;
      }
    }
    deliverTo.post([done = std::move(done), result = std::move(result)] { done(result); });
  });
}

}  // namespace platform
