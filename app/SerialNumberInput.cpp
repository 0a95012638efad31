// INPUT: gives a detector without a serial number the number the user typed, by
// writing the serial-number file and starting the load worker of the link.
#include <cstring>
#include <filesystem>

#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "core/DeviceState.h"
#include "drive/DriveWorkers.h"
#include "format/PastedSerialNumber.h"
#include "format/SerialNumberFile.h"
#include "platform/Log.h"
#include "serial/SerialWorkers.h"

namespace {
constexpr const char* kSerialNumberWarning = "Warning : Serial number must be 5 digits";

// The folder the file goes in, whole, for the user to find. A folder removed
// under the program has no name left to ask for, but Linux still tells it.
std::string CurrentFolder() {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  if (!ec) return here.string();
  std::string gone = std::filesystem::read_symlink("/proc/self/cwd", ec).string();
  const std::string deleted = " (deleted)";
  if (!ec && gone.size() > deleted.size() && gone.compare(gone.size() - deleted.size(), deleted.size(), deleted) == 0)
    return gone.substr(0, gone.size() - deleted.size());
  return ec ? std::string("(its name cannot be read)") : gone;
}
}  // namespace

// The file is made new, never opened over one that is there: another updater
// working in the same folder may be loading its own detector's number from it.
bool CserialDlg::CreateSerialNumberFile(const std::vector<uint8_t>& bytes, WrittenSerialNumberFile& written) {
  std::string error;
  bool alreadyThere = false;
  if (platform::WriteNewOwnFile(kSerialNumberFileName, bytes, written, alreadyThere, error)) return true;
  const std::string folder = CurrentFolder();
  platform::log::Error("input", std::string("cannot create ") + kSerialNumberFileName + " in " + folder + ": " + error);
  if (alreadyThere)
    m_window.MessageBox(
        std::string("The serial number file ") + kSerialNumberFileName + " is already in the current directory " +
            folder +
            " (another updater may be using it): the serial "
            "number is not loaded. Run each updater in a folder of its own; a file that an updater stopped "
            "before its load left behind may be deleted.",
        ui::MessageIcon::Warning);
  else
    m_window.MessageBox(std::string("The serial number file ") + kSerialNumberFileName +
                            " cannot be written in the current directory " + folder + " (" + error + ").",
                        ui::MessageIcon::Warning);
  return false;
}

// A pasted number often comes with blanks or a line break around it, which the
// field's 5-character limit would refuse whole: the five digits are taken, and
// any other text gets the warning INPUT gives, never a silent nothing.
bool CserialDlg::OnPaste(int id, const std::string& text) {
  if (id != IDC_SERIAL_NUMBER) return false;
  if (const auto digits = SerialNumberFromPaste(text)) {
    m_strSerialNumber = *digits;
    UpdateData(false);
  } else {
    m_window.MessageBox(kSerialNumberWarning, ui::MessageIcon::None);
  }
  return true;
}

void CserialDlg::OnInput() {
  char entered[5] = {};
  std::memcpy(entered, m_strSerialNumber.data(), std::min<size_t>(m_strSerialNumber.size(), sizeof entered));
  // Five digits and nothing else: identification accepts only digits, so a
  // detector given anything else could never be identified by its number.
  if (!IsFiveDigitSerialNumber(m_strSerialNumber)) {
    m_window.MessageBox(kSerialNumberWarning, ui::MessageIcon::None);
    return;
  }
  if (DetectorConnected == 0) {
    m_window.MessageBox("Please connect the device", ui::MessageIcon::None);
    return;
  }
  m_window.EnableControl(IDC_SERIAL_NUMBER, false);
  m_window.EnableControl(IDC_INPUT, false);

  ForgetRunFailure();  // the load's box and end say why it failed, not an earlier run
  // A local file that cannot be written stops here: the field and INPUT stay
  // disabled until the detector is reconnected, and no worker runs.
  WrittenSerialNumberFile written;
  if (!CreateSerialNumberFile(BuildSerialNumberFile(LinkKind, IsKorvexQuill(), m_strSerialNumber), written)) {
    // No load runs, and none will: the load has failed before it began.
    SerialNumberLoadState.store(SerialLoadFailed, std::memory_order_release);
    return;
  }
  platform::log::Info("input", "serial number entered; loading it into the detector");

  const std::string serialNumber = m_strSerialNumber;
  // The detector's next identification must report this number before an
  // update may use it.
  m_serialNumberGiven = serialNumber;
  m_serialNumberGivenLink = LinkKind.load();
  m_repliesWithoutNumber = 0;
  SerialNumberLoadState.store(SerialLoadRunning, std::memory_order_release);
  const uint8_t link = LinkKind.load();
  if (link == LinkSerial) {
    // From here on the poll leaves the port to the load, and an identification
    // query still on its way keeps LinkState 1: the worker waits for its answer
    // before its start command, which that answer would otherwise be taken for.
    DownloadState.store(2, std::memory_order_release);
    m_workers.Start([this, serialNumber, written = std::move(written)]() mutable {
      SerialNumberLoadWorker(*this, *this, std::move(written), serialNumber);
    });
  } else if (link == LinkDrive) {
    m_workers.Start([this, serialNumber, written = std::move(written)]() mutable {
      DriveSerialNumberLoadWorker(*this, std::move(written), serialNumber);
    });
  }

  SetTextBuffer(DetectorSerial, DetectorSerialSize, std::string(entered, sizeof entered).c_str());
  m_window.EnableControl(IDC_INPUT, false);
  m_window.ShowControl(IDC_INPUT, false);
  m_window.EnableControl(IDC_SERIAL_NUMBER, false);
  DetectorConnected = 1;
  SerialKnown = 1;
  // The serial-number load sets it once the query's answer is in (above).
  if (link != LinkSerial) LinkState = 0;
}
