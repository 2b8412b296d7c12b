/*
 * Reads the text, geometry and structure of other applications through libatspi and hands out
 * objects as Elements, each owning one reference. Searches by process (elementAt, windows) connect
 * first; the other reads take a handle, check it with elementOf and ask its application through
 * request(), which applies the timeout and refuses applications that have stalled. Text, count and
 * extents are cached in the handle, process and toolkit per bus name. OpenText converts offsets
 * between the interface's units and the application's, and the layout turns root pixels into
 * points.
 */
#include "platform/linux/atspi/AtspiDesktop.h"

#include <atspi/atspi.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <type_traits>
#include <utility>

#include "platform/linux/atspi/AccessibilityRoles.h"
#include "platform/linux/atspi/ToolkitQuirks.h"
#include "unicode/Text.h"

namespace platform::linux_qt {
namespace {

// libatspi keeps one connection for the whole process, so its state is the
// process's too. Only worker threads touch it, one at a time.
struct Connection {
  // Held through the whole of connect(), so two threads cannot start libatspi at once.
  std::mutex mutex;
  bool connected = false;
  // Empty until the first attempt; connect() uses it both to space retries and to know that there
  // is something to undo.
  std::optional<MonotonicTime> lastAttempt;
  // Set with the first logged failure, so that later retries in the process fail without repeating
  // the message.
  bool explained = false;
};

// Built on the first call and shared by every AtspiDesktop in the process: once one has connected,
// the others find it done.
Connection& connection() {
  static Connection c;
  return c;
}

// Counted from the start of the last attempt. After a failure at 100 s, connect() answers false at
// once until 130 s, and the first call from then on tries again.
constexpr Duration retryAfter = std::chrono::seconds(30);
// The deepest search stops here even when an application keeps answering
// with another child.
constexpr int deepestSteps = 64;

// A GObject reference that lets go when it goes.
template <class T>
struct Ref {
  T* object = nullptr;
  Ref() = default;
  // Takes over the caller's reference without adding one, so it fits only calls that hand a
  // reference over. A borrowed pointer would be released once too often.
  explicit Ref(T* adopted) : object(adopted) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
  // Swaps instead of releasing: the object held before goes into the other Ref and is let go when
  // that one is destroyed. The descent in elementAt relies on this when it replaces its current
  // element.
  Ref& operator=(Ref&& other) noexcept {
    std::swap(object, other.object);
    return *this;
  }
  ~Ref() {
    if (object) g_object_unref(object);
  }
  explicit operator bool() const { return object != nullptr; }
  T* get() const { return object; }
  // Gives the reference away: the Ref ends up empty, and whoever receives the pointer must unref
  // it.
  T* release() { return std::exchange(object, nullptr); }
};

// Reads the name from the object itself, without a request to the application. It is the key for
// stalls, processes and toolkits; an empty one means that the application is not known, and
// request() then keeps no stall record.
std::string busNameOf(AtspiAccessible* accessible) {
  const auto* object = reinterpret_cast<const AtspiObject*>(accessible);
  return object && object->app && object->app->bus_name ? object->app->bus_name : "";
}

// Copies the string and frees the original, so the pointer must not be used afterwards. Null
// becomes an empty string.
std::string takeString(gchar* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// Lets go of what a libatspi call handed over, whatever its kind.
void dispose(AtspiAccessible* o) {
  if (o) g_object_unref(o);
}
void dispose(AtspiComponent* o) {
  if (o) g_object_unref(o);
}
void dispose(AtspiText* o) {
  if (o) g_object_unref(o);
}
void dispose(AtspiValue* o) {
  if (o) g_object_unref(o);
}
void dispose(AtspiStateSet* o) {
  if (o) g_object_unref(o);
}
void dispose(gchar* text) { g_free(text); }
void dispose(AtspiRect* rect) { g_free(rect); }
// The range owns its content string, so both are freed, the content first because it is reached
// through the range.
void dispose(AtspiTextRange* range) {
  if (!range) return;
  g_free(range->content);
  g_free(range);
}
void dispose(GHashTable* table) {
  if (table) g_hash_table_unref(table);
}
// Numbers and enums need no release. The constraint leaves pointers out, so a request for a
// pointer type without its own overload fails to compile instead of leaking.
template <class T>
  requires(!std::is_pointer_v<T>)
void dispose(T) {}

}  // namespace

// One AT-SPI object. Its reference is dropped on the worker, where libatspi lives.
struct AtspiDesktop::Element final : public AccessibilityElement {
  // Adopts the reference. The pointer must not be null, since the destructor releases it
  // unchecked; the callers here test for null before they build an Element.
  Element(AtspiAccessible* adopted, ProcessID process, GlibWorker& worker)
      : object(adopted), process(process), application(busNameOf(adopted)), worker(worker) {}
  ~Element() override {
    // The posted task runs after this Element is gone, so it captures a copy of the pointer and
    // not the Element. The worker is held by reference and has to outlive every handle.
    AtspiAccessible* o = object;
    if (worker.isCurrentThread()) {
      g_object_unref(o);
    } else {
      worker.post([o] { g_object_unref(o); });
    }
  }

