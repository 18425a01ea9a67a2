// The paper of a print from the page, set on the web view's print operation before it runs: the
// page setup and the print settings both carry the chosen paper, portrait, with its margins.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/print_paper.h"

namespace tolvo::gui {

void set_print_paper(WebKitPrintOperation* op, const platform::PaperChoice& paper);

}  // namespace tolvo::gui
