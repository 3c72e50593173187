// The program's resources, read back from this test program, which links them
// as the Windows program does: the version strings and numbers, the manifest,
// and the icon group with its six 32-bit images.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <cwctype>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale {
namespace {

// Reads the version resource of the running executable into a buffer. The result is empty when
// there is none, so the caller checks that before querying it.
std::vector<std::byte> ownVersionInfo() {
  wchar_t file[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, file, MAX_PATH);
  // A path too long for the buffer is cut and the call returns MAX_PATH, so only a smaller length
  // means the whole path was read.
  EXPECT_TRUE(length > 0 && length < MAX_PATH);
  DWORD ignored = 0;
  std::vector<std::byte> data(::GetFileVersionInfoSizeW(file, &ignored));
  EXPECT_FALSE(data.empty()) << "no version resource";
  if (!data.empty()) {
    EXPECT_TRUE(::GetFileVersionInfoW(file, 0, static_cast<DWORD>(data.size()), data.data()));
  }
  return data;
}

// The null module is the running executable. The view points straight into its loaded image:
// nothing is copied or freed, and it stays valid while the program runs. A resource that is not
// found gives an empty view.
std::string_view resourceBytes(const wchar_t* type, WORD id) {
  HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
  if (!found) return {};
  HGLOBAL loaded = ::LoadResource(nullptr, found);
  return {static_cast<const char*>(::LockResource(loaded)), ::SizeofResource(nullptr, found)};
}

TEST(ProgramResources, VersionStringsAndNumbers) {
  std::vector<std::byte> info = ownVersionInfo();
  ASSERT_FALSE(info.empty());

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT size = 0;
  // VerQueryValueW hands back pointers into info, so info has to outlive fixed, translations and
  // text.
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
  ASSERT_GE(size, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // 0.4.0.0: the high word of each half first.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(4, 0));
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  // MAKELONG takes the low word first: MAKELONG(4, 0) has major 0 in the high word and minor 4 in
  // the low word.
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(4, 0));
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  // The strings are found through the translation the resource declares, as Explorer does.
  struct Translation {
    WORD language;
    WORD codePage;
  }* translations = nullptr;
  ASSERT_TRUE(
      ::VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &size));
  // Equality, not "at least": the resource must declare exactly one translation of four bytes.
  ASSERT_EQ(size, sizeof(Translation));
  EXPECT_EQ(translations->language, 0x040C);  // French
  EXPECT_EQ(translations->codePage, 1200);    // Unicode
  wchar_t block[64];
  // 0x040C and 1200, which is 0x04B0, give "\StringFileInfo\040c04b0\". The closing backslash lets
  // each name be appended directly.
  swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translations->language, translations->codePage);

  struct Expected {
    const wchar_t* name;
    std::wstring_view value;
  };
  for (const Expected& e : {Expected{L"FileVersion", L"0.4.0"}, Expected{L"ProductVersion", L"0.4.0"},
                            Expected{L"ProductName", L"Quorvale"}, Expected{L"FileDescription", L"Quorvale"},
                            Expected{L"CompanyName", L"Altrevia"}}) {
    wchar_t* text = nullptr;
    const std::wstring query = block + std::wstring(e.name);
    ASSERT_TRUE(::VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&text), &size)) << e.name;
    EXPECT_EQ(std::wstring_view(text), e.value) << e.name;
  }
}