  AtspiAccessible* object;
  ProcessID process;
  std::string application;
  GlibWorker& worker;
  // Read once per element: a short text's offsets are converted through the
  // text (a long one's are not, and it is never read whole: the reader asks
  // for the windows of it that it looks at), and a frame is asked for as a
  // position and a size.
  mutable std::optional<std::int64_t> count;
  // Filled only for texts within wholeTextLimit and never reset, so OpenText may point into it
  // while the handle lives. A change in the application is seen only through a new handle.
  mutable std::optional<std::u16string> text;
  // Kept in points, after the layout's conversion, not in the root pixels the application answers.
  mutable std::optional<Rect> extents;
};

// Does not connect; that waits for the first search by process. The layout is a callable that is
// asked again at each conversion, and the clock also drives the stall record.
AtspiDesktop::AtspiDesktop(GlibWorker& worker, Layout layout, const Clock& clock)
    : worker_(worker), layout_(std::move(layout)), clock_(clock), stalled_(clock) {}

// Answers true at once when the process is connected. Otherwise it makes one attempt, unless the
// last one is too recent, and remembers the outcome for every instance.
bool AtspiDesktop::connect() {
  Connection& c = connection();
  std::lock_guard lock(c.mutex);
  if (c.connected) return true;
  const MonotonicTime now = clock_.monotonicNow();
  if (c.lastAttempt && now - *c.lastAttempt < retryAfter) return false;
  // atspi_init answers 1 instead of 0 when libatspi is already initialised, so the earlier attempt
  // is undone before the next. This is reached only after a failure, as a connected process has
  // returned above.
  if (c.lastAttempt) atspi_exit();
  c.lastAttempt = now;
  const int answer = atspi_init();
  if (answer == 0) {
    c.connected = true;
    // No timeout in use equals -1, so the next request passes its limit to libatspi again.
    appliedTimeout_ = -1;
    return true;
  }
  if (!c.explained) {
    c.explained = true;
    log_.error("the desktop's accessibility bus cannot be reached (atspi_init answered " + std::to_string(answer) +
               "): text in other applications can't be read, text in pictures still can");
  }
  return false;
}

// Only stores the limit; request() hands it to libatspi before the next call. Give it at least one
// millisecond: anything shorter is cut to 0, and request() then takes every call for timed out.
void AtspiDesktop::setTimeout(Duration timeout) {
  timeoutMilliseconds_ = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
}

// Runs one libatspi call under the timeout. The call gets a place for a GError, but some libatspi
// functions take none and report failure only by returning null. Success therefore does not
// promise a pointer that is not null, and callers test for both.
template <class Result, class Call>
std::expected<Result, AccessibilityError> AtspiDesktop::request(const std::string& application, Call call) {
  // A stalled application is refused before anything is sent, so a search through many objects
  // does not wait out the timeout for each. The empty name, used for the desktop itself, is never
  // refused.
  if (!application.empty() && stalled_.isStalled(application)) {
    return std::unexpected(AccessibilityError::cannotComplete);
  }
  if (appliedTimeout_ != timeoutMilliseconds_) {
    appliedTimeout_ = timeoutMilliseconds_;
    // No grace period for applications that started lately: a new
    // application gets the same 0.4 s as any other.
    atspi_set_timeout(static_cast<gint>(appliedTimeout_), 0);
  }
  // Counts calls that are really made; those refused above are left out.
  ++requests_;
  GError* error = nullptr;
  const MonotonicTime started = clock_.monotonicNow();
  Result result = call(&error);
  // Time is the only sign of a timeout for calls without a GError. With a limit of 400 ms, a call
  // that returns after 400 ms has timed out even if it brought an answer, while one after 399 ms
  // has not.
  const bool tookTheTimeout = clock_.monotonicNow() - started >= std::chrono::milliseconds(appliedTimeout_);
  if (tookTheTimeout && !application.empty()) stalled_.timedOut(application);
  if (error || tookTheTimeout) {
    if (error) g_error_free(error);
    // A late answer is dropped although it may be complete, so what it handed over must be
    // released here: the caller sees only the error.
    dispose(result);
    return std::unexpected(AccessibilityError::cannotComplete);
  }
  return result;
}

// Answers from the cache by bus name when it can. A failed request is not stored, so the process
// is asked for again next time.
std::optional<ProcessID> AtspiDesktop::processOfApplication(AtspiAccessible* accessible) {
  const std::string bus = busNameOf(accessible);
  if (bus.empty()) return std::nullopt;
  // A bus name is never given to another connection, so its process stays.
  if (const auto it = processes_.find(bus); it != processes_.end()) return it->second;
  // The empty name keeps a late answer from marking the application as stalled, and lets the
  // request go out even if it already is.
  const auto pid = request<guint>("", [&](GError** e) { return atspi_accessible_get_process_id(accessible, e); });
  if (!pid) return std::nullopt;
  processes_[bus] = static_cast<ProcessID>(*pid);
  return static_cast<ProcessID>(*pid);
}

// Tells whether an element is shown and, when a pixel is given, whether its rectangle holds that
// pixel. What the application does not report counts in the element's favour: without states or a
// Component it passes.
bool AtspiDesktop::shown(AtspiAccessible* element, const std::string& bus,
                         std::optional<std::pair<int, int>> pixel) {
  Ref<AtspiStateSet> states(
      request<AtspiStateSet*>(bus, [&](GError**) { return atspi_accessible_get_state_set(element); })
          .value_or(nullptr));
  // Both states are needed, but only when the set holds something. An absent or empty set says
  // nothing about visibility and must not hide the element.
  if (states && !atspi_state_set_is_empty(states.get()) &&
      (!atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING) ||
       !atspi_state_set_contains(states.get(), ATSPI_STATE_VISIBLE))) {
    return false;
  }
  if (!pixel) return true;
  Ref<AtspiComponent> component(
      request<AtspiComponent*>(bus, [&](GError**) { return atspi_accessible_get_component_iface(element); })
          .value_or(nullptr));
  if (!component) return true;
  auto rect = request<AtspiRect*>(
      bus, [&](GError** e) { return atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, e); });
  // Missing extents let the element pass, except when the application has just stalled: then
  // nothing more can be learnt from it. There is nothing to free here, as request() disposes of a
  // failed result.
  if (!rect || !*rect) return !stalled_.isStalled(bus);
  const AtspiRect r = **rect;
  g_free(*rect);
  if (quirks::unknownPlace(r.x, r.y)) return false;
  const auto [x, y] = *pixel;
  // The right and bottom edges lie outside: a rectangle at x 10 with width 5 holds pixels 10 to
  // 14, so neighbours that touch do not both claim a pixel. A width or height of 0 holds none.
  return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

// The child of an element at a root pixel, as the application answers it,
// when it is shown there: toolkits answer with pages they do not show.
AtspiAccessible* AtspiDesktop::childAt(AtspiAccessible* element, const std::string& bus, int x, int y) {
  Ref<AtspiComponent> component(
      request<AtspiComponent*>(bus, [&](GError**) { return atspi_accessible_get_component_iface(element); })
          .value_or(nullptr));
  if (!component) return nullptr;
  Ref<AtspiAccessible> child(request<AtspiAccessible*>(bus, [&](GError** e) {
                               return atspi_component_get_accessible_at_point(component.get(), x, y,
                                                                              ATSPI_COORD_TYPE_SCREEN, e);
                             }).value_or(nullptr));
  // The answer is tested again with the pixel, and a child that fails is released by its Ref.
  // Otherwise the reference passes to the caller.
  if (!child || !shown(child.get(), bus, std::pair{x, y})) return nullptr;
  return child.release();
}

// Some containers answer no child at a point they show through another
// element (a notebook's tab holds the page it shows, yet only the tab's
// label is the tab's own area): their first children are asked in turn,
// each for itself or for its own child there.
AtspiAccessible* AtspiDesktop::throughChildren(AtspiAccessible* element, const std::string& bus, int x, int y) {
  // Bounds the cost for containers with very many children: with 200 of them, only the first 16
  // are asked.
  constexpr gint childrenAsked = 16;
  const auto count = request<gint>(bus, [&](GError** e) { return atspi_accessible_get_child_count(element, e); });
  if (!count) return nullptr;
  // Once the application stalls, every further request would be refused, so the loop ends there.
  for (gint i = 0; i < std::min(*count, childrenAsked) && !stalled_.isStalled(bus); ++i) {
    Ref<AtspiAccessible> child(request<AtspiAccessible*>(bus, [&](GError** e) {
                                 return atspi_accessible_get_child_at_index(element, i, e);
                               }).value_or(nullptr));
    // A hidden page and everything on it is passed over.
    if (!child || !shown(child.get(), bus, std::nullopt)) continue;
    // A child's own child at the pixel goes before the child itself, which keeps the result as
    // deep as possible. The states alone were tested above, because a tab's own area may not hold
    // the pixel although its page does.
    if (AtspiAccessible* inside = childAt(child.get(), bus, x, y)) return inside;
    if (shown(child.get(), bus, std::pair{x, y})) return child.release();
  }
  return nullptr;
}

// Goes from the desktop to the process's application, to its window at the pixel, and down from
// there. The pixel is in root pixels and is not converted. An empty handle means that nothing was
// found there; an application that stops answering gives an error instead.
std::expected<AXElement, AccessibilityError> AtspiDesktop::elementAt(ProcessID process, Point pixel) {
  if (!connect()) return std::unexpected(AccessibilityError::notConnected);
  const gint x = static_cast<gint>(pixel.x);
  const gint y = static_cast<gint>(pixel.y);
  Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
  const auto applications =
      request<gint>("", [&](GError** e) { return atspi_accessible_get_child_count(desktop.get(), e); });
  if (!applications) return std::unexpected(applications.error());

  for (gint i = 0; i < *applications; ++i) {
    Ref<AtspiAccessible> application(request<AtspiAccessible*>("", [&](GError** e) {
                                       return atspi_accessible_get_child_at_index(desktop.get(), i, e);
                                     }).value_or(nullptr));
    // An application whose process is unknown compares unequal and is passed over. The search goes
    // on after a match without a hit, so a process with several connections has each of them
    // looked at.
    if (!application || processOfApplication(application.get()) != process) continue;
    const std::string bus = busNameOf(application.get());
    const auto windows =
        request<gint>(bus, [&](GError** e) { return atspi_accessible_get_child_count(application.get(), e); });
    if (!windows) {
      // Only a stall ends the search. After any other failure the next application is tried, which
      // may belong to the same process.
      if (stalled_.isStalled(bus)) return std::unexpected(windows.error());
      continue;
    }

    for (gint j = 0; j < *windows; ++j) {
      Ref<AtspiAccessible> window(request<AtspiAccessible*>(bus, [&](GError** e) {
                                    return atspi_accessible_get_child_at_index(application.get(), j, e);
                                  }).value_or(nullptr));
      // Tested before the null check: a stall also leaves the window null, and passing it over
      // would end in "nothing there" instead of an error.
      if (stalled_.isStalled(bus)) return std::unexpected(AccessibilityError::cannotComplete);
      if (!window) continue;
      Ref<AtspiComponent> component(
          request<AtspiComponent*>(bus, [&](GError**) { return atspi_accessible_get_component_iface(window.get()); })
              .value_or(nullptr));
      if (!component) continue;
      const auto holds = request<gboolean>(
          bus, [&](GError** e) { return atspi_component_contains(component.get(), x, y, ATSPI_COORD_TYPE_SCREEN, e); });
      if (stalled_.isStalled(bus)) return std::unexpected(AccessibilityError::cannotComplete);
      // Windows are tried in the order the application lists them, and the search goes down into
      // the first that holds the pixel without coming back for later ones.
      if (!holds || !*holds) continue;

      // From the window down, as deep as the application answers.
      Ref<AtspiAccessible> current = std::move(window);
      for (int step = 0; step < deepestSteps; ++step) {
        // The direct answer costs fewer requests, so the children are asked in turn only when
        // there is none.
        Ref<AtspiAccessible> next(childAt(current.get(), bus, x, y));
        if (!next) next = Ref<AtspiAccessible>(throughChildren(current.get(), bus, x, y));
        // The deepest element is reached when nothing lies below it, or when the application
        // answers with the element itself, which would otherwise repeat up to the step limit.
        if (!next || next.get() == current.get()) break;
        current = std::move(next);
      }
      // After a stall the current element may be just a container on the way down, so it is not
      // returned as the answer.
      if (stalled_.isStalled(bus)) return std::unexpected(AccessibilityError::cannotComplete);
      return AXElement(std::make_shared<Element>(current.release(), process, worker_));
    }
  }
  return AXElement();
}

// True only for handles made here. An empty handle casts to null and is not owned.
bool AtspiDesktop::owns(const AXElement& element) { return dynamic_cast<const Element*>(element.get()) != nullptr; }

// Answers 0 for an empty handle or one from another implementation.
ProcessID AtspiDesktop::processOf(const AXElement& element) const {
  const auto* e = dynamic_cast<const Element*>(element.get());
  return e ? e->process : 0;
}

// Cached per bus name, so one element's answer serves the whole application. Failures give an
// empty string that is not stored, and the next call asks again; an empty name that the
// application really answers is kept.
std::string AtspiDesktop::toolkitOf(const Element& element) {
  if (const auto it = toolkits_.find(element.application); it != toolkits_.end()) return it->second;
  // Only the application's root answers for its toolkit.
  Ref<AtspiAccessible> root(request<AtspiAccessible*>(element.application, [&](GError** e) {
                              return atspi_accessible_get_application(element.object, e);
                            }).value_or(nullptr));
  if (!root) return std::string();
  const auto toolkit =
      request<gchar*>(element.application, [&](GError** e) { return atspi_accessible_get_toolkit_name(root.get(), e); });
  if (!toolkit) return std::string();
  return toolkits_[element.application] = takeString(*toolkit);
}

bool AtspiDesktop::countsUtf16(const Element& element) { return quirks::countsUtf16(toolkitOf(element)); }

// The count in the application's own units, not yet in the interface's, cached in the element.
// noValue covers both an element without Text and a failed request for that interface.
std::expected<std::int64_t, AccessibilityError> AtspiDesktop::characterCountOf(const Element& element) {
  if (element.count) return *element.count;
  Ref<AtspiText> text(
      request<AtspiText*>(element.application, [&](GError**) { return atspi_accessible_get_text_iface(element.object); })
          .value_or(nullptr));
  if (!text) return std::unexpected(AccessibilityError::noValue);
  const auto count = request<gint>(element.application,
                                   [&](GError** e) { return atspi_text_get_character_count(text.get(), e); });
  if (!count) return std::unexpected(count.error());
  // A negative count becomes 0, so later clamping always has a valid upper bound.
  element.count = std::max<std::int64_t>(*count, 0);
  return *element.count;
}

// Success with an empty optional means that the text is too long to hold whole. After any success
// element.count is set as well, and openText and characterCount read it without a test.
std::expected<std::optional<std::u16string>, AccessibilityError> AtspiDesktop::textOf(const Element& element) {
  if (element.text) return element.text;
  const auto count = characterCountOf(element);
  if (!count) return std::unexpected(count.error());
  // Compared in the application's units before any text is fetched. A text of exactly the limit is
  // still read whole.
  if (*count > wholeTextLimit) return std::optional<std::u16string>();
  auto whole = textBetween(element, 0, -1);
  if (!whole) return std::unexpected(whole.error());
  element.text = unicode::toUtf16(*whole);
  return element.text;
}

// Offsets are in the application's units and must be converted beforehand. An end of -1 reads to
// the end of the text.
std::expected<std::string, AccessibilityError> AtspiDesktop::textBetween(const Element& element, std::int64_t start,
                                                                       std::int64_t end) {
  Ref<AtspiText> text(
      request<AtspiText*>(element.application, [&](GError**) { return atspi_accessible_get_text_iface(element.object); })
          .value_or(nullptr));
  if (!text) return std::unexpected(AccessibilityError::noValue);
  auto piece = request<gchar*>(element.application, [&](GError** e) {
    return atspi_text_get_text(text.get(), static_cast<gint>(start), static_cast<gint>(end), e);
  });
  if (!piece) return std::unexpected(piece.error());
  return takeString(*piece);
}

// Cached only on success, so an element without a known place is asked again. noValue means no
// Component, no rectangle or a place the toolkit does not know; other errors come from the
// request.
std::expected<Rect, AccessibilityError> AtspiDesktop::extentsOf(const Element& element) {
  if (element.extents) return *element.extents;
  Ref<AtspiComponent> component(
      request<AtspiComponent*>(element.application,
                               [&](GError**) { return atspi_accessible_get_component_iface(element.object); })
          .value_or(nullptr));
  if (!component) return std::unexpected(AccessibilityError::noValue);
  auto rect = request<AtspiRect*>(element.application, [&](GError** e) {
    return atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, e);
  });
  if (!rect) return std::unexpected(rect.error());
  if (!*rect) return std::unexpected(AccessibilityError::noValue);
  const AtspiRect r = **rect;
  g_free(*rect);
  if (quirks::unknownPlace(r.x, r.y)) return std::unexpected(AccessibilityError::noValue);
  element.extents = layout_().toPoints(Rect{double(r.x), double(r.y), double(r.width), double(r.height)});
  return *element.extents;
}

