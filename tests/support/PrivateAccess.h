#pragma once

// Reaches the service's private members from tests without touching its
// header: an explicit template instantiation may name private members, and
// the friend function it defines hands the member pointer out.

#include <OrvoLocalDbService.h>

#include <QSqlDatabase>
#include <QString>

#include <string>

namespace orvolyt::testing {

template <typename Tag, typename Tag::type Member> struct PrivateMember
{
    friend typename Tag::type get(Tag) { return Member; }
};

struct LocalDbTag
{
    using type = QSqlDatabase (OrvoLocalDbService::*)(const std::wstring&) const;
    friend type get(LocalDbTag);
};

struct TimeStampPathTag
{
    using type = QString (OrvoLocalDbService::*)(std::wstring) const;
    friend type get(TimeStampPathTag);
};

struct BaseFolderTag
{
    using type = QString OrvoLocalDbService::*;
    friend type get(BaseFolderTag);
};

template struct PrivateMember<LocalDbTag, &OrvoLocalDbService::GetLocalDb>;
template struct PrivateMember<TimeStampPathTag, &OrvoLocalDbService::GetLastSyncTimeStampPath>;
template struct PrivateMember<BaseFolderTag, &OrvoLocalDbService::m_baseFolder>;

inline QSqlDatabase GetLocalDb(const std::wstring& projectKey)
{
    return (OrvoLocalDbService::Get()->*get(LocalDbTag{}))(projectKey);
}

inline QString GetLastSyncTimeStampPath(const std::wstring& projectKey)
{
    return (OrvoLocalDbService::Get()->*get(TimeStampPathTag{}))(projectKey);
}

inline QString BaseFolder()
{
    return OrvoLocalDbService::Get()->*get(BaseFolderTag{});
}

} // namespace orvolyt::testing
