// UpdateData and the bindings of the dialog's members to its controls, and the
// hidden manual file selection.
#include <string>

#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "core/DeviceState.h"

namespace {

// The framework's standard message for a text that exceeds its field's limit.
std::string TooLongMessage(int limit) { return "Please enter no more than " + std::to_string(limit) + " characters."; }

}  // namespace

bool CserialDlg::UpdateData(bool saveAndValidate) {
  bool ok = true;
  DoDataExchange(saveAndValidate, ok);
  return ok;
}

void CserialDlg::DoDataExchange(bool save, bool& ok) {
  auto exchangeCheck = [&](int id, int32_t& member) {
    if (save) member = m_window.GetCheck(id) ? 1 : 0;
    else m_window.SetCheck(id, member != 0);
  };
  // A limit works both ways: written, it caps what the field accepts; read, a
  // longer text fails the exchange and leaves the member as it was.
  auto exchangeText = [&](int id, std::string& member, int limit) {
    if (!save) {
      if (limit > 0) m_window.SetTextLimit(id, limit);
      m_window.SetControlText(id, member);
      return true;
    }
    std::string text = m_window.GetControlText(id);
    if (limit > 0 && static_cast<int>(text.size()) > limit) {
      m_window.MessageBox(TooLongMessage(limit), ui::MessageIcon::Warning);
      return false;
    }
    member = std::move(text);
    return true;
  };

  exchangeCheck(IDC_CHECK_FIRMWARE, m_bFirmware);
  exchangeCheck(IDC_CHECK_VOICE, m_bVoice);
  exchangeCheck(IDC_CHECK_DATABASE, m_bDatabase);
  // The exchange stops at the first field that fails, as the framework's does.
  ok = exchangeText(IDC_SERIAL_NUMBER, m_strSerialNumber, kSerialNumberLimit) &&
       exchangeText(IDC_PROMPT, m_strPrompt, 0) && exchangeText(IDC_RELEASE_DATE, m_strReleaseDate, kReleaseDateLimit);
}

void CserialDlg::OnCheckToggle(int checkId) {
  struct Selection {
    int32_t* member;
    std::atomic<int32_t>* flag;
    int pathId, pickerId;
  };
  Selection s = checkId == IDC_CHECK_FIRMWARE
                    ? Selection{&m_bFirmware, &FirmwareSelected, IDC_FIRMWARE_PATH, IDC_FIRMWARE_PICK}
                : checkId == IDC_CHECK_VOICE
                    ? Selection{&m_bVoice, &VoiceSelected, IDC_VOICE_PATH, IDC_VOICE_PICK}
                    : Selection{&m_bDatabase, &DatabaseSelected, IDC_DATABASE_PATH, IDC_DATABASE_PICK};
  // The handler flips the member itself; it does not read the box.
  bool select = *s.member != 1;
  *s.member = select ? 1 : 0;
  *s.flag = select ? 1 : 0;
  m_window.EnableControl(s.pathId, select);
  m_window.EnableControl(s.pickerId, select);
  RefreshStatusLog();
}

void CserialDlg::OnFilePicker(int pickerId) {
  struct Picker {
    const char* ext;
    const char* filter;
    std::string* path;
    std::string* name;
    int pathId;
  };
  Picker p = pickerId == IDC_FIRMWARE_PICK
                 ? Picker{"*.EFM", "Firmware File(*.efm)", &FirmwareFilePath, &FirmwareFileName, IDC_FIRMWARE_PATH}
             : pickerId == IDC_VOICE_PICK
                 ? Picker{"*.VOI", "Voice File(*.voi)", &VoiceFilePath, &VoiceFileName, IDC_VOICE_PATH}
                 : Picker{"*.DB", "Data Base File(*.db)", &DatabaseFilePath, &DatabaseFileName, IDC_DATABASE_PATH};
  auto chosen = m_window.PickFile(p.ext, p.filter);
  if (!chosen) return;
  *p.path = *chosen;
  auto slash = chosen->find_last_of("/\\");
  *p.name = slash == std::string::npos ? *chosen : chosen->substr(slash + 1);
  m_window.SetControlText(p.pathId, "");
  m_window.SetControlText(p.pathId, *chosen + "\r\n");
  UpdateData(false);
  RefreshStatusLog();
}