// The gate for each public read: an empty or foreign handle becomes invalidElement before its
// fields are touched.
std::expected<const AtspiDesktop::Element*, AccessibilityError> AtspiDesktop::elementOf(const AXElement& handle) {
  const auto* element = dynamic_cast<const Element*>(handle.get());
  if (!element) return std::unexpected(AccessibilityError::invalidElement);
  return element;
}

// The caller owns the set, which may be null even on success, and so wraps it in a Ref.
std::expected<AtspiStateSet*, AccessibilityError> AtspiDesktop::stateSetOf(const Element& element) {
  return request<AtspiStateSet*>(element.application,
                                 [&](GError**) { return atspi_accessible_get_state_set(element.object); });
}

std::expected<Role, AccessibilityError> AtspiDesktop::role(const AXElement& handle) {
  const auto element = elementOf(handle);
  if (!element) return std::unexpected(element.error());
  const auto role = request<AtspiRole>((*element)->application,
                                       [&](GError** e) { return atspi_accessible_get_role((*element)->object, e); });
  if (!role) return std::unexpected(role.error());
  // Goes through the name, not the number, so roleFromAtspiName alone decides which roles are
  // alike. The name is a fresh string, which takeString frees.
  return roleFromAtspiName(takeString(atspi_role_get_name(*role)));
}

