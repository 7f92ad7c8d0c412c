/*
 * Builds the SQLite databases that the benchmarks read, or finds those already built, and derives
 * the component ids used to query them. Both prepare() and find() start with describe(), which
 * sets the base folder, the row counts and the file list; the accessors work only after that. For
 * a file without a marker, prepare() calls generate(), which fills a partial folder through a
 * Writer and then renames it. ComponentId() ties the data to the queries: the Writer stores its
 * ids, and SampleIds() hands out the same ones.
 */
#include "BenchFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <numeric>

namespace orvolyt::bench {
namespace {

// Bump when the generated content changes, so that cached files are not reused.
const char kFormat[] = "fixtures-v2";
// Written into a project's folder once its file is complete.
const char kCompleteMarker[] = "complete";

// Millions are tested before thousands, since 1000000 divides by both and would otherwise read
// "1000k": 1000000 gives "1M", 10000 gives "10k", 1500 stays "1500". The label goes into folder
// names, so different counts must keep different labels.
std::wstring rowsLabel(int rows)
{
    if (rows % 1000000 == 0)
        return std::to_wstring(rows / 1000000) + L"M";
    if (rows % 1000 == 0)
        return std::to_wstring(rows / 1000) + L"k";
    return std::to_wstring(rows);
}

QString projectFolder(const QString& base, const FixtureFile& file)
{
    return base + QLatin1Char('/') + QString::fromStdWString(file.projectKey);
}

std::string dbPath(const QString& projectFolder)
{
    return (projectFolder + QStringLiteral("/ProductLibrary/ProductLibrary.db3")).toStdString();
}

// Owns one connection and its insert statement. The first failure sticks: later exec() calls do
// nothing, so a caller may run all the steps and look at ok() once at the end.
class Writer
{
public:
    explicit Writer(const std::string& path)
        : m_path(path)
    {
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            fail("cannot create");
    }
    ~Writer()
    {
        // The statement goes first, because sqlite3_close() refuses to close a connection that
        // still has an unfinalized statement. Both calls accept null, so a Writer that failed
        // early is destroyed the same way.
        sqlite3_finalize(m_insert);
        sqlite3_close(m_db);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    bool ok() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }

    void exec(const char* sql)
    {
        if (ok() && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(sql);
    }

    // All rows in one transaction through one prepared statement; versions
    // outermost, so that one component's rows lie apart as repeated syncs leave them.
    void fillTable(int components, int versions)
    {
        exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
             "CREATE TABLE ComponentId(Id TEXT, Version INTEGER, DirtyFlag INTEGER, Name TEXT, PublicCompId TEXT,"
             " CategoryCode TEXT, Description TEXT, LocalPath TEXT);"
             "BEGIN;");
        if (ok() && sqlite3_prepare_v2(m_db, "INSERT INTO ComponentId VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)", -1,
                                       &m_insert, nullptr) != SQLITE_OK)
            fail("prepare insert");
        // Bound with SQLITE_STATIC, so SQLite reads these buffers in place during sqlite3_step();
        // they and the id string must stay unchanged until the step is done.
        char text[5][96];
        // The withdrawing row is version 4, or the only one.
        const int withdrawing = std::min(4, versions);
        for (int version = 1; ok() && version <= versions; ++version) {
            for (int c = 0; ok() && c < components; ++c) {
                const std::wstring wideId = ComponentId(static_cast<unsigned>(c));
                const std::string id(wideId.begin(), wideId.end());
                // The 2 is tested first and wins over the 1. With ten versions, component 7 gets 2
                // at version 4, 1 at version 7 (7 + 7 is 14) and 0 elsewhere; component 87 meets
                // both conditions at version 4 (87 + 4 is 91) and gets 2. With a single version,
                // component 7's only row is the 2.
                const int dirty = c % 20 == 7 && version == withdrawing ? 2 : (c + version) % 7 == 0 ? 1 : 0;
                std::snprintf(text[0], sizeof text[0], "Component %d", c);
                std::snprintf(text[1], sizeof text[1], "PUB-%08d-%02d", c, version);
                std::snprintf(text[2], sizeof text[2], "CAT%02d", c % 37);
                std::snprintf(text[3], sizeof text[3], "Stored version %d of component %d, kept for history", version,
                              c);
                std::snprintf(text[4], sizeof text[4], "/library/CAT%02d/%s/v%d.dat", c % 37, id.c_str(), version);
                sqlite3_bind_text(m_insert, 1, id.c_str(), -1, SQLITE_STATIC);
                sqlite3_bind_int(m_insert, 2, version);
                sqlite3_bind_int(m_insert, 3, dirty);
                // Parameters 4 to 8 are the text columns from Name to LocalPath, so the order of
                // the buffers must follow the table's column order.
                for (int i = 0; i < 5; ++i)
                    sqlite3_bind_text(m_insert, 4 + i, text[i], -1, SQLITE_STATIC);
                if (sqlite3_step(m_insert) != SQLITE_DONE)
                    fail("insert");
                sqlite3_reset(m_insert);
            }
        }
        exec("COMMIT;");
    }

private:
    // Must run straight after the failing call, as sqlite3_errmsg() describes the connection's
    // most recent one. The handle is null only when SQLite could not allocate it; after other open
    // failures it still carries the message.
    void fail(const char* what)
    {
        if (m_error.empty())
            m_error = m_path + ": " + what + ": " + (m_db ? sqlite3_errmsg(m_db) : "out of memory");
    }

