// Loaded-module lookup by name.
#include <gtest/gtest.h>

#include <gnu/libc-version.h>

#include <cstring>

#include "platform/modules.h"

namespace {

// A leading lib, a .so ending with or without numeric versions, and .dll fall away, and the rest
// is lower-cased. An ending such as .so.old is no version, so it stays: libx.so.old gives
// x.so.old. The lib is cut even from a plain word, so library gives rary.
TEST(ModuleBaseName, DropsDirectoriesLibSoVersionsAndDll) {
  struct Case {
    const char* name;
    const char* base;
  } cases[] = {
      {"KORVAN", "korvan"},
      {"libkorvan.so", "korvan"},
      {"/usr/local/lib/libkorvan.so", "korvan"},
      {"libregina.so.3", "regina"},
      {"libregina.so.3.6", "regina"},
      {"REXX.DLL", "rexx"},
      {"REXXAPI", "rexxapi"},
      {"librexxapi.so", "rexxapi"},
      {"libc.so.6", "c"},
      {"lib.sonic.so", ".sonic"},
      {"libx.so.old", "x.so.old"},
      {"library", "rary"},
      {"libcrypto.so.3", "crypto"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::ModuleBaseName(c.name), c.base) << c.name;
}

TEST(GetModuleHandle, FindsLoadedModulesByFileOrBaseName) {
  // Both libraries are already mapped into this test program. LIBC, c and libc.so.6 all reduce to
  // the base name c.
  for (const char* name : {"libc.so.6", "libc.so", "LIBC", "c", "libstdc++.so.6", "STDC++"}) {
    platform::HMODULE module = platform::GetModuleHandle(name);
    ASSERT_NE(module, nullptr) << name;
    EXPECT_NE(platform::GetModuleFileName(module).find("lib"), std::string::npos) << name;
  }
  const platform::HMODULE libc = platform::GetModuleHandle("libc.so.6");
  EXPECT_EQ(platform::GetModuleFileName(libc).substr(platform::GetModuleFileName(libc).rfind('/') + 1),
            "libc.so.6");
  EXPECT_NE(platform::GetProcAddress(libc, "strlen"), nullptr);
  EXPECT_EQ(platform::GetProcAddress(libc, "no_such_symbol_here"), nullptr);
}

TEST(GetModuleHandle, NeverLoadsAModule) {
  for (const char* name : {"libnothere.so", "REXXAPI", ""}) {
    EXPECT_EQ(platform::GetModuleHandle(name), nullptr) << name;
  }
  // A failed lookup can be passed straight on: the null handle gives an empty name and no symbol.
  EXPECT_EQ(platform::GetModuleFileName(nullptr), "");
  EXPECT_EQ(platform::GetProcAddress(nullptr, "strlen"), nullptr);
}

TEST(ModuleOfAddress, FindsTheModuleHoldingCode) {
  // The function belongs to glibc, so its address must lead back to the libc file.
  const platform::HMODULE module = platform::ModuleOfAddress(reinterpret_cast<const void*>(&gnu_get_libc_version));
  ASSERT_NE(module, nullptr);
  EXPECT_NE(platform::GetModuleFileName(module).find("libc.so"), std::string::npos);
}

}  // namespace