std::expected<StateSet, AccessibilityError> AtspiDesktop::states(const AXElement& handle) {
  const auto element = elementOf(handle);
  if (!element) return std::unexpected(element.error());
  const auto read = stateSetOf(**element);
  if (!read) return std::unexpected(read.error());
  Ref<AtspiStateSet> set(*read);
  StateSet states;
  // Returned before reported is set: an element that reports no states must not look like one that
  // reports itself hidden.
  if (!set || atspi_state_set_is_empty(set.get())) return states;
  states.reported = true;
  states.showing = atspi_state_set_contains(set.get(), ATSPI_STATE_SHOWING);
  states.visible = atspi_state_set_contains(set.get(), ATSPI_STATE_VISIBLE);
  states.multiLine = atspi_state_set_contains(set.get(), ATSPI_STATE_MULTI_LINE);
  states.active = atspi_state_set_contains(set.get(), ATSPI_STATE_ACTIVE);
  return states;
}

std::expected<std::optional<Rect>, AccessibilityError> AtspiDesktop::extents(const AXElement& handle) {
  const auto element = elementOf(handle);
  if (!element) return std::unexpected(element.error());
  const auto found = extentsOf(**element);
  if (found) return *found;
  // An element without a place is an ordinary answer here, so noValue becomes an empty optional
  // while other errors stay errors.
  if (found.error() == AccessibilityError::noValue) return std::optional<Rect>();
  return std::unexpected(found.error());
}

