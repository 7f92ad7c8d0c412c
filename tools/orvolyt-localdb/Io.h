#pragma once

// The tool's standard streams: nothing written is lost without a word, and
// nothing read is taken for an answer unless it was read to its end.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace orvolyt::tool {

// A list on standard input longer than this is refused rather than held.
inline constexpr qint64 kStandardInputLimit = 256LL * 1024 * 1024;

// Run first, before anything opens a file: a closed descriptor 0, 1 or 2 is
// pointed at /dev/null, so that no file the tool opens later takes its place
// (and output meant for stdout ends up in a database), and remembered.
void GuardStandardDescriptors();
bool StandardOutputWasClosed();

// Stdout and stderr as UTF-8, written at once so that the lines of this
// process and of the host stand-in keep their order. After a failed write to
// stdout, later ones are skipped; StandardOutputError() then says why.
void WriteOut(const QString& text);
void WriteErr(const QString& text);

// --quiet: no notes about negative answers and no progress on stderr; the
// exit status says the answer. Failures and errors are still written.
void SetQuiet(bool quiet);
bool Quiet();
// `text` (a note, ended by a line end) on stderr unless quiet.
void WriteNote(const QString& text);
QString StandardOutputError();

// --color: whether the text on stdout is coloured. Auto colours only a
// terminal, and not when NO_COLOR is set (to anything but nothing) or TERM
// is dumb. Decided once, before a pager takes stdout's place.
enum class ColorMode { Auto, Always, Never };
void SetColorMode(ColorMode mode);

// What a coloured word on stdout says.
enum class Paint { Problem, Warning, Note, Good };
// `text` in the colour of `paint`, or as it is when stdout has no colour.
QString Painted(Paint paint, const QString& text);

// Long output on a terminal goes through a pager, started at the first
// write to stdout so that progress and quick failures show without it:
// ORVOLYT_LOCALDB_PAGER, else PAGER, else less; LESS defaults to FRX
// (quit when it fits, keep colours, leave the screen as it is). An empty
// pager or "cat" means none. While the pager runs, stderr's lines wait and
// follow its output; FinishOutput() waits for it to end.
void RequestPager();
void FinishOutput();

// One JSON document on stdout. Integers made with ExactInteger keep all their
// digits, which Qt 5 would round beyond 2^53.
void WriteJson(const QJsonObject& object);
QJsonValue ExactInteger(qint64 value);

bool StandardErrorIsTerminal();

// Standard input read to its end, waiting on a non-blocking descriptor rather
// than taking EAGAIN for the end; nothing, with `error` set, when it cannot
// be read or is longer than kStandardInputLimit.
std::optional<QByteArray> ReadStandardInput(QString& error);

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or code
// points beyond U+10FFFF); `offset` gets the first bad byte's position.
bool IsValidUtf8(const QByteArray& bytes, qint64* offset = nullptr);

// A line on stderr that shows long work is still going: drawn only on a
// terminal, only after the first second, redrawn with the elapsed time, and
// erased when the work ends or anything else is written to stderr.
class Progress
{
public:
    Progress(bool enabled, const QString& label);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void setLabel(const QString& label);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    QString m_label;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace orvolyt::tool
