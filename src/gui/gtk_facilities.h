// The host facilities of the GTK host: the file-open and file-save dialogs (GtkFileChooserNative,
// so that a desktop portal can supply the system's own dialog), the message box, and the URL
// opener that hands links to the system's default handler. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include "platform/dialog_start.h"
#include "platform/invoke_router.h"

namespace tolvo::gui {

// The user's documents and home folders as GLib reads them from the desktop's settings.
platform::UserFolders user_folders();

class GtkFacilities : public platform::HostFacilities {
 public:
  explicit GtkFacilities(GtkWindow* parent) : parent_(parent) {}

  void open_file(const platform::DialogOptions& options, dispatch::Responder respond) override;
  void save_file(const platform::DialogOptions& options, dispatch::Responder respond) override;
  void message(const platform::MessageOptions& options, dispatch::Responder respond) override;
  Status open_url(const std::string& url) override;
  Status reveal_item(const std::string& path) override;

 private:
  void run_chooser(GtkFileChooserAction action, const platform::DialogOptions& options,
                   dispatch::Responder respond);

  GtkWindow* parent_;
};

}  // namespace tolvo::gui