std::expected<AXElement, AccessibilityError> AtspiDesktop::parent(const AXElement& handle) {
  const auto element = elementOf(handle);
  if (!element) return std::unexpected(element.error());
  auto parent = request<AtspiAccessible*>(
      (*element)->application, [&](GError** e) { return atspi_accessible_get_parent((*element)->object, e); });
  if (!parent) return std::unexpected(parent.error());
  // An element without a parent gives an empty handle, which ends a climb without an error.
  if (!*parent) return AXElement();
  // The process is carried over from the child without a request, while the bus name is read from
  // the parent itself.
  return AXElement(std::make_shared<Element>(*parent, (*element)->process, worker_));
}

// Each call builds new handles, so two handles for the same object are different pointers and
// their caches start empty.
std::expected<std::vector<AXElement>, AccessibilityError> AtspiDesktop::children(const AXElement& handle) {
  const auto element = elementOf(handle);
  if (!element) return std::unexpected(element.error());
  AtspiAccessible* object = (*element)->object;
  const std::string& bus = (*element)->application;
  const auto count = request<gint>(bus, [&](GError** e) { return atspi_accessible_get_child_count(object, e); });
  if (!count) return std::unexpected(count.error());
  std::vector<AXElement> children;
  for (gint i = 0; i < *count; ++i) {
    auto child =
        request<AtspiAccessible*>(bus, [&](GError** e) { return atspi_accessible_get_child_at_index(object, i, e); });
    if (!child) {
      // A stall drops the children collected so far, so a list cut short is not taken for a whole
      // one. A child that merely fails is left out, so positions in the result may differ from the
      // application's indexes.
      if (stalled_.isStalled(bus)) return std::unexpected(child.error());
      continue;
    }
    if (*child) children.push_back(std::make_shared<Element>(*child, (*element)->process, worker_));
  }
  return children;
}

