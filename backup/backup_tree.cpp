#include "backup/backup_tree.h"

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "backup/copy.h"
#include "core/event_log.h"
#include "core/snapshot_stem.h"
#include "platform/paths.h"
#include "platform/safe_copy.h"

namespace {

struct TreeDir {
  const char* relative;  // below ROOT, in the letter case readers expect; nullptr = ROOT
  const char* description;
};

// In creation order; row 10 is the day's directory below Info.
constexpr TreeDir kTree[] = {
    {nullptr, "Backup - Create Directory"},
    {"Data", "Backup - Data Dir"},
    {"Data\\LAST", "Backup - Data\\Last Dir"},
    {"Data\\Log", "Backup - Data\\Log Dir"},
    {"Data\\Log\\LAST", "Backup - Data\\Log\\Last Dir"},
    {"Data\\CallerID", "Backup - Data\\Callerid Dir"},
    {"Data\\Test", "Backup - Data\\Test Dir"},
    {"Info", "Backup - Info Dir"},
    {"Info\\LAST", "Backup - Info\\Last Dir"},
    {"", "Backup - Info\\Date Dir"},
    {"Codetbl", "Backup - Codetbl Dir"},
    {"Codetbl\\Basic", "Backup - Codetbl\\Basic Dir"},
    {"Codetbl\\Custom", "Backup - Codetbl\\Custom Dir"},
    {"Doit", "Backup - Doit Dir"},
    {"Bitmap", "Backup - Bitmap Dir"},
    {"Programs", "Backup - Programs Dir"},
};
constexpr int kDatedRow = 9;

enum Creation { kCreated, kStrayFile, kNotCreated };

// Creates the directory path; an existing directory counts as created. The
// tree's caption and path are those of the directory in hand.
Creation CreateOne(TreeResult& tree, const std::string& path, const char* description) {
  tree.directory = path;
  DWORD code = ERROR_FILENAME_EXCED_RANGE;
  if (FitsPath(path)) code = CreateDirectoryA(path.c_str(), nullptr) ? ERROR_SUCCESS : FailureCode();
  tree.code = code;
  tree.caption = FormatErrorCaption(description, code);
  if (code == ERROR_SUCCESS) return kCreated;
  if (code != ERROR_ALREADY_EXISTS) return kNotCreated;
  // "Already exists" is only good news when what exists is a directory: a
  // file of that name makes every copy into it fail.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  const bool isDirectory = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  return isDirectory ? kCreated : kStrayFile;
}

bool Below(const std::string& path, const std::string& dir) {
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '\\';
}

}  // namespace

TreeResult CreateBackupTree(BackupRun& run) {
  TreeResult tree;
  TreeResult failure;  // the first failure, the one the run reports
  const std::string& root = CurrentRoot(run);
  const std::string dated = "Info\\" + DayStem(run.context.RunDate);

  run.job.DestDir = root;
  CreateParentDirs(run);  // upper-cases DestDir: a new ROOT gets its upper-case name
  if (CreateOne(tree, run.job.DestDir, kTree[0].description) != kCreated) {
    tree.result = 0;
    tree.stepsMayRun = false;
    return tree;
  }

  // A file standing where a directory of the tree belongs stops only what
  // needs that directory: the rest of the tree is made and the steps run,
  // those that need the missing directory failing by their own rules.
  std::vector<std::string> strayFiles;
  for (int i = 1; i < static_cast<int>(std::size(kTree)); ++i) {
    const std::string path = JoinPath(root, i == kDatedRow ? dated : kTree[i].relative);
    bool blocked = false;
    for (const std::string& stray : strayFiles) blocked = blocked || Below(path, stray);
    if (blocked) continue;
    const Creation made = CreateOne(tree, path, kTree[i].description);
    if (made == kCreated) continue;
    if (failure.result == 1) failure = tree;
    failure.result = 0;
    if (made == kNotCreated) {
      failure.stepsMayRun = false;
      return failure;
    }
    strayFiles.push_back(path);
  }
  return failure.result == 0 ? failure : tree;
}

void SweepTreeStaging(const std::string& root, std::set<std::string>& swept) {
  if (root.empty()) return;
  // A target whose tree was never made (a share out of reach) has nothing
  // to sweep; one look tells, instead of one per staging place.
  const DWORD attributes = GetFileAttributesA(root.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  // The snapshot directories below Info\LAST stage beside themselves, in
  // Info\LAST; every other directory of the tree stages beside itself too.
  // Many directories share one staging place: each is swept once.
  SweepStagingFor(JoinPath(root, "Info\\LAST\\0"), &swept);
  for (const TreeDir& d : kTree)
    if (d.relative && *d.relative) SweepStagingFor(JoinPath(root, d.relative), &swept);
}
