// Work shared out over a few threads for the reading engine.

#include "ocr/OCREngineDetail.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace ocr {

void detail::forEachAtOnce(std::size_t count, int threads,
                           const std::function<bool(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};
  const auto share = [&] {
    while (!stopped.load(std::memory_order_relaxed)) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      if (!work(i)) stopped.store(true, std::memory_order_relaxed);
    }
  };
  const std::size_t helpers =
      threads > 1 && count > 1 ? std::min(static_cast<std::size_t>(threads), count) - 1 : 0;
  std::vector<std::jthread> started;
  try {
    started.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) started.emplace_back(share);
  } catch (const std::system_error&) {
    // Fewer threads than asked for: those running and this one do it all.
  } catch (const std::bad_alloc&) {
  }
  share();
  // The jthreads join as they go.
}

}  // namespace ocr