std::expected<std::string, AccessibilityError> AtspiDesktop::name(const AXElement& handle) {
  const auto element = elementOf(handle);
  if (!element) return std::unexpected(element.error());
  auto text = request<gchar*>((*element)->application,
                              [&](GError** e) { return atspi_accessible_get_name((*element)->object, e); });
  if (!text) return std::unexpected(text.error());
  return takeString(*text);
}

std::expected<std::string, AccessibilityError> AtspiDesktop::description(const AXElement& handle) {
  const auto element = elementOf(handle);
  if (!element) return std::unexpected(element.error());
  auto text = request<gchar*>((*element)->application,
                              [&](GError** e) { return atspi_accessible_get_description((*element)->object, e); });
  if (!text) return std::unexpected(text.error());
  return takeString(*text);
}

// Success with an empty optional means that the application answered but gave no placeholder.
std::expected<std::optional<std::string>, AccessibilityError> AtspiDesktop::placeholderText(const AXElement& handle) {
  const auto element = elementOf(handle);
  if (!element) return std::unexpected(element.error());
  auto attributes = request<GHashTable*>(
      (*element)->application, [&](GError** e) { return atspi_accessible_get_attributes((*element)->object, e); });
  if (!attributes) return std::unexpected(attributes.error());
  std::optional<std::string> found;
  if (!*attributes) return found;
  if (const auto* placeholder = static_cast<const gchar*>(g_hash_table_lookup(*attributes, "placeholder-text"))) {
    // The string belongs to the table, so it is copied before the table is released below.
    found = placeholder;
  }
  g_hash_table_unref(*attributes);
  return found;
}

// An element without a Value interface gives noValue, which keeps it apart from a real value of 0.
std::expected<double, AccessibilityError> AtspiDesktop::currentValue(const AXElement& handle) {
  const auto element = elementOf(handle);
  if (!element) return std::unexpected(element.error());
  const std::string& bus = (*element)->application;
  Ref<AtspiValue> value(
      request<AtspiValue*>(bus, [&](GError**) { return atspi_accessible_get_value_iface((*element)->object); })
          .value_or(nullptr));
  if (!value) return std::unexpected(AccessibilityError::noValue);
  const auto number = request<gdouble>(bus, [&](GError** e) { return atspi_value_get_current_value(value.get(), e); });
  if (!number) return std::unexpected(number.error());
  return double(*number);
}

// An element's Text, opened for one request. AT-SPI counts text in scalars,
// the interface in UTF-16 units; Qt's applications answer in UTF-16 units
// all the same. A short text is held whole and its offsets converted
// through it; a long one's offsets stay in the application's units.
struct AtspiDesktop::OpenText {
  // Borrowed, as is the text below, which lies in the element's cache: an OpenText must not
  // outlive the handle it was opened from.
  AtspiDesktop& desktop;
  const Element& element;
  Ref<AtspiText> iface;
  const std::u16string* text = nullptr;  // the whole text, when short
  bool utf16 = false;                    // the application counts UTF-16 units
  // The upper bound for offsets as the interface counts them: UTF-16 units for a short text, the
  // application's count for a long one.
  std::int64_t size = 0;

  // True when offsets pass through unchanged, either because both sides count alike or because
  // there is no text to convert through.
  bool direct() const { return utf16 || !text; }
  // Clamps first, so an offset outside the text becomes its start or end. Take a letter, an emoji
  // of two UTF-16 units and a letter: the size is 4, and offset 3, the last letter, goes out as
  // scalar 2.
  gint toApplication(std::int64_t offset) const {
    offset = std::clamp<std::int64_t>(offset, 0, size);
    return static_cast<gint>(direct() ? offset : std::int64_t(unicode::scalarIndex(*text, std::size_t(offset))));
  }
  // The way back: in the same text scalar 2 becomes offset 3. Negative offsets become 0.
  std::int64_t fromApplication(gint offset) const {
    const std::int64_t at = std::max(offset, 0);
    return direct() ? std::min(at, size) : std::int64_t(unicode::utf16Offset(*text, std::size_t(at)));
  }

  // One past the character (scalar) that starts at an offset. A long text is
  // not read for this: its offsets count the application's units, one each.
  std::int64_t characterEnd(std::int64_t start) const {
    // At the end of the text this gives the size itself, so the character there has length 0.
    if (!text) return std::min(start + 1, size);
    // Steps by one scalar and not by one unit: the emoji at offset 1 has scalar index 1, and index
    // 2 starts at offset 3, so it is two units long.
    return std::int64_t(unicode::utf16Offset(*text, unicode::scalarIndex(*text, std::size_t(start)) + 1));
  }

