#pragma once
// How a message box shows the text it is given: without the trailing line
// breaks that the system's messages carry ("Updating OK\r\n"), which would
// show as an empty last line. The text itself stays as it was given.
#include <string>

std::string BoxTextAsShown(const std::string& text);
