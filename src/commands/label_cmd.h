// Label commands: print_qr_label builds the label of one QR item and sends it to the label
// printer of the request (raw TCP to an IP address, else an installed printer as a raw job);
// get_label_zpl builds the same text and answers it without printing. print_qr_label runs as a
// task; get_label_zpl is answered on the calling thread and does only reads and text work.
#pragma once

#include <string_view>
#include <vector>

#include "dispatch/dispatcher.h"

namespace tolvo::commands::label_cmd {

void add_commands(std::vector<dispatch::CommandSpec>& table);

// True for printers that take documents (PDF, XPS, OneNote and the like), not raw ZPL: the name,
// with ASCII letters lowered, contains one of their marks anywhere.
bool is_document_printer(std::string_view printer_name);

}  // namespace tolvo::commands::label_cmd
