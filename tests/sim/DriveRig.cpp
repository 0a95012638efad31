// The drive rig of the drive tests.
#include "tests/sim/DriveRig.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/BuildSettings.h"
#include "tests/support/TestSupport.h"

namespace driverig {

namespace {
void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}
}  // namespace

DriveRig::DriveRig(const std::string& label, bool marked) {
  dir = testsupport::MakeScratchDir("drive");
  root = dir + "/root";
  image = dir + "/volume.img";
  record = dir + "/record";
  std::filesystem::create_directories(root);
  std::filesystem::create_directories(record);
  Run("mkfs.vfat -C -R 4 " + (label.empty() ? std::string() : "-n '" + label + "' ") + image + " 2048 >/dev/null");
  if (marked) WriteSector(1, {'B', 'R', 'M', 'S', 'C', 0});
}

DriveRig::~DriveRig() {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void DriveRig::WriteSector(uint32_t n, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> sector(512, 0);
  std::memcpy(sector.data(), bytes.data(), bytes.size());
  int fd = open(image.c_str(), O_WRONLY);
  if (fd < 0 || pwrite(fd, sector.data(), 512, n * 512) != 512) throw std::runtime_error("cannot write " + image);
  close(fd);
}

std::vector<uint8_t> DriveRig::ReadSector(uint32_t n) const {
  std::vector<uint8_t> sector(512, 0);
  int fd = open(image.c_str(), O_RDONLY);
  if (fd < 0 || pread(fd, sector.data(), 512, n * 512) != 512) throw std::runtime_error("cannot read " + image);
  close(fd);
  return sector;
}

UpdaterConfig DriveRig::Config() const {
  UpdaterConfig c;
  c.driveRoot = root;
  c.driveVolume = image;
  c.configServerUrl = "https://127.0.0.1:1";  // refused at once: no release date
  c.updateServerUrl = "http://127.0.0.1:1";
  return c;
}

UpdaterConfig DriveRig::Config(const Timing& timing) const {
  UpdaterConfig c = Config();
  c.timing = timing;
  return c;
}

DriveModeOptions DriveRig::DetectorOptions() const {
  DriveModeOptions o;
  o.root = root;
  o.image = image;
  o.recordDir = record;
  o.pollMs = 1;
  const std::string hex = settings::LoadCommandMarkerHex;
  for (size_t i = 0; i < 4; ++i) o.commandMarker[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  return o;
}

std::vector<std::string> DriveRig::LoadLines() const {
  std::vector<std::string> lines;
  std::ifstream in(record + "/loads.txt");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<uint8_t> DriveRig::LoadedFile(int order) const {
  char name[32];
  std::snprintf(name, sizeof name, "/load-%03d.msc", order);
  return ReadFile(record + name);
}

void DriveRig::Unplug() const { std::rename(image.c_str(), (image + ".out").c_str()); }
void DriveRig::Plug() const { std::rename((image + ".out").c_str(), image.c_str()); }

platform::DriveDescriptor DriveRig::Descriptor() const { return {root + "/", image, "", image, true, "usb"}; }

SimulatedDetector::SimulatedDetector(const DriveRig& rig, int vanishAfterLoads)
    : m_detector([&] {
        auto options = rig.DetectorOptions();
        options.vanishAfterLoads = vanishAfterLoads;
        return options;
      }()) {
  m_thread = std::thread([this] { m_detector.Run(m_stop); });
}

SimulatedDetector::~SimulatedDetector() { Stop(); }

void SimulatedDetector::Stop() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
}

Timing DriveTestTiming() {
  Timing t = Timing{}.ScaledDown(100);
  t.afterLoadCommand = std::chrono::milliseconds(200);
  return t;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> MakeUpdateFile(uint8_t fileType, uint32_t dataLength, uint8_t seed) {
  std::vector<uint8_t> f(1024 + dataLength, 0);
  std::memcpy(f.data(), "BRMSC", 5);
  std::memcpy(f.data() + 7, "KORVX", 5);
  f[256] = '$';
  f[258] = fileType;
  const uint32_t offset = 0x20000;
  for (int i = 0; i < 4; ++i) {
    f[259 + i] = static_cast<uint8_t>(offset >> (8 * i));
    f[263 + i] = static_cast<uint8_t>(dataLength >> (8 * i));
  }
  for (uint32_t i = 0; i < dataLength; ++i) f[1024 + i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return f;
}

}  // namespace driverig

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>

extern char** environ;

namespace driverig {

Child::Child(const std::vector<std::string>& argv) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> args = argv;
  std::vector<char*> raw;
  for (auto& a : args) raw.push_back(a.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, out[1], 2);
  pid_t pid;
  const int rc = posix_spawn(&pid, raw[0], &fa, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  m_out = out[0];
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  m_pid = pid;
}

Child::~Child() {
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
  if (m_out >= 0) close(m_out);
}

void Child::ReadSome(int timeoutMs) {
  pollfd p{m_out, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return;
  char buf[4096];
  const ssize_t n = read(m_out, buf, sizeof buf);
  if (n > 0) m_output.append(buf, static_cast<size_t>(n));
}

std::string Child::FirstLine(int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (m_output.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) ReadSome(100);
  const auto nl = m_output.find('\n');
  return nl == std::string::npos ? std::string() : m_output.substr(0, nl);
}

bool Child::WaitForOutput(const std::string& text, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (m_output.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) ReadSome(100);
  return m_output.find(text) != std::string::npos;
}

int Child::Wait(int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (m_pid > 0) {
    ReadSome(50);
    const pid_t done = waitpid(m_pid, &status, WNOHANG);
    if (done == m_pid) {
      m_pid = -1;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, &status, 0);
      m_pid = -1;
      return -1;
    }
  }
  for (int i = 0; i < 5; ++i) ReadSome(10);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace driverig
