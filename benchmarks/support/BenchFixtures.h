#pragma once

// Product libraries for the benchmarks, generated with SQLite's C API: C
// components with V versions each (V is 10, or 1 in the file of one row per
// component), every twentieth component withdrawn by one DirtyFlag 2 row, the
// six columns the service reads plus two it does not.

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QTemporaryDir;

namespace orvolyt::bench {

inline constexpr int kVersionsPerComponent = 10;

struct FixtureFile
{
    int rows = 0;
    int versions = kVersionsPerComponent;
    bool indexed = true;
    std::wstring projectKey;

    int components() const { return rows / versions; }
    // "1000000 rows", with ", no index" or ", 1 per id" where it is one of those.
    std::string label() const;
};

class Fixtures
{
public:
    Fixtures();
    ~Fixtures();
    Fixtures(const Fixtures&) = delete;
    Fixtures& operator=(const Fixtures&) = delete;

    // Generates the files under `cacheFolder` that a finished earlier run did
    // not leave there, each on its own; an empty folder means a temporary one
    // that goes with this object. False with the reason in `error` on failure.
    bool prepare(const QString& cacheFolder, bool small, std::string& error);
    // Finds the files a finished earlier run left in `cacheFolder`, generating none.
    bool find(const QString& cacheFolder, bool small, std::string& error);

    // The host's base folder: it holds one project folder per file.
    const QString& baseFolder() const { return m_base; }
    // Row counts of the indexed files of 10 versions per component, smallest
    // first; the largest also comes without an index, and as many components
    // with one row each.
    const std::vector<int>& rowCounts() const { return m_rowCounts; }
    const FixtureFile& indexed(int rows) const;
    const FixtureFile& largest() const { return indexed(m_rowCounts.back()); }
    const FixtureFile& unindexed() const;
    const FixtureFile& onePerComponent() const;
    // The three files of the largest size: indexed, without index, one row per component.
    std::vector<const FixtureFile*> bigFiles() const { return {&largest(), &unindexed(), &onePerComponent()}; }
    // The project that also holds a time.txt, and the time stamp in it.
    const std::wstring& timeStampProject() const { return indexed(m_rowCounts.front()).projectKey; }
    static std::int64_t TimeStamp() { return 1734876543210; }

private:
    void describe(const QString& base, bool small);
    bool complete(const FixtureFile& file) const;
    bool generate(const FixtureFile& file, std::string& error) const;

    QString m_base;
    std::unique_ptr<QTemporaryDir> m_temporary;
    std::vector<int> m_rowCounts;
    std::vector<FixtureFile> m_files;
};

// The id of component `index`; indexes at or beyond a file's component count
// name components that file does not hold.
std::wstring ComponentId(unsigned index);

// `count` distinct ids of `file`'s components in a scrambled order, the same on every run.
std::vector<std::wstring> SampleIds(const FixtureFile& file, int count);

std::wstring JoinIds(const std::vector<std::wstring>& ids);

// The list sizes measured on a file: 10, 100, ... as far as it has components.
std::vector<int> ListSizes(const FixtureFile& file);
// "1000 ids, <the file's label>".
std::string ListSize(int count, const FixtureFile& file);

} // namespace orvolyt::bench
