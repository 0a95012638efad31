// The icon of a message box: the same three wherever a box is shown.
#pragma once

namespace ui {

enum class MessageIcon { None, Warning, Information };

}  // namespace ui
