// The names of the program's resources, which the resource script gives them
// (names, not numbers): the dialog templates, the tray icons and the button
// faces. For the C++ code only; the script spells them itself.
#pragma once

// Dialog templates.
inline constexpr char kPanelTemplate[] = "DLG_MAIN";
inline constexpr char kArchiveTemplate[] = "DLG_BACKUP";
inline constexpr char kServerRestoreTemplate[] = "DLG_RESTORE_SERVER";

// Tray icons, by the programs of the suite that run: the main program (TSYS),
// the configuration program (TCFG), the event-list program (TLST).
inline constexpr char kIconNone[] = "IDI_NULL";
inline constexpr char kIconMain[] = "IDI_TSYS";
inline constexpr char kIconSetup[] = "IDI_TCFG";
inline constexpr char kIconMainSetup[] = "IDI_TSYS_TCFG";
inline constexpr char kIconList[] = "IDI_TLST";
inline constexpr char kIconMainList[] = "IDI_TSYS_TLST";
inline constexpr char kIconSetupList[] = "IDI_TCFG_TLST";
inline constexpr char kIconAll[] = "TFULL";  // also the ControlWindow's class icon

// The TrayIconSet: the icon of each ActivityMask value.
inline constexpr int kTrayIconCount = 8;
inline constexpr const char* kTrayIconSet[kTrayIconCount] = {
    kIconNone, kIconMain, kIconSetup, kIconMainSetup, kIconList, kIconMainList, kIconSetupList, kIconAll,
};

// The panel's button faces: "_1" is a launch button's face at rest and the
// close button's face pressed, "_2" the other way round.
inline constexpr char kFaceMain[] = "IDB_TSYS_1";
inline constexpr char kFaceMainPressed[] = "IDB_TSYS_2";
inline constexpr char kFaceSetup[] = "IDB_TCFG_1";
inline constexpr char kFaceSetupPressed[] = "IDB_TCFG_2";
inline constexpr char kFaceList[] = "IDB_TLST_1";
inline constexpr char kFaceListPressed[] = "IDB_TLST_2";
inline constexpr char kFaceArchive[] = "IDB_ARC_1";
inline constexpr char kFaceArchivePressed[] = "IDB_ARC_2";
inline constexpr char kFaceClosePressed[] = "IDB_CLOSE_1";
inline constexpr char kFaceClose[] = "IDB_CLOSE_2";
inline constexpr char kFaceBanner[] = "IDB_TST";

// Every face, in the order the program loads them.
inline constexpr int kFaceCount = 11;
inline constexpr const char* kFaces[kFaceCount] = {
    kFaceMain,    kFaceMainPressed,    kFaceSetup,        kFaceSetupPressed, kFaceList,   kFaceListPressed,
    kFaceArchive, kFaceArchivePressed, kFaceClosePressed, kFaceClose,        kFaceBanner,
};
