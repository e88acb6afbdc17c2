// selmora-demo-service: parses the command line, seeds the accounts and serves until SIGINT/SIGTERM.
#include "config/options.hpp"
#include "http/service.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include <pthread.h>

using namespace selmora::demo;

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Environment variables are looked up by name; an unset variable gives nullopt.
    auto parsed = config::parse_options(args, [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
    });
    // Any problem found before serving exits with 2; a failed bind exits with 1.
    if (auto* failure = std::get_if<AreaError>(&parsed)) {
        std::fprintf(stderr, "%s\n", failure->detail.get<std::string>().c_str());
        return 2;
    }
    const config::Options& options = std::get<config::Options>(parsed);
    if (options.help) {
        std::fputs(config::usage().c_str(), stdout);
        return 0;
    }
    const bool loopback = config::is_loopback_host(options.host);
    // Default seeded credentials are allowed only on a loopback address.
    if (!loopback && options.default_credentials()) {
        std::fprintf(
            stderr,
            "error: --host %s: refusing a non-loopback address while seeded demo credentials are at their "
            "published defaults; set every SELMORA_DEMO_*_PASSWORD and SELMORA_DEMO_MFA_SECRET first\n",
            options.host.c_str());
        return 2;
    }
    auto fault_rules = faults::parse_faults(options.faults);
    if (auto* failure = std::get_if<AreaError>(&fault_rules)) {
        std::fprintf(stderr, "error: --faults: %s\n", failure->detail.get<std::string>().c_str());
        return 2;
    }

    // Signals are taken by one waiting thread, so the server is stopped from ordinary code.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // The mask is set before any thread starts. Threads created later, including the server's
    // workers, inherit it, so only the waiter's sigwait receives SIGINT or SIGTERM. With SIGPIPE
    // ignored, writing to a closed peer returns an error instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    http::ServiceConfig config;
    config.seed = options.seed;
    config.now = options.now;
    config.accounts.access_ttl = options.access_ttl;
    config.accounts.step_up_ttl = options.step_up_ttl;
    config.accounts.pbkdf2_iterations = options.pbkdf2_iterations;
    config.faults = std::get<std::vector<faults::FaultRule>>(fault_rules);
    // Development calls, and the seeded credentials printout, follow from a loopback host.
    config.development = loopback;
    config.limits.workers = options.threads;
    config.data = options.data;
    config.key_file = options.key_file;
    config.request_log = options.request_log;
    config.seed_bot = true;
    config.seed_broker_connections = true;
    // The operator role gets the ultra plan and the operator flag. Only the mfa account gets the
    // authenticator secret; the others get an empty one.
    const std::pair<const char*, auth::Plan> plans[] = {{"pro", auth::Plan::pro},
                                                        {"free", auth::Plan::free},
                                                        {"operator", auth::Plan::ultra},
                                                        {"mfa", auth::Plan::pro}};
    for (const auto& [role, plan] : plans) {
        const auto& setting = options.account(role);
        config.seeded.push_back(
            auth::SeedAccount{setting.email, setting.password, plan, std::string(role) == "operator",
                              std::string(role) == "mfa" ? options.mfa_secret : std::string()});
    }

    std::unique_ptr<http::Service> service;
    try {
        // A StoreError message is printed as is, while other failures such as bad seed data get an
        // "error:" prefix.
        service = std::make_unique<http::Service>(config);
    } catch (const store::StoreError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
        return 2;
    }
    // With port 0 the returned port is the one actually bound, and that is what gets printed.
    const int port = service->bind(options.host, options.port);
    if (port < 0) {
        std::fprintf(stderr, "error: %s:%d: cannot listen there (is the port taken?)\n", options.host.c_str(),
                     options.port);
        return 1;
    }

    std::printf("selmora-demo-service listening on http://%s:%d (seed %llu, %s clock%s)\n",
                options.host.c_str(), port, static_cast<unsigned long long>(options.seed),
                options.now ? "pinned" : "real", loopback ? ", development calls on" : "");
    if (options.data == ":memory:")
        std::printf("Store: in memory (--data :memory:); nothing is kept after this run.\n");
    else
        std::printf("Store: %s, sealing key %s (delete the store with its -wal and -shm files to start "
                    "afresh)\n",
                    options.data.c_str(), options.key_file.c_str());
    if (loopback) {
        std::printf("Seeded accounts (development only):\n");
        // Passwords are shown only while at their defaults; values set through the environment
        // print as "(as set)".
        for (const auto& setting : options.seeded)
            std::printf("  %-8s %-28s password %s\n", setting.role.c_str(), setting.email.c_str(),
                        setting.password_default ? setting.password.c_str() : "(as set)");
        std::printf("  authenticator secret of %s: %s\n", options.account("mfa").email.c_str(),
                    options.mfa_secret_default ? options.mfa_secret.c_str() : "(as set)");
    }
    std::fflush(stdout);

    // Captures by reference; service and signals outlive the thread because it is joined before
    // the service is reset.
    std::thread waiter([&] {
        int received = 0;
        sigwait(&signals, &received);
        std::printf("selmora-demo-service: signal %d, stopping\n", received);
        std::fflush(stdout);
        service->stop();
    });
    const bool served = service->run();
    // run() also returns when listening fails; wake the waiter so it can be joined.
    if (waiter.joinable()) {
        // SIGTERM is blocked and in the waited set, so sending it to the waiter completes its
        // sigwait; the waiter then calls stop() and returns.
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
    }
    // Destroyed only after the join, so the waiter never calls into a freed service.
    service.reset();
    return served ? 0 : 1;
}