    std::string m_path;
    std::string m_error;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
};

// Run after the rows are in, so the index is built in one pass rather than updated on each insert.
// With Id before Version, it brings together the rows of a component that the table keeps apart.
const char kCreateIndex[] = "CREATE INDEX ComponentIdIdVersion ON ComponentId(Id, Version);";

} // namespace

// Defaulted here and not in the header, where QTemporaryDir is only declared: destroying the
// unique_ptr needs the complete type.
Fixtures::Fixtures() = default;

Fixtures::~Fixtures() = default;

std::string FixtureFile::label() const
{
    std::string text = std::to_string(rows) + " rows";
    if (!indexed)
        text += ", no index";
    if (versions == 1)
        text += ", 1 per id";
    return text;
}

// Rebuilds the list from scratch, so references obtained from the accessors before a new prepare()
// or find() no longer hold. The row counts must ascend, because front() and back() are taken as
// the smallest and the largest.
void Fixtures::describe(const QString& base, bool small)
{
    m_base = base;
    m_rowCounts = small ? std::vector<int>{1000, 10000} : std::vector<int>{10000, 100000, 1000000};
    m_files.clear();
    for (const int rows : m_rowCounts)
        m_files.push_back({rows, kVersionsPerComponent, true, L"rows" + rowsLabel(rows)});
    const int largest = m_rowCounts.back();
    m_files.push_back({largest, kVersionsPerComponent, false, L"rows" + rowsLabel(largest) + L"-noindex"});
    // Holds as many rows as the largest file and therefore ten times its components: in the full
    // set 1000000 instead of 100000.
    m_files.push_back({largest, 1, true, L"rows" + rowsLabel(largest) + L"-single"});
}

// `rows` must be one of rowCounts(), since the search result is dereferenced directly. The version
// test is needed because the one-row-per-component file is also indexed and has the largest row
// count.
const FixtureFile& Fixtures::indexed(int rows) const
{
    return *std::find_if(m_files.begin(), m_files.end(), [rows](const FixtureFile& file) {
        return file.indexed && file.versions == kVersionsPerComponent && file.rows == rows;
    });
}

const FixtureFile& Fixtures::unindexed() const
{
    return *std::find_if(m_files.begin(), m_files.end(), [](const FixtureFile& file) { return !file.indexed; });
}

const FixtureFile& Fixtures::onePerComponent() const
{
    return *std::find_if(m_files.begin(), m_files.end(), [](const FixtureFile& file) { return file.versions == 1; });
}

bool Fixtures::complete(const FixtureFile& file) const
{
    return QFile::exists(projectFolder(m_base, file) + QLatin1Char('/') + QLatin1String(kCompleteMarker));
}

// One project folder, built under a name of its own and renamed once complete,
// so that a run stopped half-way leaves nothing that looks finished.
bool Fixtures::generate(const FixtureFile& file, std::string& error) const
{
    const QString folder = projectFolder(m_base, file);
    const QString partial = folder + QStringLiteral(".partial");
    // Clears what a stopped run left behind. The final folder goes too, because the rename at the
    // end fails when its target exists.
    QDir(partial).removeRecursively();
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(partial + QStringLiteral("/ProductLibrary"))) {
        error = "cannot create folders under " + partial.toStdString();
        return false;
    }
    const std::string path = dbPath(partial);
    // The indexed largest file is the unindexed one, copied and indexed.
    const bool copy = file.indexed && &file == &largest() && complete(unindexed());
    // A copy already holds the rows, so fillTable() is skipped and only the index is added. The
    // addresses can be compared because prepare() passes pointers into m_files itself.
    if (copy && !QFile::copy(QString::fromStdString(dbPath(projectFolder(m_base, unindexed()))),
                             QString::fromStdString(path))) {
        error = "cannot copy the unindexed file to " + path;
        return false;
    }
    {
        // The inner block closes the database before the folder is renamed; Windows refuses to
        // rename a folder that has open files in it.
        Writer writer(path);
        if (!copy)
            writer.fillTable(file.components(), file.versions);
        if (file.indexed)
            writer.exec(kCreateIndex);
        if (!writer.ok()) {
            error = writer.error();
            return false;
        }
    }
    if (&file == &indexed(m_rowCounts.front())) {
        QFile stamp(partial + QStringLiteral("/ProductLibrary/time.txt"));
        const QByteArray content = QByteArray::number(static_cast<qlonglong>(TimeStamp())) + "\r\n";
        if (!stamp.open(QIODevice::WriteOnly) || stamp.write(content) != content.size()) {
            error = "cannot write " + stamp.fileName().toStdString();
            return false;
        }
    }
    // Written last and left empty: its existence alone is what complete() looks for, so nothing
    // that can still fail in the contents may come after it.
    QFile marker(partial + QLatin1Char('/') + QLatin1String(kCompleteMarker));
    const bool marked = marker.open(QIODevice::WriteOnly);
    marker.close();
    if (!marked || !QDir().rename(partial, folder)) {
        error = "cannot finish " + folder.toStdString();
        return false;
    }
    return true;
}

