/*
 * Drives the installed program on a drive that can be told to lose its power, and judges what the
 * cut left of the files. A test installs and writes versions whose hashes are remembered, calls
 * WriteBack so that they are on the disk, starts the program, waits for a number of drive
 * operations and calls Cut. The settings are then checked before the next Start, and the Expect
 * methods compare the trees with the remembered versions. Lost files gather in losses until
 * ReportLosses turns them into one test failure, and TearDown adds the scenario's counts to a
 * table shared by the tests of the process.
 */
#include "tests/powercut/powercut_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr char kRestoreBoxCaption[] = "TAVRO Start - Restore";
constexpr int kDefaultCuts = 3;  // the short set under ctest
// Bounds on waiting for a start or a dialog, never measured times: a loaded
// machine (the whole suite beside) can take a minute for either.
constexpr DWORD kStartBoundMs = 180000;

struct Row {
  std::string scenario;
  int cuts = 0, runs = 0, checked = 0, lost = 0;
};
// Guards tally, which outlives the single tests because the table is printed once they are over.
std::mutex tallyLock;
std::vector<Row> tally;

// The drive's control file: reading it gives the counters, writing a word into it gives a command.
std::string ControlFile(const std::string& drive) { return drive + "\\.powercut"; }

// Collects the files below base under their paths relative to it, going down into directories. A
// directory that cannot be listed adds nothing, so a missing tree comes out as an empty map and
// not as an error.
void Walk(const std::string& base, const std::string& relative, std::map<std::string, Version>& out) {
  const std::string here = relative.empty() ? base : base + "\\" + relative;
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA((here + "\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = entry.cFileName;
    // Names with a leading dot are left out, which covers the control file and unfinished
    // temporaries such as ".copy0.db.tvpart": a half-written temporary is no damaged copy.
    if (name == "." || name == ".." || name[0] == '.') continue;
    const std::string rel = relative.empty() ? name : relative + "\\" + name;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) Walk(base, rel, out);
    else out[rel] = VersionOf(base + "\\" + rel);
  } while (FindNextFileA(find, &entry));
  FindClose(find);
}

// Versions are remembered by hash, so the contents of many generations need not be kept in memory.
size_t Hash(const std::string& bytes) { return std::hash<std::string>{}(bytes); }

}  // namespace

// The bound has to follow the list: one name too many does not compile, one too few leaves a null
// pointer at the end for callers that loop over the array.
const char* const kPowerCutInfoFiles[24] = {
    "account.db", "account.px", "phone.db", "phone.px", "notes.db", "notes.px", "notes.mb", "oc.db",
    "oc.px", "dispat.db", "prior.db", "prior.px", "fix_text.ini", "gprs.ini", "gps.ini", "patrol.ini",
    "status.db", "status.px", "tech.db", "tech.px", "gprs.db", "gprs.px", "testmode.db", "testmode.px",
};

// Year, month and day are passed in that order whatever the format asks for; unused ones are
// ignored. In July 2014 "%04d%02d" gives "201407". The format may hold integer conversions only,
// three at most, and the text is cut at 31 characters.
std::string TodayText(const char* format) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char text[32];
  std::snprintf(text, sizeof text, format, now.wYear, now.wMonth, now.wDay);
  return text;
}

// Waits up to 10 seconds for the click to be handled. A button whose handler runs a modal dialog
// would hold the caller that long; PostClickItem is the one for those.
bool ClickItem(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  if (!item || !IsWindowEnabled(item)) return false;
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutA(item, BM_CLICK, 0, 0, SMTO_NORMAL, 10000, &ignored) != 0;
}

// Only queues the click: true means that it was posted, not that the program has acted on it.
bool PostClickItem(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  return item && IsWindowEnabled(item) && PostMessageA(item, BM_CLICK, 0, 0);
}

