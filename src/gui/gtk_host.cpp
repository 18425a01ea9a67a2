#include "gui/gtk_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/startup.h"
#include "gui/gtk_facilities.h"
#include "gui/print_setup.h"
#include "platform/bridge_script.h"
#include "platform/invoke_router.h"
#include "platform/page_scheme.h"
#include "platform/print_paper.h"

namespace tolvo::gui {

using app::kFatalExitStatus;
using dispatch::CommandReply;
using dispatch::Dispatcher;

// The host is built from the platform layer's interfaces and helpers throughout.
using namespace platform;  // NOLINT(google-build-using-namespace)

namespace {

// Runs `fn` on the main thread: at once when called there, else from the main loop.
void on_main_thread(std::function<void()> fn) {
  auto* job = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// An answer that the page is still waiting for. Holds its own references so that it can be
// answered later, from the main loop, after the signal handler has returned.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* js)
      : reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(js_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(const std::string& text) {
    JSCValue* value = jsc_value_new_string(js_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }
  void answer_null() {
    JSCValue* value = jsc_value_new_null(js_);
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
};

class App {
 public:
  App(context::AppContext ctx, const SetupHook& setup, Dispatcher& dispatcher, bool automation)
      : ctx_(std::move(ctx)), setup_(setup), dispatcher_(dispatcher), automation_(automation) {}

  ~App() {
    if (gtk_app_ != nullptr) g_object_unref(gtk_app_);
  }

  int run() {
    gtk_app_ = gtk_application_new(ctx_.identity.identifier.c_str(), G_APPLICATION_NON_UNIQUE);
    g_signal_connect(gtk_app_, "activate", G_CALLBACK(+[](GtkApplication*, gpointer self) {
                       static_cast<App*>(self)->activate();
                     }),
                     this);
    // Our own arguments (--automation) are not the application's to parse.
    char* args[] = {program_name(), nullptr};
    return g_application_run(G_APPLICATION(gtk_app_), 1, args);
  }

 private:
  static char* program_name() {
    static char name[] = "tolvo-qrcode";
    return name;
  }

  // The shell's first ready event: the window with its web view, which starts loading the page,
  // then setup, once. The main loop delivers no page call before setup has returned.
  void activate() {
    if (window_ != nullptr) return;
    g_set_application_name(ctx_.identity.product_name.c_str());
    set_default_icon();
    create_window();
    if (auto ready = setup_(); !ready) fail_setup(ready.error().display());
  }

  void set_default_icon() {
    const auto& icon = ctx_.default_icon;
    GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, context::Icon::kSize,
                                  context::Icon::kSize, context::Icon::kSize * 4);
    g_bytes_unref(bytes);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
  }

  void create_window() {
    const auto& w = ctx_.window;
    window_ = GTK_WINDOW(gtk_application_window_new(gtk_app_));
    // Set once; the document's own title is never copied to the window.
    gtk_window_set_title(window_, w.title.c_str());
    gtk_window_set_default_size(window_, w.width, w.height);
    GdkGeometry geometry{};
    geometry.min_width = w.min_width;
    geometry.min_height = w.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window_, w.resizable);
    gtk_window_set_decorated(window_, w.decorations);
    gtk_window_set_deletable(window_, w.closable);
    gtk_window_set_skip_taskbar_hint(window_, w.skip_taskbar);
    gtk_window_set_keep_above(window_, w.always_on_top);
    gtk_window_set_keep_below(window_, w.always_on_bottom);
    gtk_window_set_accept_focus(window_, w.focus);
    gtk_window_set_focus_on_map(window_, w.focus);
    if (w.centered) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);

    facilities_ = std::make_unique<GtkFacilities>(window_);
    router_ = std::make_unique<InvokeRouter>(ctx_.access, dispatcher_, *facilities_);

    web_view_ = create_web_view();
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
    if (w.maximized) gtk_window_maximize(window_);
    if (w.fullscreen) gtk_window_fullscreen(window_);
    if (w.visible) gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_widget_grab_focus(GTK_WIDGET(web_view_));

    std::string entry = std::string(kPageOrigin) + "/" + w.page_entry;
    webkit_web_view_load_uri(web_view_, entry.c_str());
  }

  WebKitWebView* create_web_view() {
    WebKitWebContext* web = webkit_web_context_get_default();
    register_page_scheme(web);
    if (automation_) allow_automation(web);
    WebKitUserContentManager* content = create_content_manager();
    WebKitSettings* settings = create_settings();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content, "settings",
        settings, "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    g_object_unref(settings);
    connect_view_signals(view);
    return view;
  }

  // The page's own scheme, served from memory and treated as secure.
  void register_page_scheme(WebKitWebContext* web) {
    webkit_web_context_register_uri_scheme(
        web, std::string(kPageScheme).c_str(),
        +[](WebKitURISchemeRequest* request, gpointer self) {
          static_cast<App*>(self)->serve(request);
        },
        this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
    webkit_security_manager_register_uri_scheme_as_secure(security,
                                                          std::string(kPageScheme).c_str());
  }

  void allow_automation(WebKitWebContext* web) {
    webkit_web_context_set_automation_allowed(web, TRUE);
    g_signal_connect(
        web, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
          static_cast<App*>(self)->automation_started(session);
        }),
        this);
  }

