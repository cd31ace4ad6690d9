/*
 * Parses the arguments with QCommandLineParser into a CommandLine and picks one action in a fixed
 * order. An unparsable line refuses first, then help is checked, then version; otherwise the
 * program runs with the optional config folder. Qt's own options are registered but hidden, so
 * they pass without appearing in the help. The help text is filled in every case, including
 * refusals.
 */
#include "app/command_line.h"

#include <QCommandLineParser>
#include <QFileInfo>

CommandLine CommandLine::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("uOculant - Network Video Monitoring: watches and records "
                                                    "network (IP) cameras."));
    // Qt's own options are single-dash words ("-platform offscreen").
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(
        {QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Shows this help and ends."));
    const QCommandLineOption version(
        {QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Shows the version and ends."));
    const QCommandLineOption configDir(QStringLiteral("config-dir"),
        QStringLiteral("Runs the station on the files of <folder> (configuration, log, events, recordings) "
                       "instead of beside the program or in the user's data folder. One station runs per folder."),
        QStringLiteral("folder"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(configDir);
    // These Qt options take a value, as in -style name. If they were not registered, the parser
    // would reject them as unknown.
    for (const char *name : {"platform", "platformpluginpath", "platformtheme", "plugin", "display", "style",
             "stylesheet", "session", "qwindowgeometry", "geometry", "qwindowtitle", "qwindowicon", "name"}) {
        QCommandLineOption qtOption(QString::fromLatin1(name));
        qtOption.setValueName(QStringLiteral("value"));
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtOption);
    }
    // These Qt options take no value and are plain flags.
    for (const char *name : {"reverse", "nograb", "dograb", "sync", "widgetcount"}) {
        QCommandLineOption qtOption(QString::fromLatin1(name));
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtOption);
    }

    CommandLine result;
    const bool understood = parser.parse(arguments);
    // Without an application object the parser cannot name the program.
    const QString program = arguments.isEmpty() ? QStringLiteral("uoculant") : QFileInfo(arguments.first()).fileName();
    result.helpText = parser.helpText().replace(QStringLiteral("<executable_name>"), program);
    if (!understood) {
        result.action = Action::Refuse;
        result.error = parser.errorText();
    } else if (parser.isSet(help)) {
        result.action = Action::ShowHelp;
    } else if (parser.isSet(version)) {
        result.action = Action::ShowVersion;
    } else {
        result.configFolder = parser.value(configDir);
        // A missing value is already a parse error. This catches an explicit empty value such as
        // --config-dir= and refuses with its own message. Without the option, the folder is simply
        // empty.
        if (parser.isSet(configDir) && result.configFolder.isEmpty()) {
            result.action = Action::Refuse;
            result.error = QStringLiteral("--config-dir needs a folder.");
        }
    }
    return result;
}
