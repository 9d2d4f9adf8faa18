// Power cuts during backups of the real program: a full backup (every file
// changed), a 5% pass, and the snapshot and account copies (the day's and
// month's tables, which the run snapshots into LAST, and the Info files,
// copied to Info, Info\<day> and Info\LAST\<stem>). After every cut the
// program is started again and makes one clean run; no copy in the target
// may be anything but a whole version, no previous good copy may be gone,
// and after the clean run every WorkDir file has its true copy.
#include <cstdio>

#include "tests/powercut/powercut_fixture.h"

namespace {

constexpr DWORD kRunBound = 600000;  // bounds on waiting, never measured times
constexpr int kCreateBackup = 101;


// The WorkDir's backed-up files by category: directory, patterns' extension.
struct Category {
  const char* dir;
  const char* extensions[2];
};
const Category kCategories[] = {
    {"Data", {"db", "mb"}},         {"Data\\Log", {"db", "mb"}},     {"Data\\CallerID", {"txt", nullptr}},
    {"Data\\Test", {"txt", nullptr}}, {"Codetbl", {"ini", nullptr}},   {"Codetbl\\Basic", {"db", nullptr}},
    {"Codetbl\\Custom", {"db", nullptr}}, {"Doit", {"db", nullptr}}, {"Bitmap", {"bmp", "jpg"}},
};


struct PowerCutBackup : PowerCutTest {
  std::string target;
  std::vector<std::string> files;  // relative to the WorkDir, every file the run backs up
  int generation = 0;

  // The installation with a WorkDir of some hundred files in every category,
  // a few large ones, all on the disk.
  void LayOut() {
    Install("site");
    target = work + "\\backup";
    SetIni(inst.mainIni, "Directory", "Backup", target);
    SetIni(inst.mainIni, "System5", "FreeDiskSpaceError", "0");
    SetIni(inst.mainIni, "System5", "AutoBackup", "0");
    // The layout's sample files give way to ours.
    for (const Category& c : kCategories)
      for (const std::string& name : ListNames(work + "\\" + c.dir))
        if (!DirExists(work + "\\" + c.dir + "\\" + name)) DeleteFileA((work + "\\" + c.dir + "\\" + name).c_str());
    for (const std::string& name : ListNames(work + "\\Info")) DeleteFileA((work + "\\Info\\" + name).c_str());
    files.clear();
    files.push_back("Data\\" + TodayText("%04d%02d%02d") + ".db");
    files.push_back("Data\\" + TodayText("%04d%02d%02d") + ".mb");
    files.push_back("Data\\Log\\" + TodayText("%04d%02d") + ".db");
    files.push_back("Data\\Log\\" + TodayText("%04d%02d") + ".mb");
    int n = 0;
    for (const Category& c : kCategories) {
      for (const char* extension : c.extensions) {
        if (!extension) continue;
        for (int i = 0; i < 8; ++i) files.push_back(std::string(c.dir) + "\\t" + std::to_string(n++) + "." + extension);
      }
    }
    for (const char* name : kPowerCutInfoFiles) files.push_back(std::string("Info\\") + name);
    for (const std::string& f : files) Write(f);
    WriteBack();
  }

  // A new version of one WorkDir file: the day's and month's tables are
  // large (the copies the cut is most likely to meet), the others small.
  void Write(const std::string& relative) {
    const bool large = relative.rfind("Data\\" + TodayText("%04d%02d%02d."), 0) == 0 ||
                       relative.rfind("Data\\Log\\" + TodayText("%04d%02d."), 0) == 0;
    const size_t size = large ? 300000 + random() % 150000 : 2000 + random() % 60000;
    Put(work + "\\" + relative, Content(relative, generation, size));
  }

  bool IsSnapshotSource(const std::string& relative) const {
    return relative.rfind("Data\\" + TodayText("%04d%02d%02d"), 0) == 0 ||
           relative.rfind("Data\\Log\\" + TodayText("%04d%02d"), 0) == 0 || relative.rfind("Info\\", 0) == 0;
  }

