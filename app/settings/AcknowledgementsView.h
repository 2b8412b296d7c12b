#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace platform {
class LinkOpener;
}

namespace ui {
class Button;
}

// The open-source works the application is built on.
namespace AboutDetails {

struct Credit {
  std::string name;     // identifies the credit
  std::string by;       // its author
  std::string licence;  // the name of its open-source licence
  std::string use;      // one sentence on what the application uses it for
  std::string link;     // a web address; empty when there is none to give

  friend bool operator==(const Credit&, const Credit&) = default;
};

// The credits in the order shown, made once.
const std::vector<Credit>& credits();

}  // namespace AboutDetails

// The acknowledgements: a heading, a line about them, the list of credits
// (each name a link to its project), and a "Done" button that runs `close`.
// 500 points wide; as tall as its content.
class AcknowledgementsView final : public QWidget {
  Q_OBJECT

 public:
  // `links` opens the credits' addresses and must outlive the view.
  AcknowledgementsView(platform::LinkOpener& links, std::function<void()> close, QWidget* parent = nullptr);

  ui::Button* doneButton() const { return done_; }

 private:
  ui::Button* done_;
};
