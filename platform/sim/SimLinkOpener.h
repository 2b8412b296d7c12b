#pragma once

#include <string>
#include <vector>

#include "platform/LinkOpener.h"

namespace platform::sim {

// The simulated desktop's link handler: records every address it was handed
// (only those the opener lets through reach it) and opens nothing.
class SimLinkOpener final : public LinkOpener {
 public:
  const std::vector<std::string>& opened() const { return opened_; }
  void clear() { opened_.clear(); }

 protected:
  bool openChecked(const std::string& address) override {
    opened_.push_back(address);
    return true;
  }

 private:
  std::vector<std::string> opened_;
};

}  // namespace platform::sim