  // A rectangle of the Text in root pixels.
  template <class Call>
  std::expected<Rect, AccessibilityError> pixels(Call call) {
    auto rect = desktop.request<AtspiRect*>(element.application, call);
    if (!rect) return std::unexpected(rect.error());
    if (!*rect) return std::unexpected(AccessibilityError::noValue);
    const Rect out{double((*rect)->x), double((*rect)->y), double((*rect)->width), double((*rect)->height)};
    g_free(*rect);
    return out;
  }
  // Takes an offset in the application's units, as toApplication gives it.
  std::expected<Rect, AccessibilityError> characterPixels(gint offset) {
    return pixels([&](GError** e) {
      return atspi_text_get_character_extents(iface.get(), offset, ATSPI_COORD_TYPE_SCREEN, e);
    });
  }
};

// textOf has to come first, because it fills the element's cached text or count that the rest
// reads. The text pointer goes to that cache and not to the local copy, which ends with this call.
std::expected<AtspiDesktop::OpenText, AccessibilityError> AtspiDesktop::openText(const Element& element) {
  const auto whole = textOf(element);
  if (!whole) return std::unexpected(whole.error());
  Ref<AtspiText> iface(
      request<AtspiText*>(element.application, [&](GError**) { return atspi_accessible_get_text_iface(element.object); })
          .value_or(nullptr));
  if (!iface) return std::unexpected(AccessibilityError::noValue);
  OpenText open{*this, element, std::move(iface)};
  // A short text is held whole; a long one only has its count.
  open.text = *whole ? &*element.text : nullptr;
  open.utf16 = countsUtf16(element);
  open.size = open.text ? static_cast<std::int64_t>(open.text->size()) : *element.count;
  return open;
}

std::expected<std::int64_t, AccessibilityError> AtspiDesktop::characterCount(const AXElement& handle) {
  const auto element = elementOf(handle);
  if (!element) return std::unexpected(element.error());
  auto text = textOf(**element);
  if (!text) return std::unexpected(text.error());
  // UTF-16 units for a short text, even when the application counts scalars; a long text falls
  // back to the application's count.
  if (*text) return static_cast<std::int64_t>((*text)->size());
  return *(*element)->count;
}

std::expected<std::string, AccessibilityError> AtspiDesktop::text(const AXElement& handle) {
  const auto element = elementOf(handle);
  if (!element) return std::unexpected(element.error());
  auto text = textOf(**element);
  if (!text) return std::unexpected(text.error());
  if (*text) return unicode::toUtf8(**text);
  // Asked for on purpose: readers of long texts ask for ranges instead.
  return textBetween(**element, 0, -1);
}

// Negative values are refused, while a range past the end is cut. With a size of 10, location 8
// and length 5 give units 8 and 9, and location 12 gives an empty string.
std::expected<std::string, AccessibilityError> AtspiDesktop::textInRange(const AXElement& handle, TextRange range) {
  const auto element = elementOf(handle);
  if (!element) return std::unexpected(element.error());
  if (range.location < 0 || range.length < 0) return std::unexpected(AccessibilityError::unsupported);
  const auto open = openText(**element);
  if (!open) return std::unexpected(open.error());
  const auto start = std::min<std::int64_t>(range.location, open->size);
  const auto end = std::min<std::int64_t>(range.location + range.length, open->size);
  // A short text is cut from the cached copy, in UTF-16 units, without fetching the piece from the
  // application.
  if (open->text) {
    return unicode::toUtf8(std::u16string_view(*open->text).substr(std::size_t(start), std::size_t(end - start)));
  }
  // An empty range of a long text needs no request.
  if (end == start) return std::string();
  return textBetween(**element, start, end);
}

// Takes a point of the layout, unlike elementAt, and converts it to root pixels itself.
std::expected<TextRange, AccessibilityError> AtspiDesktop::characterAtPoint(const AXElement& handle, Point topLeft) {
  const auto element = elementOf(handle);
  if (!element) return std::unexpected(element.error());
  const auto open = openText(**element);
  if (!open) return std::unexpected(open.error());
  const Point pixel = layout_().toPixel(topLeft);
  const auto offset = request<gint>((*element)->application, [&](GError** e) {
    return atspi_text_get_offset_at_point(open->iface.get(), static_cast<gint>(pixel.x), static_cast<gint>(pixel.y),
                                          ATSPI_COORD_TYPE_SCREEN, e);
  });
  if (!offset) return std::unexpected(offset.error());
  // No character at the point is a valid answer, told by location -1. It must be caught before
  // fromApplication, which would turn it into 0, the first character.
  if (*offset < 0) return TextRange{-1, 0};
  const std::int64_t start = open->fromApplication(*offset);
  return TextRange{start, open->characterEnd(start) - start};
}

std::expected<Rect, AccessibilityError> AtspiDesktop::characterExtents(const AXElement& handle, std::int64_t offset) {
  const auto element = elementOf(handle);
  if (!element) return std::unexpected(element.error());
  if (offset < 0) return std::unexpected(AccessibilityError::unsupported);
  auto open = openText(**element);
  if (!open) return std::unexpected(open.error());
  // No character starts at the end of the text, so the offset is refused here: toApplication would
  // clamp it and the application would be asked about its end.
  if (offset >= open->size) return std::unexpected(AccessibilityError::noValue);
  const auto pixels = open->characterPixels(open->toApplication(offset));
  if (!pixels) return std::unexpected(pixels.error());
  return layout_().toPoints(*pixels);
}

