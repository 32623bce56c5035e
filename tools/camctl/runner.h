// camctl's command loop after a successful connect: sends the commands in order, stops
// when the session is lost, at a stop request (Ctrl-C) or, when asked, at the first
// failure, and ends the session politely when one is left. Returns the exit status.
#pragma once

#include "client.h"
#include "terminal.h"

#include <string>
#include <vector>

namespace camctl {

struct RunOptions {
  int timeout = 5000;
  bool stopOnError = false;
};

// A line that is not a command: blank, or a comment (first non-blank is '#').
bool isCommentOrBlank(const std::string& line);

// The commands given with -c and -f.
int runCommands(Client& client, const std::vector<std::string>& commands,
                const RunOptions& options);

// Commands read from stdin, one a line (with a prompt on a terminal); .help and .quit are
// camctl's own; end of input disconnects.
int runInteractive(Client& client, const RunOptions& options);

// The commands of a run over several cameras when neither -c nor -f gave any: the lines of
// standard input (a pipe or a file) up to its end or .quit, read before any camera is
// connected; blank, # and .help lines are skipped. Ok, or Stopped at a stop request.
ReadStatus readPipedCommands(std::vector<std::string>& commands);

// The session after connect was interrupted by a stop request: ends it politely within what
// is left of the time limit since the request.
int endInterrupted(Client& client);

}  // namespace camctl
