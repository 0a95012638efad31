// Dialog events that do nothing, for the tests that look at a window's or a
// port's own behaviour and need no dialog logic behind it.
#pragma once

#include "app/Window.h"

namespace testsupport {

class QuietDialogEvents : public ui::DialogEvents {
 public:
  bool OnInitDialog() override { return true; }
  void OnTimer(int) override {}
  void OnCommand(int) override {}
  void OnEditChange(int) override {}
  bool PreTranslateKey(Key, int) override { return false; }
  void OnClose() override {}
};

}  // namespace testsupport
