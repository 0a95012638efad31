// INPUT: gives a detector without a serial number the number the user typed, by
// writing the serial-number file and starting the load worker of the link.
#include <cstring>

#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "app/DeviceState.h"
#include "app/Workers.h"
#include "drive/SerialNumberFile.h"
#include "platform/log.h"

bool CserialDlg::CreateSerialNumberFile() {
  std::string error;
  if (CreateEmptySerialNumberFile(kSerialNumberFileName, error)) return true;
  logx::Error("input", std::string("cannot create ") + kSerialNumberFileName + ": " + error);
  return false;
}

void CserialDlg::OnInput() {
  char entered[5] = {};
  std::memcpy(entered, m_strSerialNumber.data(), std::min<size_t>(m_strSerialNumber.size(), sizeof entered));
  // Five digits and nothing else: identification accepts only digits, so a
  // detector given anything else could never be identified by its number.
  if (!IsFiveDigitSerialNumber(m_strSerialNumber)) {
    m_window.MessageBox("Warning : Serial number must be 5 digits", ui::MessageIcon::None);
    return;
  }
  if (DetectorConnected == 0) {
    m_window.MessageBox("Please connect the device", ui::MessageIcon::None);
    return;
  }
  m_window.EnableControl(IDC_SERIAL_NUMBER, false);
  m_window.EnableControl(IDC_INPUT, false);

  // A local file that cannot be written stops here: the field and INPUT stay
  // disabled until the detector is reconnected, and no worker runs.
  std::string error;
  const auto bytes = BuildSerialNumberFile(LinkKind, IsKorvexQuill(), m_strSerialNumber);
  if (!CreateSerialNumberFile() || !WriteSerialNumberFile(kSerialNumberFileName, bytes, error)) {
    if (error.empty()) error = "it cannot be created here";
    m_window.MessageBox(std::string("The serial number file ") + kSerialNumberFileName +
                            " cannot be written in the current directory (" + error + ").",
                        ui::MessageIcon::Warning);
    // No load runs, and none will: the load has failed before it began.
    SerialNumberLoadState.store(SerialLoadFailed, std::memory_order_release);
    return;
  }
  logx::Info("input", "serial number entered; loading it into the detector");

  const std::string serialNumber = m_strSerialNumber;
  SerialNumberLoadState.store(SerialLoadRunning, std::memory_order_release);
  switch (LinkKind.load()) {
    case LinkSerial: m_workers.Start([this, serialNumber] { SerialNumberLoadWorker(*this, serialNumber); }); break;
    case LinkDrive: m_workers.Start([this, serialNumber] { DriveSerialNumberLoadWorker(*this, serialNumber); }); break;
    default: break;
  }

  SetTextBuffer(DetectorSerial, DetectorSerialSize, std::string(entered, sizeof entered).c_str());
  m_window.EnableControl(IDC_INPUT, false);
  m_window.ShowControl(IDC_INPUT, false);
  m_window.EnableControl(IDC_SERIAL_NUMBER, false);
  DetectorConnected = 1;
  SerialKnown = 1;
  LinkState = 0;
}
