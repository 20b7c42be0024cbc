#pragma once
// What a report file holds before a run appends to it: the reports of
// earlier runs, counted by the first line of each one's summary.

#include <cstdint>
#include <string>

namespace trirec {

// The line of every report's summary that the count looks for, from the
// start of a line.
inline constexpr const char* kReportSummaryStart =
    "Minimal DGS reconciliation cost: ";

// The number of reports in the regular file at path, or -1 when it is
// missing, empty, not a regular file or cannot be read.
std::int64_t CountReportsHeld(const std::string& path);

// "report.txt already held 2 reports; this run appended a third", said
// after the append, or the like for a file holding other text; empty for a
// missing or empty file.
std::string ReportsHeldNote(const std::string& path);

}  // namespace trirec
