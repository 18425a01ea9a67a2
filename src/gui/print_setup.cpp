/*
 * Puts the chosen paper on a print operation before it runs. A label gets a custom size in
 * millimetres and anything else gets A4. The paper goes, portrait, into a new page setup with the
 * margins and into new print settings, both are handed to the operation, and then the local
 * references and the size are released.
 */
#include "gui/print_setup.h"

namespace tolvo::gui {

void set_print_paper(WebKitPrintOperation* op, const platform::PaperChoice& paper) {
  GtkPaperSize* size = paper.label
                           ? gtk_paper_size_new_custom("tolvo-label", "Label", paper.width_mm,
                                                       paper.height_mm, GTK_UNIT_MM)
                           : gtk_paper_size_new(GTK_PAPER_NAME_A4);
  GtkPageSetup* setup = gtk_page_setup_new();
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_page_setup_set_paper_size(setup, size);
  // Margins are set only on the page setup, in millimetres; the print settings carry just the
  // paper size and the orientation.
  gtk_page_setup_set_top_margin(setup, paper.margin_top_mm, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup, paper.margin_bottom_mm, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup, paper.margin_left_mm, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup, paper.margin_right_mm, GTK_UNIT_MM);
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_paper_size(settings, size);
  gtk_print_settings_set_orientation(settings, GTK_PAGE_ORIENTATION_PORTRAIT);
  webkit_print_operation_set_print_settings(op, settings);
  webkit_print_operation_set_page_setup(op, setup);
  g_object_unref(settings);
  g_object_unref(setup);
  gtk_paper_size_free(size);
}

}  // namespace tolvo::gui
