// The per-user folders on Windows: the known folders, one sub-folder named
// after the application identifier, non-ASCII text kept as it is.

#include <gtest/gtest.h>
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "lib/utf8_path.h"
#include "platform/user_dirs.h"

namespace quorvale {
namespace {

std::filesystem::path knownFolder(const KNOWNFOLDERID& id) {
  wchar_t* folder = nullptr;
  EXPECT_EQ(::SHGetKnownFolderPath(id, 0, nullptr, &folder), S_OK);
  std::filesystem::path path(folder ? folder : L"");
  ::CoTaskMemFree(folder);
  return path;
}

TEST(UserDirs, RoamingAndLocalApplicationDataNamedAfterTheIdentifier) {
  const UserDirs dirs = userDirsFromEnvironment("fr.altrevia.quorvale");
  const auto roaming = knownFolder(FOLDERID_RoamingAppData);
  const auto local = knownFolder(FOLDERID_LocalAppData);
  ASSERT_FALSE(roaming.empty());
  ASSERT_NE(roaming, local) << "the settings roam, the web view's profile and the cookies stay";
  EXPECT_EQ(dirs.programData, roaming / L"fr.altrevia.quorvale");
  EXPECT_EQ(dirs.localData, local / L"fr.altrevia.quorvale");
  EXPECT_EQ(dirs.webViewProfile.parent_path(), dirs.localData);
  EXPECT_TRUE(dirs.programData.is_absolute());
}

// An identifier is ASCII today; a UTF-8 one must not turn into ANSI mojibake.
TEST(UserDirs, TheIdentifierIsReadAsUtf8) {
  const UserDirs dirs = userDirsFromEnvironment("fr.hélène.quorvale");
  EXPECT_EQ(dirs.programData.filename().wstring(), L"fr.h\u00e9l\u00e8ne.quorvale");
  EXPECT_EQ(utf8Text(dirs.programData.filename()), "fr.hélène.quorvale");
}

}  // namespace
}  // namespace quorvale
