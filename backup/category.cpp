/*
 * Backs up the directory categories of one target, each as a step driven by a constant row of
 * paths, copy operation and log texts. A public step hands its row to RunCategory, which fills the
 * run's copy job, lets Perform pick the copy routine and has the outcome recorded. The run must
 * have set CurrentTarget first, since it selects both the destination root and the result column.
 * Results are kept in a static table that outlives a run, so the next run can tell a new failure
 * from a continuing one.
 */
#include "backup/category.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "backup/copy.h"
#include "core/event_log.h"
#include "core/suite.h"

namespace {

std::atomic<int> results[kStepRows][kStepTargets];

// Every cell starts as a success, as after ResetStepResults.
const bool resultsReady = [] {
  // Static storage starts at 0, which means failed here: without this call a first failure would
  // match the previous value and be neither alerted nor logged.
  ResetStepResults();
  return true;
}();

// The two quiet operations call routines that take no alert flag, and Perform drops their
// caller's.
enum Operation { kTables, kDb, kDbQuiet, kTextQuiet, kIni, kAll };

struct Category {
  int row;            // -1: a quiet step that keeps no result
  const char* label;  // "[%d] ..." with the target index
  // Starts with a backslash as well, because it is appended to WorkDir as it stands.
  const char* source; // below WorkDir, ends with a backslash
  const char* dest;   // below ROOT
  Operation operation;
  // Both texts take a string and then an int, the program title and the target index; quiet rows
  // leave them null.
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

int Perform(BackupRun& run, Operation operation, bool alert) {
  switch (operation) {
    case kTables: return CopyTables(run, alert);
    case kDb: return CopyDb(run, alert);
    case kDbQuiet: return CopyDbQuiet(run);
    case kTextQuiet: return CopyTextQuiet(run);
    case kIni: return CopyIni(run, alert);
    case kAll: return CopyAll(run, alert);
  }
  // A value outside the enum counts as a failure.
  return 0;
}

// The step alerts only when it succeeded last time, so an operator sees one
// box when it starts failing, and logs only a change of its result.
void RunCategory(BackupRun& run, const Category& c) {
  const int t = run.context.CurrentTarget;
  CopyJob& job = run.job;
  char label[64];
  std::snprintf(label, sizeof label, c.label, t);
  job.StepLabel = label;
  job.SourceDir = run.settings->WorkDir + c.source;
  job.DestDir = CurrentRoot(run) + c.dest;

  // Leaves before the table is touched: row -1 would index outside it, and the null texts would
  // reach the formatter.
  if (c.row < 0) {
    Perform(run, c.operation, false);
    return;
  }
  // Read before the copy. With results 1, 0, 0, 1 over four runs, the second alerts and logs the
  // error, the third does neither, and the fourth logs the recovery.
  const int previous = StepResultOf(c.row, t);
  const int result = Perform(run, c.operation, previous != 0);
  run.context.StepResult = result;
  RecordStepResult(run, c.row, previous, result, c.okText, c.errorText);
}

}  // namespace

// Neither index is checked: row must be below kStepRows and target below kStepTargets.
int StepResultOf(int row, int target) { return results[row][target]; }
void SetStepResultOf(int row, int target, int value) { results[row][target] = value; }

void ResetStepResults() {
  // Cells are reset one by one, so a step already under way still stores its own result over the
  // reset.
  for (auto& row : results)
    for (auto& cell : row) cell = 1;
}

void RecordStepResult(BackupRun& run, int row, int previous, int result, const char* okFormat,
                      const char* errorFormat) {
  const int t = run.context.CurrentTarget;
  if (result != previous) {
    char text[256];
    // Any result other than 1 gets the error text.
    std::snprintf(text, sizeof text, result == 1 ? okFormat : errorFormat, kProgramTitle, t);
    run.context.RunMessage = text;
    AppendLog(text, nullptr, nullptr, kBackupLog);
  }
  SetStepResultOf(row, t, result);
}

// These wrappers share one signature so that the run can call them from its step table.
void BackupData(BackupRun& run) { RunCategory(run, kData); }
void BackupDataLog(BackupRun& run) { RunCategory(run, kDataLog); }
void BackupCallerId(BackupRun& run) { RunCategory(run, kCallerId); }
void BackupTest(BackupRun& run) { RunCategory(run, kTest); }
void BackupCodetbl(BackupRun& run) { RunCategory(run, kCodetbl); }
void BackupCodetblBasic(BackupRun& run) { RunCategory(run, kCodetblBasic); }
void BackupCodetblCustom(BackupRun& run) { RunCategory(run, kCodetblCustom); }
void BackupDoit(BackupRun& run) { RunCategory(run, kDoit); }
void BackupBitmap(BackupRun& run) { RunCategory(run, kBitmap); }
