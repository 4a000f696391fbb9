#pragma once
// `UpdatePopup`: the one small window in which every step of an update is shown. Its texts,
// progress and buttons are replaced as a whole by `show`; it is hidden, never destroyed, between
// updates. GTK 4.8; main thread only.

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Kavro/update/update_popup_content.h"
#include "platform/ui/connections.h"

namespace kavro {

class UpdatePopup : public UpdatePopupPresenting {
 public:
  UpdatePopup();
  ~UpdatePopup() override;
  UpdatePopup(const UpdatePopup&) = delete;
  UpdatePopup& operator=(const UpdatePopup&) = delete;

  void show(const UpdatePopupContent& content) override;
  bool setProgress(const UpdatePopupProgress& progress, const std::string& message) override;
  void fitWindow() override;
  void clearClose() override { close_ = nullptr; }
  bool windowExists() const override { return window_ != nullptr; }
  bool isVisible() const override;
  void center() override;
  void orderFront() override;
  void makeKeyAndOrderFront() override;
  void hide() override;

  // The row's buttons' action, by index; and the link button's.
  void buttonClicked(size_t tag);
  void openWhatsNew();
  // What the title bar's close button does: answers whether the window may close (never).
  bool windowShouldClose();

  GtkWindow* window() const { return window_; }
  GtkWidget* buttonRow() const { return buttonRow_; }
  GtkWidget* titleField() const { return titleField_; }
  GtkWidget* messageField() const { return messageField_; }
  GtkWidget* whatsNewButton() const { return whatsNewButton_; }
  GtkWidget* progressBar() const { return progressBar_; }
  // Return and Escape reach the row's buttons through this controller.
  GtkEventController* keyController() const { return keys_; }
  // Opens a link; the default hands it to the desktop. Tests record it.
  std::function<void(const std::string&)> openURL;

 private:
  void startPulsing();
  void stopPulsing();
  bool keyPressed(guint keyval);

  GtkWindow* window_ = nullptr;
  GtkWidget* titleField_ = nullptr;
  GtkWidget* messageField_ = nullptr;
  GtkWidget* whatsNewButton_ = nullptr;
  GtkWidget* progressBar_ = nullptr;
  GtkWidget* buttonRow_ = nullptr;
  GtkEventController* keys_ = nullptr;
  std::vector<std::function<void()>> actions_;
  std::vector<GtkWidget*> buttons_;  // by index in the content
  std::optional<size_t> returnButton_;
  std::optional<size_t> escapeButton_;
  std::function<void()> close_;
  std::optional<std::string> whatsNewURL_;
  int generation_ = 0;
  guint pulse_ = 0;
  platform::ui::Connections connections_;  // last: ends first
};

// A modal alert with one "OK" button (GTK 4.8 has no AlertDialog yet).
void runUpdateAlert(const std::string& message, const std::string& informative);

}  // namespace kavro
