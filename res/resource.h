// Control ids of the three dialog templates. Resource names ("DLG_MAIN",
// "IDB_TSYS_1", "TFULL" ...) are names, not numbers: the code takes them from
// res/resource_names.h.
#ifndef TVSTART_RESOURCE_H
#define TVSTART_RESOURCE_H

// DLG_MAIN
#define IDC_PANEL_MAIN      101  // launch the main program
#define IDC_PANEL_SETUP     102  // launch the configuration program
#define IDC_PANEL_LIST      103  // launch the event-list program
#define IDC_PANEL_ARCHIVE   104
#define IDC_PANEL_FRAME_LOW 105
#define IDC_PANEL_TIME      106  // time line; stage and step texts
#define IDC_PANEL_FRAME_TOP 107
#define IDC_PANEL_BANNER    108
#define IDC_PANEL_CLOSE     109
#define IDC_PANEL_DATE      110  // date line; status texts

// DLG_BACKUP
#define IDC_ARC_EXIT          2
#define IDC_ARC_CREATE        101
#define IDC_ARC_HEAD_DAILY    102
#define IDC_ARC_HEAD_WORK     103
#define IDC_ARC_WORKDIR       104
#define IDC_ARC_HEAD_LASTTIME 105
#define IDC_ARC_LASTTIME      106
#define IDC_ARC_HEAD_TARGET   107
#define IDC_ARC_TARGETS       108
#define IDC_ARC_DAILY         109
#define IDC_ARC_DAILY_BACK    110
#define IDC_ARC_HEAD_LOG      111
#define IDC_ARC_LOG           112
#define IDC_ARC_LOG_BACK      113
#define IDC_ARC_HEAD_INFO     114
#define IDC_ARC_INFO          115
#define IDC_ARC_INFO_BACK     116
#define IDC_ARC_DAILY_UNLOCK  117
#define IDC_ARC_LOG_UNLOCK    118
#define IDC_ARC_INFO_UNLOCK   119
#define IDC_ARC_PROGRESS      120
#define IDC_ARC_SERVER        121
#define IDC_ARC_SERVER_UNLOCK 122
#define IDC_ARC_LINE          123

// DLG_RESTORE_SERVER
#define IDC_SRV_EXIT         2
#define IDC_SRV_LINE_LOW     101
#define IDC_SRV_LINE_TOP     102
#define IDC_SRV_HEAD_SOURCE  103
#define IDC_SRV_SOURCE       104
#define IDC_SRV_HEAD_DEST    105
#define IDC_SRV_DEST         106
#define IDC_SRV_STATUS       107
#define IDC_SRV_OPTION       108  // both option buttons carry this id
#define IDC_SRV_RESTORE      121
#define IDC_SRV_UNLOCK       122


#endif
