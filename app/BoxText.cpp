/*
 * Drops every trailing CR and LF: "OK\r\n\r\n" becomes "OK", inner breaks stay.
 */
#include "app/BoxText.h"

std::string BoxTextAsShown(const std::string& text) {
  std::string shown = text;
  while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
  return shown;
}
