/*
 * Drives an update from check to relaunch, keeping the updater's state on the main thread. start
 * validates the installation and arms the timer. A check runs on a detached worker and posts its
 * result to onCheckResult, which may lead to download, whose worker posts to onStaged. busy_
 * blocks a second check meanwhile, and stagedItem_ with stagingDir_ stands for an unpacked tree
 * waiting for install. install hands that tree to a detached process that waits for this one to
 * exit, swaps the trees and, if asked, starts the new version.
 */
#include "platform/update/updater.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "platform/ui/main_queue.h"
#include "platform/update/update_check.h"

extern char** environ;

namespace platform::update {

// What outlives the updater while work is queued: a worker may finish after the updater is gone,
// so queued main-thread work checks `alive` before it touches the updater.
struct Updater::Shared {
  bool alive = true;  // main thread only
  // Atomic because the main thread sets it while libcurl's progress callback reads it on the
  // worker.
  std::atomic<bool> cancelled{false};
  // Written by start before a worker can exist; the workers just read it.
  PublicKey key{};
};

namespace {

// Seconds after start before the first automatic check, so that starting up stays quick.
constexpr unsigned kFirstCheckDelaySeconds = 10;

// "/opt/Kavro" gives "/opt"; "/Kavro" and a path without a slash both give "/".
std::string parentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// Uses lstat, so a symbolic link to a directory of ours is refused.
bool ownedDirectory(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
}

// Swaps two existing paths in one atomic step, so the install path is at no moment missing. Both
// have to be on the same file system.
long renameExchange(const char* a, const char* b) {
  // RENAME_EXCHANGE is 2 in the kernel's interface; glibc's renameat2 wrapper needs _GNU_SOURCE
  // headers that not every toolchain here exposes, so the system call is made directly.
  return syscall(SYS_renameat2, AT_FDCWD, a, AT_FDCWD, b, 2u);
}

}  // namespace

Updater::Updater(Bundle hostBundle, Bundle applicationBundle, UserDriver& userDriver, UpdaterDelegate* delegate)
    : host_(std::move(hostBundle)),
      application_(std::move(applicationBundle)),
      driver_(userDriver),
      delegate_(delegate),
      shared_(std::make_shared<Shared>()) {}

// Runs on the main thread, like the queued steps that test `alive`, so none of them can be halfway
// through. Setting cancelled makes a running download stop soon; its worker is detached and ends
// by itself.
Updater::~Updater() {
  shared_->alive = false;
  shared_->cancelled = true;
  if (timer_) g_source_remove(timer_);
  if (shutdownHandler_) {
    // The handler holds a bare pointer to this updater, so it must not outlive it.
    if (GApplication* app = g_application_get_default()) g_signal_handler_disconnect(app, shutdownHandler_);
  }
}

// Before start this just records the value, which start reads when it decides whether to arm the
// timer.
void Updater::setAutomaticallyChecksForUpdates(bool value) {
  automaticallyChecks_ = value;
  if (started_) {
    if (value) {
      scheduleAutomaticCheck(kFirstCheckDelaySeconds);
    } else if (timer_) {
      g_source_remove(timer_);
      timer_ = 0;
    }
  }
}

// Calling it again after success does nothing; after an error it can be tried again, since
// started_ is set once the checks have passed.
std::optional<Error> Updater::start() {
  if (started_) return std::nullopt;
  const std::string& root = host_.root();
  Error notInstalled{"Kavro can only update itself when it runs from its own install folder (" + root +
                         "), owned by you in a folder you can write to.",
                     "Install Kavro in a folder of your own to receive updates."};
  // The parent has to be writable because the staging directory is made there and the swap renames
  // entries in it. No version is passed to the tree check, as the running installation may have
  // whichever it has.
  if (!ownedDirectory(root) || !ownedDirectory(root + "/bin") || access(parentOf(root).c_str(), W_OK) != 0 ||
      checkApplicationTree(root, host_.infoString(kIdentifierKey).value_or(""), std::nullopt) ||
      !host_.infoString(kIdentifierKey))
    return notInstalled;
  auto key = decodePublicKey(host_.infoString(kPublicKeyKey).value_or(""));
  if (!key) return Error{"The update key of this build of Kavro is not valid.", ""};
  if (!cryptoReady()) return Error{"The signature library could not be started.", ""};
  feedURL_ = delegate_ ? delegate_->feedURLString(*this) : "";
  if (feedURL_.empty()) return Error{"This build of Kavro has no update feed.", ""};
  shared_->key = *key;
  caFile_ = host_.infoString(kCAFileKey).value_or("");
  // A relative path is taken from the install folder: "share/ca.pem" under /opt/Kavro becomes
  // /opt/Kavro/share/ca.pem.
  if (!caFile_.empty() && caFile_.front() != '/') caFile_ = root + "/" + caFile_;
  if (downloadDir_.empty()) downloadDir_ = std::string(g_get_user_cache_dir()) + "/kavro/updates";
  started_ = true;
  if (automaticallyChecks_) scheduleAutomaticCheck(kFirstCheckDelaySeconds);
  if (GApplication* app = g_application_get_default()) {
    shutdownHandler_ = g_signal_connect_swapped(
        app, "shutdown", G_CALLBACK(+[](Updater* self) { self->applicationWillTerminate(); }), this);
  }
  return std::nullopt;
}

bool Updater::canCheckForUpdates() const { return started_ && !busy_; }

void Updater::checkForUpdates() {
  if (!canCheckForUpdates()) return;
  if (stagedItem_) {
    // Already downloaded and unpacked: offer it again rather than fetch it twice.
    UpdateState state{UpdateState::Stage::installing, true};
    // An answer other than install changes nothing, so the staged update stays and can be offered
    // again.
    driver_.showUpdateFound(*stagedItem_, state, [this, shared = shared_](UserUpdateChoice choice) {
      if (shared->alive && choice == UserUpdateChoice::install) install(true);
    });
    return;
  }
  runCheck(true);
}

// Skipped while an update is staged, since a new download would replace the staging directory that
// install still needs.
void Updater::checkForUpdatesInBackground() {
  if (canCheckForUpdates() && !stagedItem_) runCheck(false);
}

void Updater::scheduleAutomaticCheck(unsigned delaySeconds) {
  if (timer_) g_source_remove(timer_);
  timer_ = g_timeout_add_seconds(
      delaySeconds,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<Updater*>(data);
        // This source ends when the callback returns, so its id is forgotten before rescheduling
        // would try to remove it.
        self->timer_ = 0;
        if (self->automaticallyChecks_) self->checkForUpdatesInBackground();
        self->scheduleAutomaticCheck(static_cast<unsigned>(self->checkInterval_));
        return G_SOURCE_REMOVE;
      },
      this);
}

