#include "several.h"

#include "exit_status.h"
#include "line_output.h"
#include "stop_request.h"
#include "summary.h"

#include <chrono>
#include <iostream>
#include <mutex>
#include <system_error>
#include <thread>

namespace camctl {

namespace {

struct Outputs {
  std::recursive_mutex& lock;
  SharedOutput out;
  SharedOutput err;
};

// One camera's whole run, as camctl runs one camera: connect, the commands, disconnect;
// a stop request ends it after the call in progress.
int runCamera(const SeveralOptions& options, Client& client, const std::string& host) {
  const int connected = client.connect(host, options.login, options.password, options.run.timeout);
  if (stop::requested()) return endInterrupted(client);
  if (connected < 0) return client.status();
  return runCommands(client, options.commands, options.run);
}

CameraOutcome runOne(const SeveralOptions& options, Outputs& outputs, const std::string& host) {
  const auto started = std::chrono::steady_clock::now();
  CameraOutcome outcome{host, {}, exit_status::kNoSession, 0};
  {
    // JSON lines name their host themselves; camctl's own messages on stderr do not.
    PrefixedStream out(outputs.out, options.format == Format::Json ? "" : host + ": ");
    PrefixedStream err(outputs.err, host + ": ");
    if (std::unique_ptr<CameraLink> link = sessionLink()) {
      Client client(out, err, std::move(link));
      client.setSecret(options.password);
      client.setFormat(options.format);
      client.setOutputLock(&outputs.lock);
      outcome.status = runCamera(options, client, host);
      outcome.calls = client.calls();
    } else {
      err << "camctl: no camera session could be made (out of memory or system objects)\n";
    }
  }
  outcome.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count();
  return outcome;
}

}  // namespace

int runSeveral(const SeveralOptions& options) {
  std::recursive_mutex lock;  // one for both streams: a terminal shows them as one
  Outputs outputs{lock, {std::cout, lock}, {std::cerr, lock}};
  std::vector<CameraOutcome> outcomes(options.hosts.size());
  std::vector<std::thread> threads;
  threads.reserve(options.hosts.size());
  for (std::size_t i = 0; i < options.hosts.size(); ++i) {
    try {
      threads.emplace_back([&options, &outputs, &outcomes, i] {
        outcomes[i] = runOne(options, outputs, options.hosts[i]);
      });
    } catch (const std::system_error& e) {
      outcomes[i] = {options.hosts[i], {}, exit_status::kNoSession, 0};
      outputs.err.write(options.hosts[i] + ": camctl: no thread for this camera: " + e.what() +
                        "\n");
    }
  }
  for (auto& t : threads) t.join();

  int status = exit_status::kOk;
  for (const auto& o : outcomes) status = exit_status::worst(status, o.status);
  if (options.format == Format::Text) {
    std::cout << "=== summary\n" << summaryTable(options.commands, outcomes) << std::flush;
  }
  return status;
}

}  // namespace camctl
