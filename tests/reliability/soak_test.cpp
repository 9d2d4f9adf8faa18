// Long running: backup runs against a WorkDir that changes at random between
// runs (with a category that now and then empties and fills again), checking
// after each run the mirror, the snapshot counts held at LastDailyBackupNo and
// that the log records only changes of a step's result; and an idle program
// ticking through hours of simulated minutes with flat handle and GDI counts.
//
// TV_RELIABILITY_RUNS, TV_RELIABILITY_SEED and TV_RELIABILITY_IDLE_MINUTES set
// the lengths (scripts/reliability runs the long variants).
#include <cstdio>
#include <cstdint>
#include <cstdlib>

#include <winternl.h>

#include "app/main_panel.h"
#include "backup/account.h"
#include "backup/backup_run.h"
#include "backup/copy.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/work_area.h"
#include "tests/reliability/reliability_fixture.h"

namespace {

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

int CountEntries(const std::string& dir, const char* pattern) {
  return static_cast<int>(ListNames(dir, pattern).size());
}

int LogEntries(const std::string& log) {
  int n = 0;
  for (size_t at = log.find(" -> "); at != std::string::npos; at = log.find(" -> ", at + 1)) ++n;
  return n;
}

struct Soak : ReliabilityTest {
  // Files the random changes may rewrite or delete, besides the live databases.
  std::vector<std::string> Changeable() {
    std::vector<std::string> files;
    for (const MirroredFile& f : MirroredFiles(work, now))
      if (f.copy == f.source) files.push_back(f.source);
    return files;
  }
};

TEST_F(Soak, ChangingWorkDirStaysMirroredWithSnapshotsHeldAtTheLimit) {
  const int total = EnvInt("TV_RELIABILITY_RUNS", 100);
  const unsigned seed = static_cast<unsigned>(EnvInt("TV_RELIABILITY_SEED", 20140722));
  random.seed(seed);
  std::printf("soak: %d runs, seed %u\n", total, seed);
  constexpr int kLimit = 5;
  Configure(kLimit);
  FillWorkDir();

  const char* const categories[] = {"Data\\", "Data\\CallerID\\", "Codetbl\\Basic\\", "Doit\\", "Bitmap\\"};
  const char* const extensions[] = {".db", ".txt", ".db", ".db", ".bmp"};
  int dataSnaps = 0, logSnaps = 0, infoSnaps = 0;
  int expectedEntries = 0, expectedBoxes = 0;
  bool codetblEmpty = false;
  bool dayChanged = true, monthChanged = true, infoChanged = true;
  WORD lastDay = 0;

  for (int run = 0; run < total; ++run) {
    // Runs of the main program meanwhile: new events, new files, deletions.
    std::vector<std::string> files = Changeable();
    const int changes = static_cast<int>(random() % 6);
    for (int i = 0; i < changes && !files.empty(); ++i) {
      const std::string& f = files[random() % files.size()];
      if (f.rfind("Info\\", 0) == 0) infoChanged = true;
      if (f == DayDb()) dayChanged = true;
      if (f == MonthDb()) monthChanged = true;
      Put(f);
    }
    if (random() % 4 == 0) {
      const int c = static_cast<int>(random() % std::size(categories));
      Put(std::string(categories[c]) + "n" + std::to_string(run) + extensions[c]);
    }
    if (random() % 5 == 0) {
      // Delete an extra file, never one a category needs to stay non-empty.
      for (const std::string& f : files) {
        if (f.find("\\n") != std::string::npos && (f.find(".txt") != std::string::npos || f.find(".bmp") != std::string::npos ||
                                                   f.find("Doit") != std::string::npos)) {
          DeleteFileA((work + "\\" + f).c_str());
          break;
        }
      }
    }
    if (random() % 3 == 0) {
      Put(DayDb());
      Put(DayDb("mb"));
      dayChanged = true;
    }
    if (random() % 3 == 0) {
      Put(MonthDb());
      Put(MonthDb("mb"));
      monthChanged = true;
    }
    // Now and then the code tables vanish and come back: the step's result
    // changes, and only then is something logged (and shown once).
    if (random() % 15 == 0) {
      if (!codetblEmpty) {
        for (const std::string& f : ListNames(work + "\\Codetbl", "*.ini")) DeleteFileA((work + "\\Codetbl\\" + f).c_str());
        // Per target: the report (box and entry) and the ERROR line.
        expectedBoxes += 2;
        expectedEntries += 4;
        ++faults;
      } else {
        Put("Codetbl\\codes.ini");
        expectedEntries += 2;  // the OK line of each target
      }
      codetblEmpty = !codetblEmpty;
    }

    AdvanceMinutes(10 + static_cast<int>(random() % 240));
    const bool newDay = now.wDay != lastDay;
    lastDay = now.wDay;
    if (!FileExists(work + "\\" + DayDb())) {
      Put(DayDb());
      Put(DayDb("mb"));
      dayChanged = true;
    }
    if (!FileExists(work + "\\" + MonthDb())) {
      Put(MonthDb());
      Put(MonthDb("mb"));
      monthChanged = true;
    }
    Backup();

    auto held = [&](int& count, bool taken) {
      count += taken ? 1 : 0;
      if (count > kLimit) --count;
    };
    held(dataSnaps, dayChanged);
    held(logSnaps, monthChanged);
    held(infoSnaps, infoChanged || newDay);
    dayChanged = monthChanged = infoChanged = false;

    SCOPED_TRACE("run " + std::to_string(run));
    bool ok = true;
    for (const std::string& t : targets) {
      ok = ExpectMirror(t) == 0 && ok;
      ok = CountEntries(t + "\\Data\\LAST", "*.db") == dataSnaps && ok;
      ok = CountEntries(t + "\\Data\\Log\\LAST", "*.db") == logSnaps && ok;
      ok = CountEntries(t + "\\Info\\LAST", "1*") == infoSnaps && ok;
      EXPECT_EQ(CountEntries(t + "\\Data\\LAST", "*.db"), dataSnaps) << t;
      EXPECT_EQ(CountEntries(t + "\\Data\\Log\\LAST", "*.db"), logSnaps) << t;
      EXPECT_EQ(CountEntries(t + "\\Info\\LAST", "1*"), infoSnaps) << t;
      if (run % 25 == 24 || run == total - 1) ok = ExpectNoPartials(t) == 0 && ok;
    }
    EXPECT_EQ(LogEntries(BackupLog()), expectedEntries);
    EXPECT_EQ(static_cast<int>(outlets.boxes.size()), expectedBoxes);
    ok = ok && LogEntries(BackupLog()) == expectedEntries && static_cast<int>(outlets.boxes.size()) == expectedBoxes;
    ASSERT_TRUE(ok) << "stopped at the first run that went wrong; the log:\n" << BackupLog();
  }
}

// ---- the idle program ----

// The platform's own counts where it gives them; Wine answers 0 to both
// GetProcessHandleCount and GetGuiResources, so the counts are then taken
// the long way: kernel handles by probing every handle value, GDI objects
// from the process's GDI handle table (PEB GdiSharedHandleTable, 24-byte
// entries on x64, Type non-zero when in use).
DWORD HandleCount() {
  DWORD n = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &n) && n != 0) return n;
  DWORD flags = 0;
  for (uintptr_t value = 4; value < 0x20000; value += 4)
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++n;
  return n;
}

