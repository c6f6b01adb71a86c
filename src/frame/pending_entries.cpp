// Every registered name has an entry, so that the interpreter registers them
// all and a call never reaches another library's function of the same name
// (the interpreter looks an entry up in the package's dependencies too: a
// missing `getline` would find the C library's). A function that is not
// built yet answers with the interpreter's error 40; its own entry, defined
// elsewhere in the package, takes the place of this weak one.
#include "frame/entry.h"
#include "frame/function_names.h"

namespace frame {
namespace {

constexpr Signature kPending{.max_args = kAnyCount};

Reply NotBuilt(const Args&) { return Reply::Incorrect(); }

}  // namespace
}  // namespace frame

#define KORVAN_PENDING_ENTRY(name, entry)                                               \
  KORVAN_DECLARE_ENTRY(entry, __attribute__((weak)));                                    \
  KORVAN_EXPORT APIRET APIENTRY korvan_entry_##entry(PCSZ name_, ULONG argc,             \
                                                     PRXSTRING argv, PCSZ,               \
                                                     PRXSTRING retstr) {                 \
    return ::frame::Dispatch(::frame::kPending, ::frame::NotBuilt, name_, argc, argv,    \
                             retstr);                                                    \
  }
KORVAN_REGISTERED_FUNCTIONS(KORVAN_PENDING_ENTRY)
