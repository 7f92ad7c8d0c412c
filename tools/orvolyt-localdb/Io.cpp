/*
 * Sends the tool's text through one shared state, so that stdout, stderr, the pager and the
 * progress line do not garble one another. WriteOut() starts a requested pager at most once and
 * remembers a failed write; WriteErr() erases a standing progress line first, or holds its text
 * while a pager runs. GuardStandardDescriptors() comes before the other calls, RequestPager()
 * before the first output and FinishOutput() after the last, since held stderr text is written
 * there. errMutex() keeps the progress thread and the writers apart.
 */
#include "Io.h"

#include "Console.h"
#include "ProjectFiles.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace orvolyt::tool {
namespace {

struct StreamState
{
    bool inputClosed = false;
    bool outputClosed = false;
    // The failure that stopped output to stdout, or EBADF once a write to a closed one was asked
    // for; 0 while there is none.
    int outputErrno = 0;
    // Whether a progress line stands on stderr now, to be erased before other text.
    bool progressShown = false;
    bool color = false;
    // The pager to start at the first write to stdout, once it has been tried.
    QString pager;
    // Set before the start, so a pager that fails to start is not tried again and the text goes
    // straight to stdout.
    bool pagerTried = false;
    // While it runs, stderr's text waits here, guarded by errMutex().
    bool pagerRunning = false;
    QByteArray heldErr;
    // The pager quit before reading all: the output counts as read, as it
    // does when a person quits less early.
    bool pagerQuit = false;
};

StreamState& state()
{
    static StreamState s;
    return s;
}

// Guards stderr and the progress line between the main thread and the ticker.
std::mutex& errMutex()
{
    static std::mutex m;
    return m;
}

using platform::Stream;

const char kEraseLine[] = "\r\033[K";

// The caller holds errMutex(). Clearing the flag keeps a later call from wiping other text that
// has since been written on that line.
void eraseProgressLocked()
{
    if (state().progressShown) {
        (void)platform::WriteAll(Stream::Error, kEraseLine, sizeof kEraseLine - 1);
        state().progressShown = false;
    }
}

} // namespace

void GuardStandardDescriptors()
{
    state().inputClosed = platform::GuardStream(Stream::Input);
    state().outputClosed = platform::GuardStream(Stream::Output);
    (void)platform::GuardStream(Stream::Error);
}

bool StandardOutputWasClosed()
{
    return state().outputClosed;
}

