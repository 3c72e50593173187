/*
 * Shows GTK's native save chooser without blocking and passes the chosen path to a callback.
 * startSaveDialog leaves a SaveJob to the response handler, which disconnects itself, reads the
 * path, calls done and queues releaseJob to free the job and its dialog from the main loop.
 */
#include "platform/save_dialog.h"

#include <memory>

#include "glib/glib_ptr.h"

namespace quorvale {

namespace {

struct SaveJob {
  // GTK does not keep a native dialog alive while it shows; this reference does.
  GObjectPtr<GtkFileChooserNative> dialog;
  std::function<void(std::optional<std::filesystem::path>)> done;
};

gboolean releaseJob(gpointer data) {
  std::unique_ptr<SaveJob>(static_cast<SaveJob*>(data));
  return G_SOURCE_REMOVE;
}

void onResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* job = static_cast<SaveJob*>(data);
  // With the handler gone, a second response can neither call done again nor reach a freed job.
  g_signal_handlers_disconnect_by_data(dialog, job);
  // Stays empty on cancel, and also when GTK has no file name for an accepted choice.
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    GCharPtr name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    if (name) chosen = std::filesystem::path(name.get());
  }
  job->done(std::move(chosen));
  // The dialog is released outside its own signal.
  g_idle_add(releaseJob, job);
}

}  // namespace

void startSaveDialog(GtkWindow* parent, const std::string& suggestedName,
                     std::function<void(std::optional<std::filesystem::path>)> done) {
  auto job = std::make_unique<SaveJob>();
  job->dialog = adopt(gtk_file_chooser_native_new("Enregistrer l’export", parent, GTK_FILE_CHOOSER_ACTION_SAVE,
                                                  "_Enregistrer", "_Annuler"));
  job->done = std::move(done);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(job->dialog.get());
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (!suggestedName.empty()) gtk_file_chooser_set_current_name(chooser, suggestedName.c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(job->dialog.get()), TRUE);
  g_signal_connect(job->dialog.get(), "response", G_CALLBACK(onResponse), job.get());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(job->dialog.get()));
  job.release();  // owned by the response handler
}

}  // namespace quorvale
