// The application's one update service, over the GTK popup, the standard defaults and the bundle
// the running program was installed in.
#include <memory>

#include "Kavro/support/user_defaults.h"
#include "Kavro/update/updates.h"
#include "Kavro/window/update_popup.h"

namespace kavro {

namespace {

// The popup, made the first time an update has something to show. Most runs never show it, and
// making its window (with the icon theme it looks its icon up in) cost the start some 20 ms
// before the terminal's window could be made. Until then there is no window: none is shown, and
// hiding it or dropping its close action has nothing to do.
class PopupMadeOnFirstUse : public UpdatePopupPresenting {
 public:
  void show(const UpdatePopupContent& content) override { made().show(content); }
  bool setProgress(const UpdatePopupProgress& progress, const std::string& message) override {
    return made().setProgress(progress, message);
  }
  void fitWindow() override { made().fitWindow(); }
  void clearClose() override {
    if (popup_) popup_->clearClose();
  }
  bool windowExists() const override { return popup_ && popup_->windowExists(); }
  bool isVisible() const override { return popup_ && popup_->isVisible(); }
  void center() override { made().center(); }
  void orderFront() override { made().orderFront(); }
  void makeKeyAndOrderFront() override { made().makeKeyAndOrderFront(); }
  void hide() override {
    if (popup_) popup_->hide();
  }

 private:
  UpdatePopup& made() {
    if (!popup_) popup_ = std::make_unique<UpdatePopup>();
    return *popup_;
  }
  std::unique_ptr<UpdatePopup> popup_;
};

}  // namespace

Updates& Updates::shared() {
  static Updates* updates = [] {
    Environment env;
    env.bundle = platform::update::Bundle::main();
    env.defaults = &KeyFileDefaults::standard();
    env.popup = std::make_unique<PopupMadeOnFirstUse>();
    env.alert = runUpdateAlert;
    // Presenting the popup itself activates the application under GTK.
    return new Updates(std::move(env));
  }();
  return *updates;
}

}  // namespace kavro
