#include "recovery/report/SaveReportFile.h"

#include <cstring>
#include <ctime>
#include <sstream>

namespace qis {

SavedFileObserver SaveReportFile::collector()
{
    return [this](const SavedFileRecord& record) {
        std::lock_guard lock(mutex_);
        records_.push_back(record);
    };
}

std::string SaveReportFile::write(const OutputFolder& folder, const ReportMeta& meta, std::string& error)
{
    std::ostringstream text;
    {
        std::lock_guard lock(mutex_);
        if (records_.empty())
            return {};
        writeJsonReport(text, records_, meta);
    }
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    SavedFile file;
    if (!file.create(folder, std::string("qsalvage-report-") + stamp + ".json")) {
        error = std::strerror(file.lastError());
        return {};
    }
    const std::string bytes = text.str();
    if (!file.write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}) || !file.close()) {
        error = std::strerror(file.lastError());
        file.discard();
        return {};
    }
    return file.name();
}

} // namespace qis