bool Fixtures::prepare(const QString& cacheFolder, bool small, std::string& error)
{
    const QString name = QString::fromLatin1(kFormat) + (small ? QStringLiteral("-small") : QStringLiteral("-full"));
    QString root;
    if (cacheFolder.isEmpty()) {
        m_temporary = std::make_unique<QTemporaryDir>();
        if (!m_temporary->isValid()) {
            error = "cannot create a temporary folder: " + m_temporary->errorString().toStdString();
            return false;
        }
        root = m_temporary->path() + QLatin1Char('/') + name;
    } else {
        root = cacheFolder + QLatin1Char('/') + name;
    }
    describe(root, small);

    // The unindexed file first: the indexed largest one is made from it.
    std::vector<const FixtureFile*> order{&unindexed()};
    // A failure ends the loop below, but files finished before it keep their markers and are
    // skipped on the next run with the same folder.
    for (const FixtureFile& file : m_files) {
        if (&file != &unindexed())
            order.push_back(&file);
    }
    const auto start = std::chrono::steady_clock::now();
    bool generated = false;
    for (const FixtureFile* file : order) {
        if (complete(*file))
            continue;
        if (!generated)
            std::fprintf(stderr, "generating fixtures in %s\n", qPrintable(root));
        generated = true;
        if (!generate(*file, error))
            return false;
    }
    if (generated) {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::fprintf(stderr, "fixtures ready in %.1f s\n", took.count());
    }
    error.clear();
    return true;
}

// Must build the same folder name as prepare(), such as "fixtures-v2-small", or finished files are
// not found. One incomplete file is enough to fail.
bool Fixtures::find(const QString& cacheFolder, bool small, std::string& error)
{
    describe(cacheFolder + QLatin1Char('/') + QString::fromLatin1(kFormat) +
                 (small ? QStringLiteral("-small") : QStringLiteral("-full")),
             small);
    for (const FixtureFile& file : m_files) {
        if (!complete(file)) {
            error = "no finished fixtures in " + projectFolder(m_base, file).toStdString();
            return false;
        }
    }
    return true;
}

// Index 0 gives "CMP-00000000" and index 1 gives "CMP-9E3779B1", so neighbouring indexes lie far
// apart in id order. The 12 characters and the terminator fit the buffer.
std::wstring ComponentId(unsigned index)
{
    // Multiplying by an odd number is a bijection on 32 bits: distinct indexes, distinct ids.
    const std::uint32_t scrambled = static_cast<std::uint32_t>(index) * 2654435761u;
    wchar_t id[16];
    std::swprintf(id, 16, L"CMP-%08X", scrambled);
    return id;
}

// Returns fewer than `count` ids when the file has fewer components.
std::vector<std::wstring> SampleIds(const FixtureFile& file, int count)
{
    // One shuffle per component count: every list of a file is a prefix of it,
    // and the executable sets up dozens of lists (also under valgrind).
    static std::map<int, std::vector<unsigned>> shuffled;
    std::vector<unsigned>& order = shuffled[file.components()];
    if (order.empty()) {
        order.resize(static_cast<std::size_t>(file.components()));
        std::iota(order.begin(), order.end(), 0u);
        std::uint64_t state = 0x9E3779B97F4A7C15ull;
        // A Fisher-Yates shuffle from the end with its own generator, because the result of
        // std::shuffle may differ between standard libraries. The shift drops the low bits, which
        // repeat soonest in a generator of this kind.
        for (std::size_t i = order.size(); i > 1; --i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            std::swap(order[i - 1], order[(state >> 33) % i]);
        }
    }
    std::vector<std::wstring> ids;
    ids.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count && i < static_cast<int>(order.size()); ++i)
        ids.push_back(ComponentId(order[static_cast<std::size_t>(i)]));
    return ids;
}

std::wstring JoinIds(const std::vector<std::wstring>& ids)
{
    std::wstring list;
    for (const std::wstring& id : ids) {
        if (!list.empty())
            list += L',';
        list += id;
    }
    return list;
}

// For 100000 components this gives 10, 100, 1000, 10000 and 100000; below 10 components the list
// is empty.
std::vector<int> ListSizes(const FixtureFile& file)
{
    std::vector<int> sizes;
    for (int count = 10; count <= file.components(); count *= 10)
        sizes.push_back(count);
    return sizes;
}

std::string ListSize(int count, const FixtureFile& file)
{
    return std::to_string(count) + " ids, " + file.label();
}

} // namespace orvolyt::bench
