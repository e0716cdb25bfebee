// The local API as the application serves it, for the wrk benchmark: the real settings file,
// secret store, jobs file (seeded with JOBS jobs), permission checks, recording adapter and
// pipeline, in the HOME it is started with (run it inside scripts/headless-session.sh, which
// gives it a session bus, a keyring and an audio server). Prints "listening PORT" and
// "key KEY", then serves until stdin closes.
//
// Usage: local_api_server_benchmark PORT JOBS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "FinishedJobs.hpp"
#include "automation/LocalHTTPAPISettings.hpp"
#include "core/keychain/SecretStoreProtocol.hpp"
#include "core/settings/AppSettingsStore.hpp"
#include "core/storage/JobRepositoryProtocol.hpp"
#include "core/storage/StorageServiceProtocol.hpp"
#include "lifecycle/AppEnvironment.hpp"
#include "lifecycle/AppServices.hpp"
#include "localapi/LocalAPIService.hpp"

using namespace corvane;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PORT JOBS\n", argv[0]);
        return 2;
    }
    const int port = std::stoi(argv[1]);
    const int jobs = std::stoi(argv[2]);
    {
        // The history must hold every seeded job; the environment reads its limit when made.
        AppSettingsStore store;
        auto settings = store.loadSynchronously();
        settings.application.jobsHistoryLimit = std::max<std::int64_t>(jobs, 1);
        store.save(settings);
    }
    AppEnvironment environment(AppEnvironment::Options{});
    auto services = AppServices::make(environment, {}, {});
    environment.storageService()->prepareStorage(*environment.loggingService());

    auto settings = environment.appSettingsStore()->load(*environment.loggingService());
    auto api = localHTTPAPISettings(settings.automation);
    api.enabled = true;
    api.port = port;
    setLocalHTTPAPISettings(settings.automation, api);
    environment.appSettingsStore()->save(settings);
    services->ensureLocalAPIKey(settings);
    const auto reference = localHTTPAPISettings(settings.automation).apiKeyKeychainRef;
    const auto key = reference ? environment.keychainStore()->load(*reference) : std::nullopt;
    if (!key) {
        std::fprintf(stderr, "no API key in the secret store (is a keyring running?)\n");
        return 1;
    }
    environment.jobRepository()->save(bench::finishedJobs(jobs));
    if (environment.jobRepository()->snapshot()->size() != static_cast<std::size_t>(jobs)) {
        std::fprintf(stderr, "the jobs were not saved\n");
        return 1;
    }

    const auto service = services->localAPIService();
    service->start();
    // The listener starts on its own thread; the script waits for the port to answer.
    std::printf("listening %d\nkey %s\n", port, key->c_str());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
