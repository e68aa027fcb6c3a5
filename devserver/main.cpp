// ludaro-devserver: a working stand-in for the ludaro server, for the demo
// and for end-to-end tests.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <csignal>
#include <iostream>
#include <thread>

#include "app.h"
#include "catalogue.h"
#include "crypto.h"
#include "db.h"
#include "demo.h"
#include "front.h"
#include "options.h"
#include "pictures.h"

namespace {

using namespace ludaro::devserver;

// The host as it goes into an address clients can use.
std::string url_host(const std::string& host) {
  // A wildcard address is good for listening but not for connecting, so the printed address names
  // loopback of the same family instead.
  if (host == "0.0.0.0") {
    return "127.0.0.1";
  }
  if (host == "::" || host == "[::]") {
    return "[::1]";
  }
  // A bare IPv6 address needs brackets so that its colons don't run into the port: "fe80::1"
  // becomes "[fe80::1]".
  if (host.find(':') != std::string::npos && !host.starts_with('[')) {
    return "[" + host + "]";
  }
  return host;
}

int run(const Options& options) {
  // Termination signals go to one thread that stops the server, so that
  // the database is closed properly.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // New threads inherit the signal mask, so this must come before any thread starts. Otherwise a
  // signal could reach a thread that doesn't block it and end the process at once.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  Db db(options.db_path);
  {
    auto hold = db.hold();
    create_schema(db);
  }
  const Catalogue& catalogue = Catalogue::bundled();
  (void)bundled_bgg_plays();

  Settings settings;
  settings.auto_verify = options.auto_verify;
  settings.signup_limit = options.signup_limit;
  settings.odd_entries = options.odd_entries;
  App app(db, catalogue, settings);
  Front front(app, options.test_control);
  const int port = front.bind(options.host, options.port);
  if (port < 0) {
    std::cerr << "ludaro-devserver: cannot listen on " << options.host << " port " << options.port
              << '\n';
    return 1;
  }
  // With --port 0 the real port is known only after bind(), so the address can't be set earlier.
  app.settings.base_url = "http://" + url_host(options.host) + ":" + std::to_string(port);

  if (options.seed_demo) {
    // A well-known password only where nobody else can connect.
    const std::string password = options.demo_password.value_or(
        loopback_host(options.host) ? DEFAULT_DEMO_PASSWORD : random_password());
    seed_demo(app, password, options.demo_games);
    std::cout << "ludaro-devserver: demo user name: " << DEMO_USERNAME << '\n'
              << "ludaro-devserver: demo password: " << password << '\n';
  }
  // std::endl flushes, so a test reading this through a pipe gets the address while the server is
  // still running.
  std::cout << "ludaro-devserver listening on " << app.settings.base_url << std::endl;

  std::atomic<bool> signalled{false};
  std::thread stopper([&] {
    int signal = 0;
    sigwait(&signals, &signal);
    signalled = true;
    front.stop();
  });
  front.serve();
  // serve() can also return without a signal. The stopper would then sit in sigwait() and join()
  // would never finish, so it is sent the signal it waits for.
  if (!signalled) {
    pthread_kill(stopper.native_handle(), SIGTERM);
  }
  stopper.join();
  release_drawing_caches();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Writing to a connection the client has closed would otherwise kill the process; now the write
  // just fails with an error.
  std::signal(SIGPIPE, SIG_IGN);
  std::string error;
  const auto options = ludaro::devserver::parse_options(argc, argv, error);
  // Exit status 2 means a mistake on the command line, 1 a failure while starting or running.
  if (!options) {
    std::cerr << "ludaro-devserver: " << error << "\n\n" << ludaro::devserver::USAGE;
    return 2;
  }
  if (options->help) {
    std::cout << ludaro::devserver::USAGE;
    return 0;
  }
  if (options->test_control && !ludaro::devserver::loopback_host(options->host)) {
    std::cerr << "ludaro-devserver: --test-control is only allowed on a loopback address\n";
    return 2;
  }
  try {
    return run(*options);
  } catch (const std::exception& failure) {
    std::cerr << "ludaro-devserver: " << failure.what() << '\n';
    return 1;
  }
}
