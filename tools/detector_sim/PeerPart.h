// One part of the virtual detector's side of the conversation (identification,
// the loading exchange ...). The simulator buffers what it receives and offers
// it to its parts; a part that is in the middle of an exchange owns all input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

// What the virtual detector knows about itself; shared by its parts.
struct DetectorIdentity {
  std::mutex mutex;
  std::string model;   // the name it reports, e.g. "Korvex Quill"
  std::string serial;  // five digits, or empty while it has none
};

// Requests from the parts to the serving loop (used on the loop's thread only).
struct SimControl {
  bool vanish = false;  // close the terminal once the pending answer is sent
};

class PeerPart {
 public:
  virtual ~PeerPart() = default;
  // Looks at the received bytes not yet consumed. Returns how many of them it
  // consumed (0: not its bytes, or it needs more to decide) and appends what the
  // detector answers to `reply`.
  virtual size_t Consume(const uint8_t* data, size_t size, std::string& reply) = 0;
  // True while the part is inside an exchange and owns all input.
  virtual bool Busy() const = 0;
};
