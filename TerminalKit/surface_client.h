#pragma once
// SurfaceClient: what the process's owner of the core (CorvathTerminal) needs of a view that has
// made a core surface: the surface, the widget whose clipboards it reads and writes, the runtime
// actions the core addresses to it, and a configuration brought up to date. The core's userdata of
// each surface is its client. The owner knows views only through this, so that the owner and the
// views above it never include each other. Main thread only.

#include "core/include/corvath.h"
#include "platform/ui/weak_self.h"

// The toolkit's widget, named without including the toolkit.
struct _GtkWidget;

namespace terminalkit {

class SurfaceClient {
 public:
  using Ref = platform::ui::WeakSelf<SurfaceClient>::Ref;

  virtual corvath_surface_t surface() const = 0;
  virtual _GtkWidget* widget() const = 0;
  // A runtime action the core addressed to this client's surface; true when handled.
  virtual bool handleAction(const corvath_action_s& action) = 0;
  // Builds a configuration from the client's settings and applies it to its surface.
  virtual void applySurfaceConfig() = 0;
  // A handle that reads null once the client has gone, for work queued for later.
  virtual Ref clientRef() const = 0;

 protected:
  ~SurfaceClient() = default;
};

}  // namespace terminalkit
