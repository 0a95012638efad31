// A serial number pasted into the Serial Number field with Ctrl+V from the real
// clipboard: the five digits are taken from around blanks, line breaks and
// words; any other text gets the bad-number warning and leaves the field as
// it was.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <wx/clipbrd.h>
#include <wx/dialog.h>
#include <wx/uiaction.h>

#include "WindowManager.h"
#include "WxTestHarness.h"
#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "core/DeviceState.h"

namespace {

constexpr const char* kWarning = "Warning : Serial number must be 5 digits";

struct PasteCase {
  const char* pasted;
  const char* taken;  // null: refused with the warning
};

const PasteCase kCases[] = {
    {" 54321\n", "54321"},
    {"\t54321\r\n", "54321"},
    {"Serial number: 54321 (label)\n", "54321"},
    {"54321", "54321"},
    {"5432", nullptr},
    {"543210", nullptr},
    {"12 345", nullptr},
    {"SN 54321, batch 7", nullptr},
};

TEST(SerialNumberPaste, FiveDigitsAreTakenAnythingElseIsRefusedAloud) {
  wxtest::WindowManager wm;  // as a person sees it: boxes, focus and the clipboard under a window manager
  ASSERT_TRUE(wm.Running()) << wm.Error();
  ResetDeviceStateForTest();
  UpdaterConfig config;
  config.port = "/nonexistent/korvex-port";  // no detector, no drives looked for
  config.configServerUrl = "https://127.0.0.1:1";
  gui::WxWindow window;
  CserialDlg dlg(window, config);
  wxtest::RunWithDriver(window, dlg, [&] {
    ASSERT_TRUE(wxtest::WaitUntil([&] { return wxtest::DialogIsUp(window); }));
    window.EnableControl(IDC_SERIAL_NUMBER, true);  // as when the window asks for the number
    for (const PasteCase& c : kCases) {
      SCOPED_TRACE(std::string("pasted \"") + c.pasted + "\"");
      window.CallOnWindowThread([&] {
        dlg.m_strSerialNumber.clear();
        dlg.UpdateData(false);
        ASSERT_TRUE(wxTheClipboard->Open());
        wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(c.pasted)));
        wxTheClipboard->Close();
      });
      ASSERT_TRUE(wxtest::FocusControl(window, IDC_SERIAL_NUMBER));
      window.CallOnWindowThread([] {
        wxUIActionSimulator sim;
        sim.Char('v', wxMOD_CONTROL);
      });
      if (c.taken) {
        EXPECT_TRUE(wxtest::WaitUntil([&] { return window.GetControlText(IDC_SERIAL_NUMBER) == c.taken; }))
            << "the field holds \"" << window.GetControlText(IDC_SERIAL_NUMBER) << "\"";
        EXPECT_EQ(dlg.m_strSerialNumber, c.taken);
        continue;
      }
      bool shown = wxtest::WaitUntil([&] {
        bool up = false;
        window.CallOnWindowThread([&] { up = wxtest::FindShownBox(kWarning) != nullptr; });
        return up;
      });
      EXPECT_TRUE(shown) << "refused without a word";
      EXPECT_EQ(window.GetControlText(IDC_SERIAL_NUMBER), "");
      window.CallOnWindowThread([&] {
        if (wxDialog* box = wxtest::FindShownBox(kWarning)) box->EndModal(wxID_OK);
      });
      ASSERT_TRUE(wxtest::WaitUntil([&] {
        bool up = true;
        window.CallOnWindowThread([&] { up = wxtest::FindShownBox() != nullptr; });
        return !up;
      }));
    }
  });
  dlg.Shutdown();
  ResetDeviceStateForTest();
}

}  // namespace
