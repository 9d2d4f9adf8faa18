// The category backups and the table of last step results.
#pragma once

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

void BackupData();
void BackupDataLog();
void BackupCallerId();
void BackupTest();
void BackupCodetbl();
void BackupCodetblBasic();
void BackupCodetblCustom();
void BackupDoit();
void BackupBitmap();

// The log line of a logged step whose result changed: "(OK)" when result is 1.
void LogStepChange(const char* okFormat, const char* errorFormat, int result);
