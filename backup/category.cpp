#include "backup/category.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "app/settings.h"
#include "app/suite.h"
#include "backup/copy.h"
#include "backup/event_log.h"

namespace {

std::atomic<int> results[kStepRows][kStepTargets];

// Every cell starts as a success, as after ResetStepResults.
const bool resultsReady = [] {
  ResetStepResults();
  return true;
}();

enum Operation { kTables, kDb, kDbQuiet, kTextQuiet, kIni, kAll };

struct Category {
  int row;            // -1: a quiet step that keeps no result
  const char* label;  // "[%d] ..." with the target index
  const char* source; // below WorkDir, ends with a backslash
  const char* dest;   // below ROOT
  Operation operation;
  const char* okText;
  const char* errorText;
};

constexpr Category kData{kRowData, "[%d] Data", "\\Data\\", "\\Data", kTables,
                         "%s - [%d] Backup - DATA (OK)", "%s - [%d] Backup - DATA (ERROR)"};
constexpr Category kDataLog{kRowDataLog, "[%d] Data\\Log", "\\Data\\Log\\", "\\Data\\Log", kTables,
                            "%s - [%d] Backup - DATA\\LOG (OK)", "%s - [%d] Backup - DATA\\LOG (ERROR)"};
constexpr Category kCallerId{-1, "[%d] Data\\CallerID", "\\Data\\CallerID\\", "\\Data\\CallerID", kTextQuiet,
                             nullptr, nullptr};
constexpr Category kTest{-1, "[%d] Data\\Test", "\\Data\\Test\\", "\\Data\\Test", kTextQuiet, nullptr, nullptr};
constexpr Category kCodetbl{kRowCodetbl, "[%d] Codetbl", "\\Codetbl\\", "\\Codetbl", kIni,
                            "%s - [%d] Backup - CODETBL (OK)", "%s - [%d] Backup - CODETBL (ERROR)"};
constexpr Category kCodetblBasic{kRowCodetblBasic, "[%d] Codetbl\\Basic", "\\Codetbl\\Basic\\", "\\Codetbl\\Basic",
                                 kDb, "%s - [%d] Backup - CODETBL\\BASIC (OK)",
                                 "%s - [%d] Backup - CODETBL\\BASIC (ERROR)"};
constexpr Category kCodetblCustom{-1, "[%d] Codetbl\\Custom", "\\Codetbl\\Custom\\", "\\Codetbl\\Custom", kDbQuiet,
                                  nullptr, nullptr};
constexpr Category kDoit{-1, "[%d] Doit", "\\Doit\\", "\\Doit", kDbQuiet, nullptr, nullptr};
constexpr Category kBitmap{kRowBitmap, "[%d] Bitmap", "\\Bitmap\\", "\\Bitmap", kAll,
                           "%s - [%d] Backup - BITMAP (OK)", "%s - [%d] Backup - BITMAP (ERROR)"};

int Perform(Operation operation, bool alert) {
  switch (operation) {
    case kTables: return CopyTables(alert);
    case kDb: return CopyDb(alert);
    case kDbQuiet: return CopyDbQuiet();
    case kTextQuiet: return CopyTextQuiet();
    case kIni: return CopyIni(alert);
    case kAll: return CopyAll(alert);
  }
  return 0;
}

// The step alerts only when it succeeded last time, so an operator sees one
// box when it starts failing, and logs only a change of its result.
void RunCategory(const Category& c) {
  const int t = TheRun().CurrentTarget;
  CopyJob& job = TheCopyJob();
  char label[64];
  std::snprintf(label, sizeof label, c.label, t);
  job.StepLabel = label;
  job.SourceDir = CurrentSettings()->WorkDir + c.source;
  job.DestDir = CurrentRoot() + c.dest;

  if (c.row < 0) {
    Perform(c.operation, false);
    return;
  }
  const int previous = StepResultOf(c.row, t);
  const int result = Perform(c.operation, previous != 0);
  TheRun().StepResult = result;
  if (result != previous) LogStepChange(c.okText, c.errorText, result);
  SetStepResultOf(c.row, t, result);
}

}  // namespace

int StepResultOf(int row, int target) { return results[row][target]; }
void SetStepResultOf(int row, int target, int value) { results[row][target] = value; }

void ResetStepResults() {
  for (auto& row : results)
    for (auto& cell : row) cell = 1;
}

void LogStepChange(const char* okFormat, const char* errorFormat, int result) {
  char text[256];
  std::snprintf(text, sizeof text, result == 1 ? okFormat : errorFormat, kProgramTitle, TheRun().CurrentTarget);
  TheRun().RunMessage = text;
  AppendLog(text, nullptr, nullptr, kBackupLog);
}

void BackupData() { RunCategory(kData); }
void BackupDataLog() { RunCategory(kDataLog); }
void BackupCallerId() { RunCategory(kCallerId); }
void BackupTest() { RunCategory(kTest); }
void BackupCodetbl() { RunCategory(kCodetbl); }
void BackupCodetblBasic() { RunCategory(kCodetblBasic); }
void BackupCodetblCustom() { RunCategory(kCodetblCustom); }
void BackupDoit() { RunCategory(kDoit); }
void BackupBitmap() { RunCategory(kBitmap); }
