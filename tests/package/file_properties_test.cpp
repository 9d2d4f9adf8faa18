// tvstart.exe's file properties (VERSIONINFO) and application manifest, read
// back from the built program the way Explorer and the loader read them.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "res/version.h"
#include "tests/harness/harness.h"

namespace {

// Reads the version block and the manifest out of the built executable and compares them with the
// constants of res/version.h. VersionInfo must have read a file successfully before its strings or
// fixed part are asked for, since both are looked up in the block it keeps and the pointers handed
// out lead into that block. The manifest is taken as raw text from the file mapped as data and
// searched for exact fragments, so spacing and attribute order count.
struct VersionInfo {
  std::vector<char> block;
  std::string translation;  // "040904e4"

  bool Read(const std::string& file) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &ignored);
    if (size == 0) return false;
    block.resize(size);
    if (!GetFileVersionInfoA(file.c_str(), 0, size, block.data())) return false;
    // Each translation entry is two words, the language and then the code page, so fewer than 4
    // bytes hold no complete pair. Only the first pair is used.
    WORD* pair = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&pair), &length) ||
        length < 4)
      return false;
    char text[16];
    // Four hex digits per word, zero-padded: 0x0409 and 0x04E4 become "040904e4", the name of the
    // string table that String looks in.
    std::snprintf(text, sizeof text, "%04x%04x", pair[0], pair[1]);
    translation = text;
    return true;
  }
  // nullptr when the key is absent.
  const char* String(const char* key) {
    // For "ProductName" the path becomes \StringFileInfo\040904e4\ProductName.
    const std::string path = "\\StringFileInfo\\" + translation + "\\" + key;
    char* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length)) return nullptr;
    // A key that exists without a value gives "", which keeps it apart from an absent key.
    return value ? value : "";
  }
  const VS_FIXEDFILEINFO* Fixed() {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root path "\" names the fixed part. The length is checked so that no field is read
    // beyond what the block holds.
    if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || length < sizeof *fixed)
      return nullptr;
    return fixed;
  }
};

// Returns "" when the file cannot be loaded or has no such resource, so the caller needs one check
// only. Mapping as a data file runs none of the program's code.
std::string ManifestOf(const std::string& file) {
  HMODULE program = LoadLibraryExA(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!program) return "";
  std::string text;
  if (HRSRC found = FindResourceA(program, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24))) {  // RT_MANIFEST
    // A resource has no terminating zero, so its size sets the length of the copy. The copy is
    // made before FreeLibrary unmaps the bytes.
    if (HGLOBAL loaded = LoadResource(program, found))
      text.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(program, found));
  }
  FreeLibrary(program);
  return text;
}

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

TEST(FileProperties, NameTheProductTheFileAndTheVersionInBothForms) {
  VersionInfo info;
  ASSERT_TRUE(info.Read(TvStartExe())) << GetLastError();
  EXPECT_EQ(info.translation, "040904e4");  // US English, Windows ANSI
  const VS_FIXEDFILEINFO* fixed = info.Fixed();
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // MAKELONG takes the low word first, hence minor before major: version 2.5 would be 0x00020005.
  // The second half follows the same pattern with build low and patch high.
  EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(TV_VERSION_MINOR, TV_VERSION_MAJOR)));
  EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MAKELONG(TV_VERSION_BUILD, TV_VERSION_PATCH)));
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
  // Only flags covered by the mask are valid, so the others are left out of the comparison.
  EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);  // a release: no debug, no pre-release flag

  // The expected text is built from the binary numbers in the order major, minor, patch, build, so
  // the strings and the fixed part cannot drift apart unnoticed.
  char numbers[32];
  std::snprintf(numbers, sizeof numbers, "%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS),
                LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
  struct Key {
    const char* name;
    std::string value;
  };
  const Key keys[] = {
      {"ProductName", "TAVRO Start"},   {"OriginalFilename", "tvstart.exe"}, {"InternalName", "tvstart"},
      {"FileVersion", numbers},         {"ProductVersion", numbers},
      {"FileDescription", "TAVRO Start - start-up manager of the TAVRO alarm-monitoring suite"},
  };
  for (const Key& k : keys) {
    const char* value = info.String(k.name);
    // Stops here for a missing key, because building a std::string from a null pointer is
    // undefined.
    ASSERT_NE(value, nullptr) << k.name;
    EXPECT_EQ(std::string(value), k.value) << k.name;
  }
  // Present, for the suite's owner to fill in.
  ASSERT_NE(info.String("CompanyName"), nullptr);
  EXPECT_EQ(std::string(info.String("CompanyName")), TV_COMPANY_NAME);
}

TEST(FileProperties, ManifestRunsAsInvokerOnTheSupportedVersionsSystemDpiAwareWithClassicControls) {
  const std::string manifest = ManifestOf(TvStartExe());
  ASSERT_FALSE(manifest.empty()) << "no RT_MANIFEST resource 1";
  EXPECT_TRUE(Has(manifest, "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"));
  const char* const versions[] = {
      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
  };
  for (const char* id : versions) {
    // The whole element is searched for, so an id that appears only in a comment or another
    // element does not count.
    EXPECT_TRUE(Has(manifest, (std::string("<supportedOS Id=\"") + id + "\"/>").c_str())) << id;
  }
  // The fragment starts at the closing bracket of the opening tag, so a namespace attribute in
  // that tag does not matter.
  EXPECT_TRUE(Has(manifest, ">true</dpiAware>"));
  EXPECT_TRUE(Has(manifest, ">system</dpiAwareness>"));
  // Common Controls 6 would bring the visual styles and change the faces.
  EXPECT_FALSE(Has(manifest, "Microsoft.Windows.Common-Controls"));
  EXPECT_FALSE(Has(manifest, "<dependency"));
  EXPECT_TRUE(Has(manifest, (std::string("version=\"") + TV_VERSION_TEXT + "\"").c_str()));
}

}  // namespace
