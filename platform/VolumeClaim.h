// An updater's claim on a detector's volume, held while it serves the detector
// on that volume: a second updater on the same machine sees the claim and
// leaves the drive alone, so two updaters never write one drive's "test.msc"
// and load command over each other. Advisory: it binds updaters only.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class VolumeClaim {
 public:
  VolumeClaim() = default;
  ~VolumeClaim() { Release(); }
  VolumeClaim(const VolumeClaim&) = delete;
  VolumeClaim& operator=(const VolumeClaim&) = delete;

  // Takes the claim on `volume` (a claim held on another volume is let go
  // first). True when it is this object's; false with the reason when another
  // updater holds it (`heldElsewhere` set) or the volume cannot be opened.
  bool Take(const std::string& volume, bool& heldElsewhere, std::string* error);
  void Release();
  // True when this object holds the claim on `volume`.
  bool Holds(const std::string& volume) const { return Held() && m_volume == volume; }
  bool Held() const { return m_held; }

 private:
  intptr_t m_os = 0;  // the system's object behind the claim, while held
  bool m_held = false;
  std::string m_volume;
};

}  // namespace platform
