// Ids of the Windows resources (korvex-updater.rc); the same numbers as
// app/ControlIds.h, which the code checks at compile time.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_MAIN 102
#define IDR_MAINFRAME 128
#define IDS_APP_TITLE 57344

#define IDC_LOG 1005
#define IDC_DOWNLOAD 1009
#define IDC_FIRMWARE_PICK 1010
#define IDC_PROGRESS 1013
#define IDC_CHECK_FIRMWARE 1014
#define IDC_CHECK_VOICE 1015
#define IDC_CHECK_DATABASE 1016
#define IDC_FIRMWARE_PATH 1017
#define IDC_VOICE_PICK 1018
#define IDC_DATABASE_PICK 1019
#define IDC_VOICE_PATH 1020
#define IDC_DATABASE_PATH 1021
#define IDC_EXIT 1022
#define IDC_SERIAL_NUMBER 1023
#define IDC_INPUT 1024
#define IDC_PROMPT 1025
#define IDC_RELEASE_DATE 1032
#define IDC_STATUS_LINE 1033
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
