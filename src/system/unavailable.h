#pragma once
// The functions that exist on the original system but not here: each tells
// the user so in a message box and answers "1".
#include <string>
#include <string_view>

namespace unavailable {

// "Function <entry> not available".
std::string NotAvailableText(std::string_view entry);

// Shows that text under the package banner and waits for the box to close;
// answers "1".
std::string ReportNotAvailable(std::string_view entry);

}  // namespace unavailable
