/*
 * Plays the framework's part against the driver: each test calls its steps in order, presses popup
 * buttons by title, and compares the popup's content with the state published in updates_. The
 * fixture supplies the popup, the driver and counters for focus and activation. Many tests begin
 * with showUpdateFound because it sets the version that later titles use.
 */
#include "Kavro/update/update_user_driver.h"

#include "Kavro/update/update_service_fixture.h"

namespace kavro {
namespace {

using platform::update::UpdateState;
using platform::update::UserUpdateChoice;
using Kind = UpdatePopupProgress::Kind;

class UpdateUserDriverTest : public testing::UpdateServiceTest {
 protected:
  // Update found by a user's check, "Install Update" pressed: the download is about to start.
  std::vector<UserUpdateChoice> beginDownload() {
    std::vector<UserUpdateChoice> choices;
    // The reply refers to a local vector. That holds because the press below spends the one
    // permitted answer before the vector goes out of scope.
    driver().showUpdateFound(item("2.0"), UpdateState{UpdateState::Stage::notDownloaded, true},
                             [&choices](UserUpdateChoice c) { choices.push_back(c); });
    popup_->press("Install Update");
    return choices;
  }
};

// Follows one download from the button to the ready popup, checking at the main steps that popup
// and toolbar state agree.
TEST_F(UpdateUserDriverTest, UpdateFoundThenDownloadShowsByteCountsAndPublishesThem) {
  auto choices = beginDownload();
  EXPECT_EQ(choices, std::vector<UserUpdateChoice>{UserUpdateChoice::install});
  EXPECT_EQ(popup_->content().title, "Downloading Kavro 2.0");
  EXPECT_TRUE(popup_->visible);
  EXPECT_EQ(driver().phase(), UpdateUserDriver::Phase::downloading);

  driver().showDownloadInitiated([] {});
  // No length has been announced, so the bar is indeterminate and the message is the received
  // count alone.
  driver().showDownloadDidReceiveData(1500);
  EXPECT_EQ(popup_->content().progress.kind, Kind::indeterminate);
  EXPECT_EQ(popup_->content().message, formatByteCount(1500));

  // The 1500 bytes already counted are kept when the length arrives late: 1500 / 3000 is 0.5.
  driver().showDownloadDidReceiveExpectedContentLength(3000);
  EXPECT_EQ(popup_->content().progress, UpdatePopupProgress::value(0.5));
  EXPECT_EQ(popup_->content().message, formatByteCount(1500) + " of " + formatByteCount(3000));
  ASSERT_TRUE(updates_->download.get());
  EXPECT_EQ(updates_->download.get()->title, "Downloading Kavro 2.0");
  EXPECT_EQ(updates_->download.get()->fraction, 0.5);

  // The total is now 6500 of 3000, which the driver holds at 1.0.
  driver().showDownloadDidReceiveData(5000);  // more than announced
  EXPECT_EQ(popup_->content().progress, UpdatePopupProgress::value(1.0));

  driver().showDownloadDidStartExtractingUpdate();
  EXPECT_EQ(popup_->content().title, "Preparing Kavro 2.0");
  // Without buttons there is no way to cancel once extraction has started.
  EXPECT_TRUE(popup_->content().buttons.empty());
  driver().showExtractionReceivedProgress(0.25);
  EXPECT_EQ(popup_->content().progress, UpdatePopupProgress::value(0.25));
  EXPECT_EQ(updates_->download.get()->title, "Preparing Kavro 2.0");
  driver().showDownloadDidReceiveData(10);  // ignored outside downloading
  EXPECT_EQ(popup_->content().progress, UpdatePopupProgress::value(0.25));

  // The download value must be gone by now, or the toolbar would go on showing progress beside a
  // ready update.
  driver().showReadyToInstallAndRelaunch([](UserUpdateChoice) {});
  EXPECT_FALSE(updates_->download.get());
  EXPECT_EQ(popup_->content().title, "Kavro 2.0 is ready to install");
  EXPECT_EQ(popup_->buttonTitles(), (std::vector<std::string>{"Install and Relaunch", "Later"}));
  EXPECT_EQ(popup_->content().returnButton, 0u);
  EXPECT_EQ(popup_->content().escapeButton, 1u);
}

// The order matters because installing may end the application: the flag and the cleared ready
// value are read inside the reply, not after it, to prove that they were set first.
TEST_F(UpdateUserDriverTest, InstallAndRelaunchMarksThePreservingTerminationBeforeInstalling) {
  bool preservedWhenInstalled = false;
  bool readyClearedWhenInstalled = false;
  int installs = 0;
  // No button is pressed here; the call just gives the driver its version, and the phase stays
  // idle.
  driver().showUpdateFound(item("2.0"), UpdateState{UpdateState::Stage::notDownloaded, true}, [](UserUpdateChoice) {});
  driver().showReadyToInstallAndRelaunch([&](UserUpdateChoice c) {
    EXPECT_EQ(c, UserUpdateChoice::install);
    ++installs;
    preservedWhenInstalled = updates_->shouldPreserveSessionsOnTermination.get();
    readyClearedWhenInstalled = !updates_->ready.get();
  });
  EXPECT_TRUE(driver().ownsReadyUpdate());
  ASSERT_TRUE(updates_->ready.get());
  popup_->press("Install and Relaunch");
  EXPECT_EQ(installs, 1);
  EXPECT_TRUE(preservedWhenInstalled);
  EXPECT_TRUE(readyClearedWhenInstalled);
  EXPECT_EQ(popup_->content().title, "Installing Kavro 2.0");  // owned and on screen
  EXPECT_TRUE(popup_->visible);
}

// Covers both orders of Cancel and the framework's cancellation closure, with one counter that
// reaches 1 in the first half and 2 in the second.
TEST_F(UpdateUserDriverTest, CancelBeforeTheDownloadStartsCancelsItWhenItStarts) {
  beginDownload();
  popup_->press("Cancel");
  EXPECT_FALSE(popup_->visible);
  EXPECT_TRUE(driver().isCancelPending());
  int cancelled = 0;
  // The pending cancel is used up by this call, which runs the closure at once and shows nothing.
  driver().showDownloadInitiated([&] { ++cancelled; });
  EXPECT_EQ(cancelled, 1);
  EXPECT_FALSE(driver().isCancelPending());
  EXPECT_EQ(driver().phase(), UpdateUserDriver::Phase::idle);

  // Cancel with the framework's cancellation in hand runs it at once.
  beginDownload();
  // This time the driver holds the closure when Cancel is pressed, so no cancel is left pending.
  driver().showDownloadInitiated([&] { ++cancelled; });
  popup_->press("Cancel");
  EXPECT_EQ(cancelled, 2);
  EXPECT_FALSE(updates_->download.get());
}

// The second field of the state is false, meaning that the user did not ask. The popup is then
// visible without being keyed and without activating the application.
TEST_F(UpdateUserDriverTest, BackgroundInformationOnlyUpdateOffersLearnMoreWithoutTakingFocus) {
  auto info = item("3.0");
  info.informationOnly = true;
  info.infoURL = "https://example.org/3";
  std::vector<std::string> opened;
  // Replaces the desktop's handler, so the test records the address and opens nothing.
  driver().openURL = [&](const std::string& url) { opened.push_back(url); };
  std::vector<UserUpdateChoice> choices;
  driver().showUpdateFound(info, UpdateState{UpdateState::Stage::notDownloaded, false},
                           [&](UserUpdateChoice c) { choices.push_back(c); });
  EXPECT_EQ(popup_->buttonTitles(), (std::vector<std::string>{"Learn More…", "Later"}));
  EXPECT_EQ(popup_->content().message, "Kavro 3.0 is available. You have 1.0.");
  EXPECT_TRUE(popup_->visible);
  EXPECT_EQ(popup_->keyed, 0);
  EXPECT_EQ(activations_, 0);
  popup_->press("Learn More…");
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/3"});
  EXPECT_EQ(choices, std::vector<UserUpdateChoice>{UserUpdateChoice::dismiss});
  // Closing runs the same answer as Later, but Learn More has already spent it.
  popup_->closeWindow();  // the reply was given once only
  EXPECT_EQ(choices.size(), 1u);

  // A user's check takes the focus.
  driver().showUserInitiatedUpdateCheck([] {});
  EXPECT_EQ(popup_->keyed, 1);
  EXPECT_EQ(activations_, 1);
}

// Later has an empty closure, so it neither answers the framework nor clears the ready update.
// With the phase idle, showInFocus can rebuild the popup from that value.
TEST_F(UpdateUserDriverTest, LaterKeepsTheReadyUpdateAndShowInFocusBringsItBack) {
  driver().showUpdateFound(item("2.0"), UpdateState{UpdateState::Stage::notDownloaded, true}, [](UserUpdateChoice) {});
  driver().showReadyToInstallAndRelaunch([](UserUpdateChoice) {});
  popup_->press("Later");
  EXPECT_FALSE(popup_->visible);
  ASSERT_TRUE(updates_->ready.get());
  EXPECT_EQ(updates_->ready.get()->version, "2.0");
  driver().showInFocus();
  EXPECT_TRUE(popup_->visible);
  EXPECT_EQ(popup_->content().title, "Kavro 2.0 is ready to install");
  EXPECT_GE(popup_->keyed, 1);
}

// The reply reports at once that the application did not terminate, so installing runs inside
// installReadyUpdate, after the flag was set to true, and sets it back to false.
TEST_F(UpdateUserDriverTest, InstallationThatDidNotTerminateOffersARetryAndEndsSessionsOnAnOrdinaryQuit) {
  int attempts = 0;
  driver().showUpdateFound(item("2.0"), UpdateState{UpdateState::Stage::notDownloaded, true}, [](UserUpdateChoice) {});
  driver().showReadyToInstallAndRelaunch([&](UserUpdateChoice) {
    ++attempts;
    // The retry just counts and reports no second failure, which is why the flag is still true
    // after the second attempt.
    driver().showInstallingUpdate(false, [&] { ++attempts; });
  });
  popup_->press("Install and Relaunch");
  EXPECT_EQ(attempts, 1);
  EXPECT_FALSE(popup_->visible);
  EXPECT_FALSE(updates_->shouldPreserveSessionsOnTermination.get());  // mended: the flag does not linger
  ASSERT_TRUE(updates_->ready.get());
  updates_->installReadyUpdate();  // the toolbar button
  EXPECT_EQ(attempts, 2);
  EXPECT_TRUE(updates_->shouldPreserveSessionsOnTermination.get());
  // The attempt above cleared the ready value, so the popup can be rebuilt here just from the
  // retry that the driver keeps.
  driver().showInFocus();  // the retry is offered again in the popup
  EXPECT_EQ(popup_->content().title, "Kavro 2.0 is ready to install");
}

// An update published from outside takes over a visible popup as long as the driver owns none.
// Once the driver has its own, a new one changes the published value but leaves the popup alone.
TEST_F(UpdateUserDriverTest, ReadyPublishedOverOtherContentReplacesItUnlessOwned) {
  driver().showUserInitiatedUpdateCheck([] {});
  updates_->setReady(updates_->makeReady("2.0", [] {}));
  EXPECT_EQ(popup_->content().title, "Kavro 2.0 is ready to install");
  EXPECT_FALSE(driver().ownsReadyUpdate());

  // The installing stage skips the offer to download and makes the driver the owner straight away.
  driver().showUpdateFound(item("2.1"), UpdateState{UpdateState::Stage::installing, true}, [](UserUpdateChoice) {});
  EXPECT_TRUE(driver().ownsReadyUpdate());
  driver().showUserInitiatedUpdateCheck([] {});
  updates_->setReady(updates_->makeReady("2.2", [] {}));
  EXPECT_EQ(popup_->content().title, "Checking for Updates…");
}

// The ready update published first is the probe: it survives the not-found message and is cleared
// by the error, which dismisses everything before it is shown.
TEST_F(UpdateUserDriverTest, ErrorsResetEverythingFirstAndNotFoundDoesNot) {
  updates_->setReady(updates_->makeReady("2.0", [] {}));
  driver().showUpdateNotFound(platform::update::Error{"You're up to date!", "Kavro 1.0 is the newest."}, [] {});
  EXPECT_EQ(popup_->content().title, "You're up to date!");
  EXPECT_TRUE(updates_->ready.get());
  int acknowledged = 0;
  driver().showUpdaterError(platform::update::Error{"The feed is broken.", ""}, [&] { ++acknowledged; });
  EXPECT_FALSE(updates_->ready.get());
  EXPECT_EQ(popup_->content().title, "Update Error");
  EXPECT_EQ(popup_->content().message, "The feed is broken.");
  EXPECT_EQ(popup_->buttonTitles(), std::vector<std::string>{"OK"});
  // Closing the window counts as pressing OK, so the framework still gets its acknowledgement.
  popup_->closeWindow();
  EXPECT_EQ(acknowledged, 1);
}

}  // namespace
}  // namespace kavro