DWORD GdiCount() {
  if (DWORD n = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS)) return n;
#ifdef __GNUC__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"  // MinGW's gs-segment read looks out of bounds to GCC
#endif
  const auto* peb = reinterpret_cast<const unsigned char*>(NtCurrentTeb()->ProcessEnvironmentBlock);
#ifdef __GNUC__
#pragma GCC diagnostic pop
#endif
  const auto* table = *reinterpret_cast<const unsigned char* const*>(peb + 0xF8);
  if (!table) return 0;
  DWORD n = 0;
  for (size_t i = 0; i < 0x10000; ++i) {
    const unsigned char* entry = table + i * 24;
    if (*reinterpret_cast<const uint64_t*>(entry) != 0 && entry[14] != 0) ++n;
  }
  return n;
}

BOOL CALLBACK CountWindow(HWND window, LPARAM count) {
  ++*reinterpret_cast<DWORD*>(count);
  EnumChildWindows(window, CountWindow, count);
  return TRUE;
}

// Windows of this thread and their children (USER objects that leak the most).
DWORD WindowCount() {
  DWORD n = 0;
  EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&n));
  return n;
}

int backupsStarted = 0;
bool RunBackupHere() {
  ++backupsStarted;
  BackupRunThread(nullptr);
  return true;
}

