// Start-up that cannot go on: one box with the failing step and the system's
// text, then the end with a non-zero exit code; no process stays behind
// without a window, and a start in a directory too long for the program's
// files reads and writes nothing.
#include <cstdio>
#include <string>

#include "app/startup.h"
#include "res/resource_names.h"
#include "tests/e2e/e2e_fixture.h"

namespace {

std::string StartupProbe() { return WindowsPath(TV_STARTUP_PROBE); }

std::string SystemText(DWORD code) {
  char text[512] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                           sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) text[--n] = '\0';
  return text;
}

std::string Expected(const char* step, DWORD code) {
  return std::string("Start - ") + step + " (" + std::to_string(code) + ")\n" + SystemText(code);
}

// The box of a start that failed, answered; the process's exit code after.
struct Ending {
  MessageBoxInfo box;
  size_t boxes = 0;
  bool panel = false;
  DWORD exitCode = 0;
  bool ended = false;
};
Ending AnswerFailedStart(const Process& p) {
  Ending e;
  if (!WaitForMessageBox(p.id, &e.box)) return e;
  e.boxes = MessageBoxesOf(p.id).size();
  e.panel = PanelOf(p.id) != nullptr;
  AnswerMessageBox(e.box, IDOK);
  e.ended = WaitForExit(p, 15000, &e.exitCode);
  return e;
}

struct FailingStep {
  StartupStep step;
  DWORD code;
  const char* text;
};
const FailingStep kSteps[] = {
    {StartupStep::kCurrentDirectory, ERROR_FILENAME_EXCED_RANGE, "Current Directory"},
    {StartupStep::kGraphics, ERROR_RESOURCE_NAME_NOT_FOUND, "Load Graphics"},
    {StartupStep::kWindowClass, ERROR_CLASS_ALREADY_EXISTS, "Register Window Class"},
    {StartupStep::kControlWindow, ERROR_NOT_ENOUGH_MEMORY, "Create Window"},
    {StartupStep::kPanelTimer, ERROR_NO_SYSTEM_RESOURCES, "Set Timer"},
    // The panel's own timers: a panel whose clock never moves and that never
    // backs up must not stand there as if it worked.
    {StartupStep::kBroadcastTimer, ERROR_NO_SYSTEM_RESOURCES, "Set Timer"},
    {StartupStep::kMinuteTimer, ERROR_NOT_ENOUGH_QUOTA, "Set Timer"},
    {StartupStep::kTickTimer, ERROR_NO_SYSTEM_RESOURCES, "Set Timer"},
};

TEST_F(EndToEnd, EachFailingStartStepIsToldInOneBoxAndEndsTheProgramWithACode) {
  for (const FailingStep& s : kSteps) {
    SCOPED_TRACE(s.text);
    TempDir here;
    inst = MakeInstallation(here.path);
    ASSERT_EQ(inst.error, "");
    // Backups at every period arm the minute timer as the panel opens.
    ASSERT_TRUE(WritePrivateProfileStringA("System5", "AutoBackupAlways", "1", inst.mainIni.c_str()));
    const std::string iniBefore = ReadFileBytes(inst.mainIni);
    char arguments[32];
    std::snprintf(arguments, sizeof arguments, "%d %lu", static_cast<int>(s.step), s.code);
    Process probe = StartProcess(StartupProbe(), arguments, inst.programs);
    ASSERT_NE(probe.handle, nullptr);

    const Ending e = AnswerFailedStart(probe);
    EXPECT_EQ(e.box.caption, "TAVRO Start");
    EXPECT_EQ(e.box.text, Expected(s.text, s.code));
    EXPECT_EQ(e.box.owner, nullptr);
    EXPECT_EQ(e.boxes, 1u);
    EXPECT_FALSE(e.panel);
    ASSERT_TRUE(e.ended) << "the program did not end after its box";
    EXPECT_EQ(e.exitCode, static_cast<DWORD>(kStartFailedExitCode));
    // Without its directory it reads nothing, so it cannot write either.
    if (s.step == StartupStep::kCurrentDirectory) {
      EXPECT_EQ(ReadFileBytes(inst.mainIni), iniBefore);
    }
    EndEverything();
  }
}

// A picture that cannot be made is a failed start even when the system gives
// no reason: the panel would draw a banner that is not there.
TEST_F(EndToEnd, APictureThatCannotBeMadeWithoutASystemCodeStillEndsTheStart) {
  inst = MakeInstallation(dir.path);
  ASSERT_EQ(inst.error, "");
  const std::string damaged = CopyWithDamagedBitmap(TvStartExe(), inst.programs, kFaceBanner);
  ASSERT_NE(damaged, "");
  Process p = StartProcess(damaged, "", inst.programs);
  ASSERT_NE(p.handle, nullptr);
  const Ending e = AnswerFailedStart(p);
  EXPECT_EQ(e.box.caption, "TAVRO Start");
  EXPECT_EQ(e.box.text, std::string("Start - Load Graphics ") + kFaceBanner + " (0)\nThe system gave no reason.");
  EXPECT_EQ(e.boxes, 1u);
  EXPECT_FALSE(e.panel);
  ASSERT_TRUE(e.ended) << "the program did not end after its box";
  EXPECT_EQ(e.exitCode, static_cast<DWORD>(kStartFailedExitCode));
}

TEST_F(EndToEnd, StartInADirectoryTooLongForItsFilesSaysSoAndTouchesNothing) {
  // Wine starts a program in a directory of up to 258 characters; at 250
  // "\vuduroda.ini" no longer fits in the 259 of a path.
  std::string deep = dir.path;
  while (deep.size() < 250) {
    const size_t part = std::min<size_t>(60, 250 - deep.size() - 1);
    deep.append("\\").append(part, 'd');
  }
  ASSERT_EQ(deep.size(), 250u);
  MakeDirs(deep);
  ASSERT_TRUE(DirExists(deep));
  // Where a program without its directory would look: the drive's root.
  const std::string root = deep.substr(0, 3);
  const std::string rootIni = ReadFileBytes(root + "vuduroda.ini");
  const bool rootIniThere = FileExists(root + "vuduroda.ini");
  const bool rootLogThere = FileExists(root + "backup.log");

  Process p = StartProcess(TvStartExe(), "", deep);
  ASSERT_NE(p.handle, nullptr);
  const Ending e = AnswerFailedStart(p);
  EXPECT_EQ(e.box.caption, "TAVRO Start");
  EXPECT_EQ(e.box.text, Expected("Current Directory", ERROR_FILENAME_EXCED_RANGE));
  EXPECT_EQ(e.boxes, 1u);
  ASSERT_TRUE(e.ended) << "the program did not end after its box";
  EXPECT_EQ(e.exitCode, static_cast<DWORD>(kStartFailedExitCode));
  EXPECT_EQ(ListNames(deep), std::vector<std::string>{});
  EXPECT_EQ(FileExists(root + "vuduroda.ini"), rootIniThere);
  EXPECT_EQ(ReadFileBytes(root + "vuduroda.ini"), rootIni);
  EXPECT_EQ(FileExists(root + "backup.log"), rootLogThere);
  EXPECT_EQ(FindTopWindow("Tv Net"), nullptr);
}

}  // namespace