TEST(ProgramResources, ManifestAsksForCommonControlsSixAndPerMonitorDpi) {
  // Id 1 is where the loader looks for the manifest of an executable.
  const std::string_view manifest = resourceBytes(MAKEINTRESOURCEW(24) /* RT_MANIFEST */, 1);
  ASSERT_FALSE(manifest.empty()) << "no manifest with id 1";
  // These are plain text searches, so attribute order, quotes and spacing in the manifest must
  // match exactly.
  for (std::string_view part :
       {std::string_view(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"),
        std::string_view(R"(publicKeyToken="6595b64144ccf1df")"),
        std::string_view(
            R"(<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>)"),
        std::string_view(
            R"(<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2)")})
    EXPECT_NE(manifest.find(part), std::string_view::npos) << part;

  // The loader made it the process's activation context: its settings are the process's,
  // and comctl32.dll is version 6 from the side-by-side store.
  struct Setting {
    const wchar_t* schema;
    const wchar_t* name;
    std::wstring_view value;
  };
  for (const Setting& setting :
       {Setting{L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness", L"PerMonitorV2, PerMonitor"},
        Setting{L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware", L"true/pm"}}) {
    // The call fails if the value does not fit in these 64 characters, terminator included.
    wchar_t value[64] = {};
    ASSERT_TRUE(::QueryActCtxSettingsW(0, nullptr, setting.schema, setting.name, value, 64, nullptr)) << setting.name;
    EXPECT_EQ(std::wstring_view(value), setting.value) << setting.name;
  }
  ACTCTX_SECTION_KEYED_DATA redirection{};
  // The size must be set before the call, which rejects a structure without it.
  redirection.cbSize = sizeof redirection;
  EXPECT_TRUE(::FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, L"comctl32.dll",
                                         &redirection));
  HMODULE controls = ::LoadLibraryW(L"comctl32.dll");
  ASSERT_NE(controls, nullptr);
  wchar_t file[MAX_PATH] = {};
  // The path is asked for before FreeLibrary, while the handle is sure to be valid.
  const DWORD length = ::GetModuleFileNameW(controls, file, MAX_PATH);
  ::FreeLibrary(controls);
  ASSERT_GT(length, 0u);
  std::wstring path(file);
  // Lowercased because the case of the folder name on disk is not fixed. The match ends at "_6.",
  // so any 6.x build is accepted.
  for (wchar_t& c : path) c = static_cast<wchar_t>(std::towlower(c));
  EXPECT_NE(path.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6."), std::wstring::npos) << file;
}

#pragma pack(push, 2)
// The packing to two bytes makes an entry 14 bytes, as stored in the resource; default alignment
// would pad it to 16 and shift every entry after the first.
struct GroupEntry {  // GRPICONDIRENTRY
  BYTE width, height, colours, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
struct GroupHeader {  // GRPICONDIR, entries follow
  WORD reserved, type, count;
};
#pragma pack(pop)

TEST(ProgramResources, OneIconGroupOfSixThirtyTwoBitImages) {
  const std::string_view group = resourceBytes(RT_GROUP_ICON, 1);
  ASSERT_GE(group.size(), sizeof(GroupHeader));
  GroupHeader header;
  std::memcpy(&header, group.data(), sizeof header);
  EXPECT_EQ(header.type, 1);
  ASSERT_EQ(header.count, 6);
  // The group is exactly the header and its entries: 6 + 6 × 14 = 90 bytes.
  ASSERT_EQ(group.size(), sizeof header + header.count * sizeof(GroupEntry));

  std::vector<int> sizes;
  for (int i = 0; i < header.count; ++i) {
    GroupEntry entry;
    // Copied out rather than cast, since the bytes carry no promise of alignment for the
    // structure.
    std::memcpy(&entry, group.data() + sizeof header + i * sizeof entry, sizeof entry);
    // The width is a single byte, which cannot hold 256; that size is stored as 0.
    const int side = entry.width ? entry.width : 256;
    sizes.push_back(side);
    SCOPED_TRACE(side);
    EXPECT_EQ(entry.width, entry.height);
    EXPECT_EQ(entry.bitCount, 32);
    // The group only describes the images; each one is a separate RT_ICON resource found by the
    // entry's id.
    const std::string_view image = resourceBytes(RT_ICON, entry.id);
    ASSERT_EQ(image.size(), entry.bytes);
    // Bitmaps with their alpha channel; PNG (8-bit RGBA) for the largest, as Windows stores it.
    if (side < 256) {
      BITMAPINFOHEADER bitmap;
      ASSERT_GE(image.size(), sizeof bitmap);
      std::memcpy(&bitmap, image.data(), sizeof bitmap);
      EXPECT_EQ(bitmap.biSize, sizeof bitmap);
      EXPECT_EQ(bitmap.biBitCount, 32);
      EXPECT_EQ(bitmap.biWidth, side);
      EXPECT_EQ(bitmap.biHeight, 2 * side);  // the colours, then the mask
    } else {
      // A PNG starts with 8 bytes of signature, 8 of chunk length and type, then 4 each for width
      // and height. That makes 24, so the bit depth is at offset 24 and the colour type at 25.
      ASSERT_GE(image.size(), 26u);
      EXPECT_EQ(image.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
      EXPECT_EQ(image[24], 8);  // bits per channel
      EXPECT_EQ(image[25], 6);  // RGBA
    }
    // Each image is one Windows can read, at its own size.
    HICON icon =
        ::CreateIconFromResourceEx(reinterpret_cast<BYTE*>(const_cast<char*>(image.data())),
                                   static_cast<DWORD>(image.size()), TRUE, 0x00030000, side, side, LR_DEFAULTCOLOR);
    ASSERT_NE(icon, nullptr);
    ICONINFO parts{};
    // GetIconInfo creates two bitmaps that belong to the caller, so both are deleted below along
    // with the icon.
    ASSERT_TRUE(::GetIconInfo(icon, &parts));
    BITMAP colour{};
    ASSERT_TRUE(::GetObjectW(parts.hbmColor, sizeof colour, &colour));
    EXPECT_EQ(colour.bmWidth, side);
    EXPECT_EQ(colour.bmHeight, side);
    ::DeleteObject(parts.hbmColor);
    ::DeleteObject(parts.hbmMask);
    ::DestroyIcon(icon);
  }
  // Sizes were collected in group order, so this checks the order of the images as well as the
  // set.
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
}

}  // namespace
}  // namespace quorvale
