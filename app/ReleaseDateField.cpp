// The release date at start-up. The request runs on a worker while the window
// is already up, and the field is filled when the answer comes: a slow or dead
// configuration server never holds the window. EXIT cuts it short. Every
// failure leaves the field empty, silently.
#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "server/ReleaseDateRequest.h"

void CserialDlg::FetchDatabaseReleaseDate() {
  m_window.ShowControl(IDC_RELEASE_DATE, true);
  m_releaseDateFetched.store(false, std::memory_order_release);
  m_workers.Start([this] {
    const std::string DB_ReleaseDate = RequestReleaseDate(m_config, [this] { return m_workers.ShuttingDown(); });
    // Only the field and its member change: the rest of the dialog's members
    // are not pushed into their controls behind the user's back.
    // Marked done on the window's thread too, so that a loop waiting for it
    // sees it as soon as the field is filled.
    m_window.CallOnWindowThread([&] {
      m_strReleaseDate = DB_ReleaseDate;
      m_window.SetControlText(IDC_RELEASE_DATE, m_strReleaseDate);
      m_releaseDateFetched.store(true, std::memory_order_release);
    });
    m_releaseDateFetched.store(true, std::memory_order_release);
  });
}
