/*
 * Builds a sample suite installation on disk and stops at the first reported failure.
 * LayOutInstallation creates the root level by level, makes the subdirectories, fills them with
 * the files SampleDataFiles names, writes two ini files and, if asked, copies the programs in. The
 * order matters because writing a file does not create its directory. The helpers return an empty
 * string on success or a finished message, which is passed up unchanged.
 */
#include "tools/install_layout.h"

#include <cstdio>

// The header's extern declaration has to come first: without it a const array at namespace scope
// is local to its source file.
const char* const kStandInFiles[6] = {
    "tavro_1.exe", "tvindex.exe", "tvcfg_1.exe", "tvlst_1.exe", "tvnet.exe", "tvpower.exe",
};

namespace {

// A parent stands before its children, since CreateDirectoryA makes one level only: Codetbl has to
// exist before Codetbl\Basic.
const char* const kDirectories[] = {
    "Programs", "Data", "Data\\Log", "Data\\CallerID", "Data\\Test", "Info",
    "Codetbl", "Codetbl\\Basic", "Codetbl\\Custom", "Doit", "Bitmap",
};

// The account database as the suite keeps it: the full set, then the
// status tables.
const char* const kInfoFiles[] = {
    "account.db", "account.px", "phone.db", "phone.px", "notes.db", "notes.px", "notes.mb",
    "oc.db", "oc.px", "dispat.db", "prior.db", "prior.px", "fix_text.ini", "gprs.ini",
    "gps.ini", "patrol.ini",
    "status.db", "status.px", "tech.db", "tech.px", "gprs.db", "gprs.px", "testmode.db",
    "testmode.px",
};

// A new entry needs its directory in kDirectories, because WriteBytes does not create it.
const char* const kFixedFiles[] = {
    "Data\\20140722.db", "Data\\20140722.px", "Data\\20140722.mb",
    "Data\\CallerID\\caller01.txt", "Data\\CallerID\\caller02.txt",
    "Data\\Test\\test01.txt",
    "Codetbl\\codes.ini", "Codetbl\\alarms.ini",
    "Codetbl\\Basic\\basic.db", "Codetbl\\Basic\\zones.db",
    "Codetbl\\Custom\\custom.db",
    "Doit\\doit.db", "Doit\\tasks.db",
    "Bitmap\\logo.bmp", "Bitmap\\plan.jpg",
};

std::string Failure(const char* what, const std::string& path, DWORD code) {
  char text[600];
  std::snprintf(text, sizeof text, "%s %s (%lu)", what, path.c_str(), code);
  return text;
}

std::string WriteBytes(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Failure("create", path, GetLastError());
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  // Taken before CloseHandle, which could replace the thread's last error.
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (!ok || written != bytes.size()) return Failure("write", path, error);
  return "";
}

// A 2 by 2 pixel 24-bit picture, so the Bitmap directory holds a real one.
std::string TinyBitmap() {
  const unsigned char bytes[] = {
      'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0,
      0, 0, 0, 0, 16, 0, 0, 0, 0x13, 0x0b, 0, 0, 0x13, 0x0b, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
  // The length is passed because the data contains zero bytes, at which a plain C string would
  // end.
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

std::string WriteIniValue(const std::string& file, const char* section, const char* key, const char* value) {
  if (!WritePrivateProfileStringA(section, key, value, file.c_str()))
    return Failure("ini", file, GetLastError());
  return "";
}

}  // namespace

// For 2014-07-22 the dated names are Data\20140722.db and Data\Log\201407.db. On that day the
// kFixedFiles tables repeat the first three names, and the layout writes those files twice.
std::vector<std::string> SampleDataFiles(const SYSTEMTIME& today) {
  std::vector<std::string> files;
  char name[64];
  for (const char* ext : {"db", "px", "mb"}) {
    std::snprintf(name, sizeof name, "Data\\%04d%02d%02d.%s", today.wYear, today.wMonth, today.wDay, ext);
    files.push_back(name);
  }
  for (const char* ext : {"db", "px", "mb"}) {
    std::snprintf(name, sizeof name, "Data\\Log\\%04d%02d.%s", today.wYear, today.wMonth, ext);
    files.push_back(name);
  }
  for (const char* fixed : kFixedFiles) files.push_back(fixed);
  for (const char* info : kInfoFiles) files.push_back(std::string("Info\\") + info);
  return files;
}

std::string LayOutInstallation(const InstallLayout& layout) {
  // The limit leaves room below MAX_PATH (260): the longest entry, Data\CallerID\caller01.txt, has
  // 26 characters, so a full path has at most 200 + 1 + 26 = 227.
  if (layout.root.empty() || layout.root.size() > 200) return "root path empty or too long";
  // Starting at 3 skips the backslash after the drive. C:\a\b creates C:\a at i = 4 and C:\a\b at
  // i = 6. Results are not checked here; if the root could not be made, the first mkdir below
  // reports it.
  for (size_t i = 3; i <= layout.root.size(); ++i) {
    if (i == layout.root.size() || layout.root[i] == '\\')
      CreateDirectoryA(layout.root.substr(0, i).c_str(), nullptr);
  }
  for (const char* dir : kDirectories) {
    const std::string path = layout.root + "\\" + dir;
    if (!CreateDirectoryA(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      return Failure("mkdir", path, GetLastError());
  }
  for (const std::string& file : SampleDataFiles(layout.today)) {
    const std::string path = layout.root + "\\" + file;
    const bool picture = file.size() > 4 && file.compare(file.size() - 4, 4, ".bmp") == 0;
    const std::string error = WriteBytes(path, picture ? TinyBitmap() : "sample " + file + "\r\n");
    if (!error.empty()) return error;
  }

  const std::string programs = layout.root + "\\Programs";
  const std::string mainIni = programs + "\\vuduroda.ini";
  const std::string netIni = programs + "\\tvnet.ini";
  std::string error;
  // The other branch still writes a key, so a fresh layout has the ini file but no Directory
  // section in it.
  if (layout.withWorkDir) error = WriteIniValue(mainIni, "Directory", "Dir", layout.root.c_str());
  else error = WriteIniValue(mainIni, "System5", "AutoBackup", "1");
  if (error.empty()) error = WriteIniValue(netIni, "TvNet", "ServerClient", "0");
  if (!error.empty()) return error;

  if (!layout.standInDir.empty()) {
    for (const char* file : kStandInFiles) {
      const std::string from = layout.standInDir + "\\" + file;
      const std::string to = programs + "\\" + file;
      if (!CopyFileA(from.c_str(), to.c_str(), FALSE)) return Failure("copy", from, GetLastError());
    }
  }
  return "";
}
