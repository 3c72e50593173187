// Quorvale: start-up and end of the run.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <vector>

#include "credentials/credential_service.h"
#include "document/document_service.h"
#include "http/http_service.h"
#include "lib/app_context.h"
#include "lib/app_service.h"
#include "lib/dispatcher.h"
#include "lib/stack_thread.h"
#include "lib/worker_pool.h"
#include "opener/opener_service.h"
#include "platform/environment.h"
#include "platform/host_window.h"
#include "platform/main_thread.h"
#include "platform/user_dirs.h"
#include "platform/window_desk.h"
#include "store/store_service.h"

namespace {

using namespace quorvale;

// Returned when the services or the application context cannot be built; setupFailureExit is for a
// SetupError from the host window.
constexpr int contextFailureExit = 101;
constexpr int setupFailureExit = 1;
// 8 << 20 is 8,388,608 bytes, the 8 MiB named in the thread error message below: change both
// together.
constexpr std::size_t contextStack = 8u << 20;
// How long the end of the run waits for calls still in progress.
constexpr auto drainGrace = std::chrono::seconds(3);

// The order here carries through the run: start scripts are collected and exit work is done in
// this same sequence, the opener first and the document service last. The document service also
// keeps to the desk, which must therefore outlive the returned list.
std::vector<Service> registerServices(const ServiceContext& context, const AppConfig& config, WindowDesk& desk,
                                      Automation automation) {
  std::vector<Service> services;
  services.push_back(makeOpenerService(context));
  services.push_back(makeHttpService(context));
  services.push_back(makeStoreService(context));
  services.push_back(makeCredentialService(context));
  services.push_back(makeAppService(config));
  services.push_back(makeDocumentService(desk, documentOptionsFromEnvironment(automation)));
  return services;
}

// Flattens the services' scripts into one list, keeping the registration order and each service's
// own order; a service without scripts adds nothing.
std::vector<std::string> documentStartScripts(const std::vector<Service>& services) {
  std::vector<std::string> scripts;
  for (const auto& service : services) {
    scripts.insert(scripts.end(), service.documentStartScripts.begin(), service.documentStartScripts.end());
  }
  return scripts;
}

// A failing exit step must not keep the others from running.
void runExitWork(const std::vector<Service>& services) {
  for (const auto& service : services) {
    // Exit work is optional, and calling an empty function would throw.
    if (!service.atExit) continue;
    try {
      service.atExit();
    } catch (const std::exception& e) {
      std::cerr << "Quorvale : travail de fin du service " << service.name << " en échec : " << e.what() << "\n";
    } catch (...) {
      std::cerr << "Quorvale : travail de fin du service " << service.name << " en échec\n";
    }
  }
}

// Builds the services, then the context, then the pool and dispatcher, and blocks in the host
// window until it ends. Locals are destroyed in reverse order of declaration, so moving one
// changes what is still alive when another goes.
int run() {
  const Automation automation = automationRequested();
  prepareInspectorEnvironment(automation);

  const AppConfig& config = appConfig();
  std::optional<UserDirs> dirs;
  const MainThread mainThread;  // outlives everything that hands work to it
  WindowDesk desk(mainThread);  // outlives the services that use it
  // Declared outside the try block because the dispatcher, the start scripts and the exit work use
  // it later.
  std::vector<Service> services;
  try {
    dirs = userDirsFromEnvironment(config.identifier);
    const ServiceContext serviceContext{.programDataDir = dirs->programData,
                                        .localDataDir = dirs->localData,
                                        .pageOrigin = pageOrigin(config),
                                        .applicationId = config.identifier};
    services = registerServices(serviceContext, config, desk, automation);
  } catch (const std::exception& e) {
    std::cerr << "Quorvale : échec du démarrage des services : " << e.what() << "\n";
    return contextFailureExit;
  }

  // Empty until the lambda below fills it on the other thread; both failure paths return, so later
  // code can dereference it.
  std::optional<AppContext> context;
  try {
    // The result is an error number for a thread that could not be created, hence strerror;
    // failures reported as exceptions go to the catch below.
    const int error =
        runOnThreadWithStack(contextStack, [&] { context = buildAppContext(embeddedPage(), embeddedIcons()); });
    if (error != 0) {
      std::cerr << "unable to create thread with 8MiB stack: " << std::strerror(error) << "\n";
      return contextFailureExit;
    }
  } catch (const std::exception& e) {
    std::cerr << "Quorvale : le contexte d’application généré a échoué lors de sa création : " << e.what() << "\n";
    return contextFailureExit;
  }

  // Declared after the services and the context, so on a normal return the pool is destroyed
  // before them.
  WorkerPool pool;
  const Dispatcher dispatcher(services, context->permissions, pool);
  // The setup holds plain pointers to the dispatcher, the desk and the main thread, so these
  // locals must stay alive until runHostWindow returns.
  const HostSetup setup{.config = context->config,
                        .dispatcher = &dispatcher,
                        .page = context->page,
                        .icons = context->icons,
                        .webViewProfile = dirs->webViewProfile,
                        .documentStartScripts = documentStartScripts(services),
                        .automation = automation == Automation::on,
                        .desk = &desk,
                        .mainThread = &mainThread};
  try {
    runHostWindow(setup);
  } catch (const SetupError& e) {
    std::cerr << "Failed to setup app: " << e.what() << "\n";
    return setupFailureExit;
  }

  // Calls the page made before closing finish first, so the final saves hold them.
  const bool drained = pool.stop(drainGrace);
  // Runs whether or not the pool drained, and before the early exit below, which would otherwise
  // skip it.
  runExitWork(services);
  if (!drained) {
    // A call still blocked (a stalled transfer) must not keep the process alive.
    std::fflush(nullptr);
    // Ends the process without running destructors or exit handlers, so the pool's destructor
    // never gets to wait for the blocked call. It does not promise to flush the C streams either,
    // which is why they are flushed just above. The status is 0, as after a full drain.
    std::_Exit(0);
  }
  return 0;
}

}  // namespace

int main() { return run(); }
