#pragma once

#include "platform/OutputFolder.h"
#include "recovery/report/Report.h"

#include <mutex>
#include <string>
#include <vector>

namespace qis {

// The records of one save, gathered from the save's thread as files are
// written, and then written as a JSON report into the output folder beside
// the files: "qsalvage-report-20261211T120000Z.json" (another name when one
// is there already; nothing is overwritten).
class SaveReportFile {
public:
    // The observer a save hands each record to; safe from any thread.
    SavedFileObserver collector();

    // Writes the report; the name it got, or empty when nothing was saved
    // (no report) or it could not be written whole (`error` says why, and
    // no part of it is left).
    std::string write(const OutputFolder& folder, const ReportMeta& meta, std::string& error);

private:
    std::mutex mutex_;
    std::vector<SavedFileRecord> records_;
};

} // namespace qis
