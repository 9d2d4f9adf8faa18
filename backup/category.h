// The category backups and the table of last step results.
#pragma once

#include "backup/run_records.h"

constexpr int kStepRows = 15;
constexpr int kStepTargets = 10;

// Rows of StepResults, in run order.
enum StepRow {
  kRowFreeSpace = 0,
  kRowTree = 1,
  kRowLastData = 2,
  kRowData = 3,
  kRowLastLog = 4,
  kRowDataLog = 5,
  kRowCallerId = 6,
  kRowTest = 7,
  kRowInfo = 8,
  kRowCodetbl = 9,
  kRowCodetblBasic = 10,
  kRowCodetblCustom = 11,
  kRowDoit = 12,
  kRowBitmap = 13,
};

// 1 success, 0 failure of the step's last execution per target. Each cell is
// read and written whole (the user-interface thread may reset during a run).
int StepResultOf(int row, int target);
void SetStepResultOf(int row, int target, int value);
void ResetStepResults();

void BackupData(BackupRun& run);
void BackupDataLog(BackupRun& run);
void BackupCallerId(BackupRun& run);
void BackupTest(BackupRun& run);
void BackupCodetbl(BackupRun& run);
void BackupCodetblBasic(BackupRun& run);
void BackupCodetblCustom(BackupRun& run);
void BackupDoit(BackupRun& run);
void BackupBitmap(BackupRun& run);

// The step-result rule every logged step and the tree follow: when result
// differs from previous (the row's value for the run's target when the step
// began), log okFormat ("(OK)", result 1) or errorFormat ("(ERROR)"), filled
// with "TAVRO Start" and the target index; then store result in the row.
void RecordStepResult(BackupRun& run, int row, int previous, int result, const char* okFormat,
                      const char* errorFormat);
