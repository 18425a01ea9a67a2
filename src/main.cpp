// The program's entry point: hands over to run() with the desktop host.
#include "app/startup.h"
#include "platform/gtk/gtk_host.h"

int main(int argc, char** argv) {
  tolvo::platform::GtkHost host(argc, argv);
  return tolvo::run(host);
}
