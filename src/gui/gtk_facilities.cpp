/*
 * Implements the GTK host's file dialogs, message box and URL opening, each answering through a
 * Responder or returning a Status. run_chooser builds a modal native chooser, hands a
 * heap-allocated ChooserJob to its response signal and returns at once. on_chooser_response later
 * turns the choice into a JSON reply, tears down the chooser and calls the responder. The message
 * box follows the same pattern with a heap Responder freed in its handler. reveal_item checks the
 * path, then passes the containing folder's file URI to open_url.
 */
#include "gui/gtk_facilities.h"

#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "json/writer.h"

namespace tolvo::gui {

using dispatch::CommandReply;
using dispatch::Responder;

// The host is built from the platform layer's interfaces and helpers throughout.
using namespace platform;  // NOLINT(google-build-using-namespace)

namespace {

// The titles the system's own dialogs carry in the program's language.
constexpr const char* kOpenTitle = "열기";
constexpr const char* kSaveTitle = "다른 이름으로 저장";

// State for one open chooser. It is heap-owned from run_chooser until on_chooser_response takes it
// back into a unique_ptr. The chooser field holds the reference returned by
// gtk_file_chooser_native_new.
struct ChooserJob {
  GtkFileChooserNative* chooser;
  bool multiple;
  Responder respond;
};

// A chosen path as the page receives it; a path that is not UTF-8 cannot travel as JSON text.
std::optional<std::string> path_text(const char* path) {
  if (path == nullptr) return std::nullopt;
  if (!g_utf8_validate(path, -1, nullptr)) return std::nullopt;
  // A valid path comes back already quoted, so callers can write it raw into a JSON array or
  // reply.
  return json::quote(path);
}

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<ChooserJob> job(static_cast<ChooserJob*>(data));
  // Cancel, close or any response other than accept leaves this null reply.
  CommandReply reply = CommandReply::success("null");
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (job->multiple) {
      json::JsonWriter w;
      w.begin_array();
      GSList* names = gtk_file_chooser_get_filenames(chooser);
      bool all_text = true;
      for (GSList* it = names; it != nullptr; it = it->next) {
        auto text = path_text(static_cast<const char*>(it->data));
        // One unreadable path fails the whole reply, though the loop still visits every name. For
        // example, three names with one invalid give a failure, not a two-element array.
        if (!text) all_text = false;
        if (text) w.raw(*text);
      }
      g_slist_free_full(names, g_free);
      w.end_array();
      reply = all_text ? CommandReply::success(w.take())
                       : CommandReply::failure("선택한 파일의 경로를 텍스트로 읽을 수 없습니다.");
    } else {
      char* name = gtk_file_chooser_get_filename(chooser);
      auto text = path_text(name);
      if (text) {
        reply = CommandReply::success(*text);
      } else if (name != nullptr) {
        reply = CommandReply::failure("선택한 파일의 경로를 텍스트로 읽을 수 없습니다.");
      }
      g_free(name);
    }
  }
  // The chooser is destroyed and its reference dropped before the responder runs.
  gtk_native_dialog_destroy(dialog);
  g_object_unref(job->chooser);
  job->respond(std::move(reply));
}

}  // namespace

UserFolders user_folders() {
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  // When GLib reports no documents folder, the documents field is an empty string.
  return UserFolders{documents != nullptr ? documents : "", g_get_home_dir()};
}

void GtkFacilities::run_chooser(GtkFileChooserAction action, const DialogOptions& options,
                                Responder respond) {
  bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(save ? kSaveTitle : kOpenTitle,
                                                              parent_, action, nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  // Multiple selection applies only to opening; the job's multiple flag follows the same rule.
  if (!save) gtk_file_chooser_set_select_multiple(fc, options.multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  for (const auto& filter : options.filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.name.c_str());
    for (const auto& ext : filter.extensions) {
      gtk_file_filter_add_pattern(f, extension_pattern(ext).c_str());
    }
    gtk_file_chooser_add_filter(fc, f);  // takes the floating reference
  }
  DialogStart start = dialog_start(options.default_path, save, user_folders());
  if (start.folder) gtk_file_chooser_set_current_folder(fc, start.folder->c_str());
  if (start.name) gtk_file_chooser_set_current_name(fc, start.name->c_str());
  // Ownership passes to on_chooser_response, which frees the job when the response arrives.
  auto* job = new ChooserJob{chooser, !save && options.multiple, std::move(respond)};
  g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), job);
  // Returns without waiting; respond is called later from the response handler.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void GtkFacilities::open_file(const DialogOptions& options, Responder respond) {
  run_chooser(GTK_FILE_CHOOSER_ACTION_OPEN, options, std::move(respond));
}

void GtkFacilities::save_file(const DialogOptions& options, Responder respond) {
  run_chooser(GTK_FILE_CHOOSER_ACTION_SAVE, options, std::move(respond));
}

void GtkFacilities::message(const MessageOptions& options, Responder respond) {
  // Any kind other than Error or Warning shows as an info box.
  GtkMessageType type = options.kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                        : options.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                                                               : GTK_MESSAGE_INFO;
  GtkWidget* dialog = gtk_message_dialog_new(parent_, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s",
                                             options.message.c_str());
  if (options.title) gtk_window_set_title(GTK_WINDOW(dialog), options.title->c_str());
  // The Responder moves to the heap so it outlives this call; the response handler takes ownership
  // and frees it.
  auto* pending = new Responder(std::move(respond));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer data) {
                     std::unique_ptr<Responder> r(static_cast<Responder*>(data));
                     gtk_widget_destroy(GTK_WIDGET(d));
                     (*r)(CommandReply::success("null"));
                   }),
                   pending);
  gtk_widget_show(dialog);
}

Status GtkFacilities::open_url(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return ok_status();
  // The launch failed, so GLib filled error; its message is copied before the error is freed.
  std::string text = fmt::format("Failed to open URL {}: {}", url, error->message);
  g_error_free(error);
  return AppError::internal(std::move(text));
}

Status GtkFacilities::reveal_item(const std::string& path) {
  std::filesystem::path item(path);
  // A relative path is rejected before the filesystem is touched.
  if (!item.is_absolute()) {
    return AppError::internal(fmt::format("Failed to show {}: the path is not absolute", path));
  }
  std::error_code ec;
  // If exists reports an error through ec, it returns false, so that case also reads as missing.
  if (!std::filesystem::exists(item, ec)) {
    return AppError::internal(fmt::format("Failed to show {}: no such file or folder", path));
  }
  // The file manager opens on the folder that holds the item.
  char* uri = g_filename_to_uri(item.parent_path().c_str(), nullptr, nullptr);
  if (uri == nullptr) return AppError::internal(fmt::format("Failed to show {}", path));
  // A launch failure returns open_url's error text, which names the folder URI rather than the
  // item.
  Status opened = open_url(uri);
  g_free(uri);
  return opened;
}

}  // namespace tolvo::gui
