// The request URLs: a server base (as --update-server / --config-server give
// it), the access code, the detector's model text and the typed serial number
// go in. Checked: every value is percent-encoded and decodes back; a URL is
// built exactly from its parts, or refused when longer than the limit; no
// value can add a query key; the logged form never shows the access code or
// the key unless the base or the serial number carries that text itself; the
// model table gives the first row whose name begins the model text.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "format/ModelTable.h"
#include "format/UpdateUrls.h"
#include "fuzz/FuzzCheck.h"

namespace {

bool Unreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void CheckEncoding(const std::string& value) {
  const std::string encoded = PercentEncode(value);
  std::string decoded;
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%') {
      FUZZ_CHECK(i + 2 < encoded.size());
      const int hi = HexValue(encoded[i + 1]), lo = HexValue(encoded[i + 2]);
      FUZZ_CHECK(hi >= 0 && lo >= 0);
      const char c = static_cast<char>(hi << 4 | lo);
      FUZZ_CHECK(!Unreserved(static_cast<unsigned char>(c)));
      decoded += c;
      i += 2;
    } else {
      FUZZ_CHECK(Unreserved(static_cast<unsigned char>(encoded[i])));
      decoded += encoded[i];
    }
  }
  FUZZ_CHECK(decoded == value);
}

// The model table: the first row whose name begins the model text.
struct ExpectedRow {
  const char* prefix;
  const char* voiceExt;
  const char* firmwareExt;
  bool hasRadarFirmware;
};
ExpectedRow RowFor(const char* model, size_t size) {
  static const struct {
    const char* name;
    ExpectedRow row;
  } kRows[] = {
      {"OlvantaQT", {"OLVB", "vce", "rom", true}}, {"Olvanta", {"OLVA", "vce", "rom", true}},
      {"KorvexSolRay", {"R", "vce", "rom", true}}, {"KorvexSolT", {"T", "vce", "rom", true}},
      {"KorvexSolN", {"NV", "vce", "rom", true}},  {"KorvexQuill", {"Q", "voi", "efm", false}},
  };
  for (const auto& r : kRows) {
    const size_t n = std::strlen(r.name);
    if (n <= size && std::memcmp(model, r.name, n) == 0) return r.row;
  }
  return {"L", "vce", "rom", true};
}

bool Plain(const std::string& s) {
  for (unsigned char c : s)
    if (!std::isalnum(c)) return false;
  return !s.empty();
}

// The secret is hidden in the logged form unless the rest of the URL holds
// that text anyway (ownText: the URL with the secret's value as "***").
void CheckRedacted(const std::string& url, const std::string& secret, const std::string& ownText) {
  if (!Plain(secret) || ownText.find(secret) != std::string::npos) return;
  FUZZ_CHECK(RedactUrl(url).find(secret) == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string scheme = in.PickValueInArray({"http://", "https://", ""});
  const std::string base = scheme + in.ConsumeRandomLengthString(80);
  const std::string accessCode = in.ConsumeRandomLengthString(16);
  const std::string key = in.ConsumeRandomLengthString(10);
  const std::string serial = in.ConsumeRandomLengthString(12);
  const UpdateFileKind kind = static_cast<UpdateFileKind>(in.ConsumeIntegralInRange(0, 3));
  const std::string model = in.ConsumeRemainingBytesAsString();

  CheckEncoding(accessCode);
  CheckEncoding(serial);
  CheckEncoding(base);

  // The model text in a heap block of exactly its size: the table must not read past it.
  std::unique_ptr<char[]> modelText(new char[model.size()]);
  if (!model.empty()) std::memcpy(modelText.get(), model.data(), model.size());
  const ModelRow& row = ModelRowFor(modelText.get(), model.size());
  const ExpectedRow want = RowFor(modelText.get(), model.size());
  FUZZ_CHECK(std::strcmp(row.modelPrefix, want.prefix) == 0 && std::strcmp(row.voiceExt, want.voiceExt) == 0 &&
             std::strcmp(row.firmwareExt, want.firmwareExt) == 0 && row.hasRadarFirmware == want.hasRadarFirmware);

  const std::string snValue = PercentEncode(std::string(row.modelPrefix) + serial);
  std::string suffix;
  switch (kind) {
    case Voice: suffix = std::string("&download_update=") + want.voiceExt; break;
    case Database: suffix = "&download=1"; break;
    case RadarFirmware: suffix = "&download_update=rd"; break;
    case Firmware: suffix = std::string("&download_update=") + want.firmwareExt; break;
  }
  const std::string expected = base + "/api/get.php?ucode=" + PercentEncode(accessCode) + "&sn=" + snValue + suffix;
  const auto url = BuildUpdateUrl(base, accessCode, row, serial, kind);
  FUZZ_CHECK(url.has_value() == (expected.size() <= kMaxUrlLength));
  if (url) {
    FUZZ_CHECK(*url == expected);
    // The keys are the ones the URL was built with, whatever the values hold.
    const std::string query = url->substr(base.size());
    FUZZ_CHECK(std::count(query.begin(), query.end(), '&') == 2 && std::count(query.begin(), query.end(), '?') == 1);
    CheckRedacted(*url, accessCode, base + "/api/get.php?ucode=***&sn=" + snValue + suffix);
  }

  const auto configUrl = BuildConfigUrl(base, key);
  const std::string expectedConfig = base + "/.admin/api_config.php?key=" + PercentEncode(key);
  FUZZ_CHECK(configUrl.has_value() == (expectedConfig.size() <= kMaxUrlLength));
  if (configUrl) {
    FUZZ_CHECK(*configUrl == expectedConfig);
    CheckRedacted(*configUrl, key, base + "/.admin/api_config.php?key=***");
  }

  (void)IsLoopbackBase(base);
  (void)RedactUrl(base);
  return 0;
}