// Returns the drive, or "" with the reason in why, which may be null. The variable alone is not
// enough: without the control file the path is an ordinary directory, on which no cut can be made.
std::string PowerCutDrive(std::string* why) {
  const char* drive = std::getenv("TV_POWERCUT_DRIVE");
  if (!drive || !*drive) {
    if (why) *why = "no power-cut drive (TV_POWERCUT_DRIVE unset: scripts/test mounts one where the machine has FUSE)";
    return "";
  }
  if (GetFileAttributesA(ControlFile(drive).c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (why) *why = std::string("no power-cut drive: ") + ControlFile(drive) + " is not there";
    return "";
  }
  return drive;
}

// Parses lines of a name, a space and a number: "writes 12" and "renames 3" become two entries. A
// line without a space is passed over, and a last line without a newline still counts.
std::map<std::string, uint64_t> PowerCutCounters(const std::string& drive) {
  std::map<std::string, uint64_t> counters;
  const std::string text = ReadFileBytes(ControlFile(drive));
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const size_t space = line.find(' ');
    if (space != std::string::npos) counters[line.substr(0, space)] = std::strtoull(line.c_str() + space + 1, nullptr, 10);
    at = end + 1;
  }
  return counters;
}

// OPEN_EXISTING matters here: creating the file would leave a plain ".powercut" on a directory
// that is no power-cut drive and make the command look accepted. The word goes out in a single
// write without its terminating zero.
bool PowerCutCommand(const std::string& drive, const char* command) {
  HANDLE file = CreateFileA(ControlFile(drive).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, command, static_cast<DWORD>(std::strlen(command)), &written, nullptr);
  CloseHandle(file);
  return ok && written == std::strlen(command);
}

// Adds to the row of the same scenario when there is one, so a repeated test sums up in one line;
// new scenarios keep the order in which they first came.
void PowerCutTally(const std::string& scenario, int cuts, int runs, int checked, int lost) {
  std::lock_guard<std::mutex> hold(tallyLock);
  for (Row& row : tally) {
    if (row.scenario == scenario) {
      row.cuts += cuts;
      row.runs += runs;
      row.checked += checked;
      row.lost += lost;
      return;
    }
  }
  tally.push_back({scenario, cuts, runs, checked, lost});
}

void PrintPowerCutTally() {
  std::lock_guard<std::mutex> hold(tallyLock);
  // Nothing was tallied, as when the tests were skipped for want of a drive, so no empty table is
  // printed.
  if (tally.empty()) return;
  const char* row = "%-28s %6d %6d %14d %11d\n";
  std::printf("\n%-28s %6s %6s %14s %11s\n", "scenario", "cuts", "runs", "files checked", "files lost");
  Row sum{"total"};
  for (const Row& r : tally) {
    std::printf(row, r.scenario.c_str(), r.cuts, r.runs, r.checked, r.lost);
    sum.cuts += r.cuts;
    sum.runs += r.runs;
    sum.checked += r.checked;
    sum.lost += r.lost;
  }
  std::printf(row, sum.scenario.c_str(), sum.cuts, sum.runs, sum.checked, sum.lost);
  std::printf("\n");
  std::fflush(stdout);
}

// exists tells a missing file from an empty one, as bytes is empty for both.
Version VersionOf(const std::string& path) {
  Version v;
  v.exists = FileExists(path);
  if (!v.exists) return v;
  v.bytes = ReadFileBytes(path);
  v.time = LastWriteTime(path);
  return v;
}

std::map<std::string, Version> TreeVersions(const std::string& dir) {
  std::map<std::string, Version> out;
  Walk(dir, "", out);
  return out;
}