void Updater::runCheck(bool userInitiated) {
  busy_ = true;
  shared_->cancelled = false;
  if (userInitiated) {
    driver_.showUserInitiatedUpdateCheck([this, shared = shared_] {
      if (!shared->alive) return;
      shared->cancelled = true;
      finish();
    });
  }
  TransferOptions options;
  options.caFile = caFile_;
  options.allowFile = allowFile_;
  // The worker gets copies of what it needs and does not touch `this` itself; the pointer is just
  // passed on to the queued step, which uses it after testing `alive`.
  std::thread([this, shared = shared_, feed = feedURL_, current = application_.shortVersion(), options,
               userInitiated] {
    CheckResult result = checkFeed(feed, shared->key, current, options);
    platform::ui::postToMainQueue([this, shared, result, userInitiated] {
      if (!shared->alive) return;
      onCheckResult(userInitiated, result.error, result.update);
    });
  }).detach();
}

void Updater::onCheckResult(bool userInitiated, std::optional<Error> error, std::optional<AppcastItem> item) {
  if (userInitiated && shared_->cancelled) return;
  // Keeps busy_ set until the user has dismissed the message, so no other check starts behind it.
  auto acknowledge = [this, shared = shared_] {
    if (shared->alive) finish();
  };
  if (error) {
    if (delegate_) delegate_->didAbortWithError(*this, *error);
    if (userInitiated) {
      driver_.showUpdaterError(*error, acknowledge);
    } else {
      finish();
    }
    return;
  }
  if (!item) {
    if (userInitiated) {
      driver_.showUpdateNotFound(Error{"You're up to date!", "Kavro " + application_.shortVersion() +
                                                                 " is currently the newest version available."},
                                 acknowledge);
    } else {
      finish();
    }
    return;
  }
  // Going straight to download takes an installable item, a background check and automatic
  // downloads switched on. In the other cases the user is asked first.
  if (item->informationOnly || userInitiated || !automaticallyDownloads_) {
    UpdateState state{UpdateState::Stage::notDownloaded, userInitiated};
    driver_.showUpdateFound(*item, state, [this, shared = shared_, item = *item](UserUpdateChoice choice) {
      if (!shared->alive) return;
      if (choice == UserUpdateChoice::install && !item.informationOnly) {
        // Passes true even when a background check found the item: having chosen to install, the
        // user sees the progress and errors from here on.
        download(item, true);
      } else {
        finish();
        driver_.dismissUpdateInstallation();
      }
    });
    return;
  }
  download(*item, false);
}

