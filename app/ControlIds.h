// Ids of the dialog templates, their controls, the timers and the strings.
#pragma once

constexpr int IDD_ABOUTBOX = 100;
constexpr int IDS_ABOUTBOX = 101;
constexpr int IDD_MAIN = 102;
constexpr int IDR_MAINFRAME = 128;  // the application icon
constexpr int IDM_ABOUTBOX = 16;    // system-menu command of the About item

constexpr int IDC_LOG = 1005;
constexpr int IDC_DOWNLOAD = 1009;
constexpr int IDC_FIRMWARE_PICK = 1010;
constexpr int IDC_PROGRESS = 1013;
constexpr int IDC_CHECK_FIRMWARE = 1014;
constexpr int IDC_CHECK_VOICE = 1015;
constexpr int IDC_CHECK_DATABASE = 1016;
constexpr int IDC_FIRMWARE_PATH = 1017;
constexpr int IDC_VOICE_PICK = 1018;
constexpr int IDC_DATABASE_PICK = 1019;
constexpr int IDC_VOICE_PATH = 1020;
constexpr int IDC_DATABASE_PATH = 1021;
constexpr int IDC_EXIT = 1022;
constexpr int IDC_SERIAL_NUMBER = 1023;
constexpr int IDC_INPUT = 1024;
constexpr int IDC_PROMPT = 1025;
constexpr int IDC_RELEASE_DATE = 1032;
// One line under the status log: what the window waits for, or how the last
// update ended. Set by the dialog logic with SetControlText.
constexpr int IDC_STATUS_LINE = 1033;

constexpr int PollTimer = 1;
constexpr int ProgressTimer = 2;
constexpr int LogTimer = 3;
constexpr int BlinkTimer = 4;
constexpr int SerialLoadedTimer = 5;

// Texts of the string table and of the templates.
inline constexpr const char* kMainCaption = "Korvex universal updater 2.8";
inline constexpr const char* kMessageBoxCaption = "Updater";  // string 57344
inline constexpr const char* kAboutMenuText = "&About Korvex universal updater.....";
inline constexpr const char* kAboutCaption = "About Korvex universal updater";
inline constexpr const char* kAboutVersionLine = "Korvex universal updater version 2.8";
inline constexpr const char* kAboutSecondLine = "For Korvex and Olvanta detectors";
