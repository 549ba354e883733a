#pragma once

#include <memory>
#include <string>

// Serves the report pages of an output directory (a run's or a sweep's) on
// the loopback interface, made from the files as they are at each request,
// so that a page that is open follows a run while it goes on.
class LiveView {
public:
    // Binds 127.0.0.1:port (0: any free port) and serves in the background
    // until destroyed; raises ConfigError when the port cannot be had.
    LiveView(const std::string& directory, int port);
    ~LiveView();
    LiveView(const LiveView&) = delete;
    LiveView& operator=(const LiveView&) = delete;

    int port() const;
    std::string url() const;
    // Seconds since the last request (since the start when none came).
    double idleSeconds() const;

private:
    struct Server;
    std::unique_ptr<Server> server_;
};

struct ViewOptions {
    std::string directory;
    int port = 8765;
    // Serving for `edaphon run --view`: the run ends when standard input does.
    bool followRun = false;
};

// Serves until SIGINT or SIGTERM; returns the exit status.
int viewCommand(const ViewOptions& options);
