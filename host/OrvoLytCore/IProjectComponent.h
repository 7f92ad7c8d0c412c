#pragma once

#include <OrvoLytCore/IComponent.h>
#include <OrvoLytCore/OrvoLytCoreExport.h>

#include <string>

namespace orvolyt {

// The host's record of one component of a project.
struct ORVOLYTCORE_EXPORT IProjectComponent : IComponent
{
    IProjectComponent();
    virtual ~IProjectComponent();

    std::wstring m_componentId;
    std::wstring m_name;
    std::wstring m_description;
    std::wstring m_categoryCode;
    int m_state;
    int m_version;
    std::wstring m_publicCompId;
    std::wstring m_localPath;
};

} // namespace orvolyt
