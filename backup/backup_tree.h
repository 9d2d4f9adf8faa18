// The directory tree of a backup set, created at the start of each target's
// turn in a run.
#pragma once

#include <windows.h>

#include <set>
#include <string>

#include "backup/copy.h"

// What creating a target's tree found. result 1: all sixteen directories
// exist (directory, code and caption are the last one's). result 0: the
// first one that could not be made is named with its code and caption. A
// file standing where a directory belongs stops only the directories below
// it (stepsMayRun stays true); any other failure stops the tree and the
// target's steps.
struct TreeResult {
  int result = 1;
  bool stepsMayRun = true;
  DWORD code = 0;
  std::string directory;
  std::string caption;
};

// Creates the sixteen directories of the run's target CurrentTarget.
TreeResult CreateBackupTree(BackupRun& run);

// Sweeps the staging directories of a target's tree (the temporary files a
// crashed run left there, and the directories once empty), each once: a
// staging directory in swept is passed over, and one swept is added.
void SweepTreeStaging(const std::string& root, std::set<std::string>& swept);
