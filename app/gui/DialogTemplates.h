// The dialog templates of the window as data: the main dialog (102) and the
// About box (100), with every control's id, kind, text, position and size in
// dialog units and its state when the template is created.
#pragma once

#include <vector>

namespace gui {

enum class ControlKind {
  LogEdit,       // multi-line read-only edit, no scroll bars (the status log)
  ReadOnlyEdit,  // multi-line read-only edit without border (prompt, release date)
  PathEdit,      // single-line read-only edit with border
  CentredEdit,   // single-line edit with border, centred text
  Button,
  CheckBox,
  Progress,
  GroupBox,
  Label,
  StatusLine,  // one line of the dialog logic's text, cut with "..." when too long
  Icon,
};

struct ControlTemplate {
  int id;  // 0: a static control without id of its own
  ControlKind kind;
  const char* text;
  int x, y, width, height;  // dialog units; an icon takes its own size
  bool hidden;
  bool disabled;
};

struct DialogTemplate {
  const char* caption;
  int width, height;  // client area in dialog units
  int fontPoints;
  std::vector<ControlTemplate> controls;  // in tab order
};

const DialogTemplate& MainDialogTemplate();
const DialogTemplate& AboutBoxTemplate();

}  // namespace gui
