// A fresh installation per test, tvstart.exe started in its Programs
// directory with the test's own tray window already in place, and helpers
// for the stand-ins, the tray record and the backup target.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/e2eshell/tray_recorder.h"
#include "tests/harness/harness.h"
#include "tests/support/test_support.h"

struct ShellEndToEnd : ::testing::Test {
  TempDir dir;
  Installation inst;
  Process tvstart;
  HWND control = nullptr;
  HWND panel = nullptr;
  bool trayRecorded = false;

  void SetUp() override { EndEverything(); }
  void TearDown() override {
    EndEverything();
    StopTrayRecorder();
  }

  // Lays out the installation; ini keys can be set before Launch().
  bool Prepare() {
    inst = MakeInstallation(dir.path);
    if (!inst.error.empty()) ADD_FAILURE() << inst.error;
    return inst.error.empty();
  }
  // The tray window first (the program looks for it at its first request),
  // then tvstart; true once its ControlWindow and panel exist.
  bool Launch() {
    std::string why;
    trayRecorded = StartTrayRecorder(&why);
    if (!trayRecorded) std::printf("tray requests not recorded: %s\n", why.c_str());
    tvstart = StartTvStart(inst);
    control = WaitForWindow("TAVRO Start", nullptr, tvstart.id);
    if (!control) return false;
    WaitUntil([&] { return (panel = PanelOf(tvstart.id)) != nullptr; });
    return panel != nullptr;
  }
  bool Start() { return Prepare() && Launch(); }

  void SetSystem5(const char* key, const char* value) { WriteIni(inst.mainIni, "System5", key, value); }

  // A stand-in started directly (not through the program), quiet: no
  // script of notices unless the test gives one.
  Process StartQuietStandIn(const char* name, const char* file, const char* windowClass) {
    SetStandInControl(inst, name, "Script", "");
    Process p = StartStandIn(inst, file);
    if (!WaitForWindow(windowClass, nullptr, p.id)) ADD_FAILURE() << "no window of " << windowClass;
    return p;
  }
  // Ends a stand-in the way its window is closed, and waits for the process.
  void CloseStandIn(const Process& p, const char* windowClass) {
    if (HWND w = FindTopWindow(windowClass, nullptr, p.id)) PostMessageA(w, WM_CLOSE, 0, 0);
    if (!WaitForExit(p, 10000, nullptr)) ADD_FAILURE() << windowClass << " did not end";
  }

  // The last tray request, or an empty one.
  TrayRequest LastTray() {
    std::vector<TrayRequest> all = TrayRequests();
    return all.empty() ? TrayRequest{} : all.back();
  }
  // Waits until the last tray request shows this icon; the icon's name
  // comes from its bits compared with the program's own resources.
  bool WaitForTrayIcon(const char* icon) {
    return WaitUntil([&] {
      const TrayRequest last = LastTray();
      return last.action == static_cast<DWORD>(NIM_MODIFY) && IconNameOfBits(last.iconBits) == icon;
    }, 10000);
  }
};

// Files of a directory with their bytes and last-write times.
struct FileCopy {
  std::string name;
  std::string bytes;
  uint64_t written;
};
inline std::vector<FileCopy> FilesOf(const std::string& dirPath, const char* pattern) {
  std::vector<FileCopy> files;
  for (const std::string& name : ListNames(dirPath, pattern)) {
    const std::string path = dirPath + "\\" + name;
    if (DirExists(path)) continue;
    files.push_back({name, ReadFileBytes(path), LastWriteTime(path)});
  }
  return files;
}

// The texts of the entries of a log ("YYYY.MM.DD - HH:MM:SS -> text").
inline std::vector<std::string> LogTexts(const std::string& logPath) { return LogEntryTexts(ReadFileBytes(logPath)); }
