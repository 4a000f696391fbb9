#pragma once
// What sees a surface's pty output byte by byte before the live terminal does, while an inspector
// is attached (the VT-event recorder). Called on io-reader with the terminal mutex held.

#include <cstdint>

namespace corvath {
class Terminal;
}

namespace corvath::termio {

class OutputInspector {
 public:
  virtual ~OutputInspector() = default;
  // One byte of output, before the live stream takes it; `terminal` is the surface's, unchanged
  // by this byte yet.
  virtual void inspectByte(uint8_t byte, const Terminal& terminal) = 0;
};

}  // namespace corvath::termio
