/*
 * Runs a WebKit print operation to its end and reports the outcome through a callback.
 * startPrintOperation ties a PrintJob to the operation's two signals, then prints to a PDF or
 * opens the dialog. Once printing is under way the job belongs to the signal path: onFailed notes
 * the reason, onFinished reports it and an idle callback frees the job. When the dialog ends
 * without printing, the start function reports and frees the job itself.
 */
#include "platform/print_operation.h"

#include <memory>

#include "glib/glib_ptr.h"

namespace quorvale {

namespace {

struct PrintJob {
  GObjectPtr<WebKitPrintOperation> operation;
  std::function<void(PrintResult)> done;
  // Set by onFailed and read by onFinished; empty means that the job printed.
  std::optional<std::string> failure;
};

gboolean releaseJob(gpointer data) {
  std::unique_ptr<PrintJob>(static_cast<PrintJob*>(data));
  return G_SOURCE_REMOVE;
}

// Only records the text: calling done here as well would report the job twice.
void onFailed(WebKitPrintOperation*, GError* error, gpointer data) {
  auto* job = static_cast<PrintJob*>(data);
  job->failure = error && error->message ? error->message : "erreur d’impression";
}

// "finished" follows "failed" too. The operation is released later, outside its own signal.
void onFinished(WebKitPrintOperation* operation, gpointer data) {
  auto* job = static_cast<PrintJob*>(data);
  g_signal_handlers_disconnect_by_data(operation, job);
  job->done(PrintResult{.printed = !job->failure, .failure = job->failure});
  g_idle_add(releaseJob, job);
}

GObjectPtr<GtkPageSetup> a4Portrait() {
  auto setup = adopt(gtk_page_setup_new());
  // The page setup keeps a copy, so this paper size is freed on return.
  const GOwned<GtkPaperSize, gtk_paper_size_free> a4{gtk_paper_size_new(GTK_PAPER_NAME_A4)};
  gtk_page_setup_set_paper_size(setup.get(), a4.get());
  gtk_page_setup_set_orientation(setup.get(), GTK_PAGE_ORIENTATION_PORTRAIT);
  return setup;
}

// GTK's file printer carries its translated name.
GObjectPtr<GtkPrintSettings> pdfFileSettings(const std::filesystem::path& file) {
  auto settings = adopt(gtk_print_settings_new());
  // Looked up in GTK's own text domain, not the program's: where GTK shows a translation, the
  // English name would match no printer.
  gtk_print_settings_set_printer(settings.get(), g_dgettext("gtk30", "Print to File"));
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  // A file URI needs an absolute path. When the conversion fails the result is null and the output
  // setting is left out.
  GCharPtr uri(g_filename_to_uri(std::filesystem::absolute(file).c_str(), nullptr, nullptr));
  if (uri) gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
  return settings;
}

}  // namespace

void startPrintOperation(WebKitWebView* view, GtkWindow* parent, const std::optional<std::filesystem::path>& pdfFile,
                         std::function<void(PrintResult)> done) {
  auto job = std::make_unique<PrintJob>();
  job->operation = adopt(webkit_print_operation_new(view));
  job->done = std::move(done);
  WebKitPrintOperation* operation = job->operation.get();
  webkit_print_operation_set_page_setup(operation, a4Portrait().get());
  g_signal_connect(operation, "failed", G_CALLBACK(onFailed), job.get());
  g_signal_connect(operation, "finished", G_CALLBACK(onFinished), job.get());

  if (pdfFile) {
    webkit_print_operation_set_print_settings(operation, pdfFileSettings(*pdfFile).get());
    webkit_print_operation_print(operation);
    job.release();  // owned by the signal handlers until "finished"
    return;
  }
  // The dialog runs its own loop; the page's other calls are still answered meanwhile.
  if (webkit_print_operation_run_dialog(operation, parent) == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
    job.release();
    return;
  }
  // No print has begun, so no "finished" will come to report or free the job. The handlers are
  // disconnected before the unique_ptr deletes what they point to.
  g_signal_handlers_disconnect_by_data(operation, job.get());
  job->done(PrintResult{.printed = false, .failure = std::nullopt});
}

}  // namespace quorvale