void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

struct DesktopIdleProgram : ReliabilityTest {
  HWND panel = nullptr;
  void TearDown() override {
    if (panel && IsWindow(panel)) DestroyWindow(panel);
    SetBackupStarter(nullptr);
    PinWorkArea(nullptr);
    ReliabilityTest::TearDown();
  }
};

TEST_F(DesktopIdleProgram, HoursOfTicksKeepHandleAndGdiCountsFlat) {
  const int minutes = EnvInt("TV_RELIABILITY_IDLE_MINUTES", 240);
  const int ticksPerMinute = EnvInt("TV_RELIABILITY_TICKS_PER_MINUTE", 60);
  Configure();
  SetSystem5("AutoBackupAlways", "1");
  SetSystem5("AutoBackupTimeMin", "30");
  FillWorkDir();
  LoadSettings();
  const RECT area{0, 0, 1280, 994};
  PinWorkArea(&area);
  backupsStarted = 0;
  SetBackupStarter(RunBackupHere);
  ResetPanelState();
  panel = CreateDialogParamA(GetModuleHandleA(nullptr), "DLG_MAIN", nullptr, MainPanelProc, 0);
  ASSERT_NE(panel, nullptr) << GetLastError();
  for (UINT_PTR id : {101, 102, 104, 106}) KillTimer(panel, id);  // only what the test calls runs

  DWORD handles = 0, gdi = 0, user = 0;
  for (int minute = 0; minute < minutes; ++minute) {
    if (minute == 45) {
      // Counted once everything the program keeps has been made once, a
      // backup run included.
      handles = HandleCount();
      gdi = GdiCount();
      user = WindowCount();
    }
    for (int tick = 0; tick < ticksPerMinute; ++tick) {
      SetNow(LocalFromSeconds(SecondsFromLocal(now) + 60u / static_cast<unsigned>(ticksPerMinute)));
      PanelTick(panel);
      Pump();
    }
    if (minute % 30 == 29) Put(DayDb());  // the main program writes meanwhile
    MinuteWork(panel);
    Pump();
  }
  runs += backupsStarted;
  const DWORD handlesAfter = HandleCount(), gdiAfter = GdiCount(), windowsAfter = WindowCount();
  std::printf("idle: %d minutes of %d ticks, %d backups; handles %lu -> %lu, GDI objects %lu -> %lu, windows %lu -> %lu\n",
              minutes, ticksPerMinute, backupsStarted, static_cast<unsigned long>(handles),
              static_cast<unsigned long>(handlesAfter), static_cast<unsigned long>(gdi),
              static_cast<unsigned long>(gdiAfter), static_cast<unsigned long>(user),
              static_cast<unsigned long>(windowsAfter));
  EXPECT_GE(backupsStarted, minutes / 30 - 1);
  ASSERT_GT(handles, 0u) << "no way to count this process's handles";
  ASSERT_GT(gdi, 0u) << "no way to count this process's GDI objects";
  ASSERT_GT(user, 0u);
  // A leak per tick, per minute or per backup would show as dozens or more.
  EXPECT_LE(handlesAfter, handles + 4);
  EXPECT_LE(gdiAfter, gdi + 4);
  EXPECT_LE(windowsAfter, user);
  EXPECT_EQ(ExpectAllMirrored(), 0);
}

}  // namespace
