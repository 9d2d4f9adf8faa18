// The directory tree of a backup set, created at the start of each target's
// turn in a run.
#pragma once

// Creates the sixteen directories of target CurrentTarget. Returns 1 when all
// exist afterwards, 0 at the first that cannot be created; DestDir then names
// it and RunMessage holds its caption.
int CreateBackupTree();
