#include "backup/backup_tree.h"

#include <windows.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "backup/copy.h"
#include "backup/event_log.h"
#include "platform/safe_copy.h"
#include "platform/shell.h"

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

// Creates DestDir; an existing directory counts as created. The caption is
// made after every attempt so RunMessage always names the directory in hand.
Creation CreateOne(const char* description, DWORD& code) {
  CopyJob& job = TheCopyJob();
  BOOL made = FALSE;
  if (job.DestDir.size() > kMaxPath) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
  } else {
    SetLastError(ERROR_SUCCESS);
    made = CreateDirectoryA(job.DestDir.c_str(), nullptr);
  }
  TheRun().RunMessage = FormatErrorCaption(description);
  code = LastErrorCode();
  if (made) return kCreated;
  if (code != ERROR_ALREADY_EXISTS) return kNotCreated;
  // "Already exists" is only good news when what exists is a directory: a
  // file of that name makes every copy into it fail.
  const DWORD attributes = GetFileAttributesA(job.DestDir.c_str());
  const bool isDirectory = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  return isDirectory ? kCreated : kStrayFile;
}

bool Below(const std::string& path, const std::string& dir) {
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '\\';
}

// The first failure is the one the run reports.
void Note(TreeResult& tree, DWORD code) {
  if (tree.result == 0) return;
  tree.result = 0;
  tree.code = code;
  tree.directory = TheCopyJob().DestDir;
  tree.caption = TheRun().RunMessage;
}

}  // namespace

TreeResult CreateBackupTree() {
  CopyJob& job = TheCopyJob();
  TreeResult tree;
  const std::string root = CurrentRoot();
  const SYSTEMTIME& date = TheRun().RunDate;
  char dated[32];
  std::snprintf(dated, sizeof dated, "Info\\%04d%02d%02d", date.wYear, date.wMonth, date.wDay);

  job.DestDir = root;
  CreateParentDirs();  // upper-cases DestDir: a new ROOT gets its upper-case name
  DWORD code = 0;
  if (CreateOne(kTree[0].description, code) != kCreated) {
    Note(tree, code);
    tree.stepsMayRun = false;
    return tree;
  }

  // A file standing where a directory of the tree belongs stops only what
  // needs that directory: the rest of the tree is made and the steps run,
  // those that need the missing directory failing by their own rules.
  std::vector<std::string> strayFiles;
  for (int i = 1; i < static_cast<int>(std::size(kTree)); ++i) {
    job.DestDir = root + "\\" + (i == kDatedRow ? dated : kTree[i].relative);
    bool blocked = false;
    for (const std::string& stray : strayFiles) blocked = blocked || Below(job.DestDir, stray);
    if (blocked) continue;
    switch (CreateOne(kTree[i].description, code)) {
      case kCreated: break;
      case kStrayFile:
        Note(tree, code);
        strayFiles.push_back(job.DestDir);
        break;
      case kNotCreated:
        Note(tree, code);
        tree.stepsMayRun = false;
        job.DestDir = tree.directory;
        TheRun().RunMessage = tree.caption;
        return tree;
    }
  }
  if (tree.result == 0) {
    job.DestDir = tree.directory;
    TheRun().RunMessage = tree.caption;
  }
  return tree;
}

void SweepTreeStaging(const std::string& root) {
  if (root.empty()) return;
  // The snapshot directories below Info\LAST stage beside themselves, in
  // Info\LAST; every other directory of the tree stages beside itself too.
  std::set<std::string> dirs = {root + "\\Info\\LAST\\0"};
  for (const TreeDir& d : kTree)
    if (d.relative && *d.relative) dirs.insert(root + "\\" + d.relative);
  for (const std::string& dir : dirs) SweepStagingFor(dir);
}