void PowerCutTest::SetUp() {
  std::string why;
  drive = PowerCutDrive(&why);
  // The skip returns from SetUp at once and leaves drive empty, which is how TearDown knows that
  // there is nothing to end or remove.
  if (drive.empty()) GTEST_SKIP() << why;
  EndEverything();
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  scenario = info->name();
  const char* seedText = std::getenv("TV_POWERCUT_SEED");
  // Without a given seed, the time since the machine's start is mixed with the process id, so that
  // processes started together still draw differently. The seed is printed because file contents
  // and cut points come from this one generator.
  seed = seedText && *seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10))
                               : static_cast<unsigned>(GetTickCount64() ^ (GetCurrentProcessId() << 16));
  random.seed(seed);
  const char* cutsText = std::getenv("TV_POWERCUT_CUTS");
  cutsWanted = cutsText && *cutsText ? std::atoi(cutsText) : kDefaultCuts;
  // atoi gives 0 for text that is no number, so a mistyped count still makes one cut instead of a
  // test that checks nothing.
  if (cutsWanted < 1) cutsWanted = 1;
  std::printf("powercut: %s, seed %u (TV_POWERCUT_SEED=%u repeats it), %d cuts\n", scenario.c_str(), seed, seed,
              cutsWanted);
  // The process id keeps test processes running side by side on the drive apart. Ids come round
  // again, hence the removal of a tree that an earlier failure left behind.
  root = drive + "\\" + info->test_suite_name() + "-" + std::to_string(GetCurrentProcessId());
  RemoveTree(root);
  MakeDirs(root);
}

void PowerCutTest::TearDown() {
  if (drive.empty()) return;
  EndEverything();
  for (const std::string& box : boxes) std::printf("box answered: %s\n", box.c_str());
  if (restoreBoxes) std::printf("restores finished or undone at a start (box answered): %d\n", restoreBoxes);
  if (settingsLost) std::printf("ini files emptied by a cut and put back: %d\n", settingsLost);
  // Tests that never ran the program have no row in the table.
  if (runs > 0) PowerCutTally(scenario, cuts, runs, checked, lost);
  // Left as it stands when the scenario failed, to look at.
  if (!HasFailure()) RemoveTree(root);
  WriteBack();
}

// The tag and generation stand readable in front, followed by seeded letters: tag "Doit\t5.db" in
// generation 3 begins with "Doit\t5.db|g3|". This lets a check tell whose version a copy is. The
// head is never shortened, so a size smaller than it gives a longer result.
std::string PowerCutTest::Content(const std::string& tag, int generation, size_t size) {
  std::string bytes = tag + "|g" + std::to_string(generation) + "|";
  bytes.reserve(size);
  while (bytes.size() < size) bytes.push_back(static_cast<char>('a' + random() % 26));
  return bytes;
}

void PowerCutTest::Put(const std::string& path, const std::string& bytes) {
  MakeDirs(path.substr(0, path.rfind('\\')));
  WriteFileBytes(path, bytes);
  // Hashes are added and not replaced, so an older generation stays a whole version; a copy the
  // cut run had not reached yet is therefore no loss.
  known.insert(Hash(bytes));
}

// Empty content is never a whole version, even if RememberTree met an empty file and stored its
// hash: an emptied file is just what a cut leaves of unflushed data.
bool PowerCutTest::Known(const std::string& bytes) const { return !bytes.empty() && known.count(Hash(bytes)) != 0; }

// Reads the number after the first "|g"; atoi stops at the next bar, so "|g12|abc" gives 12.
// Content without the mark gives -1.
int PowerCutTest::GenerationOf(const std::string& bytes) {
  const size_t at = bytes.find("|g");
  if (at == std::string::npos) return -1;
  return std::atoi(bytes.c_str() + at + 2);
}

// Makes the present state the one a cut falls back to, and saves the ini files at that same point
// so that both agree.
void PowerCutTest::WriteBack() {
  EXPECT_TRUE(PowerCutCommand(drive, "sync")) << "the drive refused the write-back";
  SaveSettings();
}

void PowerCutTest::Install(const std::string& name) {
  const std::string here = root + "\\" + name;
  inst = MakeInstallation(here);
  ASSERT_EQ(inst.error, "");
  work = Lower(here);
  // The installed files did not go through Put; without this the checks would take them for
  // damaged ones.
  RememberTree(work);
}

void PowerCutTest::RememberTree(const std::string& dir) {
  for (const auto& [rel, v] : TreeVersions(dir)) known.insert(Hash(v.bytes));
}

