// Many components at once: the version map for growing id lists on the three
// large files (indexed, without index, one row per component) against raw
// sqlite3 and the scan floor, each list plan forced against the one the library
// chooses, and the peak memory of the largest list.

#include "Benchmarks.h"
#include "PeakRss.h"
#include "RawSqlite.h"

#include <ComponentReader.h>
#include <ConnectionRegistry.h>
#include <OrvoLocalDbService.h>

#include <QSqlDatabase>

#include <cstdio>
#include <fstream>
#include <optional>

using namespace orvolyt;
using namespace orvolyt::bench;

namespace {

using VersionMap = std::map<std::wstring, int>;

// Library ÷ raw sqlite3 (Id IN (...)) and ÷ the scan floor.
constexpr Target kMapTarget{1.10, 1.05};
constexpr Target kLongIndexedTarget{0.6, 0};
constexpr Target kLongUnindexedTarget{0.4, 0};
constexpr Target kScanFloorTarget{4.0, 0};
// The chosen plan ÷ the better of the two.
constexpr Target kPlanTarget{1.3, 0};
// With the Qt row source forced, no worse than the library before it read through
// SQLite's own functions (7e45096), measured on the benchmark machine with these
// fixtures and this baseline. Instructions: 1.324 at 1,000 ids, 1.259 at 10,000.
// Time: 1.29-1.31 and 1.34 at 1,000 and 10,000 ids; without index 1.05 and
// 2.08. At 100,000 ids, where one scan serves, well under the raw lookups.
struct QtRowsTarget
{
    bool indexed;
    int ids;
    Target target;
};
constexpr QtRowsTarget kQtRowsTargets[] = {
    {true, 1000, {1.31, 1.33}}, {true, 10000, {1.34, 1.26}}, {true, 100000, {0.6, 0}},
    {false, 1000, {1.05, 0}},   {false, 10000, {2.08, 0}},   {false, 100000, {0.6, 0}},
};
constexpr int kLongList = 100000;

// The sizes at which the plans are compared, as far as the file has components.
std::vector<int> planSizes(const FixtureFile& file)
{
    std::vector<int> sizes;
    for (const int count : {1000, 4000, 10000, 32000, 100000}) {
        if (count <= file.components())
            sizes.push_back(count);
    }
    return sizes;
}

// Calls that read much of a large file take about a second or more.
bool slow(int count, const FixtureFile& file)
{
    return count >= 32000 || (!file.indexed && file.rows >= 1000000);
}

// Every listed component that is not withdrawn, each at its newest version.
bool plausible(const VersionMap& versions, std::size_t listed, int newest)
{
    if (versions.empty() || versions.size() > listed)
        return false;
    for (const auto& entry : versions) {
        if (entry.second != newest)
            return false;
    }
    return true;
}

// One id list of a file, made when first used: the executable sets up dozens
// of lists and most runs (a filter, a count under valgrind) use few of them.
// Also the baseline's answer, computed once for every check that needs it.
class List
{
public:
    List(const RawLibrary& raw, const FixtureFile& file, int count)
        : m_raw(raw)
        , m_file(file)
        , m_count(count)
    {
    }

    const FixtureFile& file() const { return m_file; }
    int count() const { return m_count; }

    // As the host writes it: ids separated by commas.
    const std::wstring& text()
    {
        if (m_text.empty())
            m_text = JoinIds(SampleIds(m_file, m_count));
        return m_text;
    }
    const QStringList& ids()
    {
        if (m_ids.isEmpty()) {
            for (const std::wstring& id : SampleIds(m_file, m_count))
                m_ids.append(QString::fromStdWString(id));
        }
        return m_ids;
    }

