#pragma once
// Where the station's files are, in folders that end with "/". A copied
// (portable) program keeps its files beside itself; an installed one, or
// one whose folder it may not write, keeps them in the user's data folder.

#include <QString>

namespace paths {

// Folder of the running program, with a trailing "/".
QString programFolder();
// The path with its extension replaced ("" appends).
// changeExtension("/a/uoculant", ".xml") gives "/a/uoculant.xml".
QString changeExtension(const QString &path, const QString &extension);
// The program's own path with its extension replaced: the configuration
// (".xml") and the log (".log") live there.
QString programFileWithExtension(const QString &extension);
// Appends "/" unless the folder already ends with it.
QString withTrailingSlash(const QString &folder);

// The read-only data an installation puts into its share folder, found
// from the program's folder ("<prefix>/bin/" gives "<prefix>/share/uoculant/").
QString installedDataFolder(const QString &programFolder);
// The user's data folder for this program (~/.local/share/uOculant/).
QString userDataFolder();
// True when this user may create files in the folder. A folder whose
// permissions forbid writing counts as read-only for root too: root passes
// every permission check, but someone marked the folder read-only.
bool isWritableFolder(const QString &folder);

// The files of one station.
struct StationFiles {
    // The running program (its name gives the configuration's and log's).
    QString programFile;
    // Configuration, log, event store, video/ and images/.
    QString folder;
    // Read-only data: the camera catalogue.
    QString dataFolder;
    // Why the folder was chosen, for the log; empty for a station that was
    // told its files (tests).
    QString reason;

    QString configuration() const;
    QString log() const;
};

// Everything beside the program, as a copied program keeps it.
StationFiles besideProgram(const QString &programFile);

// Where a started station keeps its files. configFolder: the folder the
// operator named on the command line, or empty. dataFile: a file of the
// installed share folder (the catalogue); lying there but not beside the
// program marks an installed program, whose folder (also ~/.local/bin)
// is no place for logs and recordings.
StationFiles chooseStationFiles(const QString &programFile, const QString &configFolder, const QString &dataFile);

} // namespace paths