void PowerCutTest::SetIni(const std::string& file, const char* section, const char* key, const std::string& value) {
  WriteIni(file, section, key, value.c_str());
  // Registers the file with empty text, which the next WriteBack fills; until then
  // CheckSettingsAfterCut finds no keys to ask for. A file already registered keeps its saved
  // bytes.
  savedIni.emplace(file, std::string());
}

void PowerCutTest::SaveSettings() {
  for (auto& [file, bytes] : savedIni) bytes = ReadFileBytes(file);
}

// Call it after Cut and before Start, so that the program does not start on emptied settings.
// Walks the saved text and looks up its keys in the file as it is now: "[System5]" followed by
// "AutoBackup=0" asks for AutoBackup in System5. These files go into settingsLost, not into the
// lost files of the table.
int PowerCutTest::CheckSettingsAfterCut() {
  int damaged = 0;
  for (const auto& [file, bytes] : savedIni) {
    // Every key of the saved file must still be there (the program may
    // have changed its values).
    std::string section;
    bool whole = true;
    size_t at = 0;
    while (at < bytes.size() && whole) {
      size_t end = bytes.find('\n', at);
      if (end == std::string::npos) end = bytes.size();
      std::string line = bytes.substr(at, end - at);
      at = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > 2 && line[0] == '[' && line.back() == ']') {
        section = line.substr(1, line.size() - 2);
      } else if (const size_t eq = line.find('='); eq != std::string::npos && eq > 0) {
        whole = ReadIni(file, section.c_str(), line.substr(0, eq).c_str()) != "<missing>";
      }
    }
    if (whole) continue;
    ++damaged;
    std::printf("cut %d: %s lost its settings with the cut (%zu bytes left; rewritten without a flush); put back\n",
                cuts, file.c_str(), ReadFileBytes(file).size());
    // The whole saved text goes back, so values the program changed since the last WriteBack
    // return to the saved ones as well.
    WriteFileBytes(file, bytes);
  }
  // Puts the repaired files on the disk, or the next cut could take them again.
  if (damaged) WriteBack();
  settingsLost += damaged;
  return damaged;
}

void PowerCutTest::AnswerBoxes() {
  for (const MessageBoxInfo& box : MessageBoxesOf(tvstart.id)) {
    boxes.push_back(box.caption + " / " + box.text);
    // A question (the restore's date question) is answered Yes, a report OK.
    if (!AnswerMessageBox(box, IDYES)) AnswerMessageBox(box, IDOK);
  }
}

bool PowerCutTest::Start() {
  tvstart = StartTvStart(inst);
  if (!tvstart.handle) return false;
  // A restore cut short is finished or undone before the panel, and told in
  // one box.
  bool boxSeen = false;
  const bool up = WaitUntil([&] {
    for (const MessageBoxInfo& box : MessageBoxesOf(tvstart.id)) {
      // Other boxes are left standing, so that the messages after a failed start can show their
      // text.
      if (box.caption != kRestoreBoxCaption) continue;
      boxes.push_back(box.caption + " / " + box.text);
      std::printf("at the start: %s / %s\n", box.caption.c_str(), box.text.c_str());
      AnswerMessageBox(box, IDOK);
      boxSeen = true;
      ++restoreBoxes;
    }
    return PanelOf(tvstart.id) != nullptr;
  }, kStartBoundMs);
  (void)boxSeen;
  if (up && WaitForWindow("TAVRO Start", nullptr, tvstart.id) != nullptr) return true;
  // What the program shows instead, for the failure's message.
  DWORD code = 0;
  if (!IsRunning(tvstart) && GetExitCodeProcess(tvstart.handle, &code))
    std::printf("the program ended at its start with exit code %lu\n", code);
  for (const MessageBoxInfo& box : MessageBoxesOf(tvstart.id))
    std::printf("the program shows a box at its start: %s / %s\n", box.caption.c_str(), box.text.c_str());
  std::printf("%s as it stands now:\n%s\n", inst.mainIni.c_str(), ReadFileBytes(inst.mainIni).c_str());
  return false;
}

