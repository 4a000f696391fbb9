// updatefeed: makes keys and signed feeds, and checks or fetches updates the way the application
// does, for tests and for publishing a release.
//
//   updatefeed keygen SECRET
//   updatefeed make --secret SECRET ITEM...   ITEM = version=V,url=URL,archive=FILE[,display=D]
//                                                   [,notes=URL][,info=URL][,info-only]
//   updatefeed validate FEED KEY
//   updatefeed check --feed URL --key KEY --current V [--ca FILE] [--timeout S] [--allow-file]
//   updatefeed fetch (the check options) --into DIR
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Kavro/support/bundle.h"
#include "Kavro/update/update_configuration.h"
#include "platform/update/feed.h"
#include "platform/update/signing.h"
#include "platform/update/update_check.h"

using namespace platform::update;

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: updatefeed keygen SECRET\n"
               "       updatefeed make --secret SECRET ITEM...\n"
               "       updatefeed validate FEED KEY\n"
               "       updatefeed check --feed URL --key KEY --current V [--ca FILE] [--timeout S] [--allow-file]\n"
               "       updatefeed fetch --feed URL --key KEY --current V [--ca FILE] [--timeout S] [--allow-file] "
               "--into DIR\n");
  return 2;
}

bool readSeed(const std::string& path, SecretSeed& seed) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  auto bytes = base64Decode(text);
  if (!bytes || bytes->size() != seed.size()) return false;
  std::memcpy(seed.data(), bytes->data(), seed.size());
  return true;
}

int keygen(const std::string& path) {
  if (!cryptoReady()) return 1;
  SecretSeed seed;
  FILE* random = std::fopen("/dev/urandom", "rb");
  if (!random || std::fread(seed.data(), 1, seed.size(), random) != seed.size()) return 1;
  std::fclose(random);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "updatefeed: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  std::string text = base64Encode(seed.data(), seed.size()) + "\n";
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (!ok) return 1;
  std::printf("%s\n", encodePublicKey(publicKeyForSeed(seed)).c_str());
  return 0;
}

int make(const std::vector<std::string>& args) {
  SecretSeed seed;
  if (args.size() < 2 || args[0] != "--secret" || !readSeed(args[1], seed)) return usage();
  std::vector<AppcastItem> items;
  for (size_t i = 2; i < args.size(); ++i) {
    AppcastItem item;
    std::string archive;
    std::stringstream fields(args[i]);
    std::string field;
    while (std::getline(fields, field, ',')) {
      size_t eq = field.find('=');
      std::string name = field.substr(0, eq);
      std::string value = eq == std::string::npos ? "" : field.substr(eq + 1);
      if (name == "version") item.version = value;
      else if (name == "url") item.archiveURL = value;
      else if (name == "archive") archive = value;
      else if (name == "display") item.displayVersion = value;
      else if (name == "notes") item.releaseNotesURL = value;
      else if (name == "info") item.infoURL = value;
      else if (name == "info-only") item.informationOnly = true;
      else return usage();
    }
    if (item.version.empty()) return usage();
    if (!archive.empty()) {
      struct stat st{};
      auto signature = signFile(archive, seed);
      if (stat(archive.c_str(), &st) != 0 || !signature) {
        std::fprintf(stderr, "updatefeed: cannot read %s\n", archive.c_str());
        return 1;
      }
      item.length = static_cast<uint64_t>(st.st_size);
      item.signature = *signature;
    } else if (!item.informationOnly) {
      return usage();
    }
    items.push_back(item);
  }
  std::fputs(makeSignedFeed(items, seed).c_str(), stdout);
  return 0;
}

int validate(const std::string& feed, const std::string& key) {
  auto result = kavro::UpdateConfiguration::validate(&feed, &key);
  if (auto* config = std::get_if<kavro::UpdateConfiguration>(&result)) {
    std::printf("ok %s\n", config->feedURL.c_str());
    return 0;
  }
  auto failure = std::get<kavro::UpdateConfiguration::Failure>(result);
  std::printf("%s: %s\n", kavro::UpdateConfiguration::caseName(failure),
              kavro::UpdateConfiguration::errorDescription(failure));
  return 1;
}

int checkOrFetch(bool fetch, const std::vector<std::string>& args) {
  std::map<std::string, std::string> options;
  TransferOptions transfer;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--allow-file") {
      transfer.allowFile = true;
    } else if (i + 1 < args.size() && args[i].rfind("--", 0) == 0) {
      options[args[i]] = args[i + 1];
      ++i;
    } else {
      return usage();
    }
  }
  if (!options.count("--feed") || !options.count("--key") || !options.count("--current")) return usage();
  if (fetch && !options.count("--into")) return usage();
  transfer.caFile = options["--ca"];
  if (options.count("--timeout")) transfer.noProgressSeconds = std::atol(options["--timeout"].c_str());
  auto key = decodePublicKey(options["--key"]);
  if (!key) {
    std::printf("error: The public key is not valid.\n");
    return 1;
  }
  CheckResult found = checkFeed(options["--feed"], *key, options["--current"], transfer);
  if (found.error) {
    std::printf("error: %s\n", found.error->localizedDescription.c_str());
    return 1;
  }
  if (!found.update) {
    std::printf("no update\n");
    return 0;
  }
  if (found.update->informationOnly) {
    std::printf("information-only %s\n", found.update->version.c_str());
    return 0;
  }
  if (!fetch) {
    std::printf("update %s %s\n", found.update->version.c_str(), found.update->displayVersion.c_str());
    return 0;
  }
  std::string into = options["--into"];
  std::string staging = into + "/Kavro-" + found.update->version;
  if (!makePrivateDirectory(into) || mkdir(staging.c_str(), 0700) != 0) {
    std::printf("error: The update could not be saved.\n");
    return 1;
  }
  StageResult staged = stageUpdate(*found.update, *key, transfer, into, staging, kavro::kBundleIdentifier);
  if (staged.error) {
    removeTree(staging);
    std::printf("error: %s\n", staged.error->localizedDescription.c_str());
    return 1;
  }
  std::printf("ready %s\n", staging.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  std::string verb = args[0];
  args.erase(args.begin());
  if (verb == "keygen" && args.size() == 1) return keygen(args[0]);
  if (verb == "make") return make(args);
  if (verb == "validate" && args.size() == 2) return validate(args[0], args[1]);
  if (verb == "check") return checkOrFetch(false, args);
  if (verb == "fetch") return checkOrFetch(true, args);
  return usage();
}
