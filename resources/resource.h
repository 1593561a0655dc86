// Identifiers of the program's resources: dialog templates, their controls, the icon, the menu
// and its command, the string table. Included by resources/program.rc and by the code.
#pragma once

// Icon.
#define IDI_PROGRAM 128

// Dialog templates.
#define IDD_ABOUT 100
#define IDD_UPDATE 102
#define IDD_LICENSE 131
#define IDD_NOTICE_CLOSE_APPLICATIONS 132
#define IDD_NOTICE_RESTART_ON_CANCEL 133
#define IDD_NOTICE_RESTART_ON_CANCEL_JA 134
#define IDD_NOTICE_CLOSE_APPLICATIONS_JA 135
#define IDD_NOTICE_UPDATE_COMPLETE 136
#define IDD_NOTICE_UPDATE_COMPLETE_JA 137
#define IDD_NOTICE_CAUTION 138
#define IDD_NOTICE_CAUTION_JA 139
#define IDD_NOTICE_RESTART_CONFIRMATION 140
#define IDD_NOTICE_RESTART_CONFIRMATION_JA 141

// Menu of the update dialog and its one command.
#define IDR_UPDATE_MENU 129
#define IDM_ABOUT 32772

// Controls of the update dialog (102) and the About dialog (100).
#define IDC_NOTES 103
#define IDC_DRIVE_LABEL 104
#define IDC_STATUS 115
#define IDC_DRIVE_LIST 1000
#define IDC_CURRENT_VERSION 1004
#define IDC_UPDATE_VERSION 1005
#define IDC_UPDATE_START 1006
#define IDC_UPDATE_CANCEL 1007
#define IDC_UNUSED_EDIT1 1008
#define IDC_UNUSED_EDIT2 1010
#define IDC_UNUSED_EDIT3 1011
#define IDC_PROGRESS 1012

// The licence dialog's text (131).
#define IDC_LICENSE_TEXT 1004

// Text controls of the notices, which are also their string-table entries.
#define IDC_NOTICE_WARNING 102
#define IDC_NOTICE_REBOOT 105
#define IDC_NOTICE_REBOOT_JA 106
#define IDC_NOTICE_WARNING_JA 108
#define IDC_NOTICE_CANCEL 109
#define IDC_NOTICE_CANCEL_JA 110
#define IDC_NOTICE_END 111
#define IDC_NOTICE_END_JA 112
#define IDC_NOTICE_START 113
#define IDC_NOTICE_START_JA 114
// CANCEL of the restart confirmation notices (140, 141).
#define IDC_NOTICE_CANCEL_BUTTON 1006