HWND PowerCutTest::OpenArchive() {
  HWND panel = PanelOf(tvstart.id);
  if (!panel) return nullptr;
  HWND archive = FindTopWindow("#32770", "TAVRO Start - Archive - Backup", tvstart.id);
  if (archive) return archive;
  // Posted, because a sent message would not return before the panel's handler does, and the
  // dialog could not be waited for meanwhile.
  PostMessageA(panel, WM_COMMAND, MAKEWPARAM(104, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(panel, 104)));
  archive = WaitForWindow("#32770", "TAVRO Start - Archive - Backup", tvstart.id, kStartBoundMs);
  // The window can be found before it is shown, so being there is not yet enough.
  if (!archive || !WaitUntil([&] { return IsWindowVisible(archive) != FALSE; })) return nullptr;
  return archive;
}

void PowerCutTest::Cut() {
  if (tvstart.handle) {
    // The program goes first and its end is waited for; still running, it could write to the drive
    // after the cut and blur what the cut left.
    TerminateProcess(tvstart.handle, kTerminatedExitCode);
    WaitForSingleObject(tvstart.handle, 30000);
  }
  ASSERT_TRUE(PowerCutCommand(drive, "cut")) << "the drive refused the cut";
  // Counted after the drive took the command, as the ASSERT above leaves the method on a refusal.
  ++cuts;
  EndEverything();
  tvstart = {};
}

// The count is the whole drive's since its own beginning, so callers take a base first and use the
// difference. With renamesOnly set, writes are left out.
uint64_t PowerCutTest::Ops() {
  const auto counters = PowerCutCounters(drive);
  const auto w = counters.find("writes");
  const auto r = counters.find("renames");
  const uint64_t renames = r == counters.end() ? 0 : r->second;
  if (renamesOnly) return renames;
  return (w == counters.end() ? 0 : w->second) + renames;
}

// True when ops operations were made since base, false when done came first or the time ran out.
// It polls, so the real count can be somewhat past ops. base must be an earlier Ops() taken with
// the same renamesOnly, as the unsigned difference would wrap below it. done is called in the
// rounds that fall short and may do work, such as answering boxes.
bool PowerCutTest::WaitForOps(uint64_t base, uint64_t ops, const std::function<bool()>& done, DWORD boundMs) {
  bool reached = false;
  WaitUntil([&] {
    reached = Ops() - base >= ops;
    return reached || done();
  }, boundMs);
  return reached;
}

int PowerCutTest::Lost(const std::string& path, const std::string& what) {
  // emplace keeps the first reason given for a path, and lower case makes two spellings of one
  // Windows path a single loss. The returned 1 is for the caller's sum; lost itself grows in
  // ReportLosses.
  losses.emplace(Lower(path), what);
  return 1;
}

int PowerCutTest::ReportLosses(const std::string& when) {
  std::map<std::string, std::string> fresh;
  for (const auto& [path, what] : losses) {
    const Version v = VersionOf(path);
    // A missing and an empty file have the same bytes, so exists flips the lowest bit of the hash
    // to tell them apart. A file lost again in another state, or with another time, counts anew.
    const std::pair<size_t, uint64_t> held{Hash(v.bytes) ^ v.exists, v.time};
    const auto was = counted.find(path);
    if (was != counted.end() && was->second == held) continue;  // the same lost file as before
    counted[path] = held;
    fresh[path] = what;
  }
  losses.clear();
  const int n = static_cast<int>(fresh.size());
  if (n == 0) return 0;
  lost += n;
  std::string list;
  int shown = 0;
  for (const auto& [path, what] : fresh) {
    // The message names 12 files at most; n and lost still count the rest.
    if (++shown > 12) {
      list += "\n  ...";
      break;
    }
    list += "\n  " + what;
  }
  ADD_FAILURE() << n << " files lost " << when << ":" << list;
  return n;
}

