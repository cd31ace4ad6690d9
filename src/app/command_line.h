#pragma once
// The program's command line, read before the application object exists:
// --help and --version answer without a display, and a wrong option ends
// the program before it opens a window or claims the single instance.

#include <QString>
#include <QStringList>

struct CommandLine {
    enum class Action { Run, ShowHelp, ShowVersion, Refuse };

    // arguments: as given, the program's name first. Options Qt itself
    // reads (-platform, -display, -style, -session...) are let through.
    static CommandLine parse(const QStringList &arguments);

    Action action = Action::Run;
    // --config-dir: the station's files live there; empty: the usual place.
    QString configFolder;
    // The help text, and for Refuse what was wrong.
    QString helpText;
    QString error;
};
