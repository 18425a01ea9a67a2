// The program's entry point: hands over to run() with the desktop host.
#include "app/startup.h"
#include "gui/gtk_host.h"

int main(int argc, char** argv) {
  tolvo::gui::GtkHost host(argc, argv);
  return tolvo::app::run(host);
}