void WriteOut(const QString& text)
{
    StreamState& s = state();
    if (s.outputErrno != 0 || s.pagerQuit)
        return;
    // Tested before empty text is, so that even an empty answer to a closed stdout is recorded as
    // a failure.
    if (s.outputClosed) {
        s.outputErrno = EBADF;
        return;
    }
    if (text.isEmpty())
        return;
    if (!s.pager.isEmpty() && !s.pagerTried) {
        s.pagerTried = true;
        // Covers both the erasing and the start, so the progress thread cannot draw a line between
        // them onto the pager's screen.
        const std::lock_guard<std::mutex> lock(errMutex());
        eraseProgressLocked();
        s.pagerRunning = platform::StartPager(s.pager);
    }
    const QByteArray bytes = text.toUtf8();
    const int error = platform::WriteAll(Stream::Output, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (s.pagerRunning && platform::IsBrokenPipe(error))
        s.pagerQuit = true;
    else
        s.outputErrno = error;
}

void SetColorMode(ColorMode mode)
{
    // Unset and set to nothing both give an empty array here. Always is decided without looking at
    // either variable or at the terminal.
    const QByteArray noColor = qgetenv("NO_COLOR");
    state().color = mode == ColorMode::Always || (mode == ColorMode::Auto && platform::IsTerminal(Stream::Output) &&
                                                  noColor.isEmpty() && qgetenv("TERM") != "dumb");
}

QString Painted(Paint paint, const QString& text)
{
    if (!state().color)
        return text;
    const char* sgr = "";
    switch (paint) {
    case Paint::Problem:
        sgr = "\033[1;31m";
        break;
    case Paint::Warning:
        sgr = "\033[1;33m";
        break;
    case Paint::Note:
        sgr = "\033[36m";
        break;
    case Paint::Good:
        sgr = "\033[32m";
        break;
    }
    return QLatin1String(sgr) + text + QLatin1String("\033[m");
}

// Only records the command; WriteOut() starts it at the first text that is not empty.
void RequestPager()
{
    StreamState& s = state();
    // A dumb terminal cannot show a pager's screen, and one may wait for Return there.
    if (s.outputClosed || !platform::IsTerminal(Stream::Output) || qgetenv("TERM") == "dumb")
        return;
    // The tool's own variable first, as git's and systemd's tools have theirs.
    QByteArray command = qgetenv("ORVOLYT_LOCALDB_PAGER");
    // Asks whether the variable is set, not whether it has text: set to nothing, it means no
    // pager, and PAGER is not consulted.
    if (!qEnvironmentVariableIsSet("ORVOLYT_LOCALDB_PAGER"))
        command = qEnvironmentVariableIsSet("PAGER") ? qgetenv("PAGER") : QByteArray("less");
    const QString pager = QString::fromLocal8Bit(command).trimmed();
    if (pager != QLatin1String("cat"))
        s.pager = pager;
}

void FinishOutput()
{
    StreamState& s = state();
    if (!s.pagerRunning)
        return;
    // Waits without errMutex(), so that WriteErr() on another thread can still add to heldErr
    // meanwhile.
    platform::WaitForPager();
    QByteArray held;
    {
        const std::lock_guard<std::mutex> lock(errMutex());
        // Cleared under the same lock as the swap: a text is either in `held` or written directly,
        // and none is left behind.
        s.pagerRunning = false;
        held.swap(s.heldErr);
    }
    (void)platform::WriteAll(Stream::Error, held.constData(), static_cast<std::size_t>(held.size()));
}

namespace {
std::atomic<bool> g_quiet{false};
} // namespace

void SetQuiet(bool quiet)
{
    g_quiet = quiet;
}

bool Quiet()
{
    return g_quiet;
}

void WriteNote(const QString& text)
{
    if (!g_quiet)
        WriteErr(text);
}

void WriteErr(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const std::lock_guard<std::mutex> lock(errMutex());
    if (state().pagerRunning) {
        state().heldErr += bytes;
        return;
    }
    eraseProgressLocked();
    (void)platform::WriteAll(Stream::Error, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString StandardOutputError()
{
    // Still 0 when stdout is closed but nothing was to be written to it, so such a run reports no
    // error.
    const int error = state().outputErrno;
    if (error == 0)
        return QString();
    if (state().outputClosed)
        return QStringLiteral("standard output is closed");
    return platform::ErrorText(error);
}

namespace {

// Stands in a JSON string for an integer that WriteJson writes out whole.
const char kExactMark[] = "\x01int:";

} // namespace

QJsonValue ExactInteger(qint64 value)
{
    return QLatin1String(kExactMark) + QString::number(value);
}

void WriteJson(const QJsonObject& object)
{
    QString text = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    static const QRegularExpression mark(QStringLiteral("\"\\\\u0001int:(-?[0-9]+)\""));
    text.replace(mark, QStringLiteral("\\1"));
    WriteOut(text + QLatin1Char('\n'));
}

bool StandardErrorIsTerminal()
{
    return platform::IsTerminal(Stream::Error);
}

std::optional<QByteArray> ReadStandardInput(QString& error)
{
    if (state().inputClosed) {
        error = QStringLiteral("standard input is closed");
        return std::nullopt;
    }
    QByteArray data;
    char buffer[64 * 1024];
    for (;;) {
        qint64 got = 0;
        const int failure = platform::ReadInput(buffer, sizeof buffer, got);
        if (failure != 0) {
            error = platform::ErrorText(failure);
            return std::nullopt;
        }
        if (got == 0)
            return data;
        // Exactly 256 MiB is still accepted. idList() in LibraryCommands.cpp knows this error by
        // its first words, "more than", so they must stay.
        if (data.size() + got > kStandardInputLimit) {
            error = QStringLiteral("more than %1 MiB").arg(kStandardInputLimit / (1024 * 1024));
            return std::nullopt;
        }
        data.append(buffer, static_cast<int>(got));
    }
}

bool IsValidUtf8(const QByteArray& bytes, qint64* offset)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qint64 size = bytes.size();
    for (qint64 i = 0; i < size;) {
        const unsigned char c = p[i];
        int length = 0;
        // The lowest code point that needs this many bytes. C0 80 decodes to 0, below 0x80, and is
        // refused as overlong.
        unsigned min = 0;
        unsigned code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            length = 2;
            min = 0x80;
            code = c & 0x1Fu;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            min = 0x800;
            code = c & 0x0Fu;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            min = 0x10000;
            code = c & 0x07u;
        }
        // A stray continuation byte, or F8 and above, leaves length at 0. A sequence cut off by
        // the end fails here too, before a byte past the end is read.
        bool good = length > 0 && i + length <= size;
        for (int k = 1; good && k < length; ++k) {
            good = (p[i + k] & 0xC0) == 0x80;
            // Each further byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            code = (code << 6) | (p[i + k] & 0x3Fu);
        }
        good = good && code >= min && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (!good) {
            if (offset)
                *offset = i;
            return false;
        }
        i += length;
    }
    return true;
}

Progress::Progress(bool enabled, const QString& label)
    : m_label(label)
{
    if (enabled && !g_quiet)
        m_thread = std::thread([this] { run(); });
}

Progress::~Progress()
{
    {
        // Set under the mutex, so that run() cannot test it, miss the wake-up and sleep on. The
        // lock must end before join(), as run() needs the mutex to leave its wait.
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // After the join no thread of this object can draw the line again.
    const std::lock_guard<std::mutex> lock(errMutex());
    eraseProgressLocked();
}

void Progress::setLabel(const QString& label)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_label = label;
}

void Progress::run()
{
    using namespace std::chrono_literals;
    const auto start = std::chrono::steady_clock::now();
    // Held except during the waits, so setLabel() never changes the label while a line is being
    // made from it.
    std::unique_lock<std::mutex> lock(m_mutex);
    // Quick work shows nothing.
    if (m_wake.wait_for(lock, 1s, [this] { return m_done; }))
        return;
    do {
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
        const QByteArray line = (QStringLiteral("orvolyt-localdb: %1 (%2 s)").arg(m_label).arg(seconds)).toUtf8();
        // Taken after m_mutex, an order other code must keep to avoid a deadlock. It is released
        // before the wait below, so WriteErr() is not held up for half a second.
        const std::lock_guard<std::mutex> errLock(errMutex());
        if (state().pagerRunning)
            break;
        (void)platform::WriteAll(Stream::Error, kEraseLine, sizeof kEraseLine - 1);
        (void)platform::WriteAll(Stream::Error, line.constData(), static_cast<std::size_t>(line.size()));
        state().progressShown = true;
    } while (!m_wake.wait_for(lock, 500ms, [this] { return m_done; }));
}

} // namespace orvolyt::tool
