#pragma once

// How text from a project (a key, an id, a stored value, a path, SQLite's
// and the library's messages about them) reaches a terminal: never as
// characters the terminal would act on.
//
// The rule: text is shown as it is unless it holds a control character
// (C0, DEL, C1), a line or paragraph separator, a bidirectional control or
// a lone surrogate; such text is shown whole as a shell's $'...' string, in
// which \a \b \t \n \v \f \r \e, \xHH (C0, DEL, and a byte that is not text)
// and \uHHHH (the others) stand for those characters and \\ and \' for
// themselves, so that bash reads it back as the same text. JSON output keeps
// every value as stored and uses none of this.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace orvolyt::tool {

// Whether `text` is shown as it is.
bool IsPlainText(const QString& text);

// `text` by the rule above: as it is, or as $'...'.
QString Shown(const QString& text);

// Bytes that may not be text in the system's encoding (a folder name on
// POSIX): as text when they are, else as $'...' with each byte that is not
// part of a UTF-8 character as \xHH.
QString ShownBytes(const QByteArray& bytes);

// A path, project or id as the tool's messages name it: in single quotes, so
// that blanks at either end show, or as $'...' by the rule above.
QString Quoted(const QString& text);

// One word of a command line the tool suggests (a project key in
// "orvolyt-localdb check KEY"): as it is when the shell takes it so, else
// quoted so that the shell gives back `text`.
QString ShellWord(const QString& text);

// The columns a terminal gives `text`: two for East Asian wide and
// fullwidth characters, none for combining marks and zero-width ones, one
// for the others. Meant for text that passed through Shown.
int DisplayWidth(const QString& text);

// `text` followed by blanks up to `width` columns.
QString PaddedTo(const QString& text, int width);

// `items` (shown text) joined by `separator` for a note of a line or two:
// as many as fit in `columns`, then "… and N more".
QString ShortList(const QStringList& items, int columns = 160, const QString& separator = QStringLiteral(", "));

} // namespace orvolyt::tool
