// tolvo-webkit-print PAGE.html OUT.pdf: prints a saved page through WebKitGTK to a PDF file, on
// the paper the window's host would set for it, without a dialog.
//
// Test-only. The window's own print opens the system's print dialog, and WebKit prints nothing at
// all while WebDriver drives the window; so the window suite saves the page as it stands when the
// print would start (its label node and label page rule in place) and hands it to this tool. The
// paper comes from the same choice and the same page setup as in the host: the text of the label
// page rule, when the page has one, read as the window's bridge reads it before each print.
// Needs a display (Xvfb). Exit status 0 once the file is written, 1 on a failure, 2 on bad
// arguments.
#include <cstdio>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gui/print_setup.h"
#include "platform/print_paper.h"

namespace tolvo::e2e {
namespace {

// Run once the page has loaded: waits for its fonts and pictures, then answers the text of its
// label page rule, or null.
constexpr const char* kLabelRuleScript = R"JS(
  await document.fonts.ready;
  await Promise.all([...document.images].map((image) => image.decode().catch(() => null)));
  const rule = document.getElementById('label-page-override');
  return rule ? String(rule.textContent) : null;
)JS";

constexpr guint kGiveUpSeconds = 60;

struct Job {
  WebKitWebView* view = nullptr;
  std::string output_uri;
  bool ended = false;
  int status = 1;
};

// The first outcome counts: a failed print still sends "finished" after "failed".
void end(Job& job, int status) {
  if (job.ended) return;
  job.ended = true;
  job.status = status;
  gtk_main_quit();
}

void fail(Job& job, const std::string& text) {
  if (!job.ended) std::fprintf(stderr, "tolvo-webkit-print: %s\n", text.c_str());
  end(job, 1);
}

void print_on(Job& job, std::optional<std::string> label_rule) {
  platform::PaperChoice paper = platform::choose_paper(
      label_rule ? std::optional<std::string_view>(*label_rule) : std::nullopt);
  WebKitPrintOperation* op = webkit_print_operation_new(job.view);
  gui::set_print_paper(op, paper);
  // The host leaves the printer to the dialog; here it is the file printer, writing PDF.
  GtkPrintSettings* settings =
      gtk_print_settings_copy(webkit_print_operation_get_print_settings(op));
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, job.output_uri.c_str());
  webkit_print_operation_set_print_settings(op, settings);
  g_object_unref(settings);
  g_signal_connect(op, "failed",
                   G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer data) {
                     fail(*static_cast<Job*>(data), error->message);
                   }),
                   &job);
  g_signal_connect(op, "finished", G_CALLBACK(+[](WebKitPrintOperation* op, gpointer data) {
                     end(*static_cast<Job*>(data), 0);
                     g_object_unref(op);
                   }),
                   &job);
  webkit_print_operation_print(op);
}

void on_rule(GObject* view, GAsyncResult* result, gpointer data) {
  auto& job = *static_cast<Job*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr) {
    fail(job, error->message);
    g_error_free(error);
    return;
  }
  std::optional<std::string> rule;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    rule = text;
    g_free(text);
  }
  g_object_unref(value);
  print_on(job, std::move(rule));
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  webkit_web_view_call_async_javascript_function(view, kLabelRuleScript, -1, nullptr, nullptr,
                                                 nullptr, nullptr, on_rule, data);
}

int run(const char* page, const char* output) {
  // The file printer is named in the C locale's words.
  gtk_disable_setlocale();
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "tolvo-webkit-print: cannot open a display\n");
    return 1;
  }
  GError* error = nullptr;
  char* page_uri = g_filename_to_uri(page, nullptr, &error);
  char* output_uri = page_uri != nullptr ? g_filename_to_uri(output, nullptr, &error) : nullptr;
  if (output_uri == nullptr) {
    std::fprintf(stderr, "tolvo-webkit-print: %s\n", error->message);
    g_error_free(error);
    g_free(page_uri);
    return 2;
  }
  Job job;
  job.output_uri = output_uri;
  g_free(output_uri);
  // The window's size, so that the page is laid out for the screen as the window lays it out.
  GtkWidget* window = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  // Ephemeral: the tool leaves no cache or storage behind.
  WebKitWebContext* web = webkit_web_context_new_ephemeral();
  job.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(web));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(job.view));
  gtk_widget_show_all(window);
  g_signal_connect(job.view, "load-changed", G_CALLBACK(on_load), &job);
  g_signal_connect(job.view, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char* uri, GError* error,
                                  gpointer data) -> gboolean {
                     fail(*static_cast<Job*>(data), std::string(uri) + ": " + error->message);
                     return TRUE;
                   }),
                   &job);
  g_timeout_add_seconds(
      kGiveUpSeconds,
      [](gpointer data) -> gboolean {
        fail(*static_cast<Job*>(data), "no print within the time limit");
        return G_SOURCE_REMOVE;
      },
      &job);
  webkit_web_view_load_uri(job.view, page_uri);
  g_free(page_uri);
  gtk_main();
  // Ended here rather than left to notice the tool is gone, so that nothing it does outlives it.
  webkit_web_view_terminate_web_process(job.view);
  gtk_widget_destroy(window);
  g_object_unref(web);
  return job.status;
}

}  // namespace
}  // namespace tolvo::e2e

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tolvo-webkit-print PAGE.html OUT.pdf\n");
    return 2;
  }
  return tolvo::e2e::run(argv[1], argv[2]);
}