void Updater::download(const AppcastItem& item, bool userInitiated) {
  busy_ = true;
  shared_->cancelled = false;
  // Next to the install folder and so normally on its file system, which the later swap requires:
  // /opt/Kavro is staged in /opt/.Kavro-update- plus six characters.
  std::string pattern = parentOf(host_.root()) + "/.Kavro-update-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) {
    onStaged(item, userInitiated, Error{"The update could not be unpacked next to Kavro.", ""}, false);
    return;
  }
  stagingDir_ = buffer.data();
  if (userInitiated) {
    driver_.showDownloadInitiated([shared = shared_] { shared->cancelled = true; });
  }
  TransferOptions options;
  options.caFile = caFile_;
  options.allowFile = allowFile_;
  std::thread([this, shared = shared_, item, options, userInitiated, staging = stagingDir_, downloads = downloadDir_,
               identifier = host_.infoString(kIdentifierKey).value_or("")] {
    StageCallbacks callbacks;
    callbacks.download.cancelled = &shared->cancelled;
    if (userInitiated) {
      // Carries a step from the worker to the main thread. The test runs there, when the step is
      // due, so progress queued before a cancellation is dropped.
      auto post = [this, shared](std::function<void(UserDriver&)> step) {
        platform::ui::postToMainQueue([this, shared, step] {
          if (shared->alive && !shared->cancelled) step(driver_);
        });
      };
      callbacks.download.expectedLength = [post](uint64_t n) {
        post([n](UserDriver& d) { d.showDownloadDidReceiveExpectedContentLength(n); });
      };
      callbacks.download.received = [post](uint64_t n) {
        post([n](UserDriver& d) { d.showDownloadDidReceiveData(n); });
      };
      callbacks.extractionStarted = [post] { post([](UserDriver& d) { d.showDownloadDidStartExtractingUpdate(); }); };
      callbacks.extractionProgress = [post](double f) {
        post([f](UserDriver& d) { d.showExtractionReceivedProgress(f); });
      };
    }
    StageResult result = stageUpdate(item, shared->key, options, downloads, staging, identifier, callbacks);
    // mkdtemp made the directory with mode 0700, and after the swap it is the install folder
    // itself, so it gets the usual mode.
    if (!result.error) chmod(staging.c_str(), 0755);
    platform::ui::postToMainQueue([this, shared, item, userInitiated, result] {
      if (!shared->alive) return;
      // The flag is read once more because a cancellation during extraction does not show in the
      // transfer's result.
      onStaged(item, userInitiated, result.error, result.cancelled || shared->cancelled);
    });
  }).detach();
}

void Updater::onStaged(const AppcastItem& item, bool userInitiated, std::optional<Error> error, bool cancelled) {
  if (error || cancelled) {
    // Empty when mkdtemp failed in download, in which case there is nothing to remove.
    if (!stagingDir_.empty()) removeTree(stagingDir_);
    stagingDir_.clear();
    // Has to come before the error handling: a cancelled update may carry no error, and *error
    // would then be invalid.
    if (cancelled) {
      finish();
      return;
    }
    if (delegate_) delegate_->didAbortWithError(*this, *error);
    if (userInitiated) {
      driver_.showUpdaterError(*error, [this, shared = shared_] {
        if (shared->alive) finish();
      });
    } else {
      finish();
    }
    return;
  }
  stagedItem_ = item;
  // The staged item now guards the state instead of busy_, so checkForUpdates is allowed again and
  // offers this item.
  busy_ = false;
  if (userInitiated) {
    driver_.showReadyToInstallAndRelaunch([this, shared = shared_](UserUpdateChoice choice) {
      if (shared->alive && choice == UserUpdateChoice::install) install(true);
    });
    return;
  }
  // The delegate may take over telling the user; if it declines or there is none, the driver shows
  // the update. Either way the tree stays staged, and quitting installs it through
  // applicationWillTerminate.
  bool presented = delegate_ && delegate_->willInstallUpdateOnQuit(*this, item, [this, shared = shared_] {
    if (shared->alive) install(true);
  });
  if (!presented) {
    UpdateState state{UpdateState::Stage::installing, false};
    driver_.showUpdateFound(item, state, [this, shared = shared_](UserUpdateChoice choice) {
      if (shared->alive && choice == UserUpdateChoice::install) install(true);
    });
  }
}

