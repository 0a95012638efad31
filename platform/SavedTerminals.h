// The settings each terminal had before its keys were read, put back by End
// or at the program's exit (a bench that returns from main with a question
// open leaves no terminal without echo behind). One registry per system's
// kind of settings: `Settings` is what the system keeps (termios, a console
// mode) and `Apply` puts them back on a terminal.
#pragma once

#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/TerminalInput.h"

namespace platform {

template <typename Settings, void (*Apply)(TerminalHandle, const Settings&)>
class SavedTerminals {
 public:
  static void Keep(TerminalHandle terminal, const Settings& settings) {
    Registry& r = Get();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.saved.emplace(terminal, settings);
  }
  static void Forget(TerminalHandle terminal) {
    Registry& r = Get();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.saved.erase(terminal);
  }
  // Puts the terminal's own settings back, when they were kept.
  static void Restore(TerminalHandle terminal) {
    Registry& r = Get();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.saved.find(terminal);
    if (it == r.saved.end()) return;
    Apply(terminal, it->second);
    r.saved.erase(it);
  }

 private:
  struct Registry {
    std::mutex mutex;
    std::map<TerminalHandle, Settings> saved;
  };

  // Never freed: the exit handler may run after static objects are gone.
  static Registry& Get() {
    static Registry* registry = [] {
      auto* made = new Registry;
      std::atexit(RestoreAllAtExit);
      return made;
    }();
    return *registry;
  }

  static void RestoreAllAtExit() {
    Registry& r = Get();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& [terminal, settings] : r.saved) Apply(terminal, settings);
    r.saved.clear();
  }
};

}  // namespace platform
