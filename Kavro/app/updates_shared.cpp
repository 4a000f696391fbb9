// The application's one update service, over the GTK popup, the standard defaults and the bundle
// the running program was installed in.
#include "Kavro/support/user_defaults.h"
#include "Kavro/update/updates.h"
#include "Kavro/window/update_popup.h"

namespace kavro {

Updates& Updates::shared() {
  static Updates* updates = [] {
    Environment env;
    env.bundle = platform::update::Bundle::main();
    env.defaults = &KeyFileDefaults::standard();
    env.popup = std::make_unique<UpdatePopup>();
    env.alert = runUpdateAlert;
    // Presenting the popup itself activates the application under GTK.
    return new Updates(std::move(env));
  }();
  return *updates;
}

}  // namespace kavro
