/*
 * Keeps the wording apart from the box that shows it; the box's own result is dropped, so the
 * answer is fixed.
 */
#include "system/unavailable.h"

#include "frame/banner.h"
#include "platform/messagebox.h"

namespace unavailable {

std::string NotAvailableText(std::string_view entry) {
  return "Function " + std::string(entry) + " not available";
}

std::string ReportNotAvailable(std::string_view entry) {
  platform::MessageBox(NotAvailableText(entry), frame::kVersionText, platform::MB_OK);
  return "1";
}

}  // namespace unavailable
