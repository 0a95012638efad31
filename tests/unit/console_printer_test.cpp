// What the console front end prints from the window's changes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "app/ControlIds.h"
#include "app/console/ConsolePrinter.h"

namespace {

// Each test feeds ConsolePrinter window changes and compares the exact bytes that land in an
// in-memory stream. OnText takes the whole log text every time, not just the new part, so the
// tests pass kHeader plus the current lines and the output depends on what earlier calls already
// showed. The two constructor flags select the plain, quiet or terminal behaviour under test.
const std::string kHeader = "Detector is connected.\r\n" + std::string(83, '-') + "\r\n";

class PrinterOutput {
 public:
  PrinterOutput() { file = open_memstream(&buffer, &size); }
  ~PrinterOutput() {
    if (file) std::fclose(file);
    std::free(buffer);
  }
  // The buffer and size are valid only after a flush, and a later write may move the buffer, so
  // this flushes first and returns a copy.
  std::string Text() {
    std::fflush(file);
    return std::string(buffer, size);
  }
  FILE* file = nullptr;
  char* buffer = nullptr;
  size_t size = 0;
};

// A status follows either " : " or a run of dots, and a percentage loses the words and brackets
// around it. The single full stop in "Detector is connected." separates nothing, so that status
// stays empty.
TEST(ConsolePrinter, SplitsLogLinesIntoSubjectAndStatus) {
  struct Case {
    std::string line, subject, status;
  } cases[] = {
      {"Voice status : Downloading from web server (42%)", "Voice status", "42%"},
      {"Radar firmware status : OK", "Radar firmware status", "OK"},
      {"Voice file is updating...........................7%", "Voice file is updating", "7%"},
      {"Firmware file is updating.....................OK", "Firmware file is updating", "OK"},
      {"Detector is connected.", "Detector is connected.", ""},
  };
  for (const auto& c : cases) {
    auto [subject, status] = ConsolePrinter::SplitLogLine(c.line);
    EXPECT_EQ(subject, c.subject) << c.line;
    EXPECT_EQ(status, c.status) << c.line;
  }
}

TEST(ConsolePrinter, PlainOutputPrintsEachLineWhenItAppearsAndWhenItTurnsOk) {
  PrinterOutput out;
  ConsolePrinter printer(out.file, /*quiet=*/false, /*terminal=*/false);
  printer.OnText(IDC_LOG, kHeader);
  printer.OnText(IDC_LOG, kHeader + "Voice status : Downloading from web server (0%)\r\n");
  // The Voice line was already printed at 0%, so 50% adds no output; its change to OK in the next
  // call does.
  printer.OnText(IDC_LOG, kHeader + "Voice status : Downloading from web server (50%)\r\n");
  printer.OnText(IDC_LOG, kHeader + "Voice status : OK\r\nDatabase status : Downloading from web server (3%)\r\n");
  printer.OnMessageBox("Updating OK\r\n", ui::MessageIcon::Warning);
  printer.OnText(IDC_LOG, "");
  EXPECT_EQ(out.Text(),
            "Detector is connected.\n" + std::string(83, '-') + "\n" +
                "Voice status : Downloading from web server (0%)\n"
                "Voice status : OK\n"
                "Database status : Downloading from web server (3%)\n"
                "Updater: Updating OK\n"
                "(status log empty: no detector)\n");
}

TEST(ConsolePrinter, QuietPrintsMessageBoxesOnly) {
  PrinterOutput out;
  ConsolePrinter printer(out.file, /*quiet=*/true, /*terminal=*/false);
  printer.OnText(IDC_LOG, kHeader);
  printer.OnText(IDC_PROMPT, "Please input serial number");
  printer.OnMessageBox("Web server error", ui::MessageIcon::None);
  EXPECT_EQ(out.Text(), "Updater: Web server error\n");
}

TEST(ConsolePrinter, TerminalDrawsALiveBarForTheLineInProgress) {
  PrinterOutput out;
  ConsolePrinter printer(out.file, /*quiet=*/false, /*terminal=*/true);
  printer.OnText(IDC_LOG, kHeader + "Voice status : Downloading from web server (40%)\r\n");
  printer.OnIdle();
  const std::string text = out.Text();
  EXPECT_EQ(text.find("Voice status : Downloading"), std::string::npos) << "no plain line for a bar";
  EXPECT_NE(text.find("\r\033[KVoice status"), std::string::npos);
  // The bar has 30 cells: 40% of 30 gives 12 '#' and leaves 18 '.'.
  EXPECT_NE(text.find(std::string(12, '#') + std::string(18, '.') + "]  40%"), std::string::npos) << text;
}

}  // namespace
