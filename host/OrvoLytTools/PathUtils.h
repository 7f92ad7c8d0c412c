#pragma once

#include <OrvoLytTools/OrvoLytToolsExport.h>

#include <string>

namespace orvolyt {

class ORVOLYTTOOLS_EXPORT PathUtils
{
public:
    // The host application's per-user local application-data folder.
    static std::wstring GetAppDataLocalAppFolderPath();
};

} // namespace orvolyt
