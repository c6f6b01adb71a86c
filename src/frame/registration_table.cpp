/*
 * Turns the shared function list into the name strings that registration walks.
 */
#include "frame/function_names.h"
#include "frame/registration.h"
#include "platform/text.h"

namespace frame {

#define KORVAN_REGISTRATION_NAME(name, entry) #name,
// A list shorter than the count still compiles, leaving empty names at the end.
const std::array<std::string_view, kRegisteredFunctionCount> kRegistrationTable = {
    KORVAN_REGISTERED_FUNCTIONS(KORVAN_REGISTRATION_NAME)};
#undef KORVAN_REGISTRATION_NAME

std::string EntryName(std::string_view registration_name) {
  return platform::AsciiLower(registration_name);
}

}  // namespace frame