    bool agrees(const VersionMap& versions)
    {
        if (!m_answer)
            m_answer = m_raw.GetComponentsMaxVersion(m_file.projectKey, text());
        return versions == *m_answer && plausible(versions, static_cast<std::size_t>(m_count), m_file.versions);
    }

private:
    const RawLibrary& m_raw;
    const FixtureFile& m_file;
    int m_count;
    std::wstring m_text;
    QStringList m_ids;
    std::optional<VersionMap> m_answer;
};

void addMap(Table& table, const RawLibrary& raw, const std::shared_ptr<List>& list, Target target, Cost cost)
{
    const std::wstring key = list->file().projectKey;
    AddPair(
        table, "GetComponentsMaxVersion", ListSize(list->count(), list->file()),
        [key, list] {
            benchmark::DoNotOptimize(OrvoLocalDbService::Get()->GetComponentsMaxVersion(key, list->text()));
        },
        [key, list, &raw] { benchmark::DoNotOptimize(raw.GetComponentsMaxVersion(key, list->text())); },
        [key, list] { return list->agrees(OrvoLocalDbService::Get()->GetComponentsMaxVersion(key, list->text())); },
        target, cost);
}

std::shared_ptr<List> makeList(const RawLibrary& raw, const FixtureFile& file, int count)
{
    return std::make_shared<List>(raw, file, count);
}

std::string scanFloorName(const FixtureFile& file)
{
    return "scan floor/" + file.label();
}

void addScanFloor(Table& table, const RawLibrary& raw, const FixtureFile& file)
{
    const std::wstring key = file.projectKey;
    const int rows = file.rows;
    table.measure(scanFloorName(file), [key, &raw] { benchmark::DoNotOptimize(raw.ScanFloor(key)); },
                  table.check([key, rows, &raw] { return raw.ScanFloor(key) == rows; }), {0, file.rows >= 1000000});
}

void compareWithScanFloor(Table& table, const FixtureFile& file, int count, Target target)
{
    const std::string size = ListSize(count, file);
    table.compare({"GetComponentsMaxVersion",
                   size,
                   "GetComponentsMaxVersion/" + size + "/library",
                   {scanFloorName(file)},
                   "scan floor",
                   target});
}

// One plan forced (or left to the library) on a connection opened as the
// library opens it, under a name of its own.
std::optional<VersionMap> readWithPlan(const QString& connectionName, const QString& path, const QStringList& ids,
                                       detail::ReadOptions options)
{
    detail::ReadConnection connection = detail::ConnectionForRead(connectionName, path);
    if (!connection.open())
        return std::nullopt;
    return detail::ReadNewestVersions(connection.db(), ids, options);
}

// `readPath`: the row source whose plans are measured.
void addPlans(Table& table, const Fixtures& fixtures, const std::shared_ptr<List>& list, detail::ReadPath readPath)
{
    const FixtureFile& file = list->file();
    const QString path = fixtures.baseFolder() + QLatin1Char('/') + QString::fromStdWString(file.projectKey) +
                         QStringLiteral("/ProductLibrary/ProductLibrary.db3");
    const QString connectionName = QString::fromStdWString(file.projectKey) + QStringLiteral(" plans");

    const std::string size = ListSize(list->count(), file);
    const auto name = [&size](const char* plan) { return "plan/" + size + "/" + plan; };
    const std::pair<const char*, detail::ListPlan> plans[] = {{"Lookup", detail::ListPlan::Lookup},
                                                              {"Scan", detail::ListPlan::Scan},
                                                              {"Automatic", detail::ListPlan::Automatic}};
    for (const auto& [label, plan] : plans) {
        const detail::ReadOptions chosen{readPath, plan};
        table.measure(name(label),
                      [connectionName, path, list, chosen] {
                          benchmark::DoNotOptimize(readWithPlan(connectionName, path, list->ids(), chosen));
                      },
                      table.check([connectionName, path, list, chosen] {
                          return list->agrees(
                              readWithPlan(connectionName, path, list->ids(), chosen).value_or(VersionMap()));
                      }),
                      {0, slow(list->count(), file)});
    }
    table.compare({"plan Lookup", size, name("Lookup"), {name("Scan")}, "plan Scan", {}});
    table.compare(
        {"plan Automatic", size, name("Automatic"), {name("Lookup"), name("Scan")}, "better plan", kPlanTarget});
}

// `prefix`: what Table::recorded puts before a name of the run the note belongs to.
std::string perIdNote(const Table& table, const std::string& prefix, const FixtureFile& file,
                      const std::vector<int>& sizes, const char* side)
{
    std::string line = std::string("version map cost per id, ") + file.label() + ", " + side + ":";
    double first = -1;
    double last = -1;
    for (const int count : sizes) {
        if (count < 1000)
            continue;
        const double total = table.median(prefix + "GetComponentsMaxVersion/" + ListSize(count, file) + "/" + side);
        if (total < 0)
            continue;
        const double perId = total / count;
        line += " " + std::to_string(count) + " ids " + FormatTime(perId) + ";";
        if (first < 0)
            first = perId;
        last = perId;
    }
    if (first <= 0)
        return std::string();
    char growth[64];
    std::snprintf(growth, sizeof growth, " largest/smallest %.2fx", last / first);
    return line + growth;
}

void registerQtRows(Table& table, const Context& context)
{
    table.section("version maps, the Qt row source (ORVOLYT_LOCALDB_READER=qt); targets: no worse than before");
    const Fixtures& fixtures = context.fixtures;
    for (const QtRowsTarget& row : kQtRowsTargets) {
        const FixtureFile& file = row.indexed ? fixtures.largest() : fixtures.unindexed();
        if (row.ids > file.components())
            continue;
        const int counted = !row.indexed ? 0 : row.ids == 1000 ? 8 : row.ids == 10000 ? 2 : 0;
        addMap(table, context.raw, makeList(context.raw, file, row.ids), row.target,
               {counted, slow(row.ids, file) || row.ids >= 10000});
    }

    table.section("list plans, the Qt row source: Lookup ÷ Scan below 1 means lookups win; Automatic is the choice");
    for (const FixtureFile* file : {&fixtures.largest(), &fixtures.unindexed()}) {
        for (const int count : planSizes(*file))
            addPlans(table, fixtures, makeList(context.raw, *file, count), detail::ReadPath::Qt);
    }
}

} // namespace

