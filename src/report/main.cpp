// edaphon-web: `edaphon report` and `edaphon view`, in a program of their
// own so that only they load the web server.
#include <CLI/CLI.hpp>

#include "app/CommandLine.h"
#include "report/Report.h"
#include "report/View.h"

int main(int argc, char** argv) {
    CLI::App app{"edaphon: individual-based simulation of a soil food web."};
    app.name("edaphon");
    app.require_subcommand(1, 1);

    ReportOptions report;
    CLI::App* reportCommandLine =
        app.add_subcommand("report", "Write the pages of a run or a sweep to DIR/report/index.html");
    reportCommandLine->add_option("DIR", report.directory, "A run's output directory or a sweep's folder")->required();

    ViewOptions view;
    CLI::App* viewCommandLine =
        app.add_subcommand("view", "Serve the pages of a run or a sweep on 127.0.0.1, following it while it runs");
    viewCommandLine->add_option("DIR", view.directory, "A run's output directory or a sweep's folder")->required();
    std::string port = "8765";
    viewCommandLine->add_option("--port", port, "Port (default 8765; 0: any free port)");
    // Started by `edaphon run --view`: serves until the run closes this
    // program's standard input, then until the page has had the final state.
    viewCommandLine->add_flag("--follow-run", view.followRun)->group("");

    if (const std::optional<int> status = parseCommandLine(app, argc, argv)) {
        return *status;
    }
    if (*reportCommandLine) {
        return guarded([&] { return reportCommand(report); });
    }
    return guarded([&] {
        view.port = portOption("--port", port);
        return viewCommand(view);
    });
}
