/*
 * Answers questions about the process's libraries through the dynamic loader and keeps no state of
 * its own, so each lookup sees what is loaded at that moment. A lookup by name first copies the
 * loader's list, then compares each file name with the wanted one, and only for a match asks
 * dlopen for a handle. Such a handle counts as a reference to the module until a matching dlclose.
 */
#include "platform/modules.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <vector>

#include "platform/text.h"

namespace platform {
namespace {

std::string_view LastComponent(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() &&
         EqualsNoCase(text.substr(text.size() - tail.size()), tail);
}

// Position of ".so" standing at the end or before a ".<digits>..." suffix.
std::size_t SharedObjectSuffix(std::string_view name) {
  // A name may hold ".so" more than once: in "a.social.so.1" the hit at 1 leaves "cial.so.1" and
  // fails, the one at 8 leaves ".1" and is returned.
  for (std::size_t at = name.find(".so"); at != std::string_view::npos;
       at = name.find(".so", at + 1)) {
    std::string_view rest = name.substr(at + 3);
    bool version = true;
    for (char c : rest) version = version && (c == '.' || (c >= '0' && c <= '9'));
    // The dot is required, so "x.so1" has no suffix although only a digit follows.
    if (version && (rest.empty() || rest.front() == '.')) return at;
  }
  return std::string_view::npos;
}

std::vector<std::string> LoadedModuleNames() {
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        // The main program is listed with an empty name, which could match nothing useful.
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
          static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name);
        return 0;
      },
      &names);
  return names;
}

bool NameMatches(std::string_view wanted, const std::string& file) {
  if (wanted == file || wanted == LastComponent(file)) return true;
  const std::string base = ModuleBaseName(wanted);
  // "lib.so" reduces to an empty base name, which must not match another empty one.
  return !base.empty() && base == ModuleBaseName(file);
}

}  // namespace

std::string ModuleBaseName(std::string_view name) {
  name = LastComponent(name);
  // A name that is just "lib" stays whole.
  if (name.size() > 3 && EqualsNoCase(name.substr(0, 3), "lib")) name.remove_prefix(3);
  if (const auto so = SharedObjectSuffix(name); so != std::string_view::npos)
    name = name.substr(0, so);
  else if (EndsWithNoCase(name, ".dll"))
    name.remove_suffix(4);
  return AsciiLower(name);
}

HMODULE GetModuleHandle(std::string_view name) {
  if (name.empty()) return nullptr;
  for (const std::string& file : LoadedModuleNames()) {
    if (!NameMatches(name, file)) continue;
    // RTLD_NOLOAD hands out a handle only for a module already loaded.
    if (void* handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD)) return handle;
  }
  return nullptr;
}

std::string GetModuleFileName(HMODULE module) {
  link_map* map = nullptr;
  if (module == nullptr || dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr ||
      map->l_name == nullptr)
    return {};
  return map->l_name;
}

FARPROC GetProcAddress(HMODULE module, const char* symbol) {
  if (module == nullptr || symbol == nullptr) return nullptr;
  void* address = dlsym(module, symbol);
  FARPROC proc = nullptr;
  static_assert(sizeof proc == sizeof address);
  // Copying the bytes avoids a cast from object to function pointer, which C++ supports only
  // conditionally.
  std::memcpy(&proc, &address, sizeof proc);
  return proc;
}

HMODULE ModuleOfAddress(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return nullptr;
  return dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
}

}  // namespace platform

namespace platform {

FARPROC FindLoadedSymbol(const char* symbol) { return GetProcAddress(RTLD_DEFAULT, symbol); }

}  // namespace platform