  std::string Caption() { return WindowText(ControlWindowOf(tvstart.id)); }

  // Presses "Create Backup" in the archive; false when the dialog is not there.
  bool StartBackup() {
    HWND archive = OpenArchive();
    if (!archive) return false;
    return PostMessageA(archive, WM_COMMAND, MAKEWPARAM(kCreateBackup, BN_CLICKED), 0) != 0;
  }

  // A run that is watched: began once the caption said so, ended once it
  // is back (answering any box meanwhile).
  struct Watch {
    bool began = false;
    bool ended = false;
  };
  bool Poll(Watch& w) {
    AnswerBoxes();
    const std::string caption = Caption();
    if (caption == "Create Backup...") w.began = true;
    else if (w.began && caption == "TAVRO Start") w.ended = true;
    return w.ended;
  }

  // One whole run; the writes and renames it made on the drive.
  uint64_t CleanRun() {
    const uint64_t base = Ops();
    if (!StartBackup()) {
      ADD_FAILURE() << "the archive did not open: no backup run";
      return 0;
    }
    Watch w;
    EXPECT_TRUE(WaitUntil([&] { return Poll(w); }, kRunBound)) << "the backup run did not end";
    ++runs;
    return Ops() - base;
  }

  // The WorkDir file a copy below the target is of: the same path, the
  // Info copies of the day and of a snapshot from Info, the LAST snapshots
  // from the day's and the month's tables.
  std::string SourceOf(const std::string& copy) const {
    const size_t slash = copy.rfind('\\');
    const std::string dir = slash == std::string::npos ? "" : copy.substr(0, slash);
    const std::string name = copy.substr(slash + 1);
    const std::string extension = name.substr(name.rfind('.'));
    if (dir == "Data\\LAST") return "Data\\" + TodayText("%04d%02d%02d") + extension;
    if (dir == "Data\\Log\\LAST") return "Data\\Log\\" + TodayText("%04d%02d") + extension;
    if (dir.rfind("Info\\", 0) == 0) return "Info\\" + name;
    return copy;
  }

  // Every copy below the target is a version of its own source.
  void ExpectCopiesOfTheirSources(const char* what) {
    for (const auto& [rel, v] : TreeVersions(target)) {
      const std::string source = SourceOf(rel);
      ++checked;
      if (v.bytes.rfind(source + "|g", 0) != 0)
        Lost(target + "\\" + rel, std::string(what) + " " + target + "\\" + rel + " is no version of " + source +
                                        " after cut " + std::to_string(cuts));
    }
  }

  // The snapshots the run's retention removed: below a LAST directory that
  // still holds the number of snapshots kept ("LastDailyBackupNo", 60).
  void ForgetPruned(std::map<std::string, Version>& before) {
    constexpr size_t kKept = 60;
    const std::string lastDirs[] = {"Data\\LAST\\", "Data\\Log\\LAST\\", "Info\\LAST\\"};
    for (auto it = before.begin(); it != before.end();) {
      bool pruned = false;
      for (const std::string& last : lastDirs) {
        if (it->first.rfind(last, 0) != 0 || FileExists(target + "\\" + it->first)) continue;
        const std::string dir = target + "\\" + last.substr(0, last.size() - 1);
        const size_t held = last[0] == 'I' ? ListNames(dir).size() : ListNames(dir, "*.db").size();
        pruned = held >= kKept;
      }
      it = pruned ? before.erase(it) : std::next(it);
    }
  }