  // The bridge script on the page's own origin, and the handlers of its invoke and print calls.
  WebKitUserContentManager* create_content_manager() {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string pattern = std::string(kPageOrigin) + "/*";
    const char* allow[] = {pattern.c_str(), nullptr};
    WebKitUserScript* script = webkit_user_script_new(
        std::string(bridge_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, std::string(kInvokeHandler).c_str(), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, std::string(kPrintHandler).c_str(), nullptr);
    std::string invoke_signal =
        "script-message-with-reply-received::" + std::string(kInvokeHandler);
    std::string print_signal = "script-message-with-reply-received::" + std::string(kPrintHandler);
    g_signal_connect(content, invoke_signal.c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
                       static_cast<App*>(self)->on_invoke(value, reply);
                       return TRUE;
                     }),
                     this);
    g_signal_connect(content, print_signal.c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
                       static_cast<App*>(self)->on_print_paper(value, reply);
                       return TRUE;
                     }),
                     this);
    return content;
  }

  WebKitSettings* create_settings() {
    const auto& w = ctx_.window;
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, w.scripts);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    return settings;
  }

  void connect_view_signals(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                       return static_cast<App*>(self)->decide_policy(decision, type);
                     }),
                     this);
    g_signal_connect(
        view, "print",
        G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation* op, gpointer self) -> gboolean {
          return static_cast<App*>(self)->print(op);
        }),
        this);
    g_signal_connect(
        view, "script-dialog",
        G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) -> gboolean {
          return static_cast<App*>(self)->script_dialog(dialog);
        }),
        this);
    // IBus, answering key by key (see GtkHost::run), leaves a press of the mouse to the web view,
    // which keeps the syllable still being composed and then resets the input method, whose
    // Hangul engine commits that syllable once more ("생산부부"). So a press first resets the
    // input method itself, as IBus does in its other mode: the syllable leaves the field and its
    // commit brings it back, once.
    g_signal_connect(
        view, "button-press-event",
        G_CALLBACK(+[](GtkWidget* widget, GdkEventButton* event, gpointer) -> gboolean {
          if (event->type == GDK_BUTTON_PRESS && event->button == 1) {
            WebKitInputMethodContext* im =
                webkit_web_view_get_input_method_context(WEBKIT_WEB_VIEW(widget));
            if (im != nullptr) webkit_input_method_context_reset(im);
          }
          return FALSE;
        }),
        nullptr);
    // A page (or the test driver) closing the view closes the window, which ends the program.
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                       auto* app = static_cast<App*>(self);
                       if (app->window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(app->window_));
                     }),
                     this);
    g_signal_connect(
        view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
          std::fprintf(stderr, "the page's web process ended (%s)\n",
                       reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                       : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit"
                                                                            : "terminated");
        }),
        nullptr);
  }

  void serve(WebKitURISchemeRequest* request) {
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<PageFile> file;
    if (auto path = page_uri_path(uri)) file = serve_page(ctx_.assets, *path);
    GInputStream* stream;
    WebKitURISchemeResponse* response;
    if (file) {
      auto* owned = new std::string(std::move(file->bytes));
      GBytes* bytes = g_bytes_new_with_free_func(
          owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
          owned);
      gint64 length = static_cast<gint64>(g_bytes_get_size(bytes));
      stream = g_memory_input_stream_new_from_bytes(bytes);
      g_bytes_unref(bytes);
      response = webkit_uri_scheme_response_new(stream, length);
      std::string type(file->content_type);
      webkit_uri_scheme_response_set_content_type(response, type.c_str());
      // The type also as a header, so that the page sees it as a served file's; nothing else
      // is added (no security policy).
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      soup_message_headers_append(headers, "Content-Type", type.c_str());
      webkit_uri_scheme_response_set_http_headers(response, headers);
    } else {
      stream = g_memory_input_stream_new();
      response = webkit_uri_scheme_response_new(stream, 0);
      webkit_uri_scheme_response_set_status(response, 404, "Not Found");
      webkit_uri_scheme_response_set_content_type(response, "text/plain");
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  // Where the calling page comes from: the web view's current address decides.
  context::CallSource call_source() const {
    const char* uri = webkit_web_view_get_uri(web_view_);
    std::string text = uri != nullptr ? uri : "";
    bool own = is_page_origin_uri(text);
    return context::CallSource{
        ctx_.window.label, own ? context::OriginKind::Local : context::OriginKind::Remote, text};
  }

  void on_invoke(JSCValue* value, WebKitScriptMessageReply* reply) {
    if (!jsc_value_is_string(value)) {
      PendingReply(reply, jsc_value_get_context(value))
          .answer(envelope(CommandReply::failure("invalid invoke message")));
      return;
    }
    // Read in place: the router bounds the message before it allocates anything for it, and
    // parses it before handle_message returns, so a huge message costs no copy here.
    std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(value), &g_free);
    // The reply's WebKit objects may be touched on the main thread only, their release included,
    // so the answer owns them and is answered and freed there; every call is answered once.
    auto* pending = new PendingReply(reply, jsc_value_get_context(value));
    router_->handle_message(call_source(), text.get(), [pending](std::string answer) {
      // Task commands answer from a worker; the page is answered on the main thread.
      on_main_thread([pending, answer = std::move(answer)] {
        pending->answer(answer);
        delete pending;
      });
    });
  }

  void on_print_paper(JSCValue* value, WebKitScriptMessageReply* reply) {
    PendingReply pending(reply, jsc_value_get_context(value));
    next_label_rule_.reset();
    if (call_source().origin == context::OriginKind::Local && jsc_value_is_string(value)) {
      char* text = jsc_value_to_string(value);
      next_label_rule_ = std::string(text);
      g_free(text);
    }
    pending.answer_null();
  }

  gboolean print(WebKitPrintOperation* op) {
    PaperChoice paper = choose_paper(
        next_label_rule_ ? std::optional<std::string_view>(*next_label_rule_) : std::nullopt);
    next_label_rule_.reset();
    set_print_paper(op, paper);
    // "Print to File" writes into the user's folder, not wherever the program was started.
    if (auto folder = user_start_folder(user_folders())) {
      gtk_print_settings_set(webkit_print_operation_get_print_settings(op),
                             GTK_PRINT_SETTINGS_OUTPUT_DIR, folder->c_str());
    }
    webkit_print_operation_run_dialog(op, window_);
    return TRUE;
  }

  gboolean script_dialog(WebKitScriptDialog* dialog) {
    if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
    GtkWidget* box = gtk_message_dialog_new(window_, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                            GTK_BUTTONS_OK_CANCEL, "%s",
                                            webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(box), ctx_.window.title.c_str());
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    webkit_script_dialog_ref(dialog);
    g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                       auto* script = static_cast<WebKitScriptDialog*>(data);
                       webkit_script_dialog_confirm_set_confirmed(script,
                                                                  response == GTK_RESPONSE_OK);
                       webkit_script_dialog_close(script);
                       webkit_script_dialog_unref(script);
                       gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     dialog);
    gtk_widget_show(box);
    return TRUE;
  }

  // The page stays on its own origin. A link to the web, mail or phone opens in the system's
  // handler instead, within the URL opener's scope.
  gboolean decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri_text = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string uri = uri_text != nullptr ? uri_text : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_page_origin_uri(uri)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    bool by_user = webkit_navigation_action_get_navigation_type(action) ==
                       WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                   webkit_navigation_action_is_user_gesture(action);
    if (by_user && call_source().origin == context::OriginKind::Local &&
        context::opener_allows(ctx_.access, uri)) {
      if (auto opened = facilities_->open_url(uri); !opened) {
        std::fprintf(stderr, "%s\n", opened.error().display().c_str());
      }
    }
    return TRUE;
  }

  void automation_started(WebKitAutomationSession* session) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, ctx_.identity.product_name.c_str());
    const auto& v = ctx_.identity.semver;
    webkit_application_info_set_version(info, static_cast<guint64>(v.major),
                                        static_cast<guint64>(v.minor),
                                        static_cast<guint64>(v.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The driver gets the one window's view; the program never opens a second one.
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                       return static_cast<App*>(self)->web_view_;
                     }),
                     this);
  }

  // Setup failed: the text goes to standard error and into a message box over the window,
  // and the program ends with status 101 once the box is closed.
  [[noreturn]] void fail_setup(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    GtkWidget* box = gtk_message_dialog_new(window_, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                            GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), ctx_.window.title.c_str());
    gtk_dialog_run(GTK_DIALOG(box));
    std::_Exit(kFatalExitStatus);
  }

  context::AppContext ctx_;
  const SetupHook& setup_;
  Dispatcher& dispatcher_;
  bool automation_;
  GtkApplication* gtk_app_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  std::unique_ptr<GtkFacilities> facilities_;
  std::unique_ptr<InvokeRouter> router_;
  std::optional<std::string> next_label_rule_;
};

}  // namespace

Status GtkHost::run(context::AppContext app_context, const SetupHook& setup,
                    Dispatcher& dispatcher) {
  bool automation = false;
  for (int i = 1; i < argc_; ++i) {
    if (std::strcmp(argv_[i], "--automation") == 0) automation = true;
  }
  // IBus talking to a GTK 3 window asynchronously (its default) hands a key that its engine does
  // not take (a digit, a sign, Enter) back to the window through the event queue, apart from the
  // text the engine commits: a keyboard-wedge reader's "b2234a", typed in Hangul mode, then
  // reaches the page as "ㅠ22ㅁ34" whenever the window is slow to empty its queue, which a
  // reader's pace alone brings about. Answering each key before the next is read keeps their
  // order. A setting of the user's own stands.
  g_setenv("IBUS_ENABLE_SYNC_MODE", "1", FALSE);
  if (!gtk_init_check(&argc_, &argv_)) {
    return AppError::internal("GTK host: cannot open a display");
  }
  App app(std::move(app_context), setup, dispatcher, automation);
  int status = app.run();
  if (status != 0) {
    return AppError::internal("GTK host: the application ended with status " +
                              std::to_string(status));
  }
  return ok_status();
}

}  // namespace tolvo::gui
