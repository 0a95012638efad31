// The bench's question for a label's number, on a real pseudo-terminal: the
// test types on the master side as a person or a barcode scanner would, and
// the question reads the slave side as the bench reads its terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "app/bench/LabelQuestion.h"

namespace {

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

class LabelQuestionPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(tcgetattr(slave, &before), 0);
  }
  void TearDown() override {
    if (master >= 0) close(master);
    close(slave);
  }
  termios Settings() const {
    termios now{};
    EXPECT_EQ(tcgetattr(slave, &now), 0);
    return now;
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Polls as the bench's loop does until `done` holds; bytes cross a pty
  // asynchronously, so the wait is bounded, not timed.
  template <class Done>
  bool PollUntil(LabelQuestion& q, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string why;
    while (std::chrono::steady_clock::now() < deadline) {
      EXPECT_TRUE(q.Poll(why)) << why;
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // Sends bytes and lets the question take them in one read, as it does a
  // burst from a scanner: all of them reach the terminal first.
  void Deliver(LabelQuestion& q, const std::string& bytes) {
    Type(bytes);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int queued = 0;
    while ((ioctl(slave, FIONREAD, &queued) != 0 || queued < static_cast<int>(bytes.size())) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(queued, static_cast<int>(bytes.size()));
    std::string why;
    ASSERT_TRUE(q.Poll(why)) << why;
    ASSERT_EQ(ioctl(slave, FIONREAD, &queued), 0);
    EXPECT_EQ(queued, 0);
  }
  int master = -1, slave = -1;
  termios before{};
};

TEST_F(LabelQuestionPty, WhileOpenTheTerminalNeitherEditsNorEchoesAndItComesBackAsItWas) {
  {
    LabelQuestion q(slave);
    std::string why;
    ASSERT_TRUE(q.Open("prompt", why)) << why;
    EXPECT_TRUE(q.Pending());
    const termios open = Settings();
    EXPECT_FALSE(open.c_lflag & ICANON);
    EXPECT_FALSE(open.c_lflag & ECHO);
    EXPECT_TRUE(open.c_lflag & ISIG) << "Ctrl-C still ends the bench";
    EXPECT_FALSE(open.c_iflag & ICRNL);
    Deliver(q, "12345\r");
    EXPECT_EQ(q.TakeAnswer(), "12345");
    pollfd echo{master, POLLIN, 0};
    EXPECT_EQ(poll(&echo, 1, 0), 0) << "nothing typed came back to the screen";
    q.Close();
    EXPECT_FALSE(q.Pending());
    EXPECT_TRUE(SameSettings(Settings(), before));
    // Opened again and left open, the object's end puts the settings back.
    ASSERT_TRUE(q.Open("again", why)) << why;
    EXPECT_FALSE(SameSettings(Settings(), before));
  }
  EXPECT_TRUE(SameSettings(Settings(), before));
}

// A program that exits with the question open leaves the terminal as it found it.
TEST_F(LabelQuestionPty, AnExitWithTheQuestionOpenPutsTheSettingsBack) {
  std::fflush(nullptr);  // the child's exit flushes its copy of the buffers
  // A fork without an exec, not a program started: what is tested is this
  // process's own exit with the question open.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    static LabelQuestion* leaked = new LabelQuestion(slave);  // never destroyed: only the exit restores
    std::string why;
    std::exit(leaked->Open("exit", why) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(SameSettings(Settings(), before));
}

// What arrives, in chunks each taken in before the next is sent: the lines
// answered and what stands typed at the end.
TEST_F(LabelQuestionPty, TakesTheLineAsTypedOrScanned) {
  struct Row {
    const char* what;
    std::vector<std::string> chunks;
    std::vector<std::string> answers;
    std::string typed;
  } rows[] = {
      {"a scanner: the number and CR LF at once, one Enter", {"12345\r\n"}, {"12345"}, ""},
      {"LF alone, and CR alone", {"11111\n22222\r"}, {"11111", "22222"}, ""},
      {"typed slowly with a Backspace and a DEL",
       {"1", "2", "4", "\x7f", "3", "9", "\b", "4", "5", "\r"},
       {"12345"},
       ""},
      {"Ctrl-U clears what was typed", {"999", "\x15", "12345\r"}, {"12345"}, ""},
      {"arrow keys, function keys, Alt and control bytes are nothing",
       {"\x1b[A1\x01", "2\x1bOP", std::string("3\x1b[1;5C\0", 9), "4\x1bx5\x04\r"},
       {"12345"},
       ""},
      {"Enter alone is an empty line; blanks around a line go", {"\r", "\r\n", " 12345 \r"}, {"", "", "12345"}, ""},
      {"a mis-scan shows as it came, so it is refused",
       {"12a45\r",
        "12\xc3\xa9"
        "45\r"},
       {"12a45", "12?45"},
       ""},
      {"a line without Enter stays typed", {"123"}, {}, "123"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    LabelQuestion q(slave);
    std::string why;
    ASSERT_TRUE(q.Open("prompt", why)) << why;
    std::vector<std::string> answers;
    for (const std::string& chunk : row.chunks) {
      Deliver(q, chunk);
      while (auto a = q.TakeAnswer()) answers.push_back(*a);
    }
    EXPECT_EQ(answers, row.answers);
    EXPECT_EQ(q.Typed(), row.typed);
  }
  // A runaway line (a scanner that sends no Enter, a key held down) is cut,
  // and so refused.
  LabelQuestion q(slave);
  std::string why;
  ASSERT_TRUE(q.Open("prompt", why)) << why;
  std::string held(40, '7'), cut(24, '7');
  held.push_back('\r');
  cut.append("...");
  Deliver(q, held);
  EXPECT_EQ(q.TakeAnswer(), cut);
}

// Typed, shown: what stands typed after each key, for the view to draw.
TEST_F(LabelQuestionPty, TypedShowsEachKeyAsItComes) {
  LabelQuestion q(slave);
  std::string why;
  ASSERT_TRUE(q.Open("/dev/ttyACM3 (USB 1-2.3) has no serial number", why)) << why;
  EXPECT_EQ(q.Prompt(), "/dev/ttyACM3 (USB 1-2.3) has no serial number");
  const std::pair<const char*, const char*> steps[] = {
      {"1", "1"}, {"2", "12"}, {"\x7f", "1"}, {"3", "13"}, {"\x15", ""}};
  for (const auto& [key, typed] : steps) {
    Type(key);
    EXPECT_TRUE(PollUntil(q, [&] { return q.Typed() == typed; })) << "after " << key << ": " << q.Typed();
  }
}

// Typed while no question is open (a scanner used before the prompt shows),
// a line is not taken for the next question's answer, nor dropped unsaid: it
// is set aside, for the bench to say. Enter alone sets nothing aside.
TEST_F(LabelQuestionPty, ALineTypedBetweenQuestionsIsSetAsideToBeSaid) {
  LabelQuestion q(slave);
  std::string why;
  ASSERT_TRUE(q.Hold(why)) << why;
  Deliver(q, "30001\r\n");
  Deliver(q, "\r");
  EXPECT_EQ(q.TakeLeftAside(), "30001");
  EXPECT_EQ(q.TakeLeftAside(), std::nullopt);
  // Keys typed without Enter before a question opens go aside with it,
  // taken in by a poll already or not yet.
  Deliver(q, "30");
  Type("0");
  int queued = 0;
  for (int i = 0; i < 5000 && (ioctl(slave, FIONREAD, &queued) != 0 || queued < 1); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(q.Open("prompt", why)) << why;
  EXPECT_EQ(q.TakeLeftAside(), "300");
  Deliver(q, "30002\r");
  EXPECT_EQ(q.TakeAnswer(), "30002");
  EXPECT_EQ(q.TakeLeftAside(), std::nullopt);
}

TEST_F(LabelQuestionPty, ATerminalThatHangsUpClosesTheQuestionInWords) {
  LabelQuestion q(slave);
  std::string why;
  ASSERT_TRUE(q.Open("prompt", why)) << why;
  close(master);
  master = -1;
  EXPECT_FALSE(q.Poll(why));
  EXPECT_EQ(why, "the terminal cannot be asked any more: it was closed (hung up)");
  EXPECT_FALSE(q.Pending());
}

TEST(LabelNumber, OnlyFiveDigitsAreANumber) {
  std::string refusal;
  EXPECT_TRUE(LabelNumberFits("01234", refusal));
  for (const char* bad : {"12a45", "1234", "123456", "12 45", "?2345"}) {
    EXPECT_FALSE(LabelNumberFits(bad, refusal)) << bad;
    EXPECT_EQ(refusal, std::string(bad) + " is not a five-digit serial number: type the five digits on its label");
  }
  EXPECT_FALSE(LabelNumberFits("", refusal));
  EXPECT_EQ(refusal, "nothing was typed: type the five digits on its label");
}

// --serials ask needs a terminal the bench can read: not a pipe, not a
// terminal whose foreground it is not in.
TEST_F(LabelQuestionPty, AskingNeedsATerminalInTheForeground) {
  std::string why;
  EXPECT_TRUE(CanAskOnTerminal(why, slave)) << why;
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  EXPECT_FALSE(CanAskOnTerminal(why, pipeEnds[0]));
  EXPECT_EQ(why,
            "--serials ask asks for each number on the bench's terminal, and its standard input cannot be read "
            "there: it is not a terminal");
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  // On a terminal of its own (forkpty), a process in another group than the
  // foreground one runs in its background.
  int ptyMaster = -1;
  const pid_t child = forkpty(&ptyMaster, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string words;
    if (!CanAskOnTerminal(words, STDIN_FILENO)) _exit(10);
    const pid_t background = fork();
    if (background == 0) {
      setpgid(0, 0);
      _exit(!CanAskOnTerminal(words, STDIN_FILENO) && words.find("runs in the background") != std::string::npos ? 0
                                                                                                                : 11);
    }
    int status = 0;
    waitpid(background, &status, 0);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 12);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(ptyMaster);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: refused in the foreground, 11: taken in the background";
}

}  // namespace