namespace {

// "YYYY.MM.DD - HH:MM:SS -> ", how every entry begins.
bool BeginsEntry(const std::string& line) {
  const char* shape = "dddd.dd.dd - dd:dd:dd -> ";
  const size_t length = std::strlen(shape);
  if (line.size() < length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (shape[i] == 'd' ? (line[i] < '0' || line[i] > '9') : line[i] != shape[i]) return false;
  }
  return true;
}

// Why text (lines ended by CR LF) is not whole entries; "" when it is. An
// indented line is an entry's detail or system text, which may run on over
// lines of its own.
std::string NotWholeEntries(const std::string& text) {
  if (const size_t zero = text.find('\0'); zero != std::string::npos) {
    // Measures the first run of zero bytes: two letters, three zeros and a letter give "3 zero
    // bytes at 2". A run with nothing after it reaches to the end of the text.
    const size_t run = text.find_first_not_of('\0', zero);
    return std::to_string((run == std::string::npos ? text.size() : run) - zero) + " zero bytes at " +
           std::to_string(zero);
  }
  size_t at = 0;
  // A tab line needs an entry before it. Once one was seen, plain lines pass too, until the next
  // entry begins: entry, tab line, plain line is whole, while entry, plain line is not.
  bool inEntry = false, inIndented = false;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) return "a last line cut short: " + text.substr(at, 60);
    const std::string line = text.substr(at, end - at);
    if (BeginsEntry(line)) {
      inEntry = true;
      inIndented = false;
    } else if (inEntry && !line.empty() && line[0] == '\t') {
      inIndented = true;
    } else if (!inIndented) {
      return "a line that belongs to no entry: " + line.substr(0, 60);
    }
    at = end + 2;
  }
  return std::string();
}

}  // namespace

std::string PowerCutTest::ExpectWholeLog(const char* name, const std::string& before) {
  const std::string log = ReadFileBytes(LogPath(name));
  ++checked;
  // Also catches a log that became shorter than before. An empty before matches any log, and then
  // the whole of it is checked for entries.
  if (log.compare(0, before.size(), before) != 0) {
    ADD_FAILURE() << name << " after cut " << cuts << ": what stood in it before the restore changed ("
                  << before.size() << " bytes then, " << log.size() << " now)";
    return std::string();
  }
  const std::string since = log.substr(before.size());
  const std::string fault = NotWholeEntries(since);
  if (!fault.empty()) ADD_FAILURE() << name << " after cut " << cuts << " holds more than whole entries: " << fault;
  return since;
}

// Judges the files that are there; one that vanished is not seen here but by ExpectKept. Any
// remembered version passes, whichever file it was written for.
int PowerCutTest::ExpectWhole(const std::string& dir, const char* what) {
  int n = 0;
  for (const auto& [rel, v] : TreeVersions(dir)) {
    ++checked;
    if (!Known(v.bytes))
 n += Lost(dir + "\\" + rel, std::string(what) + " " + dir + "\\" + rel + " is no whole version (" + std::to_string(v.bytes.size()) +
                " bytes" + (v.bytes.empty() ? ", empty" : "") + ") after cut " + std::to_string(cuts));
  }
  return n;
}

// before is a TreeVersions of the same dir, taken ahead of the cut. A copy may have become another
// whole version meanwhile, but it may not be gone or hold unknown bytes.
int PowerCutTest::ExpectKept(const std::string& dir, const std::map<std::string, Version>& before, const char* what) {
  int n = 0;
  for (const auto& [rel, was] : before) {
    if (!Known(was.bytes)) continue;  // counted where it was found
    ++checked;
    const Version now = VersionOf(dir + "\\" + rel);
    if (!now.exists) n += Lost(dir + "\\" + rel, std::string(what) + " " + dir + "\\" + rel + " is gone after cut " + std::to_string(cuts));
    else if (!Known(now.bytes))
      n += Lost(dir + "\\" + rel, std::string(what) + " " + dir + "\\" + rel + ": the previous good copy was replaced by " +
                std::to_string(now.bytes.size()) + " bytes that are no whole version after cut " + std::to_string(cuts));
  }
  return n;
}