  // Every WorkDir file has a copy of the same bytes and last-write time
  // (the Info files also in the day's directory).
  int ExpectMirror() {
    int n = 0;
    const std::string day = TodayText("%04d%02d%02d");
    for (const std::string& f : files) {
      std::vector<std::string> copies{target + "\\" + f};
      if (f.rfind("Info\\", 0) == 0) copies.push_back(target + "\\Info\\" + day + "\\" + f.substr(5));
      const Version live = VersionOf(work + "\\" + f);
      for (const std::string& copy : copies) {
        ++checked;
        const Version c = VersionOf(copy);
        if (!c.exists) n += Lost(copy, "after the clean run there is no copy " + copy);
        else if (c.bytes != live.bytes)
          n += Lost(copy, "after the clean run " + copy + " is not its source's bytes (" + std::to_string(c.bytes.size()) +
                    " bytes, " + (Known(c.bytes) ? "an older version" : "no whole version") + ")");
        else if (c.time != live.time) n += Lost(copy, "after the clean run " + copy + " has not its source's time");
      }
    }
    return n;
  }

  // The scenario: a first clean backup, then for every cut a change, a run
  // cut at a seeded count of the program's writes and renames, a start, a
  // clean run and the checks.
  void Run(const char* name, const std::function<void()>& change) {
    scenario = name;
    LayOut();
    ASSERT_TRUE(Start());
    CleanRun();
    ExpectMirror();
    ExpectCopiesOfTheirSources("copy of the first clean run");
    ReportLosses("by the first clean run");
    WriteBack();
    // The work one changed run costs, measured on one that is not cut.
    ++generation;
    change();
    WriteBack();
    uint64_t span = CleanRun();
    ExpectMirror();
    ReportLosses("by a clean run");
    WriteBack();
    std::printf("%s: a changed run makes %llu writes and renames\n", name, static_cast<unsigned long long>(span));

    for (int i = 0; i < cutsWanted; ++i) {
      ++generation;
      change();
      WriteBack();
      std::map<std::string, Version> before = TreeVersions(target);
      const uint64_t at = 1 + random() % (span + span / 4 + 1);  // now and then past the run's end
      const uint64_t base = Ops();
      ASSERT_TRUE(StartBackup());
      Watch w;
      const bool reached = WaitForOps(base, at, [&] { return Poll(w); }, kRunBound);
      const uint64_t made = Ops() - base;
      Cut();
      ++runs;
      std::printf("%.1f s: cut %d after %llu of the run's writes and renames (%s)\n", Elapsed(), cuts,
                  static_cast<unsigned long long>(made), reached ? "mid-run" : "after the run ended");
      CheckSettingsAfterCut();

      ExpectWhole(target, "copy");
      ExpectCopiesOfTheirSources("copy");
      ForgetPruned(before);
      ExpectKept(target, before, "previous copy");
      ExpectWhole(work + "\\Data", "live file");
      ExpectWhole(work + "\\Info", "live file");

      ASSERT_TRUE(Start());
      span = std::max<uint64_t>(span / 2, CleanRun());
      ExpectMirror();
      ExpectWhole(target, "copy after the clean run");
      ExpectCopiesOfTheirSources("copy after the clean run");
      // A file lost by the cut and still lost after the clean run counts once.
      if (const int n = ReportLosses("by cut " + std::to_string(cuts) + " (after it, or still after the clean run)"))
        std::printf("cut %d: %d files lost\n", cuts, n);
      WriteBack();
    }
  }
};

TEST_F(PowerCutBackup, FullBackupCutAtAnyMomentLosesNoCopy) {
  Run("full backup", [&] {
    for (const std::string& f : files) Write(f);
  });
}

TEST_F(PowerCutBackup, FivePercentPassCutAtAnyMomentLosesNoCopy) {
  Run("5% pass", [&] {
    const size_t count = std::max<size_t>(1, files.size() / 20);
    for (size_t i = 0; i < count; ++i) Write(files[random() % files.size()]);
  });
}

TEST_F(PowerCutBackup, SnapshotAndAccountCopiesCutAtAnyMomentLoseNoCopy) {
  Run("snapshots and accounts", [&] {
    for (const std::string& f : files)
      if (IsSnapshotSource(f)) Write(f);
  });
}

}  // namespace
