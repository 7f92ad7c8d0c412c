#pragma once

// The floor the service is measured against: the same answers, built with
// SQLite's C API and the standard library alone. Every call opens the file,
// prepares, binds, steps, finalizes and closes, as the service must close its
// connection before it returns.

#include <OrvoLytCore/IProjectComponent.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace orvolyt::bench {

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const char* text, std::size_t size);

class RawLibrary
{
public:
    explicit RawLibrary(const std::wstring& baseFolder);

    std::shared_ptr<IProjectComponent> GetComponentOfMaxVersion(const std::wstring& projectKey,
                                                                const std::wstring& componentId) const;
    // Plain comma-separated ids, without the service's quoting.
    std::map<std::wstring, int> GetComponentsMaxVersion(const std::wstring& projectKey,
                                                        const std::wstring& componentIds) const;
    // The scan floor: one pass over Id, Version and DirtyFlag of every row,
    // keeping nothing. The number of rows, or -1 when the table cannot be read.
    long long ScanFloor(const std::wstring& projectKey) const;
    bool IsComponentSyncable(const std::wstring& projectKey, const std::wstring& componentId, int version,
                             bool presenceOnly) const;
    std::int64_t GetLastSyncTimeStamp(const std::wstring& projectKey, std::wstring& errorText) const;

private:
    std::string path(const std::wstring& projectKey, const char* relativePath) const;

    std::string m_baseFolder;
};

} // namespace orvolyt::bench
