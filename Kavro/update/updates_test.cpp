/*
 * Exercises `Updates` against the fixture's fake updater, popup, alerts and defaults, reading both
 * the published values and what each fake recorded. Most tests follow one path: prepare the fakes,
 * call the service, then compare. `startError_` has to be set before the first `start` or
 * `checkForUpdates`, because that is when the updater gets made. A ready update arrives through
 * the main context, so those tests drain it before looking.
 */
#include "Kavro/update/updates.h"

#include "Kavro/update/update_service_fixture.h"
#include "platform/oslog/oslog.h"

namespace kavro {
namespace {

using testing::UpdateServiceTest;

TEST_F(UpdateServiceTest, StartsOnceWithAutomaticHourlyChecksByDefault) {
  EXPECT_TRUE(updates_->downloadsAutomatically.get());
  updates_->start();
  updates_->start();
  EXPECT_EQ(updatersMade_, 1);
  ASSERT_TRUE(updates_->updater());
  // One entry, although `start` ran twice: the second call neither makes an updater nor hands over
  // the setting again.
  EXPECT_EQ(updater_->automaticSettings, std::vector<bool>{true});
  updates_->setDownloadsAutomatically(false);
  EXPECT_EQ(updater_->automaticSettings, (std::vector<bool>{true, false}));
  // `boolValue` gives an optional, so this passes only when nothing is stored; a stored false
  // would fail it. With an updater present the setter goes to the updater instead of the defaults.
  EXPECT_FALSE(defaults_.boolValue(Updates::kAutomaticChecksKey));  // the framework keeps it now
}

TEST_F(UpdateServiceTest, ThePreferenceIsStoredWithoutAnUpdaterAndReadBack) {
  updates_->setDownloadsAutomatically(false);
  EXPECT_EQ(defaults_.boolValue(Updates::kAutomaticChecksKey), false);
  // Makes the service again over the same defaults, which is how the stored false is read back.
  make();
  EXPECT_FALSE(updates_->downloadsAutomatically.get());
  startError_ = platform::update::Error{"No install folder.", ""};
  updates_->start();
  EXPECT_FALSE(updates_->updater());
  updates_->setDownloadsAutomatically(true);
  EXPECT_EQ(defaults_.boolValue(Updates::kAutomaticChecksKey), true);
}

TEST_F(UpdateServiceTest, CheckWhileBusyBringsTheRunningUpdateForward) {
  updates_->checkForUpdates();
  EXPECT_EQ(updater_->checks, 1);
  // From here the updater refuses a check, so the count stays at 1 and the popup is shown instead.
  updater_->canCheck = false;
  updates_->checkForUpdates();
  EXPECT_EQ(updater_->checks, 1);
  EXPECT_TRUE(popup_->visible);
  EXPECT_EQ(popup_->content().title, "An update check is in progress");
}

class LogRecorder : public platform::oslog::Sink {
 public:
  bool typeEnabled(const platform::oslog::Log&, uint8_t) override { return true; }
  void write(const platform::oslog::Log&, uint8_t, const char* message) override { lines.push_back(message); }
  std::vector<std::string> lines;
};

TEST_F(UpdateServiceTest, AStartErrorLeavesNoUpdaterAndIsShownAsAnUpdateError) {
  startError_ = platform::update::Error{"Kavro can only update itself from its own install folder.", ""};
  LogRecorder log;
  platform::oslog::Sink* previous = platform::oslog::setSink(&log);
  // Two checks but one log line: a failed start is reported once, while the popup still shows the
  // error.
  updates_->checkForUpdates();
  updates_->checkForUpdates();
  platform::oslog::setSink(previous);
  EXPECT_EQ(log.lines, std::vector<std::string>{
                           "Updates: Kavro Update didn't start (Kavro can only update itself from its own install folder.)."});
  EXPECT_FALSE(updates_->updater());
  EXPECT_EQ(popup_->content().title, "Update Error");
  EXPECT_EQ(popup_->content().message, startError_->localizedDescription);
  EXPECT_TRUE(alerts_.empty());
}

TEST_F(UpdateServiceTest, ScheduledReadyIsDroppedAfterAReset) {
  // The notice only queues the update. The reset comes before the queue runs and cancels it, yet
  // 2.1, scheduled after that reset, is published.
  updates_->scheduleReady("2.0", [] {});
  EXPECT_FALSE(updates_->ready.get());  // not inside the notice
  updates_->reset();
  testing::drainMainContext();
  EXPECT_FALSE(updates_->ready.get());

  updates_->scheduleReady("2.1", [] {});
  testing::drainMainContext();
  ASSERT_TRUE(updates_->ready.get());
  EXPECT_EQ(updates_->ready.get()->version, "2.1");
}

TEST_F(UpdateServiceTest, InstallReadyUpdateClearsReadyAndMarksTheTerminationFirst) {
  bool seenPreserve = false;
  updates_->setReady(updates_->makeReady("2.0", [] {}));
  // The flag is taken inside the install callback, so it proves that both changes were made before
  // installation began.
  updates_->installReadyUpdate([&] { seenPreserve = updates_->shouldPreserveSessionsOnTermination.get() && !updates_->ready.get(); });
  EXPECT_TRUE(seenPreserve);
  updates_->reset();
  EXPECT_FALSE(updates_->shouldPreserveSessionsOnTermination.get());
}

class UnconfiguredUpdatesTest : public UpdateServiceTest {
 protected:
  // The feed address is still an unfilled `$(FEED)` placeholder, which the service treats as not
  // configured.
  UnconfiguredUpdatesTest() : UpdateServiceTest("CFBundleShortVersionString=1.0\nKavroUpdateFeedURL=$(FEED)\n") {}
};

TEST_F(UnconfiguredUpdatesTest, CheckExplainsThatUpdatesAreNotConfigured) {
  updates_->checkForUpdates();
  updates_->checkForUpdates();
  EXPECT_EQ(updatersMade_, 0);
  EXPECT_TRUE(updates_->missingConfiguration());
  ASSERT_EQ(alerts_.size(), 2u);
  EXPECT_EQ(alerts_[0],
            "Updates aren’t configured yet | This copy of Kavro is not connected to its release service. Automatic "
            "updates will be available once the release is set up.");
}

}  // namespace
}  // namespace kavro