namespace orvolyt::bench {

void RegisterVersions(Table& table, const Context& context)
{
    if (context.readPath == detail::ReadPath::Qt) {
        registerQtRows(table, context);
        return;
    }
    const Fixtures& fixtures = context.fixtures;
    const RawLibrary& raw = context.raw;
    const FixtureFile& largest = fixtures.largest();

    table.section("version maps");
    const std::vector<int> sizes = ListSizes(largest);
    for (const int count : sizes) {
        const bool targeted = count == 1000 || count == 10000;
        const Target target = targeted ? kMapTarget : count == kLongList ? kLongIndexedTarget : Target{};
        const Cost cost{count == 1000 ? 8 : count == 10000 ? 2 : 0, slow(count, largest)};
        addMap(table, raw, makeList(raw, largest, count), target, cost);
    }
    for (const FixtureFile* file : {&fixtures.unindexed(), &fixtures.onePerComponent()}) {
        for (const int count : {1000, 10000, kLongList}) {
            if (count > file->components())
                continue;
            const Target target = !file->indexed && count == kLongList ? kLongUnindexedTarget : Target{};
            addMap(table, raw, makeList(raw, *file, count), target, {0, slow(count, *file)});
        }
    }

    table.section("version map against the scan floor (one pass over Id, Version, DirtyFlag, keeping nothing)");
    for (const FixtureFile* file : fixtures.bigFiles()) {
        addScanFloor(table, raw, *file);
        const int count = std::min(kLongList, ListSizes(*file).back());
        compareWithScanFloor(table, *file, count, file->versions == 1 ? Target{} : kScanFloorTarget);
    }

    table.section("list plans: Lookup ÷ Scan below 1 means lookups win; Automatic is the library's choice");
    for (const FixtureFile* file : fixtures.bigFiles()) {
        for (const int count : planSizes(*file))
            addPlans(table, fixtures, makeList(raw, *file, count), detail::ReadPath::Native);
    }

    table.section("memory");
    table.compare({"peak resident set of a map",
                   ListSize(sizes.back(), largest),
                   PeakName(largest, "library"),
                   {PeakName(largest, "baseline")},
                   "raw sqlite3",
                   {1.2, 0},
                   true});

    table.addNote([library = table.recorded(PeakName(largest, "library")),
                   baseline = table.recorded(PeakName(largest, "baseline"))](const Table& t) {
        const double before[] = {t.figure("peak_before", library), t.figure("peak_before", baseline)};
        if (before[0] < 0 || before[1] < 0)
            return std::string();
        char line[160];
        std::snprintf(line, sizeof line,
                      "peak resident set: each side in a process of its own, %.0f and %.0f KiB before the call",
                      before[0], before[1]);
        return std::string(line);
    });
    for (const char* side : {"library", "baseline"}) {
        table.addNote([prefix = table.recorded(""), largest, sizes, side](const Table& t) {
            return perIdNote(t, prefix, largest, sizes, side);
        });
    }
}

} // namespace orvolyt::bench