void Updater::install(bool relaunch) {
  if (!stagedItem_) return;
  const std::string& root = host_.root();
  // The swap is tried out beforehand because the detached process does its work after this one has
  // gone and cannot report a failure to the user.
  if (!canExchangeIn(parentOf(root)) || !spawnRelauncher(getpid(), root, stagingDir_, relaunch)) {
    driver_.showInstallingUpdate(false, [this, shared = shared_, relaunch] {
      if (shared->alive) install(relaunch);
    });
    return;
  }
  // The tree now belongs to the detached process. Clearing the item also keeps the shutdown
  // handler, which the quit below can trigger, from starting a second one.
  stagedItem_.reset();
  stagingDir_.clear();
  if (!relaunch) return;
  driver_.showInstallingUpdate(true, [] {});
  if (terminate_) {
    terminate_();
  } else if (GApplication* app = g_application_get_default()) {
    g_application_quit(app);
  }
}

// Installs a staged update on an ordinary quit, without starting Kavro again.
void Updater::applicationWillTerminate() {
  if (stagedItem_) install(false);
}

void Updater::finish() {
  busy_ = false;
  shared_->cancelled = false;
}

// Tries the exchange on two empty directories, since some file systems do not support it. Nothing
// but these two is touched.
bool canExchangeIn(const std::string& directory) {
  std::string a = directory + "/.kavro-exchange-XXXXXX";
  // Copied while the template is still unfilled, so that mkdtemp gives each its own name.
  std::string b = a;
  if (!mkdtemp(a.data())) return false;
  bool ok = false;
  if (mkdtemp(b.data())) {
    ok = renameExchange(a.c_str(), b.c_str()) == 0;
    // Both names still exist after a swap, so each directory can be removed by its name whether it
    // worked or not.
    rmdir(b.c_str());
  }
  rmdir(a.c_str());
  return ok;
}

// Forks twice: the first child exits at once and is reaped below, while the second is detached and
// waits for waitPid to end. True means that the first child exited cleanly, not that the swap has
// happened.
bool spawnRelauncher(pid_t waitPid, const std::string& installRoot, const std::string& stagedRoot, bool relaunch) {
  // Everything the detached process needs is made before fork: after it, in a process with other
  // threads, only async-signal-safe calls are allowed.
  std::string executable = installRoot + "/bin/Kavro";
  const char* kavroArgv[] = {executable.c_str(), nullptr};
  const char* rmArgv[] = {"rm", "-rf", "--", stagedRoot.c_str(), nullptr};
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // A new session keeps the process from being stopped together with the terminal or session
    // Kavro ran in.
    setsid();
    if (fork() != 0) _exit(0);
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    // Closes the descriptors inherited from Kavro, from 3 upwards, `null` included; 0 to 2 now
    // point to /dev/null.
    syscall(SYS_close_range, 3u, ~0u, 0u);
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, waitPid, 0u));
    if (pidfd >= 0) {
      // A pidfd becomes readable when its process exits, so this sleeps without a timeout until
      // then.
      pollfd p{pidfd, POLLIN, 0};
      while (poll(&p, 1, -1) < 0 && errno == EINTR) {
      }
      close(pidfd);
    } else {
      // Used when there is no pidfd, because the kernel lacks the call or the process has already
      // gone. Signal 0 just tests for existence, every 50 ms; EPERM also means that the process
      // exists.
      timespec tick{0, 50 * 1000 * 1000};
      while (kill(waitPid, 0) == 0 || errno == EPERM) nanosleep(&tick, nullptr);
    }
    // The old version stays in place when the exchange fails, and the new tree goes.
    if (renameExchange(stagedRoot.c_str(), installRoot.c_str()) != 0) {
      execve("/bin/rm", const_cast<char**>(rmArgv), environ);
      _exit(1);
    }
    if (relaunch) {
      int ready[2];
      // Close-on-exec lets a successful exec close the write end, so that the reader sees end of
      // file; a failed exec sends one byte instead.
      if (pipe2(ready, O_CLOEXEC) != 0) _exit(1);
      pid_t kavro = fork();
      if (kavro == 0) {
        execve(executable.c_str(), const_cast<char**>(kavroArgv), environ);
        char failed = 1;
        (void)!write(ready[1], &failed, 1);
        _exit(127);
      }
      // With this copy left open, the read below would not see end of file and would wait forever.
      close(ready[1]);
      char failed = 0;
      // End of file without a byte: the exec succeeded and the new version runs.
      while (read(ready[0], &failed, 1) < 0 && errno == EINTR) {
      }
      // The new version did not start, so the old tree, now under stagedRoot, is kept rather than
      // deleted.
      if (kavro < 0 || failed) _exit(1);
    }
    // After the swap stagedRoot names the old version, so this removes it.
    execve("/bin/rm", const_cast<char**>(rmArgv), environ);
    _exit(1);
  }
  int status = 0;
  // Collects the first child, which would otherwise stay a zombie; it exits right after its own
  // fork, so the wait is short.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace platform::update