std::expected<Rect, AccessibilityError> AtspiDesktop::rangeExtents(const AXElement& handle, TextRange range) {
  const auto element = elementOf(handle);
  if (!element) return std::unexpected(element.error());
  if (range.location < 0 || range.length < 0) return std::unexpected(AccessibilityError::unsupported);
  auto open = openText(**element);
  if (!open) return std::unexpected(open.error());
  const auto start = std::min<std::int64_t>(range.location, open->size);
  const auto end = std::min<std::int64_t>(range.location + range.length, open->size);
  const gint first = open->toApplication(start);
  // Keeps the end from falling before the start in the application's units. An empty range still
  // goes out, with both offsets equal.
  const gint last = std::max(first, open->toApplication(end));
  auto pixels = open->pixels([&](GError** e) {
    return atspi_text_get_range_extents(open->iface.get(), first, last, ATSPI_COORD_TYPE_SCREEN, e);
  });
  if (!pixels) return std::unexpected(pixels.error());
  return layout_().toPoints(*pixels);
}

// A toolkit that cannot be read gives an empty string, not an error; only a wrong handle fails.
std::expected<std::string, AccessibilityError> AtspiDesktop::toolkitName(const AXElement& handle) {
  const auto element = elementOf(handle);
  if (!element) return std::unexpected(element.error());
  return toolkitOf(**element);
}

std::expected<TextRange, AccessibilityError> AtspiDesktop::lineAtOffset(const AXElement& handle, std::int64_t offset) {
  const auto element = elementOf(handle);
  if (!element) return std::unexpected(element.error());
  const auto open = openText(**element);
  if (!open) return std::unexpected(open.error());
  auto range = request<AtspiTextRange*>((*element)->application, [&](GError** e) {
    // The offset is not checked beforehand: toApplication clamps it, so one outside the text asks
    // for the line at its start or end.
    return atspi_text_get_string_at_offset(open->iface.get(), open->toApplication(offset),
                                           ATSPI_TEXT_GRANULARITY_LINE, e);
  });
  if (!range) return std::unexpected(range.error());
  if (!*range) return std::unexpected(AccessibilityError::noValue);
  const std::int64_t start = open->fromApplication((*range)->start_offset);
  const std::int64_t end = open->fromApplication((*range)->end_offset);
  // Frees the content along with the range, so both offsets are read out before it.
  dispose(*range);
  // The end lies one past the line, so the difference is its length; an end before the start
  // counts as empty.
  return TextRange{start, std::max<std::int64_t>(end - start, 0)};
}

// Needs a connection made beforehand. Returns the first application of the process, whose
// reference the caller owns, and null both when there is none and when the desktop does not
// answer.
AtspiAccessible* AtspiDesktop::applicationOf(ProcessID process) {
  Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
  const auto applications =
      request<gint>("", [&](GError** e) { return atspi_accessible_get_child_count(desktop.get(), e); });
  if (!applications) return nullptr;
  for (gint i = 0; i < *applications; ++i) {
    Ref<AtspiAccessible> application(request<AtspiAccessible*>("", [&](GError** e) {
                                       return atspi_accessible_get_child_at_index(desktop.get(), i, e);
                                     }).value_or(nullptr));
    if (application && processOfApplication(application.get()) == process) return application.release();
  }
  return nullptr;
}

std::expected<std::vector<AXElement>, AccessibilityError> AtspiDesktop::windows(ProcessID process) {
  if (!connect()) return std::unexpected(AccessibilityError::notConnected);
  AtspiAccessible* application = applicationOf(process);
  if (!application) return std::unexpected(AccessibilityError::noValue);
  // The temporary Element takes over the application's reference and releases it when children()
  // is done.
  return children(std::make_shared<Element>(application, process, worker_));
}

// Returns the first window, in the application's order, whose set holds the state. None is
// noValue, while a failure to list the windows keeps its own error.
std::expected<AXElement, AccessibilityError> AtspiDesktop::windowIn(ProcessID process, int state) {
  const auto all = windows(process);
  if (!all) return std::unexpected(all.error());
  for (const AXElement& window : *all) {
    // The unchecked cast holds because windows() hands out only Elements made here. A window whose
    // states cannot be read becomes a null set and is passed over.
    const auto read = stateSetOf(static_cast<const Element&>(*window));
    Ref<AtspiStateSet> set(read.value_or(nullptr));
    if (set && atspi_state_set_contains(set.get(), static_cast<AtspiStateType>(state))) return window;
  }
  return std::unexpected(AccessibilityError::noValue);
}

std::expected<AXElement, AccessibilityError> AtspiDesktop::activeWindow(ProcessID process) {
  return windowIn(process, ATSPI_STATE_ACTIVE);
}

// The first window that is showing, which need not be the active one.
std::expected<AXElement, AccessibilityError> AtspiDesktop::shownWindow(ProcessID process) {
  return windowIn(process, ATSPI_STATE_SHOWING);
}

}  // namespace platform::linux_qt
