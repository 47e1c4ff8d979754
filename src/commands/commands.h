// Constructors of every command and command group below the root. The root
// command (climain) adds them in its fixed order. Each lives in the
// <noun>_cmd.cpp of its folder, which holds the wiring (use line, help,
// flags, the options made from them and the real dependencies); the run
// functions sit beside it in <noun>.h/.cpp.
#pragma once

#include <memory>

#include "cli/command.h"

namespace tv::commands {

using CommandPtr = std::unique_ptr<cli::Command>;

// Server snapshots and server reads.
CommandPtr InitCmd();        // "init [dsId...]"
CommandPtr MetricInitCmd();  // "metric-init [metricId...]"
CommandPtr IconCmd();        // group "icon"
CommandPtr ParameterCmd();   // group "parameter"
CommandPtr ScreenshotCmd();  // "screenshot <pageId>"

// Identifier generators.
CommandPtr GenIDCmd();        // "genid [count]"
CommandPtr GenAlphaIDCmd();   // "gen-alpha-id [count]"
CommandPtr GenLayoutIDCmd();  // "gen-layout-id <prefix> [count]"

// Build, package and publish.
CommandPtr PreviewCmd();  // "preview [dir]"
CommandPtr PublishCmd();  // "publish [dir]"
CommandPtr PackCmd();     // "pack [dir]"
CommandPtr UploadCmd();   // "upload [package.zip]"

// Checkout, change summary and reference checks.
CommandPtr CheckoutCmd();             // "checkout <pageId>"
CommandPtr DiffCmd();                 // "diff [dir]"
CommandPtr CheckDatasetUsageCmd();    // "check-dataset-usage <dir>"
CommandPtr CheckDatasetSwitchCmd();   // "check-dataset-switch <dir>"
CommandPtr CheckMetricSwitchCmd();    // "check-metric-switch <dir>"

// Server resources and live editing.
CommandPtr CardCmd();  // hidden group "card"
CommandPtr PageCmd();  // group "page"
CommandPtr DirCmd();   // group "dir"
CommandPtr LiveCmd();  // hidden group "live"

// Themes.
CommandPtr ThemeCmd();       // group "theme"
CommandPtr ThemeColorCmd();  // group "theme-color"

// Complex report templates.
CommandPtr ReportCmd();  // group "report"

}  // namespace tv::commands
